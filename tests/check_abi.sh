#!/bin/sh
# The shared library's ABI against the committed baseline abi/libtessaline.abi
# (libabigail's abidiff): calls and variables added, and enumerators added
# at the end, are compatible; anything else (a call removed or changed, a
# field of the control block moved, the control block's size) is a break,
# which fails unless the SONAME changed with it (then the baseline is to be
# refreshed: abi/README.md).
# Usage: check_abi.sh <source dir> <libtessaline.so.N.N.N>
# Exit 0 compatible, 1 broken (the differences printed), 77 when
# abigail-tools is not installed.
src=$1
lib=$2
baseline=$src/abi/libtessaline.abi
command -v abidw >/dev/null 2>&1 && command -v abidiff >/dev/null 2>&1 ||
  { echo "abigail-tools is not installed: the ABI is not checked"; exit 77; }
[ -f "$baseline" ] || { echo "no baseline $baseline"; exit 1; }
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

"$src/abi/dump.sh" "$src" "$lib" >"$work/now.abi" 2>"$work/dump.err" ||
  { cat "$work/dump.err"; echo "abidw could not read $lib"; exit 1; }
abidiff --no-added-syms "$baseline" "$work/now.abi" >"$work/diff" 2>&1
status=$?
# Bits 1 and 2: abidiff itself failed; bit 4: an ABI change that is not an
# addition; bit 8: an incompatible one (a removal).
if [ $((status & 3)) -ne 0 ]; then
  cat "$work/diff"
  echo "abidiff failed (status $status)"
  exit 1
fi
[ "$status" -eq 0 ] && exit 0
old=$(sed -n "s/.* soname='\([^']*\)'.*/\1/p" "$baseline" | head -n 1)
new=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ -n "$new" ] && [ "$new" != "$old" ]; then
  echo "the ABI changed with a new SONAME ($old to $new): refresh the baseline (abi/README.md)"
  exit 0
fi
cat "$work/diff"
echo "the ABI of $new broke without a new SONAME (baseline abi/libtessaline.abi)"
exit 1
