// What every Garmin reader's fuzzer checks: a run over the whole input
// never asks for more, and the page's way, from nothing in rounds, asks
// only for bounded ranges inside the file, ends in a few rounds, and comes
// to the same answer.
#ifndef VELKIN_FUZZ_GARMIN_FUZZ_H_
#define VELKIN_FUZZ_GARMIN_FUZZ_H_

#include <cstddef>
#include <cstdint>

#include "garmin/drive.h"
#include "garmin/source.h"
#include "json/facts_json.h"

namespace velkin {

// `max_held`: the most bytes the source may hold after any round, for a
// reader that lets go of what it has read.
template <typename Read>
void CheckReader(const std::uint8_t* data, std::size_t size, Read read, int max_rounds, std::uint64_t max_range,
                 std::uint64_t max_held = UINT64_MAX) {
  Source whole = Source::Whole(data, size);
  // Each run has a reader of its own: one that keeps state from round to
  // round must not carry the first run's into the second.
  Read first = read;
  const auto once = first(whole);
  if (once.status == Status::kNeed) __builtin_trap();
  if (once.status == Status::kDamaged && once.reason.empty()) __builtin_trap();

  DriveStats stats;
  const auto rounds = DriveOver(data, size, read, stats, max_rounds + 1);
  if (!stats.ranges_in_file || stats.rounds > max_rounds || stats.largest > max_range) __builtin_trap();
  if (stats.most_held > max_held) __builtin_trap();
  if (ToJson(rounds) != ToJson(once)) __builtin_trap();
}

}  // namespace velkin

#endif  // VELKIN_FUZZ_GARMIN_FUZZ_H_
