/*
 * Passes Run and ClosingLines to RunProgram, whose result is the exit status.
 */
#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  return velkin::RunProgram(argc, argv, velkin::cli::Run, velkin::cli::ClosingLines);
}
