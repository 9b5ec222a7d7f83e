# velkin with libc linked in as well, for the Linux tarballs: one file that
# runs on any Linux of its CPU, whatever its libc, as it asks the system for
# nothing but system calls. Static-pie where the toolchain has it (glibc's
# rcrt1.o: x86_64 and aarch64, not 32-bit ARM), so the program still loads
# at a random address; the rest of the hardening (stack protector, fortify,
# RELRO, immediate binding) applies unchanged. (Not with -static-libstdc++: g++ follows it with -Bdynamic,
# which would bring libc back in as a shared library.)
include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie VELKIN_HAVE_STATIC_PIE)
if(VELKIN_HAVE_STATIC_PIE)
  # Among the libraries, so that it comes after the -pie that CMake adds for
  # position-independent code: the later of the two wins.
  target_link_libraries(velkin PRIVATE -static-pie)
else()
  # tests/packages/check-static-elf.sh holds each CPU to what it should get.
  message(STATUS "The toolchain cannot link -static-pie: velkin is linked -static, at a fixed address")
  set_target_properties(velkin PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_options(velkin PRIVATE -static -no-pie)
endif()
# Static glibc warns when a program calls what it would load at run time
# (the name services behind users and hosts, dlopen): such a program is not
# self-contained after all. velkin calls none of them; keep it that way.
target_link_options(velkin PRIVATE -Wl,--fatal-warnings)
