#include "garmin/img_tiles.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "garmin/bytes.h"
#include "garmin/img.h"

namespace velkin {
namespace {

using Result = Reading<ImgTileFacts>;

std::int32_t Signed24(const ByteView& view, std::uint64_t offset) {
  const std::uint32_t raw = view.U32(offset) & 0xFFFFFF;
  return static_cast<std::int32_t>(raw) - static_cast<std::int32_t>((raw & 0x800000) << 1);
}

// The bounds in a TRE subfile's first bytes, or why there are none.
std::string ReadTreBounds(const ImgSubfile& subfile, const std::vector<std::uint8_t>& head, TileBounds& bounds) {
  const std::string which = "its TRE subfile " + subfile.label();
  const ByteView view(head.data(), head.size());
  if (subfile.size() < kTreHeadSize) {
    return which + " is " + std::to_string(subfile.size()) + " bytes long, too short for a tile's bounds";
  }
  if (!view.Matches(2, "GARMIN TRE")) return which + ": not a TRE header: no \"GARMIN TRE\" at byte 2";
  if (view.U16(0) < kTreHeadSize) {
    return which + ": its header is " + std::to_string(view.U16(0)) + " bytes long, too short for a tile's bounds";
  }
  bounds.unit_bits = 24;
  bounds.north = Signed24(view, kTreBoundsAt);
  bounds.east = Signed24(view, kTreBoundsAt + 3);
  bounds.south = Signed24(view, kTreBoundsAt + 6);
  bounds.west = Signed24(view, kTreBoundsAt + 9);
  if (!bounds.Plausible()) return which + ": its bounds are no place on Earth";
  return {};
}

std::string TooManyTiles() { return "it lists more than " + std::to_string(kMaxTiles) + " tiles"; }

// Of a directory read whole: the tiles, into `facts` (given empty), from
// every MPS block and the first 0x21 bytes of each TRE subfile named with 8
// decimal digits.
Status ReadTiles(const ImgDirectory& directory, Source& source, ImgTileFacts& facts, std::string& reason) {
  const auto damaged = [&reason](std::string why) {
    reason = std::move(why);
    return Status::kDamaged;
  };
  const ImgLayout& layout = directory.layout();

  // The directory lists each (name, type) once: a tile has one TRE.
  std::uint64_t mps_bytes = 0;
  std::vector<std::pair<const ImgSubfile*, std::uint32_t>> tres;
  for (const ImgSubfile& subfile : directory.subfiles()) {
    if (subfile.type == "MPS") {
      mps_bytes += subfile.size();
    } else if (const auto number = TileNumber(subfile.name); number && subfile.type == "TRE") {
      tres.emplace_back(&subfile, *number);
    }
  }
  if (mps_bytes > kMaxMpsBytes) return damaged("its MPS subfile is too large: " + std::to_string(mps_bytes) + " bytes");
  // No more TRE subfiles than a directory holds entries, so no more than
  // kMaxTiles; with the L records' tiles they may be more, refused below.
  static_assert(kMaxDirectoryEntries <= kMaxTiles, "a directory's TRE subfiles are never too many tiles");

  // Every MPS block and TRE header in one round.
  std::vector<std::vector<std::uint8_t>> mps;
  std::vector<std::vector<std::uint8_t>> heads(tres.size());
  bool missing = false;
  for (const ImgSubfile& subfile : directory.subfiles()) {
    if (subfile.type != "MPS") continue;
    // At most kMaxMpsBytes: it fits a size_t.
    std::vector<std::uint8_t> bytes;
    if (ReadSubfile(source, layout, subfile, subfile.size(), bytes)) {
      mps.push_back(std::move(bytes));
    } else {
      missing = true;
    }
  }
  for (std::size_t i = 0; i < tres.size(); ++i) {
    const ImgSubfile& subfile = *tres[i].first;
    if (!ReadSubfile(source, layout, subfile, std::min(subfile.size(), kTreHeadSize), heads[i])) missing = true;
  }
  if (missing) return Status::kNeed;

  facts.has_mps = !mps.empty();
  for (const std::vector<std::uint8_t>& body : mps) {
    const std::string why = WalkMpsRecords(
        ByteView(body.data(), body.size()), [&](std::uint8_t type, std::uint64_t, const ByteView& payload) -> std::string {
          if (type != 'L') return {};
          if (payload.size() < 8) return "an L record of its MPS subfile is too short for a tile number";
          if (facts.tiles.size() == kMaxTiles) return TooManyTiles();
          facts.tiles.push_back({payload.U32(4), TileMapSet{payload.U16(2), payload.U16(0)}, {}});
          return {};
        });
    if (!why.empty()) return damaged(why);
  }

  // Each tile an L record names takes the bounds of the TRE named after it;
  // a TRE that none names is a tile of no map set.
  std::map<std::uint32_t, TileBounds> bounds_of;
  for (std::size_t i = 0; i < tres.size(); ++i) {
    TileBounds bounds;
    const std::string why = ReadTreBounds(*tres[i].first, heads[i], bounds);
    if (!why.empty()) return damaged(why);
    bounds_of.emplace(tres[i].second, bounds);
  }
  std::set<std::uint32_t> named;
  for (ImgTile& tile : facts.tiles) {
    named.insert(tile.number);
    const auto it = bounds_of.find(tile.number);
    if (it != bounds_of.end()) tile.bounds = it->second;
  }
  std::vector<ImgTile> unnamed;
  for (const auto& tre : tres) {
    if (named.count(tre.second) == 0) unnamed.push_back({tre.second, std::nullopt, bounds_of.at(tre.second)});
  }
  if (unnamed.size() > kMaxTiles - facts.tiles.size()) return damaged(TooManyTiles());
  facts.tiles.insert(facts.tiles.end(), unnamed.begin(), unnamed.end());
  return Status::kFacts;
}

}  // namespace

std::optional<std::uint32_t> TileNumber(const std::string& name) {
  if (name.size() != 8) return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return number;
}

Result ImgTileReader::Step(Source& source) {
  std::string reason;
  ImgTileFacts facts;
  Status status = directory_.Step(source, reason);
  if (status == Status::kFacts) status = ReadTiles(directory_, source, facts, reason);
  switch (status) {
    case Status::kNeed:
      return Result::Needs(source);
    case Status::kDamaged:
      return Result::Damaged(reason);
    case Status::kFacts:
      break;
  }
  return {Status::kFacts, std::move(facts), {}, {}};
}

Result ReadImgTiles(Source& source) {
  ImgTileReader reader;
  return reader.Step(source);
}

}  // namespace velkin
