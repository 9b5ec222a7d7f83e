// Fuzzes the reader of a TDB file's tiles, in pieces small enough that
// most inputs take several rounds.
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_fuzz.h"
#include "garmin/reading.h"
#include "garmin/tdb_tiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  constexpr std::uint64_t kPiece = 61;
  // A block of at least 3 bytes takes at most two rounds (its head, then a
  // tile's numbers), one more for the answer. A range is a piece, or a
  // tile's numbers; what is held after a round is the rest of a piece.
  const int max_rounds = 2 * static_cast<int>(size / 3 + 1) + 1;
  CheckReader(
      data, size, [reader = TdbTileReader(kPiece)](Source& s) mutable { return reader.Step(s); }, max_rounds,
      kPiece, kPiece);
  // Every tile read lies on Earth.
  Source whole = Source::Whole(data, size);
  const Reading<TdbTileFacts> r = ReadTdbTiles(whole);
  if (r.facts.tiles.size() > kMaxTiles) __builtin_trap();
  for (const TdbTile& t : r.facts.tiles) {
    if (!t.bounds.Plausible() || t.bounds.unit_bits != 32) __builtin_trap();
    if (t.bounds.NorthDegrees() > 90.0 || t.bounds.SouthDegrees() < -90.0) __builtin_trap();
  }
  return 0;
}
