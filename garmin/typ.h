// A TYP file (the styles of a map set), alone or inside an image.
#ifndef VELKIN_GARMIN_TYP_H_
#define VELKIN_GARMIN_TYP_H_

#include <cstdint>

#include "garmin/bytes.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// A TYP's first bytes up to the end of its product ID: all a reader needs.
constexpr std::uint64_t kTypHeadSize = 0x33;

struct TypFacts {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
};

// The facts of a TYP's first bytes (`head` may be shorter than kTypHeadSize
// when the TYP is). Never kNeed.
Reading<TypFacts> ReadTypHead(const ByteView& head);

// A stand-alone TYP file.
Reading<TypFacts> ReadTyp(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_TYP_H_
