#!/bin/sh
# The Debian packages made by `tools/deb build`: what each one holds (the
# door without the kit's headers, the kit's files in the -dev package, the
# shared library alone in the runtime package), that no file is in two of
# them, every program and manual page of the tree in one, a section-3 page
# for every call and type of the headers (each rendering without a
# warning), the machine-readable MIT copyright in each, the relations
# Debian expects between them, and the service examples naming the
# installed door.
# Usage: check_contents.sh <source dir> <build dir> <packages dir>
src=$1
build=$2
out=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages="libtessaline7 libtessaline-dev tessaline-console quib python3-tessaline"
for package in $packages; do
  deb=$(ls "$out/${package}_${version}_"*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no $package package in $out"
  dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's#^\.##' >"$work/$package.files"
  dpkg-deb -x "$deb" "$work/$package" || fail "$deb does not unpack"
  eval "deb_$(echo "$package" | tr -c 'a-z0-9\n' _)=\$deb"
done

# What each package must hold (a path may be a shell pattern).
while read -r package path; do
  case $package in ''|'#'*) continue ;; esac
  grep -q -x "$(echo "$path" | sed 's/\./\\./g; s/\*/.*/g')" "$work/$package.files" ||
    { cat "$work/$package.files"; fail "$package lacks $path"; }
done <<LIST
libtessaline7      /usr/lib/$multiarch/libtessaline.so.7
libtessaline7      /usr/lib/$multiarch/libtessaline.so.7.*.*
libtessaline-dev   /usr/include/tessaline/tessaline.h
libtessaline-dev   /usr/lib/$multiarch/libtessaline.a
libtessaline-dev   /usr/lib/$multiarch/libtessaline.so
libtessaline-dev   /usr/lib/$multiarch/pkgconfig/tessaline.pc
libtessaline-dev   /usr/lib/$multiarch/cmake/Tessaline/TessalineConfig.cmake
libtessaline-dev   /usr/lib/$multiarch/cmake/Tessaline/TessalineConfigVersion.cmake
libtessaline-dev   /usr/share/man/man3/tessaline.3.gz
libtessaline-dev   /usr/share/doc/libtessaline-dev/README.md
libtessaline-dev   /usr/share/doc/libtessaline-dev/docs/README.md
libtessaline-dev   /usr/share/doc/libtessaline-dev/docs/getting-started.md
libtessaline-dev   /usr/share/doc/libtessaline-dev/examples/hello/hello.cpp
libtessaline-dev   /usr/share/doc/libtessaline-dev/examples/hello/CMakeLists.txt
libtessaline-dev   /usr/share/doc/libtessaline-dev/examples/hello-c/hello.c
libtessaline-dev   /usr/share/doc/libtessaline-dev/examples/oneliner/oneliner.cpp
tessaline-console  /usr/bin/tessaline-console
tessaline-console  /usr/share/man/man1/tessaline-console.1.gz
quib               /usr/bin/quib
quib               /usr/bin/quib-admin
quib               /usr/share/man/man1/quib.1.gz
quib               /usr/share/man/man1/quib-admin.1.gz
quib               /usr/share/doc/quib/README.md
quib               /usr/share/doc/quib/examples/quib.socket
quib               /usr/share/doc/quib/examples/quib@.service
quib               /usr/share/doc/quib/examples/quib-inetd.conf
quib               /usr/share/doc/quib/examples/quib.logrotate
quib               /usr/share/doc/quib/examples/door.cfg
quib               /usr/share/doc/quib/examples/quib-rlogin.socket
quib               /usr/share/doc/quib/examples/quib-rlogin@.service
quib               /usr/share/doc/quib/examples/quib-rlogin-inetd.conf
quib               /usr/share/doc/quib/samples/door.cfg
quib               /usr/share/doc/quib/samples/DOOR.SYS
quib               /usr/share/doc/quib/samples/DOOR32.SYS
python3-tessaline  /usr/lib/python3/dist-packages/tessaline/__init__.py
python3-tessaline  /usr/lib/python3/dist-packages/tessaline/_generated.py
python3-tessaline  /usr/share/doc/python3-tessaline/README.md
python3-tessaline  /usr/share/doc/python3-tessaline/examples/hello.py
LIST

# The runtime library, the console and the door carry nothing to build with.
for package in libtessaline7 tessaline-console quib python3-tessaline; do
  found=$(grep -E '^/usr/include/|\.a$|\.so$|/pkgconfig/|/cmake/|/man3/' "$work/$package.files")
  [ -z "$found" ] || fail "$package holds development files: $found"
done
grep -q -v -E "^/usr/lib/$multiarch/libtessaline\.so\.|^/usr/share/doc/libtessaline7/" "$work/libtessaline7.files" &&
  fail "libtessaline7 holds more than the library: $(cat "$work/libtessaline7.files")"

