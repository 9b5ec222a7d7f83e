/*
 * Turns a reader's answer into one JSON object by appending strings: the ranges it needs, the
 * reason for damage, or the facts under a key for the kind of file. Each ToJson overload looks at
 * the status before it writes the facts. Reasons and names go through JsonString, while numbers
 * are written bare.
 */
#include "garmin/facts_json.h"

#include <cstdint>

namespace velkin {
namespace {

// Offsets reach past 2^53 only in a file no one holds: numbers stay exact.
std::string Need(const std::vector<Range>& need) {
  std::string out = "{\"need\":[";
  for (std::size_t i = 0; i < need.size(); ++i) {
    // The comma goes before every pair but the first, so ranges (0, 512) and (1024, 512) give
    // [[0,512],[1024,512]] and no ranges give [].
    if (i > 0) out += ',';
    out += '[' + std::to_string(need[i].offset) + ',' + std::to_string(need[i].size) + ']';
  }
  return out + "]}";
}

std::string Damaged(const std::string& reason) { return "{\"damaged\":" + JsonString(reason) + "}"; }

std::string TdbObject(const TdbFacts& facts) {
  std::string out = "{\"header\":";
  out += facts.has_header ? "true" : "false";
  if (facts.has_header) {
    // An unset optional leaves its key out, which keeps it distinct from a 0 or an empty string.
    if (facts.product) out += ",\"product\":" + std::to_string(*facts.product);
    if (facts.family) out += ",\"family\":" + std::to_string(*facts.family);
    if (facts.series) out += ",\"series\":" + JsonString(*facts.series);
    if (facts.name) out += ",\"name\":" + JsonString(*facts.name);
  }
  return out + '}';
}

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // A plain char may be signed, and 0x80 and up would then compare as below 0x20. Those bytes
    // are copied unchanged, so the text must already be UTF-8.
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      // Two hex digits, high half first: byte 0x1F ends as 001f.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string ToJson(const Reading<TdbFacts>& reading) {
  switch (reading.status) {
    case Status::kNeed:
      return Need(reading.need);
    case Status::kDamaged:
      // Damage met after the header was read still reports the header's facts beside the reason.
      if (!reading.facts.has_header) return Damaged(reading.reason);
      return "{\"damaged\":" + JsonString(reading.reason) + ",\"tdb\":" + TdbObject(reading.facts) + '}';
    case Status::kFacts:
      break;
  }
  return "{\"tdb\":" + TdbObject(reading.facts) + '}';
}

std::string ToJson(const Reading<ImgFacts>& reading) {
  if (reading.status == Status::kNeed) return Need(reading.need);
  if (reading.status == Status::kDamaged) return Damaged(reading.reason);
  const ImgFacts& facts = reading.facts;
  std::string out = "{\"img\":{\"mps\":";
  out += facts.has_mps ? "true" : "false";
  out += ",\"families\":[";
  for (std::size_t i = 0; i < facts.families.size(); ++i) {
    const ImgFamily& f = facts.families[i];
    if (i > 0) out += ',';
    out += "{\"family\":" + std::to_string(f.family) + ",\"product\":" + std::to_string(f.product) +
           ",\"name\":" + JsonString(f.name) + ",\"tiles\":" + std::to_string(f.tiles) + '}';
  }
  out += "],\"styles\":[";
  for (std::size_t i = 0; i < facts.styles.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"family\":" + std::to_string(facts.styles[i].family) +
           ",\"product\":" + std::to_string(facts.styles[i].product) + '}';
  }
  return out + "]}}";
}

std::string ToJson(const Reading<TypFacts>& reading) {
  if (reading.status == Status::kNeed) return Need(reading.need);
  if (reading.status == Status::kDamaged) return Damaged(reading.reason);
  return "{\"typ\":{\"family\":" + std::to_string(reading.facts.family) +
         ",\"product\":" + std::to_string(reading.facts.product) + "}}";
}

}  // namespace velkin
