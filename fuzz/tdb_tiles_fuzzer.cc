// Fuzzes the reader of a TDB file's tiles, in pieces small enough that
// most inputs take several rounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "garmin/reading.h"
#include "garmin/tdb_tiles.h"

namespace velkin {

// What CheckReader compares of a run over the whole input and one in
// rounds: everything the reading holds.
std::string ToJson(const Reading<TdbTileFacts>& r) {
  std::string out = "{\"status\":" + std::to_string(static_cast<int>(r.status)) + ",\"need\":[";
  for (const Range& range : r.need) out += "[" + std::to_string(range.offset) + "," + std::to_string(range.size) + "]";
  out += "],\"reason\":\"" + r.reason + "\",\"overview\":";
  out += r.facts.overview ? std::to_string(*r.facts.overview) : "null";
  out += ",\"tiles\":[";
  for (const TdbTile& t : r.facts.tiles) {
    out += "[" + std::to_string(t.number) + "," + std::to_string(t.parent) + "," + std::to_string(t.bounds.north) + "," +
           std::to_string(t.bounds.east) + "," + std::to_string(t.bounds.south) + "," + std::to_string(t.bounds.west) + "]";
  }
  return out + "]}";
}

}  // namespace velkin

#include "fuzz/garmin_fuzz.h"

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
