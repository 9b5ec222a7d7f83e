// Fuzzes the reader of a stand-alone TYP file.
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_fuzz.h"
#include "garmin/typ.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velkin::CheckReader(data, size, [](velkin::Source& s) { return velkin::ReadTyp(s); }, 2, velkin::kTypHeadSize);
  return 0;
}
