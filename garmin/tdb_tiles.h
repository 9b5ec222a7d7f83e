// Where a map set's tiles lie, as its TDB file lists them: a block of type
// 0x4C a tile, and one of type 0x42 for the overview map.
#ifndef VELKIN_GARMIN_TDB_TILES_H_
#define VELKIN_GARMIN_TDB_TILES_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

constexpr std::uint8_t kTdbOverviewBlock = 0x42;
constexpr std::uint8_t kTdbTileBlock = 0x4C;

// A tile's number, its parent's and its bounds: the shortest a tile's
// block may be.
constexpr std::uint64_t kTdbTileHead = 24;

// Far above what real map sets hold (the largest seen has 3,400 tiles):
// past this many a file is called damaged rather than read on.
constexpr std::size_t kMaxTiles = 65535;
// Blocks other than tiles' (header, copyright, overview, checksum: a
// handful in a real file).
constexpr std::size_t kMaxOtherTdbBlocks = 65535;

// How much of the file one round reads at most: the blocks of a map set of
// a few thousand tiles, and all there is of most.
constexpr std::uint64_t kTdbTilesPiece = std::uint64_t{1} << 20;

// A tile's bounds as stored, north, east, south and west, in units of
// 360 / 2^unit_bits degrees: 32 in a TDB file, 24 in an image's TRE
// subfile. North and south lie within 90 degrees of the equator, south
// not north of north; west may be east of east in a tile that crosses
// 180 degrees.
struct TileBounds {
  std::int32_t north = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t west = 0;
  int unit_bits = 32;

  // Exact: a value times 360 fits a double's 53 bits.
  double Degrees(std::int32_t raw) const { return std::ldexp(raw * 360.0, -unit_bits); }
  double NorthDegrees() const { return Degrees(north); }
  double EastDegrees() const { return Degrees(east); }
  double SouthDegrees() const { return Degrees(south); }
  double WestDegrees() const { return Degrees(west); }

  // Whether these bounds can be a place on Earth.
  bool Plausible() const {
    const std::int64_t quarter = std::int64_t{1} << (unit_bits - 2);  // 90 degrees
    return south <= north && north <= quarter && -quarter <= south;
  }

  bool operator==(const TileBounds& o) const {
    return north == o.north && east == o.east && south == o.south && west == o.west && unit_bits == o.unit_bits;
  }
};

struct TdbTile {
  std::uint32_t number = 0;
  std::uint32_t parent = 0;  // the overview map's number
  TileBounds bounds;
  bool operator==(const TdbTile& o) const { return number == o.number && parent == o.parent && bounds == o.bounds; }
};

struct TdbTileFacts {
  std::optional<std::uint32_t> overview;  // the number in the first overview block, if any
  std::vector<TdbTile> tiles;             // in file order
  bool operator==(const TdbTileFacts& o) const { return overview == o.overview && tiles == o.tiles; }
};

// Walks a TDB file's blocks from the start, reading the first bytes of the
// overview's and each tile's and skipping the rest by their lengths, a piece
// of the file at a time (at most `piece` bytes a round), letting go of each
// piece once walked: one reader is stepped over one source until it answers.
//
// Refused, with the tiles read so far: a file whose first block is not the
// header (0x50); one that ends inside a block, or whose block runs past its
// end (a file claiming tiles it does not hold); a tile's block too short for
// its number and bounds, or bounds no place has; an overview block too short
// for its number; more than kMaxTiles tiles or kMaxOtherTdbBlocks other
// blocks.
class TdbTileReader {
 public:
  explicit TdbTileReader(std::uint64_t piece = kTdbTilesPiece);
  Reading<TdbTileFacts> Step(Source& source);

 private:
  Reading<TdbTileFacts> Run(Source& source);

  std::uint64_t piece_;
  TdbTileFacts facts_;
  std::size_t other_blocks_ = 0;
  std::uint64_t next_block_ = 0;  // where the next block starts: all before it is walked
  std::optional<Reading<TdbTileFacts>> answer_;
};

// The tiles of a TDB file whose source holds the whole file.
Reading<TdbTileFacts> ReadTdbTiles(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_TDB_TILES_H_
