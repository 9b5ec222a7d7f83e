#include "garmin/img_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "garmin/drive.h"
#include "garmin/img.h"
#include "garmin/tdb_tiles.h"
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

Reading<ImgTileFacts> Whole(std::string_view bytes) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return ReadImgTiles(source);
}

// The reader as the page keeps it, from round to round.
auto Stepped() {
  return [reader = ImgTileReader()](Source& s) mutable { return reader.Step(s); };
}

Reading<ImgTileFacts> InRounds(std::string_view bytes, DriveStats& stats) {
  return DriveOver(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), Stepped(), stats);
}

// The page's way with a device's image: its map sets (into `sets`), then its
// tiles, read on from the same directory over the same source. `tile_rounds`
// counts the rounds after the map sets' answer.
auto SetsThenTiles(Reading<ImgFacts>& sets, int& tile_rounds) {
  return [&sets, &tile_rounds, img = ImgReader(), tiles = std::optional<ImgTileReader>()](Source& s) mutable {
    if (!tiles) {
      sets = img.Step(s);
      if (sets.status == Status::kDamaged) return Reading<ImgTileFacts>::Damaged(sets.reason);
      if (sets.status == Status::kNeed) {
        Reading<ImgTileFacts> need;
        need.status = Status::kNeed;
        need.need = sets.need;
        return need;
      }
      tiles.emplace(img.TakeDirectory());
    }
    ++tile_rounds;
    return tiles->Step(s);
  };
}

struct Tile {
  std::uint32_t number;
  std::optional<TileMapSet> map_set;
  const Place* place;  // none when the image holds no TRE for it
};

struct Expected {
  const char* file;
  bool has_mps;
  std::vector<Tile> tiles;
};

// testdata/garmin/make-tiles.sh, make.sh and make-changed.sh tell how each
// was made.
const std::vector<Expected>& GoodImages() {
  static const std::vector<Expected> images = {
      {"tiles/first.img", true, {{63240001, TileMapSet{1111, 1}, &kSmall}}},
      {"tiles/second.img", true, {{63240001, TileMapSet{2222, 1}, &kSmall}}},
      {"tiles/several.img",
       true,
       {{63290001, TileMapSet{3333, 1}, &kSmall},
        {63290002, TileMapSet{3333, 1}, &kSmall},
        {63290003, TileMapSet{3333, 1}, &kSmall}}},
      {"tiles/apart.img", true, {{63300001, TileMapSet{4444, 1}, &kSmall}, {63300002, TileMapSet{4444, 1}, &kFar}}},
      // Two map sets with one tile number: an L record each, one TRE.
      {"tiles/joined.img", true, {{63240001, TileMapSet{1111, 1}, &kSmall}, {63240001, TileMapSet{2222, 1}, &kSmall}}},
      {"img/gmapsupp.img", true, {{63240001, TileMapSet{1234, 1}, &kSmall}}},
      {"changed/1234-1.img", true, {{63240001, TileMapSet{1234, 1}, &kSmall}, {63240002, TileMapSet{1234, 1}, &kSmall}}},
      // A tile and an overview map: a TRE, no map set.
      {"img/tile.img", false, {{63240001, std::nullopt, &kSmall}}},
      {"img/overview.img", false, {{63240000, std::nullopt, &kSmall}}},
      // Layouts that mkgmap never writes.
      {"img/xor.img", true, {{63240001, TileMapSet{1234, 1}, &kSmall}}},
      {"img/dir-at-8.img", true, {{63240001, TileMapSet{1234, 1}, &kSmall}}},
      {"changed/1234-1-split.img",
       true,
       {{63240001, TileMapSet{1234, 1}, &kSmall}, {63240002, TileMapSet{1234, 1}, &kSmall}}},
      {"changed/1234-1-route.img",
       true,
       {{63240001, TileMapSet{1234, 1}, &kSmall}, {63240002, TileMapSet{1234, 1}, &kSmall}}},
      {"changed/1234-1-16k.img",
       true,
       {{63240001, TileMapSet{1234, 1}, &kSmall}, {63240002, TileMapSet{1234, 1}, &kSmall}}},
      // The MPS alone: tiles with no bounds.
      {"img/blocks-16k.img", true, {{63240001, TileMapSet{1234, 1}, nullptr}}},
  };
  return images;
}

