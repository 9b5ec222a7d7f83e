// The page's view of a reader's result: one line of JSON.
#ifndef VELKIN_JSON_FACTS_JSON_H_
#define VELKIN_JSON_FACTS_JSON_H_

#include <string>
#include <string_view>

#include "garmin/img.h"
#include "garmin/img_tiles.h"
#include "garmin/reading.h"
#include "garmin/tdb_header.h"
#include "garmin/tdb_tiles.h"
#include "garmin/typ.h"

namespace velkin {

// A JSON string, quotes included, of UTF-8 text.
std::string JsonString(std::string_view text);

// {"need":[[offset,size],...]}, {"damaged":"reason"}, or the facts:
//   {"tdb":{"header":true,"product":1,"family":1234,"series":"...","name":"..."}}
//     ({"header":false} alone when the file has no header block; a header
//     cut short gives {"damaged":"...","tdb":{...}} with what was read)
//   {"img":{"mps":true,"families":[{"family":1234,"product":1,"name":"...","tiles":1}],
//           "styles":[{"family":1234,"product":1}]}}
//   {"typ":{"family":1234,"product":1}}
std::string ToJson(const Reading<TdbFacts>& reading);
// The same into `out`, which it empties first: its room is kept from one
// call to the next.
void ToJson(const Reading<TdbFacts>& reading, std::string& out);
std::string ToJson(const Reading<ImgFacts>& reading);
std::string ToJson(const Reading<TypFacts>& reading);

// Where a map set's tiles lie, as arrays to keep thousands of tiles short:
//   {"tiles":{"bits":B,"overview":N,"list":[[number,north,east,south,west,family,product],...]}}
// bounds in units of 360 / 2^B degrees (32 for a TDB file, 24 for an
// image); an image's tile has no overview, a family and product from its L
// record or nulls, and null bounds when the image has no TRE subfile for
// it; a TDB file's tile has no family or product, and overview is null
// when it has no overview block. A damaged file gives
// {"damaged":"...","tiles":{...}}, with the tiles read before the damage.
std::string ToJson(const Reading<TdbTileFacts>& reading);
std::string ToJson(const Reading<ImgTileFacts>& reading);

}  // namespace velkin

#endif  // VELKIN_JSON_FACTS_JSON_H_
