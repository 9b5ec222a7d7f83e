// Gives a copy of a map set's MDX file (its index of tiles, beside the TDB)
// another family ID (and product ID).
#ifndef VELKIN_GARMIN_MDX_WRITER_H_
#define VELKIN_GARMIN_MDX_WRITER_H_

#include <cstdint>
#include <optional>

#include "garmin/family_change.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// "Midx", u16 version, u32 record size, u32 record count, then the records:
// u32 tile number, u16 PID, u16 FID, u32 tile number.
constexpr std::uint64_t kMdxHeadSize = 14;
constexpr std::uint64_t kMdxRecordSize = 12;

// Reads the records in pieces of about `piece` bytes, letting go of each
// once read: one writer is stepped over one source until it answers. Over a
// source that holds the whole file the first step answers.
//
// The edits: of every record of the pair, the FID at +6 and, when a new
// product ID is asked for, the PID at +4 (one edit of both). Refused: no
// "Midx", records of a size other than 12, a count that runs past the file's
// end or leaves bytes after it, no record of the pair.
class MdxWriter {
 public:
  explicit MdxWriter(const FamilyChange& change, std::uint64_t piece = kWriterPiece);
  Reading<Edits> Step(Source& source);

 private:
  Reading<Edits> Run(Source& source);

  FamilyChange change_;
  std::uint64_t records_per_piece_;
  bool head_done_ = false;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;  // the next record to read
  Edits edits_;
  std::optional<Reading<Edits>> answer_;
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_MDX_WRITER_H_
