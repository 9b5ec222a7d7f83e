// Gives a copy of a TYP file (the styles of a map set) another family ID
// (and product ID): u16 FID at 0x2F, u16 PID at 0x31. No checksum.
#ifndef VELKIN_GARMIN_TYP_WRITER_H_
#define VELKIN_GARMIN_TYP_WRITER_H_

#include "garmin/bytes.h"
#include "garmin/family_change.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// The edits of a TYP whose first bytes are `head` (decoded; at least
// kTypHeadSize of them for a TYP that has its IDs), at offsets from the
// TYP's first byte: a TYP subfile of an image is changed the same way. The
// FID always, the PID when a new one is asked for. Refused: what ReadTypHead
// refuses, and a TYP of another pair. The changed head is read back before
// the edits are given.
Reading<Edits> TypHeadEdits(const ByteView& head, const FamilyChange& change);

// A stand-alone TYP file: its first kTypHeadSize bytes alone are read.
Reading<Edits> TypEdits(Source& source, const FamilyChange& change);

}  // namespace velkin

#endif  // VELKIN_GARMIN_TYP_WRITER_H_
