#include "garmin/img_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "garmin/drive.h"
#include "garmin/img.h"
#include "garmin/img_contents.h"
#include "garmin/img_tiles.h"
#include "garmin/typ.h"
#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

// mkgmap's clock in the fixtures (make-build.sh).
BuildOptions Pinned() { return {{2026, 1, 2, 3, 4, 5}, "OSM street map"}; }

// The dropped files of one test, by name, and what the builder reads of
// them.
class Drop {
 public:
  std::size_t Add(const std::string& name, std::string bytes) {
    files_.push_back(std::move(bytes));
    names_.push_back(name);
    return files_.size() - 1;
  }
  std::size_t Fixture(const std::string& name) { return Add(name, std::string(EmbeddedFile("build/" + name))); }

  const ImgContents* Contents(std::size_t input) {
    auto& slot = contents_[input];
    if (!slot) {
      const std::string& bytes = files_[input];
      DriveStats stats;
      const Reading<ImgContents> r = DriveOver(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                               [reader = ImgContentsReader()](Source& s) mutable { return reader.Step(s); },
                                               stats);
      EXPECT_EQ(r.status, Status::kFacts) << names_[input] << ": " << r.reason;
      EXPECT_TRUE(stats.ranges_in_file) << names_[input];
      slot = std::make_unique<ImgContents>(r.facts);
    }
    return slot.get();
  }

  DeviceImage Image(const std::string& name, std::vector<TileMapSet> leave_out = {}) {
    const std::size_t input = Fixture(name);
    return {input, Contents(input), std::move(leave_out), {}};
  }

  // The computer's map set of make-build.sh, as its folder holds it.
  ComputerMapSet ComputerSet(bool with_style = true, bool with_index = true) {
    ComputerMapSet set;
    const std::string tdb(EmbeddedFile("build/set-osmmap.tdb"));
    const std::size_t header = 3 + (static_cast<std::uint8_t>(tdb[1]) | static_cast<std::uint8_t>(tdb[2]) << 8);
    set.tdb_header.assign(tdb.begin(), tdb.begin() + static_cast<std::ptrdiff_t>(header));
    for (const char* tile : {"63240002.img", "63240001.img"}) {
      const std::size_t input = Fixture(std::string("set-") + tile);
      set.tiles.push_back({input, Contents(input), tile});
    }
    if (with_style) {
      const std::size_t input = Fixture("set-styles.typ");
      const std::string& typ = files_[input];
      const Reading<TypFacts> facts = ReadTypHead(ByteView(reinterpret_cast<const std::uint8_t*>(typ.data()), typ.size()));
      set.style = ComputerMapSet::Style{input, typ.size(), facts.facts, "styles.typ"};
    }
    if (with_index) {
      const std::size_t input = Fixture("set-osmmap_mdr.img");
      set.index = ComputerMapSet::Index{input, Contents(input)};
    }
    return set;
  }

  // The image a plan makes of these files.
  std::string Write(const ImagePlan& plan) const {
    std::string out;
    const bool whole = WritePlan(
        plan,
        [this](std::size_t input, std::uint64_t offset, std::uint64_t size) {
          const std::string& file = files_.at(input);
          return ByteView(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()).Sub(offset, size);
        },
        [&out](const std::uint8_t* bytes, std::size_t size) { out.append(reinterpret_cast<const char*>(bytes), size); });
    EXPECT_TRUE(whole);
    EXPECT_EQ(out.size(), plan.size);
    return out;
  }

 private:
  std::vector<std::string> files_;
  std::vector<std::string> names_;
  std::map<std::size_t, std::unique_ptr<ImgContents>> contents_;
};

std::string Built(Drop& drop, const std::vector<BuildInput>& inputs) {
  const Reading<ImagePlan> plan = PlanImage(inputs, Pinned());
  EXPECT_EQ(plan.status, Status::kFacts) << plan.reason;
  return drop.Write(plan.facts);
}

// Where two images first differ, for a failure's message.
std::string FirstDifference(const std::string& made, const std::string& expected) {
  std::size_t at = 0;
  while (at < made.size() && at < expected.size() && made[at] == expected[at]) ++at;
  if (made.size() == expected.size() && at == made.size()) return "the same";
  return "first difference at byte " + std::to_string(at) + " (sizes " + std::to_string(made.size()) + " and " +
         std::to_string(expected.size()) + ")";
}

