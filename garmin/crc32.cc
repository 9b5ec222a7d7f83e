/*
 * Runs bytes through a 256-entry table built at compile time, carrying the register in state_ from
 * call to call, so pieces must be fed in order.
 */
#include "garmin/crc32.h"

#include <array>

namespace velkin {
namespace {

// The reflected polynomial 0x04C11DB7, a byte at a time.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32::Update(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t c = state_;
  // The register's low byte, mixed with the input byte, picks the entry; the mask keeps the index
  // below 256.
  for (std::size_t i = 0; i < count; ++i) c = kTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
  state_ = c;
}

void Crc32::Update(const ByteView& bytes) {
  std::uint32_t c = state_;
  for (std::size_t i = 0; i < bytes.size(); ++i) c = kTable[(c ^ bytes.U8(i)) & 0xFFu] ^ (c >> 8);
  state_ = c;
}

}  // namespace velkin
