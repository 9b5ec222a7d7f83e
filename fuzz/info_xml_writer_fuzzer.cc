// Fuzzes the reader and writer of a .gmap bundle's Info.xml: whole or in
// rounds, the same answer; each edit replaces digits with digits, and the
// copy reads back with the new IDs and every other product as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/writer_fuzz.h"
#include "garmin/drive.h"
#include "garmin/info_xml_writer.h"

namespace {

// Empty text fails too, so an edit that replaces nothing, or puts nothing in place of digits, is
// caught.
bool Digits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  Source whole = Source::Whole(data, size);
  const Reading<InfoXmlFacts> before = ReadInfoXml(whole);
  if (before.status == Status::kNeed || (before.status == Status::kDamaged && before.reason.empty())) {
    __builtin_trap();
  }
  const std::uint16_t product = before.facts.products.empty() ? 0 : before.facts.products.front().id;
  // The new family ID always differs from the old: 1 to 65535 is added, modulo 65536. Family 1234
  // with a size of 500 gives 1735, and the even size leaves new_product unset.
  const FamilyChange change = ChangeFor(before.facts.family, product, size);

  const Reading<TextEdits> once = InfoXmlEdits(whole, change);
  CheckAnswer(once);
  DriveStats stats;
  // The limit of 3 is one above the 2 rounds allowed, so that a round too many can show in
  // stats.rounds.
  const Reading<TextEdits> rounds = DriveOver(
      data, size, [&change](Source& s) { return InfoXmlEdits(s, change); }, stats, 3);
  if (!stats.ranges_in_file || stats.rounds > 2) __builtin_trap();
  CheckSame(once, rounds);
  if (once.status != Status::kFacts) return 0;

  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const TextEdit& e : once.facts) {
    // Subtracting avoids a sum that could wrap, and the check must come before substr, which
    // throws when the offset is past the end.
    if (e.offset > size || e.length > size - e.offset) __builtin_trap();
    if (!Digits(text.substr(e.offset, e.length)) || !Digits(e.text)) __builtin_trap();
  }
  const auto copy = ApplyTextEdits(once.facts, text);
  if (!copy) __builtin_trap();
  // The source is built on the copy's own buffer, so the copy has to stay alive and unchanged
  // while it is read.
  Source changed = Source::Whole(reinterpret_cast<const std::uint8_t*>(copy->data()), copy->size());
  const Reading<InfoXmlFacts> after = ReadInfoXml(changed);
  if (after.status != Status::kFacts || after.facts.family != change.new_family ||
      after.facts.products.size() != before.facts.products.size()) {
    __builtin_trap();
  }
  // Products are paired by position, which the equal counts checked above keep in bounds. Each one
  // that had the old ID must have the new one, duplicates included.
  for (std::size_t i = 0; i < after.facts.products.size(); ++i) {
    const InfoXmlProduct& was = before.facts.products[i];
    const InfoXmlProduct& is = after.facts.products[i];
    if (was.id != change.product) {
      if (!(is == was)) __builtin_trap();
    } else if (is.id != change.NewProduct()) {
      __builtin_trap();
    }
  }
  return 0;
}
