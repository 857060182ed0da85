#!/bin/sh
# The installed headers stand alone: each one compiles by itself, with only
# the public include folder on the path, in C++17 and C++20, warnings as
# errors; and the door and the examples reach the kit through them alone.
# Usage: check_public_headers.sh <source dir> <C++ compiler>
src=$1
cxx=$2
status=0
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
for header in "$src"/include/tessaline/*.h; do
  name=$(basename "$header")
  printf '#include <tessaline/%s>\n#include <tessaline/%s>\n' "$name" "$name" > "$work/one.cpp"
  for std in c++17 c++20; do
    if ! "$cxx" -std=$std -Wall -Wextra -Werror -pedantic -fsyntax-only -I "$src/include" \
         "$work/one.cpp" 2>"$work/err"; then
      echo "<tessaline/$name> does not compile alone ($std):"
      cat "$work/err"
      status=1
    fi
  done
done
hits=$(grep -n -E '#include +"kit/' -r "$src/app" "$src/examples" "$src/include" --include='*.cpp' --include='*.h')
if [ -n "$hits" ]; then
  echo "kit internals included outside the kit:"
  echo "$hits"
  status=1
fi
exit $status
