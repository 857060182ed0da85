#!/bin/sh
# The layer check itself: passes on an untouched copy of kit/, and fails,
# naming the file and line, on a planted upward include, a planted
# sideways one, a relative include and a folder with no layer line.
# Usage: check_layers_planted.sh SOURCE_DIR
src=$1
check="$src/tests/check_layers.sh"
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp -R "$src/kit" "$scratch/kit"
out=$("$check" "$scratch" 2>&1) || fail "the untouched copy is refused: $out"

# Highest and lowest layers and two folders sharing a layer, from the map.
layers=$(sed -n -E 's#^layer ([0-9]+) +([a-z_]+)/.*#\1 \2#p' "$scratch/kit/CODE-MAP" | sort -n)
bottom=$(echo "$layers" | head -n 1 | cut -d' ' -f2)
top=$(echo "$layers" | tail -n 1 | cut -d' ' -f2)
pair=$(echo "$layers" | awk '{ if ($1 in seen) { print seen[$1], $2; exit } seen[$1] = $2 }')
left=${pair% *}
right=${pair#* }
[ -n "$left" ] && [ "$left" != "$right" ] || fail "no layer with two folders in the map"

# Plants an include after the first include of the first .cpp of a folder;
# prints the file and the line it went to.
plant() {
  file=$(ls "$scratch/kit/$1/"*.cpp | head -n 1)
  first=$(grep -n -m 1 '#include' "$file" | cut -d: -f1)
  sed -i "${first}a #include \"$2\"" "$file"
  echo "kit/$1/$(basename "$file"):$((first + 1))"
}

up_header=$(ls "$scratch/kit/$top/"*.h | head -n 1)
up=$(plant "$bottom" "kit/$top/$(basename "$up_header")")
side_header=$(ls "$scratch/kit/$right/"*.h | head -n 1)
side=$(plant "$left" "kit/$right/$(basename "$side_header")")
bottom_header=$(ls "$scratch/kit/$bottom/"*.h | head -n 1)
relative=$(plant "$top" "../$bottom/$(basename "$bottom_header")")
mkdir "$scratch/kit/newfolder"
echo '#include "kit/base/control.h"' > "$scratch/kit/newfolder/x.cpp"

out=$("$check" "$scratch" 2>&1) && fail "the planted includes pass: $out"
echo "$out" | grep -q "^$up: includes kit/$top/.*is above $bottom" || fail "upward include not named: $out"
echo "$out" | grep -q "^$side: includes kit/$right/.*both layer" || fail "sideways include not named: $out"
echo "$out" | grep -q "^$relative: includes \.\./" || fail "relative include not named: $out"
echo "$out" | grep -q "^kit/newfolder/: no layer line" || fail "folder without a layer line not named: $out"
echo "$out"
exit 0
