#include "garmin/img_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/embedded_files.h"

namespace velkin {
namespace {

using testing::EmbeddedFile;

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A directory entry: part `part` of NAME.TYP, `size` bytes, `blocks`.
struct Part {
  std::string_view name;
  std::string_view type;
  std::uint32_t size;
  std::vector<std::uint16_t> blocks;
  std::uint8_t part = 0;
};

std::string EntryOf(const Part& p) {
  std::string entry(0x200, '\0');
  entry[0] = 1;
  entry.replace(1, 8, std::string(p.name).append(8 - p.name.size(), ' '));
  entry.replace(9, 3, p.type);
  PutU32(entry, 0x0C, p.size);
  entry[0x11] = static_cast<char>(p.part);
  for (std::size_t slot = 0; slot < 240; ++slot) {
    PutU16(entry, 0x20 + 2 * slot, slot < p.blocks.size() ? p.blocks[slot] : 0xFFFF);
  }
  return entry;
}

// An image of 512-byte blocks, `file_size` bytes long: gmapsupp.img's
// header and header entry (at 0x400), then `parts`, the directory ending
// after them; zeros after.
std::string Image(const std::vector<Part>& parts, std::uint64_t file_size) {
  std::string bytes(EmbeddedFile("img/gmapsupp.img").substr(0, 0x600));
  for (const Part& p : parts) bytes += EntryOf(p);
  PutU32(bytes, 0x40C, static_cast<std::uint32_t>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file_size), '\0');
  return bytes;
}

struct Read {
  Status status = Status::kFacts;
  std::string reason;
  std::vector<ImgSubfile> subfiles;
};

// MPS subfiles kept whole, TRE subfiles located: what ImgReader asks.
Read ReadDirectory(const std::string& bytes) {
  Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ImgDirectory directory({"MPS"}, {"TRE"});
  Read r;
  r.status = directory.Step(source, r.reason);
  r.subfiles = directory.subfiles();
  return r;
}

// Every subfile's blocks are checked against the file and its size, kept
// or not, wherever its parts stand. The directory is 0x600 to 0x1000 at
// most here, so block 8 is the first past it; a file of 16 blocks ends
// with block 15.
TEST(ImgDirectoryTest, EverySubfilesBlocksAreCheckedAgainstTheFile) {
  constexpr std::uint64_t k16Blocks = std::uint64_t{16} * 512;
  const std::string past_end = "has a block past the end of the file";
  const struct {
    const char* label;
    std::vector<Part> parts;
    std::uint64_t file_size;
    std::string reason;  // after "its subfile "; empty when none is damaged
  } cases[] = {
      {"sound", {{"MAKEGMAP", "MPS", 100, {8}}, {"00000001", "RGN", 1000, {9, 10}}}, k16Blocks, ""},
      // The last subfile is checked as the directory ends, though it is
      // neither kept nor located.
      {"the last subfile, not kept, too few blocks",
       {{"MAKEGMAP", "MPS", 100, {8}}, {"00000001", "RGN", 1000, {9}}}, k16Blocks,
       "00000001.RGN lists too few blocks for its 1000 bytes"},
      {"the last subfile, not kept, a block past the end",
       {{"MAKEGMAP", "MPS", 100, {8}}, {"00000001", "RGN", 1000, {9, 16}}}, k16Blocks, "00000001.RGN " + past_end},
      // A kept subfile's parts are joined wherever they stand: each part
      // alone is sound, the two together need block 16, past the end.
      {"a kept subfile split apart, a block past the end",
       {{"MAKEGMAP", "MPS", 0, {16}}, {"00000001", "RGN", 100, {9}}, {"MAKEGMAP", "MPS", 100, {8}, 1}}, k16Blocks,
       "MAKEGMAP.MPS " + past_end},
      {"a kept subfile split apart, its blocks in the file",
       {{"MAKEGMAP", "MPS", 0, {10}}, {"00000001", "RGN", 100, {9}}, {"MAKEGMAP", "MPS", 100, {8}, 1}}, k16Blocks, ""},
      // An entry of part 0 listed after part 1: its blocks still come second, and part
      // 0's size counts.
      {"part 0 after a later part, a block past the end",
       {{"00000001", "RGN", 0, {16}, 1}, {"00000001", "RGN", 100, {9}, 0}}, k16Blocks, "00000001.RGN " + past_end},
      {"part 0 after a later part whose size is larger",
       {{"00000001", "RGN", 1000, {9}, 1}, {"00000001", "RGN", 100, {}, 0}}, k16Blocks, ""},
      {"two entries of part 0: the first one's size",
       {{"00000001", "RGN", 100, {9}, 0}, {"00000001", "RGN", 1000, {}, 0}}, k16Blocks, ""},
      // A block that ends exactly where the file does lies in it: the
      // block after it is still looked at.
      {"a block ending at the file's end, then one past it",
       {{"00000001", "RGN", 1000, {15, 16}}}, k16Blocks, "00000001.RGN " + past_end},
      {"a block ending at the file's end", {{"00000001", "RGN", 1000, {14, 15}}}, k16Blocks, ""},
      // The last block needed may be cut short by the file's end, to the
      // subfile's last byte and no further: 1000 bytes use 488 of block 15.
      {"a last block cut to its data", {{"00000001", "RGN", 1000, {14, 15}}}, 15 * 512 + 488, ""},
      {"a last block cut a byte past its data", {{"00000001", "RGN", 1000, {14, 15}}}, 15 * 512 + 489, ""},
      {"a last block cut a byte short of its data",
       {{"00000001", "RGN", 1000, {14, 15}}}, 15 * 512 + 487, "00000001.RGN " + past_end},
      // Any block before the last needed must be whole.
      {"a block before the last cut short", {{"00000001", "RGN", 1000, {15, 8}}}, 15 * 512 + 511,
       "00000001.RGN " + past_end},
      // Blocks past those its size needs are not its bytes, but do not hide
      // one that is needed.
      {"a needed block past the end, then one after those needed", {{"00000001", "RGN", 100, {16, 0x100}}},
       k16Blocks, "00000001.RGN " + past_end},
      {"a block past the end after those needed", {{"00000001", "RGN", 1000, {14, 15, 0x100}}}, k16Blocks, ""},
      {"a kept subfile's block past the end after those needed", {{"MAKEGMAP", "MPS", 100, {8, 16}}}, k16Blocks, ""},
      // As many blocks as its size needs, or one short.
      {"a size of exactly two blocks", {{"00000001", "RGN", 1024, {9, 10}}}, k16Blocks, ""},
      {"a size of exactly two blocks in one", {{"00000001", "RGN", 1024, {9}}}, k16Blocks,
       "00000001.RGN lists too few blocks for its 1024 bytes"},
      {"a byte more than two blocks in two", {{"00000001", "RGN", 1025, {9, 10}}}, k16Blocks,
       "00000001.RGN lists too few blocks for its 1025 bytes"},
      // A located subfile is checked whole too, though its first block
      // alone is kept.
      {"a located subfile, a later block past the end", {{"00000001", "TRE", 1000, {9, 16}}}, k16Blocks,
       "00000001.TRE " + past_end},
  };
  for (const auto& c : cases) {
    const Read r = ReadDirectory(Image(c.parts, c.file_size));
    EXPECT_EQ(r.reason, c.reason.empty() ? "" : "its subfile " + c.reason) << c.label;
    EXPECT_EQ(r.status, c.reason.empty() ? Status::kFacts : Status::kDamaged) << c.label;
  }
}

// Subfiles are told apart by every byte of their names and types, as
// stored: names beyond ASCII too, which damaged images may hold.
TEST(ImgDirectoryTest, SubfilesAreToldApartByEveryBitOfTheirNameAndType) {
  const struct {
    std::string_view first, second;  // name and type, 11 bytes
  } cases[] = {
      {"ABCDEFGHMPS", "ABCDEFGHTRE"},
      {"ABCDEFGHTRE", "ABCDEFGHTRF"},
      {"ABCDEFGHMPS", "ABCDEFG\xC8MPS"},
      {"ABC\xC4" "DEFGMPS", "ABCDEEFGMPS"},
      {"ABCDEFGHMPS", "\xC1" "BCDEFGHMPS"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.first) + " and " + std::string(c.second);
    std::vector<Part> parts;
    for (const std::string_view both : {c.first, c.second}) parts.push_back({both.substr(0, 8), both.substr(8), 100, {8}});
    const std::string bytes = Image(parts, std::uint64_t{16} * 512);
    Source source = Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ImgDirectory directory({"MPS", "TRE", "TRF"});
    std::string reason;
    ASSERT_EQ(directory.Step(source, reason), Status::kFacts) << label << ": " << reason;
    ASSERT_EQ(directory.subfiles().size(), 2u) << label;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(directory.subfiles()[i].name + directory.subfiles()[i].type, i == 0 ? c.first : c.second) << label;
      EXPECT_EQ(directory.subfiles()[i].block_count, 1u) << label;
    }
  }
}

