// Text output through a fixed 128-byte buffer, as standard output uses it.
#ifndef VELKIN_PLATFORM_OUTPUT_BUFFER_H_
#define VELKIN_PLATFORM_OUTPUT_BUFFER_H_

#include <cstddef>
#include <string_view>

namespace velkin {

// Where a block goes, of at most OutputBuffer::kSize bytes. Write delivers
// all `size` bytes or fails.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Returns 0, or the system's error code when the block was refused.
  virtual int Write(const char* data, std::size_t size) = 0;
};

class OutputBuffer {
 public:
  static constexpr std::size_t kSize = 128;

  // `flush_at_line_end` is set for a console (a character device), where
  // each line must show at once; files and pipes get only full blocks.
  OutputBuffer(OutputSink& sink, bool flush_at_line_end)
      : sink_(sink), flush_at_line_end_(flush_at_line_end) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Both are ignored while the I/O result holds an error, as in Pascal I/O.
  void Write(std::string_view text);
  void EndLine();  // CR LF

  // Hands on whatever is buffered. A refused block is dropped and its
  // error code kept as the I/O result. Returns the I/O result.
  int Flush();

  int IoResult() const { return io_result_; }
  // Returns the I/O result and resets it to 0.
  int TakeIoResult();

 private:
  OutputSink& sink_;
  const bool flush_at_line_end_;
  int io_result_ = 0;
  std::size_t used_ = 0;
  char data_[kSize] = {};
};

}  // namespace velkin

#endif  // VELKIN_PLATFORM_OUTPUT_BUFFER_H_
