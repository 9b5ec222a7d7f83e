// Runs a restartable reader the way the page does: start with nothing,
// fetch what each round asks for, run it again.
#ifndef VELKIN_GARMIN_DRIVE_H_
#define VELKIN_GARMIN_DRIVE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

struct DriveStats {
  int rounds = 0;                 // runs of the reader
  std::uint64_t fetched = 0;      // bytes asked for, all rounds together
  std::uint64_t largest = 0;      // the largest single range asked for
  bool ranges_in_file = true;     // every range asked for was non-empty and inside the file
  std::uint64_t most_held = 0;    // the most bytes the source held after a run of the reader
  std::vector<std::vector<Range>> asked;  // the ranges of each round that asked, in order
};

// How a failed test shows a range: offset and size in hexadecimal, as a
// dump of the file would.
inline void PrintTo(const Range& range, std::ostream* out) {
  *out << std::hex << "{0x" << range.offset << ", 0x" << range.size << "}" << std::dec;
}

// `read(Source&)` is the reader, called again each round: one that keeps
// state from round to round keeps it in `read`. `fetch(offset, size, bytes)` fills `bytes`
// with the file's bytes there. Stops after `max_rounds` runs when the reader
// keeps asking.
template <typename Read, typename Fetch>
auto Drive(std::uint64_t file_size, Read read, Fetch fetch, DriveStats& stats, int max_rounds = 64) {
  Source source(file_size);
  std::vector<std::uint8_t> bytes;
  for (;;) {
    auto reading = read(source);
    ++stats.rounds;
    stats.most_held = std::max(stats.most_held, source.held());
    if (reading.status != Status::kNeed || stats.rounds >= max_rounds) return reading;
    if (reading.need.empty()) stats.ranges_in_file = false;
    stats.asked.push_back(reading.need);
    for (const Range& range : reading.need) {
      if (range.size == 0 || range.offset > file_size || range.size > file_size - range.offset) {
        stats.ranges_in_file = false;
        return reading;
      }
      stats.fetched += range.size;
      if (range.size > stats.largest) stats.largest = range.size;
      bytes.assign(static_cast<std::size_t>(range.size), 0);
      fetch(range.offset, range.size, bytes);
      source.Give(range.offset, bytes.data(), bytes.size());
    }
  }
}

// Drive() over a file held in memory, `size` bytes at `data`.
template <typename Read>
auto DriveOver(const std::uint8_t* data, std::size_t size, Read read, DriveStats& stats, int max_rounds = 64) {
  return Drive(
      size, read,
      [data](std::uint64_t offset, std::uint64_t, std::vector<std::uint8_t>& bytes) {
        std::copy_n(data + offset, bytes.size(), bytes.begin());
      },
      stats, max_rounds);
}

}  // namespace velkin

#endif  // VELKIN_GARMIN_DRIVE_H_
