// Files that the unit tests read, built into the test program.
#ifndef VELKIN_TESTS_EMBEDDED_FILES_H_
#define VELKIN_TESTS_EMBEDDED_FILES_H_

#include <string_view>

namespace velkin::testing {

// The bytes of a file embedded by cmake/embed-files.cmake, by its path
// under the folder it was embedded from ("img/gmapsupp.img"). Throws
// std::out_of_range for a name that was not embedded.
std::string_view EmbeddedFile(std::string_view name);

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_EMBEDDED_FILES_H_
