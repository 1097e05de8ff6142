#!/bin/sh
# Usage: check_load_time_code.sh ARCHIVE
# The code that runs while the loader relocates - the ifunc resolvers
# (*resolve_*) and every function they call or jump to, followed through the
# whole archive - must carry no sanitizer instrumentation and no stack
# protector and must not touch thread-local storage: it runs before the
# sanitizer runtimes and, in a static program, before thread-local storage
# is set up. Fails when such a function refers to a sanitizer or
# stack-protector symbol, to __tls_get_addr, or addresses through %fs/%gs.
# Without ifuncs in the archive there is no load-time code and nothing to
# check.
set -eu
lib=$1
if ! nm --defined-only "$lib" | awk '$2 == "i"' | grep -q .; then
  echo "no ifuncs in $lib: no load-time code"
  exit 0
fi
objdump -dr --no-show-raw-insn "$lib" | awk '
  function callee(s) { sub(/@plt$/, "", s); sub(/[-+]0x[0-9a-f]+$/, "", s); return s }
  /^[0-9a-f]+ <[^>]+>:$/ {
    fn = $2; gsub(/^<|>:$/, "", fn); seen[fn] = 1; insn = ""; next
  }
  fn == "" { next }
  /^[ \t]+[0-9a-f]+: R_/ {
    sym = callee($3)
    if (sym ~ /^__(tsan|asan|ubsan|msan|dfsan|hwasan|sanitizer|sancov)_|^__stack_chk_|^__tls_get_addr/)
      bad[fn] = bad[fn] "\n    refers to " sym
    if (insn ~ /^(call|jmp)/) edges[fn] = edges[fn] " " sym
    next
  }
  /^[ \t]+[0-9a-f]+:\t/ {
    line = $0; sub(/^[ \t]+[0-9a-f]+:\t/, "", line); insn = line
    if (line ~ /%[fg]s:/) bad[fn] = bad[fn] "\n    " line
    # A direct call or jump to the start of another function.
    if (line ~ /^(call|jmp)/ && match(line, /<[^>+]+>$/))
      edges[fn] = edges[fn] " " callee(substr(line, RSTART + 1, RLENGTH - 2))
  }
  END {
    n = 0
    for (f in seen) if (f ~ /^(pixkit_)?resolve_/) { queue[n++] = f; visited[f] = 1 }
    if (n == 0) { print "no resolver functions found"; exit 1 }
    status = 0
    for (i = 0; i < n; i++) {
      f = queue[i]
      if (f in bad) { print "load-time code " f ":" bad[f]; status = 1 }
      k = split(edges[f], next_fns, " ")
      for (j = 1; j <= k; j++)
        if (!(next_fns[j] in visited) && (next_fns[j] in seen)) {
          visited[next_fns[j]] = 1; queue[n++] = next_fns[j]
        }
    }
    if (status == 0) printf "load-time code: %d functions, none instrumented\n", n
    exit status
  }'
