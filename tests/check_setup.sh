#!/usr/bin/env bash
# tools/setup against a list of its own, with stand-ins for apt-get and
# sudo: what is installed, how, and what is said, as root, with sudo and
# without either.
# Usage: check_setup.sh <source dir>
src=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The stand-ins: apt-get logs its arguments and "installs" a package by
# making the file the list looks for (unless it is named in $UNAVAILABLE);
# sudo logs itself, answers -n true as $SUDO_OK says, and runs the rest.
mkdir -p "$work/bin" "$work/installed"
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$LOG"
[ "$1" = install ] || exit 0
shift
status=0
for arg in "$@"; do
  case $arg in -*) continue ;; esac
  case " $UNAVAILABLE " in *" $arg "*) status=100; continue ;; esac
  touch "$INSTALLED/$arg"
done
exit $status
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $*" >>"$LOG"
if [ "$1" = -n ]; then [ "$SUDO_OK" = yes ]; exit; fi
exec "$@"
EOF
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
cat >"$work/list" <<EOF
# a comment, and an empty line

compiler      run            file:$work/installed/compiler
gtest         test           file:$work/installed/gtest|file:$work/installed/gtest-alt
parser        optional-test  file:$work/installed/parser
lintian       optional-test  file:$work/installed/lintian
packager      deb            file:$work/installed/packager
EOF
export LOG=$work/log INSTALLED=$work/installed UNAVAILABLE="" SUDO_OK=no
export PREREQUISITES=$work/list APT_GET=$work/bin/apt-get SUDO=$work/bin/sudo

# Runs tools/setup with the arguments; $status, $out and the log are kept.
setup() {
  : >"$LOG"
  out=$("$src/tools/setup" "$@" </dev/null 2>&1)
  status=$?
}
reset() { rm -f "$work"/installed/*; for p in "$@"; do touch "$work/installed/$p"; done; }
logged() { grep -q -x -F -- "$1" "$LOG" || fail "$2: the log lacks '$1':$(printf '\n%s' "$(cat "$LOG")")"; }

# Everything there: nothing is run, nothing said.
reset compiler gtest-alt parser lintian packager
SETUP_UID=0 setup run test deb
[ $status -eq 0 ] && [ -z "$out" ] && [ ! -s "$LOG" ] || fail "all present: status $status, '$out', $(cat "$LOG")"

# Root: one install of what the targets cannot do without, one of the
# optional ones; a package of another target is left alone.
reset
SETUP_UID=0 setup run test
[ $status -eq 0 ] || fail "root: status $status: $out"
logged "apt-get update -q" "root"
logged "apt-get install -y -q --no-install-recommends compiler gtest" "root"
logged "apt-get install -y -q --no-install-recommends parser lintian" "root"
grep -q packager "$LOG" && fail "root: installed the deb target's package for run and test"
[ -e "$work/installed/gtest" ] || fail "root: gtest not installed"

# Another user with sudo: the same, through sudo.
reset compiler gtest parser lintian
SUDO_OK=yes SETUP_UID=1000 setup ci
[ $status -eq 0 ] || fail "sudo: status $status: $out"
logged "sudo env DEBIAN_FRONTEND=noninteractive $work/bin/apt-get install -y -q --no-install-recommends packager" "sudo"

# Neither: the one apt-get line, and a stop when a needed package is missing.
reset compiler parser
SETUP_UID=1000 setup run test
[ $status -eq 1 ] || fail "no sudo: status $status"
grep -q '^apt-get' "$LOG" && fail "no sudo: apt-get was run"
echo "$out" | grep -q -x -F "  apt-get install -y --no-install-recommends gtest lintian" ||
  fail "no sudo: no apt-get line in '$out'"
echo "$out" | grep -q "Needed, and not installed: gtest" || fail "no sudo: '$out'"

# Only optional ones missing: the line, and the target goes on.
reset compiler gtest
SETUP_UID=1000 setup test
[ $status -eq 0 ] || fail "optional only: status $status"
echo "$out" | grep -q -F "apt-get install -y --no-install-recommends parser lintian" || fail "optional only: '$out'"

# An optional package apt-get cannot have keeps none of the others out.
reset compiler gtest
UNAVAILABLE=parser SETUP_UID=0 setup test
[ $status -eq 0 ] || fail "unavailable optional: status $status"
[ -e "$work/installed/lintian" ] || fail "unavailable optional: lintian not installed"
echo "$out" | grep -q "Optional packages not installed (their tests are skipped): parser" || fail "'$out'"

# A needed one it cannot have stops the target.
reset
UNAVAILABLE=gtest SETUP_UID=0 setup test
[ $status -eq 1 ] || fail "unavailable needed: status $status"

# The real list names every package of the README's needs and parses.
for package in g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcsv-dev lintian; do
  grep -q "^$package " "$src/tools/prerequisites" || fail "tools/prerequisites lacks $package"
done
echo "ok"
exit 0
