#!/usr/bin/env bash
# Holds the .deb to Debian's bar: `lintian --pedantic -I` reports no error
# and no warning, and no info or pedantic tag that tests/packages/lintian-allowed
# does not name; hardening-check finds the packaged program
# position-independent, with stack protector and fortify checks, and with
# read-only relocations bound at start-up. (Its control-flow line stays
# "no": Debian's C start files carry no CET note, so the linked program
# cannot either.) The changelog's latest entry and the man page's title line
# name the package's own version and maintainer, and the same release date.
#   check-deb.sh DEB
set -euo pipefail
deb=$1
allowed=$(sed -n 's/^\([a-z0-9][-a-z0-9.+]*\)[[:space:]].*/\1/p' "$(dirname "$0")/lintian-allowed")

# lintian's own verdict is ignored: the tags are judged here. It warns on
# standard error when run as root.
tags=$(lintian --pedantic -I --fail-on none "$deb" 2>/dev/null)
fail=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  tag=$(sed -E 's/^[A-Z]: [^ ]+: ([^ ]+).*/\1/' <<<"$line")
  case "$line" in
    [IP]:*) if grep -qxF "$tag" <<<"$allowed"; then echo "lintian, allowed: $line"; continue; fi ;;
  esac
  echo "FAIL: lintian: $line"
  fail=1
done <<<"$tags"
[ "$fail" -eq 0 ] || exit 1
echo "lintian: clean"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
hardening-check --nocfprotection "$root/usr/bin/velkin" || { echo "FAIL: hardening-check"; exit 1; }

version=$(dpkg-deb -f "$deb" Version)
maintainer=$(dpkg-deb -f "$deb" Maintainer)
zcat "$root/usr/share/doc/velkin/changelog.gz" >"$root/changelog"
entry() { dpkg-parsechangelog -l "$root/changelog" -S "$1"; }
if [ "$(entry Version)" != "$version" ] || [ "$(entry Maintainer)" != "$maintainer" ]; then
  echo "FAIL: the changelog's latest entry is $(entry Version) by $(entry Maintainer); the package $version by $maintainer"
  exit 1
fi
title=$(zcat "$root/usr/share/man/man1/velkin.1.gz" | grep -m 1 '^\.TH ')
want=".TH VELKIN 1 \"$(date -u -d "$(entry Date)" +%F)\" \"velkin $version\" \"User Commands\""
[ "$title" = "$want" ] || { echo "FAIL: man page: '$title', want '$want'"; exit 1; }
echo "changelog and man page: velkin $version, $maintainer, $(entry Date)"
