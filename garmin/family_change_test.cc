/*
 * Checks both kinds of edit on short strings, with cases at and just past the end.
 */
#include "garmin/family_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin {
namespace {

TEST(FamilyChangeTest, AppliesEditsInsideTheBytesOnly) {
  std::string bytes = "abcdef";
  EXPECT_TRUE(ApplyEdits({{0, {'X'}}, {4, {'Y', 'Z'}}}, bytes));
  EXPECT_EQ(bytes, "XbcdYZ");
  // One edit past the end: none is applied.
  EXPECT_FALSE(ApplyEdits({{0, {'Q'}}, {5, {'1', '2'}}}, bytes));
  // Even an edit of no bytes is refused when its offset, 7, lies past the 6 bytes.
  EXPECT_FALSE(ApplyEdits({{7, {}}}, bytes));
  EXPECT_EQ(bytes, "XbcdYZ");
  std::vector<std::uint8_t> u16(2);
  EXPECT_TRUE(ApplyEdits({{0, U16Bytes(4321)}}, u16));
  // 4321 is 0x10E1, stored low byte first.
  EXPECT_EQ(u16, (std::vector<std::uint8_t>{0xE1, 0x10}));
}

TEST(FamilyChangeTest, TextEditsMayChangeTheLength) {
  const std::string text = "<ID>7</ID><ID>1234</ID>";
  // Both offsets count in the original text: 14 still finds 1234 although the first edit adds four
  // characters.
  EXPECT_EQ(ApplyTextEdits({{4, 1, "54321"}, {14, 4, "9"}}, text), "<ID>54321</ID><ID>9</ID>");
  EXPECT_EQ(ApplyTextEdits({}, text), text);
  // The text is 23 bytes long, so this inserts at its very end.
  EXPECT_EQ(ApplyTextEdits({{23, 0, "!"}}, text), text + "!");
  EXPECT_EQ(ApplyTextEdits({{14, 4, "9"}, {4, 1, "5"}}, text), std::nullopt) << "out of order";
  EXPECT_EQ(ApplyTextEdits({{20, 4, "x"}}, text), std::nullopt) << "past the end";
}

}  // namespace
}  // namespace velkin
