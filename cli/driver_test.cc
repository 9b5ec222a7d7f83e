#include "cli/driver.h"

#include <gtest/gtest.h>

namespace velkin::cli {
namespace {

// What a window opened from Explorer shows before it closes.
TEST(ClosingLinesTest, TellHowToUseVelkinOnlyWhenGivenNothing) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(ClosingLines(0), (Lines{"Drop .tdb files onto velkin.exe, or run it from a command prompt.",
                                    "Press Enter to close this window."}));
  EXPECT_EQ(ClosingLines(1), Lines{"Press Enter to close this window."});
  EXPECT_EQ(ClosingLines(3), Lines{"Press Enter to close this window."});
}

}  // namespace
}  // namespace velkin::cli