// Within one unit of 360 / 2^24 degrees of the .osm's bounds.
void ExpectTiles(const Reading<ImgTileFacts>& r, const Expected& e, const std::string& how) {
  ASSERT_EQ(r.status, Status::kFacts) << e.file << how << ": " << r.reason;
  EXPECT_EQ(r.facts.has_mps, e.has_mps) << e.file << how;
  ASSERT_EQ(r.facts.tiles.size(), e.tiles.size()) << e.file << how;
  const double unit = 360.0 / (1 << 24);
  for (std::size_t i = 0; i < e.tiles.size(); ++i) {
    const ImgTile& tile = r.facts.tiles[i];
    const std::string label = std::string(e.file) + how + ", tile " + std::to_string(i);
    EXPECT_EQ(tile.number, e.tiles[i].number) << label;
    EXPECT_EQ(tile.map_set, e.tiles[i].map_set) << label;
    const Place* place = e.tiles[i].place;
    ASSERT_EQ(tile.bounds.has_value(), place != nullptr) << label;
    if (place == nullptr) continue;
    EXPECT_EQ(tile.bounds->unit_bits, 24) << label;
    EXPECT_NEAR(tile.bounds->NorthDegrees(), place->north, unit) << label;
    EXPECT_NEAR(tile.bounds->EastDegrees(), place->east, unit) << label;
    EXPECT_NEAR(tile.bounds->SouthDegrees(), place->south, unit) << label;
    EXPECT_NEAR(tile.bounds->WestDegrees(), place->west, unit) << label;
  }
}

TEST(ImgTilesTest, EachTileLiesAtItsOsmBoundsInItsMapSet) {
  for (const Expected& e : GoodImages()) ExpectTiles(Whole(EmbeddedFile(e.file)), e, "");
}

// The page's way: the same tiles in a handful of rounds, every range inside
// the file, holding no more than the header, what came with the header
// entry, the MPS and the TRE headers.
TEST(ImgTilesTest, RoundsFromNothingGiveTheSameTiles) {
  for (const Expected& e : GoodImages()) {
    DriveStats stats;
    ExpectTiles(InRounds(EmbeddedFile(e.file), stats), e, " in rounds");
    EXPECT_LE(stats.rounds, 5) << e.file;
    EXPECT_TRUE(stats.ranges_in_file) << e.file;
    EXPECT_LE(stats.most_held, 512u + 4096u + 1024u) << e.file;
  }
}

// Reading on from the map sets' directory gives the tiles that a reader of
// its own gives, in at most one more round, which asks for the TRE headers
// alone.
TEST(ImgTilesTest, TilesReadOnFromTheMapSetsDirectoryAreTheSame) {
  for (const Expected& e : GoodImages()) {
    const std::string_view bytes = EmbeddedFile(e.file);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    DriveStats sets_alone;
    DriveOver(data, bytes.size(), [r = ImgReader()](Source& s) mutable { return r.Step(s); }, sets_alone);
    DriveStats stats;
    Reading<ImgFacts> sets;
    int tile_rounds = 0;
    ExpectTiles(DriveOver(data, bytes.size(), SetsThenTiles(sets, tile_rounds), stats), e, " read on from the map sets");
    EXPECT_EQ(sets.status, Status::kFacts) << e.file;
    EXPECT_EQ(sets.facts.has_mps, e.has_mps) << e.file;
    EXPECT_LE(tile_rounds, 2) << e.file;
    std::set<std::uint32_t> placed;
    for (const Tile& tile : e.tiles) {
      if (tile.place != nullptr) placed.insert(tile.number);
    }
    EXPECT_LE(stats.fetched, sets_alone.fetched + placed.size() * kTreHeadSize) << e.file;
  }
}

