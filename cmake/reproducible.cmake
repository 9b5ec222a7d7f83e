# The same sources give the same bytes, whatever folder they are built in
# and whenever. Package times come from SOURCE_DATE_EPOCH (scripts/release).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # No build folder in __FILE__ or debug information; the build folder's
  # map comes last so that it wins when it lies inside the source folder.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:CXX>:-Wdate-time>")
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The PE header's time stamp would be the link time (or SOURCE_DATE_EPOCH
  # when set): left at 0, so that every build of the same sources agrees.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
