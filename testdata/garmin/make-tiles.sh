#!/usr/bin/env bash
# Remakes the fixtures of tiles/: map sets whose tiles the tile readers
# find, built by mkgmap (Debian's package, r4905; needs Java) with the clock
# pinned by Debian's faketime, so that a run gives the same bytes again.
# The tests use the committed files, so only run this to change them.
#
# The mkgmap runs (small.osm is testdata/small.osm, far.osm lies beside
# this script, the other side of the Earth):
#   first:   --family-id=1111 --product-id=1 --tdbfile --gmapsupp small.osm
#   second:  --family-id=2222 --product-id=1 --tdbfile --gmapsupp small.osm
#            (both with the default --mapname: one tile, 63240001)
#   several: --family-id=3333 --product-id=1 --mapname=63290001 --tdbfile --gmapsupp small.osm small.osm small.osm
#            (63290001 to 63290003, all at one place)
#   apart:   --family-id=4444 --product-id=1 --mapname=63300001 --tdbfile --gmapsupp small.osm far.osm
#            (63300001 at small.osm's bounds, 63300002 at far.osm's)
#   joined:  --gmapsupp --family-id=1111 --product-id=1 first/63240001.img
#            --family-id=2222 second/63240001.img
#            (two map sets with one tile number: mkgmap keeps the first
#            tile's subfiles only, and an L record for each)
# each with --family-name and --series-name after the set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
small="$here/../small.osm"
far="$here/far.osm"
out="$here/tiles"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pinned() { FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "2026-01-02 03:04:05" mkgmap "$@"; }
run() { (cd "$work/$1" && shift && pinned "$@" >log 2>&1) || { cat "$work"/*/log; exit 1; }; }
mkdir -p "$work"/{first,second,several,apart,joined} "$out"

run first --family-id=1111 --product-id=1 --family-name="First" --series-name="First" --tdbfile --gmapsupp "$small"
run second --family-id=2222 --product-id=1 --family-name="Second" --series-name="Second" --tdbfile --gmapsupp "$small"
run several --family-id=3333 --product-id=1 --family-name="Several" --series-name="Several" --mapname=63290001 \
  --tdbfile --gmapsupp "$small" "$small" "$small"
run apart --family-id=4444 --product-id=1 --family-name="Apart" --series-name="Apart" --mapname=63300001 \
  --tdbfile --gmapsupp "$small" "$far"
run joined --gmapsupp --family-id=1111 --product-id=1 --family-name="First" ../first/63240001.img \
  --family-id=2222 --family-name="Second" ../second/63240001.img

for set in first second several apart; do
  cp "$work/$set/osmmap.tdb" "$out/$set.tdb"
  cp "$work/$set/gmapsupp.img" "$out/$set.img"
done
cp "$work/joined/gmapsupp.img" "$out/joined.img"
ls -l "$out"