// A map set's TDB and its image place each tile alike: mkgmap keeps 24 bits
// of each coordinate, and writes them into the TDB shifted by 8.
TEST(ImgTilesTest, AMapSetsTdbAndImagePlaceEachTileAlike) {
  for (const char* set : {"first", "second", "several", "apart"}) {
    const std::string_view tdb_bytes = EmbeddedFile(std::string("tiles/") + set + ".tdb");
    Source tdb_source = Source::Whole(reinterpret_cast<const std::uint8_t*>(tdb_bytes.data()), tdb_bytes.size());
    const Reading<TdbTileFacts> tdb = ReadTdbTiles(tdb_source);
    const Reading<ImgTileFacts> img = Whole(EmbeddedFile(std::string("tiles/") + set + ".img"));
    ASSERT_EQ(tdb.facts.tiles.size(), img.facts.tiles.size()) << set;
    for (std::size_t i = 0; i < tdb.facts.tiles.size(); ++i) {
      const TileBounds& a = tdb.facts.tiles[i].bounds;
      const TileBounds& b = img.facts.tiles[i].bounds.value();
      EXPECT_EQ(tdb.facts.tiles[i].number, img.facts.tiles[i].number) << set << i;
      EXPECT_EQ(a.north, b.north * 256) << set << i;
      EXPECT_EQ(a.east, b.east * 256) << set << i;
      EXPECT_EQ(a.south, b.south * 256) << set << i;
      EXPECT_EQ(a.west, b.west * 256) << set << i;
    }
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
void PutS24(std::string& bytes, std::size_t at, std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  bytes[at] = static_cast<char>(raw & 0xFF);
  bytes[at + 1] = static_cast<char>((raw >> 8) & 0xFF);
  bytes[at + 2] = static_cast<char>((raw >> 16) & 0xFF);
}

// Round by round, the ranges asked for are what the last round found
// missing and no more: ImgReader's rounds, then every MPS block and the
// first 0x21 bytes of every TRE subfile not yet held, together. Read on
// from the map sets' directory, the last round is the TRE headers alone.
TEST(ImgTilesTest, EachRoundAsksForWhatItLacksAndNoMore) {
  const std::vector<Range> head = {{0, 0x200}};
  const std::vector<Range> header_entry = {{0x400, 0x1000}};
  const struct {
    const char* file;
    bool read_on;  // from ImgReader's directory
    std::vector<std::vector<Range>> asked;
    std::uint32_t tre_size = 0;  // the first TRE's size made this, if not 0
  } cases[] = {
      // The directory, the MPS and the TRE all came with the header entry.
      {"img/tile.img", false, {head, header_entry}},
      // The TRE at block 10, past what came.
      {"tiles/first.img", false, {head, header_entry, {{0x1400, 0x21}}}},
      {"tiles/joined.img", false, {head, header_entry, {{0x1600, 0x21}}}},
      // A TRE shorter than its bounds: all of it, to say so.
      {"tiles/first.img", false, {head, header_entry, {{0x1400, 0x20}}}, 0x20},
      // The directory to 0x1C00; then the MPS and three TRE headers.
      {"tiles/several.img", false,
       {head, header_entry, {{0x1400, 0x800}}, {{0x1C00, 0xC7}, {0x2000, 0x21}, {0x2800, 0x21}, {0x3000, 0x21}}}},
      {"tiles/several.img", true,
       {head, header_entry, {{0x1400, 0x800}}, {{0x1C00, 0xC7}}, {{0x2000, 0x21}, {0x2800, 0x21}, {0x3000, 0x21}}}},
  };
  for (const auto& c : cases) {
    std::string bytes(EmbeddedFile(c.file));
    if (c.tre_size != 0) PutU32(bytes, 0xA0C, c.tre_size);
    const std::string label = std::string(c.file) + (c.read_on ? " read on" : "");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    DriveStats stats;
    Reading<ImgFacts> sets;
    int tile_rounds = 0;
    const Reading<ImgTileFacts> r = c.read_on ? DriveOver(data, bytes.size(), SetsThenTiles(sets, tile_rounds), stats)
                                              : DriveOver(data, bytes.size(), Stepped(), stats);
    EXPECT_NE(r.status, Status::kNeed) << label;
    EXPECT_EQ(r.reason.empty(), c.tre_size == 0) << label << ": " << r.reason;
    EXPECT_EQ(stats.asked, c.asked) << label;
  }
}

// A directory's names are 8 bytes, blanks and all: a tile's are 8 digits.
TEST(ImgTilesTest, ATileIsNamedWithEightDigits) {
  const struct {
    std::string name;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"63240001", 63240001}, {"00000042", 42},        {"99999999", 99999999}, {"4200    ", std::nullopt},
      {"4200", std::nullopt}, {"632400012", std::nullopt}, {"6324O001", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TileNumber(c.name), c.number) << '"' << c.name << '"';
}

// Puts `record` after the last record of first.img's MPS (its entry at
// 0x600, its bytes at 0x1000, zeros after them up to its block's end).
void AppendMpsRecord(std::string& first, const std::string& record) {
  std::uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<std::uint8_t>(first[0x60C + i]);
  first.replace(0x1000 + size, record.size(), record);
  PutU32(first, 0x60C, static_cast<std::uint32_t>(size + record.size()));
}

// Damage made by changing bytes of mkgmap's first.img: its directory at
// 0x400, the MPS's entry at 0x600, the TRE's at 0xA00; the MPS at 0x1000 (an
// L record first, 51 bytes), the TRE's header at 0x1400.
TEST(ImgTilesTest, DamageSaysWhereAndNamesTheSubfile) {
  const std::string first(EmbeddedFile("tiles/first.img"));
  const struct {
    const char* label;
    std::function<void(std::string&)> change;
    std::string reason;
    std::vector<Tile> tiles;
  } cases[] = {
      {"a TRE not signed", [](std::string& b) { b[0x1402] = 'g'; },
       "its TRE subfile 63240001.TRE: not a TRE header: no \"GARMIN TRE\" at byte 2", {}},
      {"a TRE header too short for bounds", [](std::string& b) { PutU16(b, 0x1400, 0x20); },
       "its TRE subfile 63240001.TRE: its header is 32 bytes long, too short for a tile's bounds", {}},
      {"a TRE too short for bounds", [](std::string& b) { PutU32(b, 0xA0C, 0x20); },
       "its TRE subfile 63240001.TRE is 32 bytes long, too short for a tile's bounds", {}},
      {"an empty TRE", [](std::string& b) { PutU32(b, 0xA0C, 0); },
       "its TRE subfile 63240001.TRE is 0 bytes long, too short for a tile's bounds", {}},
      {"north below south", [](std::string& b) { PutS24(b, 0x1415, 0); },
       "its TRE subfile 63240001.TRE: its bounds are no place on Earth", {}},
      {"north past the pole", [](std::string& b) { PutS24(b, 0x1415, 0x400001); },
       "its TRE subfile 63240001.TRE: its bounds are no place on Earth", {}},
      {"south past the pole", [](std::string& b) { PutS24(b, 0x141B, -0x400001); },
       "its TRE subfile 63240001.TRE: its bounds are no place on Earth", {}},
      {"a TRE past the file", [](std::string& b) { b.resize(0x1410); },
       "its subfile 63240001.TRE has a block past the end of the file", {}},
      {"an L record too short for a tile number", [](std::string& b) { PutU16(b, 0x1001, 7); },
       "an L record of its MPS subfile is too short for a tile number", {}},
      {"an MPS cut in its second record", [](std::string& b) { PutU32(b, 0x60C, 0x40); },
       "a record of its MPS subfile runs past the end of the subfile", {}},
      // What stays readable.
      {"a TRE header of the bounds and no more", [](std::string& b) { PutU16(b, 0x1400, 0x21); }, "",
       {{63240001, TileMapSet{1111, 1}, &kSmall}}},
      {"a TRE named as no tile", [](std::string& b) { b.replace(0xA01, 8, "TILE0001"); }, "",
       {{63240001, TileMapSet{1111, 1}, nullptr}}},
      {"a TRE named with a space", [](std::string& b) { b[0xA01] = ' '; }, "",
       {{63240001, TileMapSet{1111, 1}, nullptr}}},
      {"a short record of another kind after the L record",
       [](std::string& b) { AppendMpsRecord(b, std::string("Q\x02\0xy", 5)); }, "",
       {{63240001, TileMapSet{1111, 1}, &kSmall}}},
      {"a TRE of a tile no L record names", [](std::string& b) { b.replace(0xA01, 8, "00000042"); }, "",
       {{63240001, TileMapSet{1111, 1}, nullptr}, {42, std::nullopt, &kSmall}}},
  };
  for (const auto& c : cases) {
    std::string bytes = first;
    c.change(bytes);
    const Reading<ImgTileFacts> r = Whole(bytes);
    EXPECT_EQ(r.reason, c.reason) << c.label;
    DriveStats stats;
    const Reading<ImgTileFacts> rounds = InRounds(bytes, stats);
    EXPECT_EQ(rounds.reason, c.reason) << c.label << " in rounds";
    EXPECT_EQ(rounds.facts, r.facts) << c.label << " in rounds";
    EXPECT_TRUE(stats.ranges_in_file) << c.label;
    if (!c.reason.empty()) {
      EXPECT_EQ(r.status, Status::kDamaged) << c.label;
      continue;
    }
    ASSERT_EQ(r.status, Status::kFacts) << c.label << ": " << r.reason;
    ASSERT_EQ(r.facts.tiles.size(), c.tiles.size()) << c.label;
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
      EXPECT_EQ(r.facts.tiles[i].number, c.tiles[i].number) << c.label;
      EXPECT_EQ(r.facts.tiles[i].map_set, c.tiles[i].map_set) << c.label;
      EXPECT_EQ(r.facts.tiles[i].bounds.has_value(), c.tiles[i].place != nullptr) << c.label;
    }
  }
  // Bounds at the poles, across 180 degrees, as stored and in degrees.
  std::string extreme = first;
  PutS24(extreme, 0x1415, 0x400000);
  PutS24(extreme, 0x1418, -0x800000);
  PutS24(extreme, 0x141B, -0x400000);
  PutS24(extreme, 0x141E, 0x7FFFFF);
  const TileBounds b = Whole(extreme).facts.tiles.at(0).bounds.value();
  EXPECT_EQ(b.NorthDegrees(), 90.0);
  EXPECT_EQ(b.EastDegrees(), -180.0);
  EXPECT_EQ(b.SouthDegrees(), -90.0);
  EXPECT_EQ(b.west, 0x7FFFFF);
}

// An entry of `name` and `type` (3 letters), `size` bytes in `blocks`.
std::string Entry(std::string_view name, std::string_view type, std::uint32_t size,
                  const std::vector<std::uint16_t>& blocks) {
  std::string entry(0x200, '\0');
  entry[0] = 1;
  entry.replace(1, 8, std::string(name).append(8 - name.size(), ' '));
  entry.replace(9, 3, type);
  PutU32(entry, 0x0C, size);
  for (std::size_t slot = 0; slot < 240; ++slot) PutU16(entry, 0x20 + 2 * slot, slot < blocks.size() ? blocks[slot] : 0xFFFF);
  return entry;
}

// An MPS record.
std::string Record(char type, const std::string& payload) {
  std::string record(3, type);
  PutU16(record, 1, static_cast<std::uint16_t>(payload.size()));
  return record + payload;
}

// An L record of product 1, family 1234.
std::string LRecord(std::uint32_t tile) {
  std::string payload("\x01\x00\xD2\x04\0\0\0\0", 8);
  PutU32(payload, 4, tile);
  return Record('L', payload + std::string("Set\0Tile\0Area\0", 14));
}

// first.img's header with blocks of 2^`exponent` bytes and the directory
// ending at `end`, its header entry listing the blocks up to there.
std::string Head(unsigned exponent, std::uint64_t end) {
  std::string head(EmbeddedFile("tiles/first.img").substr(0, 0x400));
  head[0x61] = 9;
  head[0x62] = static_cast<char>(exponent - 9);
  const std::uint64_t block = std::uint64_t{1} << exponent;
  std::vector<std::uint16_t> blocks;
  for (std::uint64_t b = 0; b * block < end; ++b) blocks.push_back(static_cast<std::uint16_t>(b));
  head += Entry("", "   ", static_cast<std::uint32_t>(end), blocks);
  head[0x410] = 3;
  return head;
}

// A 16 GiB image of 2,000 tiles in blocks of 1 MiB: its directory (3 MiB:
// an MPS, then a tile's RGN, TRE and LBL), the MPS, and each tile's TRE
// header are read, nothing else.
TEST(ImgTilesTest, AHugeImageOfManyTilesReadsItsTreHeadersAlone) {
  constexpr unsigned kExponent = 20;
  constexpr std::uint64_t kBlock = std::uint64_t{1} << kExponent;
  constexpr std::uint32_t kTiles = 2000;
  const std::uint64_t end = 0x600 + (1 + 3 * std::uint64_t{kTiles}) * 0x200;
  const std::uint64_t mps_block = (end + kBlock - 1) / kBlock;
  const std::uint64_t first_tre = mps_block + 1;
  const std::uint64_t size = std::uint64_t{16} << 30;
  const auto last_block = static_cast<std::uint16_t>(size / kBlock - 1);

  std::string mps = Record('F', std::string("\x01\x00\xD2\x04Huge\0", 9));
  for (std::uint32_t t = 0; t < kTiles; ++t) mps += LRecord(63240001 + t);
  std::string head = Head(kExponent, end);
  head += Entry("MAKEGMAP", "MPS", static_cast<std::uint32_t>(mps.size()), {static_cast<std::uint16_t>(mps_block)});
  for (std::uint32_t t = 0; t < kTiles; ++t) {
    const std::string name = std::to_string(63240001 + t);
    head += Entry(name, "RGN", 100, {last_block});
    head += Entry(name, "TRE", 709, {static_cast<std::uint16_t>(first_tre + t)});
    head += Entry(name, "LBL", 100, {last_block});
  }
  head.resize(mps_block * kBlock);
  head += mps;

  // Tile t lies at a place of its own, 0.01 degrees a side.
  const auto bounds = [](std::uint32_t t) {
    const auto south = static_cast<std::int32_t>(t) * 2000 - 2000000;
    const auto west = static_cast<std::int32_t>(t) * 4000 - 4000000;
    return TileBounds{south + 466, west + 466, south, west, 24};
  };
  const std::string tre(EmbeddedFile("tiles/first.img").substr(0x1400, kTreHeadSize));
  const auto fill = [&](std::uint64_t offset, std::uint64_t, std::vector<std::uint8_t>& out) {
    std::string made;
    std::uint64_t made_block = UINT64_MAX;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = offset + i;
      const std::uint64_t block = at / kBlock;
      if (at < head.size()) {
        out[i] = static_cast<std::uint8_t>(head[static_cast<std::size_t>(at)]);
      } else if (block >= first_tre && block < first_tre + kTiles && at % kBlock < kTreHeadSize) {
        if (made_block != block) {
          const TileBounds b = bounds(static_cast<std::uint32_t>(block - first_tre));
          made = tre;
          PutS24(made, 0x15, b.north);
          PutS24(made, 0x18, b.east);
          PutS24(made, 0x1B, b.south);
          PutS24(made, 0x1E, b.west);
          made_block = block;
        }
        out[i] = static_cast<std::uint8_t>(made[static_cast<std::size_t>(at % kBlock)]);
      } else {
        out[i] = 0;
      }
    }
  };
  DriveStats stats;
  const Reading<ImgTileFacts> r = Drive(size, Stepped(), fill, stats);
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  ASSERT_EQ(r.facts.tiles.size(), kTiles);
  for (std::uint32_t t = 0; t < kTiles; ++t) {
    EXPECT_EQ(r.facts.tiles[t].number, 63240001 + t);
    EXPECT_EQ(r.facts.tiles[t].map_set, (TileMapSet{1234, 1}));
    EXPECT_EQ(r.facts.tiles[t].bounds, bounds(t)) << t;
  }
  EXPECT_LT(stats.fetched, std::uint64_t{4} << 20);
  EXPECT_EQ(stats.fetched, 512 + 4096 + (end - 0x600 - 3584) + mps.size() + kTiles * kTreHeadSize)
      << "the header, the directory, the MPS and the TRE headers, each once";
  EXPECT_EQ(stats.rounds, 2 + 3 + 2) << "header; header entry; three chunks of the directory; MPS and TREs; tiles";
  EXPECT_LE(stats.most_held, 512 + 4096 + mps.size() + kTiles * kTreHeadSize);
  EXPECT_TRUE(stats.ranges_in_file);

  // The page's way: the map sets first, the tiles after, with no byte of the
  // directory or the MPS read again.
  DriveStats page;
  Reading<ImgFacts> sets;
  int tile_rounds = 0;
  EXPECT_EQ(Drive(size, SetsThenTiles(sets, tile_rounds), fill, page).facts, r.facts);
  ASSERT_EQ(sets.facts.families.size(), 1u);
  EXPECT_EQ(sets.facts.families[0].tiles, kTiles);
  EXPECT_EQ(page.fetched, stats.fetched);
  EXPECT_EQ(tile_rounds, 2) << "the TRE headers; the tiles";
}

