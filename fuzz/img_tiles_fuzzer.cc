// Fuzzes the reader of an image's tiles: container, MPS and TRE headers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "garmin/drive.h"
#include "garmin/img.h"
#include "garmin/img_tiles.h"
#include "garmin/reading.h"
#include "json/facts_json.h"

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

  // The page's way with a device's image: its map sets, then, where they
  // are read, its tiles read on from their directory over the same source,
  // in at most two more rounds: the tiles that a reader of their own reads.
  ImgReader sets;
  std::optional<ImgTileReader> tiles;
  int tile_rounds = 0;
  DriveStats stats;
  const Reading<ImgTileFacts> page = DriveOver(data, size, [&](Source& s) {
    if (!tiles) {
      const Reading<ImgFacts> read = sets.Step(s);
      if (read.status != Status::kFacts) {
        Reading<ImgTileFacts> not_yet = Reading<ImgTileFacts>::Damaged(read.reason);
        not_yet.status = read.status;
        not_yet.need = read.need;
        return not_yet;
      }
      tiles.emplace(sets.TakeDirectory());
    }
    ++tile_rounds;
    return tiles->Step(s);
  }, stats, kRounds + 1);
  if (tiles && (tile_rounds > 2 || ToJson(page) != ToJson(r))) __builtin_trap();
  return 0;
}
