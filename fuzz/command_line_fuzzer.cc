// Fuzzes the Windows command-line splitter: it must never crash, and what
// it returns must keep the rule's promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) >= 0x01 && static_cast<unsigned char>(c) <= 0x20; }

// The rule without quotes: runs of non-separators.
std::vector<std::string> SplitAtSeparators(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (!IsSeparator(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = velkin::SplitCommandLine(input);
  const std::string_view line = input.substr(0, input.find('\0'));

  std::size_t total = 0;
  for (const std::string& arg : args) {
    if (arg.empty()) __builtin_trap();                                // never an empty argument
    if (arg.find('"') != std::string::npos) __builtin_trap();         // quotes are dropped
    if (arg.find('\0') != std::string::npos) __builtin_trap();        // the line ends at NUL
    total += arg.size();
  }
  if (total > line.size()) __builtin_trap();
  if (line.find('"') == std::string_view::npos && args != SplitAtSeparators(line)) __builtin_trap();
  return 0;
}