// An MPS larger than the reader holds is refused from the directory, before
// any of it is read; one of just that size is read (its zeros are records
// of no length, the last one cut short).
TEST(ImgTilesTest, AnMpsTooLargeToHoldIsRefusedUnread) {
  for (const std::uint64_t size : {kMaxMpsBytes + 1, kMaxMpsBytes}) {
    std::vector<std::uint16_t> blocks(65);
    for (std::size_t k = 0; k < blocks.size(); ++k) blocks[k] = static_cast<std::uint16_t>(k + 1);
    std::string bytes = Head(16, 0xA00) + Entry("BIG", "MPS", static_cast<std::uint32_t>(size), blocks);
    bytes.resize(std::size_t{66} << 16);
    DriveStats stats;
    const Reading<ImgTileFacts> r = InRounds(bytes, stats);
    EXPECT_EQ(r.status, Status::kDamaged) << size;
    if (size > kMaxMpsBytes) {
      EXPECT_EQ(r.reason, "its MPS subfile is too large: 4194305 bytes");
      EXPECT_LE(stats.fetched, 512u + 4096u) << "the header and the directory alone";
    } else {
      EXPECT_EQ(r.reason, "its MPS subfile ends inside a record");
      EXPECT_GT(stats.fetched, kMaxMpsBytes);
    }
  }
}

