// Fuzzes the reader of an IMG file: container, MPS and TYP subfiles.
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_fuzz.h"
#include "garmin/img.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Header, header entry, directory or its five growing chunks, the
  // subfiles, the answer. No range larger than the largest directory.
  velkin::CheckReader(data, size, [](velkin::Source& s) { return velkin::ReadImg(s); }, 9,
                      velkin::kMaxDirectoryEntries * 512);
  return 0;
}
