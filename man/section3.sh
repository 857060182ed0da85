#!/bin/sh
# Writes the kit's section-3 manual pages, compressed, into an empty output
# directory: the headers of include/tessaline/ are read in the order
# tessaline.h includes them (any header it leaves out comes after); the
# names a page shows beside its own are links to it.
# Usage: section3.sh <source dir> <output dir> <version> <date>
set -e
src=$1
out=$2
version=$3
date=$4
[ -n "$date" ] || { echo "usage: section3.sh <source dir> <output dir> <version> <date>" >&2; exit 2; }
dir=$src/include/tessaline

headers=$dir/tessaline.h
for name in $(sed -n 's|^#include <tessaline/\([A-Za-z0-9_]*\.h\)>.*|\1|p' "$dir/tessaline.h"); do
  headers="$headers $dir/$name"
done
for path in "$dir"/*.h; do
  case " $headers " in *" $path "*) ;; *) headers="$headers $path" ;; esac
done

rm -rf "$out"
mkdir -p "$out"
# shellcheck disable=SC2086
awk -v out="$out" -v version="$version" -v date="$date" -f "$src/man/section3.awk" $headers
for page in "$out"/*.3; do
  gzip -9 -n "$page"
done
# Every enumerator, and each further #define of a run, finds the page that
# shows it (`man 3 DOOR_ERROR_NO_FILE`): a link to that page.
while read -r name page; do
  ln -s "$page.3.gz" "$out/$name.3.gz"
done <"$out/aliases"
rm -f "$out/aliases"
