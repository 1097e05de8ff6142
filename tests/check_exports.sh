#!/bin/sh
# Usage: check_exports.sh [--names-only] LIBRARY VERSION_SCRIPT
# Fails unless the dynamic symbols that LIBRARY defines are exactly the
# global names of VERSION_SCRIPT, and (unless --names-only) unless its only
# NEEDED entries are the C library and, when one of its functions is called,
# the maths library.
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
# Defined dynamic symbols, any type (functions are T, ifuncs i), without
# version suffixes.
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u >"$tmp/have"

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
      # --as-needed keeps libm only if something resolves there; make sure.
      libm=$(ldd "$lib" | awk -v so="$so" '$1 == so { print $3 }')
      nm -D --undefined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' | sort -u >"$tmp/undef"
      nm -D --defined-only "$libm" | awk '{ print $3 }' | sed 's/@.*//' | sort -u >"$tmp/libm"
      [ -n "$(comm -12 "$tmp/undef" "$tmp/libm")" ] || { echo "needs $so but calls nothing in it"; status=1; }
      ;;
    *) echo "needs $so"; status=1 ;;
  esac
done <"$tmp/needed"

[ $status -ne 0 ] || echo "exports: $(tr '\n' ' ' <"$tmp/have")"
exit $status
