/*
 * Works on the caller's bytes in place; an extension comes back as a view into the name, valid
 * only while that name's storage lives.
 */
#include "platform/text.h"

#include <algorithm>

namespace velkin {

std::string_view ExtractFileExt(std::string_view file_name) {
  // The test comes before the decrement, so index 0 is visited and an empty name skips the loop.
  for (std::size_t i = file_name.size(); i-- > 0;) {
    const char c = file_name[i];
    if (c == '.') return file_name.substr(i);
    if (c == '\\' || c == '/' || c == ':') break;
  }
  return {};
}

namespace {
unsigned char UpCase(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  }
  return true;
}

std::string IntToHex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int count = 1;
  // One digit is counted already, so 0 still gets one; 0x1234 leaves 0x123, 0x12 and 0x1, making
  // four.
  for (std::uint32_t rest = value >> 4; rest != 0; rest >>= 4) ++count;
  std::string text(static_cast<std::size_t>(std::max(count, digits)), '0');
  // Fills from the right; untouched zeros are the padding.
  for (std::size_t i = text.size(); value != 0; value >>= 4) text[--i] = kDigits[value & 0xFu];
  return text;
}

}  // namespace velkin
