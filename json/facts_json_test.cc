/*
 * Checks the JSON text of each kind of reading against whole expected strings, so key order,
 * commas and the absence of spaces all count. The readings are built by hand and no map file is
 * read. Between them the cases take each status through the writers, with absent values, empty
 * lists and numbers at the ends of their ranges.
 */
#include "json/facts_json.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

TEST(JsonStringTest, EscapesWhatJsonForbidsAndKeepsUtf8) {
  // The strings are std::string because one input starts with a NUL, which would end a C string at
  // once; it is built with an explicit length of 3. The UTF-8 literals are split before the "d",
  // which would otherwise be read as one more hex digit of the escape.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"Topo Alps", R"("Topo Alps")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\maps", R"("C:\\maps")"},
      {"a\nb\tc", R"("a\u000ab\u0009c")"},
      {std::string("\0\x1F\x7F", 3), R"("\u0000\u001f\u007f")"},
      {"S\xC3\xBC" "d \xE2\x82\xAC", "\"S\xC3\xBC" "d \xE2\x82\xAC\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(ToJsonTest, NeedAndDamageAreTheSameForEveryReader) {
  Reading<TypFacts> need;
  need.status = Status::kNeed;
  need.need = {{0, 512}, {4096, 96}};
  EXPECT_EQ(ToJson(need), R"({"need":[[0,512],[4096,96]]})");
  // 17179869184 is 2^34, which would come out as 0 if the offset were cut to 32 bits.
  need.need = {{17179869184u, 1}};
  EXPECT_EQ(ToJson(need), R"({"need":[[17179869184,1]]})") << "offsets past 4 GiB";
  // Each overload has its own branch for a need, so one reader's answer does not vouch for
  // another's.
  Reading<ImgFacts> img_need;
  img_need.status = Status::kNeed;
  img_need.need = {{512, 4096}};
  EXPECT_EQ(ToJson(img_need), R"({"need":[[512,4096]]})");
  Reading<TdbFacts> tdb_need;
  tdb_need.status = Status::kNeed;
  tdb_need.need = {{0, 512}};
  EXPECT_EQ(ToJson(tdb_need), R"({"need":[[0,512]]})");

  // The reason holds quotes, which must be escaped as any other text is.
  EXPECT_EQ(ToJson(Reading<ImgFacts>::Damaged("its \"directory\" ends")), R"({"damaged":"its \"directory\" ends"})");
  EXPECT_EQ(ToJson(Reading<TypFacts>::Damaged("cut short")), R"({"damaged":"cut short"})");
}

TEST(ToJsonTest, TdbFacts) {
  TdbFacts full;
  full.has_header = true;
  full.product = 1;
  full.family = 53000;
  full.series = "Topo \"Alps\" 2026";
  full.name = "Topo Alps";
  EXPECT_EQ(ToJson(Reading<TdbFacts>{Status::kFacts, full, {}, {}}),
            R"({"tdb":{"header":true,"product":1,"family":53000,"series":"Topo \"Alps\" 2026","name":"Topo Alps"}})");

  // A default reading counts as facts with no header, and no other key may appear.
  EXPECT_EQ(ToJson(Reading<TdbFacts>{}), R"({"tdb":{"header":false}})");

  // Series and name stay unset, as in a header cut short after the family: their keys must be
  // missing, not null.
  TdbFacts part;
  part.has_header = true;
  part.product = 1;
  part.family = 1234;
  EXPECT_EQ(ToJson(Reading<TdbFacts>::Damaged("cut short", part)),
            R"({"damaged":"cut short","tdb":{"header":true,"product":1,"family":1234}})");
  // No facts are passed, so has_header is false and the "tdb" object is left out.
  EXPECT_EQ(ToJson(Reading<TdbFacts>::Damaged("the file is empty")), R"({"damaged":"the file is empty"})");

  // Into a string kept from call to call, as for 10,000 maps' header
  // blocks: each answer whole, nothing of the last one's left.
  std::string out;
  // The longer answer goes first: without the clear, its text would stand in front of the short
  // one.
  ToJson(Reading<TdbFacts>{Status::kFacts, full, {}, {}}, out);
  ToJson(Reading<TdbFacts>{}, out);
  EXPECT_EQ(out, R"({"tdb":{"header":false}})");
}

