/*
 * Reads an image in stages, each of which finds where the next one's bytes lie: header, directory,
 * subfile list, then MPS records and TYP starts. At each stage the outcome may be a need for more
 * bytes, damage with a reason, or a step onward. ReadImg keeps nothing between calls, so after a
 * need the caller fetches the ranges and runs it again from the top; only the Source carries what
 * was gained. Checks come before the reads that rely on them, so their order matters. The image's
 * bytes are looked at through the key in its first byte.
 */
#include "garmin/img.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "garmin/bytes.h"
#include "garmin/cp1252.h"
#include "garmin/typ.h"

namespace velkin {
namespace {

using Result = Reading<ImgFacts>;

constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kEntrySize = 512;
// Slots are two bytes each from 0x20, so 240 of them end at 0x20 + 480 = 512, the end of the
// entry.
constexpr std::uint64_t kBlockSlots = 240;
constexpr std::uint16_t kUnusedSlot = 0xFFFF;
// The header entry is read with this much of the directory after it, which
// holds the whole directory of most images: one round fewer.
constexpr std::uint64_t kDirectoryFetch = 8 * kEntrySize;
// A directory with no usable end is read this many entries at a time at
// first, four times as many each round after: the cap in five rounds.
constexpr std::uint64_t kFirstScan = 64;

struct Subfile {
  std::string label;  // NAME.TYP, printable, for reasons
  std::string type;
  // Unset until a part 0 entry is seen, which differs from a part 0 whose size is 0.
  std::optional<std::uint32_t> part0_size;
  std::optional<std::uint32_t> first_size;  // the first non-zero one
  std::vector<std::uint16_t> blocks;        // over all parts, in directory order

