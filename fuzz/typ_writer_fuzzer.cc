// Fuzzes the writer of a TYP file: whole or in rounds, the same answer; the
// edits touch only the IDs at 0x2F and 0x31, and the copy reads back with
// the new IDs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/writer_fuzz.h"
#include "garmin/drive.h"
#include "garmin/typ.h"
#include "garmin/typ_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  Source whole = Source::Whole(data, size);
  const Reading<TypFacts> before = ReadTyp(whole);
  const FamilyChange change = ChangeFor(before.facts.family, before.facts.product, size);

  const Reading<Edits> once = TypEdits(whole, change);
  CheckAnswer(once);
  DriveStats stats;
  const Reading<Edits> rounds = DriveOver(
      data, size, [&change](Source& s) { return TypEdits(s, change); }, stats, 3);
  if (!stats.ranges_in_file || stats.rounds > 2 || stats.largest > kTypHeadSize) __builtin_trap();
  CheckSame(once, rounds);
  if (once.status != Status::kFacts) return 0;

  for (const Edit& e : once.facts) {
    if (e.offset < 0x2F || e.offset > 0x33 || e.bytes.size() > 0x33 - e.offset) __builtin_trap();
  }
  std::vector<std::uint8_t> copy(data, data + size);
  if (!ApplyEdits(once.facts, copy)) __builtin_trap();
  Source changed = Source::Whole(copy.data(), copy.size());
  const Reading<TypFacts> after = ReadTyp(changed);
  if (after.status != Status::kFacts || after.facts.family != change.new_family ||
      after.facts.product != change.NewProduct()) {
    __builtin_trap();
  }
  return 0;
}
