#!/bin/sh
# Usage: check_exports.sh [--names-only] LIBRARY VERSION_SCRIPT
# Fails unless the dynamic symbols that LIBRARY defines are exactly the
# global names of VERSION_SCRIPT, and (unless --names-only) unless its only
# NEEDED entries are the C library and, when one of its functions is called,
# the maths library. Only readelf is used, which reads an ELF file of any
# architecture, so a cross-built library is checked the same way.
set -eu
check_needed=yes
if [ "${1:-}" = --names-only ]; then
  check_needed=no
  shift
fi
lib=$1 map=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Names between "global:" and "local:", one per line.
sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  sort -u >"$tmp/want"
# Defined global or weak dynamic symbols, any type (FUNC, IFUNC, OBJECT),
# without version suffixes.
readelf -W --dyn-syms "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" && NF >= 8 { print $8 }' |
  sed 's/@.*//' | sort -u >"$tmp/have"

status=0
if [ ! -s "$tmp/want" ]; then
  echo "no names found in $map"; status=1
fi
extra=$(comm -13 "$tmp/want" "$tmp/have")
missing=$(comm -23 "$tmp/want" "$tmp/have")
[ -z "$extra" ] || { echo "exported but not public:"; echo "$extra"; status=1; }
[ -z "$missing" ] || { echo "public but not exported:"; echo "$missing"; status=1; }

: >"$tmp/needed"
if [ $check_needed = yes ]; then
  readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$tmp/needed"
fi
while read -r so; do
  case $so in
    libc.so.*) ;;
    libm.so.*)
      # --as-needed keeps libm only if something resolves there; make sure:
      # a symbol bound to libm at link time leaves a version need on it
      # (every libm symbol is versioned).
      readelf -W -V "$lib" | grep -Eq "File: $so( |\$)" ||
        { echo "needs $so but calls nothing in it"; status=1; }
      ;;
    *) echo "needs $so"; status=1 ;;
  esac
done <"$tmp/needed"

[ $status -ne 0 ] || echo "exports: $(tr '\n' ' ' <"$tmp/have")"
exit $status
