// What the page asks of velkin's own code: before it runs it, and to read
// the family facts of maps that velkin itself does not read.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "garmin/family_change.h"
#include "garmin/img.h"
#include "garmin/img_builder.h"
#include "garmin/img_contents.h"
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
#include "json/facts_json.h"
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

// What a new image is made of, of one image being read: what it has
// fetched, its reader, and the last answer. Its contents, once read, stay
// until it is freed, for the plans that name it.
struct ContentsReader {
  velkin::Source source;
  velkin::ImgContentsReader reader;
  std::optional<velkin::ImgContents> contents;
  std::string json;
};

// A new image being planned: its inputs, given one by one, and the plans
// made of them, whose new bytes the page takes piece by piece.
struct Build {
  std::vector<velkin::BuildInput> inputs;
  std::vector<velkin::ImagePlan> plans;
  std::string json;
};

velkin::ComputerMapSet* LastSet(Build& build) {
  if (build.inputs.empty() || !std::holds_alternative<velkin::ComputerMapSet>(build.inputs.back())) return nullptr;
  return &std::get<velkin::ComputerMapSet>(build.inputs.back());
}

const velkin::ImgContents* ContentsOf(void* reader) {
  auto* r = static_cast<ContentsReader*>(reader);
  return r != nullptr && r->contents ? &*r->contents : nullptr;
}

// {"images":[{"size":N,"block":B,"tiles":T,"styles":S,"families":[[family,product,tiles],...],
//   "pieces":[["b",size],["z",size],["r",input,offset,size,key],...]}]}: each
// image's bytes in order, "b" new bytes (velkin_build_bytes), "z" zeros,
// "r" a range of an input, to be decoded through its XOR key.
std::string PlansJson(const std::vector<velkin::ImagePlan>& plans) {
  std::string out = "{\"images\":[";
  for (std::size_t p = 0; p < plans.size(); ++p) {
    const velkin::ImagePlan& plan = plans[p];
    if (p > 0) out += ',';
    out += "{\"size\":" + std::to_string(plan.size) + ",\"block\":" + std::to_string(plan.block_size) +
           ",\"tiles\":" + std::to_string(plan.tiles) + ",\"styles\":" + std::to_string(plan.styles) + ",\"families\":[";
    for (std::size_t i = 0; i < plan.families.size(); ++i) {
      const velkin::ImgFamily& f = plan.families[i];
      if (i > 0) out += ',';
      out += '[' + std::to_string(f.family) + ',' + std::to_string(f.product) + ',' + std::to_string(f.tiles) + ']';
    }
    out += "],\"pieces\":[";
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
      const velkin::PlanPiece& piece = plan.pieces[i];
      if (i > 0) out += ',';
      switch (piece.kind) {
        case velkin::PlanPiece::Kind::kBytes:
          out += "[\"b\"," + std::to_string(piece.size) + ']';
          break;
        case velkin::PlanPiece::Kind::kZeros:
          out += "[\"z\"," + std::to_string(piece.size) + ']';
          break;
        case velkin::PlanPiece::Kind::kRange:
          out += "[\"r\"," + std::to_string(piece.input) + ',' + std::to_string(piece.offset) + ',' +
                 std::to_string(piece.size) + ',' + std::to_string(piece.key) + ']';
          break;
      }
    }
    out += "]}";
  }
  return out + "]}";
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
// json/facts_json.h). The text stays valid until the next call with this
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

// A reader of what a new image is made of, of one image of `file_size`
// bytes: stepped as the others, {"need":...}, {"damaged":...} or
// {"contents":{"mps":true,"subfiles":N}}.
EMSCRIPTEN_KEEPALIVE void* velkin_contents_new(double file_size) {
  return new ContentsReader{velkin::Source(ToOffset(file_size)), {}, {}, {}};
}

EMSCRIPTEN_KEEPALIVE void velkin_contents_give(void* reader, double offset, const unsigned char* bytes, unsigned size) {
  if (reader == nullptr || bytes == nullptr) return;
  static_cast<ContentsReader*>(reader)->source.Give(ToOffset(offset), bytes, size);
}

EMSCRIPTEN_KEEPALIVE const char* velkin_contents_step(void* reader) {
  if (reader == nullptr) return "{\"damaged\":\"no reader\"}";
  auto& r = *static_cast<ContentsReader*>(reader);
  if (r.contents) return r.json.c_str();
  velkin::Reading<velkin::ImgContents> reading = r.reader.Step(r.source);
  switch (reading.status) {
    case velkin::Status::kNeed: {
      velkin::Reading<velkin::TypFacts> need;
      need.status = reading.status;
      need.need = reading.need;
      r.json = velkin::ToJson(need);
      break;
    }
    case velkin::Status::kDamaged:
      r.json = "{\"damaged\":" + velkin::JsonString(reading.reason) + "}";
      break;
    case velkin::Status::kFacts:
      r.contents = std::move(reading.facts);
      r.json = std::string("{\"contents\":{\"mps\":") + (r.contents->has_mps ? "true" : "false") +
               ",\"subfiles\":" + std::to_string(r.contents->subfiles.size()) + "}}";
      // What was fetched is not needed again: the plan names ranges.
      r.source = velkin::Source(r.source.size());
      break;
  }
  return r.json.c_str();
}

