/*
 * Walks the blocks of a TDB file and collects the overview map's number and each tile's number,
 * parent and bounds. Step runs the walk until it ends or lacks bytes, then drops the blocks
 * already passed from the source; Run picks up at next_block_. A caller gives the source what is
 * needed and steps the same reader again, since the place, the counts and the tiles so far are
 * kept in it.
 */
#include "garmin/tdb_tiles.h"

#include <algorithm>
#include <string>

#include "garmin/tdb_header.h"

namespace velkin {
namespace {

using Result = Reading<TdbTileFacts>;

std::string At(std::uint64_t offset) { return "byte " + std::to_string(offset); }

}  // namespace

TdbTileReader::TdbTileReader(std::uint64_t piece) : piece_(std::max<std::uint64_t>(piece, 1)) {}

Result TdbTileReader::Step(Source& source) {
  // A final answer is returned again without touching the source. kNeed is not kept, as the next
  // step has to go on.
  if (answer_) return *answer_;
  Result r = Run(source);
  // What has been walked is let go of, whatever the answer.
  source.Drop(0, next_block_);
  if (r.status != Status::kNeed) answer_ = r;
  return r;
}

Result TdbTileReader::Run(Source& source) {
  const std::uint64_t size = source.size();
  if (size == 0) return Result::Damaged("the file is empty");
  while (next_block_ < size) {
    const std::uint64_t at = next_block_;
    // A piece from the block on: its head, and the heads of the blocks
    // after it that the piece reaches.
    const std::uint64_t fetch = std::min(piece_, size - at);
    // The payload starts 3 bytes into the block, so this fetch ends at the same byte as the
    // head's: with a piece of 64, it is 61.
    const std::uint64_t fetch_payload = fetch > 3 ? fetch - 3 : 0;
    const auto head = source.At(at, std::min<std::uint64_t>(3, size - at), fetch);
    if (!head) return Result::Needs(source);
    const std::uint8_t type = head->U8(0);
    if (at == 0 && type != kTdbHeaderBlock) {
      return Result::Damaged("it has no header block (type 0x50): its blocks are not known");
    }
    if (head->size() < 3) return Result::Damaged("cut short in the block at " + At(at), facts_);
    const std::uint64_t length = head->U16(1);
    // Even a block of length 0 moves the walk on by 3 bytes, so the loop ends.
    const std::uint64_t end = at + 3 + length;
    if (end > size) {
      return Result::Damaged(std::string("cut short: the ") + (type == kTdbTileBlock ? "tile " : "") + "block at " +
                                 At(at) + " runs to " + At(end) + ", the file is " + std::to_string(size) +
                                 " bytes long",
                             facts_);
    }
    if (type == kTdbTileBlock) {
      if (length < kTdbTileHead) {
        return Result::Damaged("the tile block at " + At(at) + " is " + std::to_string(length) +
                                   " bytes long, too short for a tile's number and bounds",
                               facts_);
      }
      if (facts_.tiles.size() == kMaxTiles) {
        return Result::Damaged("it lists more than " + std::to_string(kMaxTiles) + " tiles", facts_);
      }
      // The block was found to end within the file and to be at least this long, so a failed read
      // means bytes not yet given.
      const auto payload = source.At(at + 3, kTdbTileHead, fetch_payload);
      if (!payload) return Result::Needs(source);
      TdbTile tile;
      tile.number = payload->U32(0);
      tile.parent = payload->U32(4);
      // Stored values are signed: 0xC0000000 becomes -2^30, which is 90 degrees south.
      tile.bounds.north = static_cast<std::int32_t>(payload->U32(8));
      tile.bounds.east = static_cast<std::int32_t>(payload->U32(12));
      tile.bounds.south = static_cast<std::int32_t>(payload->U32(16));
      tile.bounds.west = static_cast<std::int32_t>(payload->U32(20));
      if (!tile.bounds.Plausible()) {
        return Result::Damaged("the bounds of tile " + std::to_string(tile.number) + ", in the block at " + At(at) +
                                   ", are no place on Earth",
                               facts_);
      }
      facts_.tiles.push_back(tile);
    } else {
      if (other_blocks_ == kMaxOtherTdbBlocks) {
        return Result::Damaged("it holds more than " + std::to_string(kMaxOtherTdbBlocks) +
                                   " blocks besides its tiles",
                               facts_);
      }
      if (type == kTdbOverviewBlock) {
        if (length < 4) {
          return Result::Damaged("the overview block at " + At(at) + " is " + std::to_string(length) +
                                     " bytes long, too short for its number",
                                 facts_);
        }
        // Only the first overview block gives the number; later ones are still checked for length
        // and counted.
        if (!facts_.overview) {
          const auto number = source.At(at + 3, 4, fetch_payload);
          if (!number) return Result::Needs(source);
          facts_.overview = number->U32(0);
        }
      }
      ++other_blocks_;
    }
    // Moves on only once the block is done. A return for more bytes leaves the place, tiles and
    // count as they were, so the block is read again from its head and not counted twice.
    next_block_ = end;
  }
  return {Status::kFacts, facts_, {}, {}};
}

// One step is enough only with the whole file in the source: the reader, and its place in the
// file, end with this call.
Result ReadTdbTiles(Source& source) {
  TdbTileReader reader;
  return reader.Step(source);
}

}  // namespace velkin
