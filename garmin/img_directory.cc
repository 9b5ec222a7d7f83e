#include "garmin/img_directory.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace velkin {
namespace {

constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kBlockSlots = 240;
constexpr std::uint16_t kUnusedSlot = 0xFFFF;
constexpr unsigned kMinBlockExponent = 9;
// The header entry is read with this much of the directory after it, which
// holds the whole directory of most images: one round fewer.
constexpr std::uint64_t kDirectoryFetch = 8 * kEntrySize;
// A directory with no usable end is read this many entries at a time at
// first, four times as many each round after, up to a chunk: a small one
// costs no more than it holds.
constexpr std::uint64_t kFirstScan = 64;

constexpr std::string_view kDiskSignature("DSKIMG\0", 7);
constexpr std::string_view kDemoSignature("DSDIMG\0", 7);
constexpr std::string_view kGarminSignature("GARMIN\0", 7);

bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// Subfile names are ASCII; anything else would only garble a reason.
std::string Printable(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

bool MatchesPrefix(const ByteView& view, std::uint64_t offset, std::string_view text) {
  const ByteView held = view.Sub(offset, text.size());
  return held.Matches(0, text.substr(0, held.size()));
}

}  // namespace

std::string ImgSubfile::label() const { return Printable(name) + "." + Printable(type); }

// An entry's size, whether it is part 0, and the blocks it lists.
struct ImgDirectory::Part {
  std::uint32_t size;
  bool first;
  std::array<std::uint16_t, kBlockSlots> blocks;
  std::size_t count;
};

ImgDirectory::Part ImgDirectory::ReadPart(const ByteView& entry) {
  Part part{entry.U32(0x0C), entry.U8(0x11) == 0, {}, 0};
  for (std::uint64_t slot = 0; slot < kBlockSlots; ++slot) {
    const std::uint16_t block = entry.U16(0x20 + 2 * slot);
    if (block != kUnusedSlot) part.blocks[part.count++] = block;
  }
  return part;
}

Status ImgDirectory::ReadHeader(Source& source, std::string& reason) {
  const std::uint64_t size = source.size();
  file_size_ = size;
  if (size == 0) {
    reason = "the file is empty";
    return Status::kDamaged;
  }
  const auto raw_header = source.At(0, std::min(size, kHeaderSize));
  if (!raw_header) return Status::kNeed;
  const ByteView header = raw_header->Keyed(raw_header->U8(0));
  const bool signed_as_image = (MatchesPrefix(header, 0x10, kDiskSignature) ||
                                MatchesPrefix(header, 0x10, kDemoSignature)) &&
                               MatchesPrefix(header, 0x41, kGarminSignature);
  if (!signed_as_image) {
    reason = "not a Garmin image: no DSKIMG and GARMIN signatures";
    return Status::kDamaged;
  }
  if (size < kHeaderSize) {
    reason = "cut short inside its header";
    return Status::kDamaged;
  }
  layout_.key = header.key();

  const unsigned exponent = unsigned{header.U8(0x61)} + header.U8(0x62);
  if (exponent < kMinBlockExponent) {
    reason = "its block size, 2^" + std::to_string(exponent) + " bytes, is smaller than a directory entry";
    return Status::kDamaged;
  }
  if (exponent > kMaxBlockExponent) {
    reason = "its block size, 2^" + std::to_string(exponent) + " bytes, is larger than any file";
    return Status::kDamaged;
  }
  layout_.block_size = std::uint64_t{1} << exponent;

  const std::uint64_t directory = std::uint64_t{header.U8(0x40)} * kEntrySize;
  if (directory < kHeaderSize) {
    reason = "its directory would start inside its header";
    return Status::kDamaged;
  }
  if (directory + kEntrySize > size) {
    reason = "its directory points past the end of the file";
    return Status::kDamaged;
  }
  const auto header_entry = source.At(directory, kEntrySize, std::min(kDirectoryFetch, size - directory));
  if (!header_entry) return Status::kNeed;
  start_ = directory + kEntrySize;

  // The header entry's size is where the directory ends, when plausible;
  // else it ends at its first unused entry.
  const std::uint64_t end = header_entry->Keyed(layout_.key).U32(0x0C);
  if (end >= start_ && end % kEntrySize == 0 && end <= size) {
    count_ = (end - start_) / kEntrySize;
    if (*count_ > kMaxDirectoryEntries) {
      reason = "its directory is too large: " + std::to_string(*count_) + " entries";
      return Status::kDamaged;
    }
  }
  source.Drop(directory, kEntrySize);
  header_read_ = true;
  return Status::kFacts;
}

Status ImgDirectory::Step(Source& source, std::string& reason) {
  if (!header_read_) {
    const Status status = ReadHeader(source, reason);
    if (status != Status::kFacts) return status;
  }
  while (!done_) {
    std::uint64_t want = 0;
    if (count_) {
      want = std::min(*count_ - scanned_, kDirectoryChunkEntries);
    } else {
      // Looking for the first unused entry: it may stand right after the
      // most entries a directory holds, and no further.
      const std::uint64_t in_file = (file_size_ - start_) / kEntrySize;
      const std::uint64_t limit = std::min(in_file, kMaxDirectoryEntries + 1);
      if (scanned_ == limit) {
        reason = limit == in_file ? "its directory runs past the end of the file"
                                  : "a directory that never ends: no end in its first " + std::to_string(limit) + " entries";
        return Status::kDamaged;
      }
      const std::uint64_t scan = std::min(kFirstScan << (2 * std::min<std::uint64_t>(scans_, 8)), kDirectoryChunkEntries);
      want = std::min(scan, limit - scanned_);
    }
    if (want == 0) {
      done_ = true;
      break;
    }
    const std::uint64_t at = start_ + scanned_ * kEntrySize;
    const auto chunk = source.At(at, want * kEntrySize);
    if (!chunk) return Status::kNeed;
    const ByteView decoded = chunk->Keyed(layout_.key);
    for (std::uint64_t i = 0; i < want; ++i) {
      const ByteView entry = decoded.Sub(i * kEntrySize, kEntrySize);
      if (!count_ && entry.U8(0) == 0) {
        count_ = scanned_;
        break;
      }
      ++scanned_;
      Visit(entry, at + i * kEntrySize);
    }
    ++scans_;
    source.Drop(at, want * kEntrySize);
  }
  if (run_) Check(*run_);
  run_.reset();
  // Only entries still to come are looked up by name.
  kept_by_name_.clear();
  for (const ImgSubfile& subfile : kept_) Check(subfile);
  if (!damage_.empty()) {
    reason = damage_;
    return Status::kDamaged;
  }
  return Status::kFacts;
}

void ImgDirectory::Visit(const ByteView& entry, std::uint64_t offset) {
  if (entry.U8(0) != 1) return;
  const std::string name = entry.Text(1, 8);
  const std::string type = entry.Text(9, 3);
  if (Blank(name) && Blank(type)) return;
  const auto made = [&] { return ImgSubfile{name, type, {}, {}, 0, {}, {}, {}}; };

  // Every subfile is checked as its entries end, in directory order.
  if (run_ && (run_->name != name || run_->type != type)) {
    Check(*run_);
    run_.reset();
  }
  if (!run_) run_ = made();
  const Part part = ReadPart(entry);
  Add(*run_, part, 0);

  // Parts of a kept subfile are joined wherever they stand.
  const auto among = [&type](const std::vector<std::string>& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  const bool whole = keep_all_ || among(kept_types_);
  if (keep_all_) {
    kept_blocks_ += part.count;
    if (kept_blocks_ > kMaxDirectoryEntries) {
      if (damage_.empty()) damage_ = "its directory lists more blocks than an image can number";
      return;
    }
  }
  if (whole || among(located_types_)) {
    const auto key = std::make_pair((std::uint64_t{entry.U32(5)} << 32) | entry.U32(1), entry.U32(9) & 0xFFFFFF);
    const auto [it, added] = kept_by_name_.emplace(key, kept_.size());
    if (added) kept_.push_back(made());
    ImgSubfile& subfile = kept_[it->second];
    Add(subfile, part, keep_all_ ? kMaxDirectoryEntries : whole ? kKeptBlocks : 1);
    if (whole) subfile.entries.push_back(offset);
  }
}

void ImgDirectory::Add(ImgSubfile& subfile, const Part& part, std::size_t most_blocks) const {
  if (part.first && !subfile.part0_size) subfile.part0_size = part.size;
  if (part.size != 0 && !subfile.first_size) subfile.first_size = part.size;
  const std::uint64_t block_size = layout_.block_size;
  for (std::size_t i = 0; i < part.count; ++i) {
    const std::uint16_t block = part.blocks[i];
    // Within 64 bits: a block number is below 2^16 and a block at most 2^48.
    if (!subfile.first_unfit && block * block_size + block_size > file_size_) {
      subfile.first_unfit = std::make_pair(subfile.block_count, block);
    }
    if (subfile.blocks.size() < most_blocks) subfile.blocks.push_back(block);
    ++subfile.block_count;
  }
}

// Every block that a subfile's size needs lies in the file, or the image is
// damaged whichever subfiles are read. The first damage found is kept: a
// directory that runs past the file says so before it.
void ImgDirectory::Check(const ImgSubfile& subfile) {
  if (!damage_.empty()) return;
  const std::uint64_t bytes = subfile.size();
  const std::uint64_t block_size = layout_.block_size;
  const std::uint64_t needed = bytes / block_size + (bytes % block_size != 0 ? 1 : 0);
  if (subfile.block_count < needed) {
    damage_ = "its subfile " + subfile.label() + " lists too few blocks for its " + std::to_string(bytes) + " bytes";
    return;
  }
  if (!subfile.first_unfit) return;
  const auto [index, block] = *subfile.first_unfit;
  // Only the last block needed may be cut short by the file's end.
  if (index >= needed) return;
  const std::uint64_t used = index + 1 < needed ? block_size : bytes - index * block_size;
  if (block * block_size + used > file_size_) damage_ = "its subfile " + subfile.label() + " has a block past the end of the file";
}

}  // namespace velkin