EMSCRIPTEN_KEEPALIVE void velkin_contents_free(void* reader) { delete static_cast<ContentsReader*>(reader); }

// A new image's plan, its inputs given one by one: each names the page's
// number for the file (`input`), which the plan's ranges name again.
EMSCRIPTEN_KEEPALIVE void* velkin_build_new() { return new Build{}; }

// A device image, read by `contents`, without the map sets of `leave_out`
// (`count` pairs of family and product ID); reasons call it `label`.
EMSCRIPTEN_KEEPALIVE int velkin_build_image(void* build, void* contents, int input, const unsigned short* leave_out,
                                            int count, const char* label) {
  const velkin::ImgContents* read = ContentsOf(contents);
  if (build == nullptr || read == nullptr || input < 0 || count < 0 || label == nullptr) return 0;
  velkin::DeviceImage image{static_cast<std::size_t>(input), read, {}, label};
  for (int i = 0; i < count; ++i) image.leave_out.push_back({leave_out[2 * i], leave_out[2 * i + 1]});
  static_cast<Build*>(build)->inputs.emplace_back(std::move(image));
  return 1;
}

// A computer's map set, from its TDB file's header block; its tiles, style
// and index follow. Reasons call it `label`.
EMSCRIPTEN_KEEPALIVE int velkin_build_set(void* build, const unsigned char* tdb_header, unsigned size, const char* label) {
  if (build == nullptr || tdb_header == nullptr || label == nullptr) return 0;
  velkin::ComputerMapSet set;
  set.tdb_header.assign(tdb_header, tdb_header + size);
  set.label = label;
  static_cast<Build*>(build)->inputs.emplace_back(std::move(set));
  return 1;
}

EMSCRIPTEN_KEEPALIVE int velkin_build_tile(void* build, void* contents, int input, const char* file_name) {
  const velkin::ImgContents* read = ContentsOf(contents);
  velkin::ComputerMapSet* set = build == nullptr ? nullptr : LastSet(*static_cast<Build*>(build));
  if (set == nullptr || read == nullptr || input < 0 || file_name == nullptr) return 0;
  set->tiles.push_back({static_cast<std::size_t>(input), read, file_name});
  return 1;
}

// Its style: a TYP file of `size` bytes whose IDs are `family` and `product`.
EMSCRIPTEN_KEEPALIVE int velkin_build_style(void* build, int input, double size, int family, int product,
                                            const char* file_name) {
  velkin::ComputerMapSet* set = build == nullptr ? nullptr : LastSet(*static_cast<Build*>(build));
  const std::uint64_t bytes = ToOffset(size);
  if (set == nullptr || input < 0 || file_name == nullptr || bytes < velkin::kTypHeadSize) return 0;
  set->style = velkin::ComputerMapSet::Style{static_cast<std::size_t>(input), bytes,
                                             {static_cast<std::uint16_t>(family), static_cast<std::uint16_t>(product)},
                                             file_name};
  return 1;
}

// Its index image (osmmap_mdr.img), for its sort table.
EMSCRIPTEN_KEEPALIVE int velkin_build_index(void* build, void* contents, int input) {
  const velkin::ImgContents* read = ContentsOf(contents);
  velkin::ComputerMapSet* set = build == nullptr ? nullptr : LastSet(*static_cast<Build*>(build));
  if (set == nullptr || read == nullptr || input < 0) return 0;
  set->index = velkin::ComputerMapSet::Index{static_cast<std::size_t>(input), read};
  return 1;
}

// The plans of the images that hold the inputs, each at most `limit`
// bytes, made at the local time given: {"images":...} (PlansJson) or
// {"damaged":"reason"}. Valid until the next call with this build.
EMSCRIPTEN_KEEPALIVE const char* velkin_build_plan(void* build, int year, int month, int day, int hour, int minute,
                                                   int second, double limit) {
  if (build == nullptr) return "{\"damaged\":\"no build\"}";
  auto& b = *static_cast<Build*>(build);
  const velkin::BuildOptions options{{year, month, day, hour, minute, second}, "OSM street map"};
  velkin::Reading<std::vector<velkin::ImagePlan>> plans = velkin::PlanImages(b.inputs, options, ToOffset(limit));
  if (plans.status != velkin::Status::kFacts) {
    b.plans.clear();
    b.json = "{\"damaged\":" + velkin::JsonString(plans.reason) + "}";
  } else {
    b.plans = std::move(plans.facts);
    b.json = PlansJson(b.plans);
  }
  return b.json.c_str();
}

// The new bytes of piece `piece` of image `image` of the last plans (a
// "b" piece, of the size the plan gives), or null; valid while the
// build lives and is not planned again.
EMSCRIPTEN_KEEPALIVE const unsigned char* velkin_build_bytes(void* build, int image, int piece) {
  if (build == nullptr || image < 0 || piece < 0) return nullptr;
  auto& b = *static_cast<Build*>(build);
  if (static_cast<std::size_t>(image) >= b.plans.size()) return nullptr;
  const auto& pieces = b.plans[static_cast<std::size_t>(image)].pieces;
  if (static_cast<std::size_t>(piece) >= pieces.size()) return nullptr;
  return pieces[static_cast<std::size_t>(piece)].bytes.data();
}

EMSCRIPTEN_KEEPALIVE void velkin_build_free(void* build) { delete static_cast<Build*>(build); }

}
