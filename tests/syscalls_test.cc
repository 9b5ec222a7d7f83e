// Watches velkin's system calls with strace: per TDB file one existence
// test, one open, one positioned read of 2 bytes (or a seek and a read) and
// one close, nothing else on the file; output to a pipe in 128-byte writes
// with the rest at the end.
//
//   velkin_syscalls_tests --velkin=PATH [--emulator=QEMU]
//
// With --emulator, velkin is a program of another CPU, run by qemu-user (or
// a wrapper that hands its arguments on to it), and qemu's own -strace log
// is read instead: it lists the calls the program makes, before qemu maps
// them onto the host's, and none of qemu's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/expected_output.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace velkin::testing {
namespace {

std::string g_velkin;
std::string g_emulator;

struct Call {
  std::string name;  // e.g. "openat"
  std::string args;  // the text between the parentheses
  long long result = 0;
};

// Parses strace's log, one call per line, `name(args) = result ...`, or
// qemu's, `pid name(args) = result`. qemu writes no blank after a comma;
// the blanks are dropped from strace's arguments too.
std::vector<Call> ParseLog(const std::string& path) {
  static const std::regex line(R"(^(?:\d+ )?([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+).*$)");
  static const std::regex comma_blank(", ");
  std::vector<Call> calls;
  std::ifstream log(path);
  for (std::string text; std::getline(log, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      calls.push_back({m[1], std::regex_replace(m[2].str(), comma_blank, ","), std::stoll(m[3])});
  }
  return calls;
}

bool Names(const Call& call, const std::string& file) {
  return call.args.find('"' + file + '"') != std::string::npos;
}

bool OnFd(const Call& call, long long fd) { return call.args.rfind(std::to_string(fd) + ",", 0) == 0 ||
                                                   call.args == std::to_string(fd); }

TEST(SyscallTest, EachTdbFileCostsTheFloorAndOutputGoesInFullBlocks) {
  if (g_emulator.empty() && std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  std::vector<std::string> files;
  std::string expected_out = kBanner;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "map" + std::to_string(i) + ".tdb";
    // A file far larger than the two bytes wanted: reading more would show.
    dir.Write(name, std::string("PA\x01\x00\x00\x34\x12", 7) + std::string(std::size_t{64} * 1024, 'x'));
    files.push_back(name);
    expected_out += "File " + name + "\r\n  FID: 34 12\r\n";
  }
  dir.Write("notes.txt", "x");
  files.push_back("notes.txt");
  expected_out += "File notes.txt\r\n  is not a TDB file.\r\n";

  const std::string log = (dir.path() / "strace.log").string();
  Launch launch;
  if (g_emulator.empty()) {
    launch.argv = {"/usr/bin/strace", "-qq", "-e", "signal=none", "-o", log, g_velkin};
  } else {
    launch.argv = {g_emulator, "-strace", "-D", log, g_velkin};
  }
  launch.argv.insert(launch.argv.end(), files.begin(), files.end());
  launch.cwd = dir.path().string();
  launch.std_out = StdOut::kPipe;
  const Outcome outcome = RunProcess(launch);
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  ASSERT_EQ(outcome.out, expected_out);
  const std::vector<Call> calls = ParseLog(log);
  ASSERT_FALSE(calls.empty());

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::map<std::string, int> by_name;  // calls that name the file
    long long fd = -1;
    std::size_t open_at = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!Names(calls[i], file)) continue;
      ++by_name[calls[i].name];
      if (calls[i].name == "openat" || calls[i].name == "open") {
        fd = calls[i].result;
        open_at = i;
      }
    }
    int exists = 0;
    for (const char* stat : {"stat", "lstat", "newfstatat", "statx", "stat64", "fstatat64", "access", "faccessat"})
      exists += by_name[stat];
    EXPECT_EQ(exists, 1) << "existence tests";
    const bool tdb = file.size() > 4 && file.compare(file.size() - 4, 4, ".tdb") == 0;
    EXPECT_EQ(by_name["openat"] + by_name["open"], tdb ? 1 : 0) << "opens";
    if (!tdb || fd < 0) continue;

    // Everything done on the descriptor until it is closed.
    std::vector<Call> on_fd;
    for (std::size_t i = open_at + 1; i < calls.size(); ++i) {
      if (!OnFd(calls[i], fd)) continue;
      on_fd.push_back(calls[i]);
      if (calls[i].name == "close") break;
    }
    ASSERT_FALSE(on_fd.empty());
    EXPECT_EQ(on_fd.back().name, "close");
    const std::size_t reads = on_fd.size() - 1;
    if (reads == 1) {
      EXPECT_EQ(on_fd[0].name, "pread64");
      EXPECT_NE(on_fd[0].args.find(",2,5"), std::string::npos) << on_fd[0].args;
    } else {
      ASSERT_EQ(reads, 2u) << "calls on the file besides close";
      EXPECT_EQ(on_fd[0].name, "lseek");
      EXPECT_EQ(on_fd[1].name, "read");
      EXPECT_NE(on_fd[1].args.find(",2"), std::string::npos) << on_fd[1].args;
    }
    EXPECT_EQ(on_fd[reads - 1].result, 2);
  }

  std::vector<long long> writes;
  for (const Call& call : calls)
    if (call.name == "write" && OnFd(call, 1)) writes.push_back(call.result);
  ASSERT_EQ(writes.size(), (expected_out.size() + 127) / 128);
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 128) << "write " << i;
  EXPECT_EQ(writes.back(), static_cast<long long>((expected_out.size() - 1) % 128 + 1));
}

