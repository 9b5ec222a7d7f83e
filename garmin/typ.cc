/*
 * Reads the family and product IDs from the fixed-size start of a TYP file. ReadTyp obtains those
 * bytes from a source, or returns what to fetch, and ReadTypHead checks signature, size and
 * declared header length in that order before it reads the IDs.
 */
#include "garmin/typ.h"

#include <algorithm>
#include <string>

namespace velkin {
namespace {

constexpr std::uint64_t kSignatureOffset = 0x02;
constexpr std::uint64_t kFamilyOffset = 0x2F;
constexpr std::uint64_t kProductOffset = 0x31;
constexpr char kSignature[] = "GARMIN TYP";

}  // namespace

Reading<TypFacts> ReadTypHead(const ByteView& head) {
  // A file shorter than the signature is judged on the part it holds.
  const std::string_view signature(kSignature);
  const ByteView held = head.Sub(kSignatureOffset, signature.size());
  // A 6-byte file holds 4 signature bytes; if they match, it passes here and is reported as cut
  // short below.
  if (!held.Matches(0, signature.substr(0, held.size()))) {
    return Reading<TypFacts>::Damaged("not a TYP file: no \"GARMIN TYP\" at byte 2");
  }
  if (!head.Holds(0, kTypHeadSize)) return Reading<TypFacts>::Damaged("cut short before its family ID");
  if (head.U16(0) < kTypHeadSize) {
    return Reading<TypFacts>::Damaged("its header (" + std::to_string(head.U16(0)) +
                                      " bytes) is too short to hold a family ID");
  }
  return {Status::kFacts, {head.U16(kFamilyOffset), head.U16(kProductOffset)}, {}, {}};
}

Reading<TypFacts> ReadTyp(Source& source) {
  // At refuses a range past the file's end without noting a need, so the count is cut to the file.
  const auto head = source.At(0, std::min(source.size(), kTypHeadSize));
  if (!head) return Reading<TypFacts>::Needs(source);
  return ReadTypHead(*head);
}

}  // namespace velkin
