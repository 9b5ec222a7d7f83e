# Linux on another CPU (the aarch64 and arm presets): every suite runs here
# under qemu-user, with an empty folder as qemu's library prefix, so that
# nothing of the target's system, no loader and no libc, can be found. The
# test programs are linked static like velkin; the end-to-end and
# system-call runners are the native ones of the release preset.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No qemu for ${CMAKE_SYSTEM_PROCESSOR}: suites not built")
  return()
endif()
set(qemu ${CMAKE_CROSSCOMPILING_EMULATOR})

set(empty_prefix ${CMAKE_CURRENT_BINARY_DIR}/empty-prefix)
file(MAKE_DIRECTORY ${empty_prefix})
# qemu [-cpu CPU] -L <empty folder> as one program, as the runners take a
# path. It refuses to run once anything has got into the folder.
function(velkin_qemu_wrapper file cpu)
  set(cpu_option "")
  if(cpu)
    set(cpu_option "-cpu ${cpu} ")
  endif()
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT [[
#!/bin/sh
# qemu for @CMAKE_SYSTEM_PROCESSOR@ programs with an empty library prefix: a
# program that needs a loader or a shared library cannot start.
prefix='@empty_prefix@'
for f in "$prefix"/* "$prefix"/.[!.]*; do
  if [ -e "$f" ] || [ -L "$f" ]; then echo "$0: $prefix must be empty" >&2; exit 125; fi
done
exec '@qemu@' -L "$prefix" @cpu_option@"$@"
]])
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
# qemu's default CPU, which has every feature, and the oldest CPU the build
# is for (the toolchain file names it).
set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/qemu)
velkin_qemu_wrapper(${wrapper} "")
set(cpus default)
set(wrapper_default ${wrapper})
if(VELKIN_QEMU_OLDEST_CPU)
  set(wrapper_${VELKIN_QEMU_OLDEST_CPU} ${CMAKE_CURRENT_BINARY_DIR}/qemu-${VELKIN_QEMU_OLDEST_CPU})
  velkin_qemu_wrapper(${wrapper_${VELKIN_QEMU_OLDEST_CPU}} ${VELKIN_QEMU_OLDEST_CPU})
  list(APPEND cpus ${VELKIN_QEMU_OLDEST_CPU})
endif()
# Test programs built below run through the wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${wrapper})

# Debian's libgtest-dev ships the sources: build them with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# Not optimised at link time: that would only slow the build (and its CMake
# files, older than the policy, would warn at length).
set(lto ${CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE})
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ${lto})

add_executable(velkin_unit_tests ${unit_test_sources})
target_include_directories(velkin_unit_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(velkin_unit_tests PRIVATE velkin_cli velkin_garmin velkin_json GTest::gtest_main)
set_target_properties(velkin_unit_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_link_options(velkin_unit_tests PRIVATE -static)

# A dynamically linked program of the same CPU: it must fail to start under
# the wrapper (no loader to be found, not even the host's) and run when
# given the cross compiler's libraries. So velkin, running under the same
# wrapper, needs none.
add_executable(velkin_dynamic_control linux/dynamic_control.cc)
add_test(NAME empty_prefix
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/linux/check-empty-prefix.sh ${wrapper} ${qemu} ${CMAKE_FIND_ROOT_PATH}
          $<TARGET_FILE:velkin_dynamic_control>)
add_test(NAME static_format
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packages/check-static-elf.sh $<TARGET_FILE:velkin> ${CMAKE_SYSTEM_PROCESSOR})

# The native release build's runners (VELKIN_E2E_RUNNER, and the system-call
# test's beside it), run against this program under qemu.
set(VELKIN_E2E_RUNNER "" CACHE FILEPATH "The native velkin_e2e_tests, to run the end-to-end table under qemu")
set(VELKIN_SYSCALLS_RUNNER "" CACHE FILEPATH "The native velkin_syscalls_tests, to read qemu's -strace log")
set(timed empty_prefix)
foreach(cpu IN LISTS cpus)
  set(suffix "")
  if(NOT cpu STREQUAL "default")
    set(suffix _${cpu})
  endif()
  add_test(NAME unit${suffix} COMMAND ${wrapper_${cpu}} $<TARGET_FILE:velkin_unit_tests>)
  list(APPEND timed unit${suffix})
  if(VELKIN_E2E_RUNNER)
    add_test(NAME e2e${suffix}
      COMMAND ${VELKIN_E2E_RUNNER} --velkin=$<TARGET_FILE:velkin> --emulator=${wrapper_${cpu}}
              --testdata=${PROJECT_SOURCE_DIR}/testdata)
    list(APPEND timed e2e${suffix})
  endif()
endforeach()
if(VELKIN_SYSCALLS_RUNNER)
  add_test(NAME syscalls COMMAND ${VELKIN_SYSCALLS_RUNNER} --velkin=$<TARGET_FILE:velkin> --emulator=${wrapper})
  list(APPEND timed syscalls)
endif()
# A few times what a healthy run takes with the machine busy.
set_tests_properties(${timed} PROPERTIES TIMEOUT 120)
