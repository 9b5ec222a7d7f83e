// The header block of a map's TDB file: product and family ID, and names.
#ifndef VELKIN_GARMIN_TDB_HEADER_H_
#define VELKIN_GARMIN_TDB_HEADER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// Type of a TDB file's first block when it is the header.
constexpr std::uint8_t kTdbHeaderBlock = 0x50;

struct TdbFacts {
  // False when the first byte is not 0x50: still a TDB file to velkin, which
  // reads bytes 5 and 6 whatever they hold, but with no names to show.
  bool has_header = false;
  // Each set once read; a header cut short leaves the later ones unset.
  std::optional<std::uint16_t> product;
  std::optional<std::uint16_t> family;
  std::optional<std::string> series;  // UTF-8
  std::optional<std::string> name;    // UTF-8
};

// Reads the first block alone. A header cut short comes back damaged, with
// what could be read in its facts.
Reading<TdbFacts> ReadTdbHeader(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_TDB_HEADER_H_
