#include "platform/text.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(ExtractFileExtTest, TakesFromLastDotUnlessADelimiterFollows) {
  const struct {
    std::string_view name, ext;
  } cases[] = {
      {"map.tdb", ".tdb"},
      {"map.tdb.bak", ".bak"},
      {".tdb", ".tdb"},
      {"map.", "."},
      {"map.tdb ", ".tdb "},
      {"maptdb", ""},
      {"", ""},
      {"dir.d/map", ""},
      {"dir.d\\map", ""},
      {"c.d:map", ""},
      {"dir.d/map.TDB", ".TDB"},
      {"a/.b", ".b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
}

TEST(SameTextTest, FoldsAsciiLettersOnly) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {".tdb", ".TDB", true},
      {".TdB", ".tdb", true},
      {"", "", true},
      // The first and the last letter fold too.
      {"abyz", "ABYZ", true},
      {"A", "a", true},
      // Bytes outside a..z stay as they are, with no locale: 0xE9 and 0xC9
      // (e-acute in Latin-1, either case) stay different.
      {"\xE9", "\xC9", false},
      // Neighbours of the letters are not letters: '@' and '`' sit next to
      // 'A' and 'a', '[' and '{' next to 'Z' and 'z'.
      {"@", "`", false},
      {"[", "{", false},
      {"z", "Z", true},
      {"a", "b", false},
      // Same letters, other length.
      {".td", ".tdb", false},
      {".tdb ", ".tdb", false},
      {"", ".tdb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(IntToHexTest, UppercaseZeroPaddedToTheMinimum) {
  const struct {
    std::uint32_t value;
    int digits;
    std::string_view text;
  } cases[] = {
      {0x00, 2, "00"},   {0x0A, 2, "0A"},    {0xFF, 2, "FF"},          {0x80, 2, "80"},
      {0x1234, 2, "1234"}, {0xABC, 0, "ABC"}, {0, 0, "0"},              {0x401A2C, 8, "00401A2C"},
      {0xFFFFFFFF, 8, "FFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToHex(c.value, c.digits), c.text) << c.value;
}

}  // namespace
}  // namespace velkin
