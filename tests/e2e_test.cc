// Runs the built velkin as a separate process and compares the exact bytes
// of its standard output, its standard error and its exit status.
//
//   velkin_e2e_tests --velkin=PATH [--emulator=PATH] [--system=windows|wasm]
//                    [--module=NAME] --testdata=DIR [--recipes=DIR]
//                    [--needs-proc=1]
//
// --emulator runs the program through another program: Wine for a Windows
// build, qemu for a Linux build of another CPU, node for WebAssembly.
// --system=windows says the program is a Windows one: rows that depend on
// POSIX file names, descriptors and signals are then left out, and so is
// the terminal, on which Wine draws a console of its own. --system=wasm
// says it is WebAssembly under node, on the real file system: what node
// itself stands between the program and the system for is left out, each
// with its reason.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_output.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace velkin::testing {
namespace {

struct Config {
  std::string velkin;
  std::string emulator;
  bool windows = false;
  bool wasm = false;
  std::string module;  // the program file's name in error reports
  std::string testdata;
  std::string recipes;  // the documented shell recipes
  bool needs_proc = false;  // a sanitizer build
};
Config g_config;

bool UnderEmulator() { return !g_config.emulator.empty(); }
bool WindowsProgram() { return g_config.windows; }
bool WasmProgram() { return g_config.wasm; }

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string OpenFailure(const std::string& name, const std::string& module = g_config.module) {
  return "Exception EFOpenError in module " + module + " at XXXXXXXX.\n" + "Cannot open file " + name + ".\r\n";
}

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto tdb = [](const std::string& name, const std::string& bytes) { dir_->Write(name, bytes); };
    tdb("lower.tdb", std::string("PA\x01\x00\x00\x34\x12", 7));
    tdb("UPPER.TDB", std::string("PA\x01\x00\x00\x0A\xFF", 7));
    tdb("Mixed.Tdb", std::string("PA\x01\x00\x00\x01\x02\x03", 8));
    tdb(".tdb", std::string("\x00\x00\x00\x00\x00\xAB\xCD", 7));
    tdb("e.tdb", "");
    tdb("six.tdb", std::string("PA\x01\x00\x00\x0A", 6));
    tdb("high.tdb", std::string("\x00\x00\x00\x00\x00\x80\x7F", 7));
    for (const char* name : {"notes.txt", "README", "map.tdb.bak", "maptdb"})
      dir_->Write(name, "PA\x01\x00\x00\x34\x12");
    std::filesystem::create_directory(dir_->path() / "dir.tdb");
    std::filesystem::create_directory(dir_->path() / "sub");
    tdb("sub/inner.tdb", std::string("PA\x01\x00\x00\x22\x11", 7));
    for (const char* id : {"1234", "53000", "65535"}) {
      const std::string name = std::string("fid-") + id + ".tdb";
      std::filesystem::copy_file(std::filesystem::path(g_config.testdata) / name, dir_->path() / name);
    }
    if (!WindowsProgram()) {
      tdb("caf\xE9.tdb", std::string("PA\x01\x00\x00\xE9\x00", 7));
      tdb("w*.tdb", std::string("PA\x01\x00\x00\x2A\x3F", 7));
      tdb("caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3.TDB", std::string("PA\x01\x00\x00\x30\x75", 7));
      dir_->Write("map.tdb ", "PA\x01\x00\x00\x34\x12");
      ASSERT_TRUE(MakeUnopenableEntry((dir_->path() / "sock.tdb").string()));
      // Not files: a read from either could wait or never end.
      ASSERT_EQ(::mkfifo((dir_->path() / "fifo.tdb").c_str(), 0600), 0);
      std::filesystem::create_symlink("/dev/zero", dir_->path() / "zero.tdb");
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static Launch VelkinLaunch(const std::vector<std::string>& args, StdOut std_out = StdOut::kFile) {
    Launch launch;
    if (UnderEmulator()) launch.argv.push_back(g_config.emulator);
    launch.argv.push_back(g_config.velkin);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = dir_->path().string();
    launch.std_out = std_out;
    return launch;
  }

  static Outcome Run(const Launch& launch) {
    Outcome outcome = RunProcess(launch);
    EXPECT_FALSE(outcome.timed_out) << "still running after " << launch.time_limit_seconds << " s; killed";
    return outcome;
  }

  static Outcome RunVelkin(const std::vector<std::string>& args, StdOut std_out = StdOut::kFile,
                           long long file_size_limit = -1) {
    Launch launch = VelkinLaunch(args, std_out);
    launch.file_size_limit = file_size_limit;
    return Run(launch);
  }

  static TempDir* dir_;
};
TempDir* EndToEndTest::dir_ = nullptr;

struct Row {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // after the banner
  int exit_code;
  bool posix_only = false;
  // Why node cannot show this row, if it cannot.
  const char* not_under_node = nullptr;
};

TEST_F(EndToEndTest, ReportsMatchByteForByteOnFilePipeAndTerminal) {
  const std::string long_name = std::string(300, 'n') + ".tdb";
  // The banner fills one 128-byte block and this name's line the next, all
  // but its final LF: the last block handed on is a single byte.
  const std::string one_byte_over = std::string(103, 'b') + ".tdb";
  const std::vector<Row> rows = {
      {"no arguments", {},
       Lines({"Wrong number of arguments.", "Usage:", "  velkin <filename(s).tdb>"}), 1},
      {"missing names and directories", {"missing.tdb", "dir.tdb", "sub", "*.tdb", long_name},
       Lines({"File missing.tdb does not exist", "File dir.tdb does not exist",
              "File sub does not exist", "File *.tdb does not exist",
              "File " + long_name + " does not exist"}),
       0},
      {"output whose last block is one byte", {one_byte_over},
       Lines({"File " + one_byte_over + " does not exist"}), 0},
      {"names that do not mark a TDB file", {"notes.txt", "README", "map.tdb.bak", "maptdb"},
       Lines({"File notes.txt", "  is not a TDB file.", "File README", "  is not a TDB file.",
              "File map.tdb.bak", "  is not a TDB file.", "File maptdb", "  is not a TDB file."}),
       0},
      {".tdb in any case", {"lower.tdb", "UPPER.TDB", "Mixed.Tdb", ".tdb"},
       Lines({"File lower.tdb", "  FID: 34 12", "File UPPER.TDB", "  FID: 0A FF", "File Mixed.Tdb",
              "  FID: 01 02", "File .tdb", "  FID: AB CD"}),
       0},
      {"short files read as zeros", {"e.tdb", "six.tdb"},
       Lines({"File e.tdb", "  FID: 00 00", "File six.tdb", "  FID: 0A 00"}), 0},
      {"bytes as the file stores them", {"fid-1234.tdb", "fid-53000.tdb", "fid-65535.tdb", "high.tdb"},
       Lines({"File fid-1234.tdb", "  FID: D2 04", "File fid-53000.tdb", "  FID: 08 CF",
              "File fid-65535.tdb", "  FID: FF FF", "File high.tdb", "  FID: 80 7F"}),
       0},
      {"order kept, repeats repeated", {"lower.tdb", "missing", "sub/inner.tdb", "lower.tdb"},
       Lines({"File lower.tdb", "  FID: 34 12", "File missing does not exist", "File sub/inner.tdb",
              "  FID: 22 11", "File lower.tdb", "  FID: 34 12"}),
       0},
      {"open failure between good files ends the run", {"lower.tdb", "sock.tdb", "fid-1234.tdb"},
       Lines({"File lower.tdb", "  FID: 34 12", "File sock.tdb"}) + OpenFailure("sock.tdb"), 1,
       /*posix_only=*/true},
      // Windows drops a trailing blank from names and bars "*" and "?".
      {"names taken literally", {"w*.tdb", "w?.tdb", "map.tdb ", "caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3.TDB"},
       Lines({"File w*.tdb", "  FID: 2A 3F", "File w?.tdb does not exist", "File map.tdb ",
              "  is not a TDB file.", "File caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3.TDB", "  FID: 30 75"}),
       0, /*posix_only=*/true},
      {"names are bytes, not text", {"caf\xE9.tdb"}, Lines({"File caf\xE9.tdb", "  FID: E9 00"}), 0,
       /*posix_only=*/true, "node hands a program its arguments as text, so a name that is not UTF-8 never reaches it"},
      // A FIFO with no writer, a device with no end: nothing waits.
      {"a device named *.tdb", {"zero.tdb", "lower.tdb"},
       Lines({"File zero.tdb", "  FID: 00 00", "File lower.tdb", "  FID: 34 12"}), 0, /*posix_only=*/true},
      {"a FIFO named *.tdb", {"fifo.tdb", "lower.tdb"},
       Lines({"File fifo.tdb", "  FID: 00 00", "File lower.tdb", "  FID: 34 12"}), 0, /*posix_only=*/true,
       "node's file system drops O_NONBLOCK, so the open waits for a writer; a browser has no FIFOs"},
      {"empty name", {""}, Lines({"File  does not exist"}), 0, /*posix_only=*/true},
  };

  for (const Row& row : rows) {
    if (row.posix_only && WindowsProgram()) continue;
    if (row.not_under_node != nullptr && WasmProgram()) {
      std::printf("[ SKIPPED  ] row \"%s\": %s\n", row.label, row.not_under_node);
      continue;
    }
    for (StdOut kind : {StdOut::kFile, StdOut::kPipe, StdOut::kTerminal}) {
      // Wine draws a console of its own onto a Unix terminal, escape codes
      // and all; the Windows program's bytes are checked on file and pipe.
      if (kind == StdOut::kTerminal && WindowsProgram()) continue;
      SCOPED_TRACE(std::string(row.label) + " / stdout " +
                   (kind == StdOut::kFile ? "file" : kind == StdOut::kPipe ? "pipe" : "terminal"));
      const Outcome outcome = RunVelkin(row.args, kind);
      EXPECT_EQ(MaskAddress(outcome.out), std::string(kBanner) + row.out);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.exit_code, row.exit_code);
    }
  }
}

