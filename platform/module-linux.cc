// The program file of a Linux build: an ELF image.
#include <unistd.h>

#include <climits>

#include "platform/os.h"
#include "platform/posix.h"

// Set by the linker at the start of the program's image.
extern "C" const char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

namespace velkin::os {

std::string ModuleName() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n != -1) return BaseName(std::string_view(path, static_cast<std::size_t>(n)));
  // No /proc (a chroot, say): the name it was started by, if any.
  return BaseName(StartedAs());
}

std::uint32_t CodeAddress(const void* address) {
  // The offset into the image: a position-independent program loads at a
  // new place on each run.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(__executable_start));
}

}  // namespace velkin::os
