#!/usr/bin/env bash
# Times FFT beside numpy.fft and prints the ratio. Each program
# bench/fft_<name>.pro makes its data and then repeats one transform on the
# line ending in "; timed"; the same program without that line is timed too
# and subtracted, so start-up and data creation are left out. NumPy is timed
# with time.perf_counter around the same repetitions. Every figure is the
# best of three runs, divided by the repetition count (N of the program's
# "for k = 1, N do" loop). NumPy's forward transform is not divided by n;
# the division is part of the kwo figure.
# Usage: bench/fft_bench.sh [path/to/kwo]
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
reps() {  # name -> N of its "for k = 1, N do" loop, else 1
  local n
  n=$(grep -o 'for k = 1, [0-9]*' "$here/fft_$1.pro" | grep -o '[0-9]*$' || true)
  echo "${n:-1}"
}
kwo_op() {  # name -> (program - program without the timed line) / repetitions
  local full="$here/fft_$1.pro" setup="$tmp/fft_$1_setup.pro"
  grep -v '; timed$' "$full" > "$setup"
  calc "($(best_kwo "$full") - $(best_kwo "$setup")) / $(reps "$1")"
}
np_op() {  # name setup statement
  $py - "$2" "$3" "$(reps "$1")" "$tries" <<'PY'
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
report() {  # name kwo_seconds numpy_seconds
  printf '%-36s kwo %8.4f s   numpy %8.4f s   numpy/kwo %6.2fx\n' "$1" "$2" "$3" "$(calc "$3 / $2")"
}
both() {  # label name numpy_setup numpy_statement
  report "$1" "$(kwo_op "$2")" "$(np_op "$2" "$3" "$4")"
}

mk='j = np.arange(N, dtype=np.float32); x = (np.sin(j * np.float32(0.37)) + 1j * np.cos(j * np.float32(0.11))).astype(np.complex64)'
both "FFT, 2^20 COMPLEX" pow2 "N = 2**20; $mk" 'y = np.fft.fft(x)'
both "FFT, 10^6 COMPLEX (mixed radix)" mixed "N = 10**6; $mk" 'y = np.fft.fft(x)'
