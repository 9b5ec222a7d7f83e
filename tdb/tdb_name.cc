/*
 * Only the last extension counts: "map.tdb.bak" is judged by ".bak".
 */
#include "tdb/tdb_name.h"

#include "platform/text.h"

namespace velkin {

bool IsTdbFileName(std::string_view name) { return SameText(ExtractFileExt(name), kTdbExtension); }

}  // namespace velkin
