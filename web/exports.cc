// What the page asks of velkin's own code before it runs it.
#include <emscripten/emscripten.h>

#include "tdb/family_id.h"
#include "tdb/tdb_name.h"

extern "C" {

// Which chosen files velkin will read: the page reads the first bytes of
// those alone.
EMSCRIPTEN_KEEPALIVE int velkin_is_tdb_name(const char* name) { return velkin::IsTdbFileName(name) ? 1 : 0; }

// How many of a map's first bytes velkin reads.
EMSCRIPTEN_KEEPALIVE int velkin_bytes_read() { return velkin::kFamilyIdEnd; }

}
