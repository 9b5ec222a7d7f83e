// The host-independent part of TFileStream: the position is kept here and
// handed to each positioned read, so seeking needs no system call.
#include "platform/platform.h"

namespace velkin {

std::int64_t TFileStream::Seek(std::int32_t offset, SeekOrigin origin) {
  const std::int64_t target = (origin == soCurrent ? position_ : 0) + offset;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

}  // namespace velkin
