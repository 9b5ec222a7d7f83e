/*
 * Judges the start from the given facts alone.
 */
#include "platform/explorer_start.h"

#include "platform/text.h"

namespace velkin {

bool IsExplorerStart(const StartFacts& facts) {
  const std::string_view parent = facts.parent_name;
  // Without a separator, npos + 1 wraps to 0 and keeps the whole name.
  const std::string_view image = parent.substr(parent.find_last_of("\\/") + 1);
  return SameText(image, "explorer.exe") && facts.console_processes == 1 && facts.std_in_console &&
         facts.std_out_console && facts.std_err_console;
}

}  // namespace velkin
