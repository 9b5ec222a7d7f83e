# The win32 thread model: the posix one links in winpthread, whose start-up
# imports GetTickCount64 and so needs Vista; velkin starts no thread.
set(CMAKE_C_COMPILER ${VELKIN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VELKIN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${VELKIN_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELKIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libstdc++ or libgcc DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
