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

Result ImgReader::Step(Source& source) {
  std::string reason;
  switch (directory_.Step(source, reason)) {
    case Status::kNeed:
      return Result::Needs(source);
    case Status::kDamaged:
      return Result::Damaged(reason);
    case Status::kFacts:
      break;
  }
  const std::vector<ImgSubfile>& subfiles = directory_.subfiles();
  const std::uint8_t key = directory_.layout().key;
  const std::uint64_t block_size = directory_.layout().block_size;

  ImgFacts facts;
  std::uint64_t mps_bytes = 0;
  std::size_t styles = 0;
  for (const ImgSubfile& subfile : subfiles) {
    if (subfile.type == "MPS") mps_bytes += subfile.size();
    if (subfile.type == "TYP") ++styles;
  }
  if (mps_bytes > kMaxMpsBytes) return Result::Damaged("its MPS subfile is too large: " + Bytes(mps_bytes));
  if (styles > kMaxStyles) return Result::Damaged("it holds too many TYP subfiles: " + std::to_string(styles));

  // Every MPS block and TYP start in one round.
  std::vector<std::vector<std::uint8_t>> mps;
  std::vector<std::pair<const ImgSubfile*, std::string>> typ_heads;
  bool missing = false;
  for (const ImgSubfile& subfile : subfiles) {
    if (subfile.type == "MPS") {
      const std::uint64_t bytes = subfile.size();
      // At most kMaxMpsBytes: indices fit a size_t, and every block needed
      // is among those kept.
      std::vector<std::uint8_t> body(static_cast<std::size_t>(bytes));
      for (std::size_t k = 0; k * block_size < bytes; ++k) {
        const std::uint64_t used = std::min(block_size, bytes - k * block_size);
        const auto block = source.At(subfile.blocks[k] * block_size, used);
        if (!block) {
          missing = true;
          continue;
        }
        const auto first = static_cast<std::size_t>(k * block_size);
        for (std::size_t i = 0; i < used; ++i) body[first + i] = block->Keyed(key).U8(i);
      }
      mps.push_back(std::move(body));
    } else {
      const std::uint64_t used = std::min(subfile.size(), kTypHeadSize);
      if (used == 0) {
        typ_heads.emplace_back(&subfile, std::string());
        continue;
      }
      const auto head = source.At(subfile.blocks[0] * block_size, used);
      if (!head) {
        missing = true;
        continue;
      }
      typ_heads.emplace_back(&subfile, head->Keyed(key).Text(0, used));
    }
  }
  if (missing) return Result::Needs(source);

  facts.has_mps = !mps.empty();
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> family_index;
  for (const std::vector<std::uint8_t>& body : mps) {
    const ByteView records(body.data(), body.size());
    std::uint64_t at = 0;
    while (at < records.size()) {
      if (!records.Holds(at, 3)) return Result::Damaged("its MPS subfile ends inside a record");
      const std::uint8_t type = records.U8(at);
      const std::uint64_t length = records.U16(at + 1);
      if (!records.Holds(at + 3, length)) {
        return Result::Damaged("a record of its MPS subfile runs past the end of the subfile");
      }
      const ByteView payload = records.Sub(at + 3, length);
      at += 3 + length;
      if (type != 'F' && type != 'L') continue;
      if (length < 4) {
        return Result::Damaged(std::string("an ") + static_cast<char>(type) + " record of its MPS subfile is too short");
      }
      const std::uint16_t product = payload.U16(0);
      const std::uint16_t family = payload.U16(2);
      const auto [it, added] = family_index.emplace(std::make_pair(family, product), facts.families.size());
      if (added) facts.families.push_back({family, product, {}, 0});
      ImgFamily& entry = facts.families[it->second];
      if (type == 'L') {
        ++entry.tiles;
      } else if (entry.name.empty()) {
        entry.name = Cp1252ToUtf8(ReadZString(payload, 4).text);
      }
    }
  }

  for (const auto& [subfile, head] : typ_heads) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    const Reading<TypFacts> typ = ReadTypHead(bytes);
    if (typ.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfile->label + ": " + typ.reason);
    facts.styles.push_back({typ.facts.family, typ.facts.product});
  }
  return {Status::kFacts, std::move(facts), {}, {}};
}

Result ReadImg(Source& source) {
  ImgReader reader;
  return reader.Step(source);
}

}  // namespace velkin
