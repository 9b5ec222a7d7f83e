#include "garmin/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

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
      {"Latin-1 from 0xA0", "\xA0", "\xC2\xA0"},
      {"u umlaut", "S\xFC" "d", "S\xC3\xBC" "d"},
      {"0xFF", "\xFF", "\xC3\xBF"},
      {"a zero byte is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.in), c.out) << c.label;
}

}  // namespace
}  // namespace velkin
