#!/usr/bin/env bash
# Checks the packages that scripts/release made: the .deb installs (as
# root: really, with dpkg -i, then removed again) so that `velkin` and
# `man velkin` work, and the Windows .zip holds velkin.exe, and the README
# and the licence as README.txt and LICENSE.txt with CR LF line ends. Given
# TESTED_EXE, the velkin.exe in the .zip must be that very file, byte for
# byte: what users download is what the suites ran.
#   check-packages.sh DEB ZIP SAMPLE_TDB [TESTED_EXE]
set -euo pipefail
deb=$1 zip=$2 sample=$3 tested_exe=${4-}
expected=$'File '"$sample"$'\r\n  FID: D2 04\r\n'

if [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r velkin >/dev/null' EXIT
  velkin=$(command -v velkin)
  man_text=$(MANPAGER=cat MANWIDTH=80 man velkin)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  velkin=$root/usr/bin/velkin
  man_text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/velkin.1.gz")
fi
echo "installed: $velkin"
out=$("$velkin" "$sample" | tail -n 2; echo x)
[ "${out%x}" = "$expected" ] || { echo "FAIL: velkin printed:"; printf '%s' "${out%x}" | od -c; exit 1; }
grep -q 'family ID' <<<"$man_text" || { echo "FAIL: man velkin"; exit 1; }
echo "man velkin: $(head -n 1 <<<"$man_text" | tr -s ' ')"

listing=$(unzip -Z1 "$zip")
for f in velkin.exe README.txt LICENSE.txt; do
  grep -qE "^([^/]+/)?$f\$" <<<"$listing" || { echo "FAIL: $zip lacks $f"; echo "$listing"; exit 1; }
done
echo "zip: $(tr '\n' ' ' <<<"$listing")"
# Notepad before Windows 10 needs CR LF: each text is this tree's, so.
source_root=$(cd "$(dirname "$0")/../.." && pwd)
for f in README.md LICENSE; do
  member=$(grep -E "^([^/]+/)?${f%.md}\.txt\$" <<<"$listing")
  want=$(sed 's/$/\r/' "$source_root/$f" | sha256sum)
  [ "$(unzip -p "$zip" "$member" | sha256sum)" = "$want" ] ||
    { echo "FAIL: $member is not this tree's $f with CR LF line ends"; exit 1; }
done
echo "zip: README.txt and LICENSE.txt are this tree's, with CR LF line ends"
if [ -n "$tested_exe" ]; then
  shipped=$(unzip -p "$zip" "$(grep -E '^([^/]+/)?velkin\.exe$' <<<"$listing")" | sha256sum | cut -d ' ' -f 1)
  tested=$(sha256sum <"$tested_exe" | cut -d ' ' -f 1)
  [ "$shipped" = "$tested" ] || { echo "FAIL: the zip's velkin.exe ($shipped) is not $tested_exe ($tested)"; exit 1; }
  echo "zip's velkin.exe is the tested $tested_exe: $tested"
fi
echo "packages: ok"
