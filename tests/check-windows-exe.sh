#!/usr/bin/env bash
# Checks a Windows build: the expected PE format, and imports only from DLLs
# that every Windows has (so no libstdc++, libgcc or winpthread DLLs).
#   check-windows-exe.sh EXE OBJDUMP 'FORMAT'
set -euo pipefail
exe=$1 objdump=$2 format=$3
allowed='^(KERNEL32|msvcrt|USER32|ADVAPI32|ntdll)\.dll$'

description=$(file -b "$exe")
case "$description" in
  "$format"*) echo "format: $description" ;;
  *) echo "FAIL: $exe is '$description', want '$format'"; exit 1 ;;
esac

imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "FAIL: no imports found"; exit 1; }
bad=$(grep -viE "$allowed" <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "FAIL: imports beyond the system DLLs:"; echo "$bad"; exit 1
fi
echo "imports:" $imports
