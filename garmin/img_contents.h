// What a new image is made of, read from one image: every subfile with all
// its blocks, and the few bytes that decide where each goes.
#ifndef VELKIN_GARMIN_IMG_CONTENTS_H_
#define VELKIN_GARMIN_IMG_CONTENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "garmin/img_directory.h"
#include "garmin/reading.h"
#include "garmin/source.h"
#include "garmin/typ.h"

namespace velkin {

// A TRE header longer than this holds the tile's number at 0x74.
constexpr std::uint64_t kTreNumberAt = 0x74;

struct ImgContents {
  ImgLayout layout;
  std::uint64_t file_size = 0;
  // Every subfile, in the order the directory first names it, with all its
  // blocks.
  std::vector<ImgSubfile> subfiles;
  // The header's description (0x49 and 0x65), cp1252, trailing spaces cut.
  std::string description;
  bool has_mps = false;
  // The last MPS subfile's bytes, decoded: the one a device goes by.
  std::vector<std::uint8_t> mps;
  // The u32 at 0x74 of the last TRE subfile's header, when that header is
  // long enough to hold it (mkgmap's tiles: the tile's number); else 0.
  // Images are joined in the order of this number, as a signed one.
  std::uint32_t last_tile = 0;
  // Of each TYP subfile, by its place in `subfiles`, the IDs in its data.
  std::vector<std::pair<std::size_t, TypFacts>> styles;
};

// Reads the header, the directory a chunk at a time, then in one round the
// last MPS subfile, the last TRE subfile's header and the head of each TYP
// subfile; nothing else. Refused: what ImgDirectory refuses, an MPS of more
// than kMaxMpsBytes, more than kMaxStyles styles, a style whose head is
// damaged. Stepped over one source until it answers.
class ImgContentsReader {
 public:
  Reading<ImgContents> Step(Source& source);

 private:
  ImgDirectory directory_{ImgDirectory::Everything{}};
};

// The contents of an image whose source holds the whole file.
Reading<ImgContents> ReadImgContents(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_CONTENTS_H_
