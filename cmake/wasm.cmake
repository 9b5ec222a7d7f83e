# WebAssembly through Debian's emscripten: the node program that the
# end-to-end suite runs, and the page's module (web/).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# emcc's JavaScript optimiser needs acorn, which Debian's node-acorn puts
# outside node's own search path.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
