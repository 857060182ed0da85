#!/bin/sh
# The Debian package made from this build: its contents and dependencies,
# a door compiled with pkg-config against the package's files alone, and
# lintian's verdict.
# Usage: check_deb.sh <build dir> <cpack> <C++ compiler> [lintian]
# With "lintian" only lintian's verdict is checked; without lintian
# installed that check is skipped (exit status 77).
build=$1
cpack=$2
cxx=$3
mode=$4
if [ "$mode" = lintian ] && ! command -v lintian >/dev/null; then
  echo "lintian is not installed"
  exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made"

if [ "$mode" = lintian ]; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
  cat "$work/lintian"
  grep -q '^E:' "$work/lintian" && fail "lintian reports errors"
  exit 0
fi

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"
for want in ./usr/bin/quib ./usr/include/tessaline/tessaline.h ./usr/lib/pkgconfig/tessaline.pc \
            ./usr/lib/cmake/Tessaline/TessalineConfig.cmake ./usr/lib/cmake/Tessaline/TessalineConfigVersion.cmake \
            ./usr/lib/libtessaline.a ./usr/share/doc/tessaline/copyright ./usr/share/doc/tessaline/changelog.gz \
            ./usr/share/doc/tessaline/getting-started.md ./usr/share/doc/tessaline/examples/hello/hello.cpp; do
  grep -q -x -F "$want" "$work/files" || { cat "$work/files"; fail "the package lacks $want"; }
done
for program in tessaline-console quib-admin; do
  [ -x "$build/$program" ] && { grep -q -x -F "./usr/bin/$program" "$work/files" || fail "the package lacks $program"; }
done
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for page in "$src"/man/*.[1-8]; do
  [ -f "$page" ] || continue
  name=$(basename "$page")
  grep -q -F "/man${name##*.}/$name.gz" "$work/files" || fail "the package lacks the man page $name"
done

depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libstdc++6; do
  echo "$depends" | grep -q "$want" || fail "Depends ($depends) lacks $want"
done


# With nothing but the package's files, a door builds in one line.
dpkg-deb -x "$deb" "$work/root" || fail "the package does not unpack"
PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cxx" "$work/root/usr/share/doc/tessaline/examples/hello/hello.cpp" -o "$work/hello" \
  $(pkg-config --cflags --libs tessaline) || fail "hello does not build against the package"
"$work/hello" -HELP >/dev/null 2>&1
[ $? -eq 1 ] || fail "hello built against the package does not run"
exit 0