  // Part 0 wins wherever it is listed: part 1 with 2000 bytes followed by part 0 with 1147 gives
  // 1147. With part 0 absent or 0, the first non-zero size counts, and with none the subfile is
  // empty.
  std::uint64_t size() const {
    if (part0_size && *part0_size != 0) return *part0_size;
    return first_size.value_or(0);
  }
};

bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// Subfile names are ASCII; anything else would only garble a reason.
std::string Printable(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  std::string out;
  // Bytes from 0x80 up fail this test whether char is signed or not, so they become '?' too.
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// Compares only as much of `text` as the view holds, so a file cut inside a signature still
// matches. A file of 0x14 bytes can thus be reported as cut short, not as foreign.
bool MatchesPrefix(const ByteView& view, std::uint64_t offset, std::string_view text) {
  const ByteView held = view.Sub(offset, text.size());
  return held.Matches(0, text.substr(0, held.size()));
}

// The explicit length keeps the closing NUL in the view; without it, DSKIMG followed by another
// byte would match.
constexpr std::string_view kDiskSignature("DSKIMG\0", 7);
constexpr std::string_view kDemoSignature("DSDIMG\0", 7);
constexpr std::string_view kGarminSignature("GARMIN\0", 7);

// Sets `count` to the number of directory entries after the header entry
// (`header_entry`, seen through the image's key); or gives the need or
// damage that stops the count.
std::optional<Result> CountEntries(Source& source, const ByteView& header_entry, std::uint64_t start,
                                   std::uint64_t& count) {
  // `start` must not lie past the end of the file, or the subtraction for `in_file` would wrap;
  // ReadImg checks this before the call.
  const std::uint64_t size = source.size();
  const std::uint64_t end = header_entry.U32(0x0C);
  // The end is an offset from the start of the file. With `start` at 0x600, an end of 0x1E00 gives
  // 0x1800 / 0x200 = 12 entries, and an end equal to `start` gives none.
  if (end >= start && end % kEntrySize == 0 && end <= size) {
    count = (end - start) / kEntrySize;
    if (count > kMaxDirectoryEntries) {
      return Result::Damaged("its directory is too large: " + std::to_string(count) + " entries");
    }
    return std::nullopt;
  }
  // No usable end: the directory ends at its first unused entry.
  const std::uint64_t in_file = (size - start) / kEntrySize;
  for (std::uint64_t chunk = kFirstScan;; chunk *= 4) {
    // Each chunk starts again at `start`, since no position survives a round. The chunk grows
    // until `want` reaches the file's end or the cap, so one of the two checks after the scan ends
    // the loop.
    const std::uint64_t want = std::min({chunk, in_file, kMaxDirectoryEntries});
    const auto entries = source.At(start, want * kEntrySize);
    if (!entries) return Result::Needs(source);
    for (std::uint64_t i = 0; i < want; ++i) {
      if (entries->Keyed(header_entry.key()).U8(i * kEntrySize) == 0) {
        count = i;
        return std::nullopt;
      }
    }
    if (want == in_file) return Result::Damaged("its directory runs past the end of the file");
    if (want == kMaxDirectoryEntries) {
      return Result::Damaged("a directory that never ends: no end in its first " +
                             std::to_string(kMaxDirectoryEntries) + " entries");
    }
  }
}

}  // namespace

Result ReadImg(Source& source) {
  const std::uint64_t size = source.size();
  if (size == 0) return Result::Damaged("the file is empty");
  const auto raw_header = source.At(0, std::min(size, kHeaderSize));
  if (!raw_header) return Result::Needs(source);
  const ByteView header = raw_header->Keyed(raw_header->U8(0));
  const bool signed_as_image = (MatchesPrefix(header, 0x10, kDiskSignature) ||
                                MatchesPrefix(header, 0x10, kDemoSignature)) &&
                               MatchesPrefix(header, 0x41, kGarminSignature);
  // Tested before the length, so that a short file of noise is called foreign rather than cut
  // short.
  if (!signed_as_image) return Result::Damaged("not a Garmin image: no DSKIMG and GARMIN signatures");
  if (size < kHeaderSize) return Result::Damaged("cut short inside its header");
  const std::uint8_t key = header.key();

  // The block size is a power of two whose exponent is split over two bytes: 9 and 7 give 2^16 =
  // 65536 bytes. The range check also bounds the shift.
  const unsigned exponent = unsigned{header.U8(0x61)} + header.U8(0x62);
  if (exponent < 9 || exponent > 16) {
    return Result::Damaged("its block size, 2^" + std::to_string(exponent) + " bytes, is not one an image uses");
  }
  const std::uint64_t block_size = std::uint64_t{1} << exponent;

  const std::uint64_t directory = std::uint64_t{header.U8(0x40)} * kEntrySize;
  if (directory < kHeaderSize) return Result::Damaged("its directory would start inside its header");
  if (directory + kEntrySize > size) return Result::Damaged("its directory points past the end of the file");
  const auto header_entry = source.At(directory, kEntrySize, std::min(kDirectoryFetch, size - directory));
  if (!header_entry) return Result::Needs(source);

  const std::uint64_t start = directory + kEntrySize;
  std::uint64_t count = 0;
  if (auto stop = CountEntries(source, header_entry->Keyed(key), start, count)) return std::move(*stop);
  const auto raw_entries = source.At(start, count * kEntrySize);
  if (!raw_entries) return Result::Needs(source);
  const ByteView entries = raw_entries->Keyed(key);

  // Entries of one (name, type) are the parts of one subfile, in order.
  std::vector<Subfile> subfiles;
  std::map<std::string, std::size_t> by_name;
  for (std::uint64_t i = 0; i < count; ++i) {
    const ByteView entry = entries.Sub(i * kEntrySize, kEntrySize);
    // Such an entry is skipped, not taken as the end: when the header entry gives a usable end,
    // entries in use may follow it.
    if (entry.U8(0) != 1) continue;
    const std::string name = entry.Text(1, 8);
    const std::string type = entry.Text(9, 3);
    if (Blank(name) && Blank(type)) continue;
    // Keyed by the raw name and type, since different names can print alike once bytes turn into
    // '?'. The index is that of the element about to be added; for a known name emplace keeps the
    // old one.
    const auto [it, added] = by_name.emplace(name + type, subfiles.size());
    if (added) subfiles.push_back({Printable(name) + "." + Printable(type), type, {}, {}, {}});
    // Taken after the push_back, which may move the elements.
    Subfile& subfile = subfiles[it->second];
    const std::uint32_t part_size = entry.U32(0x0C);
    // The first part 0 entry counts: a later entry with 0 in this byte doesn't replace its size.
    if (entry.U8(0x11) == 0 && !subfile.part0_size) subfile.part0_size = part_size;
    if (part_size != 0 && !subfile.first_size) subfile.first_size = part_size;
    for (std::uint64_t slot = 0; slot < kBlockSlots; ++slot) {
      const std::uint16_t block = entry.U16(0x20 + 2 * slot);
      // An unused slot is passed over and doesn't end the list, so a block in the last slot still
      // counts.
      if (block != kUnusedSlot) subfile.blocks.push_back(block);
    }
  }

  // Every block of every subfile lies inside the file, or the image is
  // damaged whichever subfiles are read.
  for (const Subfile& subfile : subfiles) {
    const std::uint64_t bytes = subfile.size();
    // Rounds up: 513 bytes in blocks of 512 need 2. The loops further down index `blocks`
    // unchecked and rely on this test.
    const std::uint64_t needed = (bytes + block_size - 1) / block_size;
    if (subfile.blocks.size() < needed) {
      return Result::Damaged("its subfile " + subfile.label + " lists too few blocks for its " + Bytes(bytes));
    }
    for (std::size_t k = 0; k < needed; ++k) {
      // The last block counts only for the bytes used in it, so the file may end partway through
      // that block.
      const std::uint64_t used = std::min(block_size, bytes - k * block_size);
      if (subfile.blocks[k] * block_size + used > size) {
        return Result::Damaged("its subfile " + subfile.label + " has a block past the end of the file");
      }
    }
  }

  ImgFacts facts;
  std::uint64_t mps_bytes = 0;
  std::size_t styles = 0;
  for (const Subfile& subfile : subfiles) {
    if (subfile.type == "MPS") mps_bytes += subfile.size();
    if (subfile.type == "TYP") ++styles;
  }
  // Must precede the reading below, which allocates each body at its full size.
  if (mps_bytes > kMaxMpsBytes) return Result::Damaged("its MPS subfile is too large: " + Bytes(mps_bytes));
  if (styles > kMaxStyles) return Result::Damaged("it holds too many TYP subfiles: " + std::to_string(styles));

  // Every MPS block and TYP start in one round.
  std::vector<std::vector<std::uint8_t>> mps;
  // Points into `subfiles`, which must not grow from here on.
  std::vector<std::pair<const Subfile*, std::string>> typ_heads;
  bool missing = false;
  for (const Subfile& subfile : subfiles) {
    if (subfile.type == "MPS") {
      const std::uint64_t bytes = subfile.size();
      // At most kMaxMpsBytes: indices fit a size_t.
      std::vector<std::uint8_t> body(static_cast<std::size_t>(bytes));
      for (std::size_t k = 0; k * block_size < bytes; ++k) {
        const std::uint64_t used = std::min(block_size, bytes - k * block_size);
        const auto block = source.At(subfile.blocks[k] * block_size, used);
        if (!block) {
          // Goes on after a miss so that the remaining ranges are asked for in the same round;
          // returning here would cost a round for each block.
          missing = true;
          continue;
        }
        // Placed by position in the list, not by block number, so blocks may lie in the file in
        // any order.
        const auto first = static_cast<std::size_t>(k * block_size);
        for (std::size_t i = 0; i < used; ++i) body[first + i] = block->Keyed(key).U8(i);
      }
      mps.push_back(std::move(body));
    } else if (subfile.type == "TYP") {
      const std::uint64_t used = std::min(subfile.size(), kTypHeadSize);
      if (used == 0) {
        // An empty TYP may list no block, so blocks[0] can't be touched. It is still kept, and
        // ReadTypHead then gives the reason.
        typ_heads.emplace_back(&subfile, std::string());
        continue;
      }
      const auto head = source.At(subfile.blocks[0] * block_size, used);
      if (!head) {
        missing = true;
        continue;
      }
      typ_heads.emplace_back(&subfile, head->Keyed(key).Text(0, used));
    }
  }
  if (missing) return Result::Needs(source);

  // An MPS of size 0 adds an empty body and so counts as present.
  facts.has_mps = !mps.empty();
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> family_index;
  for (const std::vector<std::uint8_t>& body : mps) {
    const ByteView records(body.data(), body.size());
    std::uint64_t at = 0;
    while (at < records.size()) {
      // A record is a type byte, a 16-bit length and then the payload.
      if (!records.Holds(at, 3)) return Result::Damaged("its MPS subfile ends inside a record");
      const std::uint8_t type = records.U8(at);
      const std::uint64_t length = records.U16(at + 1);
      if (!records.Holds(at + 3, length)) {
        return Result::Damaged("a record of its MPS subfile runs past the end of the subfile");
      }
      const ByteView payload = records.Sub(at + 3, length);
      // Advances before any record is skipped. The 3 bytes guarantee progress even at length 0; a
      // record at 0x3F of length 14 leads to 0x50.
      at += 3 + length;
      if (type != 'F' && type != 'L') continue;
      // Covers the two IDs read next, and lets the name start at byte 4.
      if (length < 4) {
        return Result::Damaged(std::string("an ") + static_cast<char>(type) + " record of its MPS subfile is too short");
      }
      const std::uint16_t product = payload.U16(0);
      const std::uint16_t family = payload.U16(2);
      // Whichever record names a pair first, F or L, creates its entry and fixes its place in the
      // order.
      const auto [it, added] = family_index.emplace(std::make_pair(family, product), facts.families.size());
      if (added) facts.families.push_back({family, product, {}, 0});
      ImgFamily& entry = facts.families[it->second];
      if (type == 'L') {
        ++entry.tiles;
      } else if (entry.name.empty()) {
        // Only fills an empty name, so the first non-empty one wins.
        entry.name = Cp1252ToUtf8(ReadZString(payload, 4).text);
      }
    }
  }

  for (const auto& [subfile, head] : typ_heads) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    const Reading<TypFacts> typ = ReadTypHead(bytes);
    // One unreadable TYP makes the whole image damaged, and the families already gathered are
    // dropped.
    if (typ.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfile->label + ": " + typ.reason);
    facts.styles.push_back({typ.facts.family, typ.facts.product});
  }
  return {Status::kFacts, std::move(facts), {}, {}};
}

}  // namespace velkin
