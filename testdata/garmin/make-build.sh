#!/usr/bin/env bash
# Remakes the fixtures of build/: map sets put into new device images by
# Debian's mkgmap (r4905; needs Java), the clock pinned by Debian's
# faketime, so that each result is what velkin's image builder must make
# of the same inputs. The tests use the committed files, so only run this
# to change them.
#
# A computer's map set (what --tdbfile --index leaves; styles.typ as
# make.sh compiles it):
#   mkgmap --family-id=1234 --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
#          --mapname=63240001 --tdbfile --index small.osm small.osm
# and its device image, mkgmap over its tiles and style:
#   mkgmap --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" \
#          --series-name="Topo Alps 2026" 63240001.img 63240002.img styles.typ       (computer.img)
# Device images to join, each mkgmap --gmapsupp with --family-name and
# --series-name of its letter:
#   a: --family-id=1111 --product-id=1 --mapname=63240001 small.osm
#   b: --family-id=2222 --product-id=1 --mapname=63250001 far.osm
#   c: --family-id=3333 --product-id=1 --mapname=63260001 --route small.osm far.osm   (routable)
# and mkgmap's joins of them:
#   mkgmap --gmapsupp a.img b.img          (ab.img)
#   mkgmap --gmapsupp a.img c.img          (ac.img)
#   mkgmap --gmapsupp c.img b.img a.img    (abc.img: joined in the order of their tiles)
# Blocks of 1 KiB, as 80 tiles' directory entries do not fit 240 blocks of 512:
#   many: --family-id=7777 --product-id=1 --mapname=63300001 small.osm (80 times)
#   mkgmap --gmapsupp a.img many.img       (a-many.img)
#   mkgmap --gmapsupp c.img many.img       (c-many.img: c's NOD subfiles, a block of 512 each, in blocks of 1 KiB)
# A subfile over two directory entries (its 287 blocks of 512 more than 240):
#   dense: --family-id=8888 --product-id=1 --mapname=63310001 dense.osm
#   (3,000 named streets in one tile, dense.osm made below)
#   mkgmap --gmapsupp a.img dense.img      (a-dense.img)
# Fourteen map sets of a tile each, families 7 to 65000 (more than the 12 a
# Java HashMap of 16 holds, so their F records come in its order at 32):
#   f-FID: --family-id=FID --product-id=1 --mapname=634N0001 small.osm
#   mkgmap --gmapsupp f-*.img              (fourteen.img, given in the order of the list below)
# Where mkgmap loses data (the builder keeps it):
#   d: --family-id=5555 --product-id=1 --mapname=63270001 small.osm styles.typ    (its own styles.typ, FID 5555)
#   e: --family-id=6666 --product-id=1 --mapname=63280001 --index small.osm       (with an index)
#   mkgmap --gmapsupp computer.img d.img   (cd.img: d's style, of the same name, left out)
#   mkgmap --gmapsupp a.img e.img          (ae.img: e, which holds an index, left out)
# A map set in parts, mkgmap over each part's tiles and the style:
#   mkgmap --gmapsupp --family-id=1234 ... 63240001.img styles.typ   (part-1.img)
#   mkgmap --gmapsupp --family-id=1234 ... 63240002.img styles.typ   (part-2.img)
# Then build-variants.py lays a, b and c out as mkgmap never does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
small="$here/../small.osm"
far="$here/far.osm"
out="$here/build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Few cores and the monotonic fix off: mkgmap's threads may spin for ever
# under a frozen clock otherwise.
pinned() {
  FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0 timeout 300 taskset -c 0-2 \
    faketime -f "2026-01-02 03:04:05" mkgmap "$@"
}
run() { (cd "$work/$1" && shift && pinned "$@" >>log 2>&1) || { cat "$work"/*/log; exit 1; }; }
mkdir -p "$work"/{set,computer,a,b,c,ab,ac,abc,d,e,cd,ae,part-1,part-2,many,a-many,c-many,dense,a-dense} "$out"

printf '[_id]\nFID=1234\nProductCode=1\n[end]\n\n[_polygon]\nType=0x01\nString=0x04,Wohngebiet\nXpm="0 0 1 0"\n"1 c #E0E0E0"\n[end]\n' \
  >"$work/set/styles.txt"
run set --family-id=1234 --product-id=1 styles.txt
run set --family-id=1234 --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
  --mapname=63240001 --tdbfile --index "$small" "$small"
run computer --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
  ../set/63240001.img ../set/63240002.img ../set/styles.typ

run a --family-id=1111 --product-id=1 --family-name=A --series-name=A --mapname=63240001 --gmapsupp "$small"
run b --family-id=2222 --product-id=1 --family-name=B --series-name=B --mapname=63250001 --gmapsupp "$far"
run c --family-id=3333 --product-id=1 --family-name=C --series-name=C --mapname=63260001 --route --gmapsupp \
  "$small" "$far"
sed 's/FID=1234/FID=5555/' "$work/set/styles.txt" >"$work/d/styles.txt"
run d --family-id=5555 --product-id=1 styles.txt
run d --family-id=5555 --product-id=1 --family-name=D --series-name=D --mapname=63270001 --gmapsupp "$small" styles.typ
run e --family-id=6666 --product-id=1 --family-name=E --series-name=E --mapname=63280001 --index --gmapsupp "$small"
run cd --gmapsupp ../computer/gmapsupp.img ../d/gmapsupp.img
run ae --gmapsupp ../a/gmapsupp.img ../e/gmapsupp.img
for part in 1 2; do
  run part-$part --gmapsupp --family-id=1234 --product-id=1 --family-name="Topo Alps" --series-name="Topo Alps 2026" \
    ../set/6324000$part.img ../set/styles.typ
done
mapfile -t eighty < <(for _ in $(seq 80); do echo "$small"; done)
run many --family-id=7777 --product-id=1 --family-name=Many --series-name=Many --mapname=63300001 --gmapsupp "${eighty[@]}"
run a-many --gmapsupp ../a/gmapsupp.img ../many/gmapsupp.img
run c-many --gmapsupp ../c/gmapsupp.img ../many/gmapsupp.img
python3 - "$work/dense/dense.osm" <<'PY'
import random, sys
random.seed(1)
lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6" generator="velkin-fixture">',
         '  <bounds minlat="50.0000" minlon="6.0000" maxlat="50.0500" maxlon="6.0500"/>']
ways = []
for w in range(3000):
    refs = []
    for k in range(6):
        node = len(lines)
        lines.append(f'  <node id="{node}" lat="{50 + random.random() * 0.05:.6f}" lon="{6 + random.random() * 0.05:.6f}" version="1"/>')
        refs.append(node)
    ways.append(refs)
for i, refs in enumerate(ways):
    lines += [f'  <way id="{100000 + i}" version="1">'] + [f'    <nd ref="{r}"/>' for r in refs] + \
             ['    <tag k="highway" v="residential"/>', f'    <tag k="name" v="Street {i}"/>', '  </way>']
open(sys.argv[1], 'w').write('\n'.join(lines + ['</osm>']) + '\n')
PY
run dense --family-id=8888 --product-id=1 --family-name=Dense --series-name=Dense --mapname=63310001 --gmapsupp dense.osm
run a-dense --gmapsupp ../a/gmapsupp.img ../dense/gmapsupp.img
families=(7 100 777 2115 4321 5000 9000 12345 20000 30000 40000 50000 60000 65000)
joined=()
for i in "${!families[@]}"; do
  fid=${families[$i]}
  mkdir -p "$work/f-$fid"
  run "f-$fid" --family-id="$fid" --product-id=1 --family-name="F$fid" --series-name="F$fid" \
    --mapname=$((63400001 + 10000 * i)) --gmapsupp "$small"
  joined+=("../f-$fid/gmapsupp.img")
done
mkdir -p "$work/fourteen"
run fourteen --gmapsupp "${joined[@]}"
run ab --gmapsupp ../a/gmapsupp.img ../b/gmapsupp.img
run ac --gmapsupp ../a/gmapsupp.img ../c/gmapsupp.img
run abc --gmapsupp ../c/gmapsupp.img ../b/gmapsupp.img ../a/gmapsupp.img

for f in 63240001.img 63240002.img osmmap.img osmmap.tdb osmmap.mdx osmmap_mdr.img styles.typ; do
  cp "$work/set/$f" "$out/set-$f"
done
cp "$work/computer/gmapsupp.img" "$out/computer.img"
for set in a b c ab ac abc d e cd ae part-1 part-2 many a-many c-many dense a-dense fourteen "${families[@]/#/f-}"; do cp "$work/$set/gmapsupp.img" "$out/$set.img"; done
python3 "$here/build-variants.py"
ls -l "$out"
