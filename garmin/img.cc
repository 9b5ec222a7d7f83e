/*
 * Finds the map sets and styles an image names. ImgReader::Step has ReadFamilyBytes step the
 * directory and gather the MPS and TYP bytes through ReadSubfile; once all are held,
 * AddMpsFamilies collects the pairs by way of WalkMpsRecords, and ReadTypHead gives each style's
 * IDs. Until then a step ends in kNeed, and the caller supplies the ranges and steps the same
 * reader again. Only the directory is carried between steps; the facts are built in the step that
 * answers.
 */
#include "garmin/img.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "garmin/bytes.h"
#include "garmin/cp1252.h"
#include "garmin/typ.h"

namespace velkin {
namespace {

using Result = Reading<ImgFacts>;

std::string Bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

static_assert(kMaxMpsBytes <= kKeptBlocks * 512, "every block of an MPS that is read is kept");

Status ReadFamilyBytes(ImgDirectory& directory, Source& source, ImgFamilyBytes& out, std::string& reason) {
  const Status status = directory.Step(source, reason);
  if (status != Status::kFacts) return status;
  std::uint64_t mps_bytes = 0;
  std::size_t styles = 0;
  for (const ImgSubfile& subfile : directory.subfiles()) {
    if (subfile.type == "MPS") mps_bytes += subfile.size();
    if (subfile.type == "TYP") ++styles;
  }
  // Checked before any buffer is allocated, and on the sum: two MPS subfiles of 3 MiB are refused
  // though each alone would pass.
  if (mps_bytes > kMaxMpsBytes) {
    reason = "its MPS subfile is too large: " + Bytes(mps_bytes);
    return Status::kDamaged;
  }
  if (styles > kMaxStyles) {
    reason = "it holds too many TYP subfiles: " + std::to_string(styles);
    return Status::kDamaged;
  }
  // Each round starts afresh. The entries point at the directory's own subfiles, so `out` must not
  // outlive them.
  out = {};
  bool missing = false;
  for (const ImgSubfile& subfile : directory.subfiles()) {
    if (subfile.type != "MPS" && subfile.type != "TYP") continue;
    // At most kMaxMpsBytes: it fits a size_t.
    const std::uint64_t wanted = subfile.type == "MPS" ? subfile.size() : std::min(subfile.size(), kTypHeadSize);
    std::vector<std::uint8_t> bytes;
    // A gap does not end the loop: the other subfiles are still tried, so that one round asks for
    // everything. Missing blocks leave zeros in the buffer, so `out` counts only with kFacts.
    if (!ReadSubfile(source, directory.layout(), subfile, wanted, bytes)) missing = true;
    (subfile.type == "MPS" ? out.mps : out.typ_heads).emplace_back(&subfile, std::move(bytes));
  }
  return missing ? Status::kNeed : Status::kFacts;
}

Result ImgReader::Step(Source& source) {
  std::string reason;
  ImgFamilyBytes bytes;
  switch (ReadFamilyBytes(directory_, source, bytes, reason)) {
    case Status::kNeed:
      return Result::Needs(source);
    case Status::kDamaged:
      return Result::Damaged(reason);
    case Status::kFacts:
      break;
  }
  ImgFacts facts;
  facts.has_mps = !bytes.mps.empty();
  for (const auto& part : bytes.mps) {
    const std::string why = AddMpsFamilies(ByteView(part.second.data(), part.second.size()), facts.families);
    if (!why.empty()) return Result::Damaged(why);
  }
  for (const auto& [subfile, head] : bytes.typ_heads) {
    const Reading<TypFacts> typ = ReadTypHead(ByteView(head.data(), head.size()));
    if (typ.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfile->label() + ": " + typ.reason);
    facts.styles.push_back({typ.facts.family, typ.facts.product});
  }
  return {Status::kFacts, std::move(facts), {}, {}};
}

std::string WalkMpsRecords(const ByteView& body,
                           const std::function<std::string(std::uint8_t, std::uint64_t, const ByteView&)>& visit) {
  std::uint64_t at = 0;
  // A record is a type byte, a two-byte length and the payload: one at 0 of length 20 has its
  // payload at 3 and the next record at 23. Each turn moves on by at least 3, so a length of 0
  // cannot stall the walk.
  while (at < body.size()) {
    if (!body.Holds(at, 3)) return "its MPS subfile ends inside a record";
    const std::uint8_t type = body.U8(at);
    const std::uint64_t length = body.U16(at + 1);
    if (!body.Holds(at + 3, length)) return "a record of its MPS subfile runs past the end of the subfile";
    std::string why = visit(type, at + 3, body.Sub(at + 3, length));
    if (!why.empty()) return why;
    at += 3 + length;
  }
  return {};
}

std::string AddMpsFamilies(const ByteView& body, std::vector<ImgFamily>& families) {
  // An MPS may name many families: each found by its pair, not by a search.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> index;
  // Pairs already in the list are indexed first, so a second MPS subfile adds to their tiles
  // instead of repeating them. The index holds positions, as push_back may move the entries.
  for (std::size_t i = 0; i < families.size(); ++i) index.emplace(std::make_pair(families[i].family, families[i].product), i);
  return WalkMpsRecords(body, [&](std::uint8_t type, std::uint64_t, const ByteView& payload) -> std::string {
    if (type != 'F' && type != 'L') return {};
    if (payload.size() < 4) return std::string("an ") + static_cast<char>(type) + " record of its MPS subfile is too short";
    // The record has the product before the family, the reverse of the index key and of ImgFamily.
    const std::uint16_t product = payload.U16(0);
    const std::uint16_t family = payload.U16(2);
    // A known pair gives back its old position; for a new one, families.size() is the place the
    // push_back is about to fill.
    const auto [it, added] = index.emplace(std::make_pair(family, product), families.size());
    if (added) families.push_back({family, product, {}, 0});
    ImgFamily& entry = families[it->second];
    if (type == 'L') {
      ++entry.tiles;
    } else if (entry.name.empty()) {
      // The first F record with a name that is not empty wins; the name follows the 4 bytes of
      // IDs.
      entry.name = Cp1252ToUtf8(ReadZString(payload, 4).text);
    }
    return {};
  });
}

bool ReadSubfile(Source& source, const ImgLayout& layout, const ImgSubfile& subfile, std::uint64_t count,
                 std::vector<std::uint8_t>& bytes) {
  bytes.assign(static_cast<std::size_t>(count), 0);
  bool held = true;
  // Neighbouring blocks of a subfile may lie apart in the file, so each is located by itself. With
  // blocks of 512, a count of 1300 is read as 512, 512 and 276.
  for (std::uint64_t first = 0; first < count; first += layout.block_size) {
    const std::uint64_t used = std::min(layout.block_size, count - first);
    const auto block = source.At(SubfileOffset(layout, subfile, first), used);
    if (!block) {
      // The later blocks are still asked for; returning here would cost a round for each missing
      // one.
      held = false;
      continue;
    }
    for (std::uint64_t i = 0; i < used; ++i) bytes[static_cast<std::size_t>(first + i)] = block->Keyed(layout.key).U8(i);
  }
  return held;
}

Result ReadImg(Source& source) {
  // The reader lives for this one step, so a kNeed could not be resumed from where it stopped.
  ImgReader reader;
  return reader.Step(source);
}

}  // namespace velkin
