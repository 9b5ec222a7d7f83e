// The container of a Garmin IMG file: its header and its directory, read in
// bounded chunks. What is kept of the directory is the subfiles of the types
// asked for; of the rest, only what it takes to check them as they pass.
#ifndef VELKIN_GARMIN_IMG_DIRECTORY_H_
#define VELKIN_GARMIN_IMG_DIRECTORY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// Where the format itself ends. Block numbers are 16 bits, so a directory
// lists at most as many entries as there are blocks; a block number times
// the block size, plus a block, must fit 64 bits.
constexpr std::uint64_t kMaxDirectoryEntries = 65535;  // after the header entry: 32 MiB
constexpr unsigned kMaxBlockExponent = 48;

// How many directory entries one round reads at most: 1 MiB. What a reader
// holds of a directory stays near this, however long the directory.
constexpr std::uint64_t kDirectoryChunkEntries = 2048;

constexpr std::uint64_t kEntrySize = 512;

// How many of a kept subfile's blocks are listed: 4 MiB in the smallest
// blocks, more than any subfile that is read whole may have.
constexpr std::size_t kKeptBlocks = 8192;

// A subfile of the types kept: its parts' entries grouped by (name, type).
struct ImgSubfile {
  std::string name;   // 8 bytes, decoded, as stored
  std::string type;   // 3 bytes
  std::optional<std::uint32_t> part0_size;
  std::optional<std::uint32_t> first_size;  // the first that is not 0
  std::uint64_t block_count = 0;            // over all parts
  // The first blocks in list order over all its parts, up to kKeptBlocks:
  // more than any subfile that is read whole may have. Of a subfile that is
  // only located, its first block alone.
  std::vector<std::uint16_t> blocks;
  // File offsets of its entries, in order; none of a subfile only located.
  std::vector<std::uint64_t> entries;
  // The first block, by its place in the list, that would not fit in the
  // file if it were full, and its number.
  std::optional<std::pair<std::uint64_t, std::uint16_t>> first_unfit;

  // NAME.TYP, printable, for reasons: made when asked, not for each of a
  // directory's 65,535 entries.
  std::string label() const;

  // Part 0's size, or else the first that is not 0.
  std::uint64_t size() const {
    if (part0_size && *part0_size != 0) return *part0_size;
    return first_size.value_or(0);
  }
};

// What the header says, once read.
struct ImgLayout {
  std::uint8_t key = 0;
  std::uint64_t block_size = 0;
};

// Reads an image's header and directory over rounds: each Step goes as far
// as the source's bytes allow, and lets go of each chunk of the directory
// once it has been looked at, so the same object must be stepped again with
// the same source.
class ImgDirectory {
 public:
  // The subfiles of `kept_types` (3 letters each) are kept whole; those of
  // `located_types` are kept with their first block alone, enough to read
  // a header shorter than a block: an image may hold 13,000 of one type.
  explicit ImgDirectory(std::vector<std::string> kept_types, std::vector<std::string> located_types = {})
      : kept_types_(std::move(kept_types)), located_types_(std::move(located_types)) {}

  // Every subfile kept, each with all its blocks: what a new image is made
  // of. Block numbers are 16 bits, so a sound directory lists at most
  // kMaxDirectoryEntries of them over all its subfiles; one that lists more
  // is damaged, and what is kept stays bounded.
  struct Everything {};
  explicit ImgDirectory(Everything) : keep_all_(true) {}

  // kFacts once the directory has been read and every subfile in it checked
  // against the file; kNeed with the source's needs noted; kDamaged with why.
  Status Step(Source& source, std::string& reason);

  const ImgLayout& layout() const { return layout_; }
  // The kept subfiles, in the order the directory first names them.
  const std::vector<ImgSubfile>& subfiles() const { return kept_; }
  // Entries after the header entry, in use or not.
  std::uint64_t entries() const { return scanned_; }

 private:
  Status ReadHeader(Source& source, std::string& reason);
  // Looks at one entry (decoded) at `offset`.
  void Visit(const ByteView& entry, std::uint64_t offset);
  // What one entry adds to its subfile, read once for every subfile it is
  // added to.
  struct Part;
  static Part ReadPart(const ByteView& entry);
  void Add(ImgSubfile& subfile, const Part& part, std::size_t most_blocks) const;
  void Check(const ImgSubfile& subfile);

  std::vector<std::string> kept_types_;
  std::vector<std::string> located_types_;
  bool keep_all_ = false;
  std::uint64_t kept_blocks_ = 0;  // over all subfiles, when every one is kept
  bool header_read_ = false;
  ImgLayout layout_;
  std::uint64_t file_size_ = 0;
  std::uint64_t start_ = 0;             // the first entry after the header entry
  std::optional<std::uint64_t> count_;  // entries, when the header entry says where they end
  std::uint64_t scanned_ = 0;
  std::uint64_t scans_ = 0;  // chunks read while looking for the first unused entry
  bool done_ = false;

  std::vector<ImgSubfile> kept_;
  // By name and type, their bytes as numbers: 13,000 subfiles of a type
  // are looked up with no string made.
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::size_t> kept_by_name_;
  // The subfile whose entries are being read: parts of one subfile follow
  // one another, so it is checked when the next begins.
  std::optional<ImgSubfile> run_;
  std::string damage_;  // the first subfile found damaged
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_DIRECTORY_H_
