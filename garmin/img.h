// A Garmin IMG file: its container, and the family facts of its MPS and
// TYP subfiles.
#ifndef VELKIN_GARMIN_IMG_H_
#define VELKIN_GARMIN_IMG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

  // Once Step has answered with facts: the directory it read, which also
  // locates the TRE subfiles, for ImgTileReader to read on from without
  // reading it again (a few MiB of a large image's). Step is not asked
  // again after.
  ImgDirectory TakeDirectory() { return std::move(directory_); }

 private:
  ImgDirectory directory_{{"MPS", "TYP"}, {"TRE"}};
};

// Calls `visit(type, offset, payload)` for each record of an MPS subfile's
// bytes, `offset` being where its payload starts in them, until it gives a
// reason. The reason, or why the records are damaged; empty when all are
// whole.
std::string WalkMpsRecords(const ByteView& body,
                           const std::function<std::string(std::uint8_t, std::uint64_t, const ByteView&)>& visit);

// Adds the families that MPS subfiles' bytes name to `families`, in the
// order they first name them. The reason when a record is damaged.
std::string AddMpsFamilies(const ByteView& body, std::vector<ImgFamily>& families);

// The bytes [0, count) of a kept subfile, decoded; false with the source's
// needs noted when some are not held. The subfile's needed blocks are known
// to be listed and in the file (ImgDirectory checks them).
bool ReadSubfile(Source& source, const ImgLayout& layout, const ImgSubfile& subfile, std::uint64_t count,
                 std::vector<std::uint8_t>& bytes);

// Where byte `at` of a kept subfile lies in the file.
inline std::uint64_t SubfileOffset(const ImgLayout& layout, const ImgSubfile& subfile, std::uint64_t at) {
  return subfile.blocks[static_cast<std::size_t>(at / layout.block_size)] * layout.block_size + at % layout.block_size;
}

// Of an image, the bytes its map sets and styles are read from, decoded,
// each with its subfile: every MPS subfile whole, the first bytes of every
// TYP subfile.
struct ImgFamilyBytes {
  using Subfiles = std::vector<std::pair<const ImgSubfile*, std::vector<std::uint8_t>>>;
  Subfiles mps;
  Subfiles typ_heads;
};

// Steps `directory` (which keeps MPS and TYP subfiles) over `source`, then
// reads those bytes into `out`, all in one round: kFacts when read; kNeed
// with the needs noted; kDamaged with why, when the directory is damaged or
// holds more than an image is read for.
Status ReadFamilyBytes(ImgDirectory& directory, Source& source, ImgFamilyBytes& out, std::string& reason);

// The facts of an image whose source holds the whole file.
Reading<ImgFacts> ReadImg(Source& source);

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_H_
