#include "garmin/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velkin {
namespace {

const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

TEST(Crc32Test, ZlibsValuesWholeOrInPieces) {
  // zlib's crc32 of these (the check value of ISO-HDLC for the digits).
  const struct {
    std::string_view text;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    Crc32 whole;
    whole.Update(Bytes(c.text), c.text.size());
    EXPECT_EQ(whole.value(), c.crc) << c.text;
    // A byte at a time, through a view with no key.
    Crc32 pieces;
    for (std::size_t i = 0; i < c.text.size(); ++i) pieces.Update(ByteView(Bytes(c.text) + i, 1));
    EXPECT_EQ(pieces.value(), c.crc) << c.text;
  }
}

}  // namespace
}  // namespace velkin
