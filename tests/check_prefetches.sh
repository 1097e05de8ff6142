#!/bin/sh
# Usage: check_prefetches.sh ARCHIVE SOURCE...
# Every prefetch a kernel's source asks for must reach its object code: a
# compiler may judge a call that only prefetches free of side effects and
# delete it, and nothing else would notice (the kernel stays correct, only
# slower). Each kernel of a table in a SOURCE file that prefetches states,
# in a comment line just above its definition,
#   // Prefetches in the object code: at least N (...).
# where N is the prefetches of one step of its main loop. For the member of
# ARCHIVE compiled from that file, the prefetch instructions of the kernel
# and of every function it calls or jumps to in that member (each function
# counted once) must number at least N. A SOURCE whose object the archive
# lacks (a set of another architecture) is skipped.
set -eu
lib=$1
shift
status=0
for src in "$@"; do
  member=$(basename "$src").o
  if ! ar t "$lib" | grep -qx "$member"; then
    echo "$member: not in $lib, not checked"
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
    # _ZN<length><name>...<length><kernel>E<parameters>.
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
    function kernel_symbol(name,   f) {
      for (f in seen) if (plain_name(f) == name) return f
      return ""
    }
    FNR == NR { want[$1] = $2; next }
    /^[0-9a-f]+ <[^>]+>:$/ { fn = $2; gsub(/^<|>:$/, "", fn); seen[fn] = 1; insn = ""; next }
    fn == "" { next }
    /^[ \t]+[0-9a-f]+: R_/ {
      if (insn ~ /^(call|jmp)/) edges[fn] = edges[fn] " " callee($3)
      next
    }
    /^[ \t]+[0-9a-f]+:\t/ {
      line = $0; sub(/^[ \t]+[0-9a-f]+:\t/, "", line); insn = line
      if (line ~ /^prefetch/) prefetches[fn]++
      if (line ~ /^(call|jmp)/ && match(line, /<[^>+]+>$/))
        edges[fn] = edges[fn] " " callee(substr(line, RSTART + 1, RLENGTH - 2))
    }
    END {
      status = 0
      for (k in want) {
        if (want[k] == "missing") {
          print member ": " k " states no count of its prefetches"; status = 1; continue
        }
        start = kernel_symbol(k)
        if (start == "") { print member ": no function " k; status = 1; continue }
        split("", visited); n = 0; queue[n++] = start; visited[start] = 1; total = 0
        for (i = 0; i < n; i++) {
          f = queue[i]; total += prefetches[f]
          m = split(edges[f], next_fns, " ")
          for (j = 1; j <= m; j++)
            if (!(next_fns[j] in visited) && (next_fns[j] in seen)) {
              visited[next_fns[j]] = 1; queue[n++] = next_fns[j]
            }
        }
        verdict = total >= want[k] ? "ok" : "MISSING PREFETCHES"
        if (total < want[k]) status = 1
        printf "%s: %s: %d prefetches in %d functions, at least %d wanted: %s\n",
               member, k, total, n, want[k], verdict
      }
      exit status
    }' - "$tmp/dis" || status=1
  rm -rf "$tmp"
done
exit $status