// A kept subfile keeps its first kKeptBlocks blocks, in list order over
// its parts, and counts them all; a located one keeps its first block
// alone. Here in blocks of 64 KiB, one block of the file holding them all.
TEST(ImgDirectoryTest, AKeptSubfileKeepsItsBlocksUpToTheCap) {
  for (const std::uint64_t listed : {std::uint64_t{kKeptBlocks} - 1, std::uint64_t{kKeptBlocks}, std::uint64_t{kKeptBlocks} + 1}) {
    std::vector<Part> parts;
    const std::uint64_t entries = (listed + 239) / 240;
    // Block 0 holds the header and every entry: 64 KiB is 128 of them.
    for (std::uint64_t e = 0; e < entries; ++e) {
      for (const std::string_view type : {"MPS", "TRE"}) {
        Part part{"BIG", type, e == 0 ? 512u : 0u, {}, static_cast<std::uint8_t>(e)};
        for (std::uint64_t b = e * 240; b < std::min(listed, (e + 1) * 240); ++b) part.blocks.push_back(b % 2 == 0 ? 1 : 0);
        parts.push_back(part);
      }
    }
    ASSERT_LE(2 * entries + 3, 128u);
    std::string bytes = Image(parts, 2 << 16);
    bytes[0x62] = 7;
    const Read r = ReadDirectory(bytes);
    ASSERT_EQ(r.status, Status::kFacts) << listed << ": " << r.reason;
    ASSERT_EQ(r.subfiles.size(), 2u);
    const ImgSubfile& kept = r.subfiles[0];
    EXPECT_EQ(kept.type, "MPS");
    EXPECT_EQ(kept.block_count, listed);
    EXPECT_EQ(kept.blocks.size(), std::min<std::uint64_t>(listed, kKeptBlocks)) << listed;
    EXPECT_EQ(kept.blocks.front(), 1);
    EXPECT_EQ(kept.blocks.back(), (kept.blocks.size() - 1) % 2 == 0 ? 1 : 0) << listed;
    EXPECT_EQ(kept.entries.size(), entries);
    const ImgSubfile& located = r.subfiles[1];
    EXPECT_EQ(located.block_count, listed);
    EXPECT_EQ(located.blocks, std::vector<std::uint16_t>{1});
    EXPECT_TRUE(located.entries.empty());
  }
}

}  // namespace
}  // namespace velkin