// velkin run under strace with `strace_options` in `dir`; the calls it made.
std::vector<Call> RunTraced(const TempDir& dir, const std::vector<std::string>& strace_options,
                            const std::vector<std::string>& args, StdOut std_out, Outcome& outcome,
                            bool close_std_in = false) {
  const std::string log = (dir.path() / "strace.log").string();
  Launch launch;
  launch.argv = {"/usr/bin/strace", "-qq", "-e", "signal=none", "-o", log};
  launch.argv.insert(launch.argv.end(), strace_options.begin(), strace_options.end());
  launch.argv.push_back(g_velkin);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.cwd = dir.path().string();
  launch.std_out = std_out;
  launch.close_std_in = close_std_in;
  outcome = RunProcess(launch);
  EXPECT_FALSE(outcome.timed_out);
  return ParseLog(log);
}

TEST(SyscallTest, TerminalGetsOneWritePerLine) {
  // strace traces and bends only this CPU's programs; qemu's log can do
  // neither for a pseudo-terminal's writes or injected faults.
  if (!g_emulator.empty()) GTEST_SKIP() << "needs strace on a program of this CPU";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  dir.Write("map.tdb", std::string("PA\x01\x00\x00\x34\x12", 7));
  // A line longer than a block goes out as full blocks, the rest with its end.
  const std::string long_name = std::string(200, 'n');
  const std::vector<std::string> lines = {
      "velkin v. 1.0 compiled 19.02.2013 12:50:58", "(c) 2026 The velkin authors",
      "  Show Family ID of Garmin Map reading from TDB file.", "File map.tdb", "  FID: 34 12",
      "File " + long_name + " does not exist"};
  Outcome outcome;
  const std::vector<Call> calls = RunTraced(dir, {}, {"map.tdb", long_name}, StdOut::kTerminal, outcome);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  std::vector<long long> expected;
  for (const std::string& line : lines) {
    const std::size_t size = line.size() + 2;
    for (std::size_t full = 0; full + 128 < size; full += 128) expected.push_back(128);
    expected.push_back(static_cast<long long>((size - 1) % 128 + 1));
  }
  std::vector<long long> writes;
  for (const Call& call : calls)
    if (call.name == "write" && OnFd(call, 1)) writes.push_back(call.result);
  EXPECT_EQ(writes, expected);
}

// The system's answers bent with strace's fault injection: an interrupted
// call, a write that takes part of a block or none of it.
TEST(SyscallTest, InterruptedAndShortCallsOfTheSystem) {
  // strace traces and bends only this CPU's programs; qemu's log can do
  // neither for a pseudo-terminal's writes or injected faults.
  if (!g_emulator.empty()) GTEST_SKIP() << "needs strace on a program of this CPU";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const std::vector<std::string> args(10, "map.tdb");
  dir.Write("map.tdb", std::string("PA\x01\x00\x00\x34\x12", 7));
  std::string full = kBanner;
  for (std::size_t i = 0; i < args.size(); ++i) full += "File map.tdb\r\n  FID: 34 12\r\n";
  ASSERT_GT(full.size(), 3u * 128);

  const struct {
    const char* label;
    std::vector<std::string> options;
    std::string out;
    int exit_code;
  } cases[] = {
      {"a write interrupted before it took anything is made again", {"-e", "inject=write:error=EINTR:when=2"},
       full, 0},
      // (Standard input closed: the file gets descriptor 0, and the one
      // good open after the interrupted one must end the retries.)
      {"an open interrupted is made again, once", {"-P", "map.tdb", "-e", "inject=openat:error=EINTR:when=2"},
       full, 0},
      // The bytes the system says it took are gone (strace took them); the
      // rest of the block follows, from where the system stopped, down to
      // a last byte on its own.
      {"a write that took part of the block", {"-e", "inject=write:retval=60:when=2"},
       full.substr(0, 128) + full.substr(188), 0},
      {"a write that took all but the last byte", {"-e", "inject=write:retval=127:when=2"},
       full.substr(0, 128) + full.substr(255), 0},
      // Retrying would loop for ever on a system that keeps doing this.
      {"a write that took nothing fails the run", {"-e", "inject=write:retval=0:when=3"},
       full.substr(0, 256) + "Exception EInOutError in module " + std::filesystem::path(g_velkin).filename().string() +
           " at XXXXXXXX.\nI/O error " + std::to_string(EIO) + ".\r\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome outcome;
    const std::vector<Call> calls = RunTraced(dir, c.options, args, StdOut::kPipe, outcome, /*close_std_in=*/true);
    EXPECT_EQ(MaskAddress(outcome.out), c.out);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    if (c.exit_code != 0) continue;
    int opened = 0;
    for (const Call& call : calls)
      if ((call.name == "openat" || call.name == "open") && Names(call, "map.tdb") && call.result >= 0) ++opened;
    EXPECT_EQ(opened, static_cast<int>(args.size())) << "good opens";
  }
}

}  // namespace
}  // namespace velkin::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  velkin::testing::g_velkin = velkin::testing::FlagValue(argc, argv, "velkin");
  velkin::testing::g_emulator = velkin::testing::FlagValue(argc, argv, "emulator");
  if (velkin::testing::g_velkin.empty()) {
    (void)std::fprintf(stderr, "usage: %s --velkin=PATH [--emulator=QEMU]\n", argv[0]);
    return 2;
  }
  velkin::testing::g_velkin = std::filesystem::absolute(velkin::testing::g_velkin).string();
  return RUN_ALL_TESTS();
}
