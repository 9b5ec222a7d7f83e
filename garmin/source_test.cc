/*
 * Checks a source that holds a file's bytes in pieces, and the views it hands out. Most tests make
 * a 100-byte source, give it some ranges, then look at one side of the result: whether At finds a
 * range, what TakeNeeds lists after an At that failed, or how many bytes held() counts. Byte n has
 * the value n, so what a view shows can be checked from its offset alone, however the pieces were
 * cut, joined or ordered. The last tests read small byte arrays through views directly, at and
 * past their ends.
 */
#include "garmin/source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velkin {
namespace {

// The cast keeps the low 8 bits. The offsets used here stay below 256, so no two bytes of a piece
// are alike and a byte in the wrong place shows.
std::vector<std::uint8_t> Counting(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t i = from; i < from + count; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return bytes;
}

// Bytes of a 100-byte file whose byte n is n, given in pieces.
void GiveRange(Source& source, std::uint64_t offset, std::uint64_t count) {
  // These bytes end with this call, yet the tests read them through views later: the source has to
  // keep a copy of its own. A piece may also run past the file, as {90, 50} does with bytes 90 to
  // 139.
  const std::vector<std::uint8_t> bytes = Counting(offset, count);
  source.Give(offset, bytes.data(), bytes.size());
}

TEST(SourceTest, HoldsARangeOnlyWhenGivenPiecesCoverIt) {
  // A Range is an offset and a size, not a start and an end: {10, 20} is bytes 10 to 29. So {15,
  // 16}, which ends with byte 30, is one byte too long, while {15, 5} lies inside.
  const struct {
    const char* label;
    std::vector<Range> given;
    Range asked;
    bool held;
  } cases[] = {
      {"nothing given", {}, {0, 1}, false},
      {"exact piece", {{10, 20}}, {10, 20}, true},
      {"inside a piece", {{10, 20}}, {15, 5}, true},
      {"one byte past a piece", {{10, 20}}, {15, 16}, false},
      {"touching pieces join", {{10, 20}, {30, 10}}, {25, 10}, true},
      {"pieces given last first", {{30, 10}, {10, 20}}, {10, 30}, true},
      {"overlapping pieces join", {{10, 20}, {5, 30}, {34, 10}}, {5, 39}, true},
      {"a gap between pieces", {{10, 20}, {31, 10}}, {25, 10}, false},
      {"a piece over the end is cut", {{90, 50}}, {90, 10}, true},
      {"a piece of one byte", {{10, 20}, {30, 1}}, {10, 21}, true},
      {"past the end is never held", {{90, 50}}, {95, 10}, false},
      {"an empty range is always held", {}, {40, 0}, true},
      {"even at the end", {}, {100, 0}, true},
  };
  for (const auto& c : cases) {
    Source source(100);
    for (const Range& r : c.given) GiveRange(source, r.offset, r.size);
    const auto view = source.At(c.asked.offset, c.asked.size);
    EXPECT_EQ(view.has_value(), c.held) << c.label;
    if (view && c.held) {
      // Checking each byte shows that joined pieces also have their contents in order: {25, 10}
      // over {10, 20} and {30, 10} crosses the seam at byte 30.
      for (std::uint64_t i = 0; i < c.asked.size; ++i) {
        ASSERT_EQ(view->U8(i), static_cast<std::uint8_t>(c.asked.offset + i)) << c.label << " byte " << i;
      }
    }
  }
}

TEST(SourceTest, NeedsOnlyWhatIsMissingSortedAndJoined) {
  const struct {
    const char* label;
    std::vector<Range> given;
    std::vector<Range> asked;  // size = count; fetch given separately below
    // Bytes to ask for from the start of a missing range, when that is more than the range itself:
    // {10, 5} with 40 needs {10, 40}, and {90, 5} with 40 stops at the file's end, {90, 10}. With
    // 0 just the range is asked for.
    std::uint64_t fetch;
    // Asks that touch or overlap become one: {10, 10} ends at 20, where {20, 5} starts, giving
    // {10, 15}; {50, 10} and {55, 10} give {50, 15}.
    std::vector<Range> needs;
  } cases[] = {
      {"all missing", {}, {{10, 5}}, 0, {{10, 5}}},
      {"fetch more than asked", {}, {{10, 5}}, 40, {{10, 40}}},
      {"fetch cut to the file", {}, {{90, 5}}, 40, {{90, 10}}},
      {"the gaps around held pieces", {{20, 10}, {40, 10}}, {{10, 50}}, 0, {{10, 10}, {30, 10}, {50, 10}}},
      {"a piece where the range starts", {{10, 10}}, {{10, 30}}, 0, {{20, 20}}},
      {"asks sorted and joined", {}, {{50, 10}, {10, 10}, {20, 5}, {55, 10}}, 0, {{10, 15}, {50, 15}}},
      {"an ask inside another", {}, {{50, 10}, {55, 2}}, 0, {{50, 10}}},
      {"past the end: none", {}, {{95, 10}}, 0, {}},
  };
  for (const auto& c : cases) {
    Source source(100);
    for (const Range& r : c.given) GiveRange(source, r.offset, r.size);
    // The needs of all failed asks gather in the source until they are taken. An ask past the
    // file's end fails too but adds no need, as no fetch could meet it.
    for (const Range& r : c.asked) EXPECT_FALSE(source.At(r.offset, r.size, c.fetch).has_value()) << c.label;
    EXPECT_EQ(source.TakeNeeds(), c.needs) << c.label;
    EXPECT_TRUE(source.TakeNeeds().empty()) << c.label << ": taken once";
  }
}

// What the page fetched: a piece past the file's end is dropped, and one
// over it cut.
TEST(SourceTest, HoldsOnlyBytesOfTheFile) {
  const struct {
    const char* label;
    std::vector<Range> given;
    // Distinct bytes, not the sum of the sizes: {10, 20} and {20, 20} share bytes 20 to 29, so 30
    // are held, not 40.
    std::uint64_t held;
  } cases[] = {
      {"inside", {{10, 20}}, 20},
      {"overlapping pieces count once", {{10, 20}, {20, 20}}, 30},
      {"over the end", {{90, 50}}, 10},
      {"at the end", {{100, 10}}, 0},
      {"past the end", {{120, 10}}, 0},
  };
  for (const auto& c : cases) {
    Source source(100);
    for (const Range& r : c.given) GiveRange(source, r.offset, r.size);
    EXPECT_EQ(source.held(), c.held) << c.label;
  }
}

TEST(SourceTest, AWholeFileHoldsEverythingAndCopiesNothing) {
  const std::vector<std::uint8_t> file = Counting(0, 100);
  // The source borrows these bytes, so the file's vector has to outlive it and every view taken
  // from it.
  Source source = Source::Whole(file.data(), file.size());
  const auto view = source.At(40, 60);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->U8(0), 40);
  // This range would end at 101, one past the file. It fails, and the check below shows that it
  // leaves nothing to fetch.
  EXPECT_FALSE(source.At(40, 61).has_value());
  EXPECT_TRUE(source.TakeNeeds().empty());
  // Giving bytes to a whole source stores nothing: held() stays 0, as it does not count the
  // borrowed file.
  GiveRange(source, 0, 10);
  EXPECT_EQ(source.held(), 0u);
}

