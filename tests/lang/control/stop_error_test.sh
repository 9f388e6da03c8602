#!/usr/bin/env bash
# Shell-level tests of stopping: the ON_ERROR modes decide where an error
# stops, STOP stops inside a routine and .CONTINUE resumes it, DELVAR at the
# main level, EXIT ends the session with its status.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export KWO_PATH="$here/fixtures"

# ON_ERROR, mode in ERR_MIDDLE; ERR_INNER fails. ERR_OUTER, mode sets it two
# calls above the failing ERR_DEEP (ERR_PASS between sets none): 2 goes on up
# to the main level, 3 (2 in the routines it calls) stops in ERR_OUTER.
# Table: routine, mode, frame where execution halts.
for row in "err_chain 0 ERR_INNER" "err_chain 2 ERR_CHAIN" "err_chain 3 ERR_MIDDLE" \
           "err_outer 0 ERR_DEEP" "err_outer 2 \\\$MAIN\\\$" "err_outer 3 ERR_OUTER"; do
  set -- $row
  out=$(session "$1, $2" 'print, "after"')
  expect "$1 mode $2 message" "% Variable is undefined: UNDEFINED_IN_" "$out"
  expect "$1 mode $2 halt" "% Execution halted at: $3( |$)" "$out"
  reject "$1 mode $2 no error-occurred line" "Error occurred at" "$out"
  reject "$1 mode $2 routines abandoned" "continued" "$out"
  expect "$1 mode $2 session goes on" "^after$" "$out"
done
out=$(session 'err_chain, 1' 'print, "after"')
expect "mode 1 error position" "% Error occurred at: ERR_INNER " "$out"
expect "mode 1 returns to the main level" "% Execution halted at: \\\$MAIN\\\$" "$out"

# STOP with values prints them; the routine's variables are visible at the
# stop and .CONTINUE resumes after the STOP.
out=$(session 'stop_here, 4' 'print, b' '.continue' 'print, "end"')
expect "STOP values" "^stopped with +8$" "$out"
expect "variable at the stop" "^ +8$" "$out"
expect "resumed" "^resumed +8$" "$out"
expect "end" "^end$" "$out"

# STOP without values reports the position.
out=$(session 'stop_plain' 'print, c' '.continue')
expect "STOP message" "% Stop encountered: STOP_PLAIN " "$out"
expect "plain resumed" "^plain resumed +5$" "$out"

# DELVAR at the main level deletes the variables; the others keep their
# values and new variables can follow.
out=$(session 'a = 1' 'b = 2' 'c = 3' 'delvar, a, b' 'print, c' 'print, n_elements(a) + n_elements(b)' 'd = 4' 'print, c + d')
expect "DELVAR keeps the others" "^ +3$" "$out"
expect "DELVAR deleted both" "^ +0$" "$out"
expect "new variable after DELVAR" "^ +7$" "$out"
reject "DELVAR without a main program is quiet" "%" "$out"

# EXIT ends the session with its status; later statements do not run.
printf 'exit, status=3\nprint, "not reached"\n' | "$KWO" -quiet >"${TMPDIR:-/tmp}/kwo_exit_$$.txt" 2>&1
rc=$?
[ "$rc" = 3 ] || fail "EXIT status: $rc"
grep -q "not reached" "${TMPDIR:-/tmp}/kwo_exit_$$.txt" && fail "statement after EXIT ran"
rm -f "${TMPDIR:-/tmp}/kwo_exit_$$.txt"
out=$(session 'exit, /no_confirm')
reject "EXIT /NO_CONFIRM" "%" "$out"

finish
