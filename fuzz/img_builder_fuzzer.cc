// Fuzzes the image builder: an image read the page's way, in rounds, is
// read as it is whole; and whatever the builder makes of it (the image
// again, without its first map set, in parts, or, when it is a tile, a map
// set of its own) is an image that velkin's readers read back whole, with
// as many tiles as the plan says (where the input's own tiles read), or the
// builder says why not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "garmin/drive.h"
#include "garmin/img.h"
#include "garmin/img_builder.h"
#include "garmin/img_contents.h"
#include "garmin/img_tiles.h"

namespace {

using namespace velkin;

// Whether the input's own TRE headers read: the builder copies tiles as
// they are, and does not mend them.
bool tiles_read = false;

void CheckMade(const std::uint8_t* data, std::size_t size, const ImagePlan& plan) {
  std::vector<std::uint8_t> image;
  const bool whole = WritePlan(
      plan, [&](std::size_t, std::uint64_t offset, std::uint64_t count) { return ByteView(data, size).Sub(offset, count); },
      [&](const std::uint8_t* bytes, std::size_t n) { image.insert(image.end(), bytes, bytes + n); });
  if (!whole || image.size() != plan.size || plan.size % plan.block_size != 0) __builtin_trap();
  Source source = Source::Whole(image.data(), image.size());
  const Reading<ImgContents> contents = ReadImgContents(source);
  const Reading<ImgFacts> facts = ReadImg(source);
  const Reading<ImgTileFacts> tiles = ReadImgTiles(source);
  if (contents.status != Status::kFacts || facts.status != Status::kFacts) __builtin_trap();
  if (contents.facts.layout.key != 0 || !contents.facts.has_mps) __builtin_trap();
  if (!tiles_read) return;
  if (tiles.status != Status::kFacts) __builtin_trap();
  std::size_t records = 0;
  for (const ImgTile& tile : tiles.facts.tiles) records += tile.map_set ? 1 : 0;
  if (records != plan.tiles) __builtin_trap();
}

void CheckPlans(const std::uint8_t* data, std::size_t size, const std::vector<BuildInput>& inputs) {
  const BuildOptions options;
  const Reading<ImagePlan> plan = PlanImage(inputs, options);
  if (plan.status == Status::kDamaged && plan.reason.empty()) __builtin_trap();
  if (plan.status == Status::kFacts) CheckMade(data, size, plan.facts);
  const Reading<std::vector<ImagePlan>> parts = PlanImages(inputs, options, size / 2 + 4096);
  if (parts.status == Status::kDamaged && parts.reason.empty()) __builtin_trap();
  if (parts.status != Status::kFacts) return;
  if (plan.status != Status::kFacts || parts.facts.empty()) __builtin_trap();
  for (const ImagePlan& part : parts.facts) CheckMade(data, size, part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source source = Source::Whole(data, size);
  const Reading<ImgContents> once = ReadImgContents(source);
  if (once.status == Status::kNeed || (once.status == Status::kDamaged && once.reason.empty())) __builtin_trap();
  DriveStats stats;
  const Reading<ImgContents> rounds = DriveOver(
      data, size, [reader = ImgContentsReader()](Source& s) mutable { return reader.Step(s); }, stats, 48);
  if (!stats.ranges_in_file || rounds.status != once.status || rounds.reason != once.reason) __builtin_trap();
  if (once.status != Status::kFacts) return 0;
  const ImgContents& contents = once.facts;
  tiles_read = ReadImgTiles(source).status == Status::kFacts;

  if (contents.has_mps) {
    CheckPlans(data, size, {DeviceImage{0, &contents, {}, {}}});
    std::vector<ImgFamily> families;
    AddMpsFamilies(ByteView(contents.mps.data(), contents.mps.size()), families);
    if (!families.empty()) {
      CheckPlans(data, size, {DeviceImage{0, &contents, {{families[0].family, families[0].product}}, {}}});
    }
  } else {
    ComputerMapSet set;
    // A TDB header block: PID 1, FID 1234, version 4.07, "S", 1.00, "N".
    set.tdb_header = {0x50, 14, 0, 1, 0, 0xD2, 0x04, 0x97, 0x01, 'S', 0, 0x64, 0, 'N', 0, 0, 0};
    set.tiles.push_back({0, &contents, "63240001.img"});
    CheckPlans(data, size, {set});
  }
  return 0;
}
