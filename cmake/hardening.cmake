# Debian's hardening set for the programs built here (what dpkg-buildflags
# gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all), plus stack clash and
# control-flow protection (CET on x86, pointer authentication and BTI on
# aarch64; 32-bit ARM has none). Windows builds are left as they are: MinGW's
# linker already marks them for ASLR and DEP; WebAssembly has no native
# code to protect, its stack and control flow being the engine's.
if(WIN32 OR EMSCRIPTEN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)

# Fortify needs the optimiser (glibc warns without it), and would hide from
# ASan the very accesses that ASan checks.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  return()
endif()
# Level 3 rather than Debian's 2, and link-time optimisation of the release
# build: velkin's one copy of run-time length, a name into the 128-byte
# output buffer, sits in a function that cannot see the buffer. Inlined
# across files, it can; level 3 then checks the length against the room
# left, at run time. Level 2 checks only against sizes known when compiling,
# and finds every call either proven to fit or of unknown destination.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=3>)
include(CheckIPOSupported)
check_ipo_supported(RESULT lto_supported LANGUAGES CXX)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ${lto_supported})
