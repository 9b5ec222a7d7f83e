# velkin_embed_files(OUTPUT BASE FILE...): writes the C++ source OUTPUT,
# which defines velkin::testing::EmbeddedFile(name) (tests/embedded_files.h)
# over the bytes of each FILE, named by its path under BASE. Test programs
# then need no path to the files: the same under Wine, qemu and at home.
# Made when CMake runs, and again whenever one of the files changes.
function(velkin_embed_files output base)
  set(body "")
  set(table "")
  set(index 0)
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH name ${base} ${file})
    file(READ ${file} hex HEX)
    file(SIZE ${file} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND body "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${name}\", kFile${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(content "// Made by cmake/embed-files.cmake: do not edit.
#include \"tests/embedded_files.h\"

#include <stdexcept>
#include <string>

namespace velkin::testing {
namespace {

${body}
struct File {
  std::string_view name;
  const unsigned char* bytes;
  std::size_t size;
};
const File kFiles[] = {
${table}};

}  // namespace

std::string_view EmbeddedFile(std::string_view name) {
  for (const File& file : kFiles) {
    if (file.name == name) return {reinterpret_cast<const char*>(file.bytes), file.size};
  }
  throw std::out_of_range(\"no embedded file \" + std::string(name));
}

}  // namespace velkin::testing
")
  file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
endfunction()
