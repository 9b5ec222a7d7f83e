/*
 * Gathers an image's layout, description, subfile list and a few subfiles' bytes into one
 * ImgContents, or gives the reason it can't. Step drives the directory to its end, picks subfiles
 * from it by type, asks the source for their bytes, and parses only once all are held. Between
 * calls only the directory's progress is kept; the rest is rebuilt each time.
 */
#include "garmin/img_contents.h"

#include <algorithm>
#include <string>

#include "garmin/img.h"

namespace velkin {
namespace {

using Result = Reading<ImgContents>;

constexpr std::uint64_t kTreHead = kTreNumberAt + 4;

std::string Description(const ByteView& header) {
  // Joined before trimming, so padding that ends the first field stays when the second has text.
  std::string text = header.Text(0x49, 20) + header.Text(0x65, 30);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

Result ImgContentsReader::Step(Source& source) {
  std::string reason;
  // Once the directory is done, stepping it again reads no more entries.
  switch (directory_.Step(source, reason)) {
    case Status::kNeed:
      return Result::Needs(source);
    case Status::kDamaged:
      return Result::Damaged(reason);
    case Status::kFacts:
      break;
  }
  const ImgLayout& layout = directory_.layout();
  const std::vector<ImgSubfile>& subfiles = directory_.subfiles();
  const ImgSubfile* last_mps = nullptr;
  const ImgSubfile* last_tre = nullptr;
  std::size_t styles = 0;
  for (const ImgSubfile& subfile : subfiles) {
    if (subfile.type == "MPS") last_mps = &subfile;
    if (subfile.type == "TRE") last_tre = &subfile;
    if (subfile.type == "TYP") ++styles;
  }
  // Checked before the bytes are asked for, so a huge listed size causes no huge read.
  if (last_mps != nullptr && last_mps->size() > kMaxMpsBytes) {
    return Result::Damaged("its MPS subfile is too large: " + std::to_string(last_mps->size()) + " bytes");
  }
  if (styles > kMaxStyles) return Result::Damaged("it holds too many TYP subfiles: " + std::to_string(styles));

  // The header is held: the directory was found through it.
  const auto header = source.At(0, 512);
  if (!header) return Result::Needs(source);
  ImgContents contents;
  contents.layout = layout;
  contents.file_size = source.size();
  contents.description = Description(header->Keyed(layout.key));
  contents.has_mps = last_mps != nullptr;

  bool missing = false;
  // A miss is only noted, so the needs of every read below are gathered before returning.
  if (last_mps != nullptr && !ReadSubfile(source, layout, *last_mps, last_mps->size(), contents.mps)) missing = true;
  std::vector<std::uint8_t> tre;
  if (last_tre != nullptr && !ReadSubfile(source, layout, *last_tre, std::min(last_tre->size(), kTreHead), tre)) {
    missing = true;
  }
  // One per TYP subfile in directory order; the parsing loop below must skip the same subfiles to
  // stay in step.
  std::vector<std::vector<std::uint8_t>> heads;
  for (const ImgSubfile& subfile : subfiles) {
    if (subfile.type != "TYP") continue;
    heads.emplace_back();
    if (!ReadSubfile(source, layout, subfile, std::min(subfile.size(), kTypHeadSize), heads.back())) missing = true;
  }
  if (missing) return Result::Needs(source);

  const ByteView tre_view(tre.data(), tre.size());
  // With no TRE, or one under 0x78 bytes, Holds fails and last_tile stays 0.
  if (tre_view.Holds(0, kTreHead) && tre_view.U16(0) > kTreNumberAt) contents.last_tile = tre_view.U32(kTreNumberAt);
  std::size_t head = 0;
  for (std::size_t i = 0; i < subfiles.size(); ++i) {
    if (subfiles[i].type != "TYP") continue;
    const std::vector<std::uint8_t>& bytes = heads[head++];
    const Reading<TypFacts> typ = ReadTypHead(ByteView(bytes.data(), bytes.size()));
    if (typ.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfiles[i].label() + ": " + typ.reason);
    contents.styles.emplace_back(i, typ.facts);
  }
  contents.subfiles = subfiles;
  return {Status::kFacts, std::move(contents), {}, {}};
}

Reading<ImgContents> ReadImgContents(Source& source) {
  ImgContentsReader reader;
  return reader.Step(source);
}

}  // namespace velkin
