#!/usr/bin/env bash
# A thread count above the processors allowed, asked for before the session
# starts (the environment or the command line), warns once at start-up, as
# the same count given to CPU does; a count within them, or one that the
# command line lowers again, says nothing.
. "$(dirname "$0")/../lib/testlib.sh"

warn='^% Warning: Using more threads \(3\) than the number of CPUs in the system \(1\)$'
# One processor of those this process may use.
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
one() { taskset -c "$cpu" "$@" -quiet -e 'print, "threads", !cpu.tpool_nthreads, !cpu.tpool_min_elts' 2>&1; }

for how in env cmd; do
  if [ $how = env ]; then out=$(one env KWO_CPU_TPOOL_NTHREADS=3 "$KWO")
  else out=$(one "$KWO" -KWO_CPU_TPOOL_NTHREADS 3); fi
  expect "$how: the warning at start-up" "$warn" "$out"
  expect "$how: its second line" '^   will degrade performance\.$' "$out"
  same "$(grep -c 'Using more threads' <<<"$out")" 1 "$how: warned once"
  expect "$how: the count is kept" '^threads +3 +100000$' "$out"
done

out=$(one env KWO_CPU_TPOOL_NTHREADS=3 "$KWO" -KWO_CPU_TPOOL_NTHREADS 1)
reject "the command line's count wins: no warning" 'Using more threads' "$out"
expect "the command line's count wins" '^threads +1 +100000$' "$out"
out=$(one env KWO_CPU_TPOOL_NTHREADS=1 "$KWO")
reject "one thread: no warning" 'Using more threads' "$out"

# The helpers start when a job is first split, not with the session: the
# count shows as set meanwhile, and a session that splits no job makes no
# thread. (A split job may start a thread of another kind too: the counts
# after one are lower bounds.)
pooled() { env KWO_CPU_TPOOL_NTHREADS=3 KWO_PATH="$(dirname "$0")/../lib:<KWO_DEFAULT>" "$KWO" -quiet -e "$1" 2>&1; }
out=$(pooled 'print, "start", kwo_test_status("Threads") & print, "count", !cpu.tpool_nthreads & x = total(findgen(200000) + 1) & print, "split", kwo_test_status("Threads")')
expect "no helper at start-up" '^start +1$' "$out"
expect "the count as set" '^count +3$' "$out"
expect "helpers made by the first split job" '^split +([3-9]|[1-9][0-9]+)$' "$out"
out=$(pooled 'cpu, tpool_nthreads = 2 & print, "set", kwo_test_status("Threads") & x = total(findgen(200000)) & print, "split", kwo_test_status("Threads")')
expect "a new count starts none" '^set +1$' "$out"
expect "a new count's helper made by a split job" '^split +([2-9]|[1-9][0-9]+)$' "$out"

# The same count from CPU warns as well (and from the routine).
out=$(taskset -c "$cpu" "$KWO" -quiet -e 'cpu, tpool_nthreads = 3' 2>&1)
expect "CPU: the warning" '^% CPU: Warning: Using more threads \(3\) than the number of CPUs in the system$' "$out"
finish
