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
