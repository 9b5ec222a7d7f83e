#include "garmin/img_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "garmin/img.h"
#include "garmin/typ.h"
#include "garmin/typ_writer.h"

namespace velkin {
namespace {

using Result = Reading<Edits>;

constexpr std::uint64_t kHeaderSum = 0x0F;

// mkgmap names a family's index subfiles after its family ID.
std::string IndexName(std::uint16_t family) {
  const std::string digits = std::to_string(family);
  return std::string(8 - digits.size(), '0') + digits;
}

// The changed bytes, decoded, by file offset: edits are laid over bytes of
// subfiles whose blocks may lie anywhere, so each byte is placed alone and
// joined after.
class Changes {
 public:
  void Set(std::uint64_t offset, std::uint8_t was, std::uint8_t now) {
    if (was != now) bytes_[offset] = {was, now};
  }
  void SetU16(const ImgLayout& layout, const ImgSubfile& subfile, std::uint64_t at, const std::vector<std::uint8_t>& body,
              std::uint16_t value) {
    const std::vector<std::uint8_t> now = U16Bytes(value);
    for (std::size_t i = 0; i < 2; ++i) {
      Set(SubfileOffset(layout, subfile, at + i), body[static_cast<std::size_t>(at + i)], now[i]);
    }
  }
  // What the edits add to the sum of the file's decoded bytes, mod 256.
  std::uint8_t SumAdded() const {
    unsigned sum = 0;
    for (const auto& [offset, change] : bytes_) sum += 256u + change.second - change.first;
    return static_cast<std::uint8_t>(sum);
  }
  // The edits in the file's own bytes, adjacent bytes joined.
  Edits Encoded(std::uint8_t key) const {
    Edits edits;
    for (const auto& [offset, change] : bytes_) {
      const auto stored = static_cast<std::uint8_t>(change.second ^ key);
      if (!edits.empty() && edits.back().offset + edits.back().bytes.size() == offset) {
        edits.back().bytes.push_back(stored);
      } else {
        edits.push_back({offset, {stored}});
      }
    }
    return edits;
  }
  // `bytes` of a subfile, as the copy holds them.
  std::vector<std::uint8_t> Applied(const ImgLayout& layout, const ImgSubfile& subfile, std::vector<std::uint8_t> bytes) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto it = bytes_.find(SubfileOffset(layout, subfile, i));
      if (it != bytes_.end()) bytes[i] = it->second.second;
    }
    return bytes;
  }

 private:
  std::map<std::uint64_t, std::pair<std::uint8_t, std::uint8_t>> bytes_;  // was, now
};

}  // namespace

