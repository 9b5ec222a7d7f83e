/*
 * Tests the Info.xml edits by applying them to a text and comparing the whole result, so a byte
 * changed outside the IDs fails too. The expected texts are mkgmap's own builds with the other
 * IDs, or replacements made step by step in kTwoProducts. Refusals are tested by damaging a mkgmap
 * text or asking for IDs that do not fit it, and comparing the reason word for word. Edits and
 * Read put a source over the whole text and make a single call.
 */
#include "garmin/info_xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/changed_builds.h"

namespace velkin {
namespace {

// The Info.xml of mkgmap's .gmap bundle (--gmapi), one product:
//  <ID>1234</ID> in <MapProduct>, and in its <SubProduct>
//  <ID>1</ID> ... <Directory>Product1</Directory>
std::string Xml(const char* build) { return Build(build, "xml"); }

// A source over a whole file borrows its bytes, so the text must outlive the local source. A
// temporary argument does, since it lives to the end of the caller's full expression.
Reading<TextEdits> Edits(const std::string& text, const FamilyChange& change) {
  Source source = WholeOf(text);
  return InfoXmlEdits(source, change);
}

Reading<InfoXmlFacts> Read(const std::string& text) {
  Source source = WholeOf(text);
  return ReadInfoXml(source);
}

// A bundle of two products, written by hand the way other makers might:
// comments, attributes, CRLF, whitespace around the numbers, a <Directory>
// not named after its product, a self-closed element.
constexpr std::string_view kTwoProducts =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\r\n"
    "<!-- <ID>1</ID> -->\r\n"
    "<MapProduct xmlns=\"http://www.garmin.com/xmlschemas/MapProduct/v1\" note='a > b'>\r\n"
    "  <Name>Wege S&#252;d</Name>\r\n"
    "  <SubProduct>\r\n"
    "    <Name>Winter</Name>\r\n"
    "    <ID> 300 </ID>\r\n"
    "    <Directory>Product300</Directory>\r\n"
    "  </SubProduct>\r\n"
    "  <ID>\r\n    7\r\n  </ID>\r\n"
    "  <IDX/>\r\n"
    "  <SubProduct>\r\n"
    "    <ID>1</ID>\r\n"
    "    <Directory>Sommer</Directory>\r\n"
    "  </SubProduct>\r\n"
    "</MapProduct>\r\n";

TEST(InfoXmlWriterTest, GivesWhatMkgmapBuildsWithTheOtherIds) {
  for (const BuildChange& c : kBuildChanges) {
    const Reading<TextEdits> r = Edits(Xml(c.from), c.change);
    // ASSERT ends the test at the first refused pair, because the comparison below needs complete
    // facts; the message names the two builds.
    ASSERT_EQ(r.status, Status::kFacts) << c.from << " to " << c.to << ": " << r.reason;
    EXPECT_EQ(ApplyTextEdits(r.facts, Xml(c.from)), Xml(c.to)) << c.from << " to " << c.to;
  }
}

TEST(InfoXmlWriterTest, ChangesTheDigitsAloneWhateverTheirLength) {
  const std::string text(kTwoProducts);
  const Reading<InfoXmlFacts> facts = Read(text);
  ASSERT_EQ(facts.status, Status::kFacts) << facts.reason;
  EXPECT_EQ(facts.facts.family, 7);
  // File order, not ID order: 300 comes before 1. The family's <ID> stands between the two
  // products, so it has to be told from theirs by its parent element, and the <ID> inside the
  // leading XML comment must not count.
  EXPECT_EQ(facts.facts.products, (std::vector<InfoXmlProduct>{{300, "Product300"}, {1, "Sommer"}}));

  const struct {
    const char* label;
    // In brace order: the present FID and PID, then the new FID and the new PID, where {} leaves
    // the PID unchanged.
    FamilyChange change;
    std::vector<std::pair<std::string, std::string>> replaced;  // in file order
  } cases[] = {
      {"the FID alone", {7, 300, 54321, {}}, {{"    7\r\n", "    54321\r\n"}}},
      {"FID and PID: Product300 follows",
       {7, 300, 54321, 2},
       {{"<ID> 300 </ID>", "<ID> 2 </ID>"}, {"Product300", "Product2"}, {"    7\r\n", "    54321\r\n"}}},
      {"a directory of another name stays",
       {7, 1, 8, 65535},
       {{"    7\r\n", "    8\r\n"}, {"<ID>1</ID>", "<ID>65535</ID>"}}},
  };
  for (const auto& c : cases) {
    const Reading<TextEdits> r = Edits(text, c.change);
    ASSERT_EQ(r.status, Status::kFacts) << c.label << ": " << r.reason;
    std::string expected = text;
    // The search goes on behind the last replacement, so the pairs must stand in file order. That
    // also picks the right match: in the third case "<ID>1</ID>" occurs first in the leading XML
    // comment, but replacing the 7 has already moved the search past it.
    std::size_t at = 0;
    for (const auto& [before, after] : c.replaced) {
      at = expected.find(before, at);
      ASSERT_NE(at, std::string::npos) << c.label;
      expected.replace(at, before.size(), after);
      // Steps by the length of the new text, as the string has already changed: "Product300"
      // becoming "Product2" moves on 8 bytes, not 10.
      at += after.size();
    }
    EXPECT_EQ(ApplyTextEdits(r.facts, text), expected) << c.label;
  }
}

TEST(InfoXmlWriterTest, RefusesWhatItCannotFollowWithAReason) {
  const std::string mkgmaps = Xml("1234-1");
  // Asks for a new PID as well as a new FID, so the case that adds a <SubProduct> with the <ID> 2
  // collides with it.
  const FamilyChange change{1234, 1, 4321, 2};
  // Replaces the first match in a fresh copy of mkgmap's text. The searched text must occur there:
  // otherwise find gives npos and replace throws std::out_of_range.
  const auto with = [&](std::string_view before, std::string_view after) {
    std::string text = mkgmaps;
    text.replace(text.find(before), before.size(), after);
    return text;
  };
  // The byte offsets in the reasons depend on mkgmap's text, so another build of it can move them.
  // A tag cut short is reported where it starts: of 202 bytes kept, "<ID" takes 199 to 201. An
  // element left open is reported at the end of the text, 205. The UTF-16 text gives its length of
  // 6 because it holds zero bytes, at which a plain literal would be cut off. The size limit is
  // passed by one byte, 1048576 + 1.
  const struct {
    const char* label;
    std::string text;
    FamilyChange change;
    std::string reason;
  } cases[] = {
      {"another family", mkgmaps, {4321, 1, 1234, {}}, "its family <ID> is 1234, not 4321"},
      {"another product", mkgmaps, {1234, 2, 1234, 3}, "none of its <SubProduct>s has the <ID> 2"},
      {"a new PID another product has", with("</MapProduct>", "<SubProduct><ID>2</ID></SubProduct></MapProduct>"),
       change, "another of its <SubProduct>s has the <ID> 2 already"},
      {"a FID past 65535", with("<ID>1234</ID>", "<ID>65536</ID>"), change,
       "its family <ID> is not a number from 0 to 65535: \"65536\""},
      {"a FID in hex", with("<ID>1234</ID>", "<ID>0x4D2</ID>"), change,
       "its family <ID> is not a number from 0 to 65535: \"0x4D2\""},
      {"a FID with a comment in it", with("<ID>1234</ID>", "<ID>12<!-- -->34</ID>"), change,
       "its family <ID> is not a number from 0 to 65535: \"12<!-- -->34\""},
      {"an empty PID", with("<ID>1</ID>", "<ID/>"), change,
       "its <SubProduct>'s <ID> is not a number from 0 to 65535: \"\""},
      {"no family ID", with("<ID>1234</ID>", ""), change, "its <MapProduct> holds no family <ID>"},
      {"two family IDs", with("<ID>1234</ID>", "<ID>1234</ID><ID>1234</ID>"), change,
       "its <MapProduct> holds 2 family <ID>s"},
      {"a product with two IDs", with("<ID>1</ID>", "<ID>1</ID><ID>1</ID>"), change,
       "a <SubProduct> holds 2 <ID>s, not one"},
      {"a product with two directories", with("<BaseMap>", "<Directory/><BaseMap>"), change,
       "a <SubProduct> holds 2 <Directory>s"},
      {"another root", with("MapProduct xmlns", "Map xmlns"), change,
       "not the Info.xml of a map set: its root is <Map>, not <MapProduct>"},
      {"entities of its own", "<!DOCTYPE m [<!ENTITY f \"1234\">]>" + mkgmaps, change,
       "it declares entities of its own (a DOCTYPE with [...])"},
      {"an element never closed", with("</SubProduct>", ""), change,
       "not well-formed XML: </MapProduct> closes no element at byte 420"},
      {"cut short in a tag", mkgmaps.substr(0, 202), change, "not well-formed XML: <ID never ends at byte 199"},
      {"cut short after a tag", mkgmaps.substr(0, 205), change, "not well-formed XML: <ID> never closes at byte 205"},
      {"a comment never closed", with("<Name>", "<!-- <Name>"), change,
       "not well-formed XML: a \"<!--\" that never ends at byte 108"},
      {"a second root", mkgmaps + "<MapProduct/>", change, "not well-formed XML: a second root element at byte 446"},
      {"no elements", "<?xml version=\"1.0\"?>", change, "not the Info.xml of a map set: it holds no <MapProduct>"},
      {"UTF-16", std::string("\xFF\xFE<\0M\0", 6), change, "not well-formed XML: a \"<\" that starts no tag at byte 2"},
      {"empty", "", change, "the file is empty"},
      {"too large", std::string(kMaxInfoXmlBytes + 1, ' '), change,
       "too large for the Info.xml of a map set (1048577 bytes)"},
  };
  for (const auto& c : cases) {
    const Reading<TextEdits> r = Edits(c.text, c.change);
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, with the label
    // telling which one failed.
    EXPECT_EQ(r.status, Status::kDamaged) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
  }
}

}  // namespace
}  // namespace velkin
