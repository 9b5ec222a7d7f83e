// The command-line driver: the whole control flow of one run.
#ifndef VELKIN_CLI_DRIVER_H_
#define VELKIN_CLI_DRIVER_H_

#include <string_view>
#include <vector>

namespace velkin::cli {

// Reports on every argument in turn; returns the exit status.
int Run();

// What a run shows last when its console window would close with it: how
// to use velkin when it was given nothing, then how to close the window.
std::vector<std::string_view> ClosingLines(int argument_count);

}  // namespace velkin::cli

#endif  // VELKIN_CLI_DRIVER_H_
