// What the page asks of velkin's own code: before it runs it, and to read
// the family facts of maps that velkin itself does not read.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "garmin/facts_json.h"
#include "garmin/family_change.h"
#include "garmin/img.h"
#include "garmin/img_tiles.h"
#include "garmin/img_writer.h"
#include "garmin/info_xml_writer.h"
#include "garmin/mdx_writer.h"
#include "garmin/tdb_writer.h"
#include "garmin/typ_writer.h"
#include "garmin/source.h"
#include "garmin/tdb_header.h"
#include "garmin/tdb_tiles.h"
#include "garmin/typ.h"
#include "tdb/family_id.h"
#include "tdb/tdb_name.h"

namespace {

// One file being read by the page: what it has fetched, and the last
// answer, kept until the next call.
struct Reader {
  int kind;
  velkin::Source source;
  std::string json;
  // The readers that let go of what they have read as they go (an image's
  // directory, a TDB file's pieces): kept from step to step.
  velkin::ImgReader img{};
  velkin::TdbTileReader tdb_tiles{};
  // An image's map sets, once read with facts; its tiles' reader, once
  // asked, reading on from the directory the map sets were read from.
  bool img_read = false;
  std::optional<velkin::ImgTileReader> img_tiles{};
};

// Sizes and offsets come from JavaScript numbers: whole and not negative,
// or 0.
std::uint64_t ToOffset(double value) {
  if (!(value >= 0) || value >= 18446744073709551616.0) return 0;
  return static_cast<std::uint64_t>(std::floor(value));
}

// One file whose copy is being changed: what it has fetched, its writer,
// and the last answer.
struct Writer {
  int kind;
  velkin::FamilyChange change;
  velkin::Source source;
  std::string json;
  std::optional<velkin::TdbWriter> tdb;
  std::optional<velkin::ImgWriter> img;
  std::optional<velkin::MdxWriter> mdx;
};

// {"edits":[[offset,"hex bytes"],...]}: bytes as hex keep the JSON small
// and need no array a byte.
std::string EditsJson(const velkin::Reading<velkin::Edits>& reading) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "{\"edits\":[";
  for (std::size_t i = 0; i < reading.facts.size(); ++i) {
    const velkin::Edit& edit = reading.facts[i];
    if (i > 0) out += ',';
    out += '[' + std::to_string(edit.offset) + ",\"";
    for (const std::uint8_t byte : edit.bytes) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    out += "\"]";
  }
  return out + "]}";
}

std::string TextEditsJson(const velkin::Reading<velkin::TextEdits>& reading) {
  std::string out = "{\"text\":[";
  for (std::size_t i = 0; i < reading.facts.size(); ++i) {
    const velkin::TextEdit& edit = reading.facts[i];
    if (i > 0) out += ',';
    out += '[' + std::to_string(edit.offset) + ',' + std::to_string(edit.length) + ',' + velkin::JsonString(edit.text) + ']';
  }
  return out + "]}";
}

// The answer of a writer: what to fetch, why not, or the edits.
template <typename Facts, typename Json>
std::string WriterJson(const velkin::Reading<Facts>& reading, Json edits) {
  if (reading.status == velkin::Status::kNeed) {
    velkin::Reading<velkin::TypFacts> need;
    need.status = reading.status;
    need.need = reading.need;
    return velkin::ToJson(need);
  }
  if (reading.status == velkin::Status::kDamaged) return "{\"damaged\":" + velkin::JsonString(reading.reason) + "}";
  return edits(reading);
}

}  // namespace