// In a terminal window the window outlives the run, so velkin never asks
// for Enter there: not even velkin.exe under Wine, whose console then holds
// it alone, with no parent, much as a window opened from Explorer would.
TEST_F(EndToEndTest, ATerminalWindowIsNeverHeldOpen) {
  const std::vector<Row> rows = {
      {"no arguments", {}, Lines({"Wrong number of arguments.", "Usage:", "  velkin <filename(s).tdb>"}), 1},
      {"a TDB file", {"lower.tdb"}, Lines({"File lower.tdb", "  FID: 34 12"}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome outcome = RunVelkin(row.args, StdOut::kTerminalSession);
    EXPECT_EQ(outcome.exit_code, row.exit_code);
    EXPECT_EQ(outcome.out.find("Press Enter"), std::string::npos) << outcome.out;
    // Wine draws its console with escape codes of its own.
    if (!WindowsProgram()) {
      EXPECT_EQ(outcome.out, std::string(kBanner) + row.out);
    }
  }
}

// The README's and the man page's sh recipes, run as they stand on a tree
// of maps, two of which share a family ID, with velkin on the PATH.
TEST_F(EndToEndTest, RecipesForATreeOfMaps) {
  // The recipes call velkin by name, which only this machine's own CPU runs.
  if (UnderEmulator()) GTEST_SKIP() << "sh recipes, for a Linux program of this CPU";
  TempDir tree;
  const std::filesystem::path testdata = g_config.testdata;
  std::filesystem::create_directories(tree.path() / "bin");
  std::filesystem::create_symlink(g_config.velkin, tree.path() / "bin" / "velkin");
  std::filesystem::create_directories(tree.path() / "maps" / "b" / "c");
  std::filesystem::create_directories(tree.path() / "maps" / "a" / "old.tdb");
  std::filesystem::copy_file(testdata / "fid-1234.tdb", tree.path() / "maps" / "a" / "topo.tdb");
  std::filesystem::copy_file(testdata / "fid-53000.tdb", tree.path() / "maps" / "b" / "city.tdb");
  std::filesystem::copy_file(testdata / "fid-1234.tdb", tree.path() / "maps" / "b" / "c" / "TOPO 2.TDB");
  tree.Write("maps/b/notes.txt", "not a map");

  const auto run = [&](const char* recipe) {
    Launch launch;
    launch.argv = {"/bin/sh", "-c", "PATH=\"$1:$PATH\" && . \"$2\"", "sh", (tree.path() / "bin").string(),
                   g_config.recipes + "/" + recipe};
    launch.cwd = (tree.path() / "maps").string();
    launch.std_out = StdOut::kPipe;
    const Outcome outcome = RunProcess(launch);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, 0);
    return outcome.out;
  };

  // One run of velkin over every TDB file, in the order find meets them.
  const std::string every = run("every-map.sh");
  std::vector<std::string> reports;
  for (std::size_t at = every.find("File "); at != std::string::npos; at = every.find("File ", at + 1))
    reports.push_back(every.substr(at, every.find("\r\n", every.find("\r\n", at) + 2) + 2 - at));
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 3u) << every;
  EXPECT_EQ(every.rfind(kBanner, 0), 0u) << every;
  EXPECT_EQ(every.size(), std::string(kBanner).size() + reports[0].size() + reports[1].size() + reports[2].size());
  EXPECT_EQ(reports, (std::vector<std::string>{Lines({"File ./a/topo.tdb", "  FID: D2 04"}),
                                               Lines({"File ./b/c/TOPO 2.TDB", "  FID: D2 04"}),
                                               Lines({"File ./b/city.tdb", "  FID: 08 CF"})}));

  // The family IDs in more than one map: decimal, bytes, file.
  EXPECT_EQ(run("clashes.sh"), "1234\tD2 04\t./a/topo.tdb\n1234\tD2 04\t./b/c/TOPO 2.TDB\n");
}

