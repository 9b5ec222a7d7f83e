#!/usr/bin/env bash
# Remakes the committed Garmin fixtures (tdb/, img/, typ/) with mkgmap
# (Debian's package, r4905; needs Java), then rewrites some of them into
# layouts and damage that mkgmap never writes (rewrite.py). The tests use the
# committed files, so only run this to change them.
#
# The mkgmap runs, in the order below:
#   mkgmap --family-id=1234 --product-id=1 --family-name="Topo Alps" \
#          --series-name="Topo Alps 2026" --mapname=63240001 --tdbfile --gmapsupp small.osm
#   mkgmap --family-id=1234 --product-id=1 --mapname=63240001 small.osm     (tile A)
#   mkgmap --family-id=53000 --product-id=3 --mapname=63250001 small.osm    (tile B)
#   mkgmap --family-id=1234 --product-id=2 --mapname=63260001 small.osm     (tile C)
#   mkgmap --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" A/63240001.img \
#          --family-id=53000 --product-id=3 --family-name="Wege Sud" B/63250001.img
#   mkgmap --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" A/63240001.img \
#          --product-id=2 --family-name="Topo Alps Winter" C/63260001.img
#   mkgmap --family-id=1234 --product-id=1 styles.txt                       (styles.typ)
#   mkgmap --family-id=53000 --product-id=3 wege.txt                        (wege.typ)
#   mkgmap --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" A/63240001.img styles.typ
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
osm="$here/../small.osm"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { (cd "$work/$1" && shift && mkgmap "$@" >log 2>&1) || { cat "$work"/*/log; exit 1; }; }
mkdir -p "$work"/{set,A,B,C,families,products,typ,withtyp} "$here"/{tdb,img,typ}

run set --family-id=1234 --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
  --mapname=63240001 --tdbfile --gmapsupp "$osm"
run A --family-id=1234 --product-id=1 --mapname=63240001 "$osm"
run B --family-id=53000 --product-id=3 --mapname=63250001 "$osm"
run C --family-id=1234 --product-id=2 --mapname=63260001 "$osm"
run families --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" ../A/63240001.img \
  --family-id=53000 --product-id=3 --family-name="Wege Sud" ../B/63250001.img
run products --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" ../A/63240001.img \
  --product-id=2 --family-name="Topo Alps Winter" ../C/63260001.img

# The smallest TYP that mkgmap compiles: one polygon style.
for t in styles:1234:1 wege:53000:3; do
  IFS=: read -r name fid pid <<<"$t"
  printf '[_id]\nFID=%s\nProductCode=%s\n[end]\n\n[_polygon]\nType=0x01\nString=0x04,Wohngebiet\nXpm="0 0 1 0"\n"1 c #E0E0E0"\n[end]\n' \
    "$fid" "$pid" >"$work/typ/$name.txt"
  run typ --family-id="$fid" --product-id="$pid" "$name.txt"
done
run withtyp --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" ../A/63240001.img ../typ/styles.typ

cp "$work/set/osmmap.tdb" "$here/tdb/topo-alps.tdb"
cp "$work/set/63240001.img" "$here/img/tile.img"
cp "$work/set/osmmap.img" "$here/img/overview.img"
cp "$work/set/gmapsupp.img" "$here/img/gmapsupp.img"
cp "$work/families/gmapsupp.img" "$here/img/two-families.img"
cp "$work/products/gmapsupp.img" "$here/img/two-products.img"
cp "$work/withtyp/gmapsupp.img" "$here/img/with-typ.img"
cp "$work/typ/styles.typ" "$work/typ/wege.typ" "$here/typ/"

python3 "$here/rewrite.py" "$here/img"
ls -l "$here"/{tdb,img,typ}
