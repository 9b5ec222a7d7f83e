// The program's fixed texts. Scripts compare them byte for byte.
#ifndef VELKIN_CLI_TEXTS_H_
#define VELKIN_CLI_TEXTS_H_

#include <string_view>

namespace velkin::cli {

constexpr std::string_view kBanner1 = "velkin v. 1.0 compiled 19.02.2013 12:50:58";
constexpr std::string_view kBanner2 = "(c) 2026 The velkin authors";
constexpr std::string_view kBanner3 = "  Show Family ID of Garmin Map reading from TDB file.";
constexpr std::string_view kWrongArgumentCount = "Wrong number of arguments.";
constexpr std::string_view kUsage1 = "Usage:";
constexpr std::string_view kUsage2 = "  velkin <filename(s).tdb>";
constexpr std::string_view kFile = "File ";
constexpr std::string_view kFamilyIdStart = "  FID: ";
constexpr std::string_view kNotTdbFile = "  is not a TDB file.";
constexpr std::string_view kDoesNotExist = " does not exist";
// Last, only in a console window opened for the run alone (Explorer).
constexpr std::string_view kDropHint = "Drop .tdb files onto velkin.exe, or run it from a command prompt.";
constexpr std::string_view kPressEnter = "Press Enter to close this window.";

}  // namespace velkin::cli

#endif  // VELKIN_CLI_TEXTS_H_
