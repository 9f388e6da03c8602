#!/usr/bin/env bash
# The out-of-process server's call-stack listing of a recursion stopped at
# depth 5: one frame per level with its routine, line and variables, the
# same in the three forms of the code; after .continue the stack is the main
# level alone.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_INTERP_STORED_FORM
bin="$(dirname "$KWO")"
probe="$bin/ops_interactive_probe"
cd "$work"
cat >fr_srv.pro <<'EOF'
pro fr_srv, n
  v = n * 11
  s = string(n, format='(i0)')
  if n lt 5 then fr_srv, n + 1 else stop
  print, 'leaving', n
end
EOF
f="$work/fr_srv.pro"
run() { HOME="$work" timeout 60 "$probe" "$bin" "$@" 2>/dev/null; }
# steps STATEMENT: the session, with STATEMENT run after compiling.
steps() { run "stmt:cd, '$work' & resolve_routine, 'fr_srv'" "stmt:$1" "stmt:fr_srv, 1" "stack:-1" "stmt:.continue" "stack:-1" output; }
# A breakpoint index never in use: clearing it changes nothing.
decoded=$(steps "breakpoint, /clear, 999")
stored=$(KWO_INTERP_STORED_FORM=1 steps "breakpoint, /clear, 999")
# The host hears of the breakpoint (event 34); nothing else differs.
broken=$(steps "breakpoint, '$f', 2 & breakpoint, '$f', 2, /clear" | grep -v '^event 34 fr_srv.pro 2 ')
same "$stored" "$decoded" "stored form and pre-decoded form"
same "$broken" "$decoded" "pre-decoded form and after a breakpoint"

want="stack 6 of 6 changed 1"
for n in 5 4 3 2 1; do
  want+=$'\n'"frame $((n + 1)) FR_SRV f7 fr_srv.pro line 4 vars 3"
  want+=$'\n'"  N f1 t2 d0 a9 '$(printf '%8d' $n)'"
  want+=$'\n'"  S f1 t7 d0 a8 '$n'"
  want+=$'\n'"  V f1 t2 d0 a8 '$(printf '%8d' $((n * 11)))'"
done
same "$(sed -n '/^stack 6 of 6/,/^frame 1 /p' <<<"$decoded" | sed '$d')" "$want" "frames at every depth"
expect "the main level under them" "^frame 1 \\\$MAIN\\\$ " "$decoded"
expect "after .continue only the main level" "^stack 1 of 1 changed 1$" "$decoded"
expect "the levels returned in order" "leaving +5.*leaving +1" "$(tr '\n' ' ' <<<"$decoded")"
finish
