/*
 * Takes the name's extension and tests it against kTdbExtension with CompareText.
 */
#include "cli/tdb_name.h"

#include "cli/texts.h"
#include "platform/text.h"

namespace velkin::cli {

bool IsTdbFileName(std::string_view name) { return CompareText(ExtractFileExt(name), kTdbExtension) == 0; }

}  // namespace velkin::cli
