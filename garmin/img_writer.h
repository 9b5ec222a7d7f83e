// Gives a copy of a device-ready image another family ID (and product ID)
// for one of the map sets it holds.
#ifndef VELKIN_GARMIN_IMG_WRITER_H_
#define VELKIN_GARMIN_IMG_WRITER_H_

#include "garmin/family_change.h"
#include "garmin/img_directory.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// The edits, in the file's own bytes (through its XOR key):
//   - the PID (when a new one is asked for) and FID of every F and L record
//     of the pair in its MPS subfiles;
//   - the FID and PID of the TYP subfiles that style that map set: those of
//     its pair, and those of its family ID when no other map set in the
//     image has that family ID;
//   - the names of the MDR and SRT subfiles that are the old family ID in
//     eight decimal digits, when no other map set in the image keeps it;
//   - the header's byte 0x0F, when not 0, so that the bytes' sum stays.
// Refused, with the reason: an image the reader calls damaged, one with no
// MPS or without the pair, a locked map set (its MPS has unlock codes, which
// are made from the family ID), and a new pair that another map set in the
// image already has. The changed MPS and TYP subfiles are read back before
// the edits are given: their facts are the original's with the new IDs.
// Reads what the image reader reads; stepped over one source until it
// answers, as the reader is.
class ImgWriter {
 public:
  explicit ImgWriter(const FamilyChange& change) : change_(change) {}
  Reading<Edits> Step(Source& source);

 private:
  FamilyChange change_;
  ImgDirectory directory_{{"MPS", "TYP", "MDR", "SRT"}};
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_WRITER_H_
