#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/temp_dir.h"

namespace velkin {
namespace {

using testing::TempDir;

TEST(FileExistsTest, TrueOnlyForAnEntryThatIsNotADirectory) {
  TempDir dir;
  const std::string file = dir.Write("a.tdb", "x");
  const std::string folder = (dir.path() / "d.tdb").string();
  std::filesystem::create_directory(folder);

  EXPECT_TRUE(FileExists(file.c_str()));
  EXPECT_TRUE(FileExists(dir.Write("empty", "").c_str()));
  EXPECT_FALSE(FileExists(folder.c_str()));
  EXPECT_FALSE(FileExists(dir.path().string().c_str()));
  EXPECT_FALSE(FileExists((dir.path() / "missing.tdb").string().c_str()));
  EXPECT_FALSE(FileExists(""));
  // A pattern is a name like any other, and no entry carries this one.
  EXPECT_FALSE(FileExists((dir.path() / "*.tdb").string().c_str()));
  EXPECT_FALSE(FileExists((dir.path() / "?.tdb").string().c_str()));
  // Names the system rejects are simply absent.
  EXPECT_FALSE(FileExists((dir.path() / std::string(5000, 'n')).string().c_str()));
  EXPECT_FALSE(FileExists((file + "/inside").c_str()));
}

TEST(TFileStreamTest, RefusedOpenRaisesAndCreatesNothing) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.tdb").string();
  try {
    TFileStream stream(missing.c_str());
    FAIL() << "opened a file that does not exist";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
    EXPECT_NE(e.Address(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(TFileStreamTest, ReadsAtThePositionAndLeavesTheRestOfTheBuffer) {
  TempDir dir;
  const std::string file = dir.Write("f", "0123456789");
  TFileStream stream(file.c_str());
  char buffer[4] = {'a', 'b', 'c', 'd'};

  // A new stream stands at the start.
  EXPECT_EQ(stream.Read(buffer, 1), 1);
  EXPECT_EQ(std::string(buffer, 4), "0bcd");
  EXPECT_EQ(stream.Seek(5, soBeginning), 5);
  EXPECT_EQ(stream.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 4), "56cd");
  EXPECT_EQ(stream.Seek(1, soCurrent), 8);
  EXPECT_EQ(stream.Read(buffer, 4), 2);  // only two bytes left
  EXPECT_EQ(std::string(buffer, 4), "89cd");

  // Past the end is no error; the read there finds nothing.
  EXPECT_EQ(stream.Seek(100000, soBeginning), 100000);
  EXPECT_EQ(stream.Read(buffer, 2), 0);
  EXPECT_EQ(std::string(buffer, 4), "89cd");

  // Before the start is refused and leaves the position alone.
  EXPECT_EQ(stream.Seek(-1, soBeginning), -1);
  EXPECT_EQ(stream.Seek(0, soCurrent), 100000);

  // The start itself is a position like any other.
  EXPECT_EQ(stream.Seek(0, soBeginning), 0);
  EXPECT_EQ(stream.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 4), "012d");
}

TEST(TFileStreamTest, PositionsPastFourGiBAreReadThere) {
  TempDir dir;
  const std::string file = dir.Write("big", "");
  // One byte past 4 GiB leaves a sparse hole before it: it costs no disk.
  const long long far = (4ll << 30) + 5;
  std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).seekp(far).put('\x42');
  TFileStream stream(file.c_str());
  ASSERT_EQ(stream.Seek(1 << 30, soBeginning), 1ll << 30);
  for (int i = 0; i < 3; ++i) stream.Seek(1 << 30, soCurrent);
  ASSERT_EQ(stream.Seek(5, soCurrent), far);
  char buffer[2] = {'a', 'b'};
  EXPECT_EQ(stream.Read(buffer, 2), 1);
  EXPECT_EQ(std::string(buffer, 2), "\x42" "b");
}

}  // namespace
}  // namespace velkin
