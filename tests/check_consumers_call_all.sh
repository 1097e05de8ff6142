#!/bin/sh
# Usage: check_consumers_call_all.sh VERSION_SCRIPT CONVERSIONS_HEADER CONSUMER...
# Fails unless every conversion of the library's list (PIXKIT_CONVERSIONS in
# CONVERSIONS_HEADER) is exported by VERSION_SCRIPT, and every exported name
# is called by each CONSUMER source (the programs that .ci/consumers builds
# against the installed library), so that a new function cannot be left out
# of either.
set -eu
map=$1 header=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  sort -u >"$tmp/exported"
sed -n 's/^[[:space:]]*PIXKIT_CONVERSION(\([A-Za-z0-9_]*\)).*/\1/p' "$header" | sort -u >"$tmp/listed"
status=0
[ -s "$tmp/exported" ] || { echo "no names found in $map"; status=1; }
[ -s "$tmp/listed" ] || { echo "no conversions found in $header"; status=1; }
missing=$(comm -23 "$tmp/listed" "$tmp/exported")
[ -z "$missing" ] || { echo "listed conversions not in $map:"; echo "$missing"; status=1; }
for consumer in "$@"; do
  while read -r fn; do
    grep -Eq "(^|[^A-Za-z0-9_])$fn[[:space:]]*\(" "$consumer" ||
      { echo "$consumer does not call $fn"; status=1; }
  done <"$tmp/exported"
done
[ $status -ne 0 ] || echo "$(wc -l <"$tmp/exported") public functions, each called by $# consumers"
exit $status