TEST_F(EndToEndTest, ErrorReportNamesTheSameCodeAddressEachRun) {
  if (WindowsProgram()) GTEST_SKIP() << "needs a file no one can open";
  const Outcome first = RunVelkin({"sock.tdb"});
  const Outcome second = RunVelkin({"sock.tdb"});
  ASSERT_NE(first.out.find("Exception EFOpenError"), std::string::npos);
  EXPECT_NE(MaskAddress(first.out), first.out);
  // 00000000 is the report of an error raised nowhere in particular.
  EXPECT_EQ(first.out.find(" at 00000000."), std::string::npos);
  EXPECT_EQ(first.out, second.out);
}

TEST_F(EndToEndTest, OutputThatCannotBeWrittenFailsTheRun) {
  if (WindowsProgram()) GTEST_SKIP() << "POSIX descriptors and limits";
  const std::vector<std::string> args = {"lower.tdb", "lower.tdb", "lower.tdb", "lower.tdb", "notes.txt"};
  const std::string full = std::string(kBanner) + Lines({"File lower.tdb", "  FID: 34 12", "File lower.tdb", "  FID: 34 12",
                                            "File lower.tdb", "  FID: 34 12", "File lower.tdb", "  FID: 34 12",
                                            "File notes.txt", "  is not a TDB file."});
  ASSERT_GT(full.size(), 256u);
  ASSERT_LT(full.size(), 384u);

  const struct {
    const char* label;
    StdOut std_out;
    long long limit;  // the most bytes the output file may hold
    int exit_code;
  } cases[] = {
      {"file with room", StdOut::kFile, 4096, 0},
      {"file full at the last flush", StdOut::kFile, 260, 1},
      {"file full mid-run", StdOut::kFile, 200, 1},
      {"file that cannot grow at all", StdOut::kFile, 0, 1},
      {"device refusing every write", StdOut::kDevFull, -1, 1},
      {"no standard output", StdOut::kClosed, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.std_out == StdOut::kClosed && WasmProgram()) {
      std::printf("[ SKIPPED  ] case \"%s\": node opens /dev/null in place of a closed standard output\n", c.label);
      continue;
    }
    const Outcome outcome = RunVelkin(args, c.std_out, c.limit);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.err, "");
    if (c.std_out == StdOut::kFile) {
      const std::size_t kept = std::min<std::size_t>(full.size(), static_cast<std::size_t>(c.limit));
      EXPECT_EQ(outcome.out, full.substr(0, kept));
    }
  }
}