Result ImgWriter::Step(Source& source) {
  // What the reader reads, and the header's byte 0x0F.
  std::string reason;
  ImgFamilyBytes read;
  const Status status = ReadFamilyBytes(directory_, source, read, reason);
  if (status == Status::kDamaged) return Result::Damaged(reason);
  const auto header = source.At(0, kHeaderSum + 1);
  if (status == Status::kNeed || !header) return Result::Needs(source);
  const ImgLayout& layout = directory_.layout();
  const std::vector<ImgSubfile>& subfiles = directory_.subfiles();
  const ImgFamilyBytes::Subfiles& mps = read.mps;
  const ImgFamilyBytes::Subfiles& typs = read.typ_heads;
  if (mps.empty()) return Result::Damaged("it holds no MPS subfile, so no map set of its own");

  // The map sets it holds, and the records of the pair.
  std::vector<ImgFamily> families;
  Changes changes;
  const std::uint16_t new_product = change_.NewProduct();
  for (const auto& part : mps) {
    const ImgSubfile& subfile = *part.first;
    const std::vector<std::uint8_t>& body = part.second;
    const ByteView view(body.data(), body.size());
    const std::string why = AddMpsFamilies(view, families);
    if (!why.empty()) return Result::Damaged(why);
    bool locked = false;
    WalkMpsRecords(view, [&](std::uint8_t type, std::uint64_t at, const ByteView& payload) -> std::string {
      if (type == 'U') locked = true;
      if ((type == 'F' || type == 'L') && payload.U16(0) == change_.product && payload.U16(2) == change_.family) {
        changes.SetU16(layout, subfile, at, body, new_product);
        changes.SetU16(layout, subfile, at + 2, body, change_.new_family);
      }
      return {};
    });
    if (locked) return Result::Damaged("the map set is locked: its unlock codes are made from its family ID");
  }
  const auto holds = [&](std::uint16_t family, std::uint16_t product) {
    return std::any_of(families.begin(), families.end(),
                       [&](const ImgFamily& f) { return f.family == family && f.product == product; });
  };
  if (!holds(change_.family, change_.product)) {
    return Result::Damaged("it holds no map set with FID " + std::to_string(change_.family) + ", PID " +
                           std::to_string(change_.product));
  }
  const bool family_moves = change_.new_family != change_.family;
  if ((family_moves || new_product != change_.product) && holds(change_.new_family, new_product)) {
    return Result::Damaged("another map set in it already has FID " + std::to_string(change_.new_family) + ", PID " +
                           std::to_string(new_product));
  }
  // Whether the old family ID stays with another map set here: then its
  // index and its styles are that map set's too.
  const bool family_stays = std::any_of(families.begin(), families.end(), [&](const ImgFamily& f) {
    return f.family == change_.family && f.product != change_.product;
  });

  for (const auto& [subfile, head] : typs) {
    const Reading<TypFacts> typ = ReadTypHead(ByteView(head.data(), head.size()));
    if (typ.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfile->label() + ": " + typ.reason);
    const TypFacts& style = typ.facts;
    const bool ours = style.family == change_.family && (style.product == change_.product || !family_stays);
    if (!ours) continue;
    FamilyChange own{style.family, style.product, change_.new_family, std::nullopt};
    if (style.product == change_.product) own.new_product = change_.new_product;
    const Reading<Edits> edits = TypHeadEdits(ByteView(head.data(), head.size()), own);
    if (edits.status != Status::kFacts) return Result::Damaged("its TYP subfile " + subfile->label() + ": " + edits.reason);
    for (const Edit& edit : edits.facts) {
      for (std::size_t i = 0; i < edit.bytes.size(); ++i) {
        const std::uint64_t at = edit.offset + i;
        changes.Set(SubfileOffset(layout, *subfile, at), head[static_cast<std::size_t>(at)], edit.bytes[i]);
      }
    }
  }

  if (family_moves && !family_stays) {
    const std::string old_name = IndexName(change_.family);
    const std::string new_name = IndexName(change_.new_family);
    for (const ImgSubfile& subfile : subfiles) {
      if ((subfile.type != "MDR" && subfile.type != "SRT") || subfile.name != old_name) continue;
      for (const std::uint64_t entry : subfile.entries) {
        for (std::size_t i = 0; i < new_name.size(); ++i) {
          changes.Set(entry + 1 + i, static_cast<std::uint8_t>(old_name[i]), static_cast<std::uint8_t>(new_name[i]));
        }
      }
    }
  }

  // Some images carry a byte that makes their bytes sum to 0: it keeps
  // doing so.
  const std::uint8_t sum_byte = header->Keyed(layout.key).U8(kHeaderSum);
  if (sum_byte != 0) changes.Set(kHeaderSum, sum_byte, static_cast<std::uint8_t>(sum_byte - changes.SumAdded()));

  // Read back: the copy's map sets and styles are the original's, with the
  // new IDs for the pair and its styles.
  std::vector<ImgFamily> expected = families;
  for (ImgFamily& f : expected) {
    if (f.family == change_.family && f.product == change_.product) {
      f.family = change_.new_family;
      f.product = new_product;
    }
  }
  std::vector<ImgFamily> copy_families;
  for (const auto& [subfile, body] : mps) {
    const std::vector<std::uint8_t> changed = changes.Applied(layout, *subfile, body);
    if (!AddMpsFamilies(ByteView(changed.data(), changed.size()), copy_families).empty()) {
      return Result::Damaged("its changed MPS subfile would not read back");
    }
  }
  if (copy_families != expected) return Result::Damaged("its changed MPS subfile would not read back as asked");
  for (const auto& [subfile, head] : typs) {
    const std::vector<std::uint8_t> changed = changes.Applied(layout, *subfile, head);
    const Reading<TypFacts> typ = ReadTypHead(ByteView(changed.data(), changed.size()));
    TypFacts want = ReadTypHead(ByteView(head.data(), head.size())).facts;
    if (want.family == change_.family && (want.product == change_.product || !family_stays)) {
      want.family = change_.new_family;
      if (want.product == change_.product) want.product = new_product;
    }
    if (typ.status != Status::kFacts || typ.facts.family != want.family || typ.facts.product != want.product) {
      return Result::Damaged("its changed TYP subfile " + subfile->label() + " would not read back as asked");
    }
  }
  return {Status::kFacts, changes.Encoded(layout.key), {}, {}};
}

}  // namespace velkin
