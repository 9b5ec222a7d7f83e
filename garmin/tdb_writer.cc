/*
 * Works out the edits that give a TDB file new IDs, without needing the file held all at once.
 * Step runs the walk: Header checks and patches a copy of the first block, Run sums the blocks
 * behind it one by one, and Checksum turns the sum into four one-byte edits. Progress lives in
 * summed_ and next_block_, so a call that lacks bytes returns and the next one resumes at the same
 * place. The sum starts with the changed header, so Header must finish before Run sums anything.
 */
#include "garmin/tdb_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "garmin/tdb_header.h"

namespace velkin {
namespace {

Reading<TdbFacts> ReadHeaderBlock(const std::vector<std::uint8_t>& block) {
  Source source = Source::Whole(block.data(), block.size());
  return ReadTdbHeader(source);
}

std::string At(std::uint64_t offset) { return "byte " + std::to_string(offset); }

}  // namespace

// A piece of 0 is raised to 1, since PieceEnd takes a remainder by it.
TdbWriter::TdbWriter(const FamilyChange& change, std::uint64_t piece)
    : change_(change), piece_(std::max<std::uint64_t>(piece, 1)) {}

Reading<Edits> TdbWriter::Step(Source& source) {
  // Once the walk has ended its bytes are dropped and cannot be walked again, so later calls get
  // the stored answer. kNeed is not stored: more bytes change it.
  if (answer_) return *answer_;
  Reading<Edits> r = Run(source);
  // What has been summed is let go of, whatever the answer.
  source.Drop(0, summed_);
  if (r.status != Status::kNeed) answer_ = r;
  return r;
}

// The end of the piece that holds `offset`: the next multiple of the piece
// size after it, cut to the file.
std::uint64_t TdbWriter::PieceEnd(std::uint64_t offset, std::uint64_t size) const {
  // With pieces of 100 in a file of 933 bytes, offset 250 gives 300 and offset 910 gives 933.
  // Testing start >= size first keeps size - start from wrapping, and comparing the difference
  // keeps start + piece_ from overflowing for a huge piece.
  const std::uint64_t start = offset - offset % piece_;
  return start >= size || size - start <= piece_ ? size : start + piece_;
}

Reading<Edits> TdbWriter::Run(Source& source) {
  const std::uint64_t size = source.size();
  if (!header_done_) {
    if (auto stop = Header(source)) return *stop;
  }
  for (;;) {
    // The sum catches up with next_block_ before the next head is read. The checksum block stays
    // out of it, because next_block_ is not moved past that block.
    if (summed_ < next_block_) {
      // A piece of the block ahead, never past the piece's end.
      const std::uint64_t piece_end = PieceEnd(summed_, size);
      const std::uint64_t end = std::min(next_block_, piece_end);
      const auto bytes = source.At(summed_, end - summed_, piece_end - summed_);
      if (!bytes) return Reading<Edits>::Needs(source);
      crc_.Update(*bytes);
      summed_ = end;
      continue;
    }
    if (next_block_ == size) return Reading<Edits>::Damaged("it ends with no checksum block (type 0x54)");
    // Cannot wrap: a block that runs past the file is refused below, so next_block_ stays at or
    // under size.
    if (size - next_block_ < 3) return Reading<Edits>::Damaged("cut short in the block at " + At(next_block_));
    // The piece is that of the head's last byte, as a head may straddle two: with pieces of 100, a
    // block at 99 needs bytes 99 to 101, so the range runs to 200.
    const auto head = source.At(next_block_, 3, PieceEnd(next_block_ + 2, size) - next_block_);
    if (!head) return Reading<Edits>::Needs(source);
    const std::uint64_t length = head->U16(1);
    // The length leaves out the three bytes of type and length: a block at 910 of length 20 ends
    // at 933.
    const std::uint64_t end = next_block_ + 3 + length;
    if (end > size) {
      return Reading<Edits>::Damaged("cut short: the block at " + At(next_block_) + " runs to " + At(end) +
                                     ", the file is " + std::to_string(size) + " bytes long");
    }
    if (head->U8(0) == kTdbChecksumBlock) {
      if (length != kTdbChecksumLength) {
        return Reading<Edits>::Damaged("its checksum block (type 0x54) is " + std::to_string(length) +
                                       " bytes long, not 20");
      }
      if (end != size) {
        return Reading<Edits>::Damaged("its checksum block (type 0x54) ends at " + At(end) + ", the file at " +
                                       At(size) + ": it must be the last");
      }
      const auto block = source.At(next_block_, end - next_block_, PieceEnd(end - 1, size) - next_block_);
      if (!block) return Reading<Edits>::Needs(source);
      return Checksum(*block);
    }
    next_block_ = end;
  }
}

// The header block, held whole (at most 3 + 65535 bytes): it must be of
// the pair to change. Its changed copy starts the sum. Nothing once done.
std::optional<Reading<Edits>> TdbWriter::Header(Source& source) {
  const std::uint64_t size = source.size();
  if (size == 0) return Reading<Edits>::Damaged("the file is empty");
  // A file of one or two bytes still has its type checked before it is called cut short.
  const auto first = source.At(0, std::min<std::uint64_t>(size, 3), PieceEnd(2, size));
  if (!first) return Reading<Edits>::Needs(source);
  if (first->U8(0) != kTdbHeaderBlock) {
    return Reading<Edits>::Damaged("it has no header block (type 0x50) to hold a family ID");
  }
  if (size < 3) return Reading<Edits>::Damaged("cut short in its header block");
  const std::uint64_t header_end = 3 + std::uint64_t{first->U16(1)};
  if (header_end > size) {
    return Reading<Edits>::Damaged("cut short: its header block is " + std::to_string(header_end) +
                                   " bytes long, the file " + std::to_string(size));
  }
  // While this waits for bytes summed_ is still 0, so Step drops nothing and the header can gather
  // over several calls.
  const auto held = source.At(0, header_end, PieceEnd(header_end - 1, size));
  if (!held) return Reading<Edits>::Needs(source);

  std::vector<std::uint8_t> block(static_cast<std::size_t>(header_end));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = held->U8(i);
  const Reading<TdbFacts> before = ReadHeaderBlock(block);
  if (before.status != Status::kFacts) return Reading<Edits>::Damaged(before.reason);
  if (before.facts.family != change_.family || before.facts.product != change_.product) {
    return Reading<Edits>::Damaged(OtherFamilyReason(*before.facts.family, *before.facts.product, change_));
  }
  // No return from here on asks for more bytes, so a repeated call cannot add these edits twice.
  // The block starts at byte 0, so the same offsets fit both the file and the copy.
  if (change_.new_product) edits_.push_back({3, U16Bytes(*change_.new_product)});
  edits_.push_back({5, U16Bytes(change_.new_family)});

  // The copy must read as the original with the new IDs.
  ApplyEdits(edits_, block);
  const Reading<TdbFacts> after = ReadHeaderBlock(block);
  if (after.status != Status::kFacts || after.facts.family != change_.new_family ||
      after.facts.product != change_.NewProduct() || after.facts.series != before.facts.series ||
      after.facts.name != before.facts.name) {
    return Reading<Edits>::Damaged("its changed header block does not read back as FID " +
                                   std::to_string(change_.new_family) + ", PID " +
                                   std::to_string(change_.NewProduct()));
  }
  crc_.Update(block.data(), block.size());
  summed_ = header_end;
  next_block_ = header_end;
  header_done_ = true;
  return std::nullopt;
}

// The 0x54 block, all of it held, once every byte before it is summed.
Reading<Edits> TdbWriter::Checksum(const ByteView& block) {
  const ByteView payload = block.Sub(3, kTdbChecksumLength);
  // The four CRC places may hold anything, as they are overwritten; the other sixteen must be 0.
  for (std::uint64_t i = 0; i < kTdbChecksumLength; ++i) {
    if (std::find(std::begin(kTdbCrcBytes), std::end(kTdbCrcBytes), i) == std::end(kTdbCrcBytes) &&
        payload.U8(i) != 0) {
      return Reading<Edits>::Damaged("its checksum block (type 0x54) holds a byte other than 0 at +" +
                                     std::to_string(i) + ": not a CRC as known");
    }
  }
  const std::uint32_t crc = crc_.value();
  const std::uint64_t at = next_block_ + 3;
  Edits edits = edits_;
  // For a sum of 0x12345678 and a block at 910, `at` is 913: 0x12 goes to 915, 0x34 to 922, 0x56
  // to 925 and 0x78 to 930.
  for (int i = 0; i < 4; ++i) {
    edits.push_back({at + kTdbCrcBytes[i], {static_cast<std::uint8_t>(crc >> (24 - 8 * i))}});
  }
  return {Status::kFacts, edits, {}, {}};
}

}  // namespace velkin
