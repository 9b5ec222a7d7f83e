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
  // The reader of both: the same rounds, and what the styles add.
  constexpr std::uint64_t kBoth = kSubfiles + kMaxStyles * kTypHeadSize;
  CheckReader(
      data, size, [reader = ImgMapReader()](Source& s) mutable { return reader.Step(s); }, kRounds,
      std::max(kDirectoryChunkEntries * kEntrySize, kBoth), 512 + 4096 + kBoth);
  // Every tile read lies on Earth, and there are no more than a device
  // holds.
  Source whole = Source::Whole(data, size);
  const Reading<ImgTileFacts> r = ReadImgTiles(whole);
  if (r.facts.tiles.size() > kMaxTiles) __builtin_trap();
  for (const ImgTile& t : r.facts.tiles) {
    if (t.bounds && (!t.bounds->Plausible() || t.bounds->unit_bits != 24)) __builtin_trap();
  }
  // The reader of both says what each reader says alone.
  Source again = Source::Whole(data, size);
  const Reading<ImgFacts> sets = ReadImg(again);
  ImgMapReader both_reader;
  Source third = Source::Whole(data, size);
  const Reading<ImgMapFacts> both = both_reader.Step(third);
  if (sets.status != Status::kFacts) {
    if (both.status != Status::kDamaged || both.reason != sets.reason) __builtin_trap();
    return 0;
  }
  if (both.status != Status::kFacts || both.facts.sets.families != sets.facts.families ||
      both.facts.sets.styles != sets.facts.styles || both.facts.sets.has_mps != sets.facts.has_mps) {
    __builtin_trap();
  }
  const bool same_tiles = r.status == Status::kFacts ? both.facts.tiles && *both.facts.tiles == r.facts
                                                   : !both.facts.tiles && both.facts.tile_reason == r.reason;
  if (!same_tiles) {
    __builtin_trap();
  }
  return 0;
}
