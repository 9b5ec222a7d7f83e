#include "garmin/img_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "garmin/drive.h"
#include "garmin/img.h"
#include "tests/changed_builds.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

Reading<Edits> EditsOf(const std::string& bytes, const FamilyChange& change) { return EditsOver<ImgWriter>(bytes, change); }

// The copy that the edits make of `bytes`.
std::string Changed(std::string bytes, const Edits& edits) {
  EXPECT_TRUE(ApplyEdits(edits, bytes));
  return bytes;
}

std::string Xored(std::string bytes, char key) {
  for (char& c : bytes) c = static_cast<char>(c ^ key);
  return bytes;
}

// mkgmap as the oracle: its builds under other IDs, also through an XOR
// key and laid out alike as mkgmap never does (changed-variants.py). The
// first build's copy, changed, is the other build, byte for byte, read
// whole or the page's way.
TEST(ImgWriterTest, ACopyGivenOtherIdsIsMkgmapsBuildWithThem) {
  struct Case {
    std::string from, to;
    FamilyChange change;
    char key;  // every byte of both XORed with it
  };
  std::vector<Case> cases;
  for (const BuildChange& c : kBuildChanges) cases.push_back({c.from, c.to, c.change, 0});
  cases.insert(cases.end(), {
      {"1234-1", "4321-1", {1234, 1, 4321, std::nullopt}, 0x5A},
      {"1234-1-dir8", "4321-1-dir8", {1234, 1, 4321, std::nullopt}, 0},
      {"1234-1-16k", "4321-1-16k", {1234, 1, 4321, std::nullopt}, 0},
      {"1234-1-split", "4321-1-split", {1234, 1, 4321, std::nullopt}, 0},
      {"1234-1-route", "4321-1-route", {1234, 1, 4321, std::nullopt}, 0},
  });
  for (const auto& c : cases) {
    const std::string label = c.from + " -> " + c.to + (c.key != 0 ? ", XORed" : "");
    const std::string from = Xored(Build(c.from, "img"), c.key);
    const std::string to = Xored(Build(c.to, "img"), c.key);
    const Reading<Edits> whole = EditsOf(from, c.change);
    ASSERT_EQ(whole.status, Status::kFacts) << label << ": " << whole.reason;
    EXPECT_TRUE(Changed(from, whole.facts) == to) << label;
    // In the file's order, adjacent bytes in one edit.
    for (std::size_t i = 1; i < whole.facts.size(); ++i) {
      const Edit& before = whole.facts[i - 1];
      EXPECT_LT(before.offset + before.bytes.size(), whole.facts[i].offset) << label << ", edit " << i;
    }

    DriveStats stats;
    const Reading<Edits> rounds = DriveOver(reinterpret_cast<const std::uint8_t*>(from.data()), from.size(),
                                            [writer = ImgWriter(c.change)](Source& s) mutable { return writer.Step(s); },
                                            stats);
    ASSERT_EQ(rounds.status, Status::kFacts) << label << " in rounds: " << rounds.reason;
    EXPECT_EQ(rounds.facts, whole.facts) << label << " in rounds";
    EXPECT_TRUE(stats.ranges_in_file) << label;
  }
}

// An image of two families: only the one asked for moves, with its index's
// name; the other's records, style and index stay as they are.
TEST(ImgWriterTest, OnlyThatMapSetsRecordsAndIndexChange) {
  const std::string two(EmbeddedFile("img/two-families.img"));
  const Reading<Edits> r = EditsOf(two, {53000, 3, 7000, std::nullopt});
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  const std::string copy = Changed(two, r.facts);
  Source source = WholeOf(copy);
  const Reading<ImgFacts> facts = ReadImg(source);
  ASSERT_EQ(facts.status, Status::kFacts) << facts.reason;
  EXPECT_EQ(facts.facts.families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 1}, {7000, 3, "Wege Sud", 1}}));
  // Its SRT subfile, 00053000 at entry 0x1600, is renamed; 00001234's is not.
  EXPECT_EQ(copy.substr(0x1401, 8), "00001234");
  EXPECT_EQ(copy.substr(0x1601, 8), "00007000");
  for (const Edit& e : r.facts) {
    const bool in_mps = e.offset >= std::uint64_t{12} * 512 && e.offset < std::uint64_t{13} * 512;
    const bool in_name = e.offset >= 0x1601 && e.offset + e.bytes.size() <= 0x1609;
    EXPECT_TRUE(in_mps || in_name) << "an edit at " << e.offset;
  }
}

