#include "garmin/img_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "garmin/img_tiles.h"

namespace velkin {
namespace {

constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kDirectoryAt = 0x400;
constexpr std::uint64_t kBlockSlots = 240;
constexpr std::uint64_t kMostBlocks = 65534;
constexpr unsigned kLargestE2 = 15;
constexpr std::size_t kDescriptionLength = 50;

// One subfile of the new image.
struct Sub {
  std::string name;  // 8 bytes
  std::string type;  // 3 bytes
  std::uint64_t size = 0;
  std::vector<PlanPiece> pieces;
  std::optional<std::uint16_t> style_family;  // of a TYP: the family ID in its data
  // Bytes of its input past its end in its last block, which the new
  // image's padding may be copied from.
  std::uint64_t slack = 0;
};

struct Family {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
  std::vector<std::uint8_t> payload;  // its F record's
};

// What one input brings: its tiles' records, its map sets and its
// subfiles, in the order it holds them.
struct Unit {
  std::string label;      // what reasons call it
  std::uint32_t key = 0;  // joined in the order of this, as a signed number
  std::vector<std::vector<std::uint8_t>> tiles;  // L records' payloads
  std::vector<Family> families;                  // F records, first of each pair
  std::vector<Sub> subs;
};

std::string Padded(std::string text, std::size_t length, char pad) {
  text.resize(length, pad);
  return text;
}

// A family ID as a subfile's name: 8 decimal digits.
std::string EightDigits(std::uint16_t family) {
  const std::string digits = std::to_string(family);
  return std::string(8 - digits.size(), '0') + digits;
}

// Offsets within a header or directory being made, which is in memory.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  PutU16(out, at, value & 0xFFFF);
  PutU16(out, at + 2, value >> 16);
}
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}
void AppendU16(std::vector<std::uint8_t>& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void AppendU32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  AppendU16(out, value & 0xFFFF);
  AppendU16(out, value >> 16);
}
void AppendZ(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

PlanPiece Bytes(std::vector<std::uint8_t> bytes) {
  PlanPiece piece;
  piece.kind = PlanPiece::Kind::kBytes;
  piece.size = bytes.size();
  piece.bytes = std::move(bytes);
  return piece;
}

PlanPiece Zeros(std::uint64_t size) {
  PlanPiece piece;
  piece.size = size;
  return piece;
}

PlanPiece RangeOf(std::size_t input, std::uint64_t offset, std::uint64_t size, std::uint8_t key) {
  PlanPiece piece;
  piece.kind = PlanPiece::Kind::kRange;
  piece.input = input;
  piece.offset = offset;
  piece.size = size;
  piece.key = key;
  return piece;
}

// Appends `piece`, joined to the last one where both are a range of one
// input and run on.
void Append(std::vector<PlanPiece>& pieces, PlanPiece piece) {
  if (piece.size == 0) return;
  if (!pieces.empty()) {
    PlanPiece& last = pieces.back();
    if (last.kind == piece.kind && piece.kind == PlanPiece::Kind::kRange && last.input == piece.input &&
        last.offset + last.size == piece.offset) {
      last.size += piece.size;
      return;
    }
  }
  pieces.push_back(std::move(piece));
}

// A subfile's bytes, block by block: the directory reader has checked that
// every block its size needs is listed and lies in the file.
std::vector<PlanPiece> PiecesOf(std::size_t input, const ImgContents& contents, const ImgSubfile& subfile) {
  std::vector<PlanPiece> pieces;
  const std::uint64_t block_size = contents.layout.block_size;
  const std::uint64_t size = subfile.size();
  for (std::uint64_t at = 0; at < size; at += block_size) {
    Append(pieces, RangeOf(input, SubfileOffset(contents.layout, subfile, at), std::min(block_size, size - at),
                           contents.layout.key));
  }
  return pieces;
}

Sub SubOf(std::size_t input, const ImgContents& contents, std::size_t index) {
  const ImgSubfile& subfile = contents.subfiles[index];
  Sub sub{subfile.name, subfile.type, subfile.size(), PiecesOf(input, contents, subfile), {}, 0};
  for (const auto& [at, facts] : contents.styles) {
    if (at == index) sub.style_family = facts.family;
  }
  const std::uint64_t used = sub.size % contents.layout.block_size;
  if (used != 0) {
    const std::uint64_t end = SubfileOffset(contents.layout, subfile, sub.size - 1) + 1;
    sub.slack = std::min(contents.layout.block_size - used, contents.file_size - end);
  }
  return sub;
}

bool Within(const std::vector<TileMapSet>& sets, std::uint16_t family, std::uint16_t product) {
  return std::find(sets.begin(), sets.end(), TileMapSet{family, product}) != sets.end();
}

Reading<Unit> FromDevice(const DeviceImage& image) {
  const ImgContents& contents = *image.contents;
  if (!contents.has_mps) return Reading<Unit>::Damaged("it is a map tile, not a device image: it has no MPS subfile");
  Unit unit;
  std::set<std::uint32_t> kept_tiles, left_tiles;
  std::set<std::uint16_t> kept_families, left_families;
  bool locked = false;
  const ByteView mps(contents.mps.data(), contents.mps.size());
  std::string why = WalkMpsRecords(mps, [&](std::uint8_t type, std::uint64_t, const ByteView& payload) -> std::string {
    if (type == 'U') locked = true;
    if (type != 'L' && type != 'F') return {};
    const std::size_t least = type == 'L' ? 8 : 4;
    if (payload.size() < least) return std::string("an ") + static_cast<char>(type) + " record of its MPS subfile is too short";
    const std::uint16_t product = payload.U16(0);
    const std::uint16_t family = payload.U16(2);
    const bool left = Within(image.leave_out, family, product);
    (left ? left_families : kept_families).insert(family);
    std::vector<std::uint8_t> bytes(payload.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = payload.U8(i);
    if (type == 'L') {
      (left ? left_tiles : kept_tiles).insert(payload.U32(4));
      if (left) return {};
      // The last u32 of a tile's record is 0 in a device image.
      std::fill(bytes.end() - 4, bytes.end(), 0);
      unit.tiles.push_back(std::move(bytes));
    } else if (!left) {
      // Repeats are dropped when the units are joined, the first winning.
      unit.families.push_back({family, product, std::move(bytes)});
    }
    return {};
  });
  if (!why.empty()) return Reading<Unit>::Damaged(why);
  if (locked) {
    return Reading<Unit>::Damaged("it is locked: its unlock codes are made for the image it came in, and would not unlock "
                                  "another. Leave it out, and keep its image on the device as it is");
  }

  const auto left_out = [&](const ImgSubfile& subfile, std::size_t index) {
    if (const auto number = TileNumber(subfile.name)) {
      if (left_tiles.count(*number) != 0 && kept_tiles.count(*number) == 0) return true;
    }
    const auto only_left = [&](std::uint16_t family) {
      return left_families.count(family) != 0 && kept_families.count(family) == 0;
    };
    if (subfile.type == "TYP") {
      for (const auto& [at, facts] : contents.styles) {
        if (at == index && only_left(facts.family)) return true;
      }
    }
    if (subfile.type == "MDR" || subfile.type == "SRT") {
      for (const std::uint16_t family : left_families) {
        if (only_left(family) && subfile.name == EightDigits(family)) return true;
      }
    }
    return false;
  };
  const ImgSubfile* last_tre = nullptr;
  for (std::size_t i = 0; i < contents.subfiles.size(); ++i) {
    const ImgSubfile& subfile = contents.subfiles[i];
    if (subfile.type == "MPS" || left_out(subfile, i)) continue;
    if (subfile.type == "TRE") last_tre = &subfile;
    unit.subs.push_back(SubOf(image.input, contents, i));
  }
  // Keyed by its last tile, as it would be had it been made without the
  // map sets left out.
  const bool last_kept = last_tre != nullptr &&
                         std::find_if(contents.subfiles.rbegin(), contents.subfiles.rend(), [](const ImgSubfile& s) {
                           return s.type == "TRE";
                         })->name == last_tre->name;
  if (last_kept) {
    unit.key = contents.last_tile;
  } else if (last_tre != nullptr) {
    unit.key = TileNumber(last_tre->name).value_or(0);
  }
  // An index is named after its family, so that two never collide.
  if (kept_families.size() == 1) {
    for (Sub& sub : unit.subs) {
      if (sub.type == "MDR" || sub.type == "SRT") sub.name = EightDigits(*kept_families.begin());
    }
  }
  return {Status::kFacts, std::move(unit), {}, {}};
}

// A file's name without its extension.
std::string BaseName(std::string file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot != std::string::npos && dot > 0) file_name.resize(dot);
  return file_name;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A style's subfile is named after its file, as a map compiler names it:
// upper case, cut to 8 characters, filled with '0' in front; with an X in
// front when its IDs had to be made the map set's.
std::string StyleName(const std::string& file_name, bool rewritten) {
  std::string name = (rewritten ? "X" : "") + Upper(BaseName(file_name));
  if (name.size() > 8) name.resize(8);
  return std::string(8 - name.size(), '0') + name;
}

// A tile's number from its file's name, as a map compiler takes it; a
// name that is no number gives the number the tile itself holds.
std::uint32_t NumberFromName(const std::string& base, std::uint32_t own) {
  if (base.empty() || base.size() > 10 || !std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return own;
  }
  const unsigned long long value = std::stoull(base);
  return value <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(value) : own;
}

Reading<Unit> FromComputer(const ComputerMapSet& set) {
  const ByteView tdb(set.tdb_header.data(), set.tdb_header.size());
  if (!tdb.Holds(0, 9) || tdb.U8(0) != 0x50) return Reading<Unit>::Damaged("its TDB file has no header block");
  const std::uint16_t product = tdb.U16(3);
  const std::uint16_t family = tdb.U16(5);
  const ZString series = ReadZString(tdb, 9);
  const ZString name = ReadZString(tdb, series.next + 2);
  if (!series.ended || !name.ended) return Reading<Unit>::Damaged("its TDB file's header block is cut short before its names");
  if (set.tiles.empty()) return Reading<Unit>::Damaged("none of its tiles is here");

  std::vector<const ComputerMapSet::Tile*> tiles;
  for (const ComputerMapSet::Tile& tile : set.tiles) {
    if (tile.contents->has_mps) return Reading<Unit>::Damaged(tile.file_name + " is a device image, not one of its tiles");
    tiles.push_back(&tile);
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const ComputerMapSet::Tile* a, const ComputerMapSet::Tile* b) {
    return static_cast<std::int32_t>(a->contents->last_tile) < static_cast<std::int32_t>(b->contents->last_tile);
  });

  Unit unit;
  for (const ComputerMapSet::Tile* tile : tiles) {
    const ImgContents& contents = *tile->contents;
    const std::string base = BaseName(tile->file_name);
    std::vector<std::uint8_t> record;
    AppendU16(record, product);
    AppendU16(record, family);
    AppendU32(record, NumberFromName(base, contents.last_tile));
    AppendZ(record, series.text);
    AppendZ(record, contents.description);
    AppendZ(record, "Area " + base);
    AppendU32(record, contents.last_tile);
    AppendU32(record, 0);
    unit.tiles.push_back(std::move(record));
    for (std::size_t i = 0; i < contents.subfiles.size(); ++i) unit.subs.push_back(SubOf(tile->input, contents, i));
    unit.key = contents.last_tile;
  }
  if (set.style) {
    const ComputerMapSet::Style& style = *set.style;
    const bool rewritten = style.facts.family != family || style.facts.product != product;
    Sub sub{StyleName(style.file_name, rewritten), "TYP", style.size, {}, family};
    if (rewritten) {
      // The map set's IDs where the style holds its own (0x2F, 0x31).
      std::vector<std::uint8_t> ids;
      AppendU16(ids, family);
      AppendU16(ids, product);
      Append(sub.pieces, RangeOf(style.input, 0, 0x2F, 0));
      Append(sub.pieces, Bytes(std::move(ids)));
      Append(sub.pieces, RangeOf(style.input, kTypHeadSize, style.size - kTypHeadSize, 0));
    } else {
      Append(sub.pieces, RangeOf(style.input, 0, style.size, 0));
    }
    unit.subs.push_back(std::move(sub));
  }
  if (set.index) {
    const ImgContents& contents = *set.index->contents;
    for (std::size_t i = 0; i < contents.subfiles.size(); ++i) {
      if (contents.subfiles[i].type != "SRT") continue;
      Sub sub = SubOf(set.index->input, contents, i);
      sub.name = EightDigits(family);
      unit.subs.push_back(std::move(sub));
      break;
    }
  }
  std::vector<std::uint8_t> f;
  AppendU16(f, product);
  AppendU16(f, family);
  AppendZ(f, name.text);
  unit.families.push_back({family, product, std::move(f)});
  return {Status::kFacts, std::move(unit), {}, {}};
}

// The order in which a map compiler lists its map sets: that of a Java
// HashMap keyed by 31 * family + product.
std::vector<const Family*> InHashOrder(const std::vector<const Family*>& families) {
  std::size_t capacity = 16;
  while (families.size() * 4 > capacity * 3) capacity *= 2;
  std::vector<std::pair<std::size_t, std::size_t>> order;  // bucket, insertion
  for (std::size_t i = 0; i < families.size(); ++i) {
    const std::uint32_t h = 31u * families[i]->family + families[i]->product;
    order.emplace_back((h ^ (h >> 16)) & (capacity - 1), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<const Family*> out;
  out.reserve(order.size());
  for (const auto& entry : order) out.push_back(families[entry.second]);
  return out;
}

std::vector<std::uint8_t> MpsOf(const std::vector<const std::vector<std::uint8_t>*>& tiles,
                                const std::vector<const Family*>& families) {
  std::vector<std::uint8_t> out;
  const auto record = [&out](char type, const std::vector<std::uint8_t>& payload) {
    out.push_back(static_cast<std::uint8_t>(type));
    AppendU16(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
  };
  for (const auto* tile : tiles) record('L', *tile);
  for (const Family* family : InHashOrder(families)) record('F', family->payload);
  static const std::string kSetName("OSM map set\0\0", 13);
  record('V', std::vector<std::uint8_t>(kSetName.begin(), kSetName.end()));
  return out;
}

std::uint64_t Blocks(std::uint64_t bytes, std::uint64_t block_size) { return (bytes + block_size - 1) / block_size; }

struct Layout {
  unsigned e2 = 0;
  std::uint64_t block_size = 0;
  std::uint64_t header_bytes = 0;  // header and directory
  std::uint64_t blocks = 0;        // the file's length in blocks
};

// The block size that gives the smallest file, a tie going to the larger.
std::optional<Layout> LayOut(const std::vector<Sub>& subs) {
  std::optional<Layout> best;
  for (unsigned e2 = 0; e2 <= kLargestE2; ++e2) {
    const std::uint64_t block_size = kHeaderSize << e2;
    std::uint64_t entries = 0;
    for (const Sub& sub : subs) entries += Blocks(Blocks(sub.size, block_size), kBlockSlots);
    const std::uint64_t header_bytes = kDirectoryAt + kHeaderSize * (1 + entries);
    const std::uint64_t header_blocks = Blocks(header_bytes, block_size);
    if (header_blocks > kBlockSlots) continue;
    // A map compiler's writer leaves a zero block after a subfile that
    // fills its blocks, and one for each empty subfile after it.
    std::uint64_t next = header_blocks, trail = 0, length = header_blocks;
    for (const Sub& sub : subs) {
      if (sub.size == 0) {
        ++trail;
      } else {
        next += Blocks(sub.size, block_size);
        trail = sub.size % block_size == 0 ? 1 : 0;
      }
      length = std::max(length, next + trail);
    }
    if (length > kMostBlocks) continue;
    if (!best || length * block_size <= best->blocks * best->block_size) best = Layout{e2, block_size, header_bytes, length};
  }
  return best;
}

struct Geometry {
  std::uint64_t sectors_per_track = 4, heads = 16, cylinders = 32;
};

Geometry GeometryOf(std::uint64_t sectors) {
  Geometry g;
  if (sectors > (std::uint64_t{1} << 23)) return {32, 128, 1024};
  const auto cylinders = [&] { return Blocks(sectors, g.heads * g.sectors_per_track); };
  while (cylinders() > 1023) {
    if (g.sectors_per_track < 32) {
      g.sectors_per_track *= 2;
    } else if (g.heads < 256) {
      g.heads *= 2;
    } else {
      break;
    }
  }
  while (g.cylinders < cylinders() && g.cylinders < 1023) g.cylinders *= 2;
  g.cylinders = std::min<std::uint64_t>(g.cylinders, 1023);
  return g;
}

std::vector<std::uint8_t> HeaderOf(const Layout& layout, const BuildOptions& options) {
  std::vector<std::uint8_t> h(kHeaderSize, 0);
  const BuildTime& t = options.time;
  h[0x08] = 1;  // product version 1.00: 0x09 holds its hundredths, 0
  h[0x0A] = static_cast<std::uint8_t>(t.month);
  h[0x0B] = static_cast<std::uint8_t>(t.year - 1900);
  PutText(h, 0x10, std::string("DSKIMG\0", 7));
  h[0x17] = 0x02;
  const std::uint64_t sectors = (layout.blocks + 1) << layout.e2;
  const Geometry g = GeometryOf(sectors);
  PutU16(h, 0x18, g.sectors_per_track);
  PutU16(h, 0x1A, g.heads);
  PutU16(h, 0x1C, g.cylinders);
  PutU16(h, 0x39, static_cast<std::uint64_t>(t.year));
  h[0x3B] = static_cast<std::uint8_t>(t.month);
  h[0x3C] = static_cast<std::uint8_t>(t.day);
  h[0x3D] = static_cast<std::uint8_t>(t.hour);
  h[0x3E] = static_cast<std::uint8_t>(t.minute);
  h[0x3F] = static_cast<std::uint8_t>(t.second);
  h[0x40] = static_cast<std::uint8_t>(kDirectoryAt / kHeaderSize);
  PutText(h, 0x41, std::string("GARMIN\0", 7));
  const std::string description = Padded(options.description, kDescriptionLength, ' ');
  PutText(h, 0x49, description.substr(0, 20));
  PutU16(h, 0x5D, g.heads);
  PutU16(h, 0x5F, g.sectors_per_track);
  h[0x61] = 9;
  h[0x62] = static_cast<std::uint8_t>(layout.e2);
  PutU16(h, 0x63, std::min<std::uint64_t>(layout.blocks + 1, 0xFFFF));
  PutText(h, 0x65, description.substr(20));
  // One partition over the whole image, its end in cylinders, heads and
  // sectors.
  const std::uint64_t lba = sectors - 1;
  const std::uint64_t track = g.heads * g.sectors_per_track;
  const std::uint64_t cylinder = lba / track;
  const std::uint64_t head = lba % track / g.sectors_per_track;
  const std::uint64_t sector = lba % g.sectors_per_track;
  h[0x1C0] = 1;
  h[0x1C3] = static_cast<std::uint8_t>(head);
  h[0x1C4] = static_cast<std::uint8_t>((sector + 1) | (cylinder >> 2 & 0xC0));
  h[0x1C5] = static_cast<std::uint8_t>(cylinder);
  PutU32(h, 0x1CA, sectors);
  h[0x1FE] = 0x55;
  h[0x1FF] = 0xAA;
  return h;
}

void AppendEntry(std::vector<std::uint8_t>& dir, const std::string& name, const std::string& type, std::uint64_t size,
                 std::uint8_t flag, std::uint64_t part, std::uint64_t first, std::uint64_t count) {
  const std::size_t at = dir.size();
  dir.resize(at + kHeaderSize, 0);
  dir[at] = 1;
  PutText(dir, at + 1, Padded(name, 8, ' '));
  PutText(dir, at + 9, Padded(type, 3, ' '));
  PutU32(dir, at + 0x0C, size);
  dir[at + 0x10] = flag;
  PutU16(dir, at + 0x11, part);
  for (std::size_t slot = 0; slot < kBlockSlots; ++slot) {
    PutU16(dir, at + 0x20 + 2 * slot, slot < count ? first + slot : 0xFFFF);
  }
}

// The plan of an image of `subs`; with `size_only`, its size and block
// size alone, which is all that choosing what fits needs.
Reading<ImagePlan> Lay(const std::vector<Sub>& subs, const BuildOptions& options, bool size_only) {
  for (const Sub& sub : subs) {
    if (sub.size > 0xFFFFFFFFull) return Reading<ImagePlan>::Damaged("its subfile " + sub.name + "." + sub.type + " is 4 GiB or more");
  }
  const std::optional<Layout> found = LayOut(subs);
  if (!found) return Reading<ImagePlan>::Damaged("it holds more than one image can: no block size lays it out");
  const Layout& layout = *found;
  const std::uint64_t block_size = layout.block_size;

  ImagePlan plan;
  plan.block_size = block_size;
  if (size_only) {
    plan.size = layout.blocks * block_size;
    return {Status::kFacts, std::move(plan), {}, {}};
  }
  std::vector<std::uint8_t> head = HeaderOf(layout, options);
  head.resize(kDirectoryAt, 0);
  const std::uint64_t header_blocks = Blocks(layout.header_bytes, block_size);
  AppendEntry(head, "", "", layout.header_bytes, 3, 0, 0, header_blocks);
  std::uint64_t next = header_blocks;
  for (const Sub& sub : subs) {
    if (sub.size == 0) continue;
    const std::uint64_t blocks = Blocks(sub.size, block_size);
    for (std::uint64_t part = 0; part * kBlockSlots < blocks; ++part) {
      AppendEntry(head, sub.name, sub.type, part == 0 ? sub.size : 0, 0, part, next + part * kBlockSlots,
                  std::min(kBlockSlots, blocks - part * kBlockSlots));
    }
    next += blocks;
  }
  const std::uint64_t head_size = head.size();
  Append(plan.pieces, Bytes(std::move(head)));
  Append(plan.pieces, Zeros(header_blocks * block_size - head_size));
  for (const Sub& sub : subs) {
    if (sub.size == 0) continue;
    for (const PlanPiece& piece : sub.pieces) Append(plan.pieces, piece);
    // The padding is the input's own where its last block holds as much:
    // zeros in every image mkgmap writes, and one range for a run of
    // subfiles laid out alike, rather than a piece each (a browser keeps a
    // few KiB for each piece of a file it saves).
    const std::uint64_t pad = Blocks(sub.size, block_size) * block_size - sub.size;
    const PlanPiece& last = sub.pieces.back();
    if (pad > 0 && sub.slack >= pad && last.kind == PlanPiece::Kind::kRange) {
      Append(plan.pieces, RangeOf(last.input, last.offset + last.size, pad, last.key));
    } else {
      Append(plan.pieces, Zeros(pad));
    }
  }
  Append(plan.pieces, Zeros((layout.blocks - next) * block_size));
  plan.size = layout.blocks * block_size;
  return {Status::kFacts, std::move(plan), {}, {}};
}

std::string Label(const Sub& sub) { return sub.name + "." + sub.type; }

// Joins the units into one list of subfiles and one MPS, in the order of
// their keys.
Reading<ImagePlan> Join(std::vector<Unit> units, const BuildOptions& options, bool with_index, bool size_only = false) {
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
    return static_cast<std::int32_t>(a.key) < static_cast<std::int32_t>(b.key);
  });
  std::vector<Sub> subs(1);
  subs[0].name = "MAKEGMAP";
  subs[0].type = "MPS";
  // Each name written, with what wrote it.
  std::map<std::string, std::string> written{{Label(subs[0]), ""}};
  std::vector<const std::vector<std::uint8_t>*> tiles;
  std::vector<const Family*> families;
  std::size_t styles = 0;
  for (const Unit& unit : units) {
    for (const auto& tile : unit.tiles) tiles.push_back(&tile);
    for (const Family& family : unit.families) {
      const bool known = std::any_of(families.begin(), families.end(), [&](const Family* f) {
        return f->family == family.family && f->product == family.product;
      });
      if (!known) families.push_back(&family);
    }
    for (const Sub& original : unit.subs) {
      if (!with_index && original.type == "MDR") continue;
      Sub sub = original;
      if (written.count(Label(sub)) != 0) {
        // One family's sort table, twice: the same table.
        if (sub.type == "SRT") continue;
        if (sub.type == "TYP" && sub.style_family) sub.name = EightDigits(*sub.style_family);
        const auto taken = written.find(Label(sub));
        if (taken != written.end()) {
          const std::string who = taken->second.empty() || unit.label.empty()
                                      ? "two of them hold"
                                      : taken->second + " and " + unit.label + " both hold";
          return Reading<ImagePlan>::Damaged(who + " " + Label(original) +
                                             (TileNumber(original.name) ? ": one tile number in two map sets, or one map set twice"
                                                                        : ""));
        }
      }
      written.emplace(Label(sub), unit.label);
      if (sub.type == "TYP") ++styles;
      subs.push_back(std::move(sub));
    }
  }
  std::vector<std::uint8_t> mps = MpsOf(tiles, families);
  subs[0].size = mps.size();
  subs[0].pieces.push_back(Bytes(std::move(mps)));
  Reading<ImagePlan> laid = Lay(subs, options, size_only);
  if (laid.status != Status::kFacts) return laid;
  ImagePlan& plan = laid.facts;
  plan.tiles = tiles.size();
  plan.styles = styles;
  for (const Family* family : InHashOrder(families)) {
    ImgFamily facts{family->family, family->product, {}, 0};
    for (const auto* tile : tiles) {
      if ((*tile)[0] + ((*tile)[1] << 8) == family->product && (*tile)[2] + ((*tile)[3] << 8) == family->family) ++facts.tiles;
    }
    plan.families.push_back(facts);
  }
  return laid;
}

Reading<std::vector<Unit>> UnitsOf(const std::vector<BuildInput>& inputs) {
  std::vector<Unit> units;
  for (const BuildInput& input : inputs) {
    const bool image = std::holds_alternative<DeviceImage>(input);
    Reading<Unit> unit = image ? FromDevice(std::get<DeviceImage>(input)) : FromComputer(std::get<ComputerMapSet>(input));
    const std::string& label = image ? std::get<DeviceImage>(input).label : std::get<ComputerMapSet>(input).label;
    if (unit.status != Status::kFacts) {
      return Reading<std::vector<Unit>>::Damaged(label.empty() ? unit.reason : label + ": " + unit.reason);
    }
    unit.facts.label = label;
    units.push_back(std::move(unit.facts));
  }
  return {Status::kFacts, std::move(units), {}, {}};
}

// A tile's subfiles are named with its number; a style, a sort table and
// an index may be too (after a family ID), but belong to the map set.
std::optional<std::uint32_t> TileOf(const Sub& sub) {
  if (sub.type == "TYP" || sub.type == "SRT" || sub.type == "MDR") return std::nullopt;
  return TileNumber(sub.name);
}

// The tiles of a unit, in the order it holds their subfiles.
std::vector<std::uint32_t> TilesOf(const Unit& unit) {
  std::vector<std::uint32_t> tiles;
  for (const Sub& sub : unit.subs) {
    const auto number = TileOf(sub);
    if (number && std::find(tiles.begin(), tiles.end(), *number) == tiles.end()) tiles.push_back(*number);
  }
  return tiles;
}

// `unit` with the tiles `first` to `last` (of TilesOf) alone, and all that
// is not a tile's but its index. Its records of tiles with no subfiles go
// with its first part.
Unit PartOf(const Unit& unit, const std::vector<std::uint32_t>& tiles, std::size_t first, std::size_t last) {
  const std::set<std::uint32_t> taken(tiles.begin() + static_cast<std::ptrdiff_t>(first),
                                      tiles.begin() + static_cast<std::ptrdiff_t>(last));
  const std::set<std::uint32_t> all(tiles.begin(), tiles.end());
  Unit part;
  part.label = unit.label;
  part.key = unit.key;
  part.families = unit.families;
  for (const auto& record : unit.tiles) {
    const std::uint32_t number = ByteView(record.data(), record.size()).U32(4);
    if (taken.count(number) != 0 || (first == 0 && all.count(number) == 0)) part.tiles.push_back(record);
  }
  for (const Sub& sub : unit.subs) {
    const auto number = TileOf(sub);
    if (sub.type == "MDR" || (number && taken.count(*number) == 0)) continue;
    part.subs.push_back(sub);
  }
  return part;
}

}  // namespace

Reading<ImagePlan> PlanImage(const std::vector<BuildInput>& inputs, const BuildOptions& options) {
  if (options.description.size() > kDescriptionLength) {
    return Reading<ImagePlan>::Damaged("its description is longer than 50 characters");
  }
  Reading<std::vector<Unit>> units = UnitsOf(inputs);
  if (units.status != Status::kFacts) return Reading<ImagePlan>::Damaged(units.reason);
  return Join(std::move(units.facts), options, true);
}

Reading<std::vector<ImagePlan>> PlanImages(const std::vector<BuildInput>& inputs, const BuildOptions& options,
                                           std::uint64_t limit) {
  using Result = Reading<std::vector<ImagePlan>>;
  Reading<ImagePlan> whole = PlanImage(inputs, options);
  if (whole.status != Status::kFacts) return Result::Damaged(whole.reason);
  if (whole.facts.size <= limit) return {Status::kFacts, {std::move(whole.facts)}, {}, {}};

  Reading<std::vector<Unit>> read = UnitsOf(inputs);
  std::vector<Unit>& units = read.facts;
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
    return static_cast<std::int32_t>(a.key) < static_cast<std::int32_t>(b.key);
  });
  if (std::none_of(units.begin(), units.end(), [](const Unit& u) { return !TilesOf(u).empty(); })) {
    return Result::Damaged("it is too large for one image, and holds no tiles to share out");
  }
  // Every tile, as (unit, its place among the unit's tiles), in the order
  // one image would hold them.
  std::vector<std::vector<std::uint32_t>> tiles;
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t u = 0; u < units.size(); ++u) {
    tiles.push_back(TilesOf(units[u]));
    for (std::size_t t = 0; t < tiles[u].size(); ++t) order.emplace_back(u, t);
  }
  // The tiles [from, to) of `order` as one image.
  const auto plan = [&](std::size_t from, std::size_t to, bool size_only) {
    std::vector<Unit> parts;
    for (std::size_t u = order[from].first; u <= order[to - 1].first; ++u) {
      const std::size_t first = u == order[from].first ? order[from].second : 0;
      const std::size_t last = u == order[to - 1].first ? order[to - 1].second + 1 : tiles[u].size();
      parts.push_back(PartOf(units[u], tiles[u], first, last));
    }
    return Join(std::move(parts), options, false, size_only);
  };
  // Each part takes as many tiles as fit, found by halving: a part grows
  // with every tile it takes.
  std::vector<ImagePlan> plans;
  for (std::size_t from = 0; from < order.size();) {
    Reading<ImagePlan> one = plan(from, from + 1, true);
    if (one.status != Status::kFacts) return Result::Damaged(one.reason);
    if (one.facts.size > limit) {
      return Result::Damaged("its tile " + std::to_string(tiles[order[from].first][order[from].second]) +
                             " is too large for an image of its own");
    }
    std::size_t fits = from + 1, over = order.size() + 1;
    while (over - fits > 1) {
      const std::size_t mid = fits + (over - fits) / 2;
      Reading<ImagePlan> tried = plan(from, mid, true);
      if (tried.status != Status::kFacts) return Result::Damaged(tried.reason);
      (tried.facts.size <= limit ? fits : over) = mid;
    }
    Reading<ImagePlan> part = plan(from, fits, false);
    if (part.status != Status::kFacts) return Result::Damaged(part.reason);
    plans.push_back(std::move(part.facts));
    from = fits;
  }
  return {Status::kFacts, std::move(plans), {}, {}};
}

}  // namespace velkin
