#!/bin/sh
# Only the kit's public names are global: every symbol a library defines
# for other objects to link against is one declared in the public headers,
# or, in the static library, in the kit's own namespace tessaline::
# (internal) or one of the few the compiler makes that no door can define:
# weak instances of the C++ standard library's templates and inline
# functions (std::, __gnu_cxx::, and their typeinfo, vtables and guard
# variables) and the exception-handling references (DW.ref. of the
# personality routine and of the standard exceptions' typeinfo). A shared
# library exports the public names alone: none of those.
# Usage: check_global_symbols.sh <source dir> <library>...
# A static library is read whole (nm); a shared one by its exports (nm -D).
src=$1
shift
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
status=0

grep -h -v "define TESSALINE_API" "$src"/include/tessaline/*.h |
  sed -n 's/.*TESSALINE_API[^(]* \**\([a-z_0-9]*\)[(;].*/\1/p; s/.*TESSALINE_API [A-Za-z_]* \([a-z_0-9]*\);/\1/p' |
  sort -u >"$work/public"
[ -s "$work/public" ] || { echo "no public declarations found"; exit 1; }

for lib in "$@"; do
  case $lib in
    *.a) nm --defined-only "$lib" >"$work/raw" 2>/dev/null ;;
    *) nm -D --defined-only "$lib" >"$work/raw" 2>/dev/null ;;
  esac || { echo "$lib: nm cannot read it"; status=1; continue; }
  # Global symbols only (upper-case types, unique and weak ones), demangled
  # as "type name".
  awk 'NF >= 3 && $2 ~ /^[A-Zuvw]$/ && $2 != "U" { print $2, $3 }' "$work/raw" | sort -u >"$work/mangled"
  cut -d' ' -f2 "$work/mangled" | c++filt >"$work/names"
  cut -d' ' -f1 "$work/mangled" | paste -d' ' - "$work/names" >"$work/globals"
  [ -s "$work/globals" ] || { echo "$lib: no global symbols at all"; status=1; continue; }
  case $lib in *.a) shared=0 ;; *) shared=1 ;; esac
  awk -v public="$work/public" -v shared=$shared '
    BEGIN { while ((getline line < public) > 0) ok[line] = 1 }
    {
      type = $1
      name = substr($0, 3)
      if (name in ok) next                               # a public call or variable
      if (shared) { print "  " type " " name; next }     # a shared library exports nothing else
      if (name ~ /^tessaline::/) next                    # the own namespace of the kit
      weak = type ~ /^[VWuvw]$/
      # Instances of the standard library (the name of a function template
      # comes after its return type).
      if (weak && name ~ /^([a-z_][a-z0-9_ ]*[ *&]+)?(std|__gnu_cxx)::/) next
      if (weak && name ~ /^(typeinfo|typeinfo name|vtable|VTT|guard variable) for (std|__gnu_cxx)::/) next
      if (weak && name ~ /^(construction vtable for|virtual thunk to|non-virtual thunk to) (std|__gnu_cxx)::/) next
      # The exception-handling references to the personality routine of
      # the run-time and to the typeinfo of the standard exceptions.
      if (weak && (name == "DW.ref.__gxx_personality_v0" || name ~ /^DW\.ref\._ZTISt/)) next
      print "  " type " " name
    }' "$work/globals" >"$work/bad"
  if [ -s "$work/bad" ]; then
    echo "$lib defines global names that are not the kit's public ones:"
    cat "$work/bad"
    status=1
  fi
done
exit $status
