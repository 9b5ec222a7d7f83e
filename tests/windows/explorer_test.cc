// velkin.exe as a Windows user meets it: double-clicked, or handed files
// dropped onto it in Explorer. This program is built as explorer.exe, so
// that it stands where Explorer would: it starts velkin.exe with a console
// of its own, reads that console's screen, and types Enter into it.
//
// Under Wine a console of its own needs a display (xvfb-run gives one).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/expected_output.h"
#include "tests/temp_dir.h"
#include "tests/windows/beside_me.h"
#include "tests/windows/win32_handle.h"

namespace velkin::testing {
namespace {

// Far above any healthy run: past it, a run has hung.
constexpr DWORD kTimeLimitMs = 20000;

// The console's rows above the cursor, each without its trailing blanks
// and ended by "\n". A console moves to a new line on LF alone, so the
// report's bare LF shows as a line end like any other.
std::string Screen(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return "";
  std::string text;
  for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
    std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
    DWORD n = 0;
    ReadConsoleOutputCharacterA(console, &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &n);
    row.resize(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  return text;
}

void PressEnter(HANDLE console_input) {
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
    keys[i].EventType = KEY_EVENT;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = VK_RETURN;
    key.uChar.AsciiChar = '\r';
  }
  DWORD written = 0;
  EXPECT_TRUE(WriteConsoleInputA(console_input, keys, 2, &written));
}

struct ConsoleRun {
  std::string screen;       // all the window showed before Enter
  bool waited = false;      // still there a second after its last line
  DWORD exit_code = 0;
};

// Starts velkin.exe with `arguments` and a console of its own, as Explorer
// does, and presses Enter once its window asks for it.
ConsoleRun RunFromExplorer(const std::string& arguments, const std::string& cwd) {
  ConsoleRun run;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const std::string exe = BesideMe("velkin.exe");
  std::string command_line = "\"" + exe + "\" " + arguments;
  if (!CreateProcessA(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      cwd.c_str(), &startup, &process)) {
    ADD_FAILURE() << "CreateProcessA " << exe << ": " << GetLastError();
    return run;
  }
  Handle thread{process.hThread}, child{process.hProcess};

  // Reading its console means joining it, and a second process on the
  // console would rightly keep velkin.exe from waiting. So join while it
  // is suspended, keep handles to the screen and the input, and leave
  // before it runs on: its own look at the console finds it alone.
  FreeConsole();
  bool joined = false;
  for (DWORD waited = 0; !joined && waited < kTimeLimitMs; waited += 5) {
    SuspendThread(thread.h);
    joined = AttachConsole(process.dwProcessId) != 0;
    if (!joined) {
      ResumeThread(thread.h);
      Sleep(5);
    }
  }
  Handle screen{CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)};
  Handle input{CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr)};
  FreeConsole();
  if (joined) ResumeThread(thread.h);
  if (!joined) {
    ADD_FAILURE() << "could not join velkin.exe's console";
    TerminateProcess(child.h, 255);
    return run;
  }

  // Its last line is the prompt, or, should it not wait, there is none
  // and it ends.
  const DWORD started = GetTickCount();
  while (WaitForSingleObject(child.h, 20) == WAIT_TIMEOUT && GetTickCount() - started < kTimeLimitMs &&
         Screen(screen.h).find("Press Enter") == std::string::npos) {
  }
  run.screen = Screen(screen.h);
  run.waited = WaitForSingleObject(child.h, 1000) == WAIT_TIMEOUT;
  PressEnter(input.h);
  if (WaitForSingleObject(child.h, kTimeLimitMs) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "velkin.exe still running after Enter; killed";
    TerminateProcess(child.h, 255);
    WaitForSingleObject(child.h, kTimeLimitMs);
  }
  GetExitCodeProcess(child.h, &run.exit_code);
  return run;
}

// The banner as a console shows it.
std::string Rows(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

TEST(ExplorerStartTest, TheWindowStaysUntilEnterOnEveryRoad) {
  TempDir dir;
  dir.Write("map.tdb", std::string("PA\x01\x00\x00\xD2\x04", 7));
  dir.Write("locked.tdb", std::string("PA\x01\x00\x00\x01\x02", 7));
  Handle lock{CreateFileA((dir.path() / "locked.tdb").string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  ASSERT_NE(lock.h, INVALID_HANDLE_VALUE);

  const struct {
    const char* label;
    std::string arguments;
    std::string screen;  // after the banner
    DWORD exit_code;
  } cases[] = {
      {"double-clicked: no files", "",
       "Wrong number of arguments.\nUsage:\n  velkin <filename(s).tdb>\n"
       "Drop .tdb files onto velkin.exe, or run it from a command prompt.\n"
       "Press Enter to close this window.\n",
       1},
      {"files dropped onto it", "map.tdb notes.txt",
       "File map.tdb\n  FID: D2 04\nFile notes.txt does not exist\nPress Enter to close this window.\n", 0},
      {"a file it cannot open", "map.tdb locked.tdb map.tdb",
       "File map.tdb\n  FID: D2 04\nFile locked.tdb\n"
       "Exception EFOpenError in module velkin.exe at XXXXXXXX.\nCannot open file locked.tdb.\n"
       "Press Enter to close this window.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ConsoleRun run = RunFromExplorer(c.arguments, dir.path().string());
    EXPECT_EQ(MaskAddress(run.screen), Rows(kBanner) + c.screen);
    EXPECT_TRUE(run.waited) << "the window closed without waiting for Enter";
    EXPECT_EQ(run.exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace velkin::testing
