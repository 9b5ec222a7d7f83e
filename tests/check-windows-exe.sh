#!/usr/bin/env bash
# Checks a Windows build: the expected PE format; imports only from DLLs
# that every Windows has (so no libstdc++, libgcc or winpthread DLLs); ASLR
# and DEP switched on; and the version resource that Windows shows in the
# file's properties.
#   check-windows-exe.sh EXE OBJDUMP 'FORMAT' WINDRES VERSION
set -euo pipefail
exe=$1 objdump=$2 format=$3 windres=$4 version=$5
root=$(cd "$(dirname "$0")/.." && pwd)
allowed='^(KERNEL32|msvcrt|USER32|ADVAPI32|ntdll)\.dll$'

description=$(file -b "$exe")
case "$description" in
  "$format"*) echo "format: $description" ;;
  *) echo "FAIL: $exe is '$description', want '$format'"; exit 1 ;;
esac

headers=$("$objdump" -p "$exe")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -n "$imports" ] || { echo "FAIL: no imports found"; exit 1; }
bad=$(grep -viE "$allowed" <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "FAIL: imports beyond the system DLLs:"; echo "$bad"; exit 1
fi
echo "imports:" $imports

# objdump lists the set flags one to a line under DllCharacteristics.
flags=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^\t/ { print $1; next } { on = 0 }' <<<"$headers")
wanted=(DYNAMIC_BASE NX_COMPAT)
case "$format" in PE32+*) wanted+=(HIGH_ENTROPY_VA) ;; esac
for flag in "${wanted[@]}"; do
  grep -qx "$flag" <<<"$flags" || { echo "FAIL: DllCharacteristics lacks $flag:" $flags; exit 1; }
done
echo "DllCharacteristics:" $flags

# windres reads the resources back out of the program as .rc text.
rc=$("$windres" --input-format=coff --output-format=rc "$exe" 2>&1) || { echo "FAIL: $rc"; exit 1; }
value() { sed -n "s/^ *VALUE \"$1\", \"\(.*\)\"\$/\1/p" <<<"$rc"; }
numbers=${version//./, }
grep -q "^ *FILEVERSION $numbers\$" <<<"$rc" && grep -q "^ *PRODUCTVERSION $numbers\$" <<<"$rc" || {
  echo "FAIL: no VERSIONINFO for $version in $exe:"; echo "$rc"; exit 1
}
copyright=$(grep -m 1 '^Copyright ' "$root/LICENSE")
fail=0
while IFS='|' read -r key want; do
  got=$(value "$key")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $key is '$got', want '$want'"
    fail=1
  fi
done <<EOT
FileVersion|$version
ProductVersion|$version
ProductName|velkin
InternalName|velkin
OriginalFilename|velkin.exe
LegalCopyright|$copyright
EOT
description=$(value FileDescription)
[ -n "$description" ] || { echo "FAIL: no FileDescription"; fail=1; }
[ "$fail" -eq 0 ] || exit 1
echo "version resource: $version, $(value LegalCopyright), \"$description\""