// In two-products.img one family ID has two map sets: giving one of them a
// family ID of its own leaves the index, named after the family ID, with
// the other.
TEST(ImgWriterTest, AnIndexSharedWithAnotherMapSetStays) {
  const std::string two(EmbeddedFile("img/two-products.img"));
  const Reading<Edits> r = EditsOf(two, {1234, 2, 4321, std::nullopt});
  ASSERT_EQ(r.status, Status::kFacts) << r.reason;
  const std::string copy = Changed(two, r.facts);
  EXPECT_EQ(copy.substr(0x1401, 8), "00001234");
  Source source = WholeOf(copy);
  EXPECT_EQ(ReadImg(source).facts.families,
            (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 1}, {4321, 2, "Topo Alps Winter", 1}}));
}

// Where the MPS is: block 13 of 1234-1.img (0x1A00), its first record an F.
void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

TEST(ImgWriterTest, WhatCannotBeChangedIsRefusedWithAReason) {
  const std::string built(EmbeddedFile("changed/1234-1.img"));
  const FamilyChange to4321{1234, 1, 4321, std::nullopt};
  const struct {
    const char* label;
    std::string bytes;
    FamilyChange change;
    std::string reason;
  } cases[] = {
      {"locked: an unlock record", [&] { std::string b = built; b[0x1A00] = 'U'; return b; }(), to4321,
       "the map set is locked: its unlock codes are made from its family ID"},
      {"damaged", built.substr(0, 6000), to4321, "its directory runs past the end of the file"},
      {"not an image", std::string(EmbeddedFile("tdb/topo-alps.tdb")), to4321,
       "not a Garmin image: no DSKIMG and GARMIN signatures"},
      {"a map tile: no MPS", std::string(EmbeddedFile("img/tile.img")), to4321,
       "it holds no MPS subfile, so no map set of its own"},
      {"another pair", built, {1234, 7, 4321, std::nullopt}, "it holds no map set with FID 1234, PID 7"},
      {"onto a map set it holds", std::string(EmbeddedFile("img/two-products.img")), {1234, 2, 1234, 1},
       "another map set in it already has FID 1234, PID 1"},
      {"a record cut short", [&] { std::string b = built; PutU16(b, 0x1A01, 0x400); return b; }(), to4321,
       "a record of its MPS subfile runs past the end of the subfile"},
      // Its TYP subfile, 00STYLES.TYP, at block 24 (0x3000).
      {"a style not signed", [&] { std::string b = built; b[0x3002] = 'g'; return b; }(), to4321,
       "its TYP subfile 00STYLES.TYP: not a TYP file: no \"GARMIN TYP\" at byte 2"},
  };
  for (const auto& c : cases) {
    const Reading<Edits> r = EditsOf(c.bytes, c.change);
    EXPECT_EQ(r.status, Status::kDamaged) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
  }
}