// Every subfile of an image, by NAME.TYP, in directory order.
std::vector<std::pair<std::string, std::string>> SubfilesOf(const std::string& image) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  const Reading<ImgContents> r = ReadImgContents(source);
  EXPECT_EQ(r.status, Status::kFacts) << r.reason;
  std::vector<std::pair<std::string, std::string>> out;
  for (const ImgSubfile& subfile : r.facts.subfiles) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadSubfile(source, r.facts.layout, subfile, subfile.size(), bytes));
    out.emplace_back(subfile.name + "." + subfile.type, std::string(bytes.begin(), bytes.end()));
  }
  return out;
}

std::vector<std::string> LabelsOf(const std::vector<std::pair<std::string, std::string>>& subfiles) {
  std::vector<std::string> labels;
  labels.reserve(subfiles.size());
  for (const auto& subfile : subfiles) labels.push_back(subfile.first);
  return labels;
}

// Each subfile of `part`, but its MPS, as the image `whole` holds it, in
// the same order: `renamed` maps a name in `part` to the one it has in
// `whole`.
void ExpectHeldAsIs(const std::string& whole, const std::string& part, const std::map<std::string, std::string>& renamed = {}) {
  const auto in_whole = SubfilesOf(whole);
  std::size_t at = 0;
  for (const auto& [label, bytes] : SubfilesOf(part)) {
    if (label.size() > 8 && label.substr(9) == "MPS") continue;
    const auto it = renamed.find(label);
    const std::string wanted = it == renamed.end() ? label : it->second;
    while (at < in_whole.size() && in_whole[at].first != wanted) ++at;
    ASSERT_LT(at, in_whole.size()) << wanted << " is not there, or out of order";
    EXPECT_TRUE(in_whole[at].second == bytes) << wanted << " differs";
  }
}

// What velkin's own readers find in an image.
struct ReadBack {
  std::vector<ImgFamily> families;
  std::vector<ImgStyle> styles;
  std::vector<std::uint32_t> tiles;
};
ReadBack ReadBackOf(const std::string& image) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  const Reading<ImgFacts> facts = ReadImg(source);
  EXPECT_EQ(facts.status, Status::kFacts) << facts.reason;
  const Reading<ImgTileFacts> tiles = ReadImgTiles(source);
  EXPECT_EQ(tiles.status, Status::kFacts) << tiles.reason;
  ReadBack back{facts.facts.families, facts.facts.styles, {}};
  for (const ImgTile& tile : tiles.facts.tiles) {
    EXPECT_TRUE(tile.map_set && tile.bounds) << tile.number << " has a record and a TRE subfile";
    back.tiles.push_back(tile.number);
  }
  return back;
}

// mkgmap as the oracle (make-build.sh): the same inputs give the same file,
// whatever the layout of the images given.
TEST(ImgBuilderTest, ImagesAreMkgmapsOwnByteForByte) {
  struct Case {
    const char* label;
    std::vector<const char*> images;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"two images", {"a.img", "b.img"}, "ab.img"},
      {"two images, given the other way round", {"b.img", "a.img"}, "ab.img"},
      {"with a routable one", {"a.img", "c.img"}, "ac.img"},
      {"three", {"c.img", "b.img", "a.img"}, "abc.img"},
      {"three, XORed, moved directory, 16 KiB blocks split", {"a-xor.img", "b-dir8.img", "c-16k-split.img"}, "abc.img"},
      {"a joined image joined again", {"ab.img", "c.img"}, "abc.img"},
      {"one image alone", {"c.img"}, "c.img"},
      {"blocks of 1 KiB, for a directory too long for 512", {"a.img", "many.img"}, "a-many.img"},
      {"blocks of 1 KiB alone", {"many.img"}, "many.img"},
      {"subfiles that fill their blocks of 512, in blocks of 1 KiB", {"c.img", "many.img"}, "c-many.img"},
      {"a subfile over two directory entries", {"a.img", "dense.img"}, "a-dense.img"},
  };
  std::vector<const char*> fourteen;
  for (const char* image : {"f-7.img", "f-100.img", "f-777.img", "f-2115.img", "f-4321.img", "f-5000.img", "f-9000.img",
                            "f-12345.img", "f-20000.img", "f-30000.img", "f-40000.img", "f-50000.img", "f-60000.img",
                            "f-65000.img"}) {
    fourteen.push_back(image);
  }
  cases.push_back({"fourteen map sets, in the order of a HashMap of 32", fourteen, "fourteen.img"});
  for (const Case& c : cases) {
    Drop drop;
    std::vector<BuildInput> inputs;
    for (const char* image : c.images) inputs.push_back(drop.Image(image));
    const std::string made = Built(drop, inputs);
    const std::string expected(EmbeddedFile(std::string("build/") + c.expected));
    EXPECT_TRUE(made == expected) << c.label << ": " << FirstDifference(made, expected);
  }
}

