// Whether a Windows console program was started from Explorer: double-
// clicked, opened through a shortcut, Send To or the Run box, or handed
// files dropped onto it. Its console window then exists for this run alone
// and closes the moment the run ends. Pure, so that every host can test it.
#ifndef VELKIN_PLATFORM_EXPLORER_START_H_
#define VELKIN_PLATFORM_EXPLORER_START_H_

#include <string_view>

namespace velkin {

// What a process can learn about how it was started.
struct StartFacts {
  // The parent process's image name, a path or a bare name; empty when
  // there is no parent (it has ended, or it is no Windows process).
  std::string_view parent_name;
  // How many processes share the console; 0 when there is none.
  unsigned long console_processes;
  // Whether each standard handle is the console's own, not redirected.
  bool std_in_console;
  bool std_out_console;
  bool std_err_console;
};

// Explorer-started: the parent is explorer.exe, the console holds this
// process alone, and no standard handle is redirected. A console shared
// with a shell, a redirected handle, or no parent (Wine run from a Unix
// terminal) is never taken for it.
bool IsExplorerStart(const StartFacts& facts);

}  // namespace velkin

#endif  // VELKIN_PLATFORM_EXPLORER_START_H_
