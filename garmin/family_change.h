// What changing a map set's family ID asks of one of its files: the family
// it has, the IDs it is to get, and the edits that give a copy them.
#ifndef VELKIN_GARMIN_FAMILY_CHANGE_H_
#define VELKIN_GARMIN_FAMILY_CHANGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// The (family ID, product ID) pair to change, as read, and its new IDs. The
// product ID stays as it is unless `new_product` is set.
struct FamilyChange {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
  std::uint16_t new_family = 0;
  std::optional<std::uint16_t> new_product;

  std::uint16_t NewProduct() const { return new_product.value_or(product); }
};

// Bytes of a binary file overwritten in place: a binary writer never
// changes a file's length.
struct Edit {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Edit& o) const { return offset == o.offset && bytes == o.bytes; }
};
using Edits = std::vector<Edit>;  // sorted by offset, none overlapping

// A stretch of a text file, `length` bytes at `offset`, replaced by `text`,
// which may be longer or shorter (a family ID of 4 digits becomes one of 5).
// Offsets are those of the original file.
struct TextEdit {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string text;
  bool operator==(const TextEdit& o) const { return offset == o.offset && length == o.length && text == o.text; }
};
using TextEdits = std::vector<TextEdit>;  // sorted by offset, none overlapping

// The two bytes of a u16 as a Garmin file holds it.
inline std::vector<std::uint8_t> U16Bytes(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

// Why a file is not changed for `change`: the pair it holds is another.
std::string OtherFamilyReason(std::uint16_t family, std::uint16_t product, const FamilyChange& change);

// What a writer reads a round, at most: its pieces start at multiples of it,
// so that a file is fetched in ranges no larger.
constexpr std::uint64_t kWriterPiece = std::uint64_t{64} << 10;

// Applies `edits` to `bytes`. False, with `bytes` unchanged, when an edit
// does not lie inside them.
bool ApplyEdits(const Edits& edits, std::vector<std::uint8_t>& bytes);
bool ApplyEdits(const Edits& edits, std::string& bytes);

// `text` with `edits` applied; nothing when an edit does not lie inside it
// or the edits are out of order.
std::optional<std::string> ApplyTextEdits(const TextEdits& edits, std::string_view text);

}  // namespace velkin

#endif  // VELKIN_GARMIN_FAMILY_CHANGE_H_
