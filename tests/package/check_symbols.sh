#!/bin/sh
# The symbols file against the shared library this tree builds: no name of
# debian/libtessaline7.symbols has disappeared (what fails the package
# build), and a name the library lacks is caught (a planted one, from a
# release before this one: names new in the version being built may still
# go).
# Usage: check_symbols.sh <source dir> <shared library>
src=$1
library=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
mkdir "$work/root"
cp "$library" "$work/root/"
check() {
  dpkg-gensymbols -plibtessaline7 -v"$version" -P"$work/root" -e"$work/root/$(basename "$library")" \
    -I"$1" -O"$work/out" -c1 >"$work/log" 2>&1
}
check "$src/debian/libtessaline7.symbols" ||
  { cat "$work/log"; fail "names of debian/libtessaline7.symbols are gone from the library (tools/update-symbols)"; }
grep -q 'new symbols appeared' "$work/log" &&
  echo "note: the library exports names the symbols file lacks (tools/update-symbols adds them):" &&
  grep '^+ ' "$work/log"
cp "$src/debian/libtessaline7.symbols" "$work/planted"
echo " door_vanished@Base 0.1" >>"$work/planted"
check "$work/planted" && fail "a name missing from the library was not caught"
grep -q 'door_vanished' "$work/log" || { cat "$work/log"; fail "the planted name is not named"; }
exit 0
