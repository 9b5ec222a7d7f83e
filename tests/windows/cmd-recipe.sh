#!/usr/bin/env bash
# Runs the README's cmd recipe for a whole tree of maps, as it stands, in
# a batch file under Wine's cmd.exe, with velkin.exe on the PATH. cmd gives
# full paths on Windows and may give relative ones under Wine, so only what
# is the same either way is compared: each map's file name and its bytes.
#   cmd-recipe.sh WINE32 VELKIN_EXE RECIPE TESTDATA
set -euo pipefail
wine32=$1 velkin_exe=$2 recipe=$3 testdata=$4
fail() { echo "FAIL: $*"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/maps/a/old.tdb" "$tree/maps/b/c"
cp "$velkin_exe" "$tree/bin/velkin.exe"
cp "$testdata/fid-1234.tdb" "$tree/maps/a/topo.tdb"
cp "$testdata/fid-53000.tdb" "$tree/maps/b/city.tdb"
cp "$testdata/fid-1234.tdb" "$tree/maps/b/c/TOPO 2.TDB"
echo 'not a map' >"$tree/maps/b/notes.txt"

# Typed at the prompt the recipe says %f; a batch file says %%f.
{
  printf '@set PATH=Z:%s;%%PATH%%\r\n' "${tree//\//\\}\\bin"
  sed 's/%/%%/g; s/$/\r/' "$recipe"
} >"$tree/recipe.cmd"
out=$(cd "$tree/maps" && "$wine32" cmd /c 'Z:'"${tree//\//\\}"'\recipe.cmd' </dev/null)

banners=$(grep -c '^velkin v\. 1\.0 ' <<<"$out" || true)
[ "$banners" = 3 ] || fail "velkin ran $banners times, not once for each of the 3 maps:"$'\n'"$out"
got=$(tr -d '\r' <<<"$out" | awk '/^File / { n = split($0, p, /[\\\/]/); name = p[n] } /^  FID: / { print name ": " $2 " " $3 }' | LC_ALL=C sort)
want='TOPO 2.TDB: D2 04
city.tdb: 08 CF
topo.tdb: D2 04'
[ "$got" = "$want" ] || fail "the recipe reported:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"$'\n'"output:"$'\n'"$out"
echo "cmd recipe: $(wc -l <<<"$got") maps, each once"
