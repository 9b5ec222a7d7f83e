// What every run of velkin prints first, and the masking of the one part
// of its output that changes between builds. Shared by the process tests.
#ifndef VELKIN_TESTS_EXPECTED_OUTPUT_H_
#define VELKIN_TESTS_EXPECTED_OUTPUT_H_

#include <cctype>
#include <string>

namespace velkin::testing {

constexpr char kBanner[] =
    "velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n"
    "(c) 2026 The velkin authors\r\n"
    "  Show Family ID of Garmin Map reading from TDB file.\r\n";

// The code address in an error report differs between builds: replaces its
// eight uppercase hex digits with XXXXXXXX.
inline std::string MaskAddress(std::string out) {
  const std::string marker = " at ";
  const auto report = out.find("Exception ");
  if (report == std::string::npos) return out;
  const auto at = out.find(marker, report);
  if (at == std::string::npos || at + marker.size() + 8 > out.size()) return out;
  const auto digits = at + marker.size();
  for (std::size_t i = digits; i < digits + 8; ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (std::isxdigit(c) == 0 || std::islower(c) != 0) return out;
  }
  return out.replace(digits, 8, "XXXXXXXX");
}

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_EXPECTED_OUTPUT_H_
