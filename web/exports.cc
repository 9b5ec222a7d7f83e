// What the page asks of velkin's own code: before it runs it, and to read
// the family facts of maps that velkin itself does not read.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "garmin/facts_json.h"
#include "garmin/img.h"
#include "garmin/source.h"
#include "garmin/tdb_header.h"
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
  // An image's reader lets go of its directory as it goes: it is kept
  // from step to step.
  velkin::ImgReader img{};
};

// Sizes and offsets come from JavaScript numbers: whole and not negative,
// or 0.
std::uint64_t ToOffset(double value) {
  if (!(value >= 0) || value >= 18446744073709551616.0) return 0;
  return static_cast<std::uint64_t>(std::floor(value));
}

}  // namespace

extern "C" {

// Which chosen files velkin will read: the page reads the first bytes of
// those alone.
EMSCRIPTEN_KEEPALIVE int velkin_is_tdb_name(const char* name) { return velkin::IsTdbFileName(name) ? 1 : 0; }

// How many of a map's first bytes velkin reads.
EMSCRIPTEN_KEEPALIVE int velkin_bytes_read() { return velkin::kFamilyIdEnd; }

// A reader of one file of `file_size` bytes: kind 0 the header of a TDB
// file, 1 an IMG, 2 a TYP. Null for another kind.
EMSCRIPTEN_KEEPALIVE void* velkin_reader_new(int kind, double file_size) {
  if (kind < 0 || kind > 2) return nullptr;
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
    case 1:
      r.json = velkin::ToJson(r.img.Step(r.source));
      break;
    default:
      r.json = velkin::ToJson(velkin::ReadTyp(r.source));
      break;
  }
  return r.json.c_str();
}

EMSCRIPTEN_KEEPALIVE void velkin_reader_free(void* reader) { delete static_cast<Reader*>(reader); }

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