TEST(ToJsonTest, ImgAndTypFacts) {
  ImgFacts img;
  img.has_mps = true;
  // Two entries show the comma between them, and the empty name must appear as "" rather than be
  // left out.
  img.families = {{1234, 1, "Topo Alps", 2}, {53000, 3, "", 1}};
  img.styles = {{1234, 1}, {53000, 3}};
  EXPECT_EQ(ToJson(Reading<ImgFacts>{Status::kFacts, img, {}, {}}),
            R"({"img":{"mps":true,"families":[{"family":1234,"product":1,"name":"Topo Alps","tiles":2},)"
            R"({"family":53000,"product":3,"name":"","tiles":1}],)"
            R"("styles":[{"family":1234,"product":1},{"family":53000,"product":3}]}})");
  EXPECT_EQ(ToJson(Reading<ImgFacts>{}), R"({"img":{"mps":false,"families":[],"styles":[]}})");
  // 65535 is the largest 16-bit family and would show as -1 if it were taken as signed.
  EXPECT_EQ(ToJson(Reading<TypFacts>{Status::kFacts, {65535, 3}, {}, {}}), R"({"typ":{"family":65535,"product":3}})");
}

TEST(ToJsonTest, TilesOfTdbFilesAndImages) {
  TdbTileFacts tdb;
  tdb.overview = 63240000;
  // Bounds west of Greenwich and south of the equator are negative.
  tdb.tiles = {{63240001, 63240000, {560753050, 95443718, 560633777, -2147483647 - 1, 32}}, {63240002, 63240000, {0, 1, -1, 0, 32}}};
  // The lowest 32-bit value checks that the sign is split off without overflow. The second number
  // of each tile and the last of its bounds are not part of the row.
  EXPECT_EQ(ToJson(Reading<TdbTileFacts>{Status::kFacts, tdb, {}, {}}),
            R"({"tiles":{"bits":32,"overview":63240000,"list":[[63240001,560753050,95443718,560633777,-2147483648,null,null],)"
            R"([63240002,0,1,-1,0,null,null]]}})");
  // A missing overview is written as null, whereas a missing TDB header field loses its key.
  EXPECT_EQ(ToJson(Reading<TdbTileFacts>{}), R"({"tiles":{"bits":32,"overview":null,"list":[]}})");
  EXPECT_EQ(ToJson(Reading<TdbTileFacts>::Damaged("cut short", tdb)),
            R"({"damaged":"cut short","tiles":{"bits":32,"overview":63240000,"list":[[63240001,560753050,95443718,)"
            R"(560633777,-2147483648,null,null],[63240002,0,1,-1,0,null,null]]}})");

  // The three tiles have both optionals, only a map set, and only bounds, so each run of nulls is
  // seen alone with the other columns in place.
  ImgTileFacts img;
  // Has no key in the tiles object, so the expected text does not show it.
  img.has_mps = true;
  img.tiles = {{63240001, TileMapSet{1234, 1}, TileBounds{2190441, 373475, 2189975, 372827, 24}},
               {63240002, TileMapSet{53000, 3}, std::nullopt},
               {63240003, std::nullopt, TileBounds{-5, -6, -7, -8388608, 24}}};
  EXPECT_EQ(ToJson(Reading<ImgTileFacts>{Status::kFacts, img, {}, {}}),
            R"({"tiles":{"bits":24,"overview":null,"list":[[63240001,2190441,373475,2189975,372827,1234,1],)"
            R"([63240002,null,null,null,null,53000,3],[63240003,-5,-6,-7,-8388608,null,null]]}})");
  // The need stands alone, without an empty "tiles" object beside it.
  Reading<ImgTileFacts> need;
  need.status = Status::kNeed;
  need.need = {{512, 33}};
  EXPECT_EQ(ToJson(need), R"({"need":[[512,33]]})");
}

}  // namespace
}  // namespace velkin
