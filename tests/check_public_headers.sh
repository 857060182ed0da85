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
# Beside the system headers a door is likely to include, macros and all.
cat > "$work/system.cpp" <<'EOS'
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tessaline/tessaline.h>
int main() { return 0; }
EOS
for std in c++17 c++20; do
  if ! "$cxx" -std=$std -Wall -Wextra -Werror -pedantic -fsyntax-only -I "$src/include" \
       "$work/system.cpp" 2>"$work/err"; then
    echo "<tessaline/tessaline.h> clashes with a system header ($std):"
    cat "$work/err"
    status=1
  fi
done

hits=$(grep -n -E '#include +"kit/' -r "$src/app" "$src/examples" "$src/include" --include='*.cpp' --include='*.h')
if [ -n "$hits" ]; then
  echo "kit internals included outside the kit:"
  echo "$hits"
  status=1
fi
exit $status