TEST(ImgBuilderTest, AComputersMapSetIsMkgmapsImageOfItsTilesAndStyle) {
  Drop drop;
  const std::string made = Built(drop, {drop.ComputerSet()});
  const std::string expected(EmbeddedFile("build/computer.img"));
  EXPECT_TRUE(made == expected) << FirstDifference(made, expected);
}

// A style whose IDs are not its map set's is given them, and an X in its
// name, as mkgmap does (its style "wege.typ" of FID 53000 became
// 000XWEGE.TYP with the map set's IDs).
TEST(ImgBuilderTest, AStyleOfOtherIdsIsGivenItsMapSets) {
  Drop drop;
  ComputerMapSet set = drop.ComputerSet();
  std::string other(EmbeddedFile("build/set-styles.typ"));
  other[0x2F] = static_cast<char>(0xB3);  // 5555
  other[0x30] = 0x15;
  set.style->input = drop.Add("styles.typ", other);
  set.style->facts.family = 5555;
  const auto subfiles = SubfilesOf(Built(drop, {set}));
  const auto style = std::find_if(subfiles.begin(), subfiles.end(), [](const auto& s) { return s.first.substr(9) == "TYP"; });
  ASSERT_NE(style, subfiles.end());
  EXPECT_EQ(style->first, "0XSTYLES.TYP");
  EXPECT_TRUE(style->second == std::string(EmbeddedFile("build/set-styles.typ")));
}

TEST(ImgBuilderTest, AMapSetLeftOutIsMkgmapsJoinOfTheOthers) {
  Drop drop;
  const std::string made = Built(drop, {drop.Image("abc.img", {{2222, 1}})});
  const std::string expected(EmbeddedFile("build/ac.img"));
  EXPECT_TRUE(made == expected) << FirstDifference(made, expected);

  // Its last tile left out, an image is joined in the order of the last it
  // keeps: A before B, as mkgmap joins them.
  const std::string ab(EmbeddedFile("build/ab.img"));
  const std::string joined = Built(drop, {drop.Image("abc.img", {{2222, 1}, {3333, 1}}), drop.Image("b.img")});
  EXPECT_TRUE(joined == ab) << FirstDifference(joined, ab);

  // An index goes with its map set: velkin's join of a and e, e left out,
  // is a alone, which is mkgmap's join of the two.
  const std::size_t with_index = drop.Add("a and e", Built(drop, {drop.Image("a.img"), drop.Image("e.img")}));
  const std::string alone = Built(drop, {DeviceImage{with_index, drop.Contents(with_index), {{6666, 1}}, {}}});
  const std::string ae(EmbeddedFile("build/ae.img"));
  EXPECT_TRUE(alone == ae) << FirstDifference(alone, ae);
}

// A computer's tile and style files are named as mkgmap names them (seen
// in its builds): a style's subfile after its file, upper case, cut to 8
// characters, filled with '0' in front, an X before it when its IDs were
// the map set's to take; a tile's record with "Area " and its file's name.
TEST(ImgBuilderTest, AComputersFilesAreNamedAsMkgmapNamesThem) {
  struct Case {
    const char* style_file;
    std::uint16_t style_family;
    const char* subfile;
  };
  const std::vector<Case> cases = {
      {"styles.typ", 1234, "00STYLES.TYP"},
      {"averylongstylename.typ", 1234, "AVERYLON.TYP"},
      {"Mixed Case.TYP", 1234, "MIXED CA.TYP"},
      {"wege.typ", 5555, "000XWEGE.TYP"},
      {"averylongwege.typ", 5555, "XAVERYLO.TYP"},
      {"a.typ", 1234, "0000000A.TYP"},
      {"ninechars.typ", 1234, "NINECHAR.TYP"},
      {"zz.typ", 1234, "000000ZZ.TYP"},
  };
  for (const Case& c : cases) {
    Drop drop;
    ComputerMapSet set = drop.ComputerSet(true, false);
    set.style->file_name = c.style_file;
    set.style->facts.family = c.style_family;
    const auto labels = LabelsOf(SubfilesOf(Built(drop, {set})));
    EXPECT_EQ(labels.back(), c.subfile) << c.style_file;
  }

  // A tile's number is its file's name, as mkgmap takes it; a name that is
  // no number, where mkgmap writes 0, gives the number its TRE holds.
  Drop drop;
  ComputerMapSet set = drop.ComputerSet(false, false);
  set.tiles[0].file_name = "renamed.img";  // 63240002
  set.tiles[1].file_name = "63240009.img";  // 63240001
  const Reading<ImagePlan> plan = PlanImage({set}, Pinned());
  ASSERT_EQ(plan.status, Status::kFacts) << plan.reason;
  const std::string made = drop.Write(plan.facts);
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
  const std::vector<std::uint8_t> mps = ReadImgContents(source).facts.mps;
  std::vector<std::string> records;
  WalkMpsRecords(ByteView(mps.data(), mps.size()),
                 [&](std::uint8_t type, std::uint64_t, const ByteView& payload) -> std::string {
                   if (type == 'L') {
                     const ZString series = ReadZString(payload, 8);
                     const ZString description = ReadZString(payload, series.next);
                     records.push_back(std::to_string(payload.U32(4)) + " " + ReadZString(payload, description.next).text);
                   }
                   return {};
                 });
  EXPECT_EQ(records, (std::vector<std::string>{"63240009 Area 63240009", "63240002 Area renamed"}));
}

