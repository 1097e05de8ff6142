#!/bin/sh
# Usage: check_archive_symbols.sh [--sanitized] ARCHIVE VERSION_SCRIPT
# Fails unless every global symbol that the objects of the static ARCHIVE
# define is either a global name of VERSION_SCRIPT or an internal name in
# the pixkit::detail namespace, and unless every public name is defined.
# (A static consumer links the objects as they are: no version script
# hides anything there.) --sanitized also allows the type information
# that instrumentation adds (clang's function-type checks emit weak
# typeinfo for every function type they check). The compiler's own
# position-independent-code helpers of 32-bit x86 (__x86.get_pc_thunk.*,
# hidden and merged across objects) are always allowed, and so are MinGW's
# .refptr.* cells to internal data (merged across objects, through which a
# Windows object reaches data that might live in another DLL).
set -eu
allow='^pixkit::detail::|^__x86\.get_pc_thunk\.[a-z]+$|^\.refptr\._ZN6pixkit6detail'
if [ "${1:-}" = --sanitized ]; then
  allow="$allow|^typeinfo (name )?for "
  shift
fi
lib=$1 map=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  sort -u >"$tmp/want"
# Defined global symbols of every member, any type (functions T, ifuncs i,
# data D/R/B, weak W/V, unique u).
nm -g --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort -u >"$tmp/have"

status=0
[ -s "$tmp/want" ] || { echo "no names found in $map"; status=1; }
[ -s "$tmp/have" ] || { echo "no global symbols in $lib"; status=1; }
missing=$(comm -23 "$tmp/want" "$tmp/have")
[ -z "$missing" ] || { echo "public but not defined:"; echo "$missing"; status=1; }
comm -13 "$tmp/want" "$tmp/have" >"$tmp/others"
# Demangled, line by line beside the raw name.
c++filt <"$tmp/others" | paste "$tmp/others" - >"$tmp/pairs"
stray=$(awk -F '\t' -v allow="$allow" '$2 !~ allow { print "  " $2 }' "$tmp/pairs")
[ -z "$stray" ] || { echo "global symbols outside the public names and pixkit::detail:"; echo "$stray"; status=1; }

[ $status -ne 0 ] ||
  echo "archive: public $(wc -l <"$tmp/want") names, $(wc -l <"$tmp/others") internal ones"
exit $status
