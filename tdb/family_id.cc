#include "tdb/family_id.h"

#include "platform/platform.h"

namespace velkin {

void ReadFamilyId(const char* file_name, FamilyId& family_id) {
  TFileStream stream(file_name);
  stream.Seek(kFamilyIdOffset, soBeginning);
  // Cleared only now, so that whatever a short file lacks reads as 0.
  family_id = {0, 0};
  stream.Read(family_id.data(), static_cast<std::int32_t>(family_id.size()));
}

}  // namespace velkin
