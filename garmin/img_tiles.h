// Where an image's tiles lie: their numbers from its MPS's L records and its
// TRE subfiles' names, their bounds from the TRE subfiles' headers.
#ifndef VELKIN_GARMIN_IMG_TILES_H_
#define VELKIN_GARMIN_IMG_TILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "garmin/img_directory.h"
#include "garmin/reading.h"
#include "garmin/source.h"
#include "garmin/tdb_tiles.h"

namespace velkin {

// What is read of a TRE subfile: its common header (21 bytes), then the
// tile's bounds, north, east, south and west, 3 bytes each.
constexpr std::uint64_t kTreBoundsAt = 0x15;
constexpr std::uint64_t kTreHeadSize = 0x21;

// The map set that an L record ties a tile to.
struct TileMapSet {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
  bool operator==(const TileMapSet& o) const { return family == o.family && product == o.product; }
};

struct ImgTile {
  std::uint32_t number = 0;
  // From its L record; none for a tile that only a TRE subfile names.
  std::optional<TileMapSet> map_set;
  // From the header of the TRE subfile named after it (units of 360 / 2^24
  // degrees); none when the image holds no such subfile.
  std::optional<TileBounds> bounds;
  bool operator==(const ImgTile& o) const { return number == o.number && map_set == o.map_set && bounds == o.bounds; }
};

struct ImgTileFacts {
  bool has_mps = false;
  // A tile an L record, in the MPS's order (a number twice when two map
  // sets name it), then a tile for each TRE subfile that no L record
  // names, in directory order.
  std::vector<ImgTile> tiles;
  bool operator==(const ImgTileFacts& o) const { return has_mps == o.has_mps && tiles == o.tiles; }
};

// Reads the header, the directory, the MPS subfiles and the first 0x21
// bytes of each TRE subfile named with 8 decimal digits; nothing else. The
// rounds are ImgReader's: header, directory a chunk at a time (let go of as
// it goes), then every MPS block and TRE header together.
//
// Refused: what ImgDirectory refuses; MPS subfiles of more than
// kMaxMpsBytes, a damaged MPS record, an L record too short for its tile
// number; more than kMaxTiles tiles; a TRE header that is short, unsigned,
// or whose bounds are no place on Earth, named in the reason.
class ImgTileReader {
 public:
  ImgTileReader() = default;
  // Reads on from ImgReader's directory, with the source it was read from:
  // its first round asks for the TRE headers alone, the MPS being held.
  explicit ImgTileReader(ImgDirectory directory) : directory_(std::move(directory)) {}

  Reading<ImgTileFacts> Step(Source& source);

 private:
  ImgDirectory directory_{{"MPS"}, {"TRE"}};
};

// The number of a subfile named with 8 decimal digits.
std::optional<std::uint32_t> TileNumber(const std::string& name);

// The tiles of an image whose source holds the whole file.
Reading<ImgTileFacts> ReadImgTiles(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_TILES_H_
