#!/usr/bin/env bash
# The thread pool's size: the processors the process may use (its affinity
# mask) when no preference sets it, TPOOL_NTHREADS = 0 back to that count,
# and the thread-count preference from the command line and from the user's
# preference file applied at start-up.
. "$(dirname "$0")/../lib/testlib.sh"

threads() { "$@" "$KWO" -quiet -e 'print, !cpu.tpool_nthreads, !cpu.hw_ncpu, format="(2I4)"' 2>&1; }

same "$(threads taskset -c 0)" "   1   1" "one processor allowed: no helper threads"
if [ "$(nproc)" -ge 3 ]; then
  same "$(threads taskset -c 0-2)" "   3   3" "three processors allowed"
  out=$(taskset -c 0,1 "$KWO" -quiet -e 'cpu, tpool_nthreads = 3 & cpu, tpool_nthreads = 0 & print, !cpu.tpool_nthreads' 2>&1)
  same "$(tail -n 1 <<<"$out" | tr -d ' ')" "2" "TPOOL_NTHREADS = 0 is the processors allowed"
  same "$(threads taskset -c 0-2 env KWO_CPU_TPOOL_NTHREADS=2)" "   2   3" "the environment's preference wins"
fi
same "$("$KWO" -quiet -KWO_CPU_TPOOL_NTHREADS 2 -e 'print, !cpu.tpool_nthreads' 2>&1 | tr -d ' ')" "2" \
  "the command line's preference"
session "pref_set, 'KWO_CPU_TPOOL_NTHREADS', '2', /commit" "exit" >/dev/null
same "$(threads env | awk '{print $1}')" "2" "the user's preference file at start-up"
finish
