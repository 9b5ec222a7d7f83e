// Fuzzes the reader of an IMG file: container, MPS and TYP subfiles.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_fuzz.h"
#include "garmin/img.h"
#include "garmin/typ.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Header, header entry, the directory a chunk at a time (three smaller
  // ones first when it has no usable end), the subfiles, the answer. No
  // range larger than a chunk, or every MPS block and TYP start together.
  // What it holds after a round: the header, what came with the header
  // entry, and the subfiles' bytes; never a chunk of the directory.
  constexpr int kRounds = 2 + 3 + (velkin::kMaxDirectoryEntries + 1) / velkin::kDirectoryChunkEntries + 1 + 2;
  constexpr std::uint64_t kSubfiles = velkin::kMaxMpsBytes + velkin::kMaxStyles * velkin::kTypHeadSize;
  velkin::CheckReader(
      data, size, [reader = velkin::ImgReader()](velkin::Source& s) mutable { return reader.Step(s); }, kRounds,
      std::max(velkin::kDirectoryChunkEntries * velkin::kEntrySize, kSubfiles), 512 + 4096 + kSubfiles);
  return 0;
}
