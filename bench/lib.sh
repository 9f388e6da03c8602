# Helpers shared by the benchmark scripts. A script sets `prefix` (its
# programs are bench/<prefix>_<name>.pro) and sources this file with its own
# arguments: [path/to/kwo [name ...]]; the names pick benchmarks (default all).
# Each program makes its data and then repeats one operation on the lines
# ending in "; timed"; the same program without those lines is timed too and
# subtracted, so start-up and data creation are left out. NumPy (and SciPy as
# `sc`) is timed with time.perf_counter around the same repetitions. Every
# figure is the best of $tries runs, divided by the repetition count (N of the
# program's "for k = 1, N do" loop).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=${1:-}
kwo=$(readlink -f "${kwo:-$here/../build/bin/kwo}")
shift || true
only=" $* "
py=/usr/bin/python3
tries=${tries:-3}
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

# Repetitions of a program: N of its "for k = 1, N do" loop, else 1.
reps() {  # name
  local n
  n=$(grep -o 'for k = 1, [0-9]*' "$here/${prefix}_$1.pro" | grep -o '[0-9]*$' || true)
  echo "${n:-1}"
}

# kwo: (program - program without the timed lines) / repetitions.
kwo_op() {  # name
  local full="$here/${prefix}_$1.pro" setup="$tmp/${prefix}_$1_setup.pro"
  grep -v '; timed$' "$full" > "$setup"
  calc "($(best_kwo "$full") - $(best_kwo "$setup")) / $(reps "$1")"
}

# NumPy: setup code, then the statement timed as often as kwo repeats it
# (or np_reps times when that is set).
np_op() {  # name setup statement
  $py - "$2" "$3" "${np_reps:-$(reps "$1")}" "$tries" <<'PY'
import sys, time
import numpy as np
setup, stmt, reps, tries = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
env = {"np": np}
try:
    import scipy.special
    env["sc"] = scipy.special
except ImportError:
    pass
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

both() {  # label name numpy_setup numpy_statement
  [[ "$only" == "  " || "$only" == *" $2 "* ]] || return 0
  report "$1" "$(kwo_op "$2")" "$(np_op "$2" "$3" "$4")"
}
