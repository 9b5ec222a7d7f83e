# 32-bit ARM Linux, every one: Debian's armel toolchain targets ARMv5TE with
# soft-float, which runs on ARMv6 (Raspberry Pi Zero and 1) and everything
# later. (armhf would need ARMv7 and a VFP unit.)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELKIN_CROSS_TRIPLET arm-linux-gnueabi)
set(VELKIN_QEMU_TARGET arm)
# The Pi Zero's and Pi 1's CPU, beside qemu's default.
set(VELKIN_QEMU_OLDEST_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
