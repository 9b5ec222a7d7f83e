// Whether a name marks a map's TDB file.
#ifndef VELKIN_TDB_TDB_NAME_H_
#define VELKIN_TDB_TDB_NAME_H_

#include <string_view>

namespace velkin {

// The extension of a map's TDB file, in any case of its letters.
constexpr std::string_view kTdbExtension = ".tdb";

// True when the name's extension is ".tdb" in any case of its letters,
// which comes down to: the name ends in those four characters.
bool IsTdbFileName(std::string_view name);

}  // namespace velkin

#endif  // VELKIN_TDB_TDB_NAME_H_