// The copy of a map set in a 16 GiB image costs what reading it does: its
// header, directory and MPS, a few KiB, not the image.
TEST(ImgWriterTest, AHugeImagesCopyReadsWhatItsReaderReads) {
  const std::string_view built = EmbeddedFile("changed/1234-1.img");
  const auto fetch = [&](std::uint64_t offset, std::uint64_t, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = offset + i;
      out[i] = at < built.size() ? static_cast<std::uint8_t>(built[static_cast<std::size_t>(at)]) : 0;
    }
  };
  const std::uint64_t size = std::uint64_t{16} << 30;
  DriveStats reading;
  const Reading<ImgFacts> facts = Drive(size, [r = ImgReader()](Source& s) mutable { return r.Step(s); }, fetch, reading);
  ASSERT_EQ(facts.status, Status::kFacts) << facts.reason;
  DriveStats writing;
  const Reading<Edits> edits =
      Drive(size, [w = ImgWriter({1234, 1, 4321, std::nullopt})](Source& s) mutable { return w.Step(s); }, fetch, writing);
  ASSERT_EQ(edits.status, Status::kFacts) << edits.reason;
  EXPECT_EQ(writing.fetched, reading.fetched);
  EXPECT_LE(writing.fetched, 16u << 10);
}

// A style moves with its own map set alone. 1234-1.img's style, 00STYLES.TYP
// at 0x3000, is its map set's (1234, 1); `both` has a second map set of
// that family ID (product 2, an F record after the MPS's last), `other` a
// style of another family.
TEST(ImgWriterTest, AStyleMovesWithItsOwnMapSetAlone) {
  const std::string built(EmbeddedFile("changed/1234-1.img"));
  std::string both = built;
  const std::string record("F\x0B\x00\x02\x00\xD2\x04Winter\0", 14);
  both.replace(0x1A00 + 159, record.size(), record);
  PutU16(both, 0x60C, static_cast<std::uint16_t>(159 + record.size()));
  std::string other = built;
  PutU16(other, 0x3000 + 0x2F, 999);
  const auto facts = [](const std::string& bytes) {
    Source source = WholeOf(bytes);
    return ReadImg(source).facts;
  };
  ASSERT_EQ(facts(both).families.size(), 2u);
  ASSERT_EQ(facts(both).styles, (std::vector<ImgStyle>{{1234, 1}}));
  const struct {
    std::string label;
    std::string bytes;
    FamilyChange change;
    ImgStyle style;
  } cases[] = {
      {"the other map set of its family ID", both, {1234, 2, 4321, std::nullopt}, {1234, 1}},
      {"its map set, another keeping the family ID", both, {1234, 1, 4321, std::nullopt}, {4321, 1}},
      {"its map set, alone", built, {1234, 1, 4321, 9}, {4321, 9}},
      {"a map set of another family ID", other, {1234, 1, 4321, std::nullopt}, {999, 1}},
  };
  for (const auto& c : cases) {
    const Reading<Edits> r = EditsOf(c.bytes, c.change);
    ASSERT_EQ(r.status, Status::kFacts) << c.label << ": " << r.reason;
    EXPECT_EQ(facts(Changed(c.bytes, r.facts)).styles, std::vector<ImgStyle>{c.style}) << c.label;
  }
}

// An image whose header carries a byte that makes its bytes sum to 0 keeps
// that sum; one whose byte is 0 keeps it 0.
TEST(ImgWriterTest, TheHeadersSumByteKeepsTheSum) {
  const auto sum = [](const std::string& bytes) {
    unsigned total = 0;
    for (const char c : bytes) total += static_cast<std::uint8_t>(c);
    return total & 0xFF;
  };
  std::string built(EmbeddedFile("changed/1234-1.img"));
  const FamilyChange to4321{1234, 1, 4321, std::nullopt};
  EXPECT_EQ(Changed(built, EditsOf(built, to4321).facts)[0x0F], 0);
  built[0x0F] = static_cast<char>(256 - sum(built) + 0);
  ASSERT_EQ(sum(built), 0u);
  const std::string copy = Changed(built, EditsOf(built, to4321).facts);
  EXPECT_EQ(sum(copy), 0u);
  EXPECT_NE(copy[0x0F], built[0x0F]);
}

}  // namespace
}  // namespace velkin
