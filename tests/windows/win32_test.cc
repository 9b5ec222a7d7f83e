// Windows-only roads, run as a Windows program (under Wine here): velkin.exe
// started with raw command lines that no shell re-quotes, and a file that
// another process holds open with no sharing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_output.h"
#include "tests/temp_dir.h"
#include "tests/windows/beside_me.h"
#include "tests/windows/win32_handle.h"

namespace velkin::testing {
namespace {

// Appends what the pipe holds now to `data`, without waiting for more.
void Drain(HANDLE pipe, std::string& data) {
  char chunk[4096];
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD n = 0;
    if (!ReadFile(pipe, chunk, available < sizeof chunk ? available : sizeof chunk, &n, nullptr) || n == 0) return;
    data.append(chunk, n);
  }
}

struct Outcome {
  std::string out, err;
  DWORD exit_code = 0;
};

// Far above any healthy run: past it, a run has hung.
constexpr DWORD kTimeLimitMs = 20000;

// Starts velkin.exe with exactly `command_line` (its own name included).
// A copy: CreateProcessA may write into the buffer it is given.
// cppcheck-suppress passedByValue
Outcome RunRaw(std::string command_line, const std::string& cwd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  EXPECT_TRUE(CreatePipe(&out_read.h, &out_write.h, &inherit, 0));
  EXPECT_TRUE(CreatePipe(&err_read.h, &err_write.h, &inherit, 0));
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;
  PROCESS_INFORMATION process = {};
  const std::string exe = BesideMe("velkin.exe");
  Outcome outcome;
  if (!CreateProcessA(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcessA " << exe << ": " << GetLastError();
    return outcome;
  }
  Handle thread{process.hThread}, child{process.hProcess};
  CloseHandle(out_write.h);
  out_write.h = nullptr;
  CloseHandle(err_write.h);
  err_write.h = nullptr;
  // The run is over when velkin.exe has ended, not at the pipes' end of
  // file: anything it started (a debugger, say) could hold them open. The
  // pipes are emptied as it goes, so that it never waits on a full one.
  const DWORD started = GetTickCount();
  for (;;) {
    const DWORD waited = WaitForSingleObject(child.h, 20);
    Drain(out_read.h, outcome.out);
    Drain(err_read.h, outcome.err);
    if (waited != WAIT_TIMEOUT) break;
    if (GetTickCount() - started > kTimeLimitMs) {
      ADD_FAILURE() << "velkin.exe still running after " << kTimeLimitMs / 1000 << " s; killed";
      TerminateProcess(child.h, 255);
      WaitForSingleObject(child.h, kTimeLimitMs);
      break;
    }
  }
  GetExitCodeProcess(child.h, &outcome.exit_code);
  return outcome;
}

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string id = std::string("PA\x01\x00\x00\x34\x12", 7);
    dir_.Write("lower.tdb", id);
    dir_.Write("my map.tdb", std::string("PA\x01\x00\x00\x11\x22", 7));
    dir_.Write("abc de.tdb", std::string("PA\x01\x00\x00\x33\x44", 7));
    CreateDirectoryA((dir_.path() / "sub").string().c_str(), nullptr);
    dir_.Write("sub/inner.tdb", std::string("PA\x01\x00\x00\x55\x66", 7));
  }
  TempDir dir_;
};

TEST_F(Win32Test, RawCommandLinesSplitByTheWindowsRule) {
  const struct {
    const char* line;
    std::string out;  // after the banner
  } cases[] = {
      {"velkin sub\\inner.tdb", "File sub\\inner.tdb\r\n  FID: 55 66\r\n"},
      {"velkin \"my map.tdb\"", "File my map.tdb\r\n  FID: 11 22\r\n"},
      {"velkin ab\"c d\"e.tdb", "File abc de.tdb\r\n  FID: 33 44\r\n"},
      {"velkin my\" \"map.tdb", "File my map.tdb\r\n  FID: 11 22\r\n"},
      {"velkin \"\" lower.tdb \"\"", "File lower.tdb\r\n  FID: 34 12\r\n"},
      {"\"a program name with spaces\" lower.tdb", "File lower.tdb\r\n  FID: 34 12\r\n"},
      {"velkin *.tdb lower.t?b", "File *.tdb does not exist\r\nFile lower.t?b does not exist\r\n"},
      {"velkin sub", "File sub does not exist\r\n"},
      {"velkin\t\"\"", "Wrong number of arguments.\r\nUsage:\r\n  velkin <filename(s).tdb>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome outcome = RunRaw(c.line, dir_.path().string());
    EXPECT_EQ(outcome.out, std::string(kBanner) + c.out);
    EXPECT_EQ(outcome.err, "");
    const bool no_args = c.out.rfind("Wrong", 0) == 0;
    EXPECT_EQ(outcome.exit_code, no_args ? 1u : 0u);
  }
}

// velkin opens a map shared with no one, so a map that another program
// holds open cannot be opened, even where that program lets others read.
// The report names the same code address each time, and never 00000000,
// which would be an error raised nowhere in particular.
TEST_F(Win32Test, FileHeldOpenByAnotherProgramEndsTheRun) {
  dir_.Write("locked.tdb", std::string("PA\x01\x00\x00\x01\x02", 7));
  const struct {
    const char* label;
    DWORD share;  // what the holder lets others do
  } holders[] = {{"holder shares nothing", 0}, {"holder lets others read", FILE_SHARE_READ}};
  std::vector<std::string> reports;
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.label);
    Handle lock{CreateFileA((dir_.path() / "locked.tdb").string().c_str(), GENERIC_READ, holder.share, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    ASSERT_NE(lock.h, INVALID_HANDLE_VALUE);

    const Outcome outcome = RunRaw("velkin lower.tdb locked.tdb lower.tdb", dir_.path().string());
    EXPECT_EQ(MaskAddress(outcome.out), std::string(kBanner) +
                                            "File lower.tdb\r\n  FID: 34 12\r\n"
                                            "File locked.tdb\r\n"
                                            "Exception EFOpenError in module velkin.exe at XXXXXXXX.\n"
                                            "Cannot open file locked.tdb.\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, 1u);
    EXPECT_EQ(outcome.out.find(" at 00000000."), std::string::npos);
    reports.push_back(outcome.out);
  }
  EXPECT_EQ(reports[0], reports[1]);
}

}  // namespace
}  // namespace velkin::testing
