// What the POSIX side shares with the module-*.cc file of its host.
// Private to platform/.
#ifndef VELKIN_PLATFORM_POSIX_H_
#define VELKIN_PLATFORM_POSIX_H_

#include <string>
#include <string_view>

namespace velkin {

// The last component of a path.
std::string BaseName(std::string_view path);
// argv[0], the name the program was started by; "" when there is none.
std::string StartedAs();

}  // namespace velkin

#endif  // VELKIN_PLATFORM_POSIX_H_
