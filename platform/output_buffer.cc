/*
 * Collects text in a fixed array and passes it to the sink when the array fills, at a line end if
 * so configured, or on Flush.
 */
#include "platform/output_buffer.h"

#include <algorithm>
#include <cstring>

namespace velkin {

void OutputBuffer::Write(std::string_view text) {
  // Most texts fit without filling the buffer: one copy, nothing to hand on.
  if (text.size() < kSize - used_ && io_result_ == 0) {
    std::memcpy(data_ + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  while (!text.empty() && io_result_ == 0) {
    const std::size_t n = std::min(text.size(), kSize - used_);
    std::memcpy(data_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
    // Flushing a full buffer here keeps used_ below kSize between calls, so each pass has room for
    // at least one byte.
    if (used_ == kSize) Flush();
  }
}

void OutputBuffer::EndLine() {
  Write("\r\n");
  if (flush_at_line_end_) Flush();
}

int OutputBuffer::Flush() {
  if (used_ != 0) {
    const int error = sink_.Write(data_, used_);
    // Emptied even after a refusal, so the block is never sent twice.
    used_ = 0;
    if (io_result_ == 0) io_result_ = error;
  }
  return io_result_;
}

int OutputBuffer::TakeIoResult() {
  const int result = io_result_;
  io_result_ = 0;
  return result;
}

}  // namespace velkin
