#!/usr/bin/env bash
# SIGINT (^C) while a statement runs, with the input read from a pipe: the
# running loop stops at a statement boundary with "Interrupted at:", its
# work so far is kept, and the session goes on with the next statement.
# A routine's loop stops inside the routine; RETALL then returns to the
# main level.
set -u
KWO=${KWO:?set KWO to the console program}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect() { grep -E -q -- "$2" "$3" || { fail "$1: no match for /$2/ in:"; cat "$3"; }; }
reject() { grep -E -q -- "$2" "$3" && { fail "$1: unexpected /$2/ in:"; cat "$3"; }; }

# Runs the statements (arguments) from a pipe, sends SIGINT once the line
# "running" has been printed, and waits for the session to end. A signal
# that comes before the loop has started (the session still reading the
# line) is dropped, as an interrupt between statements is: it is sent again
# until the stop shows. The waits are bounded so that a broken interrupt
# fails instead of hanging.
interrupt_session() {
  local out=$1
  shift
  printf '%s\n' "$@" | "$KWO" -quiet >"$out" 2>&1 &
  local pid=$! n=0
  until grep -q '^running$' "$out" 2>/dev/null; do
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 400 ] || ! kill -0 $pid 2>/dev/null; then
      fail "session never reached its loop"
      kill -KILL $pid 2>/dev/null
      return
    fi
  done
  n=0
  while kill -0 $pid 2>/dev/null; do
    if [ $((n % 40)) -eq 0 ] && ! grep -q 'Interrupted at:' "$out"; then
      kill -INT $pid 2>/dev/null
    fi
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 600 ]; then
      fail "session did not stop after SIGINT"
      kill -KILL $pid
      break
    fi
  done
  wait $pid 2>/dev/null
}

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
