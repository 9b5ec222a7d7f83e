// What every writer's fuzzer shares: the change asked for, and the check
// that a run in rounds comes to the answer of a run over the whole input.
#ifndef VELKIN_FUZZ_WRITER_FUZZ_H_
#define VELKIN_FUZZ_WRITER_FUZZ_H_

#include <cstddef>
#include <cstdint>

#include "garmin/family_change.h"
#include "garmin/reading.h"

namespace velkin {

// Changes the pair (`family`, `product`): the input's own when it has
// one, so that most runs get past the check of the pair. The new IDs come
// from the input's size; a new product ID for every other size.
inline FamilyChange ChangeFor(std::uint16_t family, std::uint16_t product, std::size_t size) {
  FamilyChange change{family, product, static_cast<std::uint16_t>(family + 1 + size % 65535), {}};
  if (size % 2 == 1) change.new_product = static_cast<std::uint16_t>(std::size_t{product} * 7 + size);
  return change;
}

// A whole-file run never asks for more, and gives a reason with a refusal.
template <typename Facts>
void CheckAnswer(const Reading<Facts>& r) {
  if (r.status == Status::kNeed) __builtin_trap();
  if (r.status == Status::kDamaged && (r.reason.empty() || !r.facts.empty())) __builtin_trap();
}

template <typename Facts>
void CheckSame(const Reading<Facts>& a, const Reading<Facts>& b) {
  if (a.status != b.status || a.reason != b.reason || !(a.facts == b.facts)) __builtin_trap();
}

}  // namespace velkin

#endif  // VELKIN_FUZZ_WRITER_FUZZ_H_
