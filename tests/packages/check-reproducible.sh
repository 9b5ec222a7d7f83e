#!/usr/bin/env bash
# Builds every artifact twice and compares them byte for byte: the .deb, the
# Linux tarballs, the .zip and SHA256SUMS from scripts/release, and the
# velkin programs (native dynamic and static, aarch64, 32-bit ARM) and both
# velkin.exe builds behind them. The two
# builds run one after the other, each from its own copy of the working tree
# (changes not yet committed included, with web/node_modules; build/ and
# dist/ left out), in folders of different lengths.
# Neither copy is a git checkout, so both take their time stamps from the
# Debian changelog. On a mismatch it names the file and shows how the two
# differ.
#   check-reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/velkin-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
copies=("$work/a" "$work/second-copy/in/a/longer/folder")

for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  if [ -e "$root/.git" ]; then
    # Files in the index or untracked but not ignored, as they are now.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar -c --null -T - -f -) | tar -x -C "$copy"
    # The page's land is made from web/node_modules, which git ignores: the
    # packages that web/package-lock.json pins, as scripts/deps installed them.
    [ ! -d "$root/web/node_modules" ] || cp -a "$root/web/node_modules" "$copy/web/"
  else
    (cd "$root" && tar -c --exclude=./build --exclude=./dist -f - .) | tar -x -C "$copy"
  fi
  echo "built in $copy:"
  (cd "$copy" && scripts/release --win64)
done

a=${copies[0]} b=${copies[1]}
artifacts=(build/dist-linux/velkin build/dist-static/velkin build/dist-aarch64/velkin build/dist-arm/velkin
           build/dist-win32/velkin.exe build/dist-win64/velkin.exe)
artifacts+=($(cd "$a" && ls dist/*) $(cd "$b" && ls dist/*))
fail=0
for f in $(printf '%s\n' "${artifacts[@]}" | sort -u); do
  sum_a=$(sha256sum 2>/dev/null <"$a/$f" | cut -d ' ' -f 1) || sum_a=missing
  sum_b=$(sha256sum 2>/dev/null <"$b/$f" | cut -d ' ' -f 1) || sum_b=missing
  if [ "$sum_a" = "$sum_b" ] && [ "$sum_a" != missing ]; then
    echo "same: $sum_a  $f"
    continue
  fi
  fail=1
  echo "FAIL: $f differs: SHA-256 $sum_a in the first build, $sum_b in the second"
  [ -e "$a/$f" ] && [ -e "$b/$f" ] || continue
  if command -v diffoscope >/dev/null; then
    diffoscope --text - --no-progress "$a/$f" "$b/$f" 2>&1 | head -n 60 || true
  else
    cmp -l "$a/$f" "$b/$f" | head -n 20 || true
  fi
done
[ "$fail" -eq 0 ] || exit 1
echo "reproducible: every artifact the same in both builds"
