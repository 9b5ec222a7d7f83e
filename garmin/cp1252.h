// Garmin files hold 8-bit text, cp1252 in practice; the page wants UTF-8.
#ifndef VELKIN_GARMIN_CP1252_H_
#define VELKIN_GARMIN_CP1252_H_

#include <string>
#include <string_view>

namespace velkin {

// Every byte as its cp1252 character; the five bytes that cp1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the Latin-1 controls of the
// same number, so that no byte is lost.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace velkin

#endif  // VELKIN_GARMIN_CP1252_H_
