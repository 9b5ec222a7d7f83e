// The common CRC-32 (ISO-HDLC: zlib's crc32, PNG's, gzip's), computed a
// piece at a time.
#ifndef VELKIN_GARMIN_CRC32_H_
#define VELKIN_GARMIN_CRC32_H_

#include <cstddef>
#include <cstdint>

#include "garmin/bytes.h"

namespace velkin {

class Crc32 {
 public:
  void Update(const std::uint8_t* bytes, std::size_t count);
  void Update(const ByteView& bytes);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_CRC32_H_
