#!/bin/sh
# The ABI check itself, on shared builds of a copy of the tree with changes
# planted in it:
# - a field added in the middle of the control block: refused, naming
#   DoorControl and the field;
# - a call and an error code added, and a field added to a record of the
#   kit's own: compatible;
# - that control-block field again with the major version raised (a new
#   SONAME): accepted, with the note that the baseline is to be refreshed.
# Usage: check_abi_planted.sh <source dir> <cmake> <C++ compiler>
# Exit 77 when abigail-tools is not installed.
src=$1
cmake=$2
cxx=$3
command -v abidw >/dev/null 2>&1 || { echo "abigail-tools is not installed"; exit 77; }
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
tree=$work/tree

(cd "$src" && tar -cf - --exclude='./build*' --exclude=./run --exclude=./.git .) | (mkdir "$tree" && cd "$tree" && tar -xf -) ||
  fail "cannot copy the tree"
"$cmake" -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DTESSALINE_TESTS=OFF -DTESSALINE_BENCH=OFF >"$work/log" 2>&1 || { cat "$work/log"; fail "configure"; }

# Builds the shared library of the copy and runs the check on it; the
# check's output in $work/out, its status returned.
check() {
  "$cmake" --build "$tree/build" -j 8 --target tessaline_shared >"$work/log" 2>&1 || { cat "$work/log"; fail "build"; }
  "$src/tests/check_abi.sh" "$tree" "$(readlink -f "$tree/build/shared/libtessaline.so")" >"$work/out" 2>&1
}
restore() { cp "$src/include/tessaline/$1" "$tree/include/tessaline/$1"; }

check || { cat "$work/out"; fail "the untouched copy is refused"; }

sed -i 's/^    uint32_t connect_speed;$/&\n    uint32_t planted_field;/' "$tree/include/tessaline/control.h"
grep -q planted_field "$tree/include/tessaline/control.h" || fail "no field planted"
check && fail "a field in the middle of DoorControl passed: $(cat "$work/out")"
grep -q "DoorControl" "$work/out" && grep -q "planted_field" "$work/out" ||
  fail "the refusal does not name the control block's field: $(cat "$work/out")"
restore control.h

cat >>"$tree/include/tessaline/log.h" <<'PLANT'
#ifdef __cplusplus
extern "C" {
#endif
// A call planted by the ABI check's own test.
TESSALINE_API int door_planted_call(int value);
#ifdef __cplusplus
}
#endif
PLANT
echo 'extern "C" TESSALINE_API int door_planted_call(int value) { return value + 1; }' >>"$tree/kit/log/log.cpp"
sed -i 's/^\( *DOOR_ERROR_WRONG_THREAD = [0-9]*,.*\)$/\1\n    DOOR_ERROR_PLANTED = 99,/' "$tree/include/tessaline/control.h"
grep -q DOOR_ERROR_PLANTED "$tree/include/tessaline/control.h" || fail "no error code planted"
sed -i 's/^\( *bool kit_initialised{};.*\)$/\1\n    int planted_internal{};/' "$tree/kit/base/control.h"
grep -q planted_internal "$tree/kit/base/control.h" || fail "no internal field planted"
check || fail "additions were refused: $(cat "$work/out")"

sed -i 's/^    uint32_t connect_speed;$/&\n    uint32_t planted_field;/' "$tree/include/tessaline/control.h"
major=$(sed -n 's/^#define TESSALINE_VERSION_MAJOR \([0-9]*\)/\1/p' "$tree/include/tessaline/export.h")
sed -i "s/^#define TESSALINE_VERSION_MAJOR .*/#define TESSALINE_VERSION_MAJOR $((major + 1))/; s/^#define TESSALINE_VERSION_STRING \"$major\./#define TESSALINE_VERSION_STRING \"$((major + 1))./" \
  "$tree/include/tessaline/export.h"
"$cmake" -S "$tree" -B "$tree/build" >"$work/log" 2>&1 || { cat "$work/log"; fail "configure with the new major"; }
check || fail "a break with a new SONAME was refused: $(cat "$work/out")"
grep -q "refresh the baseline" "$work/out" || fail "no note to refresh the baseline: $(cat "$work/out")"
exit 0
