#!/bin/sh
# The installed headers stand alone: each one compiles by itself, with only
# the public include folder on the path, in C11 and in C++17 and C++20,
# warnings as errors; the control block and the timer have the same layout
# in C and in C++; and the door and the examples reach the kit through the
# public headers alone.
# Usage: check_public_headers.sh <source dir> <C++ compiler> [<C compiler>]
src=$1
cxx=$2
cc=${3:-gcc}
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
  printf '#include <tessaline/%s>\n#include <tessaline/%s>\n' "$name" "$name" > "$work/one.c"
  if ! "$cc" -std=c11 -Wall -Wextra -Werror -pedantic -Wstrict-prototypes -fsyntax-only -I "$src/include" \
       "$work/one.c" 2>"$work/err"; then
    echo "<tessaline/$name> does not compile alone (C11):"
    cat "$work/err"
    status=1
  fi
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

# Beside the same system headers in C.
sed -e 's/<cerrno>/<errno.h>/; s/<cstdio>/<stdio.h>/; s/<cstdlib>/<stdlib.h>/' \
    -e 's/<cstring>/<string.h>/; s/<ctime>/<time.h>/; s/int main() {/int main(void) {/' \
    "$work/system.cpp" > "$work/system.c"
if ! "$cc" -std=c11 -D_GNU_SOURCE -Wall -Wextra -Werror -pedantic -fsyntax-only -I "$src/include" \
     "$work/system.c" 2>"$work/err"; then
  echo "<tessaline/tessaline.h> clashes with a system header (C11):"
  cat "$work/err"
  status=1
fi

# The records a door shares with the kit have one layout in C and in C++:
# a C program writes the offset and size of every field as assertions,
# which must hold in C++ too.
fields() {  # the field names of record $1 in header $2
  sed -n "/^typedef struct $1 {/,/^} $1;/p" "$2" | sed -n 's/^ *[A-Za-z_][A-Za-z0-9_ *]*[* ]\([a-z_][a-z_0-9]*\)\(\[[^;]*\)\{0,1\};.*/\1/p'
}
{
  cat <<'EOS'
#include <stdio.h>
#include <tessaline/tessaline.h>
#define SIZE(type) printf("SIZE(%s, %zu)\n", #type, sizeof(type))
#define FIELD(type, field) \
    printf("LAYOUT(%s, %s, %zu, %zu)\n", #type, #field, offsetof(type, field), sizeof(((type*)0)->field))
int main(void) {
EOS
  for record in DoorControl:control.h DoorTimer:timer.h; do
    type=${record%%:*}
    echo "    SIZE($type);"
    for field in $(fields "$type" "$src/include/tessaline/${record#*:}"); do
      echo "    FIELD($type, $field);"
    done
  done
  echo '    return 0;'
  echo '}'
} > "$work/layout.c"
count=$(grep -c 'FIELD(' "$work/layout.c")
if [ "$count" -lt 200 ]; then
  echo "only $count fields found in DoorControl and DoorTimer"
  status=1
elif ! "$cc" -std=c11 -Wall -Wextra -Werror -I "$src/include" "$work/layout.c" -o "$work/layout" 2>"$work/err" ||
     ! "$work/layout" > "$work/layout.h"; then
  echo "the layout program does not build or run:"
  cat "$work/err"
  status=1
else
  {
    echo '#include <tessaline/tessaline.h>'
    echo '#define SIZE(type, size) static_assert(sizeof(type) == size, #type);'
    echo '#define LAYOUT(type, field, offset, size) static_assert(offsetof(type, field) == offset && sizeof(type::field) == size, #field);'
    echo '#include "layout.h"'
  } > "$work/layout.cpp"
  {
    echo '#include <tessaline/tessaline.h>'
    echo '#define SIZE(type, size) _Static_assert(sizeof(type) == size, #type);'
    echo '#define LAYOUT(type, field, offset, size) _Static_assert(offsetof(type, field) == offset && sizeof(((type*)0)->field) == size, #field);'
    echo '#include "layout.h"'
  } > "$work/layout_check.c"
  for std in c++17 c++20; do
    if ! "$cxx" -std=$std -Wall -Wextra -Werror -fsyntax-only -I "$src/include" "$work/layout.cpp" 2>"$work/err"; then
      echo "the records' layout differs between C and C++ ($std):"
      cat "$work/err"
      status=1
    fi
  done
  if ! "$cc" -std=c11 -Wall -Wextra -Werror -fsyntax-only -I "$src/include" "$work/layout_check.c" 2>"$work/err"; then
    echo "the records' layout assertions fail in C:"
    cat "$work/err"
    status=1
  fi
fi

hits=$(grep -n -E '#include +"kit/' -r "$src/app" "$src/examples" "$src/include" --include='*.cpp' --include='*.h')
if [ -n "$hits" ]; then
  echo "kit internals included outside the kit:"
  echo "$hits"
  status=1
fi
exit $status
