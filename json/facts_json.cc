/*
 * Turns each kind of reading into one line of JSON by appending to a single string. The reading's
 * status picks the shape: the byte ranges still needed, the damage, or the facts. The helpers
 * append fragments and return nothing, so the caller supplies the commas and braces that join
 * them. Text from a file passes through String, which escapes it, and numbers pass through Number
 * or Signed, while keys are fixed literals that need no escaping. Nothing is remembered between
 * calls.
 */
#include "json/facts_json.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace velkin {
namespace {

// Everything is appended to one string: the page asks for the facts of
// 10,000 maps at a time, and a temporary string a field costs more than
// the reading does.
void Number(std::string& out, std::uint64_t n) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits
  // and its error code needs no check. No closing NUL is written, hence the append by range.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void String(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, pass the
    // test for control bytes and index kHex below its start.
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      // Bytes from 0x80 up pass through one by one, so multi-byte characters stay whole. They are
      // not checked: the caller must pass UTF-8.
      out += c;
    }
  }
  out += '"';
}

// Offsets reach past 2^53 only in a file no one holds: numbers stay exact.
void Need(std::string& out, const std::vector<Range>& need) {
  out += "{\"need\":[";
  for (std::size_t i = 0; i < need.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    Number(out, need[i].offset);
    out += ',';
    Number(out, need[i].size);
    out += ']';
  }
  out += "]}";
}

void Damaged(std::string& out, const std::string& reason) {
  out += "{\"damaged\":";
  String(out, reason);
  out += '}';
}

// With no header the other fields are ignored. An absent field is left out rather than written as
// null, and each key brings its own leading comma because "header" always comes first.
void TdbObject(std::string& out, const TdbFacts& facts) {
  out += "{\"header\":";
  out += facts.has_header ? "true" : "false";
  if (facts.has_header) {
    if (facts.product) {
      out += ",\"product\":";
      Number(out, *facts.product);
    }
    if (facts.family) {
      out += ",\"family\":";
      Number(out, *facts.family);
    }
    if (facts.series) {
      out += ",\"series\":";
      String(out, *facts.series);
    }
    if (facts.name) {
      out += ",\"name\":";
      String(out, *facts.name);
    }
  }
  out += '}';
}

// "family":F,"product":P
void FamilyAndProduct(std::string& out, std::uint16_t family, std::uint16_t product) {
  // Bare members without braces or outer commas, so that the same pair fits a family, a style and
  // the typ object.
  out += "\"family\":";
  Number(out, family);
  out += ",\"product\":";
  Number(out, product);
}

void Signed(std::string& out, std::int32_t n) {
  if (n < 0) out += '-';
  // Widened to 64 bits before it is negated, as -2147483648 has no positive counterpart in 32
  // bits. Unsigned subtraction from 0 then gives 2147483648, and -5 gives 5.
  Number(out, n < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n)) : static_cast<std::uint64_t>(n));
}

// n,e,s,w
void Bounds(std::string& out, const std::optional<TileBounds>& bounds) {
  // Four nulls, not one, keep the columns that follow at their fixed places in the tile's array.
  if (!bounds) {
    out += "null,null,null,null";
    return;
  }
  Signed(out, bounds->north);
  out += ',';
  Signed(out, bounds->east);
  out += ',';
  Signed(out, bounds->south);
  out += ',';
  Signed(out, bounds->west);
}

// The tiles object: {"bits":B,"overview":N,"list":[...]}.
void TilesObject(std::string& out, const TdbTileFacts& facts) {
  out += "{\"bits\":32,\"overview\":";
  if (facts.overview) {
    Number(out, *facts.overview);
  } else {
    out += "null";
  }
  out += ",\"list\":[";
  for (std::size_t i = 0; i < facts.tiles.size(); ++i) {
    const TdbTile& tile = facts.tiles[i];
    if (i > 0) out += ',';
    out += '[';
    Number(out, tile.number);
    out += ',';
    Bounds(out, tile.bounds);
    // Stands in for family and product, so that a row has seven columns here as in an image's
    // list.
    out += ",null,null]";
  }
  out += "]}";
}

