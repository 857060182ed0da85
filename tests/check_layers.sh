#!/bin/sh
# Fails when a file of the kit includes a header of a folder that is not
# below its own in the layer order of kit/CODE-MAP ("layer N folder/" lines):
# a folder may include its own headers and those of lower layers, never one
# of a higher layer or of another folder of its own layer. Quoted includes
# under a folder must name kit/<folder>/... (a relative one would slip past
# the check); kit/tessaline.h, the aggregate for tests and tools, is not for
# the kit's own files. Public headers (<tessaline/...>) are allowed anywhere.
# Usage: check_layers.sh SOURCE_DIR (the directory holding kit/).
cd "$1" || exit 2
map=kit/CODE-MAP
[ -r "$map" ] || { echo "$map: not readable"; exit 2; }

failed=0
layers=$(sed -n -E 's#^layer ([0-9]+) +([a-z_]+)/.*#\2 \1#p' "$map")
if [ -z "$layers" ]; then
  echo "$map: no layer lines (\"layer N folder/  what it holds\")"
  exit 1
fi

# Every layer line names a folder, every folder has a layer line.
for name in $(echo "$layers" | cut -d' ' -f1); do
  [ -d "kit/$name" ] || { echo "$map: layer line for kit/$name, which does not exist"; failed=1; }
done
for dir in kit/*/; do
  name=$(basename "$dir")
  echo "$layers" | grep -q "^$name " || { echo "kit/$name/: no layer line in $map"; failed=1; }
done

# Every quoted include of every file under a folder.
hits=$(find kit -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort |
  xargs grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' 2>/dev/null |
  awk -v layers="$layers" '
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], f, " "); layer[f[1]] = f[2] }
    }
    {
      split($0, at, ":")
      file = at[1]; line = at[2]
      included = $0
      sub(/^[^"]*"/, "", included); sub(/".*$/, "", included)
      split(file, p, "/"); from = p[2]
      where = file ":" line ": includes " included
      if (included !~ /^kit\//) {
        print where ": not a kit/<folder>/ path (say which folder, so the layers can be checked)"; next
      }
      if (included == "kit/tessaline.h") {
        print where ": the aggregate header is for tests and tools, not for the kit'"'"'s own files"; next
      }
      split(included, q, "/"); to = q[2]
      if (q[3] == "") { print where ": not a kit/<folder>/ path"; next }
      if (to == from) next
      if (!(to in layer)) { print where ": kit/" to " has no layer line in kit/CODE-MAP"; next }
      if (!(from in layer)) next
      if (layer[to] + 0 > layer[from] + 0)
        print where ": " to " (layer " layer[to] ") is above " from " (layer " layer[from] ")"
      else if (layer[to] + 0 == layer[from] + 0)
        print where ": " to " and " from " are both layer " layer[to] " (no folder uses another of its layer)"
    }')
if [ -n "$hits" ]; then
  echo "$hits"
  failed=1
fi
exit $failed
