#!/bin/sh
# The kit's layers (the "layer N folder/" lines of kit/CODE-MAP), held from
# what the compiler and the linker see rather than from the text of the
# sources:
#
# - includes: the dependency list the compiler wrote for each object of the
#   kit (ninja -t deps, or its -MD files) and for each header of a folder
#   compiled alone. A folder reads its own headers, those of lower layers
#   and the public <tessaline/...> ones; never a higher layer's, another
#   folder's of its own layer, kit/tessaline.h (the aggregate for tests and
#   tools) or anything else of the tree. Every path is resolved first, so an
#   include however it is spelt (angle brackets, "..", a macro, a line split
#   by a backslash, a relay through another file) is the file it reads.
# - links: nm of each folder's objects. Every kit symbol an object uses and
#   does not define must be defined in a lower layer (or its own folder),
#   so an extern declaration or a public call of a higher layer fails too.
#   The one exception is a name on an "up NAME FOLDER/HEADER" line of
#   kit/CODE-MAP: the tables through which run-time calls go up, each with
#   its why there. Such a table may be used from the layer of the header
#   that declares it upward (by the folders that may include it), however
#   high the folder that defines it.
# - map: every layer line names a folder of kit/, every folder has one.
#
# Usage:
#   check_layers.sh SOURCE_DIR BUILD_DIR NINJA NM   all three on a Ninja build
#   check_layers.sh map SOURCE_DIR
#   check_layers.sh includes SOURCE_DIR BASE_DIR DEPS_FILE
#       DEPS_FILE in the form of ninja -t deps; relative paths from BASE_DIR
#   check_layers.sh links SOURCE_DIR NM OBJECT...
# Prints each fault on a line of its own; status 1 when there is one.

# The layer lines, "folder layer" each.
layers_of() {
  sed -n -E 's#^layer ([0-9]+) +([a-z_]+)/.*#\2 \1#p' "$1/kit/CODE-MAP"
}

# The "up NAME FOLDER/HEADER  why" lines: "NAME FOLDER" each.
ups_of() {
  sed -n -E 's#^up +([A-Za-z_][A-Za-z0-9_]*) +([a-z_]+)/[A-Za-z0-9_.]+ .*#\1 \2#p' "$1/kit/CODE-MAP"
}

