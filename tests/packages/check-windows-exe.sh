#!/usr/bin/env bash
# Checks a Windows build: the expected PE format; imports only from
# KERNEL32 and msvcrt, which every Windows has (so no libstdc++, libgcc or
# winpthread DLLs, and no DLL whose functions the checks below miss); the
# oldest Windows it is built for, WINDOWS (e.g. 5.1, XP), both asked for in
# its header and true of every function it imports; ASLR and DEP switched
# on; and the version resource that Windows shows in the file's properties.
#   check-windows-exe.sh EXE OBJDUMP 'FORMAT' WINDRES VERSION CC WINDOWS MSVCRT40
# CC is the MinGW-w64 C compiler, whose headers tell what KERNEL32 has in
# each Windows; MSVCRT40 is its i686 import library for msvcrt40.dll.
set -euo pipefail
exe=$1 objdump=$2 format=$3 windres=$4 version=$5 cc=$6 windows=$7 msvcrt40=$8
root=$(cd "$(dirname "$0")/../.." && pwd)
allowed='^(KERNEL32|msvcrt)\.dll$'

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

# Windows will not start a program whose header asks for a later version
# than its own; one that asks for less but imports a function the system
# lacks fails to load all the same. So the header asks for the floor, and
# every import must exist there.
field() { sed -n "s/^$1[[:space:]]*//p" <<<"$headers"; }
asked=$(field MajorOSystemVersion).$(field MinorOSystemVersion)
subsystem=$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)
fail=0
if [ "$asked" != "$windows" ] || [ "$subsystem" != "$windows" ]; then
  echo "FAIL: header asks for OS version $asked, subsystem version $subsystem; want $windows for both"
  fail=1
else
  echo "header: OS and subsystem version $asked"
fi

imported() {  # imported DLL: the names imported from DLL, one a line
  awk -v dll="$1" '
    /^\tDLL Name: / { on = (toupper($3) == toupper(dll)); next }
    on && /^\t[0-9a-f]+\t/ { print $NF; next }
    { on = on && NF > 0 }' <<<"$headers" | sort -u
}
for dll in KERNEL32 msvcrt; do
  [ -n "$(imported $dll.dll)" ] || { echo "FAIL: no names read from the imports of $dll.dll"; exit 1; }
done
# Names the headers cannot vouch for, with where the floor has them.
# (DLL, name, source: an entry without its source does not count.)
known=$(awk '!/^#/ && NF >= 3 { print $1 "!" $2 }' "$root/tests/packages/windows-imports")
listed() { grep -qxF "$1!$2" <<<"$known"; }

# MinGW-w64's headers declare a KERNEL32 function only for the Windows
# versions that have it, by _WIN32_WINNT: one that fails to compile at the
# floor is one that the floor lacks.
winnt=$(printf '0x%02x%02x' "${windows%%.*}" "${windows#*.}")
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
{
  echo '#include <windows.h>'
  echo '#include <tlhelp32.h>'  # the process snapshot, kept out of windows.h
  echo 'void imports(void) {'
  while read -r name; do
    if listed KERNEL32 "$name"; then continue; fi
    echo "  (void)&$name;"
  done < <(imported KERNEL32.dll)
  echo '}'
} >"$probe/kernel32.c"
if ! LC_ALL=C "$cc" -fsyntax-only -D_WIN32_WINNT="$winnt" -DWINVER="$winnt" -Werror=implicit-function-declaration \
       "$probe/kernel32.c" >"$probe/errors" 2>&1; then
  missing=$(sed -n "s/.*error: '\([A-Za-z0-9_]*\)' undeclared.*/\1/p" "$probe/errors" | sort -u)
  echo "FAIL: KERNEL32 imports that Windows $windows lacks (undeclared at _WIN32_WINNT=$winnt):" $missing
  [ -n "$missing" ] || cat "$probe/errors"
  fail=1
else
  echo "KERNEL32 imports, all in Windows $windows:" $(imported KERNEL32.dll)
fi

# The headers declare the C library whatever msvcrt.dll a Windows carries.
# But XP's msvcrt40.dll, the C library of 1995, forwards each of its names
# to msvcrt.dll: so a name in the import library for msvcrt40.dll is one
# that XP's msvcrt.dll has.
old_crt=$("${objdump%objdump}nm" "$msvcrt40" 2>/dev/null | sed -n 's/^[0-9a-f]* I __imp__//p')
[ -n "$old_crt" ] || { echo "FAIL: no imports read from $msvcrt40"; exit 1; }
unproven=()
for name in $(imported msvcrt.dll); do
  grep -qxF "$name" <<<"$old_crt" || listed msvcrt "$name" || unproven+=("$name")
done
if [ ${#unproven[@]} -gt 0 ]; then
  echo "FAIL: msvcrt imports not known to be in Windows $windows's msvcrt.dll (tests/packages/windows-imports):" "${unproven[@]}"
  fail=1
else
  echo "msvcrt imports, all in Windows $windows:" $(imported msvcrt.dll)
fi
[ "$fail" -eq 0 ] || exit 1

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