// Where mkgmap's join loses an input that holds an index (ae.img is a.img
// alone), the index and all of that input are kept, in its own order after
// the map set before it.
TEST(ImgBuilderTest, AnImageWithAnIndexIsKeptWhereMkgmapLeavesItOut) {
  Drop drop;
  const std::string a(EmbeddedFile("build/a.img"));
  const std::string e(EmbeddedFile("build/e.img"));
  EXPECT_TRUE(std::string(EmbeddedFile("build/ae.img")) == Built(drop, {drop.Image("a.img")})) << "mkgmap's join is a alone";

  const std::string made = Built(drop, {drop.Image("a.img"), drop.Image("e.img")});
  EXPECT_EQ(LabelsOf(SubfilesOf(made)),
            (std::vector<std::string>{"MAKEGMAP.MPS", "63240001.RGN", "63240001.TRE", "63240001.LBL", "00001111.SRT",
                                      "00006666.MDR", "63280001.RGN", "63280001.TRE", "63280001.LBL", "00006666.SRT"}));
  ExpectHeldAsIs(made, a);
  ExpectHeldAsIs(made, e);
  const ReadBack back = ReadBackOf(made);
  EXPECT_EQ(back.families, (std::vector<ImgFamily>{{1111, 1, "A", 1}, {6666, 1, "E", 1}}));
  EXPECT_EQ(back.tiles, (std::vector<std::uint32_t>{63240001, 63280001}));
}

// Where mkgmap's join keeps the first of two styles of one name (cd.img has
// no style for d), the second is named after the family ID in its data.
TEST(ImgBuilderTest, ASecondStyleOfOneNameIsNamedAfterItsFamily) {
  Drop drop;
  const std::string d(EmbeddedFile("build/d.img"));
  const auto mkgmaps = SubfilesOf(std::string(EmbeddedFile("build/cd.img")));
  EXPECT_EQ(std::count_if(mkgmaps.begin(), mkgmaps.end(), [](const auto& s) { return s.first.substr(9) == "TYP"; }), 1);

  const std::string made = Built(drop, {drop.Image("computer.img"), drop.Image("d.img")});
  ExpectHeldAsIs(made, std::string(EmbeddedFile("build/computer.img")));
  ExpectHeldAsIs(made, d, {{"00STYLES.TYP", "00005555.TYP"}});
  const ReadBack back = ReadBackOf(made);
  EXPECT_EQ(back.styles, (std::vector<ImgStyle>{{1234, 1}, {5555, 1}}));
  EXPECT_EQ(back.families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 2}, {5555, 1, "D", 1}}));
}

