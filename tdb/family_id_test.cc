#include "tdb/family_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/temp_dir.h"

namespace velkin {
namespace {

using testing::TempDir;

TEST(ReadFamilyIdTest, TakesOffsetsFiveAndSixAsStoredAndZeroForWhatIsMissing) {
  const struct {
    const char* label;
    std::string bytes;
    FamilyId expected;
  } cases[] = {
      {"empty", "", {0x00, 0x00}},
      {"five bytes", std::string("PA\x01\x00\x00", 5), {0x00, 0x00}},
      {"six bytes", std::string("PA\x01\x00\x00\x0A", 6), {0x0A, 0x00}},
      {"seven bytes", std::string("PA\x01\x00\x00\x34\x12", 7), {0x34, 0x12}},
      {"high bits", std::string("\0\0\0\0\0\x80\xFF", 7), {0x80, 0xFF}},
      {"longer", std::string("PA\x01\x00\x00\x0A\xFF\x99\x98\x97", 10), {0x0A, 0xFF}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string file = dir.Write("map.tdb", c.bytes);
    FamilyId id = {0xAA, 0xBB};  // stale bytes from an earlier file
    ReadFamilyId(file.c_str(), id);
    EXPECT_EQ(id, c.expected) << c.label;
  }
}

// The page gives velkin only a copy of each map's first kFamilyIdEnd bytes:
// that copy must answer as the whole file does, and a byte fewer must not.
TEST(ReadFamilyIdTest, TheFirstBytesAloneAnswerAsTheWholeFileDoes) {
  const std::string whole("PA\x01\x00\x00\x34\x12\x99\x98", 9);
  TempDir dir;
  FamilyId from_whole{};
  ReadFamilyId(dir.Write("whole.tdb", whole).c_str(), from_whole);
  FamilyId from_head{};
  ReadFamilyId(dir.Write("head.tdb", whole.substr(0, kFamilyIdEnd)).c_str(), from_head);
  EXPECT_EQ(from_head, from_whole);
  FamilyId from_less{};
  ReadFamilyId(dir.Write("less.tdb", whole.substr(0, kFamilyIdEnd - 1)).c_str(), from_less);
  EXPECT_NE(from_less, from_whole);
}

TEST(ReadFamilyIdTest, HugeFileReadsLikeASmallOne) {
  TempDir dir;
  const std::string file = dir.Write("big.tdb", std::string("PA\x01\x00\x00\xD2\x04", 7));
  // One byte written past 3 GiB leaves a sparse hole: it costs no disk.
  // (std::filesystem::resize_file stops at 2 GiB in 32-bit MinGW.)
  std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).seekp((3ll << 30) - 1).put('\0');
  ASSERT_EQ(std::filesystem::file_size(file), 3ull << 30);
  FamilyId id{};
  ReadFamilyId(file.c_str(), id);
  EXPECT_EQ(id, (FamilyId{0xD2, 0x04}));
}

TEST(ReadFamilyIdTest, OpenFailureRaisesAndLeavesTheBufferAlone) {
  TempDir dir;
  const std::string missing = (dir.path() / "gone.tdb").string();
  FamilyId id = {0x12, 0x34};
  EXPECT_THROW(ReadFamilyId(missing.c_str(), id), EFOpenError);
  EXPECT_EQ(id, (FamilyId{0x12, 0x34}));
}

// Open handles of this process, where the system lists them (Linux). Not
// under Wine, whose own descriptors come and go in the same list.
long OpenHandleCount() {
#ifdef _WIN32
  return -1;
#endif
  const std::filesystem::path fds = "/proc/self/fd";
  std::error_code error;
  if (!std::filesystem::exists(fds, error)) return -1;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator(fds, error);
       it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

TEST(ReadFamilyIdTest, SameBytesEachTimeAndTheFileClosedInBetween) {
  TempDir dir;
  const std::string file = dir.Write("map.tdb", std::string("PA\x01\x00\x00\x08\xCF", 7));
  const long before = OpenHandleCount();
  for (int i = 0; i < 2; ++i) {
    FamilyId id{};
    ReadFamilyId(file.c_str(), id);
    EXPECT_EQ(id, (FamilyId{0x08, 0xCF}));
  }
  EXPECT_EQ(OpenHandleCount(), before);
  // Where opens share nothing (Windows), a handle left open refuses this.
  EXPECT_NO_THROW(TFileStream(file.c_str()));
}

}  // namespace
}  // namespace velkin
