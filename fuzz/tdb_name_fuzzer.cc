// Fuzzes the classification of names: it must never crash, and it must
// agree with the plain statement "the name ends in .tdb, in any case".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "tdb/tdb_name.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsInDotTdb(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && Lower(end[1]) == 't' && Lower(end[2]) == 'd' && Lower(end[3]) == 'b';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (velkin::IsTdbFileName(name) != EndsInDotTdb(name)) __builtin_trap();

  // An extension is a suffix that starts at a "." and holds no delimiter.
  const std::string_view ext = velkin::ExtractFileExt(name);
  if (!ext.empty()) {
    if (ext.data() + ext.size() != name.data() + name.size()) __builtin_trap();
    if (ext[0] != '.' || ext.find_first_of(".\\/:", 1) != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