// Each image made holds exactly the map sets, tiles and styles chosen.
TEST(ImgBuilderTest, AnImageMadeReadsBackAsWhatWasChosen) {
  Drop drop;
  const ReadBack abc = ReadBackOf(Built(drop, {drop.Image("a-xor.img"), drop.Image("b-dir8.img"), drop.Image("c-16k-split.img")}));
  EXPECT_EQ(abc.families, (std::vector<ImgFamily>{{1111, 1, "A", 1}, {2222, 1, "B", 1}, {3333, 1, "C", 2}}));
  EXPECT_EQ(abc.tiles, (std::vector<std::uint32_t>{63240001, 63250001, 63260001, 63260002}));
  EXPECT_TRUE(abc.styles.empty());

  const ReadBack without = ReadBackOf(Built(drop, {drop.Image("abc.img", {{1111, 1}, {3333, 1}})}));
  EXPECT_EQ(without.families, (std::vector<ImgFamily>{{2222, 1, "B", 1}}));
  EXPECT_EQ(without.tiles, (std::vector<std::uint32_t>{63250001}));

  // An image whose last block is cut to its data: the new one's padding
  // is zeros, not what lies past that file's end.
  const std::string cut(EmbeddedFile("img/blocks-16k.img"));
  const std::size_t input = drop.Add("blocks-16k.img", cut);
  const std::string made = Built(drop, {DeviceImage{input, drop.Contents(input), {}, {}}});
  ExpectHeldAsIs(made, cut);
  Source cut_back = Source::Whole(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
  EXPECT_EQ(ReadImg(cut_back).facts.families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 1}}));

  const ReadBack computer = ReadBackOf(Built(drop, {drop.ComputerSet()}));
  EXPECT_EQ(computer.families, (std::vector<ImgFamily>{{1234, 1, "Topo Alps", 2}}));
  EXPECT_EQ(computer.tiles, (std::vector<std::uint32_t>{63240001, 63240002}));
  EXPECT_EQ(computer.styles, (std::vector<ImgStyle>{{1234, 1}}));
}

// A map set too large for one image comes as parts of whole tiles, each
// mkgmap's image of that part's tiles and the style.
TEST(ImgBuilderTest, AMapSetTooLargeForOneImageComesInPartsThatEachFit) {
  Drop drop;
  const std::vector<BuildInput> inputs{drop.ComputerSet()};
  const std::string part1(EmbeddedFile("build/part-1.img"));
  const std::string part2(EmbeddedFile("build/part-2.img"));
  for (const std::uint64_t limit : {std::uint64_t{12287}, std::uint64_t{part1.size()}}) {
    const Reading<std::vector<ImagePlan>> parts = PlanImages(inputs, Pinned(), limit);
    ASSERT_EQ(parts.status, Status::kFacts) << parts.reason;
    ASSERT_EQ(parts.facts.size(), 2u) << limit;
    EXPECT_TRUE(drop.Write(parts.facts[0]) == part1) << FirstDifference(drop.Write(parts.facts[0]), part1);
    EXPECT_TRUE(drop.Write(parts.facts[1]) == part2) << FirstDifference(drop.Write(parts.facts[1]), part2);
  }
  const Reading<std::vector<ImagePlan>> one = PlanImages(inputs, Pinned(), 12288);
  ASSERT_EQ(one.status, Status::kFacts);
  EXPECT_EQ(one.facts.size(), 1u) << "one image when it fits";
  const Reading<std::vector<ImagePlan>> none = PlanImages(inputs, Pinned(), part1.size() - 1);
  EXPECT_EQ(none.status, Status::kDamaged);
  EXPECT_EQ(none.reason, "its tile 63240001 is too large for an image of its own");

  // An image of three map sets, in parts: every tile once, the index left
  // out of the parts.
  std::vector<std::uint32_t> tiles;
  const Reading<std::vector<ImagePlan>> joined =
      PlanImages({drop.Image("abc.img"), drop.Image("e.img")}, Pinned(), std::uint64_t{16} * 1024);
  ASSERT_EQ(joined.status, Status::kFacts) << joined.reason;
  EXPECT_GT(joined.facts.size(), 1u);
  for (const ImagePlan& part : joined.facts) {
    EXPECT_LE(part.size, 16u * 1024);
    const std::string bytes = drop.Write(part);
    for (const std::uint32_t tile : ReadBackOf(bytes).tiles) tiles.push_back(tile);
    for (const std::string& label : LabelsOf(SubfilesOf(bytes))) EXPECT_NE(label.substr(9), "MDR");
  }
  EXPECT_EQ(tiles, (std::vector<std::uint32_t>{63240001, 63250001, 63260001, 63260002, 63280001}));
}

