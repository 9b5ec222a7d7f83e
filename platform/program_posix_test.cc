// RunProgram with bodies of the test's own, standard output (descriptor 1)
// sent to a file or a device for the run. POSIX only: the descriptor games
// need dup2.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tests/expected_output.h"
#include "tests/temp_dir.h"

namespace velkin {
namespace {

using testing::MaskAddress;
using testing::TempDir;

// The name this test program's reports carry.
const std::string& Module() {
  static const std::string name = [] {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    const std::string full(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return full.substr(full.find_last_of('/') + 1);
  }();
  return name;
}

std::string ReadAll(const std::string& path) {
  std::string data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[512];
    for (;;) {
      const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
      if (n == 0) break;
      data.append(chunk, n);
    }
    (void)std::fclose(f);
  }
  return data;
}

struct Ran {
  int status;
  std::string out;
};

// Runs `body` as the program with `argv` (null-terminated), its standard
// output going to `out_path`, and returns the status and what the file holds.
Ran RunWithStdOut(const char* out_path, char** argv, int argc, int (*body)()) {
  TempDir dir;
  const std::string file = dir.Write("out", "");
  const int out_fd = ::open(out_path != nullptr ? out_path : file.c_str(), O_WRONLY);
  EXPECT_GE(out_fd, 0);
  (void)std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(out_fd, 1);
  ::close(out_fd);
  // A terminal or a file outlives the run: nothing is ever held open here.
  const ClosingLines never = [](int) -> std::vector<std::string_view> {
    ADD_FAILURE() << "asked for the closing lines";
    return {};
  };
  const int status = RunProgram(argc, argv, body, never);
  ::dup2(saved, 1);
  ::close(saved);
  return {status, ReadAll(file)};
}

char g_name[] = "program";
char g_arg[] = "a.tdb";

Ran RunBody(int (*body)()) {
  char* argv[] = {g_name, g_arg, nullptr};
  return RunWithStdOut(nullptr, argv, 2, body);
}

int CountArguments() { return ParamCount(); }

TEST(RunProgramTest, StartedWithNoArgumentVectorItHasNoArguments) {
  // argc 0: execve allows it, and older kernels pass it on.
  char* none[] = {nullptr};
  EXPECT_EQ(RunWithStdOut(nullptr, none, 0, CountArguments).status, 0);
  char* two[] = {g_name, g_arg, g_arg, nullptr};
  EXPECT_EQ(RunWithStdOut(nullptr, two, 3, CountArguments).status, 2);
}

int RunOutOfMemory() { throw std::bad_alloc(); }

TEST(RunProgramTest, OutOfMemoryIsReportedWithNoAddress) {
  const Ran run = RunBody(RunOutOfMemory);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Exception EOutOfMemory in module " + Module() + " at 00000000.\nOut of memory.\r\n");
}

std::string g_message;
int RaiseWithMessage() { throw EFOpenError(g_message, nullptr); }

TEST(RunProgramTest, ReportEndsTheMessageWithOneFullStop) {
  const struct {
    std::string message, line;
  } cases[] = {
      {"Cannot open file a.tdb", "Cannot open file a.tdb."},
      {"Ends in a full stop.", "Ends in a full stop."},
      {"", ""},
  };
  for (const auto& c : cases) {
    g_message = c.message;
    const Ran run = RunBody(RaiseWithMessage);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Exception EFOpenError in module " + Module() + " at 00000000.\n" + c.line + "\r\n")
        << c.message;
  }
}

bool g_went_on = false;
int WriteTwoLines() {
  WriteLine({"first"});
  g_went_on = true;
  WriteLine({"second"});
  return 0;
}

TEST(RunProgramTest, OutputThatFailsEndsTheBodyAtThatLine) {
  // A device, so every line is handed on at once; this one refuses them.
  g_went_on = false;
  char* argv[] = {g_name, nullptr};
  EXPECT_EQ(RunWithStdOut("/dev/full", argv, 1, WriteTwoLines).status, 1);
  EXPECT_FALSE(g_went_on);
}

// Output fails, then works again (the disk had room freed, say): the
// report that follows names the system's error code.
std::string g_file;
int WriteToAFullDeviceThenToAFile() {
  try {
    WriteLine({"lost"});
  } catch (const EInOutError&) {
    const int fd = ::open(g_file.c_str(), O_WRONLY);
    ::dup2(fd, 1);
    ::close(fd);
    throw;
  }
  return 0;
}

TEST(RunProgramTest, FailedOutputIsReportedWithTheSystemsErrorCode) {
  TempDir dir;
  g_file = dir.Write("report", "");
  char* argv[] = {g_name, nullptr};
  EXPECT_EQ(RunWithStdOut("/dev/full", argv, 1, WriteToAFullDeviceThenToAFile).status, 1);
  EXPECT_EQ(MaskAddress(ReadAll(g_file)), "Exception EInOutError in module " + Module() + " at XXXXXXXX.\nI/O error " +
                                     std::to_string(ENOSPC) + ".\r\n");
}

}  // namespace
}  // namespace velkin
