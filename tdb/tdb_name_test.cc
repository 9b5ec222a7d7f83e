/*
 * Runs a table of accepted and refused names through the check; no file is opened, as only
 * spelling matters.
 */
#include "tdb/tdb_name.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(IsTdbFileNameTest, EndsInDotTdbInAnyCase) {
  // The last name's 0xC4 is "D" with the high bit set; its literal is split because the hex escape
  // would take "b" as a digit.
  const struct {
    std::string_view name;
    bool tdb;
  } cases[] = {
      {"map.tdb", true},       {"MAP.TDB", true},         {"map.Tdb", true},      {".tdb", true},
      {"dir.x/map.tdb", true}, {"C:\\maps\\a.TDB", true}, {"a:b.tdb", true},      {"map.tdb.bak", false},
      {"maptdb", false},       {"map.", false},           {"map.tdb ", false},    {"map", false},
      {"", false},             {"tdb", false},            {"map.td", false},      {"map.tdbx", false},
      {"x.tdb/", false},       {"x.tdb\\y", false},       {"map.t\xC4" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTdbFileName(c.name), c.tdb) << c.name;
}

}  // namespace
}  // namespace velkin
