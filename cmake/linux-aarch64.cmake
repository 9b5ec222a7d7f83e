# 64-bit ARM Linux (ARMv8-A): Raspberry Pi 3 to 5 with a 64-bit OS, ARM
# servers, Linux on Apple-silicon Macs.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELKIN_CROSS_TRIPLET aarch64-linux-gnu)
set(VELKIN_QEMU_TARGET aarch64)
# The oldest CPU of the ones it is for (the Pi 3's: no pointer
# authentication, no BTI), beside qemu's default, which has every feature.
set(VELKIN_QEMU_OLDEST_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
