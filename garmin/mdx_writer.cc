/*
 * Finds the records of one FID and PID pair in an MDX file and collects the edits that give them
 * the new IDs. Step calls Run over whatever the source holds; Run checks the header once, then
 * reads the records a piece at a time, and asks for more bytes when some are missing. Progress is
 * kept in next_ and edits_ between steps, so a writer must stay with the source it began on.
 */
#include "garmin/mdx_writer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velkin {
namespace {

constexpr char kSignature[] = "Midx";

// The sum is in 64 bits, so even the largest 32-bit count cannot wrap. With the count as index it
// gives the end of the records.
std::uint64_t RecordAt(std::uint64_t index) { return kMdxHeadSize + index * kMdxRecordSize; }

}  // namespace

// At least one record a piece: a piece under 12 bytes would otherwise give 0, and the loop in Run
// would not advance.
MdxWriter::MdxWriter(const FamilyChange& change, std::uint64_t piece)
    // No more than the most records a file can count.
    : change_(change), records_per_piece_(std::clamp<std::uint64_t>(piece / kMdxRecordSize, 1, 0xFFFFFFFFu)) {}

Reading<Edits> MdxWriter::Step(Source& source) {
  // Once answered, further steps repeat the answer without touching the source, whose records may
  // have been dropped.
  if (answer_) return *answer_;
  Reading<Edits> r = Run(source);
  // Waits for the header, as pieces of it fetched so far are still needed until it has been
  // checked.
  if (head_done_) source.Drop(0, RecordAt(next_));
  if (r.status != Status::kNeed) answer_ = r;
  return r;
}

Reading<Edits> MdxWriter::Run(Source& source) {
  const std::uint64_t size = source.size();
  if (!head_done_) {
    // Only the header is required here, but the first records are fetched along with it, which
    // saves a round.
    const std::uint64_t first = std::min(size, RecordAt(records_per_piece_));
    const auto head = source.At(0, std::min(size, kMdxHeadSize), first);
    if (!head) return Reading<Edits>::Needs(source);
    const std::string_view signature(kSignature);
    // Compares no more than the file has, so a file of just "Mid" is reported as cut short, not as
    // another format.
    if (!head->Matches(0, signature.substr(0, std::min<std::size_t>(head->size(), signature.size())))) {
      return Reading<Edits>::Damaged("not an MDX file: no \"Midx\" at byte 0");
    }
    if (size < kMdxHeadSize) return Reading<Edits>::Damaged("cut short in its header");
    const std::uint64_t record_size = head->U32(6);
    if (record_size != kMdxRecordSize) {
      return Reading<Edits>::Damaged("its records are " + std::to_string(record_size) + " bytes long, not 12");
    }
    count_ = head->U32(10);
    const std::uint64_t end = RecordAt(count_);
    if (end > size) {
      return Reading<Edits>::Damaged("cut short: its " + std::to_string(count_) + " records end at byte " +
                                     std::to_string(end) + ", the file at " + std::to_string(size));
    }
    if (end < size) {
      return Reading<Edits>::Damaged("its " + std::to_string(count_) + " records end at byte " + std::to_string(end) +
                                     ", the file goes on to byte " + std::to_string(size));
    }
    head_done_ = true;
  }
  // The end of the records equals the file's size by now, so an empty result from At means bytes
  // not yet fetched, not a range outside the file.
  while (next_ < count_) {
    const std::uint64_t n = std::min(records_per_piece_, count_ - next_);
    const auto records = source.At(RecordAt(next_), n * kMdxRecordSize);
    if (!records) return Reading<Edits>::Needs(source);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t at = i * kMdxRecordSize;
      if (records->U16(at + 4) != change_.product || records->U16(at + 6) != change_.family) continue;
      std::uint64_t offset = RecordAt(next_ + i) + 6;
      std::vector<std::uint8_t> bytes = U16Bytes(change_.new_family);
      if (change_.new_product) {
        // The PID lies just before the FID: one edit of both.
        const std::vector<std::uint8_t> product = U16Bytes(*change_.new_product);
        bytes.insert(bytes.begin(), product.begin(), product.end());
        offset -= 2;
      }
      edits_.push_back({offset, std::move(bytes)});
    }
    // Moves on only after the whole piece is read, so a later step neither skips a record nor
    // edits it twice.
    next_ += n;
  }
  if (edits_.empty()) {
    return Reading<Edits>::Damaged("none of its " + std::to_string(count_) + " records is of FID " +
                                   std::to_string(change_.family) + ", PID " + std::to_string(change_.product));
  }
  return {Status::kFacts, edits_, {}, {}};
}

}  // namespace velkin
