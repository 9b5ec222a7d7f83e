#include "garmin/tdb_header.h"

#include <algorithm>
#include <string>

#include "garmin/cp1252.h"

namespace velkin {
namespace {

// The first read: enough for the header of every TDB file seen, so one
// round does.
constexpr std::uint64_t kFirstFetch = 512;

}  // namespace

Reading<TdbFacts> ReadTdbHeader(Source& source) {
  const std::uint64_t size = source.size();
  if (size == 0) return Reading<TdbFacts>::Damaged("the file is empty");
  // The block's type and length, or as much of them as the file holds.
  const auto first = source.At(0, std::min<std::uint64_t>(size, 3), std::min(size, kFirstFetch));
  if (!first) return Reading<TdbFacts>::Needs(source);
  TdbFacts facts;
  if (first->U8(0) != kTdbHeaderBlock) return {Status::kFacts, facts, {}, {}};
  facts.has_header = true;
  if (size < 3) return Reading<TdbFacts>::Damaged("cut short in its header block", facts);

  const std::uint64_t block_end = 3 + std::uint64_t{first->U16(1)};
  const std::uint64_t held = std::min(block_end, size);
  const auto block = source.At(0, held);
  if (!block) return Reading<TdbFacts>::Needs(source);

  // What is missing once the block's bytes run out: the file ended, or the
  // block itself is too short for what a header holds.
  const std::string short_reason = held < block_end
      ? "cut short: its header block is " + std::to_string(block_end) + " bytes long, the file " + std::to_string(size)
      : std::string("its header block is too short to hold the map's names");
  if (!block->Holds(3, 2)) return Reading<TdbFacts>::Damaged(short_reason, facts);
  facts.product = block->U16(3);
  if (!block->Holds(5, 2)) return Reading<TdbFacts>::Damaged(short_reason, facts);
  facts.family = block->U16(5);
  // Past the version (u16 at 7), the names: a block that ends before them
  // ends inside the first.
  const ZString series = ReadZString(*block, 9);
  if (!series.ended) return Reading<TdbFacts>::Damaged(short_reason, facts);
  facts.series = Cp1252ToUtf8(series.text);
  // The product version (u16) lies between the two names.
  const ZString name = ReadZString(*block, series.next + 2);
  if (!name.ended) return Reading<TdbFacts>::Damaged(short_reason, facts);
  facts.name = Cp1252ToUtf8(name.text);
  return {Status::kFacts, facts, {}, {}};
}

}  // namespace velkin