void TilesObject(std::string& out, const ImgTileFacts& facts) {
  out += "{\"bits\":24,\"overview\":null,\"list\":[";
  for (std::size_t i = 0; i < facts.tiles.size(); ++i) {
    const ImgTile& tile = facts.tiles[i];
    if (i > 0) out += ',';
    out += '[';
    Number(out, tile.number);
    out += ',';
    Bounds(out, tile.bounds);
    // Family and product share one optional: a row has both or neither.
    if (tile.map_set) {
      out += ',';
      Number(out, tile.map_set->family);
      out += ',';
      Number(out, tile.map_set->product);
    } else {
      out += ",null,null";
    }
    out += ']';
  }
  out += "]}";
}

// {"tiles":{...}}, or the need, or {"damaged":"...","tiles":{...}} with
// the tiles read before the damage.
template <typename Facts>
std::string TilesJson(const Reading<Facts>& reading) {
  // The damaged and facts cases each leave an object open, and the shared tail adds "tiles" and
  // closes it. A need returns early, so facts in such a reading are not written. The type of the
  // facts selects the TilesObject overload.
  std::string out;
  switch (reading.status) {
    case Status::kNeed:
      Need(out, reading.need);
      return out;
    case Status::kDamaged:
      out += "{\"damaged\":";
      String(out, reading.reason);
      out += ',';
      break;
    case Status::kFacts:
      out += '{';
      break;
  }
  out += "\"tiles\":";
  TilesObject(out, reading.facts);
  out += '}';
  return out;
}

// {"mps":...,"families":[...],"styles":[...]}
void ImgObject(std::string& out, const ImgFacts& facts) {
  out += "{\"mps\":";
  out += facts.has_mps ? "true" : "false";
  out += ",\"families\":[";
  for (std::size_t i = 0; i < facts.families.size(); ++i) {
    const ImgFamily& f = facts.families[i];
    if (i > 0) out += ',';
    out += '{';
    FamilyAndProduct(out, f.family, f.product);
    out += ",\"name\":";
    String(out, f.name);
    out += ",\"tiles\":";
    Number(out, f.tiles);
    out += '}';
  }
  out += "],\"styles\":[";
  for (std::size_t i = 0; i < facts.styles.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    FamilyAndProduct(out, facts.styles[i].family, facts.styles[i].product);
    out += '}';
  }
  out += "]}";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  String(out, text);
  return out;
}

void ToJson(const Reading<TdbFacts>& reading, std::string& out) {
  out.clear();
  switch (reading.status) {
    case Status::kNeed:
      return Need(out, reading.need);
    case Status::kDamaged:
      // Damage met before a header was found has no fields to show, so the answer is the reason
      // alone. Once has_header is set, whatever was read goes along with the reason.
      if (!reading.facts.has_header) return Damaged(out, reading.reason);
      out += "{\"damaged\":";
      String(out, reading.reason);
      out += ",\"tdb\":";
      TdbObject(out, reading.facts);
      out += '}';
      return;
    case Status::kFacts:
      break;
  }
  out += "{\"tdb\":";
  TdbObject(out, reading.facts);
  out += '}';
}

std::string ToJson(const Reading<TdbFacts>& reading) {
  std::string out;
  ToJson(reading, out);
  return out;
}

std::string ToJson(const Reading<ImgFacts>& reading) {
  std::string out;
  if (reading.status == Status::kNeed) {
    Need(out, reading.need);
  } else if (reading.status == Status::kDamaged) {
    // Unlike a TDB or tile reading, a damaged image reading gives only its reason, and any facts
    // in it are dropped.
    Damaged(out, reading.reason);
  } else {
    out += "{\"img\":";
    ImgObject(out, reading.facts);
    out += '}';
  }
  return out;
}

std::string ToJson(const Reading<TypFacts>& reading) {
  std::string out;
  if (reading.status == Status::kNeed) {
    Need(out, reading.need);
  } else if (reading.status == Status::kDamaged) {
    Damaged(out, reading.reason);
  } else {
    out += "{\"typ\":{";
    FamilyAndProduct(out, reading.facts.family, reading.facts.product);
    out += "}}";
  }
  return out;
}

std::string ToJson(const Reading<TdbTileFacts>& reading) { return TilesJson(reading); }
std::string ToJson(const Reading<ImgTileFacts>& reading) { return TilesJson(reading); }

}  // namespace velkin
