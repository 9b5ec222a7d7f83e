#include "garmin/tdb_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "garmin/drive.h"
#include "tests/changed_builds.h"

namespace velkin {
namespace {

// mkgmap's TDB of a set of two tiles, built four times with the clock
// pinned (testdata/garmin/make-changed.sh): blocks 0x50 at 0 (74 bytes),
// 0x44 at 77, 0x52 at 619, 0x42 at 640, 0x4C at 680 and 795, 0x54 at 910.
std::string Tdb(const char* build) { return Build(build, "tdb"); }

Reading<Edits> Whole(const std::string& bytes, const FamilyChange& change) { return EditsOver<TdbWriter>(bytes, change); }

TEST(TdbWriterTest, GivesWhatMkgmapBuildsWithTheOtherIds) {
  for (const BuildChange& c : kBuildChanges) {
    std::string copy = Tdb(c.from);
    const Reading<Edits> r = Whole(copy, c.change);
    ASSERT_EQ(r.status, Status::kFacts) << c.from << " to " << c.to << ": " << r.reason;
    // The IDs, and the CRC's four bytes in the 0x54 block's payload.
    for (const Edit& e : r.facts) {
      EXPECT_TRUE(e.offset == 3 || e.offset == 5 || (e.offset >= 913 && e.bytes.size() == 1)) << e.offset;
    }
    ASSERT_TRUE(ApplyEdits(r.facts, copy));
    EXPECT_EQ(copy, Tdb(c.to)) << c.from << " to " << c.to;
  }
}

TEST(TdbWriterTest, RefusesWhatItCannotChangeWholeWithAReason) {
  const std::string tdb = Tdb("1234-1");
  const FamilyChange change{1234, 1, 4321, {}};
  std::string long_checksum = tdb + '\0';
  long_checksum[911] = 21;
  // A byte other than 0 at +5, and at the payload's first and last.
  const auto checksum_with = [&tdb](std::size_t at) {
    std::string bytes = tdb;
    bytes[913 + at] = 1;
    return bytes;
  };
  std::string no_header = tdb;
  no_header[0] = 0x44;
  std::string short_header = tdb;
  short_header[1] = 8;  // the header block ends in the series name
  const struct {
    const char* label;
    std::string bytes;
    FamilyChange change;
    std::string reason;
  } cases[] = {
      {"another family", tdb, {4321, 1, 1234, {}}, "it holds FID 1234, PID 1, not FID 4321, PID 1"},
      {"another product", tdb, {1234, 2, 1234, 3}, "it holds FID 1234, PID 1, not FID 1234, PID 2"},
      {"empty", "", change, "the file is empty"},
      {"no header block", no_header, change, "it has no header block (type 0x50) to hold a family ID"},
      {"cut in the header's length", tdb.substr(0, 2), change, "cut short in its header block"},
      {"cut in the header", tdb.substr(0, 40), change, "cut short: its header block is 77 bytes long, the file 40"},
      {"a header too short for its names", short_header, change,
       "its header block is too short to hold the map's names"},
      {"cut in a tile's block", tdb.substr(0, 700), change,
       "cut short: the block at byte 680 runs to byte 795, the file is 700 bytes long"},
      {"cut before the checksum block", tdb.substr(0, 910), change, "it ends with no checksum block (type 0x54)"},
      {"cut in the checksum block's head", tdb.substr(0, 912), change, "cut short in the block at byte 910"},
      {"cut in the checksum block", tdb.substr(0, 932), change,
       "cut short: the block at byte 910 runs to byte 933, the file is 932 bytes long"},
      {"a checksum block of 21 bytes", long_checksum, change,
       "its checksum block (type 0x54) is 21 bytes long, not 20"},
      {"a byte after the checksum block", tdb + '\0', change,
       "its checksum block (type 0x54) ends at byte 933, the file at byte 934: it must be the last"},
      {"a checksum block that holds more", checksum_with(5), change,
       "its checksum block (type 0x54) holds a byte other than 0 at +5: not a CRC as known"},
      {"a checksum block that holds more first", checksum_with(0), change,
       "its checksum block (type 0x54) holds a byte other than 0 at +0: not a CRC as known"},
      {"a checksum block that holds more last", checksum_with(19), change,
       "its checksum block (type 0x54) holds a byte other than 0 at +19: not a CRC as known"},
  };
  for (const auto& c : cases) {
    const Reading<Edits> r = Whole(c.bytes, c.change);
    EXPECT_EQ(r.status, Status::kDamaged) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
    EXPECT_TRUE(r.facts.empty()) << c.label;
  }
}

// The page's way: from nothing, a piece a round, each let go of once
// summed. The same edits, in ranges no larger than a piece, and a source
// that never holds much more.
TEST(TdbWriterTest, InRoundsGivesTheSameEditsHoldingAPieceAtATime) {
  const std::string tdb = Tdb("1234-1");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tdb.data());
  const FamilyChange change{1234, 1, 4321, 2};
  const Reading<Edits> whole = Whole(tdb, change);
  ASSERT_EQ(whole.status, Status::kFacts);
  const struct {
    std::uint64_t piece;
    int rounds;
  } cases[] = {
      {kWriterPiece, 2},  // the whole file in one piece, then the answer
      {100, 11},          // 933 bytes: ten pieces (the last of 33), then the answer
      {128, 9},
  };
  for (const auto& c : cases) {
    std::uint64_t most_held = 0;
    DriveStats stats;
    const Reading<Edits> r = DriveOver(
        bytes, tdb.size(),
        [writer = TdbWriter(change, c.piece), &most_held](Source& s) mutable {
          most_held = std::max(most_held, s.held());
          return writer.Step(s);
        },
        stats);
    EXPECT_EQ(r.status, Status::kFacts) << c.piece << ": " << r.reason;
    EXPECT_EQ(r.facts, whole.facts) << c.piece;
    EXPECT_EQ(stats.rounds, c.rounds) << c.piece;
    EXPECT_EQ(stats.fetched, tdb.size()) << c.piece << ": every byte fetched once";
    EXPECT_LE(stats.largest, c.piece);
    EXPECT_LE(most_held, c.piece) << c.piece;
    EXPECT_TRUE(stats.ranges_in_file);
  }
}

// A damaged file read in rounds comes to the same reason.
TEST(TdbWriterTest, InRoundsRefusesAsWhole) {
  const std::string cut = Tdb("1234-1").substr(0, 910);
  const FamilyChange change{1234, 1, 4321, {}};
  DriveStats stats;
  const Reading<Edits> r = DriveOver(
      reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size(),
      [writer = TdbWriter(change, 64)](Source& s) mutable { return writer.Step(s); }, stats);
  EXPECT_EQ(r.status, Status::kDamaged);
  EXPECT_EQ(r.reason, Whole(cut, change).reason);
}

}  // namespace
}  // namespace velkin
