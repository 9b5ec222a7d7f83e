/*
 * Checks what the header reader makes of a TDB file's first block, and which bytes it asks for on
 * the way. The first test hands it whole files, cut files and blocks written by hand, and compares
 * the status, the reason and each fact. The others give it a source that lacks bytes: one looks at
 * the needs of a single call, the other lets DriveOver repeat the call from nothing and compares
 * the ranges asked for in each round.
 */
#include "garmin/tdb_header.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "garmin/drive.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

// The source only borrows the bytes, but the result owns its strings and can outlive them. As the
// whole file is there, the reader ends with facts or damage and does not ask for more.
Reading<TdbFacts> ReadBytes(std::string_view bytes) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return ReadTdbHeader(source);
}

// mkgmap's TDB of "Topo Alps 2026" (818 bytes, the header block 0x4A long):
// 50 4A 00 | 01 00 | D2 04 | 97 01 | "Topo Alps 2026" 00 | 64 00 | "Topo Alps" 00 | ...
TEST(ReadTdbHeaderTest, ReadsTheFirstBlockAndWhatACutShortOneHolds) {
  const std::string_view file = EmbeddedFile("tdb/topo-alps.tdb");
  // 77 is the 3 bytes of type and length plus the block's 0x4A, or 74. Each case adds the length
  // of its own cut file.
  const std::string cut_reason = "cut short: its header block is 77 bytes long, the file ";
  const struct {
    const char* label;
    // Made-up blocks hold zeros, so their lengths are given. "P" is the type 0x50. A length of 9
    // ends the block at byte 12, so the name that starts at byte 9 has no zero within it, though
    // the file goes on. The literals are split after "\xFC" because the "d" would otherwise be
    // read as part of the hex number.
    std::string bytes;
    Status status;
    std::string reason;
    // In order: has_header, product, family, series, name, with {} for one that must stay unset. A
    // file cut to 6 bytes has its product, at bytes 3 and 4, but half of its family ID, so only
    // the product is set.
    TdbFacts facts;
  } cases[] = {
      {"mkgmap's", std::string(file), Status::kFacts, "", {true, 1, 1234, "Topo Alps 2026", "Topo Alps"}},
      {"the first block alone", std::string(file.substr(0, 77)), Status::kFacts, "",
       {true, 1, 1234, "Topo Alps 2026", "Topo Alps"}},
      {"cut in the family name", std::string(file.substr(0, 30)), Status::kDamaged, cut_reason + "30",
       {true, 1, 1234, "Topo Alps 2026", {}}},
      {"cut in the series name", std::string(file.substr(0, 12)), Status::kDamaged, cut_reason + "12",
       {true, 1, 1234, {}, {}}},
      {"cut after the family ID", std::string(file.substr(0, 7)), Status::kDamaged, cut_reason + "7",
       {true, 1, 1234, {}, {}}},
      {"cut in the family ID", std::string(file.substr(0, 6)), Status::kDamaged, cut_reason + "6",
       {true, 1, {}, {}, {}}},
      {"cut after the product ID", std::string(file.substr(0, 5)), Status::kDamaged, cut_reason + "5",
       {true, 1, {}, {}, {}}},
      {"cut in the product ID", std::string(file.substr(0, 4)), Status::kDamaged, cut_reason + "4",
       {true, {}, {}, {}, {}}},
      {"cut in the length", std::string(file.substr(0, 2)), Status::kDamaged, "cut short in its header block",
       {true, {}, {}, {}, {}}},
      {"the block type alone", std::string(file.substr(0, 1)), Status::kDamaged, "cut short in its header block",
       {true, {}, {}, {}, {}}},
      {"a block of no length", std::string("P\0\0", 3), Status::kDamaged,
       "its header block is too short to hold the map's names", {true, {}, {}, {}, {}}},
      {"a block length's high byte", std::string("P\x00\x01\x01\x00\xD2\x04", 7), Status::kDamaged,
       "cut short: its header block is 259 bytes long, the file 7", {true, 1, 1234, {}, {}}},
      {"a block too short for its names", std::string("P\x09\x00\x01\x00\xD2\x04\x97\x01" "Topo\0\x64\0Alps\0", 21),
       Status::kDamaged, "its header block is too short to hold the map's names", {true, 1, 1234, {}, {}}},
      {"cp1252 names", std::string("P\x0F\x00\x01\x00\x08\xCF\x97\x01" "S\xFC" "d\0\x64\0\x80\0\0", 18), Status::kFacts,
       "", {true, 1, 53000, "S\xC3\xBC" "d", "\xE2\x82\xAC"}},
      {"no header block: still a TDB file", std::string("\x44\x0A\x00\x00\x00\xD2\x04", 7), Status::kFacts, "",
       {false, {}, {}, {}, {}}},
      {"empty", "", Status::kDamaged, "the file is empty", {}},
  };
  for (const auto& c : cases) {
    const Reading<TdbFacts> r = ReadBytes(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
    // TdbFacts has no comparison of its own, so a field added to it needs its own line here.
    EXPECT_EQ(r.facts.has_header, c.facts.has_header) << c.label;
    EXPECT_EQ(r.facts.product, c.facts.product) << c.label;
    EXPECT_EQ(r.facts.family, c.facts.family) << c.label;
    EXPECT_EQ(r.facts.series, c.facts.series) << c.label;
    EXPECT_EQ(r.facts.name, c.facts.name) << c.label;
  }
}

// A source may hold less than the reader last asked for: it asks again for
// what is missing, and reads nothing that is not there.
TEST(ReadTdbHeaderTest, AsksForWhatASourceLacks) {
  const std::string_view file = EmbeddedFile("tdb/topo-alps.tdb");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  const struct {
    const char* label;
    std::uint64_t given;  // the file's first bytes
    // With 1 byte given, the first read of 512 lacks bytes 1 to 511. With 3, the length can be
    // read and the block's end, 77, is known, so just the 74 bytes up to it are missing.
    std::vector<Range> need;
  } cases[] = {
      {"the block type alone: the rest of the first read", 1, {{1, 511}}},
      {"the length, not the block", 3, {{3, 74}}},
      {"all but the block's last byte", 76, {{76, 1}}},
  };
  for (const auto& c : cases) {
    // The source knows the file's full size though it is given only the start. That is why missing
    // bytes lead to kNeed here, while a file that really ends there is damaged.
    Source source(file.size());
    source.Give(0, bytes, static_cast<std::size_t>(c.given));
    const Reading<TdbFacts> r = ReadTdbHeader(source);
    EXPECT_EQ(r.status, Status::kNeed) << c.label;
    EXPECT_EQ(r.need, c.need) << c.label;
  }
}

// From nothing: one round of the first 512 bytes, which hold every header
// block seen; a longer block's rest in a second; a shorter file whole.
TEST(ReadTdbHeaderTest, OneRoundOfAtMostOneBlockFromNothing) {
  const std::string alps(EmbeddedFile("tdb/topo-alps.tdb"));
  // Its header block made 600 bytes long, names and all: the file grows.
  std::string long_header = alps.substr(0, 77) + std::string(600 - 74, '\0') + alps.substr(77);
  // The length is stored low byte first and leaves out the 3 bytes before it: 600 is 0x0258,
  // stored as 58 02, and the block ends at 603. The added zeros come after both names, so these
  // still read the same.
  long_header[1] = static_cast<char>(600 & 0xFF);
  long_header[2] = static_cast<char>(600 >> 8);
  const struct {
    const char* label;
    std::string bytes;
    // One inner list for each round. The long block's first round brings bytes 0 to 511, so the
    // second asks for the 91 left before 603. The 100-byte file still holds its 77-byte block, so
    // it reads without damage.
    std::vector<std::vector<Range>> asked;
  } cases[] = {
      {"mkgmap's", alps, {{{0, 512}}}},
      {"a header block past the first read", long_header, {{{0, 512}}, {{512, 603 - 512}}}},
      {"a file shorter than the first read", alps.substr(0, 100), {{{0, 100}}}},
  };
  for (const auto& c : cases) {
    DriveStats stats;
    const Reading<TdbFacts> r = DriveOver(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                           [](Source& s) { return ReadTdbHeader(s); }, stats);
    EXPECT_EQ(r.status, Status::kFacts) << c.label << ": " << r.reason;
    EXPECT_EQ(r.facts.name, "Topo Alps") << c.label;
    // Compares the rounds as well as the ranges: the same bytes fetched in more rounds would fail.
    EXPECT_EQ(stats.asked, c.asked) << c.label;
    EXPECT_TRUE(stats.ranges_in_file) << c.label;
  }
}

}  // namespace
}  // namespace velkin
