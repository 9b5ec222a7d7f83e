#!/usr/bin/env bash
# Checks a Linux tarball that scripts/release made, velkin-<version>-<CPU>-linux
# (x86_64, aarch64 or arm): one folder, owned by 0:0 with fixed modes,
# holding velkin, the man page, the README and the licence (the very files of
# this tree and its build), listed in SHA256SUMS beside it; velkin fully
# static for its CPU, with the hardening that CPU allows
# (check-static-elf.sh); and it runs on the sample: an ARM program under
# qemu-user with an empty library prefix, on qemu's default CPU and on the
# oldest one it is for. Given TESTED, the
# tarball's velkin must be that program as its build's install strips it:
# what users download is what the suites ran.
#   check-tarball.sh TARBALL SAMPLE_TDB [TESTED]
set -euo pipefail
tarball=$1 sample=$2 tested=${3-}
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
expected=$'File '"$sample"$'\r\n  FID: D2 04\r\n'
fail() { echo "FAIL: $*"; exit 1; }

top=$(basename "$tarball" .tar.gz)
[[ $top =~ ^velkin-[^-]+-([^-]+)-linux$ ]] || fail "$tarball: not named velkin-<version>-<CPU>-linux.tar.gz"
cpu=${BASH_REMATCH[1]}
case $cpu in
  x86_64) runs=("") ;;
  aarch64) runs=("qemu-aarch64" "qemu-aarch64 -cpu cortex-a53") ;;  # the Pi 3's
  arm) runs=("qemu-arm" "qemu-arm -cpu arm1176") ;;                 # ARMv6: the Pi Zero's and Pi 1's
  *) fail "$tarball: no CPU '$cpu' known" ;;
esac
listing=$(tar -tvzf "$tarball" --numeric-owner | awk '{ print $1, $2, $6 }')
want="drwxr-xr-x 0/0 $top/
-rw-r--r-- 0/0 $top/LICENSE
-rw-r--r-- 0/0 $top/README.md
-rwxr-xr-x 0/0 $top/velkin
-rw-r--r-- 0/0 $top/velkin.1"
[ "$listing" = "$want" ] || fail "$tarball holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$want"
echo "tarball: $(awk '{ print $3 }' <<<"$listing" | tr '\n' ' ')"
sums=$(dirname "$tarball")/SHA256SUMS
sum=$(sha256sum <"$tarball" | cut -d ' ' -f 1)
grep -qx "$sum  $top.tar.gz" "$sums" || fail "$sums has no line '$sum  $top.tar.gz'"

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
"$here/check-static-elf.sh" "$velkin" "$cpu"

mkdir "$work/empty"
for run in "${runs[@]}"; do
  emulator=()
  [ -z "$run" ] || { read -ra emulator <<<"$run"; emulator+=(-L "$work/empty"); }
  out=$("${emulator[@]}" "$velkin" "$sample" | tail -n 2; echo x)
  [ "${out%x}" = "$expected" ] || { echo "FAIL: velkin printed${run:+ under $run}:"; printf '%s' "${out%x}" | od -c; exit 1; }
  echo "runs on the sample${run:+ under $run -L <empty folder>}"
done

if [ -n "$tested" ]; then
  cmake --install "$(dirname "$tested")" --strip --prefix "$work/install" >/dev/null
  shipped=$(sha256sum <"$velkin" | cut -d ' ' -f 1)
  want=$(sha256sum <"$work/install/bin/velkin" | cut -d ' ' -f 1)
  [ "$shipped" = "$want" ] || fail "the tarball's velkin ($shipped) is not $tested, stripped ($want)"
  echo "tarball's velkin is the tested $tested, stripped: $shipped"
fi
echo "tarball: ok"
