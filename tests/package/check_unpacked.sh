#!/bin/sh
# The five Debian packages unpacked together (dpkg-deb -x) into an empty
# root, nothing installed: the Python example runs from it on its module
# and library (a caller on a socket pair picks a colour), and the C example
# door builds against it, with pkg-config and with the CMake package, and
# serves a caller.
# Usage: check_unpacked.sh <source dir> <packages dir>
src=$1
out=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root=$work/root
mkdir "$root"
for package in libtessaline7 libtessaline-dev tessaline-console quib python3-tessaline; do
  deb=$(ls "$out/${package}_${version}_"*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no $package package in $out"
  dpkg-deb -x "$deb" "$root" || fail "$deb does not unpack"
done
lib=$root/usr/lib/$multiarch
drive=$src/debian/tests/drive

# A node with the packaged sample DOOR.SYS.
node() {
  mkdir -p "$work/$1"
  cp "$root/usr/share/doc/quib/samples/DOOR.SYS" "$work/$1/"
  chmod u+w "$work/$1/DOOR.SYS"
  echo "$work/$1"
}

# The Python example, on the unpacked module and library (and no other).
dir=$(node python)
(cd "$dir" && PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$lib \
  /usr/bin/python3 "$drive" --expect "Hello from Python, Jane" --expect "20 seconds" --send g \
  --expect "a fine choice" --status 0 -- /usr/bin/python3 "$root/usr/share/doc/python3-tessaline/examples/hello.py" -STDIO) ||
  fail "the Python example did not run from the unpacked packages"
grep -q "Chose G" "$dir/DOOR.LOG" || fail "the Python example logged no choice: $(cat "$dir/DOOR.LOG")"
loaded=$(cd "$work" && PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$lib /usr/bin/python3 -c '
import tessaline
print(tessaline.__file__)
print("".join(line for line in open("/proc/self/maps") if "libtessaline" in line))')
echo "$loaded" | grep -q "^$root/usr/lib/python3/dist-packages/tessaline/__init__.py" ||
  fail "python loaded another module: $loaded"
echo "$loaded" | grep -q " $lib/libtessaline.so.7" || fail "the module loaded another library: $loaded"

# The C door, with pkg-config and with the CMake package.
examples=$root/usr/share/doc/libtessaline-dev/examples
PKG_CONFIG_PATH=$lib/pkgconfig gcc -std=c11 -Wall -Wextra -pedantic -Werror "$examples/hello-c/hello.c" \
  -o "$work/hello-c" $(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs tessaline) ||
  fail "the C door does not build with pkg-config against the unpacked packages"
cmake -S "$examples/hello-c" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the C door does not build with CMake against the unpacked packages"; }
for program in "$work/hello-c" "$work/cmake/hello-c"; do
  LD_LIBRARY_PATH=$lib ldd "$program" | grep -q "libtessaline.so.7 => $lib/" ||
    fail "$program is not linked against the unpacked library"
  dir=$(node "c-$(basename "$(dirname "$program")")")
  (cd "$dir" && LD_LIBRARY_PATH=$lib /usr/bin/python3 "$drive" --expect "Hello, Jane" \
    --expect "within 30 seconds" --send " " --status 0 -- "$program" -STDIO) || fail "$program does not serve a caller"
done
exit 0