// A run of subfiles laid out in the image as in its input, padding and
// all, is one range of the input: a browser saving an image of 17,000
// subfiles keeps a few KiB for each piece. Where the input's padding is
// not zeros, the new image's is the input's.
TEST(ImgBuilderTest, SubfilesLaidOutAlikeAreOneRangeOfTheirInput) {
  Drop drop;
  const Reading<ImagePlan> plan = PlanImage({drop.Image("c.img")}, Pinned());
  ASSERT_EQ(plan.status, Status::kFacts);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const PlanPiece& piece : plan.facts.pieces) {
    if (piece.kind == PlanPiece::Kind::kRange) ranges.emplace_back(piece.offset, piece.size);
  }
  // From its first tile's RGN to the end of its SRT's last block.
  const std::string c(EmbeddedFile("build/c.img"));
  EXPECT_EQ(ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{std::uint64_t{16} * 512, c.size() - std::uint64_t{16} * 512}}));

  std::string dirty = c;
  dirty[16 * 512 + 300] = 'x';  // past 63260001.RGN's 218 bytes, in its block
  Drop other;
  const std::size_t input = other.Add("dirty", dirty);
  EXPECT_TRUE(other.Write(PlanImage({DeviceImage{input, other.Contents(input), {}, {}}}, Pinned()).facts) == dirty);
}

// An image that is only what the builder reads of it: its MPS's records,
// and subfiles of one 512-byte block each, from block 16 on.
struct Synthetic {
  std::vector<std::pair<char, std::vector<std::uint8_t>>> records;
  std::vector<std::pair<std::string, std::string>> subfiles;  // name, type
  std::vector<std::pair<std::size_t, TypFacts>> styles;        // by place among the subfiles

  ImgContents Contents() const {
    ImgContents c;
    c.layout = {0, 512};
    c.file_size = (16 + subfiles.size()) * 512;
    c.has_mps = true;
    for (const auto& [type, payload] : records) {
      c.mps.push_back(static_cast<std::uint8_t>(type));
      c.mps.push_back(static_cast<std::uint8_t>(payload.size()));
      c.mps.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
      c.mps.insert(c.mps.end(), payload.begin(), payload.end());
    }
    for (std::size_t i = 0; i < subfiles.size(); ++i) {
      ImgSubfile sub{subfiles[i].first, subfiles[i].second, 100, 100, 1, {static_cast<std::uint16_t>(16 + i)}, {}, {}};
      c.subfiles.push_back(sub);
    }
    c.styles = styles;
    return c;
  }
};

// A record's payload: PID, FID, then `rest`.
std::vector<std::uint8_t> Ids(std::uint16_t family, std::uint16_t product, const std::vector<std::uint8_t>& rest = {}) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(product), static_cast<std::uint8_t>(product >> 8),
                                static_cast<std::uint8_t>(family), static_cast<std::uint8_t>(family >> 8)};
  for (const std::uint8_t byte : rest) out.push_back(byte);
  return out;
}

// The image a plan of a synthetic input makes: its subfiles' bytes are
// zeros.
std::string MadeOfZeros(const ImagePlan& plan) {
  static const std::vector<std::uint8_t> zeros(1 << 16);
  std::string out;
  EXPECT_TRUE(WritePlan(
      plan, [](std::size_t, std::uint64_t, std::uint64_t size) { return ByteView(zeros.data(), static_cast<std::size_t>(size)); },
      [&out](const std::uint8_t* bytes, std::size_t size) { out.append(reinterpret_cast<const char*>(bytes), size); }));
  return out;
}

