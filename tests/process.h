// Runs a program as a child process with standard output of a chosen kind
// and collects exactly what it wrote. POSIX only: the end-to-end tests run
// on Linux, also when the program under test is a Windows one under Wine.
//
// The run is over when the child has ended, not when its output reaches
// end-of-file: a process it started (a Wine service, a debugger) may hold
// the write end open for ever. What the child wrote is in the pipe by then.
#ifndef VELKIN_TESTS_PROCESS_H_
#define VELKIN_TESTS_PROCESS_H_

#include <string>
#include <vector>

namespace velkin::testing {

enum class StdOut {
  kFile,        // a regular file
  kPipe,        // a pipe read to its end
  kTerminal,    // a pseudo-terminal in raw mode, so bytes pass unchanged
  kTerminalSession,  // the same terminal as standard input, output and
                     // error, and the controlling one: a terminal window
  kDevFull,     // /dev/full: a character device that refuses every write
  kClosed,      // no standard output at all
  kBrokenPipe,  // a pipe whose reader has gone
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program to run
  // The program to run when argv[0] is not its path; argv may then even be
  // empty (argc 0).
  std::string program;
  std::string cwd;
  StdOut std_out = StdOut::kFile;
  bool close_std_in = false;  // else standard input is /dev/null
  // Run in a mount namespace of its own where /proc is an empty folder.
  // Needs root: without it the run ends at once with status 125.
  bool hide_proc = false;
  // With kFile: the most bytes a file may grow to (SIGXFSZ ignored, so a
  // write past it fails with EFBIG); negative for no limit.
  long long file_size_limit = -1;
  // A run still going after this long has hung: it is killed, with its
  // process group, and reported as timed out. Far above any healthy run.
  int time_limit_seconds = 20;
};

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;  // killed at the time limit
};

Outcome RunProcess(const Launch& launch);

// Makes `path` an entry that exists and is no directory, yet that no one,
// root included, can open: a Unix socket (opening one fails with ENXIO).
// False when it could not be made.
bool MakeUnopenableEntry(const std::string& path);

// The value of `--NAME=VALUE` among a test program's arguments, or "".
std::string FlagValue(int argc, char** argv, const std::string& name);

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_PROCESS_H_
