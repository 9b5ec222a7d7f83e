/*
 * Feeds the converter sample bytes from each range, with the whole of 0x80 to 0x9F in one string,
 * and compares the UTF-8 it returns byte for byte.
 */
#include "garmin/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

// Two kinds of row need care when edited. The u umlaut row is split before its d, because d is a
// hex digit and would join the escape. The row with a zero byte passes its length, 3, as the plain
// literal would end at the zero.
TEST(Cp1252ToUtf8Test, MapsEachRangeOfBytes) {
  const struct {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"ASCII", "Topo Alps 2026", "Topo Alps 2026"},
      {"euro, the first of 0x80..0x9F", "\x80", "\xE2\x82\xAC"},
      {"unassigned 0x81 stays a C1 control", "\x81", "\xC2\x81"},
      {"unassigned 0x9D", "\x9D", "\xC2\x9D"},
      {"0x9F, the last of the table", "\x9F", "\xC5\xB8"},
      {"every byte of 0x80..0x9F",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
       "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F",
       // What cp1252 makes of each; the five it leaves unassigned stay C1 controls.
       "\xE2\x82\xAC\xC2\x81\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86"
       "\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC2\x8D\xC5\xBD\xC2\x8F\xC2\x90\xE2\x80\x98\xE2\x80\x99"
       "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA"
       "\xC5\x93\xC2\x9D\xC5\xBE\xC5\xB8"},
      {"Latin-1 from 0xA0", "\xA0", "\xC2\xA0"},
      {"u umlaut", "S\xFC" "d", "S\xC3\xBC" "d"},
      {"0xFF", "\xFF", "\xC3\xBF"},
      {"a zero byte is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.in), c.out) << c.label;
}

}  // namespace
}  // namespace velkin
