#!/bin/sh
# Shows that WRAPPER (qemu with an empty library prefix) offers no loader and
# no libc of the target: a dynamically linked program fails to start under
# it, for want of its loader, while plain qemu given the cross compiler's
# SYSROOT runs it.
#   check-empty-prefix.sh WRAPPER QEMU SYSROOT DYNAMIC_PROGRAM
set -eu
wrapper=$1 qemu=$2 sysroot=$3 control=$4
loader=$(readelf -lW "$control" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
[ -n "$loader" ] || { echo "FAIL: $control names no loader"; exit 1; }
if out=$("$wrapper" "$control" 2>&1); then
  echo "FAIL: a dynamically linked program ran under $wrapper: $out"
  exit 1
fi
case $out in
  *"$loader"*) echo "no loader under $wrapper: $out" ;;
  *) echo "FAIL: $control failed, but not for want of $loader: $out"; exit 1 ;;
esac
out=$("$qemu" -L "$sysroot" "$control" 2>&1) || { echo "FAIL: $control fails even with $sysroot: $out"; exit 1; }
[ "$out" = "dynamic control ran" ] || { echo "FAIL: $control printed: $out"; exit 1; }
echo "with $sysroot it runs: $out"