extern "C" {

// Which chosen files velkin will read: the page reads the first bytes of
// those alone.
EMSCRIPTEN_KEEPALIVE int velkin_is_tdb_name(const char* name) { return velkin::IsTdbFileName(name) ? 1 : 0; }

// How many of a map's first bytes velkin reads.
EMSCRIPTEN_KEEPALIVE int velkin_bytes_read() { return velkin::kFamilyIdEnd; }

// A reader of one file of `file_size` bytes: kind 0 the header of a TDB
// file, 1 an IMG (its map sets and styles, then, asked, its tiles), 2 a
// TYP, 3 a TDB file's tiles. Null for another kind.
EMSCRIPTEN_KEEPALIVE void* velkin_reader_new(int kind, double file_size) {
  if (kind < 0 || kind > 3) return nullptr;
  return new Reader{kind, velkin::Source(ToOffset(file_size)), {}, {}};
}

// Copies in `size` bytes of the file, from `offset`.
EMSCRIPTEN_KEEPALIVE void velkin_reader_give(void* reader, double offset, const unsigned char* bytes, unsigned size) {
  if (reader == nullptr || bytes == nullptr) return;
  static_cast<Reader*>(reader)->source.Give(ToOffset(offset), bytes, size);
}

// Runs the reader over what it holds: {"need":[[offset,size],...]} to fetch
// and give before the next step, {"damaged":"reason"}, or the facts (see
// garmin/facts_json.h). The text stays valid until the next call with this
// reader.
EMSCRIPTEN_KEEPALIVE const char* velkin_reader_step(void* reader) {
  if (reader == nullptr) return "{\"damaged\":\"no reader\"}";
  auto& r = *static_cast<Reader*>(reader);
  switch (r.kind) {
    case 0:
      r.json = velkin::ToJson(velkin::ReadTdbHeader(r.source));
      break;
    case 1: {
      if (r.img_read) return "{\"damaged\":\"its map sets are read\"}";
      const auto reading = r.img.Step(r.source);
      r.img_read = reading.status == velkin::Status::kFacts;
      r.json = velkin::ToJson(reading);
      break;
    }
    case 2:
      r.json = velkin::ToJson(velkin::ReadTyp(r.source));
      break;
    default:
      r.json = velkin::ToJson(r.tdb_tiles.Step(r.source));
      break;
  }
  return r.json.c_str();
}

// An image's reader, once its map sets are read: its tiles, stepped as
// above ({"need":...}, {"damaged":...} or {"tiles":...}), its directory not
// read again. What it read for the map sets stays until it is freed.
EMSCRIPTEN_KEEPALIVE const char* velkin_reader_tiles(void* reader) {
  if (reader == nullptr) return "{\"damaged\":\"no reader\"}";
  auto& r = *static_cast<Reader*>(reader);
  if (r.kind != 1 || !r.img_read) return "{\"damaged\":\"no map sets of an image are read\"}";
  if (!r.img_tiles) r.img_tiles.emplace(r.img.TakeDirectory());
  r.json = velkin::ToJson(r.img_tiles->Step(r.source));
  return r.json.c_str();
}

EMSCRIPTEN_KEEPALIVE void velkin_reader_free(void* reader) { delete static_cast<Reader*>(reader); }

// A writer of a copy of one file of `file_size` bytes, giving the map set
// (family, product) the family ID `new_family`, and the product ID
// `new_product` unless it is -1: kind 0 a TDB file, 1 an image, 2 a TYP
// file, 3 an MDX file, 4 a .gmap bundle's Info.xml. Null for another kind
// or an ID out of range.
EMSCRIPTEN_KEEPALIVE void* velkin_writer_new(int kind, double file_size, int family, int product, int new_family,
                                             int new_product) {
  const auto id = [](int value) { return value >= 0 && value <= 0xFFFF; };
  if (kind < 0 || kind > 4 || !id(family) || !id(product) || !id(new_family) || !(new_product == -1 || id(new_product))) {
    return nullptr;
  }
  velkin::FamilyChange change{static_cast<std::uint16_t>(family), static_cast<std::uint16_t>(product),
                              static_cast<std::uint16_t>(new_family), std::nullopt};
  if (new_product != -1) change.new_product = static_cast<std::uint16_t>(new_product);
  auto* writer = new Writer{kind, change, velkin::Source(ToOffset(file_size)), {}, {}, {}, {}};
  if (kind == 0) writer->tdb.emplace(change);
  if (kind == 1) writer->img.emplace(change);
  if (kind == 3) writer->mdx.emplace(change);
  return writer;
}

EMSCRIPTEN_KEEPALIVE void velkin_writer_give(void* writer, double offset, const unsigned char* bytes, unsigned size) {
  if (writer == nullptr || bytes == nullptr) return;
  static_cast<Writer*>(writer)->source.Give(ToOffset(offset), bytes, size);
}

// {"need":[[offset,size],...]}, {"damaged":"reason"}, {"edits":[[offset,
// "hex"],...]} (bytes written over the original's, the file's length kept)
// or, for Info.xml, {"text":[[offset,length,"text"],...]} (stretches of the
// original replaced). Valid until the next call with this writer.
EMSCRIPTEN_KEEPALIVE const char* velkin_writer_step(void* writer) {
  if (writer == nullptr) return "{\"damaged\":\"no writer\"}";
  auto& w = *static_cast<Writer*>(writer);
  switch (w.kind) {
    case 0:
      w.json = WriterJson(w.tdb->Step(w.source), EditsJson);
      break;
    case 1:
      w.json = WriterJson(w.img->Step(w.source), EditsJson);
      break;
    case 2:
      w.json = WriterJson(velkin::TypEdits(w.source, w.change), EditsJson);
      break;
    case 3:
      w.json = WriterJson(w.mdx->Step(w.source), EditsJson);
      break;
    default:
      w.json = WriterJson(velkin::InfoXmlEdits(w.source, w.change), TextEditsJson);
      break;
  }
  return w.json.c_str();
}

EMSCRIPTEN_KEEPALIVE void velkin_writer_free(void* writer) { delete static_cast<Writer*>(writer); }

// The facts of `count` TDB files' header blocks, laid one after another
// from `blocks` (each says its own length), as a JSON array in their
// order: one call for the names of 10,000 maps, not a reader made, filled
// and freed for each. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* velkin_tdb_headers(const unsigned char* blocks, unsigned count) {
  static std::string json;
  std::string one;
  json.assign(1, '[');
  std::size_t at = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t size = 3 + (blocks[at + 1] | (static_cast<std::size_t>(blocks[at + 2]) << 8));
    velkin::Source source = velkin::Source::Whole(blocks + at, size);
    velkin::ToJson(velkin::ReadTdbHeader(source), one);
    if (i > 0) json += ',';
    json += one;
    at += size;
  }
  json += ']';
  return json.c_str();
}

}