// A reader lets go of what it has read: what lies outside the range stays
// held, with its bytes where they were, and what lies inside is asked for
// again.
TEST(SourceTest, DropForgetsOnlyTheRangeDropped) {
  const struct {
    const char* label;
    std::vector<Range> given;
    Range dropped;
    std::vector<Range> held;  // what the source then holds, and nothing else
  } cases[] = {
      {"a whole piece", {{10, 20}}, {10, 20}, {}},
      {"the middle of a piece", {{10, 20}}, {15, 5}, {{10, 5}, {20, 10}}},
      {"its start", {{10, 20}}, {0, 15}, {{15, 15}}},
      {"its end", {{10, 20}}, {25, 50}, {{10, 15}}},
      {"across pieces", {{10, 10}, {30, 10}, {50, 10}}, {15, 40}, {{10, 5}, {55, 5}}},
      {"between pieces", {{10, 10}, {30, 10}}, {20, 10}, {{10, 10}, {30, 10}}},
      {"nothing", {{10, 20}}, {12, 0}, {{10, 20}}},
      {"past the end of the file", {{90, 10}}, {95, 1000}, {{90, 5}}},
      {"from past the end", {{90, 10}}, {100, 10}, {{90, 10}}},
  };
  for (const auto& c : cases) {
    Source source(100);
    for (const Range& r : c.given) GiveRange(source, r.offset, r.size);
    source.Drop(c.dropped.offset, c.dropped.size);
    // The kept ranges don't overlap, so their sizes add up to what held() must give. After {15,
    // 40} is dropped from three pieces, {10, 5} and {55, 5} remain: 10 bytes, and any more would
    // be a leftover.
    std::uint64_t total = 0;
    for (const Range& r : c.held) {
      total += r.size;
      const auto view = source.At(r.offset, r.size);
      ASSERT_TRUE(view.has_value()) << c.label << ": " << r.offset;
      for (std::uint64_t i = 0; i < r.size; ++i) {
        ASSERT_EQ(view->U8(i), static_cast<std::uint8_t>(r.offset + i)) << c.label << " byte " << r.offset + i;
      }
    }
    EXPECT_EQ(source.held(), total) << c.label;
    // An empty drop leaves its first byte held, as byte 12 is in the case "nothing", and an offset
    // of 100 is past the file whatever was dropped, so neither can be checked this way.
    if (c.dropped.size > 0 && c.dropped.offset < 100) {
      EXPECT_FALSE(source.At(c.dropped.offset, 1).has_value()) << c.label;
    }
  }
  // A borrowed whole file is kept: it costs nothing.
  const std::vector<std::uint8_t> file = Counting(0, 100);
  Source whole = Source::Whole(file.data(), file.size());
  whole.Drop(0, 100);
  EXPECT_TRUE(whole.At(0, 100).has_value());
}

