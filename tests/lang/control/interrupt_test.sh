#!/usr/bin/env bash
# SIGINT (^C) while a statement runs, with the input read from a pipe: the
# running loop stops at a statement boundary with "Interrupted at:", its
# work so far is kept, and the session goes on with the next statement.
# A routine's loop stops inside the routine; RETALL then returns to the
# main level.
. "$(dirname "$0")/../lib/testlib.sh"
tmp=$work
# Here expect and reject read the session's output file.
expect() { grep -E -q -- "$2" "$3" || { fail "$1: no match for /$2/ in:"; cat "$3"; }; }
reject() { grep -E -q -- "$2" "$3" && { fail "$1: unexpected /$2/ in:"; cat "$3"; }; }


# Endless loops at the main level: WHILE with an increment, FOR with a
# compound assignment, REPEAT with a call in the body.
for loop in 'while 1 do n++' 'for i = 0LL, 2LL^62 do n += 1' 'repeat n = n + abs(1) until 0'; do
  interrupt_session "$tmp/out" 'n = 0LL' 'print, "running"' "$loop" 'print, "next", n gt 0' 'print, "last"'
  expect "$loop: message" '^% Interrupted at: \$MAIN\$' "$tmp/out"
  expect "$loop: next statement runs, loop work kept" '^next +1$' "$tmp/out"
  expect "$loop: session goes on" '^last$' "$tmp/out"
done

# A loop inside a procedure stops inside it; RETALL goes back to the main level.
cat >"$tmp/spin_forever.pro" <<'PRO'
pro spin_forever
  k = 0L
  while 1 do k = k + 1
end
PRO
interrupt_session "$tmp/out" ".compile $tmp/spin_forever.pro" 'print, "running"' 'spin_forever' \
  'help, k' 'retall' 'print, "back"'
expect "routine: message" '^% Interrupted at: SPIN_FOREVER' "$tmp/out"
expect "routine: its variables are visible at the stop" '^K +LONG +=' "$tmp/out"
expect "routine: RETALL returns" '^back$' "$tmp/out"
reject "routine: no internal error" 'Internal error' "$tmp/out"

[ $fails -eq 0 ] && echo "interrupt_test: all passed"
exit $((fails > 0))
