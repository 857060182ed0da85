#!/bin/sh
# The shared build of the kit: a library with a SONAME that exports the
# operations declared in the public headers and nothing else, against which
# Quib and the examples link; a door built with pkg-config runs with it.
# Usage: check_shared_library.sh <source dir> <cmake> <C++ compiler>
src=$1
cmake=$2
cxx=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_SHARED_LIBS=ON -DTESSALINE_TESTS=OFF -DTESSALINE_BENCH=OFF >"$work/log" 2>&1 &&
  "$cmake" --build "$work/build" -j 4 >>"$work/log" 2>&1 &&
  "$cmake" --install "$work/build" --prefix "$work/prefix" >>"$work/log" 2>&1 ||
  { cat "$work/log"; fail "the shared build (Quib and the examples linked against it) failed"; }

lib=$(ls "$work"/prefix/lib/libtessaline.so.*.*.* 2>/dev/null | head -n 1)
[ -n "$lib" ] || fail "no versioned libtessaline.so installed"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
major=$(sed -n 's/^#define TESSALINE_VERSION_MAJOR \([0-9]*\)/\1/p' "$src/include/tessaline/export.h")
[ "$soname" = "libtessaline.so.$major" ] || fail "SONAME is '$soname', not libtessaline.so.$major"
[ -L "$work/prefix/lib/libtessaline.so" ] || fail "no libtessaline.so link for the linker"
[ -L "$work/prefix/lib/libtessaline.so.$major" ] || fail "no libtessaline.so.$major link"

# Every exported symbol is declared in a public header, and every
# operation declared there is exported: nothing else, not even the
# instances of the C++ standard library's templates the kit's objects carry.
nm -D --defined-only -C "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  grep -v -E '^(_init|_fini)$' | sed 's/(.*//' | sort -u >"$work/exported"
grep -h -v "define TESSALINE_API" "$src"/include/tessaline/*.h |
  sed -n 's/.*TESSALINE_API[^(]* \**\([a-z_0-9]*\)[(;].*/\1/p; s/.*TESSALINE_API [A-Za-z_]* \([a-z_0-9]*\);/\1/p' \
  | sort -u >"$work/declared"
extra=$(comm -23 "$work/exported" "$work/declared")
missing=$(comm -13 "$work/exported" "$work/declared")
[ -z "$extra" ] || fail "exported but not public: $extra"
[ -z "$missing" ] || fail "public but not exported: $missing"

# The kit binds its own calls to itself: no dynamic relocation of the
# library names one of its public calls (only the control block, a
# variable that a door's copy of it stands for, is looked up at run time).
readelf -rW "$lib" | awk 'NF >= 5 { sub(/@.*/, "", $5); print $5 }' | sort -u >"$work/relocated"
bound=$(comm -12 "$work/relocated" "$work/declared" | grep -v -x door_control)
[ -z "$bound" ] || fail "calls resolved at run time, which a door's own names would replace: $bound"

# A door compiled in one line with pkg-config finds the library at run time.
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cxx" "$work/prefix/share/doc/tessaline/examples/hello/hello.cpp" -o "$work/hello" \
  $(pkg-config --cflags --libs tessaline) || fail "hello does not build against the shared library"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/hello" -HELP >"$work/help" 2>&1
[ $? -eq 1 ] || { cat "$work/help"; fail "hello -HELP did not run with the shared library"; }
grep -q -- '-HELP' "$work/help" || fail "hello -HELP printed no option list"
LD_LIBRARY_PATH="$work/prefix/lib" ldd "$work/hello" | grep -q "libtessaline.so.$major => $work/prefix/lib" ||
  fail "hello is not linked against the shared library"
exit 0