// The same program, started in ways a shell never starts it.
TEST_F(EndToEndTest, StartedUnusually) {
  if (UnderEmulator()) GTEST_SKIP() << "POSIX process start";
  const struct {
    const char* label;
    void (*adjust)(Launch&);
    std::string out;  // after the banner
    int exit_code;
  } cases[] = {
      // The first file opened then gets descriptor 0, which is a good one.
      {"standard input closed",
       [](Launch& l) {
         l.close_std_in = true;
         l.argv.insert(l.argv.end(), {"lower.tdb", "lower.tdb"});
       },
       Lines({"File lower.tdb", "  FID: 34 12", "File lower.tdb", "  FID: 34 12"}), 0},
      // The report names the program file, not what its starter called it.
      {"by another name",
       [](Launch& l) {
         l.program = l.argv[0];
         l.argv = {"/elsewhere/renamed", "lower.tdb", "sock.tdb"};
       },
       Lines({"File lower.tdb", "  FID: 34 12", "File sock.tdb"}) + OpenFailure("sock.tdb"), 1},
      // No name and nothing to examine (the kernel may put an empty name in).
      {"with no argument vector at all",
       [](Launch& l) {
         l.program = l.argv[0];
         l.argv.clear();
       },
       Lines({"Wrong number of arguments.", "Usage:", "  velkin <filename(s).tdb>"}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Launch launch = VelkinLaunch({});
    c.adjust(launch);
    const Outcome outcome = Run(launch);
    EXPECT_EQ(MaskAddress(outcome.out), std::string(kBanner) + c.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, c.exit_code);
  }
}

// Where /proc is missing (a chroot, an early boot), the report falls back
// to the name the program was started by.
TEST_F(EndToEndTest, WithoutProcTheReportNamesWhatTheProgramWasStartedAs) {
  if (UnderEmulator()) GTEST_SKIP() << "POSIX process start";
  if (g_config.needs_proc) GTEST_SKIP() << "this build's run time cannot start without /proc";
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  Launch launch = VelkinLaunch({});
  launch.program = launch.argv[0];
  launch.argv = {"/elsewhere/renamed", "sock.tdb"};
  launch.hide_proc = true;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(MaskAddress(outcome.out), std::string(kBanner) + "File sock.tdb\r\n" + OpenFailure("sock.tdb", "renamed"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exit_code, 1);
}

TEST_F(EndToEndTest, BrokenPipeEndsTheRunTheSystemsWay) {
  if (WindowsProgram()) GTEST_SKIP() << "POSIX signals";
  if (WasmProgram()) GTEST_SKIP() << "node ignores SIGPIPE: the write fails with EPIPE instead";
  const Outcome outcome = RunVelkin({"lower.tdb"}, StdOut::kBrokenPipe);
  EXPECT_EQ(outcome.signal, SIGPIPE);
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace velkin::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using velkin::testing::g_config;
  using velkin::testing::FlagValue;
  g_config.velkin = FlagValue(argc, argv, "velkin");
  g_config.emulator = FlagValue(argc, argv, "emulator");
  const std::string system = FlagValue(argc, argv, "system");
  g_config.windows = system == "windows";
  g_config.wasm = system == "wasm";
  g_config.module = FlagValue(argc, argv, "module");
  g_config.testdata = FlagValue(argc, argv, "testdata");
  g_config.recipes = FlagValue(argc, argv, "recipes");
  g_config.needs_proc = FlagValue(argc, argv, "needs-proc") == "1";
  if (g_config.velkin.empty() || g_config.testdata.empty() || !(system.empty() || g_config.windows || g_config.wasm)) {
    (void)std::fprintf(stderr,
                       "usage: %s --velkin=PATH --testdata=DIR [--recipes=DIR] [--emulator=PATH] "
                       "[--system=windows|wasm] [--module=NAME] [--needs-proc=1]\n",
                       argv[0]);
    return 2;
  }
  g_config.velkin = std::filesystem::absolute(g_config.velkin).string();
  if (!g_config.recipes.empty()) g_config.recipes = std::filesystem::absolute(g_config.recipes).string();
  if (g_config.module.empty()) g_config.module = std::filesystem::path(g_config.velkin).filename().string();
  return RUN_ALL_TESTS();
}
