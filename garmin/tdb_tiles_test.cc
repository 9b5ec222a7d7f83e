#include "garmin/tdb_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "garmin/drive.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

// The <bounds> of the .osm files the tiles were built from.
struct Place {
  double north, east, south, west;
};
constexpr Place kSmall{51.01, 7.01, 51.0, 7.0};        // testdata/small.osm
constexpr Place kFar{-33.86, 151.21, -33.87, 151.2};  // testdata/garmin/far.osm

// mkgmap keeps 24 bits of a coordinate: its TDB values are multiples of
// 2^8, within one unit of 360 / 2^24 degrees of the .osm's.
void ExpectAt(const TileBounds& b, const Place& p, const std::string& label) {
  const double unit = 360.0 / (1 << 24);
  EXPECT_NEAR(b.NorthDegrees(), p.north, unit) << label;
  EXPECT_NEAR(b.EastDegrees(), p.east, unit) << label;
  EXPECT_NEAR(b.SouthDegrees(), p.south, unit) << label;
  EXPECT_NEAR(b.WestDegrees(), p.west, unit) << label;
}

Reading<TdbTileFacts> Whole(std::string_view bytes) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return ReadTdbTiles(source);
}

Reading<TdbTileFacts> InRounds(std::string_view bytes, std::uint64_t piece, DriveStats& stats) {
  return DriveOver(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
      [reader = TdbTileReader(piece)](Source& s) mutable { return reader.Step(s); }, stats, 100000);
}

struct Tile {
  std::uint32_t number;
  const Place& place;
};

struct Expected {
  const char* file;
  std::vector<Tile> tiles;  // each a child of the overview map, 63240000
};

// testdata/garmin/make-tiles.sh, make.sh and make-changed.sh tell how each
// was made.
const std::vector<Expected>& GoodTdbs() {
  static const std::vector<Expected> tdbs = {
      {"tiles/first.tdb", {{63240001, kSmall}}},
      {"tiles/second.tdb", {{63240001, kSmall}}},
      {"tiles/several.tdb", {{63290001, kSmall}, {63290002, kSmall}, {63290003, kSmall}}},
      {"tiles/apart.tdb", {{63300001, kSmall}, {63300002, kFar}}},
      {"tdb/topo-alps.tdb", {{63240001, kSmall}}},
      {"changed/1234-1.tdb", {{63240001, kSmall}, {63240002, kSmall}}},
  };
  return tdbs;
}

void ExpectTiles(const Reading<TdbTileFacts>& r, const Expected& e, const std::string& how) {
  ASSERT_EQ(r.status, Status::kFacts) << e.file << how << ": " << r.reason;
  EXPECT_EQ(r.facts.overview, 63240000u) << e.file << how;
  ASSERT_EQ(r.facts.tiles.size(), e.tiles.size()) << e.file << how;
  for (std::size_t i = 0; i < e.tiles.size(); ++i) {
    const TdbTile& tile = r.facts.tiles[i];
    const std::string label = std::string(e.file) + how + ", tile " + std::to_string(i);
    EXPECT_EQ(tile.number, e.tiles[i].number) << label;
    EXPECT_EQ(tile.parent, 63240000u) << label;
    EXPECT_EQ(tile.bounds.unit_bits, 32) << label;
    ExpectAt(tile.bounds, e.tiles[i].place, label);
  }
}

TEST(TdbTilesTest, EachTileLiesAtItsOsmBounds) {
  for (const Expected& e : GoodTdbs()) ExpectTiles(Whole(EmbeddedFile(e.file)), e, "");
  // As stored: 51.01 degrees north is 2377238 units of 360 / 2^24, times
  // 2^8; 33.86 south, -1577990 times 2^8.
  const std::vector<TdbTile> apart = Whole(EmbeddedFile("tiles/apart.tdb")).facts.tiles;
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].bounds.north, 2377238 * 256);
  const TileBounds& far = apart[1].bounds;
  EXPECT_EQ(far.north, -1577990 * 256);
  EXPECT_EQ(far.east, 7046897 * 256);
}

// The page's way: from nothing, a piece a round, each let go of once walked.
// The same tiles, in ranges no larger than a piece (or a block's head and a
// tile's numbers), never holding more.
TEST(TdbTilesTest, InRoundsGivesTheSameTilesHoldingAPieceAtATime) {
  for (const Expected& e : GoodTdbs()) {
    const std::string_view bytes = EmbeddedFile(e.file);
    for (const std::uint64_t piece : {kTdbTilesPiece, std::uint64_t{200}, std::uint64_t{27}, std::uint64_t{1}}) {
      DriveStats stats;
      const Reading<TdbTileFacts> r = InRounds(bytes, piece, stats);
      const std::string how = " in pieces of " + std::to_string(piece);
      ExpectTiles(r, e, how);
      EXPECT_TRUE(stats.ranges_in_file) << e.file << how;
      EXPECT_LE(stats.largest, std::max<std::uint64_t>(piece, kTdbTileHead)) << e.file << how;
      EXPECT_LE(stats.most_held, std::max<std::uint64_t>(piece, 3 + kTdbTileHead)) << e.file << how;
      if (piece == kTdbTilesPiece) {
        EXPECT_EQ(stats.rounds, 2) << e.file << ": the file, then the tiles";
        EXPECT_EQ(stats.fetched, bytes.size()) << e.file;
      }
    }
  }
}

