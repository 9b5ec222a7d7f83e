// Fuzzes the writer of an MDX file: whole or in rounds of a few records,
// the same answer; the edits touch only the PID and FID of records, and in
// the copy every record of the pair has the new IDs, every other record is
// as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/writer_fuzz.h"
#include "garmin/drive.h"
#include "garmin/mdx_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  constexpr std::uint64_t kPiece = 3 * kMdxRecordSize;
  const ByteView view(data, size);
  // The pair of the first record, when there is one.
  const FamilyChange change = ChangeFor(view.U16(kMdxHeadSize + 6), view.U16(kMdxHeadSize + 4), size);

  Source whole = Source::Whole(data, size);
  const Reading<Edits> once = MdxWriter(change).Step(whole);
  CheckAnswer(once);
  DriveStats stats;
  const int max_rounds = static_cast<int>(size / kPiece) + 3;
  const Reading<Edits> rounds = DriveOver(
      data, size, [writer = MdxWriter(change, kPiece)](Source& s) mutable { return writer.Step(s); }, stats,
      max_rounds + 1);
  if (!stats.ranges_in_file || stats.rounds > max_rounds || stats.largest > kMdxHeadSize + kPiece) __builtin_trap();
  CheckSame(once, rounds);
  if (once.status != Status::kFacts) return 0;

  for (const Edit& e : once.facts) {
    for (std::uint64_t i = 0; i < e.bytes.size(); ++i) {
      const std::uint64_t at = e.offset + i;
      if (at < kMdxHeadSize || (at - kMdxHeadSize) % kMdxRecordSize < 4 || (at - kMdxHeadSize) % kMdxRecordSize > 7) {
        __builtin_trap();
      }
    }
  }
  std::vector<std::uint8_t> copy(data, data + size);
  if (!ApplyEdits(once.facts, copy)) __builtin_trap();
  const ByteView changed(copy.data(), copy.size());
  for (std::uint64_t at = kMdxHeadSize; at < size; at += kMdxRecordSize) {
    const bool of_pair = view.U16(at + 4) == change.product && view.U16(at + 6) == change.family;
    const std::uint16_t product = of_pair ? change.NewProduct() : view.U16(at + 4);
    const std::uint16_t family = of_pair ? change.new_family : view.U16(at + 6);
    if (changed.U16(at + 4) != product || changed.U16(at + 6) != family) __builtin_trap();
  }
  return 0;
}
