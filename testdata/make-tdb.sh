#!/usr/bin/env bash
# Remakes the committed TDB fixtures from small.osm with mkgmap (Debian's
# package of the Garmin map compiler; needs Java). The tests use the
# committed files, so only run this to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1234 = 0x04D2 and 53000 = 0xCF08 catch swapped bytes and a signed high
# byte; 65535 = 0xFFFF catches sign extension.
for id in 1234 53000 65535; do
  (cd "$work" && mkgmap --family-id="$id" --tdbfile "$here/small.osm" >/dev/null 2>&1)
  cp "$work/osmmap.tdb" "$here/fid-$id.tdb"
  rm -f "$work"/*
done
ls -l "$here"/fid-*.tdb
