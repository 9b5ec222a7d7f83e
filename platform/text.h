// Pure text helpers: the same on every host.
#ifndef VELKIN_PLATFORM_TEXT_H_
#define VELKIN_PLATFORM_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velkin {

// The part of a file name from its last "." to its end, "." included; empty
// when there is no "." or a path or drive delimiter ("\", "/", ":") follows
// the last one. One delimiter set serves every host: an extension holding a
// delimiter can never be a wanted one anyway.
std::string_view ExtractFileExt(std::string_view file_name);

// True when the two are the same bytes once "a".."z" are folded to "A".."Z";
// nothing else is folded (no locale).
bool SameText(std::string_view a, std::string_view b);

// Uppercase hexadecimal digits, zero-padded to at least `digits`, no prefix.
std::string IntToHex(std::uint32_t value, int digits);

}  // namespace velkin

#endif  // VELKIN_PLATFORM_TEXT_H_
