// Fuzzes the reader of a TDB file's header block.
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_fuzz.h"
#include "garmin/tdb_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first block is at most 3 + 65535 bytes; two fetches at most.
  velkin::CheckReader(data, size, [](velkin::Source& s) { return velkin::ReadTdbHeader(s); }, 3, 3 + 65535);
  return 0;
}
