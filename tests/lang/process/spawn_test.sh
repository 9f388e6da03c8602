#!/usr/bin/env bash
# SPAWN at the console: a child's output shown in order with the session's
# own output, LOG_OUTPUT echoing standard error merged into standard output,
# the "$" shell escape, SPAWN without a command starting $SHELL, and an
# interrupt while a child runs (the child is killed, the session goes on).
. "$(dirname "$0")/../lib/testlib.sh"
tmp=$work

# Each case: statements (one per line) and the exact standard output.
check() {
  local name=$1 stmts=$2 want=$3 got
  got=$(printf '%s\nexit\n' "$stmts" | "$KWO" -quiet 2>/dev/null)
  [ "$got" == "$want" ] || fail "$name: got [$got] want [$want]"
}

check "order" $'print, \'before\'\nspawn, \'echo middle\'\nprint, \'after\'' $'before\nmiddle\nafter'
check "log_output" $'spawn, \'echo out; echo err 1>&2\', /log_output' $'out\nerr'
check "log_output count" $'spawn, \'printf "a\\nb\\n"\', /log_output, count=c\nprint, c, format=\'(i0)\'' $'a\nb\n2'
check "shell escape" $'$echo escaped "two  blanks"\nprint, \'next\'' $'escaped two  blanks\nnext'
check "stderr to terminal" $'spawn, \'echo err 1>&2\'\nprint, \'x\'' 'x'

# SPAWN without a command runs $SHELL (here a script that reports and ends).
cat >"$tmp/fake_shell.sh" <<'EOF'
#!/bin/sh
echo "interactive shell $#"
EOF
chmod +x "$tmp/fake_shell.sh"
got=$(printf 'spawn\nprint, 1\nexit\n' | SHELL="$tmp/fake_shell.sh" "$KWO" -quiet 2>&1)
[ "$got" == $'interactive shell 0\n       1' ] || fail "interactive shell: got [$got]"

# An interrupt while SPAWN waits: the child is killed and the session goes on.
out=$tmp/int.out
printf '%s\n' "print, 'running' & spawn, 'sleep 60; echo late'" "print, 'after'" exit |
  "$KWO" -quiet >"$out" 2>&1 &
pid=$!
n=0
until grep -q '^running$' "$out" 2>/dev/null; do
  sleep 0.05
  n=$((n + 1))
  [ $n -gt 400 ] && break
done
sleep 0.3
n=0
while kill -0 $pid 2>/dev/null && [ $n -lt 100 ]; do
  [ $((n % 20)) -eq 0 ] && kill -INT $pid 2>/dev/null
  sleep 0.1
  n=$((n + 1))
done
if kill -0 $pid 2>/dev/null; then
  fail "session did not end after the interrupt"
  kill -KILL $pid
fi
wait $pid 2>/dev/null
grep -q 'Interrupt encountered. Attempting to terminate subprocess.' "$out" || fail "no interrupt message: $(cat "$out")"
grep -q '^after$' "$out" || fail "session did not go on: $(cat "$out")"
grep -q 'late' "$out" && fail "child was not killed: $(cat "$out")"

# A named pipe to another process, written with OPENW (with and without
# /STDIO): all the data arrives; a reader that ends early makes the writes
# fail with a broken pipe (the unit is no reader of its own pipe, so nothing
# blocks), and the session goes on.
for stdio in 0 1; do
  fifo=$tmp/fifo_all$stdio
  mkfifo "$fifo"
  (timeout 60 cat "$fifo" >"$tmp/fifo_got$stdio") &
  reader=$!
  got=$(printf '%s\n' "openw, u, '$fifo', /get_lun, stdio=$stdio" "for i = 1, 5000 do printf, u, i, format='(i0)'" \
    "free_lun, u" "print, 'written'" exit | timeout 60 "$KWO" -quiet 2>&1)
  wait $reader
  [ "$got" == written ] || fail "named pipe stdio=$stdio: got [$got]"
  [ "$(wc -l <"$tmp/fifo_got$stdio") $(tail -n 1 "$tmp/fifo_got$stdio")" == "5000 5000" ] ||
    fail "named pipe stdio=$stdio: the reader got $(wc -l <"$tmp/fifo_got$stdio") lines"

  fifo=$tmp/fifo_early$stdio
  mkfifo "$fifo"
  (timeout 60 head -c 10 "$fifo" >/dev/null) &
  reader=$!
  got=$(printf '%s\n' "openw, u, '$fifo', /get_lun, stdio=$stdio" "for i = 0L, 99999 do printf, u, 'line', i" \
    "close, u, /force" "print, 'went on'" exit | timeout 60 "$KWO" -quiet 2>&1)
  rc=$?
  wait $reader
  [ $rc -ne 124 ] && [ $rc -ne 141 ] || fail "named pipe, early reader end, stdio=$stdio: status $rc"
  [[ $got == *"Broken pipe"* ]] || fail "named pipe, early reader end, stdio=$stdio: no write error in [$got]"
  [[ $got == *$'\nwent on'* ]] || fail "named pipe, early reader end, stdio=$stdio: session did not go on: [$got]"
done

# Reading a named pipe gives what its writer sends; with no writer yet, an
# interrupt ends the wait in the open and the session goes on.
fifo=$tmp/fifo_in
mkfifo "$fifo"
(sleep 1; seq 1 3000 >"$fifo") &
writer=$!
got=$(printf '%s\n' "print, file_lines('$fifo'), format='(i0)'" exit | timeout 60 "$KWO" -quiet 2>&1)
wait $writer
[ "$got" == 3000 ] || fail "FILE_LINES of a named pipe: got [$got]"
out=$tmp/fifo_int.out
INTERRUPT_AFTER=0.5 INTERRUPT_REPORT='OPENR: Error opening file' \
  interrupt_once "$out" "print, 'running' & openr, u, '$fifo', /get_lun" -- "print, 'went on'"
grep -q '^% OPENR: Error opening file\.' "$out" || fail "OPENR of a named pipe, interrupted: $(cat "$out")"
grep -q '^went on$' "$out" || fail "session did not go on after the interrupted OPENR: $(cat "$out")"

[ $fails -eq 0 ] && echo "spawn console tests passed"
exit $((fails > 0))
