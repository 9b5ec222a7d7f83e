#include "garmin/drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velkin {
namespace {

// A reader that asks for `asks`, one list a round, then has its facts: the
// bytes it was given, added up, so a fetch of the wrong bytes shows.
struct Scripted {
  std::vector<std::vector<Range>> asks;
  Reading<int> operator()(Source& source) const {
    const std::size_t round = static_cast<std::size_t>(runs++);
    if (round < asks.size()) {
      Reading<int> r;
      r.status = Status::kNeed;
      r.need = asks[round];
      return r;
    }
    Reading<int> r;
    for (const auto& ranges : asks) {
      for (const Range& range : ranges) {
        const auto view = source.At(range.offset, range.size);
        for (std::uint64_t i = 0; view && i < range.size; ++i) r.facts += view->U8(i);
      }
    }
    return r;
  }
  mutable int runs = 0;
};

// The harness the readers' tests and fuzz targets rely on: it must flag a
// range outside the file or an empty one, and count what was fetched.
TEST(DriveTest, FetchesWhatIsAskedAndFlagsRangesOutsideTheFile) {
  const std::vector<std::uint8_t> file = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    std::vector<std::vector<Range>> asks;
    bool in_file;
    int rounds;
    std::uint64_t fetched, largest;
    int facts;
  };
  const Case cases[] = {
      {"two rounds inside", {{{0, 2}, {6, 2}}, {{2, 3}}}, true, 3, 7, 3, 1 + 2 + 7 + 8 + 3 + 4 + 5},
      {"up to the last byte", {{{7, 1}}}, true, 2, 1, 1, 8},
      {"one byte past the end", {{{7, 2}}}, false, 1, 0, 0, 0},
      {"starting past the end", {{{9, 1}}}, false, 1, 0, 0, 0},
      {"an empty range", {{{3, 0}}}, false, 1, 0, 0, 0},
      {"a need with no range", {{}}, false, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DriveStats stats;
    const auto got = DriveOver(file.data(), file.size(), Scripted{c.asks}, stats);
    EXPECT_EQ(stats.ranges_in_file, c.in_file) << c.name;
    EXPECT_EQ(stats.rounds, c.rounds) << c.name;
    EXPECT_EQ(stats.fetched, c.fetched) << c.name;
    EXPECT_EQ(stats.largest, c.largest) << c.name;
    if (c.in_file) {
      EXPECT_EQ(got.facts, c.facts) << c.name;
      EXPECT_EQ(stats.asked, c.asks) << c.name;
    }
  }
}

TEST(DriveTest, StopsAReaderThatKeepsAsking) {
  const std::vector<std::uint8_t> file(4, 0);
  DriveStats stats;
  const auto got = DriveOver(file.data(), file.size(), Scripted{std::vector<std::vector<Range>>(100, {{0, 1}})}, stats, 5);
  EXPECT_EQ(got.status, Status::kNeed);
  EXPECT_EQ(stats.rounds, 5);
}

}  // namespace
}  // namespace velkin
