// The family ID of a Garmin map, from its TDB file.
#ifndef VELKIN_TDB_FAMILY_ID_H_
#define VELKIN_TDB_FAMILY_ID_H_

#include <array>
#include <cstdint>
#include <tuple>

namespace velkin {

// The bytes at file offsets 5 and 6, in the order the file stores them
// (little-endian: family ID 1234 is {0xD2, 0x04}). Never combined.
using FamilyId = std::array<std::uint8_t, 2>;

// Where the family ID lies in a TDB file; ReadFamilyId reads nothing past
// its end, so a copy of a file's first kFamilyIdEnd bytes answers the same.
constexpr std::int32_t kFamilyIdOffset = 5;
constexpr std::int32_t kFamilyIdEnd = kFamilyIdOffset + std::tuple_size_v<FamilyId>;

// Fills `family_id` from the file `file_name`, opened read-only for the
// call alone. Bytes past the end of a short file come out 0. Raises
// EFOpenError, leaving `family_id` untouched, when the file can't be opened.
void ReadFamilyId(const char* file_name, FamilyId& family_id);

}  // namespace velkin

#endif  // VELKIN_TDB_FAMILY_ID_H_