// TRE subfiles whose names differ in one character each, at its first, its
// fourth and its last, are tiles of their own, each with its own bounds.
TEST(ImgTilesTest, TilesWhoseNamesDifferInOneCharacterAreApart) {
  const std::vector<std::string> names = {"63240001", "73240001", "63250001", "63240002"};
  std::string bytes = Head(16, 0x600 + 0x200 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    bytes += Entry(names[i], "TRE", kTreHeadSize, {static_cast<std::uint16_t>(1 + i)});
  }
  const std::string tre(EmbeddedFile("tiles/first.img").substr(0x1400, kTreHeadSize));
  for (std::size_t i = 0; i < names.size(); ++i) {
    bytes.resize((1 + i) << 16);
    std::string head = tre;
    const auto south = static_cast<std::int32_t>(i) * 1000;
    PutS24(head, 0x15, south + 500);
    PutS24(head, 0x18, 600);
    PutS24(head, 0x1B, south);
    PutS24(head, 0x1E, 100);
    bytes += head;
  }
  const Reading<ImgTileFacts> r = Whole(bytes);
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  ASSERT_EQ(r.facts.tiles.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto south = static_cast<std::int32_t>(i) * 1000;
    EXPECT_EQ(r.facts.tiles[i].number, *TileNumber(names[i])) << names[i];
    EXPECT_EQ(r.facts.tiles[i].bounds, (TileBounds{south + 500, 600, south, 100, 24})) << names[i];
  }
}