check_map() {
  src=$1
  map=$src/kit/CODE-MAP
  [ -r "$map" ] || { echo "kit/CODE-MAP: not readable"; return 1; }
  layers=$(layers_of "$src")
  if [ -z "$layers" ]; then
    echo "kit/CODE-MAP: no layer lines (\"layer N folder/  what it holds\")"
    return 1
  fi
  bad=0
  for name in $(echo "$layers" | cut -d' ' -f1); do
    [ -d "$src/kit/$name" ] || { echo "kit/CODE-MAP: layer line for kit/$name, which does not exist"; bad=1; }
  done
  for dir in "$src"/kit/*/; do
    name=$(basename "$dir")
    echo "$layers" | grep -q "^$name " || { echo "kit/$name/: no layer line in kit/CODE-MAP"; bad=1; }
  done
  return $bad
}

# includes SOURCE_DIR BASE_DIR DEPS_FILE
check_includes() {
  src=$(realpath "$1") || return 2
  base=$2
  deps=$3
  layers=$(layers_of "$src")
  # Every path listed, resolved (symbolic links and "..") in one go.
  resolved=$(mktemp) || return 2
  grep '^    ' "$deps" | sed 's/^    //' | LC_ALL=C sort -u >"$resolved.in"
  (cd "$base" && tr '\n' '\0' <"$resolved.in" | xargs -0 -r realpath -m --) >"$resolved.out"
  paste "$resolved.in" "$resolved.out" >"$resolved"
  rm -f "$resolved.in" "$resolved.out"
  awk -v src="$src/" -v layers="$layers" -v resolved="$resolved" '
    BEGIN {
      FS = "\t"
      while ((getline row < resolved) > 0) { split(row, f, "\t"); real[f[1]] = f[2] }
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], f, " "); layer[f[1]] = f[2] }
      bad = 0
    }
    # A target line: the object, and the folder its source belongs to.
    /^[^ ]/ {
      object = $0; sub(/: .*$/, "", object)
      from = ""; first = 1; name = object
      if ($0 ~ /: deps not found$/) { print object ": no dependency list (is it built?)"; bad = 1; next }
      if (match(object, /(^|\/)kit\/[a-z_]+\/[^\/]+$/)) {
        from = substr(object, RSTART, RLENGTH); sub(/^\//, "", from)
        split(from, p, "/"); from = p[2]
      }
      next
    }
    # A dependency: the first is the source itself.
    {
      if (from == "") next
      path = $0; sub(/^    /, "", path)
      file = (path in real) ? real[path] : path
      if (first) {
        first = 0
        name = file
        if (index(name, src) == 1) name = substr(name, length(src) + 1)
        if (match(name, /layer_units\/kit\/.*\.cpp$/)) {
          name = substr(name, RSTART + 12, RLENGTH - 16) " (compiled alone)"
        }
        next
      }
      if (index(file, src) != 1) next  # a system header
      rel = substr(file, length(src) + 1)
      where = name ": reads " rel
      if (rel ~ /^include\/tessaline\//) next
      if (rel !~ /^kit\//) { print where ": not of the kit (only kit/<folder>/ and <tessaline/...>)"; bad = 1; next }
      split(rel, q, "/")
      if (q[3] == "") {
        print where ": the aggregate header is for tests and tools, not for the kit'"'"'s own files"; bad = 1; next
      }
      to = q[2]
      if (to == from) next
      if (!(from in layer)) { print name ": kit/" from " has no layer line in kit/CODE-MAP"; bad = 1; next }
      if (!(to in layer)) { print where ": kit/" to " has no layer line in kit/CODE-MAP"; bad = 1; next }
      if (layer[to] + 0 > layer[from] + 0) {
        print where ": " to " (layer " layer[to] ") is above " from " (layer " layer[from] ")"; bad = 1
      } else if (layer[to] + 0 == layer[from] + 0) {
        print where ": " to " and " from " are both layer " layer[to] " (no folder uses another of its layer)"; bad = 1
      }
    }
    END { exit bad }' "$deps" | LC_ALL=C sort -u >"$resolved.report"
  status=0
  [ -s "$resolved.report" ] && { cat "$resolved.report"; status=1; }
  rm -f "$resolved" "$resolved.report"
  return $status
}

# links SOURCE_DIR NM OBJECT...
check_links() {
  src=$1
  nm=$2
  shift 2
  layers=$(layers_of "$src")
  ups=$(ups_of "$src")
  [ $# -gt 0 ] || { echo "no objects to look at"; return 1; }
  symbols=$(mktemp) || return 2
  "$nm" -P -A "$@" >"$symbols" || { rm -f "$symbols"; echo "nm failed"; return 1; }
  # Strong definitions of each folder, then every use of one defined in
  # another folder: "file folder defined-in symbol" for each not allowed.
  awk -v layers="$layers" '
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], f, " "); layer[f[1]] = f[2] }
    }
    {
      object = $1; sub(/:$/, "", object)
      if (!match(object, /(^|\/)kit\/[a-z_]+\/[^\/]+$/)) next
      at = substr(object, RSTART, RLENGTH); sub(/^\//, "", at)
      split(at, p, "/"); folder = p[2]
      sub(/\.o$/, "", at)
      if ($3 ~ /^[TDRB]$/) home[$2] = folder
      else if ($3 == "U") { uses[++count] = $2; user[count] = folder; file[count] = at }
    }
    END {
      for (i = 1; i <= count; i++) {
        s = uses[i]
        if (!(s in home)) continue  # not the kit'"'"'s (the C and C++ libraries)
        to = home[s]; from = user[i]
        if (to == from) continue
        if (!(from in layer) || !(to in layer)) { print file[i], from, to, s, "unmapped"; continue }
        if (layer[to] + 0 < layer[from] + 0) continue
        print file[i], from, to, s, (layer[to] + 0 == layer[from] + 0 ? "same" : "above")
      }
      # Each name of an up line must be one the kit defines.
      for (s in home) print "-", "-", home[s], s, "defined"
    }' "$symbols" >"$symbols.uses"
  # Names demangled, the up lines allowed, the rest reported.
  awk '{ print $4 }' "$symbols.uses" | c++filt >"$symbols.names"
  paste -d' ' "$symbols.uses" "$symbols.names" | awk -v ups="$ups" -v layers="$layers" '
    BEGIN {
      n = split(ups, u, "\n")
      for (i = 1; i <= n; i++) if (u[i] != "") { split(u[i], f, " "); up[f[1]] = f[2] }
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], f, " "); layer[f[1]] = f[2] }
      bad = 0
    }
    {
      name = $6; for (i = 7; i <= NF; i++) name = name " " $i
      short = name; sub(/^tessaline::detail::/, "", short); sub(/\(.*$/, "", short)
      if ($5 == "defined") { if (short in up) found[short] = 1; next }
      if ((short in up) && ($2 in layer) && layer[$2] + 0 >= layer[up[short]] + 0) next
      if (short in up) {
        print $1 ".o: uses " name ", a table declared in kit/" up[short] "/ (layer " layer[up[short]] "), above " $2 " (layer " layer[$2] ")"
        bad = 1; next
      }
      if ($5 == "unmapped") { print $1 ".o: uses " name ", defined in kit/" $3 "/: a folder without a layer line"; bad = 1; next }
      if ($5 == "same")
        print $1 ".o: uses " name ", defined in kit/" $3 "/: both layer " layer[$3] " (no folder uses another of its layer)"
      else
        print $1 ".o: uses " name ", defined in kit/" $3 "/: " $3 " (layer " layer[$3] ") is above " $2 " (layer " layer[$2] ")"
      bad = 1
    }
    END {
      for (s in up) {
        if (!(s in found)) { print "kit/CODE-MAP: up line for " s ", which no kit object defines"; bad = 1 }
        if (!(up[s] in layer)) { print "kit/CODE-MAP: up line for " s ": kit/" up[s] "/ has no layer line"; bad = 1 }
      }
      exit bad
    }' | LC_ALL=C sort -u >"$symbols.report"
  status=0
  [ -s "$symbols.report" ] && { cat "$symbols.report"; status=1; }
  rm -f "$symbols" "$symbols.uses" "$symbols.names" "$symbols.report"
  return $status
}

case $1 in
  map) check_map "$2"; exit $? ;;
  includes) check_includes "$2" "$3" "$4"; exit $? ;;
  links) shift; src=$1; nm=$2; shift 2; check_links "$src" "$nm" "$@"; exit $? ;;
esac

# The whole check on a Ninja build: the kit's objects and its headers
# compiled alone, as the build's manifest has them now.
src=$1
build=$2
ninja=$3
nm=$4
[ -f "$build/build.ninja" ] || { echo "$build: not a Ninja build"; exit 2; }
failed=0
check_map "$src" || failed=1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
"$ninja" -C "$build" -t targets all | sed -n -E 's#^(CMakeFiles/(tessaline_objects|kit_layer_units)\.dir/[^:]*\.o):.*#\1#p' |
  LC_ALL=C sort -u >"$work/objects"
grep -q tessaline_objects "$work/objects" || { echo "no kit objects in $build"; exit 1; }
grep -q kit_layer_units "$work/objects" || { echo "no headers compiled alone in $build"; exit 1; }
(cd "$build" && xargs "$ninja" -t deps <"$work/objects") >"$work/deps"
check_includes "$src" "$build" "$work/deps" || failed=1
kit_objects=$(grep tessaline_objects "$work/objects" | sed "s#^#$build/#")
# shellcheck disable=SC2086  # one object a word
check_links "$src" "$nm" $kit_objects || failed=1
exit $failed