// Round by round, the ranges asked for are a piece from the first block
// not yet walked, or of its head or first bytes what the last piece did
// not reach, and no more. In first.tdb (805 bytes) the header block ends
// at 0x40; blocks start at 0x25E, the overview (0x42) at 0x273, its
// number at 0x276, the tile (0x4C) at 0x29B and the checksum at 0x30E.
TEST(TdbTilesTest, EachRoundAsksForWhatItLacksAndNoMore) {
  const struct {
    const char* file;
    std::uint64_t piece;
    std::vector<std::vector<Range>> asked;
  } cases[] = {
      {"tiles/first.tdb", kTdbTilesPiece, {{{0, 0x325}}}},
      {"tiles/first.tdb", 64, {{{0, 0x40}}, {{0x40, 0x40}}, {{0x25E, 0x40}}, {{0x29E, 0x3D}}, {{0x30E, 0x17}}}},
      // The overview's number and the tile's bounds each from a piece
      // that did not reach their end.
      {"tiles/first.tdb", 27,
       {{{0, 0x1B}}, {{0x40, 0x1B}}, {{0x25E, 0x1B}}, {{0x279, 0x15}}, {{0x29B, 0x1B}}, {{0x30E, 0x17}}}},
      // Pieces of a byte: each block's head, the overview's number, the
      // tile's number and bounds.
      {"tiles/first.tdb", 1,
       {{{0, 3}}, {{0x40, 3}}, {{0x25E, 3}}, {{0x273, 3}}, {{0x276, 4}}, {{0x29B, 3}}, {{0x29E, 0x18}}, {{0x30E, 3}}}},
      // In several.tdb the second tile's head lies in the piece from 0x262,
      // its bounds past it: the rest of a piece from its payload.
      {"tiles/several.tdb", 200, {{{0, 0xC8}}, {{0x262, 0xC8}}, {{0x32A, 0xB0}}, {{0x3F8, 0x17}}}},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.file) + " in pieces of " + std::to_string(c.piece);
    DriveStats stats;
    const Reading<TdbTileFacts> r = InRounds(EmbeddedFile(c.file), c.piece, stats);
    EXPECT_EQ(r.status, Status::kFacts) << label << ": " << r.reason;
    EXPECT_EQ(stats.asked, c.asked) << label;
  }
}

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Damage made by changing bytes of mkgmap's files. In several.tdb the
// overview block (0x42) is at 631, the tiles' (0x4C, 112 bytes) at 671, 786
// and 901, the checksum block at 1016; the file is 1039 bytes.
TEST(TdbTilesTest, DamagedTileBlocksSayWhyWithTheTilesBefore) {
  const std::string several(EmbeddedFile("tiles/several.tdb"));
  const struct {
    const char* label;
    std::function<void(std::string&)> change;
    std::string reason;
    std::size_t tiles_before;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "the file is empty", 0},
      {"no header block", [](std::string& b) { b[0] = 0x44; }, "it has no header block (type 0x50): its blocks are not known", 0},
      {"a byte of a header block", [](std::string& b) { b.resize(1); }, "cut short in the block at byte 0", 0},
      {"cut in a block's length", [](std::string& b) { b.resize(788); }, "cut short in the block at byte 786", 1},
      // A file that claims more tiles than it holds.
      {"cut in the second tile", [](std::string& b) { b.resize(850); },
       "cut short: the tile block at byte 786 runs to byte 901, the file is 850 bytes long", 1},
      {"a last tile longer than the file", [](std::string& b) { PutU16(b, 902, 0xFFFF); },
       "cut short: the tile block at byte 901 runs to byte 66439, the file is 1039 bytes long", 2},
      {"cut in the checksum block", [](std::string& b) { b.resize(1030); },
       "cut short: the block at byte 1016 runs to byte 1039, the file is 1030 bytes long", 3},
      {"a tile block too short for its bounds", [](std::string& b) { PutU16(b, 787, 23); },
       "the tile block at byte 786 is 23 bytes long, too short for a tile's number and bounds", 1},
      {"a tile block of no bytes", [](std::string& b) { PutU16(b, 672, 0); },
       "the tile block at byte 671 is 0 bytes long, too short for a tile's number and bounds", 0},
      {"an overview block too short for its number", [](std::string& b) { PutU16(b, 632, 3); },
       "the overview block at byte 631 is 3 bytes long, too short for its number", 0},
      // The overview block of its number alone, in place of its 37 bytes.
      {"an overview block of its number alone",
       [](std::string& b) { b.replace(631, 3 + 37, std::string("\x42\x04\x00\x40\xF7\xC4\x03", 7)); }, "", 3},
      // North at 674 + 8, south at 674 + 16.
      {"north below south", [](std::string& b) { PutU32(b, 682, 608572928u - 0x100000u); },
       "the bounds of tile 63290001, in the block at byte 671, are no place on Earth", 0},
      {"north past the pole", [](std::string& b) { PutU32(b, 797, 0x40000001u); },
       "the bounds of tile 63290002, in the block at byte 786, are no place on Earth", 1},
      {"south past the pole", [](std::string& b) { PutU32(b, 920, 0xBFFFFFFFu); },
       "the bounds of tile 63290003, in the block at byte 901, are no place on Earth", 2},
      // What stays readable.
      {"no checksum block", [](std::string& b) { b.resize(1016); }, "", 3},
      {"a block of an unknown type", [](std::string& b) { b[610] = 0x7A; }, "", 3},
      {"bounds at the poles, across 180 degrees", [](std::string& b) {
         PutU32(b, 682, 0x40000000u); PutU32(b, 686, 0x80000000u); PutU32(b, 690, 0xC0000000u); PutU32(b, 694, 0x7FFFFFFFu);
       }, "", 3},
  };
  for (const auto& c : cases) {
    std::string bytes = several;
    c.change(bytes);
    const Reading<TdbTileFacts> r = Whole(bytes);
    EXPECT_EQ(r.reason, c.reason) << c.label;
    EXPECT_EQ(r.status, c.reason.empty() ? Status::kFacts : Status::kDamaged) << c.label;
    EXPECT_EQ(r.facts.tiles.size(), c.tiles_before) << c.label;
    DriveStats stats;
    const Reading<TdbTileFacts> rounds = InRounds(bytes, 64, stats);
    EXPECT_EQ(rounds.reason, c.reason) << c.label << " in rounds";
    EXPECT_EQ(rounds.facts, r.facts) << c.label << " in rounds";
    EXPECT_TRUE(stats.ranges_in_file) << c.label;
  }
}

