// Fuzzes the readers of an image's tiles (container, MPS and TRE headers),
// alone and with its map sets and styles in one.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "garmin/img.h"
#include "garmin/img_tiles.h"
#include "garmin/reading.h"

#include "fuzz/garmin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  // ImgReader's rounds: header, header entry, the directory a chunk at a
  // time (three smaller ones first when it has no usable end), the MPS
  // blocks and TRE headers together, the answer. What it holds after a
  // round: the header, what came with the header entry, the MPS and the
  // TRE headers; never a chunk of the directory.
  constexpr int kRounds = 2 + 3 + (kMaxDirectoryEntries + 1) / kDirectoryChunkEntries + 1 + 2;
  constexpr std::uint64_t kSubfiles = kMaxMpsBytes + kMaxDirectoryEntries * kTreHeadSize;
  CheckReader(
      data, size, [reader = ImgTileReader()](Source& s) mutable { return reader.Step(s); }, kRounds,
      std::max(kDirectoryChunkEntries * kEntrySize, kSubfiles), 512 + 4096 + kSubfiles);
  // Every tile read lies on Earth, and there are no more than a device
  // holds.
  Source whole = Source::Whole(data, size);
  const Reading<ImgTileFacts> r = ReadImgTiles(whole);
  if (r.facts.tiles.size() > kMaxTiles) __builtin_trap();
  for (const ImgTile& t : r.facts.tiles) {
    if (t.bounds && (!t.bounds->Plausible() || t.bounds->unit_bits != 24)) __builtin_trap();
  }
  // The page's reader of both says what each says alone: map sets, then
  // the tiles over the same directory.
  Source again = Source::Whole(data, size);
  const Reading<ImgFacts> sets = ReadImg(again);
  ImgMapReader both;
  Source third = Source::Whole(data, size);
  const Reading<ImgFacts> first = both.Step(third);
  if (first.status != sets.status || first.reason != sets.reason || first.facts.families != sets.facts.families ||
      first.facts.styles != sets.facts.styles) {
    __builtin_trap();
  }
  if (sets.status != Status::kFacts) return 0;
  const Reading<ImgTileFacts> then = both.StepTiles(third);
  if (then.status != r.status || then.reason != r.reason || !(then.facts == r.facts)) __builtin_trap();
  return 0;
}
