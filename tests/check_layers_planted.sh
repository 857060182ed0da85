#!/bin/sh
# The layer check itself (check_layers.sh): on a copy of the tree, files are
# planted that reach a higher layer in each way a reading of the sources'
# text would miss, and compiled as the build compiles the kit (its own
# command line from compile_commands.json, with -MD). Both checks pass the
# build's objects with an untouched file compiled the same way beside them,
# and name every planted file they are meant to catch:
#   - an include in angle brackets, through "..", through a macro, split by
#     a backslash, relative to the file, relayed by a .inc and a .hpp file,
#     in a header that only a higher folder would include (compiled alone),
#     sideways to another folder of the same layer: the includes check and
#     the links check (each planted file calls what it reached);
#   - an extern declaration and a public call of a higher layer, neither of
#     which reads a header of it: the links check (no list of includes can
#     show them; that is what the links check is for);
#   - a folder without a layer line: the map check.
# Usage: check_layers_planted.sh SOURCE_DIR BUILD_DIR NINJA NM
src=$(realpath "$1") || exit 2
build=$(realpath "$2") || exit 2
ninja=$3
nm=$4
check="$src/tests/check_layers.sh"
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -r "$build/compile_commands.json" ] || fail "$build/compile_commands.json: not there (CMAKE_EXPORT_COMPILE_COMMANDS)"
cp -R "$src/kit" "$scratch/kit"
cp -R "$src/include" "$scratch/include"
mkdir -p "$scratch/obj"

