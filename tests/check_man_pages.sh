#!/bin/sh
# The kit's section-3 pages as a door author reads them: every page has its
# NAME, SYNOPSIS and DESCRIPTION; every call's page a RETURN VALUE and an
# ERRORS section and the link line (pkg-config and CMake first, a hand-made
# line that links a C door); every call, type, enumerator and #define of the
# headers is found by `man 3 NAME`. The check is shown failing on pages
# that lost their NAME, SYNOPSIS, DESCRIPTION, RETURN VALUE or ERRORS and on
# a name without a page.
# Usage: check_man_pages.sh <source dir>
src=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v man >/dev/null || { echo "man (man-db) is not installed"; exit 77; }

sh "$src/man/section3.sh" "$src" "$work/man/man3" 0.0.0 "January 2000" || fail "section3.sh failed"
headers=$src/include/tessaline

# The public names, read from the headers themselves.
grep -h -v "define TESSALINE_API" "$headers"/*.h |
  sed -n 's/.*TESSALINE_API[^(]* \**\([a-z_0-9]*\)[(;].*/\1/p; s/.*TESSALINE_API [A-Za-z_]* \([a-z_0-9]*\);/\1/p' |
  sort -u >"$work/calls"
{
  cat "$work/calls"
  sed -n -E 's/^[[:space:]]*(typedef )?(struct|union|enum|class) ([A-Za-z_][A-Za-z0-9_]*)[^;]*\{.*/\3/p' "$headers"/*.h
  sed -n -E 's/^[[:space:]]+([A-Z][A-Z0-9_]*)( = [^,]*)?,.*/\1/p' "$headers"/*.h
  sed -n -E 's/^#define ([A-Za-z_][A-Za-z0-9_]*).*/\1/p' "$headers"/*.h
} | grep -v '^$' | sort -u >"$work/names"
[ "$(wc -l <"$work/names")" -gt 100 ] || fail "too few public names read from the headers"

# Checks the pages under $1; prints what is wrong, status 1 when anything is.
check_pages() {
  root=$1
  bad=0
  for page in "$root"/man3/*.3.gz; do
    [ -L "$page" ] && continue
    name=$(basename "$page" .3.gz)
    # The page's headings and link line read in one pass; a call's page
    # (door_control is a block, not a call) needs more of them.
    zcat "$page" | awk -v name="$name" '
      FNR == NR { calls[$0] = 1; next }
      /^\.SH / { heading[substr($0, 5)] = 1 }
      index($0, "pkg\\-config") { pkg = 1 }
      index($0, "find_package(Tessaline)") { cmake = 1 }
      index($0, "ltessaline \\-lstdc++ \\-lcrypt \\-pthread") { line = 1 }
      END {
        n = split("NAME,SYNOPSIS,DESCRIPTION", need, ",")
        if ((name in calls) && name != "door_control") n = split("NAME,SYNOPSIS,DESCRIPTION,RETURN VALUE,ERRORS", need, ",")
        for (i = 1; i <= n; i++) if (!(need[i] in heading)) { print name ": no " need[i]; bad = 1 }
        if ((name in calls) && name != "door_control" && !(pkg && cmake && line)) { print name ": no link line"; bad = 1 }
        exit bad
      }' "$work/calls" - || bad=1
  done
  # One look for all the names: man says which it has no page for.
  # shellcheck disable=SC2046
  LC_ALL=C MANPATH='' man -M "$root" -w 3 $(cat "$work/names") >/dev/null 2>"$work/missing"
  while read -r line; do
    name=${line#No manual entry for }
    name=${name% in section 3}
    if [ "$line" = "No manual entry for $name in section 3" ]; then echo "man 3 $name: no page"; else echo "man: $line"; fi
    bad=1
  done <"$work/missing"
  return $bad
}

check_pages "$work/man" >"$work/report" || { cat "$work/report"; fail "the pages are incomplete"; }

# The check itself: pages that each lost one section (its heading and its
# text, up to the next heading), a name without a page.
cp -R "$work/man" "$work/planted"
# Removes section $2 of page $1 of the planted copy.
drop_section() {
  zcat "$work/planted/man3/$1.3.gz" |
    awk -v gone="$2" '/^\.SH / { skip = ($0 == ".SH " gone) } !skip' | gzip -n >"$work/$1.3.gz" &&
    mv "$work/$1.3.gz" "$work/planted/man3/$1.3.gz"
}
planted="door_init:RETURN_VALUE door_disp:NAME door_kernel:SYNOPSIS DoorTimer:DESCRIPTION door_exit:ERRORS"
for pair in $planted; do
  drop_section "${pair%%:*}" "$(echo "${pair#*:}" | tr _ ' ')"
done
rm -f "$work/planted/man3/DOOR_ERROR_NO_FILE.3.gz"
check_pages "$work/planted" >"$work/report" && fail "the planted faults passed"
for pair in $planted; do
  section=$(echo "${pair#*:}" | tr _ ' ')
  grep -q "^${pair%%:*}: no $section\$" "$work/report" || fail "a lost $section passed: $(cat "$work/report")"
done
grep -q "^man 3 DOOR_ERROR_NO_FILE: no page" "$work/report" || fail "a missing page passed: $(cat "$work/report")"
exit 0