// A TDB of `tiles` tile blocks of 24 bytes each after several.tdb's header,
// then `others` blocks of no bytes.
std::string MadeUpTdb(std::size_t tiles, std::size_t others) {
  std::string bytes(EmbeddedFile("tiles/several.tdb").substr(0, 68));
  std::string tile("\x4C\x18\x00", 3);
  tile.append(24, '\0');
  PutU32(tile, 3 + 4, 63240000);
  for (std::size_t i = 0; i < tiles; ++i) {
    PutU32(tile, 3, static_cast<std::uint32_t>(63240001 + i));
    bytes += tile;
  }
  for (std::size_t i = 0; i < others; ++i) bytes += std::string("\x44\x00\x00", 3);
  return bytes;
}

// Past the caps a file is refused, read no further than a piece past them;
// at them it is read a megabyte a round, never held whole.
TEST(TdbTilesTest, TheMostTilesAndBlocksAreReadAPieceAtATime) {
  const struct {
    std::size_t tiles, others;
    std::string reason;
  } cases[] = {
      {kMaxTiles, kMaxOtherTdbBlocks - 1, ""},  // the header is one of the others
      {kMaxTiles + 1, 0, "it lists more than 65535 tiles"},
      {0, kMaxOtherTdbBlocks, "it holds more than 65535 blocks besides its tiles"},
  };
  for (const auto& c : cases) {
    const std::string bytes = MadeUpTdb(c.tiles, c.others);
    const std::string label = std::to_string(c.tiles) + " tiles, " + std::to_string(c.others) + " others";
    DriveStats stats;
    const Reading<TdbTileFacts> r = InRounds(bytes, kTdbTilesPiece, stats);
    EXPECT_EQ(r.reason, c.reason) << label;
    EXPECT_EQ(r.facts.tiles.size(), std::min(c.tiles, kMaxTiles)) << label;
    if (c.reason.empty()) {
      EXPECT_EQ(r.facts.tiles.back().number, 63240000u + kMaxTiles) << label;
    }
    EXPECT_EQ(stats.fetched, bytes.size()) << label;
    EXPECT_EQ(stats.rounds, static_cast<int>((bytes.size() + kTdbTilesPiece - 1) / kTdbTilesPiece) + 1) << label;
    EXPECT_LE(stats.most_held, kTdbTilesPiece) << label;
    EXPECT_EQ(Whole(bytes).reason, c.reason) << label;
  }
}

}  // namespace
}  // namespace velkin
