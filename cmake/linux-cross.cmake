# Linux on another CPU, with Debian's cross compilers (scripts/deps arm).
# The programs are linked fully static (VELKIN_STATIC), so qemu-user runs
# them here with nothing of the target's system around them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${VELKIN_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VELKIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the test programs; tests/CMakeLists.txt gives it an empty library
# prefix, so that nothing of the target's system can be found.
find_program(VELKIN_QEMU qemu-${VELKIN_QEMU_TARGET})
if(VELKIN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKIN_QEMU})
endif()
