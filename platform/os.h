// What each host side supplies to the host-independent code of the
// platform: platform-win32.cc, or platform-posix.cc with module-linux.cc
// (Linux) or module-wasm.cc (WebAssembly). Private to platform/.
#ifndef VELKIN_PLATFORM_OS_H_
#define VELKIN_PLATFORM_OS_H_

#include <cstdint>
#include <string>

#include "platform/output_buffer.h"
#include "platform/platform.h"

namespace velkin::os {

void StartUp(int argc, char** argv);
// Standard output as a sink, and whether it is a character device.
OutputSink& StdOutSink();
bool StdOutIsCharDevice();
// The program file's name without its directory.
std::string ModuleName();
// A code address as the program's own image would place it, so that a
// report names the same address on every run of one build.
std::uint32_t CodeAddress(const void* address);
// Last of all: where the console window closes with the run, shows the
// `closing` lines and waits for Enter. Raises nothing.
void HoldWindow(ClosingLines closing);

}  // namespace velkin::os

#endif  // VELKIN_PLATFORM_OS_H_