// The subfiles an image's directory names, in its order, read whatever
// their bytes.
std::vector<std::string> NamesOf(const std::string& image) {
  ImgDirectory directory{ImgDirectory::Everything{}};
  Source whole = Source::Whole(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  std::string reason;
  EXPECT_EQ(directory.Step(whole, reason), Status::kFacts) << reason;
  std::vector<std::string> labels;
  for (const ImgSubfile& subfile : directory.subfiles()) labels.push_back(subfile.name + "." + subfile.type);
  return labels;
}

// An MPS record too short for what the builder reads of it is damage; a
// tile's record's last u32 is 0 in the image made; a style of a family
// with no map set stays when a map set is left out.
TEST(ImgBuilderTest, MpsRecordsAndStylesOfAnImageFromAnyMaker) {
  const std::vector<std::uint8_t> tile{0x41, 0xF7, 0xC4, 0x03};  // 63240001
  struct Case {
    const char* label;
    std::vector<std::pair<char, std::vector<std::uint8_t>>> records;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"an L record of 7 bytes", {{'L', {1, 0, 0x57, 0x04, 0x41, 0xF7, 0xC4}}}, "an L record of its MPS subfile is too short"},
      {"an L record of 8 bytes", {{'L', Ids(1111, 1, tile)}}, ""},
      {"an F record of 3 bytes", {{'F', {1, 0, 0x57}}}, "an F record of its MPS subfile is too short"},
      {"an F record of 4 bytes", {{'F', Ids(1111, 1)}}, ""},
  };
  for (const Case& c : cases) {
    const ImgContents contents = Synthetic{c.records, {{"63240001", "TRE"}}, {}}.Contents();
    const Reading<ImagePlan> plan = PlanImage({DeviceImage{0, &contents, {}, {}}}, Pinned());
    EXPECT_EQ(plan.reason, c.reason) << c.label;
  }

  // Another maker's L record, its last u32 not 0.
  std::vector<std::uint8_t> record = Ids(1111, 1, tile);
  for (const char ch : std::string("A\0B\0C\0", 6)) record.push_back(static_cast<std::uint8_t>(ch));
  record.insert(record.end(), {0x41, 0xF7, 0xC4, 0x03, 9, 9, 9, 9});
  const ImgContents other = Synthetic{{{'L', record}, {'F', Ids(1111, 1, {'A', 0})}}, {{"63240001", "TRE"}}, {}}.Contents();
  const std::string made = MadeOfZeros(PlanImage({DeviceImage{0, &other, {}, {}}}, Pinned()).facts);
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
  const Reading<ImgContents> back = ReadImgContents(source);
  ASSERT_EQ(back.status, Status::kFacts) << back.reason;
  // Its first record, L, as given but for its last u32.
  const ByteView mps(back.facts.mps.data(), back.facts.mps.size());
  ASSERT_EQ(mps.U16(1), record.size());
  for (std::size_t i = 0; i < record.size(); ++i) {
    EXPECT_EQ(mps.U8(3 + i), i + 4 < record.size() ? record[i] : 0) << "byte " << i;
  }

  // One map set's index, named otherwise, is named after its family ID.
  const ImgContents indexed = Synthetic{{{'L', Ids(1111, 1, tile)}}, {{"63240001", "TRE"}, {"OSMMAP  ", "MDR"}, {"OSMMAP  ", "SRT"}}, {}}
                                  .Contents();
  const std::string renamed = MadeOfZeros(PlanImage({DeviceImage{0, &indexed, {}, {}}}, Pinned()).facts);
  EXPECT_EQ(NamesOf(renamed), (std::vector<std::string>{"MAKEGMAP.MPS", "63240001.TRE", "00001111.MDR", "00001111.SRT"}));

  // Map sets 1111 and 2222, a style of each and one of 9999, which no map
  // set here has: left out, 2222 takes its own style alone.
  const ImgContents three = Synthetic{{{'L', Ids(1111, 1, tile)}, {'L', Ids(2222, 1, {0x42, 0xF7, 0xC4, 0x03})}},
                                      {{"63240001", "TRE"}, {"63240002", "TRE"}, {"00001111", "TYP"},
                                       {"00002222", "TYP"}, {"00009999", "TYP"}},
                                      {{2, {1111, 1}}, {3, {2222, 1}}, {4, {9999, 1}}}}.Contents();
  const std::string without = MadeOfZeros(PlanImage({DeviceImage{0, &three, {{2222, 1}}, {}}}, Pinned()).facts);
  EXPECT_EQ(NamesOf(without), (std::vector<std::string>{"MAKEGMAP.MPS", "63240001.TRE", "00001111.TYP", "00009999.TYP"}));
}

// A computer's map set that cannot go in, with why; one that can is
// joined in the order of its last tile.
TEST(ImgBuilderTest, AComputersMapSetIsRefusedWithWhyOrJoinedByItsLastTile) {
  struct Case {
    const char* label;
    std::optional<std::vector<std::uint8_t>> tdb_header;  // the map set's own where none
    bool tiles;
    bool device_image_as_tile;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no header block", std::vector<std::uint8_t>{}, true, false, "its TDB file has no header block"},
      {"another block first", std::vector<std::uint8_t>{0x4C, 6, 0, 1, 0, 0xD2, 0x04, 0x97, 0x01}, true, false,
       "its TDB file has no header block"},
      {"names cut short", std::vector<std::uint8_t>{0x50, 7, 0, 1, 0, 0xD2, 0x04, 0x97, 0x01, 'S'}, true, false,
       "its TDB file's header block is cut short before its names"},
      {"no tiles", std::nullopt, false, false, "none of its tiles is here"},
      {"a device image for a tile", std::nullopt, true, true, "a.img is a device image, not one of its tiles"},
  };
  for (const Case& c : cases) {
    Drop drop;
    ComputerMapSet set = drop.ComputerSet(false, false);
    if (c.tdb_header) set.tdb_header = *c.tdb_header;
    if (!c.tiles) set.tiles.clear();
    if (c.device_image_as_tile) {
      const std::size_t input = drop.Fixture("a.img");
      set.tiles[0] = {input, drop.Contents(input), "a.img"};
    }
    EXPECT_EQ(PlanImage({set}, Pinned()).reason, c.reason) << c.label;
  }

  // Tile 63240002 is its last: after an image whose last tile is 100.
  Drop drop;
  ImgContents before = Synthetic{{{'L', Ids(1111, 1, {100, 0, 0, 0})}}, {{"00000100", "TRE"}}, {}}.Contents();
  before.last_tile = 100;
  const std::size_t input = drop.Add("zeros", std::string(16 * 512 + 512, '\0'));
  const std::string made = drop.Write(PlanImage({drop.ComputerSet(false, false), DeviceImage{input, &before, {}, {}}}, Pinned()).facts);
  const std::vector<std::string> names = NamesOf(made);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[1], "00000100.TRE");
}

