#include "tdb/tdb_name.h"

#include "platform/text.h"

namespace velkin {

bool IsTdbFileName(std::string_view name) { return CompareText(ExtractFileExt(name), kTdbExtension) == 0; }

}  // namespace velkin
