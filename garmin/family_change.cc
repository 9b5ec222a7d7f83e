/*
 * Applies lists of edits to a file's contents: over the bytes in place where the length stays,
 * into a new string where it may change. Both ways refuse a list with an edit outside the
 * contents.
 */
#include "garmin/family_change.h"

#include <algorithm>
#include <cstddef>

namespace velkin {
namespace {

template <typename Bytes>
bool ApplyTo(const Edits& edits, Bytes& bytes) {
  const std::uint64_t size = bytes.size();
  // Every edit is checked before the first is written, or a refusal could leave half of them
  // applied. Subtracting from size cannot wrap, as the offset is tested first.
  for (const Edit& e : edits) {
    if (e.offset > size || e.bytes.size() > size - e.offset) return false;
  }
  for (const Edit& e : edits) {
    std::copy(e.bytes.begin(), e.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(e.offset));
  }
  return true;
}

}  // namespace

std::string OtherFamilyReason(std::uint16_t family, std::uint16_t product, const FamilyChange& change) {
  return "it holds FID " + std::to_string(family) + ", PID " + std::to_string(product) + ", not FID " +
         std::to_string(change.family) + ", PID " + std::to_string(change.product);
}

bool ApplyEdits(const Edits& edits, std::vector<std::uint8_t>& bytes) { return ApplyTo(edits, bytes); }
bool ApplyEdits(const Edits& edits, std::string& bytes) { return ApplyTo(edits, bytes); }

std::optional<std::string> ApplyTextEdits(const TextEdits& edits, std::string_view text) {
  std::string out;
  std::uint64_t at = 0;
  for (const TextEdit& e : edits) {
    // `at` is where the last replaced stretch ended, so a smaller offset means an overlap or a
    // wrong order.
    if (e.offset < at || e.offset > text.size() || e.length > text.size() - e.offset) return std::nullopt;
    out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(e.offset - at)));
    out.append(e.text);
    at = e.offset + e.length;
  }
  out.append(text.substr(static_cast<std::size_t>(at)));
  return out;
}

}  // namespace velkin
