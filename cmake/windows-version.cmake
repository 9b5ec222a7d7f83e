# The oldest Windows that velkin.exe runs on: XP SP3, version 5.1. The PE
# header asks for no more, and MinGW-w64's headers, told the same version,
# hide every function that came later, so a call to one fails to compile
# instead of failing to load on XP. tests/packages/check-windows-exe.sh holds the
# program to it.
if(NOT WIN32)
  return()
endif()
set(VELKIN_WINDOWS_VERSION 5.1)

string(REPLACE "." ";" parts ${VELKIN_WINDOWS_VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR winnt "(${major} << 8) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
add_compile_definitions(_WIN32_WINNT=${winnt} WINVER=${winnt})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,--major-os-version,${major},--minor-os-version,${minor}
                   -Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor})
endif()
