// Whether a name marks a map's TDB file.
#ifndef VELKIN_CLI_TDB_NAME_H_
#define VELKIN_CLI_TDB_NAME_H_

#include <string_view>

namespace velkin::cli {

// True when the name's extension is ".tdb" in any case of its letters,
// which comes down to: the name ends in those four characters.
bool IsTdbFileName(std::string_view name);

}  // namespace velkin::cli

#endif  // VELKIN_CLI_TDB_NAME_H_
