# 64-bit Windows: the same code, built so that Wine can run the tests here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELKIN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Debian keeps the 64-bit Wine loader off PATH.
find_program(VELKIN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VELKIN_WINE64 NAMES wine64)
if(VELKIN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKIN_WINE64})
endif()
