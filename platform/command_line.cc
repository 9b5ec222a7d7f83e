#include "platform/command_line.h"

namespace velkin {
namespace {
// Unsigned, so that bytes from 0x80 up are text, not separators.
bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte <= 0x20;
}
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  const std::string_view line = command_line.substr(0, command_line.find('\0'));
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsSeparator(line[i])) {
      ++i;
      continue;
    }
    std::string arg;
    while (i < line.size() && !IsSeparator(line[i])) {
      if (line[i] != '"') {
        arg += line[i++];
        continue;
      }
      const std::size_t close = line.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      arg.append(line, i + 1, end - i - 1);
      i = close == std::string_view::npos ? end : close + 1;
    }
    // Quotes with nothing between them, alone, name nothing: `""` where an
    // argument would begin, or a lone quote at the very end.
    if (!arg.empty()) args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace velkin
