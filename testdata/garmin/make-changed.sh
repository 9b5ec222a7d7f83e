#!/usr/bin/env bash
# Remakes the fixtures of changed/: one small map set built by mkgmap
# (Debian's package, r4905; needs Java) four times, the clock pinned by
# Debian's faketime, with only the family and product ID changed. With the
# clock pinned two builds with the same options are identical byte for byte,
# so each build is what a copy of the first must become once its IDs are
# changed. The tests use the committed files, so only run this to change
# them.
#
# Each build, for FID:PID in 1234:1 4321:1 1234:2 4321:2:
#   mkgmap --family-id=FID --product-id=PID styles.txt      (the TYP)
#   mkgmap --family-id=FID --product-id=PID --family-name="Topo Alps" --series-name="Topo Alps 2026" \
#          --mapname=63240001 --tdbfile --index --gmapi --gmapsupp small.osm small.osm styles.typ
# two tiles (63240001, 63240002), so two 0x4C blocks in the TDB and two
# records in the MDX; --index adds the MDR and SRT subfiles to the image,
# --gmapi the .gmap bundle whose Info.xml is kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
osm="$here/../small.osm"
out="$here/changed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pinned() { FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "2026-01-02 03:04:05" mkgmap "$@"; }
mkdir -p "$out"

for ids in 1234:1 4321:1 1234:2 4321:2; do
  IFS=: read -r fid pid <<<"$ids"
  dir="$work/$fid-$pid"
  mkdir -p "$dir"
  # The smallest TYP that mkgmap compiles, as make.sh's.
  printf '[_id]\nFID=%s\nProductCode=%s\n[end]\n\n[_polygon]\nType=0x01\nString=0x04,Wohngebiet\nXpm="0 0 1 0"\n"1 c #E0E0E0"\n[end]\n' \
    "$fid" "$pid" >"$dir/styles.txt"
  (cd "$dir" && pinned --family-id="$fid" --product-id="$pid" styles.txt >log 2>&1 &&
    pinned --family-id="$fid" --product-id="$pid" --family-name="Topo Alps" --series-name="Topo Alps 2026" \
      --mapname=63240001 --tdbfile --index --gmapi --gmapsupp "$osm" "$osm" styles.typ >>log 2>&1) ||
    { cat "$dir/log"; exit 1; }
  cp "$dir/osmmap.tdb" "$out/$fid-$pid.tdb"
  cp "$dir/osmmap.mdx" "$out/$fid-$pid.mdx"
  cp "$dir/styles.typ" "$out/$fid-$pid.typ"
  cp "$dir/gmapsupp.img" "$out/$fid-$pid.img"
  cp "$dir/Topo Alps.gmap/Info.xml" "$out/$fid-$pid.xml"
done

# A routable build (NET and NOD subfiles a tile), for each family ID:
#   mkgmap --route --family-id=FID --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
#          --mapname=63240001 --gmapsupp small.osm small.osm
for fid in 1234 4321; do
  dir="$work/$fid-route"
  mkdir -p "$dir"
  (cd "$dir" && pinned --route --family-id="$fid" --product-id=1 --family-name="Topo Alps" \
    --series-name="Topo Alps 2026" --mapname=63240001 --gmapsupp "$osm" "$osm" >log 2>&1) ||
    { cat "$dir/log"; exit 1; }
  cp "$dir/gmapsupp.img" "$out/$fid-1-route.img"
done
ls -l "$out"
