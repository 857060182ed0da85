#!/bin/sh
# The Debian package made from this build: its contents and dependencies,
# its manual pages (one for every call and type of the headers, each
# rendering without a warning), its licence, a door compiled with
# pkg-config against the package's files alone, and lintian's verdict.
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
            ./usr/share/doc/tessaline/README.md ./usr/share/doc/tessaline/docs/getting-started.md \
            ./usr/share/doc/tessaline/samples/door.cfg ./usr/share/doc/tessaline/samples/DOOR.SYS \
            ./usr/share/doc/tessaline/samples/DOOR32.SYS ./usr/share/doc/tessaline/examples/hello/hello.cpp \
            ./usr/share/man/man3/tessaline.3.gz ./usr/share/doc/quib/examples/quib.socket \
            ./usr/share/doc/quib/examples/quib@.service ./usr/share/doc/quib/examples/quib-inetd.conf \
            ./usr/share/doc/quib/examples/quib.logrotate ./usr/share/doc/quib/examples/door.cfg; do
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

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "Tessaline maintainers <maintainers@tessaline.invalid>" ] || fail "Maintainer is $maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libstdc++6; do
  echo "$depends" | grep -q "$want" || fail "Depends ($depends) lacks $want"
done


dpkg-deb -x "$deb" "$work/root" || fail "the package does not unpack"

# The service examples name the installed program.
grep -q -x 'ExecStart=/usr/bin/quib -HANDLE 3 -TELNET .*' "$work/root/usr/share/doc/quib/examples/quib@.service" ||
  fail "quib@.service does not start /usr/bin/quib on descriptor 3"
grep -q ' /usr/bin/quib -STDIO -TELNET ' "$work/root/usr/share/doc/quib/examples/quib-inetd.conf" ||
  fail "the inetd line does not start /usr/bin/quib"

# The licence, in Debian's machine-readable form.
copyright=$work/root/usr/share/doc/tessaline/copyright
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -q '^License: MIT$' "$copyright" && grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
  fail "the copyright file does not give the MIT licence in the machine-readable form"

# Every call, variable and type the installed headers declare has its
# section-3 page (names found here apart from the page generator).
headers=$work/root/usr/include/tessaline
names=$(grep -h -v -e '^[[:space:]]*#' -e '^[[:space:]]*//' "$headers"/*.h |
  sed -n -e 's/.*TESSALINE_API[^(;]*[^A-Za-z0-9_(;]\([A-Za-z_][A-Za-z0-9_]*\) *[(;].*/\1/p' \
         -e 's/^[[:space:]]*\(typedef \)\{0,1\}\(struct\|union\|enum\|class\) \([A-Za-z_][A-Za-z0-9_]*\)[^;]*{.*/\3/p' \
         -e 's/^[[:space:]]*using \([A-Za-z_][A-Za-z0-9_]*\) *=.*/\1/p' \
         -e 's/^[[:space:]]*typedef .*( *\* *\([A-Za-z_][A-Za-z0-9_]*\) *).*/\1/p' \
         -e 's/^[[:space:]]*}[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p')
[ -n "$names" ] || fail "no declarations found in the headers"
for name in door_init door_printf door_control DoorControl $names; do
  grep -q -x -F "./usr/share/man/man3/$name.3.gz" "$work/files" || fail "the package lacks the man page of $name"
done

# Every page renders without a warning, and `man 3 door_init` finds its page.
command -v man >/dev/null || fail "man (man-db) is not installed"
for page in $(grep '^\./usr/share/man/man[1-8]/.*\.gz$' "$work/files"); do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/root/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
MANWIDTH=80 MANPATH='' man -M "$work/root/usr/share/man" 3 door_init 2>&1 | grep -q '^door_init(3) .*Tessaline door kit' ||
  fail "man 3 door_init does not show its page"

# With nothing but the package's files, a door builds in one line.
PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cxx" "$work/root/usr/share/doc/tessaline/examples/hello/hello.cpp" -o "$work/hello" \
  $(pkg-config --cflags --libs tessaline) || fail "hello does not build against the package"
"$work/hello" -HELP >/dev/null 2>&1
[ $? -eq 1 ] || fail "hello built against the package does not run"
exit 0