# No file in two packages (they install side by side).
cat "$work"/*.files | sort | uniq -d >"$work/twice"
[ -s "$work/twice" ] && fail "in two packages: $(cat "$work/twice")"

# Every program the tree builds and every page of man/ is in a package.
for program in quib quib-admin tessaline-console; do
  [ -x "$build/$program" ] || continue
  grep -q -x -F "/usr/bin/$program" "$work"/*.files || fail "no package holds $program"
done
for page in "$src"/man/*.[1-8]; do
  name=$(basename "$page")
  grep -q -x -F "/usr/share/man/man${name##*.}/$name.gz" "$work"/*.files || fail "no package holds the page $name"
done

# Every call, variable and type the installed headers declare has its
# section-3 page (names found here apart from the page generator).
headers=$work/libtessaline-dev/usr/include/tessaline
names=$(grep -h -v -e '^[[:space:]]*#' -e '^[[:space:]]*//' "$headers"/*.h |
  sed -n -e 's/.*TESSALINE_API[^(;]*[^A-Za-z0-9_(;]\([A-Za-z_][A-Za-z0-9_]*\) *[(;].*/\1/p' \
         -e 's/^[[:space:]]*\(typedef \)\{0,1\}\(struct\|union\|enum\|class\) \([A-Za-z_][A-Za-z0-9_]*\)[^;]*{.*/\3/p' \
         -e 's/^[[:space:]]*using \([A-Za-z_][A-Za-z0-9_]*\) *=.*/\1/p' \
         -e 's/^[[:space:]]*typedef .*( *\* *\([A-Za-z_][A-Za-z0-9_]*\) *).*/\1/p' \
         -e 's/^[[:space:]]*}[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p')
[ -n "$names" ] || fail "no declarations found in the headers"
for name in door_init door_printf door_control DoorControl $names; do
  grep -q -x -F "/usr/share/man/man3/$name.3.gz" "$work/libtessaline-dev.files" ||
    fail "libtessaline-dev lacks the man page of $name"
done

# Every page renders without a warning, and `man 3 door_init` finds its page.
command -v man >/dev/null || fail "man (man-db) is not installed"
for package in $packages; do
  for page in $(grep '^/usr/share/man/man[1-8]/.*\.gz$' "$work/$package.files"); do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/$package$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
done
MANWIDTH=80 MANPATH='' man -M "$work/libtessaline-dev/usr/share/man" 3 door_init 2>&1 |
  grep -q '^door_init(3) .*Tessaline door kit' || fail "man 3 door_init does not show its page"

# The licence, in Debian's machine-readable form, in every package.
for package in $packages; do
  copyright=$work/$package/usr/share/doc/$package/copyright
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
    grep -q '^License: MIT$' "$copyright" && grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
    fail "$package: the copyright file does not give the MIT licence in the machine-readable form"
  [ -f "$work/$package/usr/share/doc/$package/changelog.gz" ] || fail "$package has no changelog"
done

# The relations Debian expects.
field() { dpkg-deb -f "$1" "$2"; }
has() { echo "$1" | tr ',' '\n' | sed 's/^ *//' | grep -q -x -F "$2" || fail "$3 ($1) lacks $2"; }
has "$(field "$deb_libtessaline_dev" Depends)" "libtessaline7 (= $version)" "libtessaline-dev Depends"
has "$(field "$deb_quib" Suggests)" "tessaline-console" "quib Suggests"
field "$deb_quib" Depends | grep -q 'libtessaline7 (>= ' || fail "quib does not depend on libtessaline7"
field "$deb_python3_tessaline" Depends | grep -q 'libtessaline7 (>= ' ||
  fail "python3-tessaline does not depend on libtessaline7"
field "$deb_python3_tessaline" Depends | grep -q 'python3' || fail "python3-tessaline does not depend on python3"
for want in libc6 libstdc++6; do
  field "$deb_libtessaline7" Depends | grep -q "$want" || fail "libtessaline7 does not depend on $want"
done
[ "$(field "$deb_python3_tessaline" Architecture)" = all ] || fail "python3-tessaline is not Architecture: all"
[ "$(field "$deb_quib" Maintainer)" = "Tessaline maintainers <maintainers@tessaline.invalid>" ] ||
  fail "Maintainer is $(field "$deb_quib" Maintainer)"
# The library's symbols file, with the version each name came in.
dpkg-deb -I "$deb_libtessaline7" symbols | grep -q '^ door_init@Base ' || fail "libtessaline7 has no symbols file"

# The service examples name the installed program.
examples=$work/quib/usr/share/doc/quib/examples
grep -q -x 'ExecStart=/usr/bin/quib -HANDLE 3 -TELNET .*' "$examples/quib@.service" ||
  fail "quib@.service does not start /usr/bin/quib on descriptor 3"
grep -q ' /usr/bin/quib -STDIO ' "$examples/quib-inetd.conf" || fail "the inetd line does not start /usr/bin/quib"
grep -q -x 'ExecStart=/usr/bin/quib -HANDLE 3 -RLOGIN .*' "$examples/quib-rlogin@.service" ||
  fail "quib-rlogin@.service does not start /usr/bin/quib -RLOGIN on descriptor 3"
grep -q ' /usr/bin/quib -STDIO -RLOGIN ' "$examples/quib-rlogin-inetd.conf" ||
  fail "the rlogin inetd line does not start /usr/bin/quib"
exit 0
