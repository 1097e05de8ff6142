#!/bin/sh
# Usage: check_dll_exports.sh OBJDUMP DLL VERSION_SCRIPT
# Fails unless the export table of the Windows DLL names exactly the global
# names of VERSION_SCRIPT, and unless the DLLs it imports from are only
# KERNEL32.dll and one C runtime: msvcrt.dll, or the Universal C Runtime
# (ucrtbase.dll and its api-ms-win-crt-* forwarders). OBJDUMP is one that
# reads PE files (x86_64-w64-mingw32-objdump, or a multi-target objdump).
set -eu
objdump=$1 dll=$2 map=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  sort -u >"$tmp/want"
"$objdump" -p "$dll" >"$tmp/headers"
# The name pointer table: "[   0] name" lines after its heading, up to the
# next blank line.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$tmp/headers" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\][[:space:]]*\([^[:space:]]*\)$/\1/p' | sort -u >"$tmp/have"
sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' "$tmp/headers" | sort -u >"$tmp/imports"

status=0
[ -s "$tmp/want" ] || { echo "no names found in $map"; status=1; }
extra=$(comm -13 "$tmp/want" "$tmp/have")
missing=$(comm -23 "$tmp/want" "$tmp/have")
[ -z "$extra" ] || { echo "exported but not public:"; echo "$extra"; status=1; }
[ -z "$missing" ] || { echo "public but not exported:"; echo "$missing"; status=1; }

grep -qix 'kernel32\.dll' "$tmp/imports" || { echo "imports nothing from KERNEL32.dll"; status=1; }
runtimes=0
grep -qix 'msvcrt\.dll' "$tmp/imports" && runtimes=$((runtimes + 1))
grep -Eqix 'ucrtbase\.dll|api-ms-win-crt-.*\.dll' "$tmp/imports" && runtimes=$((runtimes + 1))
[ $runtimes -eq 1 ] || { echo "imports from $runtimes C runtimes, not exactly one"; status=1; }
others=$(grep -Eivx 'kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-.*\.dll' "$tmp/imports" || true)
[ -z "$others" ] || { echo "imports from other DLLs:"; echo "$others"; status=1; }

[ $status -ne 0 ] ||
  echo "exports: $(tr '\n' ' ' <"$tmp/have"); imports: $(tr '\n' ' ' <"$tmp/imports")"
exit $status
