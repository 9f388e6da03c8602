#!/usr/bin/env bash
# Times the array routines beside NumPy and prints the ratio. Each program
# bench/arrays_<name>.pro makes its data and then repeats one operation on the
# lines ending in "; timed"; the same program without those lines is timed
# too and subtracted, so start-up and data creation are left out. NumPy is
# timed with time.perf_counter around the same repetitions. Every figure is
# the best of three runs, divided by the repetition count.
# Usage: bench/arrays_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
tries=3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
min() { printf '%s\n' "$@" | sort -g | head -n 1; }
time_kwo() {  # file -> seconds of one run
  local t0 t1
  t0=$(now)
  printf '.run %s\nexit\n' "$1" | KWO_PATH="$here" "$kwo" -quiet >/dev/null 2>&1
  t1=$(now)
  calc "$t1 - $t0"
}
best_kwo() {  # file -> best of $tries
  local r=() i
  for ((i = 0; i < tries; i++)); do r+=("$(time_kwo "$1")"); done
  min "${r[@]}"
}

report() {  # name kwo_seconds numpy_seconds
  printf '%-36s kwo %8.4f s   numpy %8.4f s   numpy/kwo %6.2fx\n' "$1" "$2" "$3" "$(calc "$3 / $2")"
}

# kwo: (program - program without the timed lines) / repetitions.
kwo_op() {  # name reps
  local full="$here/arrays_$1.pro" setup="$tmp/arrays_$1_setup.pro"
  grep -v '; timed$' "$full" > "$setup"
  calc "($(best_kwo "$full") - $(best_kwo "$setup")) / $2"
}

# NumPy: setup code, then the statement timed $2 times per try.
np_op() {  # setup statement reps
  $py - "$1" "$2" "$3" "$tries" <<'PY'
import sys, time
import numpy as np
setup, stmt, reps, tries = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
env = {"np": np}
exec(setup, env)
code = compile(stmt, "<bench>", "exec")
best = float("inf")
for _ in range(tries):
    t0 = time.perf_counter()
    for _ in range(reps):
        exec(code, env)
    best = min(best, (time.perf_counter() - t0) / reps)
print(best)
PY
}

f8='a = np.sin(np.arange(10**8, dtype=np.float32)) * np.float32(1000)'

report "TOTAL, 10^8 FLOAT" "$(kwo_op total 10)" "$(np_op "$f8" 't = a.sum()' 10)"
report "MIN with subscript + MAX, 10^8 FLOAT" "$(kwo_op minmax 10)" \
  "$(np_op "$f8" 'imin = a.argmin(); mn = a[imin]; mx = a.max()' 10)"
report "WHERE, 10^8 mask" "$(kwo_op where 5)" "$(np_op "$f8; m = a > 500" 'w = np.nonzero(m)[0]; n = w.size' 5)"
report "a * b, 10^8 FLOAT" "$(kwo_op mul 5)" "$(np_op "$f8; b = a + 1" 'c = a * b' 5)"
report "SIN, 10^8 FLOAT" "$(kwo_op sin 3)" "$(np_op "$f8" 's = np.sin(a)' 3)"
report "ALOG, 10^8 FLOAT" "$(kwo_op alog 3)" \
  "$(np_op 'a = np.arange(10**8, dtype=np.float32) + np.float32(1)' 'l = np.log(a)' 3)"
report "SORT (subscripts), 10^7 FLOAT" "$(kwo_op sort 1)" \
  "$(np_op 'x = np.sin(np.arange(10**7, dtype=np.float32)) * np.float32(1000)' 'i = np.argsort(x)' 1)"
report "HISTOGRAM, 10^8 BYTE" "$(kwo_op histogram 5)" \
  "$(np_op 'c = (np.arange(10**8) % 251).astype(np.uint8)' 'h = np.bincount(c, minlength=256)' 5)"
report "matrix product, 1000x1000 DOUBLE" "$(kwo_op matmul 5)" \
  "$(np_op 'p = np.arange(10**6, dtype=np.float64).reshape(1000, 1000) / 1e6; q = p.T.copy()' 'r = p @ q' 5)"
