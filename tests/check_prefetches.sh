#!/bin/sh
# Usage: check_prefetches.sh ARCHIVE SOURCE...
# Every prefetch a kernel's source asks for must reach its object code: a
# compiler may judge a call that only prefetches free of side effects and
# delete it, and nothing else would notice (the kernel stays correct, only
# slower). Each kernel of a table in a SOURCE file that prefetches states,
# in a comment line just above its definition,
#   // Prefetches in the object code: at least N (...).
# where N is the prefetches of one step of its main loop. In the member of
# ARCHIVE compiled from that file, the kernel's prefetch instructions must
# number at least N, counting those of the functions it calls or jumps to
# in that member once per call site (a helper the compiler kept out of
# line, as instrumented builds do, prefetches at each call) and those of
# its split parts (.cold and other clones). Every SOURCE is a compiled
# set's, so a SOURCE whose object the archive lacks is an error.
set -eu
lib=$1
shift
members=$(ar t "$lib")
status=0
for src in "$@"; do
  # ELF archives name the member <file>.o, MinGW's <file>.obj.
  member=$(printf '%s\n' "$members" | grep -xE "$(basename "$src")\.o(bj)?" || true)
  if [ -z "$member" ]; then
    echo "$(basename "$src"): no object in $lib"
    status=1
    continue
  fi
  # Kernel name and stated count, one pair a line; a kernel of the table
  # with no count is an error when the file prefetches at all.
  wanted=$(awk '
    /^\/\/ Prefetches in the object code: at least [0-9]+/ {
      n = $0; sub(/.*at least /, "", n); sub(/[^0-9].*/, "", n); pending = n; next
    }
    pending != "" && /^[A-Za-z].*[ *&][a-z_0-9]+\(/ {
      name = $0; sub(/\(.*/, "", name); sub(/.*[ *&]/, "", name)
      count[name] = pending; pending = ""; next
    }
    /prefetch_ahead[<(]/ { prefetches = 1 }
    /^    \.[a-z_0-9]+ = [a-z_0-9]+,$/ && !/\.name =/ {
      k = $3; sub(/,$/, "", k); table[k] = 1
    }
    END {
      for (k in table)
        if (k in count) print k, count[k]
        else if (prefetches) print k, "missing"
    }' "$src")
  if [ -z "$wanted" ]; then
    echo "$member: no prefetches in its source"
    continue
  fi
  tmp=$(mktemp -d)
  ar p "$lib" "$member" >"$tmp/$member"
  objdump -dr --no-show-raw-insn "$tmp/$member" >"$tmp/dis"
  rm -f "$tmp/$member"
  echo "$wanted" | awk -v member="$member" '
    function callee(s) { sub(/@plt$/, "", s); sub(/[-+]0x[0-9a-f]+$/, "", s); return s }
    # The kernels are plain functions in a namespace, mangled as
    # _ZN<length><name>...<length><kernel>E<parameters>[.clone].
    function plain_name(f,   rest, n, last) {
      if (substr(f, 1, 3) != "_ZN") return ""
      rest = substr(f, 4)
      while (match(rest, /^[0-9]+/)) {
        n = substr(rest, 1, RLENGTH) + 0
        last = substr(rest, RLENGTH + 1, n)
        rest = substr(rest, RLENGTH + 1 + n)
      }
      return substr(rest, 1, 1) == "E" ? last : ""
    }
    # Prefetches of f and, per call site, of the functions it calls; a
    # call back into a function being counted adds nothing.
    function count_of(f,   m, j, sum, calls) {
      if (f in memo) return memo[f]
      if (f in busy) return 0
      busy[f] = 1
      sum = prefetches[f]
      m = split(edges[f], calls, " ")
      for (j = 1; j <= m; j++) if (calls[j] in seen) sum += count_of(calls[j])
      delete busy[f]
      memo[f] = sum
      return sum
    }
    FNR == NR { want[$1] = $2; next }
    /^[0-9a-f]+ <[^>]+>:$/ { fn = $2; gsub(/^<|>:$/, "", fn); seen[fn] = 1; insn = ""; next }
    fn == "" { next }
    /^[ \t]+[0-9a-f]+: R_/ {
      if (insn ~ /^(call|jmp)/ && !linked) edges[fn] = edges[fn] " " callee($3)
      next
    }
    /^[ \t]+[0-9a-f]+:\t/ {
      line = $0; sub(/^[ \t]+[0-9a-f]+:\t/, "", line); insn = line; linked = 0
      if (line ~ /^prefetch/) prefetches[fn]++
      # A direct call or jump to the start of another function.
      if (line ~ /^(call|jmp)/ && match(line, /<[^>+]+>$/)) {
        edges[fn] = edges[fn] " " callee(substr(line, RSTART + 1, RLENGTH - 2))
        linked = 1
      }
    }
    END {
      status = 0
      for (k in want) {
        if (want[k] == "missing") {
          print member ": " k " states no count of its prefetches"; status = 1; continue
        }
        parts = 0; count = 0
        for (f in seen)
          if (plain_name(f) == k) { parts++; count += count_of(f) }
        if (parts == 0) { print member ": no function " k; status = 1; continue }
        verdict = count >= want[k] ? "ok" : "MISSING PREFETCHES"
        if (count < want[k]) status = 1
        printf "%s: %s: %d prefetches, at least %d wanted: %s\n", member, k, count, want[k], verdict
      }
      exit status
    }' - "$tmp/dis" || status=1
  rm -rf "$tmp"
done
exit $status
