// Runs the static velkin inside an empty root: a new folder holding the
// program and a few TDB files and nothing else, entered with chroot (inside
// a user namespace when not root). There is no loader, no libc, no /proc and
// no /dev in there, so the run shows that velkin asks the system for nothing
// but system calls: its output must be byte for byte what the same program
// prints on the same files outside.
//
//   velkin_empty_root_tests --velkin=PATH --testdata=DIR
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_output.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace velkin::testing {
namespace {

namespace fs = std::filesystem;

std::string g_velkin;
std::string g_testdata;

constexpr char kChroot[] = "/usr/sbin/chroot";
constexpr char kUnshare[] = "/usr/bin/unshare";
// A dynamically linked program: in a root without the loader it cannot start.
constexpr char kDynamicControl[] = "/bin/true";

class EmptyRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      // Without root, chroot needs a user namespace of its own.
      Launch probe;
      probe.argv = {kUnshare, "--user", "--map-root-user", kDynamicControl};
      if (RunProcess(probe).exit_code != 0) GTEST_SKIP() << "not root, and no user namespaces to chroot in";
      enter_ = {kUnshare, "--user", "--map-root-user"};
    }
    enter_.insert(enter_.end(), {kChroot, root_.path().string()});

    const auto copy = [this](const fs::path& from, const std::string& name) {
      fs::copy_file(from, root_.path() / name);
    };
    copy(g_velkin, "velkin");
    copy(fs::path(g_testdata) / "fid-1234.tdb", "fid-1234.tdb");
    copy(fs::path(g_testdata) / "fid-53000.tdb", "fid-53000.tdb");
    copy(kDynamicControl, "true");
    root_.Write("notes.txt", "x");
    ASSERT_TRUE(MakeUnopenableEntry((root_.path() / "locked.tdb").string()));
  }

  // Runs /PROGRAM inside the root, with / as the working folder.
  Outcome Inside(const std::string& program, const std::vector<std::string>& args, StdOut std_out) const {
    Launch launch;
    launch.argv = enter_;
    launch.argv.push_back("/" + program);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.std_out = std_out;
    return RunProcess(launch);
  }

  // The same program on the same files, in the same folder, not chrooted.
  Outcome Outside(const std::vector<std::string>& args, StdOut std_out) const {
    Launch launch;
    launch.argv = {(root_.path() / "velkin").string()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = root_.path().string();
    launch.std_out = std_out;
    return RunProcess(launch);
  }

  TempDir root_;
  std::vector<std::string> enter_;
};

TEST_F(EmptyRootTest, TheRootHoldsNoLoader) {
  const Outcome outcome = Inside("true", {}, StdOut::kPipe);
  EXPECT_NE(outcome.exit_code, 0) << "a dynamically linked program ran in the empty root";
  EXPECT_EQ(outcome.out, "");
}

TEST_F(EmptyRootTest, SameBytesAndStatusAsOutside) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string out;  // after the banner, with the code address masked
    int exit_code;
  } cases[] = {
      {"found, missing, not a TDB file", {"fid-1234.tdb", "missing.tdb", "notes.txt", "fid-53000.tdb"},
       "File fid-1234.tdb\r\n  FID: D2 04\r\nFile missing.tdb does not exist\r\n"
       "File notes.txt\r\n  is not a TDB file.\r\nFile fid-53000.tdb\r\n  FID: 08 CF\r\n",
       0},
      {"no arguments", {}, "Wrong number of arguments.\r\nUsage:\r\n  velkin <filename(s).tdb>\r\n", 1},
      // The report unwinds through a C++ exception and names the module,
      // which outside comes from /proc: neither may need the system.
      {"a TDB file that cannot be opened", {"fid-1234.tdb", "locked.tdb", "fid-53000.tdb"},
       "File fid-1234.tdb\r\n  FID: D2 04\r\nFile locked.tdb\r\n"
       "Exception EFOpenError in module velkin at XXXXXXXX.\nCannot open file locked.tdb.\r\n",
       1},
  };
  for (const auto& c : cases) {
    for (StdOut kind : {StdOut::kFile, StdOut::kPipe, StdOut::kTerminal}) {
      SCOPED_TRACE(std::string(c.label) + " / stdout " +
                   (kind == StdOut::kFile ? "file" : kind == StdOut::kPipe ? "pipe" : "terminal"));
      const Outcome inside = Inside("velkin", c.args, kind);
      EXPECT_EQ(MaskAddress(inside.out), std::string(kBanner) + c.out);
      EXPECT_EQ(inside.err, "");
      EXPECT_EQ(inside.exit_code, c.exit_code);
      const Outcome outside = Outside(c.args, kind);
      EXPECT_EQ(inside.out, outside.out) << "the code address included";
      EXPECT_EQ(inside.exit_code, outside.exit_code);
    }
  }
}

}  // namespace
}  // namespace velkin::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using velkin::testing::FlagValue;
  velkin::testing::g_velkin = FlagValue(argc, argv, "velkin");
  velkin::testing::g_testdata = FlagValue(argc, argv, "testdata");
  if (velkin::testing::g_velkin.empty() || velkin::testing::g_testdata.empty()) {
    (void)std::fprintf(stderr, "usage: %s --velkin=PATH --testdata=DIR\n", argv[0]);
    return 2;
  }
  velkin::testing::g_velkin = std::filesystem::absolute(velkin::testing::g_velkin).string();
  return RUN_ALL_TESTS();
}
