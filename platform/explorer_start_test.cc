/*
 * Runs one table of made-up start facts through IsExplorerStart and compares each verdict with the
 * expected one, so it needs no Windows host.
 */
#include "platform/explorer_start.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(IsExplorerStartTest, OnlyExplorerWithAConsoleOfItsOwnAndNothingRedirected) {
  // The first three rows vary only the spelling of the parent's name. Among the rest, some rows
  // break a single condition: the name, the process count or one of the three handles. Dropping
  // any one condition from the function therefore turns at least one row wrong.
  const struct {
    const char* label = "";
    StartFacts facts;
    bool explorer = false;
  } cases[] = {
      {"double-click or drop", {"explorer.exe", 1, true, true, true}, true},
      {"name in capitals, as XP lists it", {"EXPLORER.EXE", 1, true, true, true}, true},
      {"name with its folder", {"C:\\WINDOWS\\explorer.exe", 1, true, true, true}, true},
      {"from cmd, sharing its console", {"cmd.exe", 2, true, true, true}, false},
      {"from PowerShell", {"powershell.exe", 2, true, true, true}, false},
      {"cmd's start: a console of its own", {"cmd.exe", 1, true, true, true}, false},
      {"Wine from a Unix terminal: no parent", {"", 1, true, true, true}, false},
      {"Wine from a Unix shell with pipes", {"", 0, false, false, false}, false},
      {"explorer, but input redirected", {"explorer.exe", 1, false, true, true}, false},
      {"explorer, but output redirected", {"explorer.exe", 1, true, false, true}, false},
      {"explorer, but errors redirected", {"explorer.exe", 1, true, true, false}, false},
      {"explorer, but the console is shared", {"explorer.exe", 2, true, true, true}, false},
      {"explorer, but no console", {"explorer.exe", 0, false, false, false}, false},
      {"a program only named like it", {"myexplorer.exe", 1, true, true, true}, false},
      {"explorer.exe as a folder name", {"C:\\explorer.exe\\run.exe", 1, true, true, true}, false},
      {"explorer without its extension", {"explorer", 1, true, true, true}, false},
  };
  // EXPECT lets the loop go on after a mismatch, and the label tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(IsExplorerStart(c.facts), c.explorer) << c.label;
}

}  // namespace
}  // namespace velkin
