#!/usr/bin/env bash
# Checks the Linux tarball that scripts/release made: one folder, owned by
# 0:0 with fixed modes, holding velkin, the man page, the README and the
# licence (the very files of this tree and its build); velkin fully static
# (no interpreter, no shared library), position-independent, with read-only
# relocations bound at start-up; and it runs on the sample. Given TESTED, the
# tarball's velkin must be that program as its build's install strips it:
# what users download is what the suites ran.
#   check-tarball.sh TARBALL SAMPLE_TDB [TESTED]
set -euo pipefail
tarball=$1 sample=$2 tested=${3-}
source_root=$(cd "$(dirname "$0")/../.." && pwd)
expected=$'File '"$sample"$'\r\n  FID: D2 04\r\n'
fail() { echo "FAIL: $*"; exit 1; }

top=$(basename "$tarball" .tar.gz)
listing=$(tar -tvzf "$tarball" --numeric-owner | awk '{ print $1, $2, $6 }')
want="drwxr-xr-x 0/0 $top/
-rw-r--r-- 0/0 $top/LICENSE
-rw-r--r-- 0/0 $top/README.md
-rwxr-xr-x 0/0 $top/velkin
-rw-r--r-- 0/0 $top/velkin.1"
[ "$listing" = "$want" ] || fail "$tarball holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$want"
echo "tarball: $(awk '{ print $3 }' <<<"$listing" | tr '\n' ' ')"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
dir=$work/$top
for f in LICENSE README.md; do cmp -s "$dir/$f" "$source_root/$f" || fail "$f is not this tree's"; done
! grep -q '@' "$dir/velkin.1" || fail "velkin.1 has a placeholder left: $(grep -m 1 '@' "$dir/velkin.1")"
if [ -n "$tested" ]; then
  cmp -s "$dir/velkin.1" "$(dirname "$tested")/velkin.1" || fail "velkin.1 is not the one the build made"
fi

velkin=$dir/velkin
kind=$(file -b "$velkin")
echo "file: $kind"
grep -qE 'static-pie linked|statically linked' <<<"$kind" || fail "velkin is not statically linked"
dynamic=$(readelf -d "$velkin")
! grep -q NEEDED <<<"$dynamic" || fail "velkin needs a shared library:"$'\n'"$(grep NEEDED <<<"$dynamic")"
headers=$(readelf -hlW "$velkin")
! grep -q INTERP <<<"$headers" || fail "velkin names a program interpreter"
grep -qE 'Type: +DYN ' <<<"$headers" || fail "velkin is not position-independent"
grep -q GNU_RELRO <<<"$headers" || fail "velkin has no read-only relocations"
grep -qE 'FLAGS_1\).*\bNOW\b' <<<"$dynamic" || fail "velkin does not bind at start-up"
echo "readelf: no interpreter, no NEEDED; PIE, RELRO, BIND_NOW"

out=$("$velkin" "$sample" | tail -n 2; echo x)
[ "${out%x}" = "$expected" ] || { echo "FAIL: velkin printed:"; printf '%s' "${out%x}" | od -c; exit 1; }

if [ -n "$tested" ]; then
  cmake --install "$(dirname "$tested")" --strip --prefix "$work/install" >/dev/null
  shipped=$(sha256sum <"$velkin" | cut -d ' ' -f 1)
  want=$(sha256sum <"$work/install/bin/velkin" | cut -d ' ' -f 1)
  [ "$shipped" = "$want" ] || fail "the tarball's velkin ($shipped) is not $tested, stripped ($want)"
  echo "tarball's velkin is the tested $tested, stripped: $shipped"
fi
echo "tarball: ok"
