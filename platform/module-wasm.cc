// The program file of a WebAssembly build, run by node or by the page.
#include "platform/os.h"
#include "platform/posix.h"

namespace velkin::os {

// The module cannot see a file of its own (under node, /proc/self/exe is
// node): the name it was started by stands for it, as it does on Linux
// without /proc. The page starts it as "velkin".
std::string ModuleName() { return BaseName(StartedAs()); }

// A code address here is already an offset into the module's code, the
// same on every run of one build.
std::uint32_t CodeAddress(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace velkin::os