// The MPS of `image` with its V record's type letter made `type`.
std::string WithRecordType(std::string image, char from, char to) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  const Reading<ImgContents> r = ReadImgContents(source);
  for (const ImgSubfile& subfile : r.facts.subfiles) {
    if (subfile.type != "MPS") continue;
    const std::uint64_t start = SubfileOffset(r.facts.layout, subfile, 0);
    const std::size_t at = image.find(from, static_cast<std::size_t>(start));
    image[at] = to;
  }
  return image;
}

TEST(ImgBuilderTest, WhatCannotGoInIsRefusedWithWhy) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> images;  // name, bytes
    std::string reason;
  };
  const std::string a(EmbeddedFile("build/a.img"));
  const std::vector<Case> cases = {
      {"copies of one map set", {{"a", a}, {"a again", a}},
       "two of them hold 63240001.RGN: one tile number in two map sets, or one map set twice"},
      {"two map sets with one tile number",
       {{"first", std::string(EmbeddedFile("tiles/first.img"))}, {"second", std::string(EmbeddedFile("tiles/second.img"))}},
       "two of them hold 63240001.RGN: one tile number in two map sets, or one map set twice"},
      {"a locked map set", {{"locked", WithRecordType(a, 'V', 'U')}},
       "it is locked: its unlock codes are made for the image it came in, and would not unlock another. Leave it out, "
       "and keep its image on the device as it is"},
      {"a tile given as a device image", {{"tile", std::string(EmbeddedFile("img/tile.img"))}},
       "it is a map tile, not a device image: it has no MPS subfile"},
      {"a damaged MPS", {{"long record", std::string(EmbeddedFile("img/long-mps-record.img"))}},
       "a record of its MPS subfile runs past the end of the subfile"},
  };
  for (const Case& c : cases) {
    Drop drop;
    std::vector<BuildInput> inputs;
    for (const auto& [name, bytes] : c.images) {
      const std::size_t input = drop.Add(name, bytes);
      inputs.push_back(DeviceImage{input, drop.Contents(input), {}, {}});
    }
    const Reading<ImagePlan> plan = PlanImage(inputs, Pinned());
    EXPECT_EQ(plan.status, Status::kDamaged) << c.label;
    EXPECT_EQ(plan.reason, c.reason) << c.label;
  }
  // Named, the inputs are named in the reasons.
  Drop named;
  DeviceImage first = named.Image("a.img");
  first.label = "Garmin/a.img";
  DeviceImage again = named.Image("a.img");
  again.label = "Card/a.img";
  EXPECT_EQ(PlanImage({first, again}, Pinned()).reason,
            "Garmin/a.img and Card/a.img both hold 63240001.RGN: one tile number in two map sets, or one map set twice");
  DeviceImage tile{named.Add("tile", std::string(EmbeddedFile("img/tile.img"))), nullptr, {}, "Garmin/tile.img"};
  tile.contents = named.Contents(tile.input);
  EXPECT_EQ(PlanImage({tile}, Pinned()).reason, "Garmin/tile.img: it is a map tile, not a device image: it has no MPS subfile");

  Drop drop;
  BuildOptions long_description = Pinned();
  long_description.description = std::string(51, 'x');
  EXPECT_EQ(PlanImage({drop.Image("a.img")}, long_description).reason, "its description is longer than 50 characters");
}

}  // namespace
}  // namespace velkin
