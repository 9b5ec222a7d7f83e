// Gives a copy of a map's TDB file another family ID (and product ID): the
// IDs of its header block, and the CRC of its last block computed again.
#ifndef VELKIN_GARMIN_TDB_WRITER_H_
#define VELKIN_GARMIN_TDB_WRITER_H_

#include <cstdint>
#include <optional>

#include "garmin/crc32.h"
#include "garmin/family_change.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// The last block of a TDB file: 20 bytes that hold a CRC-32 of every byte
// before the block, one byte of it at each of kTdbCrcBytes (bits 31-24
// first), the others 0.
constexpr std::uint8_t kTdbChecksumBlock = 0x54;
constexpr std::uint64_t kTdbChecksumLength = 20;
inline constexpr std::uint64_t kTdbCrcBytes[4] = {2, 9, 12, 17};

// Walks the file's blocks from the start and sums them on the way, so it
// reads every byte once, in pieces of `piece` bytes, letting go of each once
// summed: one writer is stepped over one source until it answers. Over a
// source that holds the whole file the first step answers.
//
// The edits: u16 PID at 3 (only when a new product ID is asked for), u16
// FID at 5, then the four CRC bytes of the 0x54 block. Refused: a file whose
// header block is not of the pair to change, or whose edits would not all be
// known (blocks that run past its end, no 0x54 block, one of another length
// or layout, bytes after it). Every answer's header is read back before it
// is given.
class TdbWriter {
 public:
  explicit TdbWriter(const FamilyChange& change, std::uint64_t piece = kWriterPiece);
  Reading<Edits> Step(Source& source);

 private:
  Reading<Edits> Run(Source& source);
  std::optional<Reading<Edits>> Header(Source& source);
  Reading<Edits> Checksum(const ByteView& block);
  std::uint64_t PieceEnd(std::uint64_t offset, std::uint64_t size) const;

  FamilyChange change_;
  std::uint64_t piece_;
  bool header_done_ = false;
  Edits edits_;
  Crc32 crc_;  // of the changed copy, bytes [0, summed_)
  std::uint64_t summed_ = 0;
  std::uint64_t next_block_ = 0;  // where the next block starts; summed_ <= next_block_
  std::optional<Reading<Edits>> answer_;
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_TDB_WRITER_H_
