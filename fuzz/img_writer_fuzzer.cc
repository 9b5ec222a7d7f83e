// Fuzzes the writer of an image: whole or in rounds, the same answer; the
// edits touch only an MPS subfile, the IDs of a TYP subfile, the name of an
// MDR or SRT entry and the header's sum byte; and the copy reads back with
// the map set's new IDs, every other map set as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/writer_fuzz.h"
#include "garmin/drive.h"
#include "garmin/img.h"
#include "garmin/img_directory.h"
#include "garmin/img_writer.h"

namespace {

using namespace velkin;

// Whether byte `offset` of the image is one the writer may change.
bool MayChange(const ImgDirectory& directory, std::uint64_t offset) {
  if (offset == 0x0F) return true;
  const ImgLayout& layout = directory.layout();
  for (const ImgSubfile& subfile : directory.subfiles()) {
    if (subfile.type == "MDR" || subfile.type == "SRT") {
      for (const std::uint64_t entry : subfile.entries) {
        if (offset > entry && offset <= entry + 8) return true;
      }
      continue;
    }
    // An MPS's records anywhere; a TYP's IDs at 0x2F to 0x32.
    const std::uint64_t first = subfile.type == "MPS" ? 0 : 0x2F;
    const std::uint64_t end = subfile.type == "MPS" ? subfile.size() : std::min<std::uint64_t>(subfile.size(), 0x33);
    for (std::uint64_t at = first; at < end; ++at) {
      if (SubfileOffset(layout, subfile, at) == offset) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source whole = Source::Whole(data, size);
  const Reading<ImgFacts> before = ReadImg(whole);
  if (before.status != Status::kFacts || before.facts.families.empty()) return 0;
  const ImgFamily& family = before.facts.families[size % before.facts.families.size()];
  const FamilyChange change = ChangeFor(family.family, family.product, size);

  ImgWriter writer(change);
  const Reading<Edits> once = writer.Step(whole);
  CheckAnswer(once);
  DriveStats stats;
  const Reading<Edits> rounds = DriveOver(
      data, size, [w = ImgWriter(change)](Source& s) mutable { return w.Step(s); }, stats, 48);
  if (!stats.ranges_in_file) __builtin_trap();
  CheckSame(once, rounds);
  if (once.status != Status::kFacts) return 0;

  ImgDirectory directory({"MPS", "TYP", "MDR", "SRT"});
  std::string reason;
  if (directory.Step(whole, reason) != Status::kFacts) __builtin_trap();
  for (const Edit& e : once.facts) {
    for (std::uint64_t i = 0; i < e.bytes.size(); ++i) {
      if (!MayChange(directory, e.offset + i)) __builtin_trap();
    }
  }
  std::vector<std::uint8_t> copy(data, data + size);
  if (!ApplyEdits(once.facts, copy)) __builtin_trap();
  Source changed = Source::Whole(copy.data(), copy.size());
  const Reading<ImgFacts> after = ReadImg(changed);
  if (after.status != Status::kFacts || after.facts.families.size() != before.facts.families.size()) __builtin_trap();
  for (std::size_t i = 0; i < after.facts.families.size(); ++i) {
    ImgFamily want = before.facts.families[i];
    if (want.family == change.family && want.product == change.product) {
      want.family = change.new_family;
      want.product = change.NewProduct();
    }
    if (!(after.facts.families[i] == want)) __builtin_trap();
  }
  return 0;
}