TEST(ByteViewTest, ReadsLittleEndianThroughTheKeyAndGivesZeroPastTheEnd) {
  const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xFF};
  const ByteView view(bytes, sizeof bytes);
  EXPECT_EQ(view.U16(0), 0x1234);
  EXPECT_EQ(view.U32(0), 0x56781234u);
  EXPECT_EQ(view.U16(4), 0x00FF) << "the byte past the end reads 0";
  // The offset is 2^64 - 2, so the third and fourth bytes would wrap round to offsets 0 and 1 and
  // bring in 0x34 and 0x12.
  EXPECT_EQ(view.U32(~std::uint64_t{0} - 1), 0u) << "no overflow near the top";
  EXPECT_TRUE(view.Holds(5, 0));
  EXPECT_FALSE(view.Holds(4, 2));
  // 1 plus this count wraps to 0, so comparing the sum with the view's size would wrongly pass.
  EXPECT_FALSE(view.Holds(1, ~std::uint64_t{0}));
  const ByteView keyed = view.Keyed(0xFF);
  // The key 0xFF flips every bit: 0x34 and 0x12 become 0xCB and 0xED, still low byte first.
  EXPECT_EQ(keyed.U16(0), 0xEDCB);
  EXPECT_EQ(keyed.U8(4), 0x00);
  EXPECT_EQ(keyed.U8(5), 0x00) << "past the end is 0, not the key";
}

TEST(ByteViewTest, ZStringsStopAtTheirZeroOrTheViewsEnd) {
  // The length is given because the text holds a zero, at which the string would otherwise end.
  const std::string text("ab\0cd", 5);
  const ByteView view(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const ZString first = ReadZString(view, 0);
  EXPECT_EQ(first.text, "ab");
  EXPECT_TRUE(first.ended);
  // The next string starts after the zero: two letters and the zero make 3.
  EXPECT_EQ(first.next, 3u);
  const ZString last = ReadZString(view, first.next);
  EXPECT_EQ(last.text, "cd");
  EXPECT_FALSE(last.ended);
  // A start beyond the view's 5 bytes gives an empty text.
  EXPECT_EQ(ReadZString(view, 9).text, "");
}

}  // namespace
}  // namespace velkin
