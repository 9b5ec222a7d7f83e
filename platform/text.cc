#include "platform/text.h"

#include <algorithm>

namespace velkin {

std::string_view ExtractFileExt(std::string_view file_name) {
  const auto pos = file_name.find_last_of(".\\/:");
  if (pos == std::string_view::npos || file_name[pos] != '.') return {};
  return file_name.substr(pos);
}

namespace {
unsigned char UpCase(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}
}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int diff = UpCase(a[i]) - UpCase(b[i]);
    if (diff != 0) return diff;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string IntToHex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char reversed[8];
  int count = 0;
  do {
    reversed[count++] = kDigits[value & 0xFu];
    value >>= 4;
  } while (value != 0);
  std::string text;
  if (digits > count) text.assign(static_cast<std::size_t>(digits - count), '0');
  while (count > 0) text += reversed[--count];
  return text;
}

}  // namespace velkin
