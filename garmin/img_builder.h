// Makes the plan of one new device image (gmapsupp.img) from map sets that
// were dropped: device images, whole or with map sets left out, and map
// sets as installed on a computer (their tiles, style and index). The plan
// is new bytes for the header, the directory and the MPS, and ranges of the
// dropped files for every subfile: nothing dropped is read whole, and
// nothing dropped is written.
//
// Laid out as mkgmap's --gmapsupp lays out the same inputs, byte for byte,
// except where mkgmap would lose data without a word: it leaves out any
// image that holds an index (MDR), and keeps only the first of two
// subfiles of one name. Here an index is kept, each family's index named
// after its family ID; a second style of one name is named after the
// family ID in its data; and any other name that two inputs share (a tile
// number twice, or copies of one map set) is refused.
#ifndef VELKIN_GARMIN_IMG_BUILDER_H_
#define VELKIN_GARMIN_IMG_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "garmin/bytes.h"
#include "garmin/img.h"
#include "garmin/img_contents.h"
#include "garmin/img_tiles.h"
#include "garmin/reading.h"
#include "garmin/typ.h"

namespace velkin {

// Where a stretch of the new image's bytes comes from.
struct PlanPiece {
  enum class Kind { kBytes, kRange, kZeros };
  Kind kind = Kind::kZeros;
  std::uint64_t size = 0;
  // kRange: bytes [offset, offset + size) of input `input`, to be decoded
  // through its XOR key.
  std::size_t input = 0;
  std::uint64_t offset = 0;
  std::uint8_t key = 0;
  // kBytes: the bytes themselves.
  std::vector<std::uint8_t> bytes;
};

struct ImagePlan {
  std::vector<PlanPiece> pieces;  // one after another, from byte 0
  std::uint64_t size = 0;
  std::uint64_t block_size = 0;
  std::vector<ImgFamily> families;  // what its MPS lists, in its order
  std::size_t tiles = 0;            // its L records
  std::size_t styles = 0;           // its TYP subfiles
};

// A device image of the drop (one with an MPS subfile).
struct DeviceImage {
  std::size_t input = 0;  // the file's number, as the plan's ranges name it
  const ImgContents* contents = nullptr;
  std::vector<TileMapSet> leave_out;  // map sets of it not to copy
  std::string label;  // what reasons call it (its path), if anything
};

// A map set as installed on a computer.
struct ComputerMapSet {
  // The TDB file's header block (type 0x50): IDs and names.
  std::vector<std::uint8_t> tdb_header;
  struct Tile {
    std::size_t input = 0;
    const ImgContents* contents = nullptr;
    std::string file_name;  // "63240001.img", no folder: the tile's number and area name
  };
  std::vector<Tile> tiles;
  struct Style {
    std::size_t input = 0;
    std::uint64_t size = 0;
    TypFacts facts;
    std::string file_name;  // "styles.typ", no folder: the subfile's name
  };
  std::optional<Style> style;
  // The computer's index image (osmmap_mdr.img): its sort table (SRT) goes
  // into the image, as a map compiler puts one there; its index does not,
  // as it is made for the computer.
  struct Index {
    std::size_t input = 0;
    const ImgContents* contents = nullptr;
  };
  std::optional<Index> index;
  std::string label;  // what reasons call it (its TDB file's path), if anything
};

using BuildInput = std::variant<DeviceImage, ComputerMapSet>;

// The local time the image is made at: it stands in its header.
struct BuildTime {
  int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct BuildOptions {
  BuildTime time;
  // The header's description, at most 50 characters.
  std::string description = "OSM street map";
};

// The plan of one image holding `inputs`, or why not: a damaged MPS, a
// locked map set (its unlock codes are made for the image it came in),
// two inputs that both hold a subfile of one name that is neither a style
// nor a sort table (two tiles of one number, or copies of one map set), a
// subfile of 4 GiB or more, an image that no block size can lay out.
Reading<ImagePlan> PlanImage(const std::vector<BuildInput>& inputs, const BuildOptions& options);

// The largest file a FAT32 card holds.
constexpr std::uint64_t kMaxFat32File = (std::uint64_t{1} << 32) - 1;

// The plans of images that hold `inputs` between them, each at most
// `limit` bytes: whole tiles of each map set, in the order one image would
// hold them, with their map set's style and sort table in each image and
// no index (an index covers tiles that an image would lack). One plan when
// one image fits. Refused: what PlanImage refuses, and a tile too large for
// an image of its own.
Reading<std::vector<ImagePlan>> PlanImages(const std::vector<BuildInput>& inputs, const BuildOptions& options,
                                           std::uint64_t limit = kMaxFat32File);

// Writes the image a plan describes: `read(input, offset, size)` gives the
// raw bytes of an input there (a view that lives until the next call),
// `write(bytes, size)` takes the image's bytes in order. False when `read`
// gives fewer bytes than asked.
template <typename Read, typename Write>
bool WritePlan(const ImagePlan& plan, Read read, Write write) {
  static const std::uint8_t kZeros[4096] = {};
  std::vector<std::uint8_t> decoded;
  for (const PlanPiece& piece : plan.pieces) {
    switch (piece.kind) {
      case PlanPiece::Kind::kBytes:
        write(piece.bytes.data(), piece.bytes.size());
        break;
      case PlanPiece::Kind::kZeros:
        for (std::uint64_t left = piece.size; left > 0;) {
          const std::size_t n = static_cast<std::size_t>(left < sizeof kZeros ? left : sizeof kZeros);
          write(kZeros, n);
          left -= n;
        }
        break;
      case PlanPiece::Kind::kRange: {
        const ByteView view = read(piece.input, piece.offset, piece.size);
        if (view.size() != piece.size) return false;
        decoded.resize(view.size());
        for (std::size_t i = 0; i < view.size(); ++i) decoded[i] = static_cast<std::uint8_t>(view.U8(i) ^ piece.key);
        write(decoded.data(), decoded.size());
        break;
      }
    }
  }
  return true;
}

}  // namespace velkin

#endif  // VELKIN_GARMIN_IMG_BUILDER_H_
