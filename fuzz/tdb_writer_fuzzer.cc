// Fuzzes the writer of a TDB file: whole or in rounds of small pieces, the
// same answer; the edits touch only the IDs at 3 and 5 and the CRC's bytes
// in the last block, and the copy reads back with the new IDs and the CRC
// of its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/writer_fuzz.h"
#include "garmin/crc32.h"
#include "garmin/drive.h"
#include "garmin/tdb_header.h"
#include "garmin/tdb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkin;
  constexpr std::uint64_t kPiece = 61;
  Source whole = Source::Whole(data, size);
  const Reading<TdbFacts> header = ReadTdbHeader(whole);
  const FamilyChange change = ChangeFor(header.facts.family.value_or(0), header.facts.product.value_or(0), size);

  Source source = Source::Whole(data, size);
  const Reading<Edits> once = TdbWriter(change).Step(source);
  CheckAnswer(once);

  // A piece a round, after the header block (up to 3 + 65535 bytes).
  DriveStats stats;
  const int max_rounds = static_cast<int>(size / kPiece) + 4;
  const Reading<Edits> rounds = DriveOver(
      data, size, [writer = TdbWriter(change, kPiece)](Source& s) mutable { return writer.Step(s); }, stats,
      max_rounds + 1);
  if (!stats.ranges_in_file || stats.rounds > max_rounds || stats.largest > 3 + 65535 + kPiece) {
    __builtin_trap();
  }
  CheckSame(once, rounds);
  if (once.status != Status::kFacts) return 0;

  // The 0x54 block ends the file: the bytes it may change are at these.
  if (size < 3 + kTdbChecksumLength || data[size - 23] != kTdbChecksumBlock) __builtin_trap();
  const std::uint64_t payload = size - kTdbChecksumLength;
  std::vector<std::uint64_t> allowed = {3, 4, 5, 6};
  for (const std::uint64_t at : kTdbCrcBytes) allowed.push_back(payload + at);
  std::vector<std::uint8_t> copy(data, data + size);
  for (const Edit& e : once.facts) {
    for (std::uint64_t i = 0; i < e.bytes.size(); ++i) {
      if (std::find(allowed.begin(), allowed.end(), e.offset + i) == allowed.end()) __builtin_trap();
    }
  }
  if (!ApplyEdits(once.facts, copy)) __builtin_trap();

  Source changed = Source::Whole(copy.data(), copy.size());
  const Reading<TdbFacts> after = ReadTdbHeader(changed);
  if (after.status != Status::kFacts || after.facts.family != change.new_family ||
      after.facts.product != change.NewProduct() || after.facts.series != header.facts.series ||
      after.facts.name != header.facts.name) {
    __builtin_trap();
  }
  Crc32 crc;
  crc.Update(copy.data(), static_cast<std::size_t>(size - 23));
  const std::uint32_t stored = static_cast<std::uint32_t>(copy[payload + 2]) << 24 |
                               static_cast<std::uint32_t>(copy[payload + 9]) << 16 |
                               static_cast<std::uint32_t>(copy[payload + 12]) << 8 | copy[payload + 17];
  if (stored != crc.value()) __builtin_trap();
  return 0;
}
