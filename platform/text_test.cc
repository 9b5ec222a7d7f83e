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

TEST(CompareTextTest, FoldsAsciiLettersOnly) {
  EXPECT_EQ(CompareText(".tdb", ".TDB"), 0);
  EXPECT_EQ(CompareText(".TdB", ".tdb"), 0);
  EXPECT_EQ(CompareText("", ""), 0);
  // Bytes outside a..z are compared as they are, unsigned, with no locale:
  // 0xE9 and 0xC9 (e-acute in Latin-1, either case) stay different.
  EXPECT_NE(CompareText("\xE9", "\xC9"), 0);
  EXPECT_GT(CompareText("\xE9", "z"), 0);
  // '[' (0x5B) sits between 'Z' and 'a': folding must not touch it.
  EXPECT_NE(CompareText("[", "{"), 0);
  EXPECT_LT(CompareText("Z", "["), 0);
  EXPECT_LT(CompareText("z", "["), 0);
}

TEST(CompareTextTest, ShorterPrefixComesFirst) {
  EXPECT_LT(CompareText(".td", ".tdb"), 0);
  EXPECT_GT(CompareText(".tdb ", ".tdb"), 0);
  EXPECT_NE(CompareText("", ".tdb"), 0);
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
