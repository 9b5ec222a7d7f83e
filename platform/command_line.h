// Splitting of a Windows narrow command line into arguments. Pure, so that
// every host can test it; only the Windows side uses it.
#ifndef VELKIN_PLATFORM_COMMAND_LINE_H_
#define VELKIN_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Bytes 0x01-0x20 separate arguments. A double quote opens a stretch that
// runs to the next double quote (or the end); it is joined to the text
// around it and the quotes are dropped. There is no escape character. An
// argument that comes to nothing (`""` alone) is dropped, so no argument is
// ever empty. The line ends at its first NUL, if any. The
// program's own name, when the line holds one, is the first element.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace velkin

#endif  // VELKIN_PLATFORM_COMMAND_LINE_H_
