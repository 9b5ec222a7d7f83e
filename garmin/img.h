// A Garmin IMG file: its container, and the family facts of its MPS and
// TYP subfiles.
#ifndef VELKIN_GARMIN_IMG_H_
#define VELKIN_GARMIN_IMG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "garmin/img_directory.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// Caps on what is read whole, far above what real images hold: an MPS has
// an L record a tile, a few dozen bytes, and a directory lists at most
// 65,535 subfiles. Past them an image is called damaged rather than read on.
constexpr std::uint64_t kMaxMpsBytes = 4u << 20;  // every MPS subfile together
constexpr std::size_t kMaxStyles = 256;           // TYP subfiles

// One (family ID, product ID) pair of an image's MPS.
struct ImgFamily {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
  std::string name;  // UTF-8, from its F record; empty when it has none
  std::uint32_t tiles = 0;  // its L records
  bool operator==(const ImgFamily& o) const {
    return family == o.family && product == o.product && name == o.name && tiles == o.tiles;
  }
};

struct ImgStyle {
  std::uint16_t family = 0;
  std::uint16_t product = 0;
  bool operator==(const ImgStyle& o) const { return family == o.family && product == o.product; }
};

struct ImgFacts {
  // False for a map tile or overview image: it has no family ID of its own.
  bool has_mps = false;
  std::vector<ImgFamily> families;  // in the order the MPS first names them
  std::vector<ImgStyle> styles;     // one per TYP subfile, in directory order
};

// Reads the header, the directory, the MPS subfiles and the first bytes of
// each TYP subfile; nothing else. Each round asks for what the last one
// found it needs: header, directory a chunk at a time, then every MPS block
// and TYP start together. It lets go of the directory as it reads it, so
// one reader is stepped over one source until it answers.
class ImgReader {
 public:
  Reading<ImgFacts> Step(Source& source);

 private:
  ImgDirectory directory_{{"MPS", "TYP"}};
};

// The facts of an image whose source holds the whole file.
Reading<ImgFacts> ReadImg(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_H_
