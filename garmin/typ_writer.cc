/*
 * Turns a change of IDs into edits of a TYP's head: the present pair must match, then the edits
 * are tried on a copy and read back before they are returned. TypEdits only fetches the head and
 * leaves the rest to TypHeadEdits.
 */
#include "garmin/typ_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "garmin/typ.h"

namespace velkin {
namespace {

constexpr std::uint64_t kFamilyOffset = 0x2F;
// Two bytes, 0x31 and 0x32, so the product ID ends just where kTypHeadSize does.
constexpr std::uint64_t kProductOffset = 0x31;

}  // namespace

Reading<Edits> TypHeadEdits(const ByteView& head, const FamilyChange& change) {
  const Reading<TypFacts> before = ReadTypHead(head);
  if (before.status != Status::kFacts) return Reading<Edits>::Damaged(before.reason);
  if (before.facts.family != change.family || before.facts.product != change.product) {
    return Reading<Edits>::Damaged(OtherFamilyReason(before.facts.family, before.facts.product, change));
  }
  Edits edits{{kFamilyOffset, U16Bytes(change.new_family)}};
  if (change.new_product) edits.push_back({kProductOffset, U16Bytes(*change.new_product)});

  // ReadTypHead has checked that the head holds kTypHeadSize bytes.
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(kTypHeadSize));
  // U8 gives decoded bytes, so the copy can be read back without a key, and `head` stays as it
  // was.
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = head.U8(i);
  ApplyEdits(edits, copy);
  const Reading<TypFacts> after = ReadTypHead(ByteView(copy.data(), copy.size()));
  if (after.status != Status::kFacts || after.facts.family != change.new_family ||
      after.facts.product != change.NewProduct()) {
    return Reading<Edits>::Damaged("its changed head does not read back as FID " + std::to_string(change.new_family) +
                                   ", PID " + std::to_string(change.NewProduct()));
  }
  return {Status::kFacts, edits, {}, {}};
}

Reading<Edits> TypEdits(Source& source, const FamilyChange& change) {
  // A shorter file is asked only for what it has, so ReadTypHead can give the reason.
  const auto head = source.At(0, std::min(source.size(), kTypHeadSize));
  if (!head) return Reading<Edits>::Needs(source);
  return TypHeadEdits(*head, change);
}

}  // namespace velkin
