/*
 * Drives OutputBuffer against a sink that records blocks in memory and can refuse chosen ones. The
 * tests check where the block boundaries fall with and without flushing at line ends, and how an
 * error is held, blocks later writes and is cleared. Comparing the recorded blocks, not just the
 * joined text, shows when each one was handed on.
 */
#include "platform/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin {
namespace {

// Records each block handed on; refuses the blocks numbered in `fail_at`.
class RecordingSink : public OutputSink {
 public:
  std::vector<std::string> blocks;
  std::vector<std::size_t> fail_at;
  int error = 28;

  int Write(const char* data, std::size_t size) override {
    // Numbers start at 0 and count refused calls too, so a later block keeps its own number after
    // a refusal.
    const std::size_t number = calls_++;
    for (std::size_t f : fail_at)
      if (f == number) return error;
    blocks.emplace_back(data, size);
    return 0;
  }

 private:
  std::size_t calls_ = 0;
};

std::string Joined(const std::vector<std::string>& blocks) {
  std::string all;
  for (const auto& b : blocks) all += b;
  return all;
}

TEST(OutputBufferTest, FileOrPipeGetsOnlyFullBlocksThenTheRestAtFlush) {
  RecordingSink sink;
  OutputBuffer out(sink, /*flush_at_line_end=*/false);
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    out.Write("File map.tdb");
    out.EndLine();
    expected += "File map.tdb\r\n";
  }
  // Each line is 14 bytes, so 20 lines make 280: two full blocks now, and 24 bytes left for the
  // final flush.
  ASSERT_EQ(sink.blocks.size(), expected.size() / 128);
  for (const auto& b : sink.blocks) EXPECT_EQ(b.size(), 128u);
  EXPECT_EQ(out.Flush(), 0);
  EXPECT_EQ(Joined(sink.blocks), expected);
  EXPECT_EQ(sink.blocks.back().size(), expected.size() % 128);
}

TEST(OutputBufferTest, ConsoleGetsEveryLineAndEveryFullBlock) {
  RecordingSink sink;
  OutputBuffer out(sink, /*flush_at_line_end=*/true);
  out.Write("a");
  EXPECT_TRUE(sink.blocks.empty());  // no line end yet
  out.EndLine();
  out.Write(std::string(300, 'x'));
  out.EndLine();
  // The 300 bytes split into 128, 128 and 44; the line end joins the last 44 before the flush.
  const std::vector<std::string> expected = {
      "a\r\n", std::string(128, 'x'), std::string(128, 'x'), std::string(44, 'x') + "\r\n"};
  EXPECT_EQ(sink.blocks, expected);
  EXPECT_EQ(out.Flush(), 0);
  EXPECT_EQ(sink.blocks.size(), 4u);  // nothing left to hand on
}

TEST(OutputBufferTest, BlockThatFillsExactlyIsHandedOnAtOnce) {
  RecordingSink sink;
  OutputBuffer out(sink, false);
  // 126 bytes plus CR LF make exactly 128, so the block goes out with no Flush call and no
  // flushing at line ends.
  out.Write(std::string(126, 'x'));
  out.EndLine();
  ASSERT_EQ(sink.blocks.size(), 1u);
  EXPECT_EQ(sink.blocks[0], std::string(126, 'x') + "\r\n");
}

TEST(OutputBufferTest, RefusedBlockIsDroppedAndLaterWritesIgnoredUntilTaken) {
  // Any code counts, 1 too (EPERM; ERROR_INVALID_FUNCTION on Windows).
  for (const int error : {28, 1}) {
    SCOPED_TRACE(error);
    RecordingSink sink;
    sink.fail_at = {0};
    sink.error = error;
    OutputBuffer out(sink, true);
    out.Write("lost");
    out.EndLine();
    EXPECT_EQ(out.IoResult(), error);
    out.Write("also lost");
    out.EndLine();
    EXPECT_TRUE(sink.blocks.empty());
    // The buffer is empty by now, so this returns the held error without calling the sink.
    EXPECT_EQ(out.Flush(), error);

    EXPECT_EQ(out.TakeIoResult(), error);
    EXPECT_EQ(out.IoResult(), 0);
    out.Write("kept");
    out.EndLine();
    EXPECT_EQ(sink.blocks, std::vector<std::string>{"kept\r\n"});
  }
}

TEST(OutputBufferTest, FailureOfTheFinalFlushIsReported) {
  RecordingSink sink;
  sink.fail_at = {1};
  OutputBuffer out(sink, false);
  // 128 bytes go out as block 0; the other two wait for Flush, which sends them as block 1, the
  // refused one.
  out.Write(std::string(130, 'x'));
  EXPECT_EQ(out.IoResult(), 0);  // the first full block went out
  EXPECT_EQ(out.Flush(), 28);
  EXPECT_EQ(sink.blocks, std::vector<std::string>{std::string(128, 'x')});
}

}  // namespace
}  // namespace velkin
