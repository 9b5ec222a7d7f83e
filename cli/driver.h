// The command-line driver: the whole control flow of one run.
#ifndef VELKIN_CLI_DRIVER_H_
#define VELKIN_CLI_DRIVER_H_

namespace velkin::cli {

// Reports on every argument in turn; returns the exit status.
int Run();

}  // namespace velkin::cli

#endif  // VELKIN_CLI_DRIVER_H_