# The folders: the lowest layer, the highest, and two sharing a layer.
layers=$(sed -n -E 's#^layer ([0-9]+) +([a-z_]+)/.*#\1 \2#p' "$src/kit/CODE-MAP" | sort -n)
bottom=$(echo "$layers" | head -n 1 | cut -d' ' -f2)
top=$(echo "$layers" | tail -n 1 | cut -d' ' -f2)
pair=$(echo "$layers" | awk '{ if ($1 in seen) { print seen[$1], $2; exit } seen[$1] = $2 }')
left=${pair% *}
right=${pair#* }
[ -n "$left" ] && [ "$left" != "$right" ] || fail "no layer with two folders in kit/CODE-MAP"

# A header of folder $1 declaring a "void name();" of the kit, and the name.
pick() {
  for h in "$src/kit/$1/"*.h; do
    name=$(sed -n -E 's/^void ([a-z_0-9]+)\(\);.*/\1/p' "$h" | head -n 1)
    [ -n "$name" ] && { echo "kit/$1/$(basename "$h") $name"; return 0; }
  done
  return 1
}
set -- $(pick "$top")
[ -n "$2" ] || fail "no header of kit/$top declares a void name()"
up_header=$1
up_call=$2
up_rel=${up_header#kit/}
set -- $(pick "$right")
[ -n "$2" ] || fail "no header of kit/$right declares a void name()"
side_header=$1
side_call=$2

# The build's command line for one source of the kit's objects, with the
# source root moved to the copy and the object and its dependency list
# written to $2 (.o and .d).
command_for() {
  awk -v file="\"file\": \"$src/$1\"" '
    /"command": / { command = $0 }
    index($0, file) == 3 { print command; exit }' "$build/compile_commands.json" |
    sed -e 's/^ *"command": "//' -e 's/",$//' -e 's/\\"/"/g' -e 's/\\\\/\\/g'
}
template=$(command_for "kit/$bottom/$(basename "$(ls "$src/kit/$bottom/"*.cpp | head -n 1)")")
[ -n "$template" ] || fail "no compile command of kit/$bottom/ in compile_commands.json"

# Compiles kit/<folder>/<file> of the copy (or $3, a source elsewhere) as
# the object obj/kit/<folder>/<file>.o with its dependency list.
compile() {
  rel=$1
  source=${3:-$scratch/$rel}
  object=$scratch/obj/$rel.o
  mkdir -p "$(dirname "$object")"
  # The template's source and object replaced; the copy's root for the tree's.
  cmd=$(echo "$template" | awk -v src="$src" -v scratch="$scratch" -v source="$source" -v object="$object" '
    {
      n = split($0, w, " ")
      line = ""
      for (i = 1; i <= n; i++) {
        if (w[i] == "-o") { line = line " -o " object; i++; continue }
        if (w[i] == "-c") { line = line " -c " source; i++; continue }
        if (w[i] == "-I" src) w[i] = "-I" scratch
        if (w[i] == "-I" src "/include") w[i] = "-I" scratch "/include"
        line = line " " w[i]
      }
      print line " -MD -MF " object ".d"
    }')
  (cd "$build" && sh -c "$cmd") >"$object.out" 2>&1 || fail "$rel does not compile: $(cat "$object.out")"
  echo "$object"
}

# The same in the background, all at once: wait_compiled waits for every
# one and fails when any did not compile.
pids=""
compile_behind() {
  compile "$@" >/dev/null &
  pids="$pids $!"
}
wait_compiled() {
  compiled=yes
  for pid in $pids; do wait "$pid" || compiled=no; done
  pids=""
  [ "$compiled" = yes ] || exit 1
}
object_of() { echo "$scratch/obj/$1.o"; }

# A planted file of folder $1 named $2: the lines of $3, then a function
# that calls $4 (so that the reach shows in the object too).
plant() {
  file=$scratch/kit/$1/$2
  printf '%s\n' "$3" >"$file"
  printf 'namespace tessaline::detail {\nvoid planted_%s() { %s(); }\n}  // namespace tessaline::detail\n' \
    "$(echo "$2" | tr -c 'a-z0-9\n' '_')" "$4" >>"$file"
}

# The untouched copy of a file of the lowest folder, compiled the same way.
control_rel=kit/$bottom/$(basename "$(ls "$src/kit/$bottom/"*.cpp | head -n 1)")
control=$(object_of "$control_rel")
compile_behind "$control_rel"

# The bypasses, from the lowest folder (and the same-layer pair).
up_dir=$(dirname "$up_header")
plant "$bottom" planted_angle.cpp "#include <$up_header>" "$up_call"
plant "$bottom" planted_dotdot.cpp "#include \"kit/$bottom/../$up_rel\"" "$up_call"
plant "$bottom" planted_macro.cpp "#define PLANTED_HEADER \"$up_header\"
#include PLANTED_HEADER" "$up_call"
half=$(( ${#up_header} / 2 ))
first_half=$(echo "$up_header" | cut -c1-$half)
second_half=$(echo "$up_header" | cut -c$((half + 1))-)
plant "$bottom" planted_split.cpp "#include \"$first_half\\
$second_half\"" "$up_call"
plant "$bottom" planted_relative.cpp "#include \"../${up_rel}\"" "$up_call"
echo "#include \"$up_header\"" >"$scratch/kit/$bottom/planted_relay.inc"
plant "$bottom" planted_inc.cpp "#include \"kit/$bottom/planted_relay.inc\"" "$up_call"
echo "#pragma once
#include \"$up_header\"" >"$scratch/kit/$bottom/planted_relay.hpp"
plant "$bottom" planted_hpp.cpp "#include \"kit/$bottom/planted_relay.hpp\"" "$up_call"
plant "$left" planted_sideways.cpp "#include \"$side_header\"" "$side_call"
plant "$bottom" planted_extern.cpp "namespace tessaline::detail { void $up_call(); }" "$up_call"
plant "$bottom" planted_public.cpp "#include <tessaline/session.h>" "door_init"
# A table of an up line, used below the layer of the header that declares it.
up_table=$(sed -n -E 's#^up +([A-Za-z_][A-Za-z0-9_]*) +([a-z_]+)/.*#\1 \2#p' "$src/kit/CODE-MAP" | head -n 1)
table=${up_table% *}
table_folder=${up_table#* }
[ -n "$table" ] && [ "$table_folder" != "$bottom" ] || fail "no up line in kit/CODE-MAP above kit/$bottom/"
printf 'namespace tessaline::detail {\nextern const char %s[];\nconst void* planted_table() { return %s; }\n}\n' \
  "$table" "$table" >"$scratch/kit/$bottom/planted_table.cpp"
# A header of the lowest folder that reaches up, included by none of its
# files: the build compiles each header alone.
echo "#pragma once
#include \"$up_header\"" >"$scratch/kit/$bottom/planted_alone.h"
mkdir -p "$scratch/layer_units/kit/$bottom"
echo "#include \"kit/$bottom/planted_alone.h\"" >"$scratch/layer_units/kit/$bottom/planted_alone.h.cpp"

objects=""
for rel in kit/$bottom/planted_angle.cpp kit/$bottom/planted_dotdot.cpp kit/$bottom/planted_macro.cpp \
  kit/$bottom/planted_split.cpp kit/$bottom/planted_relative.cpp kit/$bottom/planted_inc.cpp \
  kit/$bottom/planted_hpp.cpp kit/$bottom/planted_extern.cpp kit/$bottom/planted_public.cpp \
  kit/$bottom/planted_table.cpp kit/$left/planted_sideways.cpp; do
  objects="$objects $(object_of "$rel")"
  compile_behind "$rel"
done
alone=$(object_of "kit/$bottom/planted_alone.h.cpp")
compile_behind "kit/$bottom/planted_alone.h.cpp" x "$scratch/layer_units/kit/$bottom/planted_alone.h.cpp"
wait_compiled

# Dependency lists as ninja -t deps gives them, from the -MD files.
deps_of() {
  for object in "$@"; do
    printf '%s: #deps 0, deps mtime 0 (VALID)\n' "$object"
    sed -e 's/\\$//' -e '1s/^[^:]*://' "$object.d" | tr ' ' '\n' | sed -e '/^$/d' -e 's/^/    /'
    echo
  done
}
build_objects=$("$ninja" -C "$build" -t targets all |
  sed -n -E "s#^(CMakeFiles/tessaline_objects\.dir/[^:]*\.o):.*#$build/\1#p" | LC_ALL=C sort -u)
[ -n "$build_objects" ] || fail "no kit objects in $build"

# The untouched file passes both.
deps_of "$control" >"$scratch/control.deps"
out=$("$check" includes "$scratch" "$build" "$scratch/control.deps" 2>&1) || fail "the untouched copy is refused: $out"
# shellcheck disable=SC2086
out=$("$check" links "$scratch" "$nm" $build_objects 2>&1) || fail "the build's objects are refused: $out"

# The planted ones: each named by the check meant for it.
deps_of $objects "$alone" >"$scratch/planted.deps"
includes=$("$check" includes "$scratch" "$build" "$scratch/planted.deps" 2>&1) && fail "the planted includes pass"
# shellcheck disable=SC2086
links=$("$check" links "$scratch" "$nm" $build_objects $objects 2>&1) && fail "the planted links pass"
# Fails unless the check's report $1 has a line matching $2; $3 says what was missed.
named() { echo "$1" | grep -q "$2" || fail "$3 not named: $1"; }
for name in angle dotdot macro split relative inc hpp; do
  named "$includes" "^kit/$bottom/planted_$name.cpp: reads $up_header: $top (layer [0-9]*) is above $bottom" \
    "includes: planted_$name.cpp"
done
named "$includes" "^kit/$bottom/planted_alone.h (compiled alone): reads $up_header: .* is above $bottom" \
  "includes: the header compiled alone"
named "$includes" "^kit/$left/planted_sideways.cpp: reads $side_header: .*both layer" "includes: the sideways include"
for name in angle dotdot macro split relative inc hpp extern; do
  named "$links" "^kit/$bottom/planted_$name.cpp.o: uses tessaline::detail::$up_call(), defined in kit/$top/: .* is above $bottom" \
    "links: planted_$name.cpp"
done
named "$links" "^kit/$bottom/planted_public.cpp.o: uses door_init, defined in kit/$top/: .* is above $bottom" \
  "links: the public call upward"
named "$links" "^kit/$bottom/planted_table.cpp.o: uses tessaline::detail::$table, a table declared in kit/$table_folder/" \
  "links: an up line's table used below its header's layer"
named "$links" "^kit/$left/planted_sideways.cpp.o: uses tessaline::detail::$side_call(), defined in kit/$right/: both layer" \
  "links: the sideways call"

# A folder without a layer line, and a layer line without a folder.
mkdir "$scratch/kit/newfolder"
echo "layer 9 gone/       a folder that is not there" >>"$scratch/kit/CODE-MAP"
map=$("$check" map "$scratch" 2>&1) && fail "the planted map passes"
named "$map" "^kit/newfolder/: no layer line" "a folder without a layer line"
named "$map" "^kit/CODE-MAP: layer line for kit/gone" "a layer line without a folder"

printf '%s\n%s\n%s\n' "$includes" "$links" "$map"
exit 0
