#!/usr/bin/env bash
# Ctrl-C (SIGINT) while a long built-in runs: SORT of twenty million values
# (seconds of work on one thread, and split over the pool) stops between
# blocks of its work with "Interrupt encountered." instead of running to
# its end, nothing is assigned, and the session goes on (a second SORT of
# the same data answers in full). Four SORTs nested in one statement keep
# the signal inside a sort however late a busy machine lets it come (there
# is no statement boundary between them). The session's time limit is a
# hang guard.
. "$(dirname "$0")/../lib/testlib.sh"

for threads in 1 2; do
  interrupt_once "$work/out" "r = randomu(1, 2e7) & cpu, tpool_nthreads = $threads" \
    "print, 'running' & s = sort(sort(sort(sort(r))))" -- \
    "print, 'after', n_elements(s)" \
    "t = r[0:99999] & s = sort(t) & print, 'again', n_elements(s), total(t[s[1:*]] ge t[s[0:99998]])"
  out=$(cat "$work/out")
  expect "$threads thread(s): SORT stopped" '^% Interrupt encountered\.$' "$out"
  expect "$threads thread(s): halted at the main level" '^% Execution halted at: \$MAIN\$' "$out"
  reject "$threads thread(s): not a stop between statements" 'Interrupted at:' "$out"
  expect "$threads thread(s): nothing assigned, the session goes on" '^after +0$' "$out"
  expect "$threads thread(s): SORT answers again, in order" '^again +100000 +99999\.0+$' "$out"
done
finish
