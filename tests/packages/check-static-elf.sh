#!/usr/bin/env bash
# Checks that PROGRAM is fully static for its CPU (no interpreter, no shared
# library) and carries the hardening its CPU allows: x86_64 and aarch64
# static-pie (type DYN with the PIE flag, bound at start-up), 32-bit ARM
# plain static (glibc has no static-pie there: type EXEC with no dynamic
# section, so nothing is bound late), and read-only relocations everywhere.
# The 32-bit ARM program must be ARMv5TE soft-float, to run on every ARM
# Linux, ARMv6 included.
#   check-static-elf.sh PROGRAM CPU      CPU: x86_64, aarch64 or arm
set -euo pipefail
program=$1 cpu=$2
fail() { echo "FAIL: $program: $*"; exit 1; }

case $cpu in
  x86_64) kind='ELF 64-bit LSB pie executable, x86-64,' linked='static-pie linked' ;;
  aarch64) kind='ELF 64-bit LSB pie executable, ARM aarch64,' linked='static-pie linked' ;;
  arm) kind='ELF 32-bit LSB executable, ARM, EABI5 ' linked='statically linked' ;;
  *) echo "check-static-elf.sh: unknown CPU '$cpu'" >&2; exit 2 ;;
esac
description=$(file -b "$program")
echo "file: $description"
[[ $description == "$kind"* ]] || fail "not '$kind...'"
[[ $description == *", $linked,"* ]] || fail "not $linked"

headers=$(readelf -hlW "$program")
dynamic=$(readelf -d "$program")
! grep -q INTERP <<<"$headers" || fail "names a program interpreter"
! grep -q NEEDED <<<"$dynamic" || fail "needs a shared library:"$'\n'"$(grep NEEDED <<<"$dynamic")"
grep -q GNU_RELRO <<<"$headers" || fail "has no read-only relocations"
if [ "$linked" = 'static-pie linked' ]; then
  grep -qE 'Type: +DYN ' <<<"$headers" || fail "is not position-independent"
  grep -qE 'FLAGS_1\).*\bPIE\b' <<<"$dynamic" || fail "has no PIE flag"
  grep -qE 'FLAGS_1\).*\bNOW\b' <<<"$dynamic" || fail "does not bind at start-up"
  echo "readelf: no interpreter, no NEEDED; static PIE, RELRO, BIND_NOW"
else
  grep -qE 'Type: +EXEC ' <<<"$headers" || fail "is not a plain executable"
  grep -q 'There is no dynamic section' <<<"$dynamic" || fail "has a dynamic section"
  echo "readelf: no interpreter, no dynamic section; RELRO"
fi
if [ "$cpu" = arm ]; then
  grep -q 'soft-float ABI' <<<"$headers" || fail "is not soft-float"
  arch=$(readelf -A "$program" | sed -n 's/^ *Tag_CPU_arch: //p')
  [ "$arch" = v5TE ] || fail "is for ARM '$arch', not v5TE"
  echo "readelf: ARM $arch, soft-float"
fi
