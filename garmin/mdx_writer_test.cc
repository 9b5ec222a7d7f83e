/*
 * Tests MdxWriter over a whole file and in rounds of one record, with mkgmap's builds as the
 * expected results. The other inputs are made by changing single header bytes, cutting the file
 * short or adding to it. Two records make 14 + 2 * 12 = 38 bytes, the file size that the refusal
 * reasons count from.
 */
#include "garmin/mdx_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "garmin/drive.h"
#include "tests/changed_builds.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

// mkgmap's MDX of a set of two tiles (make-changed.sh):
// "Midx" | 64 00 | 0C 00 00 00 | 02 00 00 00 | then per tile:
// 41 F7 C4 03 | 01 00 | D2 04 | 41 F7 C4 03   (63240001, PID 1, FID 1234)
std::string Mdx(const char* build) { return Build(build, "mdx"); }

Reading<Edits> Whole(const std::string& bytes, const FamilyChange& change) { return EditsOver<MdxWriter>(bytes, change); }

TEST(MdxWriterTest, GivesWhatMkgmapBuildsWithTheOtherIds) {
  for (const BuildChange& c : kBuildChanges) {
    std::string copy = Mdx(c.from);
    const Reading<Edits> r = Whole(copy, c.change);
    ASSERT_EQ(r.status, Status::kFacts) << c.from << " to " << c.to << ": " << r.reason;
    EXPECT_EQ(r.facts.size(), 2u) << "one edit a record";
    ASSERT_TRUE(ApplyEdits(r.facts, copy));
    EXPECT_EQ(copy, Mdx(c.to)) << c.from << " to " << c.to;
  }
}

// Records of other pairs are left as they are; read a record a round, the
// edits are the same.
TEST(MdxWriterTest, ChangesThePairsRecordsAloneInRounds) {
  std::string mdx = Mdx("1234-1");
  // Byte 10 is the low byte of the little-endian record count. It has to grow with the record
  // added below, or the writer refuses the bytes left over.
  mdx[6 + 4] = 3;  // three records, the last of FID 53000, PID 3
  // The length is given because the record holds a zero byte, which would end a plain literal. 08
  // CF is 0xCF08, or 53000.
  mdx += std::string("\x43\xF7\xC4\x03\x03\x00\x08\xCF\x43\xF7\xC4\x03", 12);
  const FamilyChange change{1234, 1, 7, {}};
  // The records start at bytes 14 and 26 with the FID 6 bytes in. Without a new PID an edit is
  // just the two bytes of the FID, low byte first.
  const Edits expected{{14 + 6, {7, 0}}, {26 + 6, {7, 0}}};
  EXPECT_EQ(Whole(mdx, change).facts, expected);
  DriveStats stats;
  // The lambda owns the writer and is mutable, so the writer's progress lasts from one round to
  // the next.
  const Reading<Edits> r = DriveOver(
      reinterpret_cast<const std::uint8_t*>(mdx.data()), mdx.size(),
      [writer = MdxWriter(change, 12)](Source& s) mutable { return writer.Step(s); }, stats);
  EXPECT_EQ(r.status, Status::kFacts) << r.reason;
  EXPECT_EQ(r.facts, expected);
  // The first three rounds ask for 26, 12 and 12 bytes; the fourth finds the last record held and
  // answers.
  EXPECT_EQ(stats.rounds, 4) << "the head and a record, then a record a round";
  EXPECT_EQ(stats.largest, 26u);
  // 50 bytes in all, the size of the file: dropping the records already read causes no second
  // fetch.
  EXPECT_EQ(stats.fetched, mdx.size());
}

TEST(MdxWriterTest, RefusesWithAReason) {
  const std::string mdx = Mdx("1234-1");
  const FamilyChange change{1234, 1, 4321, {}};
  std::string records_of_16 = mdx;
  records_of_16[6] = 16;
  std::string count_past_end = mdx;
  count_past_end[10] = 3;
  std::string huge_count = mdx;
  // Byte 13 is the high byte of the count, which becomes 0xFF000002 = 4278190082. Times 12, plus
  // 14, that is 51338280998, beyond 32 bits, so the end must be computed in 64.
  huge_count[13] = '\xFF';
  const struct {
    const char* label;
    std::string bytes;
    FamilyChange change;
    std::string reason;
  } cases[] = {
      {"another family", mdx, {4321, 1, 1234, {}}, "none of its 2 records is of FID 4321, PID 1"},
      {"another product", mdx, {1234, 2, 1234, 1}, "none of its 2 records is of FID 1234, PID 2"},
      {"no records", mdx.substr(0, 10) + std::string(4, '\0'), change, "none of its 0 records is of FID 1234, PID 1"},
      {"records of 16 bytes", records_of_16, change, "its records are 16 bytes long, not 12"},
      {"a count past the end", count_past_end, change, "cut short: its 3 records end at byte 50, the file at 38"},
      {"a count of 2^32 - 254", huge_count, change,
       "cut short: its 4278190082 records end at byte 51338280998, the file at 38"},
      {"cut in a record", mdx.substr(0, 37), change, "cut short: its 2 records end at byte 38, the file at 37"},
      {"a byte after the records", mdx + '\0', change, "its 2 records end at byte 38, the file goes on to byte 39"},
      {"cut in the header", mdx.substr(0, 13), change, "cut short in its header"},
      {"cut in the signature", mdx.substr(0, 3), change, "cut short in its header"},
      {"not an MDX file", "Mid" + mdx.substr(4), change, "not an MDX file: no \"Midx\" at byte 0"},
      {"a TDB file", std::string(EmbeddedFile("changed/1234-1.tdb")), change, "not an MDX file: no \"Midx\" at byte 0"},
      {"empty", "", change, "cut short in its header"},
  };
  for (const auto& c : cases) {
    const Reading<Edits> r = Whole(c.bytes, c.change);
    EXPECT_EQ(r.status, Status::kDamaged) << c.label;
    // The whole reason is compared, numbers included, which also shows which of the writer's
    // checks refused the file.
    EXPECT_EQ(r.reason, c.reason) << c.label;
  }
}

}  // namespace
}  // namespace velkin
