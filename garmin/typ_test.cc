/*
 * Runs ReadTyp over embedded TYP files and over copies that are cut or have one byte changed,
 * checking the IDs or the exact reason for refusal. A second test starts with nothing held and
 * checks which byte ranges are asked for, so that reading more than the head shows up as a
 * failure.
 */
#include "garmin/typ.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "garmin/drive.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

TEST(ReadTypTest, FamilyAndProductOrWhyNot) {
  const std::string styles(EmbeddedFile("typ/styles.typ"));
  // Byte 0 is the low byte of the header's length: 0x30 reads as 48 bytes. The product ID's last
  // byte is at 0x32, so 0x33 is the shortest header that passes and 0x32 is one too few.
  std::string short_header = styles;
  short_header[0] = 0x30;
  std::string just_long_enough = styles;
  just_long_enough[0] = 0x33;
  std::string one_byte_short = styles;
  one_byte_short[0] = 0x32;
  std::string unsigned_styles = styles;
  // The signature starts at byte 2, so byte 8 is the space in "GARMIN TYP".
  unsigned_styles[8] = 'X';
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
    TypFacts facts;
  } cases[] = {
      {"FID 1234, PID 1", styles, "", {1234, 1}},
      {"FID 53000, PID 3", std::string(EmbeddedFile("typ/wege.typ")), "", {53000, 3}},
      {"its first 0x33 bytes", styles.substr(0, 0x33), "", {1234, 1}},
      {"cut in the product ID", styles.substr(0, 0x32), "cut short before its family ID", {}},
      {"cut in the signature", styles.substr(0, 6), "cut short before its family ID", {}},
      {"not signed", unsigned_styles, "not a TYP file: no \"GARMIN TYP\" at byte 2", {}},
      {"a TDB file", std::string(EmbeddedFile("tdb/topo-alps.tdb")), "not a TYP file: no \"GARMIN TYP\" at byte 2",
       {}},
      {"a header too short for the IDs", short_header, "its header (48 bytes) is too short to hold a family ID", {}},
      {"a header that ends with the product ID", just_long_enough, "", {1234, 1}},
      {"a header one byte short of it", one_byte_short, "its header (50 bytes) is too short to hold a family ID", {}},
      {"empty", "", "cut short before its family ID", {}},
  };
  for (const auto& c : cases) {
    Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    const Reading<TypFacts> r = ReadTyp(source);
    // An empty reason marks a row that must succeed. The refused rows expect both IDs to stay 0.
    EXPECT_EQ(r.status, c.reason.empty() ? Status::kFacts : Status::kDamaged) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
    EXPECT_EQ(r.facts.family, c.facts.family) << c.label;
    EXPECT_EQ(r.facts.product, c.facts.product) << c.label;
  }
}

// From nothing: one round of the bytes up to its product ID, or of all
// there is of a shorter file.
TEST(ReadTypTest, FetchesItsFirstBytesAlone) {
  const std::string wege(EmbeddedFile("typ/wege.typ"));
  const struct {
    const char* label;
    std::string bytes;
    std::vector<std::vector<Range>> asked;
  } cases[] = {
      {"mkgmap's", wege, {{{0, kTypHeadSize}}}},
      {"its first bytes alone", wege.substr(0, kTypHeadSize), {{{0, kTypHeadSize}}}},
      {"shorter than its IDs", wege.substr(0, 0x20), {{{0, 0x20}}}},
  };
  for (const auto& c : cases) {
    DriveStats stats;
    const Reading<TypFacts> r = DriveOver(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                           [](Source& s) { return ReadTyp(s); }, stats);
    EXPECT_NE(r.status, Status::kNeed) << c.label;
    // The 0x20-byte row ends before the IDs at 0x2F, so it has no family to compare; it only has
    // to come to an answer.
    if (c.bytes.size() >= kTypHeadSize) {
      EXPECT_EQ(r.facts.family, 53000) << c.label;
    }
    // The outer list holds rounds, the inner one the ranges of a round: a second round, or a range
    // past the head, fails here.
    EXPECT_EQ(stats.asked, c.asked) << c.label;
  }
}

}  // namespace
}  // namespace velkin
