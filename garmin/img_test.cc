#include "garmin/img.h"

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

Reading<ImgFacts> ReadBytes(std::string_view bytes) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return ReadImg(source);
}

// The reader as the page keeps it, from round to round.
auto InRounds() {
  return [reader = ImgReader()](Source& s) mutable { return reader.Step(s); };
}

// Runs the reader the page's way over `bytes`, from nothing.
Reading<ImgFacts> ReadInRounds(std::string_view bytes, DriveStats& stats) {
  return DriveOver(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), InRounds(), stats);
}

ImgFamily TopoAlps() { return {1234, 1, "Topo Alps", 1}; }

struct Expected {
  const char* file;
  bool has_mps;
  std::vector<ImgFamily> families;
  std::vector<ImgStyle> styles;
};

// testdata/garmin/make.sh tells how each was made.
const std::vector<Expected>& GoodImages() {
  static const std::vector<Expected> images = {
      {"img/gmapsupp.img", true, {TopoAlps()}, {}},
      {"img/tile.img", false, {}, {}},
      {"img/overview.img", false, {}, {}},
      {"img/two-families.img", true, {TopoAlps(), {53000, 3, "Wege Sud", 1}}, {}},
      {"img/two-products.img", true, {TopoAlps(), {1234, 2, "Topo Alps Winter", 1}}, {}},
      {"img/with-typ.img", true, {TopoAlps()}, {{1234, 1}}},
      // Layouts that mkgmap never writes.
      {"img/xor.img", true, {TopoAlps()}, {}},
      {"img/dir-at-8.img", true, {TopoAlps()}, {}},
      {"img/dir-size-zero.img", true, {TopoAlps()}, {}},
      {"img/blocks-16k.img", true, {TopoAlps()}, {{1234, 1}}},
      // Two MPS entries, blocks last first, a record of an unknown type,
      // records across blocks, a cp1252 name; the F records in the
      // opposite order to the L records.
      {"img/mps-split.img",
       true,
       {{1234, 1, "Topo Alps", 1}, {53000, 3, "Wege S\xC3\xBC" "d \xE2\x82\xAC", 1}},
       {}},
  };
  return images;
}

void ExpectFacts(const Reading<ImgFacts>& r, const Expected& e, const std::string& how) {
  ASSERT_EQ(r.status, Status::kFacts) << e.file << how << ": " << r.reason;
  EXPECT_EQ(r.facts.has_mps, e.has_mps) << e.file << how;
  EXPECT_EQ(r.facts.families, e.families) << e.file << how;
  EXPECT_EQ(r.facts.styles, e.styles) << e.file << how;
}

TEST(ReadImgTest, FamiliesAndStylesOfEachImage) {
  for (const Expected& e : GoodImages()) ExpectFacts(ReadBytes(EmbeddedFile(e.file)), e, "");
}

// An image may hold more than one MPS subfile: each adds to the families
// those before it found, so a map set that two of them name is one family,
// its tiles counted from both.
TEST(ReadImgTest, EachMpsSubfileAddsToTheFamiliesFound) {
  const auto record = [](char type, std::uint16_t product, std::uint16_t family, const std::string& rest) {
    std::string payload{static_cast<char>(product & 0xFF), static_cast<char>(product >> 8),
                        static_cast<char>(family & 0xFF), static_cast<char>(family >> 8)};
    payload += rest;
    return std::string{type, static_cast<char>(payload.size()), '\0'} + payload;
  };
  const std::string tile("\x01\0\0\0", 4);
  const std::string first = record('F', 1, 1234, std::string("Topo Alps\0", 10)) + record('L', 1, 1234, tile) +
                            record('F', 3, 53000, std::string("Wege\0", 5)) + record('L', 3, 53000, tile);
  const std::string second = record('L', 3, 53000, tile) + record('L', 1, 1234, tile);
  std::vector<ImgFamily> families;
  for (const std::string& body : {first, second}) {
    ASSERT_EQ(AddMpsFamilies(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), families), "");
  }
  EXPECT_EQ(families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 2}, {53000, 3, "Wege", 2}}));
}

