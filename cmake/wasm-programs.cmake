# velkin as WebAssembly, from the same sources, in two wrappings:
#   velkin         run by node on the real file system (NODERAWFS): the
#                  end-to-end suite's program, `node velkin NAME...`
#   velkin-web.mjs the page's module (web/): started by the page, over a
#                  file system that the page fills
# Both embed their .wasm (SINGLE_FILE): under node 18 and later emscripten
# would fetch a separate one, which fails on a path, and the page is one
# file. The report's code address comes from the call stack, which needs
# the offset converter. -O2 runs binaryen's optimiser over the module:
# the page is about a quarter smaller, and its readers faster.
set(velkin_wasm_options -O2 -sSINGLE_FILE -sUSE_OFFSET_CONVERTER -sALLOW_MEMORY_GROWTH)

# No suffix: the report names the module as it was started, "velkin", as the
# Linux program's does.
set_target_properties(velkin PROPERTIES SUFFIX "")
target_link_options(velkin PRIVATE ${velkin_wasm_options} -sNODERAWFS -sEXIT_RUNTIME -sENVIRONMENT=node)

add_executable(velkin_web cli/main.cc web/exports.cc)
target_link_libraries(velkin_web PRIVATE velkin_cli velkin_garmin velkin_json)
set_target_properties(velkin_web PROPERTIES OUTPUT_NAME velkin-web SUFFIX ".mjs")
target_link_options(velkin_web PRIVATE ${velkin_wasm_options}
  -sENVIRONMENT=web -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createVelkin -sINVOKE_RUN=0
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free -sEXPORTED_RUNTIME_METHODS=FS)

# The land under the page's picture of map sets (web/picture.js): Natural
# Earth's, from npm's world-atlas and topojson-client as web/package-lock.json
# pins them, made into world.js here, so that the page asks for nothing.
find_program(VELKIN_NODE NAMES node nodejs REQUIRED)
set(velkin_world_inputs ${PROJECT_SOURCE_DIR}/web/node_modules/world-atlas/land-110m.json
    ${PROJECT_SOURCE_DIR}/web/node_modules/topojson-client/dist/topojson-client.js)
foreach(input ${velkin_world_inputs})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: scripts/deps web installs web/node_modules")
  endif()
endforeach()
add_custom_command(OUTPUT world.js
  COMMAND ${VELKIN_NODE} ${PROJECT_SOURCE_DIR}/packaging/make-world.mjs ${velkin_world_inputs} world.js
  DEPENDS ${velkin_world_inputs} ${PROJECT_SOURCE_DIR}/packaging/make-world.mjs
  COMMENT "Making the land of the page's picture, world.js")

# The page, one self-contained file: web/ with the module and the land
# inlined. (A web/world.js, made there for working on web/, is not read.)
file(GLOB velkin_web_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js)
list(REMOVE_ITEM velkin_web_sources ${PROJECT_SOURCE_DIR}/web/world.js)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT velkin.html
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/make-page.py ${PROJECT_SOURCE_DIR}/web/index.html
          $<TARGET_FILE:velkin_web> velkin.html ${CMAKE_CURRENT_BINARY_DIR}/world.js
  DEPENDS velkin_web ${velkin_web_sources} ${CMAKE_CURRENT_BINARY_DIR}/world.js ${PROJECT_SOURCE_DIR}/packaging/make-page.py
  COMMENT "Making the page velkin.html")
add_custom_target(velkin_page ALL DEPENDS velkin.html)
