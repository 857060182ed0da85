#!/bin/sh
# Writes the ABI of a shared build of the kit as libabigail's XML on
# standard output: the exported calls and variables and the types of the
# public headers they reach (the control block's layout with them), without
# paths or source locations, so that it reads the same from any checkout.
# The committed baseline and the check use this one command.
# Usage: dump.sh <source dir> <libtessaline.so.N.N.N>
src=$1
lib=$2
[ -n "$lib" ] || { echo "usage: dump.sh <source dir> <shared library>" >&2; exit 2; }
src=$(cd "$src" && pwd) || exit 2
exec abidw --exported-interfaces-only --headers-dir "$src/include/tessaline" --drop-private-types \
  --no-show-locs --no-corpus-path --no-comp-dir-path --no-elf-needed "$lib"