// An image whose MPS names `tiles` tiles, in blocks of 64 KiB, and a TRE
// of a tile it does not name when `unnamed`.
std::string ManyTiles(std::uint32_t tiles, bool unnamed) {
  constexpr std::uint64_t kBlock = 1 << 16;
  std::string mps;
  for (std::uint32_t t = 0; t < tiles; ++t) mps += Record('L', std::string("\x01\x00\xD2\x04", 4) + std::string(4, '\0'));
  const std::uint64_t mps_blocks = (mps.size() + kBlock - 1) / kBlock;
  std::string bytes = Head(16, 0xA00);
  std::vector<std::uint16_t> blocks;
  for (std::uint64_t b = 0; b < mps_blocks; ++b) blocks.push_back(static_cast<std::uint16_t>(1 + b));
  bytes += Entry("MAKEGMAP", "MPS", static_cast<std::uint32_t>(mps.size()), blocks);
  bytes += unnamed ? Entry("99999999", "TRE", kTreHeadSize, {static_cast<std::uint16_t>(1 + mps_blocks)}) : std::string(0x200, '\0');
  bytes.resize(kBlock);
  bytes += mps;
  bytes.resize(static_cast<std::size_t>((1 + mps_blocks) * kBlock));
  bytes += EmbeddedFile("tiles/first.img").substr(0x1400, kTreHeadSize);
  return bytes;
}

TEST(ImgTilesTest, MoreTilesThanADeviceHoldsAreRefused) {
  const struct {
    std::uint32_t tiles;
    bool unnamed;
    std::string reason;
  } cases[] = {
      {kMaxTiles, false, ""},
      {kMaxTiles + 1, false, "it lists more than 65535 tiles"},
      {kMaxTiles, true, "it lists more than 65535 tiles"},
      {kMaxTiles - 1, true, ""},
  };
  for (const auto& c : cases) {
    const Reading<ImgTileFacts> r = Whole(ManyTiles(c.tiles, c.unnamed));
    EXPECT_EQ(r.reason, c.reason) << c.tiles << (c.unnamed ? " and a TRE" : "");
    if (c.reason.empty()) {
      EXPECT_EQ(r.facts.tiles.size(), kMaxTiles);
    }
  }
}

}  // namespace
}  // namespace velkin
