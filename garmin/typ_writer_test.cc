/*
 * Checks the TYP edits by applying them to one build and comparing the result with another build
 * made with the new IDs. Further tests cover a head read through an XOR key, and the reasons given
 * for input that is refused.
 */
#include "garmin/typ_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "garmin/typ.h"
#include "tests/changed_builds.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

std::string Typ(const char* build) { return Build(build, "typ"); }

Reading<Edits> Whole(const std::string& bytes, const FamilyChange& change) {
  Source source = WholeOf(bytes);
  return TypEdits(source, change);
}

TEST(TypWriterTest, GivesWhatMkgmapCompilesWithTheOtherIds) {
  for (const BuildChange& c : kBuildChanges) {
    std::string copy = Typ(c.from);
    const Reading<Edits> r = Whole(copy, c.change);
    ASSERT_EQ(r.status, Status::kFacts) << c.from << " to " << c.to << ": " << r.reason;
    EXPECT_EQ(r.facts.size(), c.change.new_product ? 2u : 1u) << "the FID, and the PID when asked";
    ASSERT_TRUE(ApplyEdits(r.facts, copy));
    // The whole file is compared, so a stray change outside the two IDs fails as well.
    EXPECT_EQ(copy, Typ(c.to)) << c.from << " to " << c.to;
  }
}

// An image's TYP subfile may be seen through its XOR key: the edits are of
// the decoded bytes, the same.
TEST(TypWriterTest, ChangesAHeadSeenThroughAKey) {
  const std::string typ = Typ("1234-1");
  std::vector<std::uint8_t> keyed(typ.begin(), typ.begin() + static_cast<std::ptrdiff_t>(kTypHeadSize));
  // The bytes are XORed with the same key that the view is given below, so the view decodes them
  // back to the plain head.
  for (std::uint8_t& b : keyed) b ^= 0x5A;
  const FamilyChange change{1234, 1, 4321, 2};
  const Reading<Edits> r = TypHeadEdits(ByteView(keyed.data(), keyed.size(), 0x5A), change);
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  // Low byte first: 4321 is 0x10E1, so E1 comes before 10. The values are plain, not XORed with
  // 0x5A; a caller that writes into keyed bytes has to apply the key itself.
  EXPECT_EQ(r.facts, (Edits{{0x2F, {0xE1, 0x10}}, {0x31, {2, 0}}}));
}

TEST(TypWriterTest, RefusesWithAReason) {
  const std::string typ = Typ("1234-1");
  const FamilyChange change{1234, 1, 4321, {}};
  std::string short_header = typ;
  // A header length of 0x30, or 48 bytes, stops short of the product ID, though the file itself
  // goes on.
  short_header[0] = 0x30;
  const struct {
    const char* label;
    std::string bytes;
    FamilyChange change;
    std::string reason;
  } cases[] = {
      {"another family", typ, {53000, 1, 1234, {}}, "it holds FID 1234, PID 1, not FID 53000, PID 1"},
      {"another product", typ, {1234, 3, 1234, 1}, "it holds FID 1234, PID 1, not FID 1234, PID 3"},
      {"cut in the product ID", typ.substr(0, 0x32), change, "cut short before its family ID"},
      {"a header too short for the IDs", short_header, change,
       "its header (48 bytes) is too short to hold a family ID"},
      {"a TDB file", std::string(EmbeddedFile("changed/1234-1.tdb")), change,
       "not a TYP file: no \"GARMIN TYP\" at byte 2"},
      {"empty", "", change, "cut short before its family ID"},
  };
  // The first two rows ask for IDs that the file already has. They are refused all the same,
  // because the pair to change is what must match: the second asks to turn PID 3 into 1, and the
  // file holds 1.
  for (const auto& c : cases) {
    const Reading<Edits> r = Whole(c.bytes, c.change);
    EXPECT_EQ(r.status, Status::kDamaged) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
  }
}

}  // namespace
}  // namespace velkin