// The page's way: the same facts in a handful of rounds, every range asked
// for inside the file.
TEST(ReadImgTest, RoundsFromNothingGiveTheSameFacts) {
  for (const Expected& e : GoodImages()) {
    DriveStats stats;
    ExpectFacts(ReadInRounds(EmbeddedFile(e.file), stats), e, " in rounds");
    // Header; header entry with the directory's first 4 KiB; the rest of a
    // larger directory; every MPS block and TYP start; the facts.
    EXPECT_LE(stats.rounds, 5) << e.file;
    EXPECT_TRUE(stats.ranges_in_file) << e.file;
  }
}

TEST(ReadImgTest, DamagedImagesSayWhy) {
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"img/cut-short.img", "its subfile 63240001.LBL has a block past the end of the file"},
      {"img/noise.img", "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"img/blocks-past-end.img", "its subfile MAKEGMAP.MPS has a block past the end of the file"},
      {"img/endless-dir.img", "its directory runs past the end of the file"},
      {"img/long-mps-record.img", "a record of its MPS subfile runs past the end of the subfile"},
      {"tdb/topo-alps.tdb", "not a Garmin image: no DSKIMG and GARMIN signatures"},
  };
  for (const auto& c : cases) {
    const Reading<ImgFacts> whole = ReadBytes(EmbeddedFile(c.file));
    EXPECT_EQ(whole.status, Status::kDamaged) << c.file;
    EXPECT_EQ(whole.reason, c.reason) << c.file;
    DriveStats stats;
    const Reading<ImgFacts> rounds = ReadInRounds(EmbeddedFile(c.file), stats);
    EXPECT_EQ(rounds.reason, c.reason) << c.file << " in rounds";
    EXPECT_TRUE(stats.ranges_in_file) << c.file;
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

// Round by round, the ranges asked for are what the last round found
// missing and no more: the header; the header entry with the 4 KiB after
// it, which hold the whole directory of most images and often the MPS; the
// rest of a longer directory; every MPS block and TYP start not yet held.
// What the source holds at most is the header and what came with the
// header entry past the directory, each chunk of the directory let go of.
TEST(ReadImgTest, EachRoundAsksForWhatItLacksAndNoMore) {
  const struct {
    const char* file;
    std::vector<std::vector<Range>> asked;
    std::uint64_t most_held;
    std::size_t size_at = 0;  // where a subfile's size is made `size`, if anywhere
    std::uint32_t size = 0;
  } cases[] = {
      // The MPS (block 8, at 0x1000) came with the directory.
      {"img/gmapsupp.img", {{{0, 0x200}}, {{0x400, 0x1000}}}, 0x200 + 0x400},
      // The TYP at block 14 lies past what came.
      {"img/with-typ.img", {{{0, 0x200}}, {{0x400, 0x1000}}, {{0x1C00, 0x33}}}, 0x200 + 0x200 + 0x33},
      // A TYP shorter than the bytes its IDs end at: all of it, no more.
      {"img/with-typ.img", {{{0, 0x200}}, {{0x400, 0x1000}}, {{0x1C00, 0x20}}}, 0x200 + 0x200 + 0x20, 0xE0C, 0x20},
      // The directory at 0x1000 to 0x1C00, the MPS right after it.
      {"img/dir-at-8.img", {{{0, 0x200}}, {{0x1000, 0x1000}}}, 0x200 + 0x400},
      // The directory to 0x1800, held whole before it is let go of; then
      // the MPS, 0xA9 bytes in block 12.
      {"img/two-families.img", {{{0, 0x200}}, {{0x400, 0x1000}}, {{0x1400, 0x400}}, {{0x1800, 0xA9}}}, 0x200 + 0xE00},
      {"changed/1234-1.img", {{{0, 0x200}}, {{0x400, 0x1000}}, {{0x1400, 0x600}}, {{0x1A00, 0x9F}, {0x3000, 0x33}}},
       0x200 + 0xE00},
      // Blocks of 16 KiB: the directory ends at 0xA00, the MPS and the TYP
      // each in a block of its own, asked for in one round.
      {"img/blocks-16k.img", {{{0, 0x200}}, {{0x400, 0x1000}}, {{0x4000, 0x5D}, {0x8000, 0x33}}},
       0x200 + 0xA00 + 0x5D + 0x33},
  };
  for (const auto& c : cases) {
    std::string bytes(EmbeddedFile(c.file));
    if (c.size_at != 0) PutU32(bytes, c.size_at, c.size);
    DriveStats stats;
    const Reading<ImgFacts> r = ReadInRounds(bytes, stats);
    EXPECT_NE(r.status, Status::kNeed) << c.file;
    EXPECT_EQ(r.reason.empty(), c.size_at == 0) << c.file << ": " << r.reason;
    EXPECT_EQ(stats.asked, c.asked) << c.file;
    EXPECT_EQ(stats.most_held, c.most_held) << c.file;
  }
}

// In mps-split.img the MPS's part 0 entry is at 0x600, its part 1 at 0x800:
// makes the first part 1, the second part 0, with these sizes.
void SwapParts(std::string& bytes, std::uint32_t first_size, std::uint32_t second_size) {
  bytes[0x611] = 1;
  bytes[0x811] = 0;
  PutU32(bytes, 0x60C, first_size);
  PutU32(bytes, 0x80C, second_size);
}

// Damage made by changing a byte or two of mkgmap's images. In gmapsupp.img
// the directory is at 0x400, the MPS entry at 0x600 and its one block at
// 0x1000; in with-typ.img the TYP entry is at 0xE00, its block at 0x1C00;
// dir-size-zero.img has an unused entry after its last.
TEST(ReadImgTest, DamageInEachPartOfTheContainerSaysWhere) {
  const std::string plain(EmbeddedFile("img/gmapsupp.img"));
  const std::string typed(EmbeddedFile("img/with-typ.img"));
  const std::string spare(EmbeddedFile("img/dir-size-zero.img"));
  const std::string split(EmbeddedFile("img/mps-split.img"));
  const struct {
    const char* label;
    const std::string& base;
    std::function<void(std::string&)> change;
    std::string reason;
  } cases[] = {
      {"empty", plain, [](std::string& b) { b.clear(); }, "the file is empty"},
      {"cut inside the header", plain, [](std::string& b) { b.resize(300); }, "cut short inside its header"},
      {"cut a byte short of the header", plain, [](std::string& b) { b.resize(511); }, "cut short inside its header"},
      {"the header alone", plain, [](std::string& b) { b.resize(512); }, "its directory points past the end of the file"},
      {"cut before the signatures", plain, [](std::string& b) { b.resize(0x14); }, "cut short inside its header"},
      {"no GARMIN", plain, [](std::string& b) { b[0x41] = 'g'; }, "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"DSKIMG without its NUL", plain, [](std::string& b) { b[0x16] = 'X'; },
       "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"DSDIMG without its NUL", plain, [](std::string& b) { b[0x12] = 'D'; b[0x16] = 'X'; },
       "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"GARMIN without its NUL", plain, [](std::string& b) { b[0x47] = 'X'; },
       "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"a byte after GARMIN's NUL", plain, [](std::string& b) { b[0x48] = 'X'; }, ""},
      {"a byte 1 that is not the key", plain, [](std::string& b) { b[1] = 0x55; }, ""},
      {"noise shorter than a header", plain, [](std::string& b) { b.resize(300); b[0x10] = 'x'; },
       "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"demo signature", plain, [](std::string& b) { b[0x12] = 'D'; }, ""},
      // Any block size up to where a block number times it, plus a block,
      // still fits 64 bits: the MPS's block 8 then lies far past this
      // small file, and is said to.
      {"blocks of 2^17", plain, [](std::string& b) { b[0x62] = 8; },
       "its subfile MAKEGMAP.MPS has a block past the end of the file"},
      {"blocks of 2^48", plain, [](std::string& b) { b[0x61] = 24; b[0x62] = 24; },
       "its subfile MAKEGMAP.MPS has a block past the end of the file"},
      {"blocks of 2^49", plain, [](std::string& b) { b[0x61] = 24; b[0x62] = 25; },
       "its block size, 2^49 bytes, is larger than any file"},
      {"blocks of 2^510", plain, [](std::string& b) { b[0x61] = static_cast<char>(255); b[0x62] = static_cast<char>(255); },
       "its block size, 2^510 bytes, is larger than any file"},
      {"blocks of 2^8", plain, [](std::string& b) { b[0x61] = 8; },
       "its block size, 2^8 bytes, is smaller than a directory entry"},
      {"directory in the header", plain, [](std::string& b) { b[0x40] = 0; },
       "its directory would start inside its header"},
      {"directory past the end", plain, [](std::string& b) { b[0x40] = 15; },
       "its directory points past the end of the file"},
      {"cut in the directory", plain, [](std::string& b) { b.resize(0xC00); },
       "its directory runs past the end of the file"},
      {"no room for an entry after the header entry", plain, [](std::string& b) { b[0x40] = 14; },
       "its directory runs past the end of the file"},
      // Entries past the MPS's block are not in use (their first byte is
      // not 1); the last one is not an end either.
      {"a directory that ends where the file does", plain, [](std::string& b) { PutU32(b, 0x40C, 0x1E00); b[0x1C00] = 2; }, ""},
      // Directories with no subfile, whose entries after the end would be
      // damaged: the TRE's second block lies past the file.
      {"a directory of the header entry alone", plain, [](std::string& b) { PutU32(b, 0x40C, 0x600); PutU16(b, 0xA22, 0x100); }, ""},
      {"a directory whose first entry is unused", plain,
       [](std::string& b) { PutU32(b, 0x40C, 0); b[0x600] = 0; PutU16(b, 0xA22, 0x100); }, ""},
      {"a directory end past the file, then an unused entry", spare,
       [](std::string& b) { PutU32(b, 0x40C, 0x10000); }, ""},
      {"directory far too large", plain, [](std::string& b) { b.resize(0x40000); PutU32(b, 0x40C, 0x3FE00); }, ""},
      {"too few blocks", plain, [](std::string& b) { PutU32(b, 0x60C, 600); },
       "its subfile MAKEGMAP.MPS lists too few blocks for its 600 bytes"},
      {"a byte more than its blocks hold", plain, [](std::string& b) { PutU32(b, 0x60C, 513); },
       "its subfile MAKEGMAP.MPS lists too few blocks for its 513 bytes"},
      // A subfile's name in a reason: trailing spaces and NULs dropped, any
      // other byte outside printable ASCII shown as '?'.
      {"a name with a space and bytes beyond ASCII", plain,
       [](std::string& b) { b.replace(0x601, 8, std::string("A B\x7F\x01 \0\0", 8)); PutU32(b, 0x60C, 600); },
       "its subfile A B??.MPS lists too few blocks for its 600 bytes"},
      {"a blank name with a type is a subfile", plain,
       [](std::string& b) { b.replace(0x801, 8, std::string(8, ' ')); PutU32(b, 0x80C, 600); },
       "its subfile .RGN lists too few blocks for its 600 bytes"},
      {"an entry with a blank name and type is no subfile", plain,
       [](std::string& b) { b.replace(0x801, 11, std::string("\0\0\0\0       ", 11)); PutU32(b, 0x80C, 600); }, ""},
      {"a later block past the end", plain, [](std::string& b) { PutU16(b, 0xA22, 0x100); },
       "its subfile 63240001.TRE has a block past the end of the file"},
      {"a size in a later part only", plain, [](std::string& b) { PutU32(b, 0x60C, 0); b[0x611] = 1; PutU32(b, 0x60C, 96); }, ""},
      {"an empty MPS", plain, [](std::string& b) { PutU32(b, 0x60C, 0); }, ""},
      {"a block in the last slot", plain, [](std::string& b) { PutU16(b, 0x620, 0xFFFF); PutU16(b, 0x7FE, 8); }, ""},
      // Part 0 listed after part 1, which holds a size of its own: part 0's counts.
      {"part 0 after a part with a size", split, [](std::string& b) { SwapParts(b, 2000, 1147); }, ""},
      {"part 0's size of 1 counts too", split, [](std::string& b) { SwapParts(b, 2000, 1); },
       "its MPS subfile ends inside a record"},
      {"an F record too short", plain, [](std::string& b) { PutU16(b, 0x1000 + 0x3F + 1, 3); b[0x1000 + 0x3F + 3 + 3] = 'X'; },
       "an F record of its MPS subfile is too short"},
      {"an MPS ending inside a record", plain, [](std::string& b) { PutU32(b, 0x60C, 0x51); },
       "its MPS subfile ends inside a record"},
      {"an MPS ending inside a record's length", plain, [](std::string& b) { PutU32(b, 0x60C, 0x52); },
       "its MPS subfile ends inside a record"},
      {"an MPS a byte short of its last record", plain, [](std::string& b) { PutU32(b, 0x60C, 0x5F); },
       "a record of its MPS subfile runs past the end of the subfile"},
      // The V record at 0x50 made an L record of 4 bytes, the shortest, and
      // one of an unknown type after it.
      {"an L record of 4 bytes", plain,
       [](std::string& b) { b[0x1050] = 'L'; PutU16(b, 0x1051, 4); b[0x1057] = 'X'; PutU16(b, 0x1058, 6); }, ""},
      {"an MPS ending after a record's length", plain, [](std::string& b) { PutU32(b, 0x60C, 0x53); },
       "a record of its MPS subfile runs past the end of the subfile"},
      {"a TYP not signed", typed, [](std::string& b) { b[0x1C00 + 2] = 'g'; },
       "its TYP subfile 00STYLES.TYP: not a TYP file: no \"GARMIN TYP\" at byte 2"},
      {"a TYP too short", typed, [](std::string& b) { PutU32(b, 0xE0C, 0x20); },
       "its TYP subfile 00STYLES.TYP: cut short before its family ID"},
      {"an empty TYP", typed, [](std::string& b) { PutU32(b, 0xE0C, 0); },
       "its TYP subfile 00STYLES.TYP: cut short before its family ID"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.base;
    c.change(bytes);
    const Reading<ImgFacts> r = ReadBytes(bytes);
    EXPECT_EQ(r.reason, c.reason) << c.label;
    EXPECT_EQ(r.status, c.reason.empty() ? Status::kFacts : Status::kDamaged) << c.label;
  }
}

// A subfile's size is its part 0's, or else its first part's that is not 0.
// In mps-split.img the MPS is 1147 bytes over two parts, at 0x600 and 0x800.
TEST(ReadImgTest, ASubfileTakesItsSizeFromPartZeroOrItsFirstSize) {
  const std::string split(EmbeddedFile("img/mps-split.img"));
  const auto parts = [](int first_part, std::uint32_t first_size, int second_part, std::uint32_t second_size) {
    return [=](std::string& b) {
      b[0x611] = static_cast<char>(first_part);
      PutU32(b, 0x60C, first_size);
      b[0x811] = static_cast<char>(second_part);
      PutU32(b, 0x80C, second_size);
    };
  };
  const struct {
    const char* label;
    std::function<void(std::string&)> change;
    std::size_t families;
  } cases[] = {
      {"as made: part 0 first", parts(0, 1147, 1, 0), 2},
      {"part 0 second, after a part with a size", parts(1, 2000, 0, 1147), 2},
      {"part 0 of size 0: the first size that is not 0", parts(0, 0, 1, 1147), 2},
      {"no part 0: the first size that is not 0", parts(1, 0, 2, 1147), 2},
      {"no part 0: the first size, not a later one", parts(1, 1147, 2, 2000), 2},
      {"no size at all: an empty MPS", parts(1, 0, 2, 0), 0},
  };
  for (const auto& c : cases) {
    std::string bytes = split;
    c.change(bytes);
    const Reading<ImgFacts> r = ReadBytes(bytes);
    ASSERT_EQ(r.status, Status::kFacts) << c.label << ": " << r.reason;
    EXPECT_TRUE(r.facts.has_mps) << c.label;
    EXPECT_EQ(r.facts.families.size(), c.families) << c.label;
  }
}

// A file the test makes up as it is read: `head` at its start, and past it
// `fill(offset)`.
Reading<ImgFacts> ReadMadeUp(std::string_view head, std::uint64_t size,
                             const std::function<std::uint8_t(std::uint64_t)>& fill, DriveStats& stats) {
  return Drive(
      size, InRounds(),
      [&](std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t>& out) {
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint64_t at = offset + i;
          out[i] = at < head.size() ? static_cast<std::uint8_t>(head[static_cast<std::size_t>(at)]) : fill(at);
        }
      },
      stats);
}

// An entry of `name` and `type` (3 letters), `size` bytes in `blocks`.
std::string Entry(std::string_view name, std::string_view type, std::uint32_t size, std::vector<std::uint16_t> blocks) {
  std::string entry(0x200, '\0');
  entry[0] = 1;
  entry.replace(1, 8, std::string(name).append(8 - name.size(), ' '));
  entry.replace(9, 3, type);
  PutU32(entry, 0x0C, size);
  for (std::size_t slot = 0; slot < 240; ++slot) PutU16(entry, 0x20 + 2 * slot, slot < blocks.size() ? blocks[slot] : 0xFFFF);
  return entry;
}

// Images that would have the reader hold too much: refused from their
// directory, before any of it is read. `head` is gmapsupp.img's header and
// header entry with the directory's end set, then the entries.
TEST(ReadImgTest, ImagesThatAskTooMuchAreRefusedFromTheirDirectory) {
  const auto head = [](std::uint32_t directory_end, unsigned block_exponent_part) {
    std::string bytes(EmbeddedFile("img/gmapsupp.img").substr(0, 0x600));
    bytes[0x62] = static_cast<char>(block_exponent_part);
    PutU32(bytes, 0x40C, directory_end);
    return bytes;
  };
  const auto zero = [](std::uint64_t) -> std::uint8_t { return 0; };
  // The most entries 16-bit block numbers allow after the header entry,
  // and one more: 32 MiB of directory.
  for (const std::uint64_t entries : {kMaxDirectoryEntries + 1, kMaxDirectoryEntries}) {
    const std::uint64_t end = 0x600 + entries * 0x200;
    DriveStats stats;
    const auto r = ReadMadeUp(head(static_cast<std::uint32_t>(end), 0), end, zero, stats);
    if (entries > kMaxDirectoryEntries) {
      EXPECT_EQ(r.reason, "its directory is too large: 65536 entries");
      EXPECT_LE(stats.fetched, 0x600u + 4096u);
    } else {
      // Read, all unused, a chunk at a time, never held whole.
      EXPECT_EQ(r.status, Status::kFacts) << r.reason;
      EXPECT_EQ(stats.fetched, end - 512) << "all of it but the 512 bytes between the header and the directory";
      EXPECT_EQ(stats.largest, kDirectoryChunkEntries * 0x200);
      EXPECT_LE(stats.most_held, 512u + 4096u);
    }
  }
  // One MPS of 4 MiB and a byte more, in 65 blocks of 64 KiB, all in the
  // file. 4 MiB is read: its zeros are records of no length, the last one
  // cut short.
  for (const std::uint32_t size : {(4u << 20) + 1, 4u << 20}) {
    std::vector<std::uint16_t> blocks(65);
    for (std::size_t k = 0; k < blocks.size(); ++k) blocks[k] = static_cast<std::uint16_t>(k + 1);
    DriveStats stats;
    const auto r = ReadMadeUp(head(0x800, 7) + Entry("BIG", "MPS", size, blocks), 66 << 16, zero, stats);
    if (size > kMaxMpsBytes) {
      EXPECT_EQ(r.reason, "its MPS subfile is too large: 4194305 bytes");
      EXPECT_LE(stats.fetched, 0x600u + 4096u);
    } else {
      EXPECT_EQ(r.reason, "its MPS subfile ends inside a record");
    }
  }
  // 257 styles, each empty and in no block; 256 are read.
  for (const int styles : {257, 256}) {
    std::string bytes = head(0x600 + styles * 0x200, 0);
    for (int i = 0; i < styles; ++i) bytes += Entry("S" + std::to_string(1000000 + i), "TYP", 0, {});
    EXPECT_EQ(ReadBytes(bytes).reason, styles > 256 ? "it holds too many TYP subfiles: 257"
                                                     : "its TYP subfile S1000000.TYP: cut short before its family ID");
  }
}

// A 16 GiB image whose header, directory and MPS are those of gmapsupp.img:
// a few KiB in a few rounds, as for the small one.
TEST(ReadImgTest, AHugeImageCostsWhatASmallOneDoes) {
  const std::string_view plain = EmbeddedFile("img/gmapsupp.img");
  DriveStats stats;
  const Reading<ImgFacts> r = ReadMadeUp(plain, std::uint64_t{16} << 30, [](std::uint64_t) { return 0; }, stats);
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  EXPECT_EQ(r.facts.families, std::vector<ImgFamily>{TopoAlps()});
  EXPECT_EQ(stats.rounds, 3) << "header; the header entry with the 4 KiB after it, which hold the directory and MPS; facts";
  EXPECT_EQ(stats.fetched, 512u + 4096u);
}

// An image laid out as mkgmap lays out its largest (a routable map set of
// 3,400 tiles: 2.2 GB, blocks of 2^17 bytes, 17,002 entries): blocks of
// 2^`exponent` bytes; after the header entry, the MPS and then `entries` - 1
// tile subfiles, five a tile, of a block each. The MPS holds an F record and
// an L record a tile. Gives the bytes up to the MPS's last block; the tiles'
// blocks lie past them, in the file, as zeros.
struct LargeImage {
  std::string head;
  std::uint64_t size = 0;
  std::uint32_t tiles = 0;
  std::uint64_t mps_bytes = 0;
};
LargeImage MakeLargeImage(unsigned exponent, std::uint64_t entries) {
  const std::uint64_t block = std::uint64_t{1} << exponent;
  LargeImage image;
  image.tiles = static_cast<std::uint32_t>((entries - 1) / 5);
  std::string mps;
  const auto record = [&](char type, const std::string& payload) {
    mps += type;
    mps += static_cast<char>(payload.size() & 0xFF);
    mps += static_cast<char>(payload.size() >> 8);
    mps += payload;
  };
  const std::string family("\x01\x00\xD2\x04", 4);  // product 1, family 1234
  record('F', family + std::string("Topo Alps\0", 10));
  for (std::uint32_t t = 0; t < image.tiles; ++t) {
    std::string number(4, '\0');
    PutU32(number, 0, 63240001 + t);
    std::string payload = family;
    payload.append(number).append("Topo Alps\0Tile\0Area\0", 20).append(number).append(4, '\0');
    record('L', payload);
  }
  image.mps_bytes = mps.size();

  const std::uint64_t end = 0x600 + entries * 0x200;
  const std::uint64_t first_block = (end + block - 1) / block;
  const std::uint64_t mps_blocks = (mps.size() + block - 1) / block;
  std::string& head = image.head;
  head = EmbeddedFile("img/gmapsupp.img").substr(0, 0x600);
  head[0x61] = 9;
  head[0x62] = static_cast<char>(exponent - 9);
  std::vector<std::uint16_t> directory_blocks;
  for (std::uint64_t b = 0; b < std::min<std::uint64_t>(first_block, 240); ++b) directory_blocks.push_back(static_cast<std::uint16_t>(b));
  head.replace(0x400, 0x200, Entry("", "   ", static_cast<std::uint32_t>(end), directory_blocks));
  head[0x410] = 3;
  std::vector<std::uint16_t> mps_list;
  for (std::uint64_t b = 0; b < mps_blocks; ++b) mps_list.push_back(static_cast<std::uint16_t>(first_block + b));
  head += Entry("MAKEGMAP", "MPS", static_cast<std::uint32_t>(mps.size()), mps_list);
  // Tiles' blocks: a thousand of them, shared, after the MPS's.
  const char* types[] = {"RGN", "TRE", "LBL", "NET", "NOD"};
  const std::uint64_t tile_blocks = 1000;
  for (std::uint64_t i = 0; i + 1 < entries; ++i) {
    const auto at = static_cast<std::uint16_t>(first_block + mps_blocks + i % tile_blocks);
    head += Entry(std::to_string(63240001 + i / 5), types[i % 5], static_cast<std::uint32_t>(block / 2), {at});
  }
  head.resize(static_cast<std::size_t>(first_block * block));
  head += mps;
  image.size = (first_block + mps_blocks + tile_blocks) * block;
  return image;
}

// The largest images real maps make, and the largest directories the
// format allows: the map set is read from the directory and the MPS alone,
// a chunk at a time, whatever the block size, and never held whole.
TEST(ReadImgTest, TheLargestImagesAreReadFromTheirDirectoryAndMps) {
  const struct {
    unsigned exponent;
    std::uint64_t entries;
  } cases[] = {
      {17, 16385}, {17, 17002}, {17, 65535},
      {20, 16385}, {20, 17002}, {20, 65535},
  };
  for (const auto& c : cases) {
    const LargeImage image = MakeLargeImage(c.exponent, c.entries);
    const std::string label = "2^" + std::to_string(c.exponent) + ", " + std::to_string(c.entries) + " entries";
    DriveStats stats;
    const Reading<ImgFacts> r = Drive(
        image.size, InRounds(),
        [&](std::uint64_t offset, std::uint64_t, std::vector<std::uint8_t>& out) {
          for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint64_t at = offset + i;
            out[i] = at < image.head.size() ? static_cast<std::uint8_t>(image.head[static_cast<std::size_t>(at)]) : 0;
          }
        },
        stats);
    ASSERT_EQ(r.status, Status::kFacts) << label << ": " << r.reason;
    EXPECT_EQ(r.facts.families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", image.tiles}})) << label;
    const std::uint64_t directory = c.entries * 0x200;
    EXPECT_EQ(stats.fetched, 512 + 4096 + (directory - 3584) + image.mps_bytes) << label;
    EXPECT_EQ(stats.rounds, 2 + static_cast<int>((c.entries + 2047) / 2048) + 2) << label;
    EXPECT_LE(stats.most_held, 512 + 4096 + image.mps_bytes) << label;
    EXPECT_LE(stats.largest, std::uint64_t{1} << 20) << label;
  }
}

// The directory's end is unusable and every entry is in use: it is read in
// chunks up to the most entries a directory may have and the unused entry
// that may follow them, and never past.
TEST(ReadImgTest, ADirectoryThatNeverEndsStopsAtTheCap) {
  std::string head(EmbeddedFile("img/gmapsupp.img").substr(0, 0x600));
  PutU32(head, 0x40C, 0x1234);
  const std::string entry(EmbeddedFile("img/gmapsupp.img").substr(0x600, 0x200));
  DriveStats stats;
  const Reading<ImgFacts> r = ReadMadeUp(
      head, std::uint64_t{64} << 30,
      [&](std::uint64_t offset) { return static_cast<std::uint8_t>(entry[static_cast<std::size_t>((offset - 0x600) % 0x200)]); }, stats);
  EXPECT_EQ(r.reason, "a directory that never ends: no end in its first 65536 entries");
  EXPECT_EQ(stats.rounds, 2 + 3 + 32 + 1) << "header; header entry; 64, 256 and 1024 entries, then 2048 at a time";
  EXPECT_EQ(stats.fetched, 512 + 4096 + (kMaxDirectoryEntries + 1) * 512 - 3584);
  EXPECT_LE(stats.most_held, 512u + 4096u);
  EXPECT_TRUE(stats.ranges_in_file);
}

// The same, ending at an unused entry after `parts` entries of one big MPS
// subfile split over that many parts: found, and read in a few rounds. The
// directory is scanned 64 entries at first, then 256, 1024, then 2048 at a
// time; the MPS lies far past it, so that no scan holds it already.
TEST(ReadImgTest, AnEndlessLookingDirectoryEndsAtItsFirstUnusedEntry) {
  const struct {
    std::uint64_t parts;
    int rounds;
  } cases[] = {
      {63, 5},    // header, header entry, 64 entries, MPS, facts
      {64, 6},    // the unused entry is the 65th: 256 entries too
      {1343, 7},  // 64, 256 and 1024 entries
      {1344, 8},  // and 2048
  };
  std::string head(EmbeddedFile("img/gmapsupp.img").substr(0, 0x600));
  PutU32(head, 0x40C, 0);
  for (const auto& c : cases) {
    const std::uint64_t parts = c.parts;
    const std::uint64_t mps_at = 0x600 + 4096 * 0x200;
    // Each part lists one block; the MPS holds one L record per block.
    auto byte_at = [&](std::uint64_t offset) -> std::uint8_t {
      if (offset < mps_at) {
        const std::uint64_t part = (offset - 0x600) / 0x200;
        const auto at = static_cast<std::size_t>((offset - 0x600) % 0x200);
        if (part >= parts) return 0;
        std::string entry(0x200, '\0');
        entry[0] = 1;
        entry.replace(1, 11, "MAKEGMAPMPS");
        if (part == 0) PutU32(entry, 0x0C, static_cast<std::uint32_t>(parts * 0x200));
        entry[0x11] = static_cast<char>(part & 0xFF);
        for (std::size_t slot = 0; slot < 240; ++slot) PutU16(entry, 0x20 + 2 * slot, 0xFFFF);
        PutU16(entry, 0x20, static_cast<std::uint16_t>(mps_at / 0x200 + part));
        return static_cast<std::uint8_t>(entry[at]);
      }
      std::string record(0x200, '\0');
      record[0] = 'L';
      PutU16(record, 1, 0x200 - 3);
      PutU16(record, 3, 1);
      PutU16(record, 5, 1234);
      return static_cast<std::uint8_t>(record[static_cast<std::size_t>((offset - mps_at) % 0x200)]);
    };
    DriveStats stats;
    const Reading<ImgFacts> r = ReadMadeUp(head, mps_at + parts * 0x200, byte_at, stats);
    ASSERT_EQ(r.status, Status::kFacts) << parts << ": " << r.reason;
    EXPECT_EQ(r.facts.families, (std::vector<ImgFamily>{{1234, 1, "", static_cast<std::uint32_t>(parts)}})) << parts;
    EXPECT_EQ(stats.rounds, c.rounds) << parts;
  }
}

}  // namespace
}  // namespace velkin
