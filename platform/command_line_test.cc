#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLineTest, Table) {
  const std::string long_arg(5000, 'L');
  const struct {
    std::string line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"velkin", {"velkin"}},
      {"velkin a.tdb b.tdb", {"velkin", "a.tdb", "b.tdb"}},
      {"  velkin\ta.tdb\r\n b.tdb  ", {"velkin", "a.tdb", "b.tdb"}},
      // Every byte from 0x01 to 0x20 separates; 0x21 does not.
      {"a\x01" "b\x1F" "c d!e", {"a", "b", "c", "d!e"}},
      // Bytes from 0x80 up are text (a signed compare would split here).
      {"v caf\xE9.tdb \xA0x \xFF", {"v", "caf\xE9.tdb", "\xA0x", "\xFF"}},
      {"v \"my map.tdb\"", {"v", "my map.tdb"}},
      {"v ab\"c d\"e.tdb", {"v", "abc de.tdb"}},
      {"v \"a\"\"b\"", {"v", "ab"}},
      {"v a\"\"b", {"v", "ab"}},
      // No escape character: a backslash is an ordinary byte.
      {"v C:\\maps\\x.tdb \"C:\\my maps\\\" y", {"v", "C:\\maps\\x.tdb", "C:\\my maps\\", "y"}},
      {"v a\\\"b c\"", {"v", "a\\b c"}},
      // An unclosed quote runs to the end of the line.
      {"v \"open to the end", {"v", "open to the end"}},
      // A pair of quotes where an argument would begin is skipped.
      {"v \"\" a", {"v", "a"}},
      {"v \"\"\"\" a \"\"", {"v", "a"}},
      {"v \"\"a", {"v", "a"}},
      {"v \"\"\" x", {"v", " x"}},
      {"v \" \"", {"v", " "}},
      {"v a \"", {"v", "a"}},
      {"\"C:\\Program Files\\velkin.exe\" m.tdb", {"C:\\Program Files\\velkin.exe", "m.tdb"}},
      // A NUL ends the line.
      {std::string("v a\0b", 5), {"v", "a"}},
      // Long arguments are kept whole.
      {"v " + long_arg + " \"" + long_arg + "\"", {"v", long_arg, long_arg}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace velkin
