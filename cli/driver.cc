/*
 * Prints the banner, then handles the arguments one by one: a missing file or a name without the
 * TDB extension gets its message and the loop moves on; otherwise two ID bytes are read and shown
 * in hex. Run returns 1 when there are no arguments, and 0 once the loop is through, even if files
 * were missing.
 */
#include "cli/driver.h"

#include <string>

#include "cli/texts.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tdb/family_id.h"
#include "tdb/tdb_name.h"

namespace velkin::cli {
namespace {

void WriteBanner() {
  WriteLine({kBanner1});
  WriteLine({kBanner2});
  WriteLine({kBanner3});
}

void WriteUsage() {
  WriteLine({kUsage1});
  WriteLine({kUsage2});
}

void WriteWrongArgumentCount() {
  WriteLine({kWrongArgumentCount});
  WriteUsage();
}

}  // namespace

int Run() {
  WriteBanner();
  const int count = ParamCount();
  if (count == 0) {
    WriteWrongArgumentCount();
    return 1;
  }
  // Zeroed once, before the loop, and not again between files: each ReadFamilyId call gets the
  // same array.
  FamilyId family_id{};
  for (int i = 1; i <= count; ++i) {
    const char* name = ParamStr(i);
    if (!FileExists(name)) {
      WriteLine({kFile, name, kDoesNotExist});
      continue;
    }
    // Written before the file is opened, so that an open failure follows it.
    WriteLine({kFile, name});
    if (!IsTdbFileName(name)) {
      WriteLine({kNotTdbFile});
      continue;
    }
    ReadFamilyId(name, family_id);
    const std::string first = IntToHex(family_id[0], 2);
    const std::string second = IntToHex(family_id[1], 2);
    WriteLine({kFamilyIdStart, first, " ", second});
  }
  return 0;
}

std::vector<std::string_view> ClosingLines(int argument_count) {
  if (argument_count == 0) return {kDropHint, kPressEnter};
  return {kPressEnter};
}

}  // namespace velkin::cli
