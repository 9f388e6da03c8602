#!/usr/bin/env bash
# SAVE and RESTORE of many small heap records: a LIST of n HASHes of three
# entries (n = 10^5) saved to a new plain file, then restored over the
# variable that holds it and used once, beside pickle.dump and pickle.load
# of a list of n dicts of the same entries under /usr/bin/python3 (the
# loaded list is dropped, as RESTORE drops the value it replaces). Each side
# times the operation inside its process, start-up and making the data left
# out: CPU seconds of all its threads (kwo: the scheduler's per-thread
# figures, bench_cpu_seconds.pro; python: time.process_time) and wall
# seconds. The runs are paired (a kwo process, then a python one, then the
# build given as `before`, if any) and the medians of `pairs` pairs are
# printed, with the median of the pairs' ratios. With callgrind=1 the
# instructions of SAVE and RESTORE of 3 x 10^4 HASHes are counted too
# (callgrind; kwo: inside SAVE and RESTORE, python: the difference between
# processes that stop before and after each step).
# Usage: bench/savefile_records_bench.sh [path/to/kwo]
#        before="path/to/older/kwo" pairs=7 n=100000 callgrind=1 bench/savefile_records_bench.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
pairs=${pairs:-7}
n=${n:-100000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp

kwo_run() {  # command words... -> "save_cpu restore_cpu save_wall restore_wall"
  local f=$tmp/k.sav last=$((n - 1))
  rm -f "$f"
  KWO_PATH="$here:<KWO_DEFAULT>" "$@" -quiet -e "l = list() & for i = 0, $last do l.add, hash('a', i, 'b', 'x', 'c', 1.5) & c0 = bench_cpu_seconds() & t0 = systime(1) & save, l, filename='$f' & c1 = bench_cpu_seconds() & t1 = systime(1) & restore, '$f' & x = l[$last, 'a'] & c2 = bench_cpu_seconds() & t2 = systime(1) & print, c1 - c0, c2 - c1, t1 - t0, t2 - t1, format='(4F12.6)'" 2>&1 |
    grep -v '^% Compiled module'
}
py_run() {
  rm -f "$tmp/p.pkl"
  "$py" - "$tmp/p.pkl" "$n" <<'PY'
import pickle, sys, time
name, n = sys.argv[1], int(sys.argv[2])
l = [{'a': i, 'b': 'x', 'c': 1.5} for i in range(n)]
c0, t0 = time.process_time(), time.perf_counter()
with open(name, 'wb') as f:
    pickle.dump(l, f)
c1, t1 = time.process_time(), time.perf_counter()
with open(name, 'rb') as f:
    pickle.load(f)
c2, t2 = time.process_time(), time.perf_counter()
print('%.6f %.6f %.6f %.6f' % (c1 - c0, c2 - c1, t1 - t0, t2 - t1))
PY
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -a K P B
for ((i = 0; i < pairs; i++)); do
  K+=("$(kwo_run "$kwo")")
  P+=("$(py_run)")
  # shellcheck disable=SC2086
  [ -n "${before:-}" ] && B+=("$(kwo_run $before)")
done
col() {  # column rows... -> the column's values
  local c=$1
  shift
  printf '%s\n' "$@" | awk -v c="$c" '{ print $c }'
}
ratios() {  # column rows-a rows-b -> the pairs' a/b ratios
  local c=$1 i
  local -n a=$2 b=$3
  for ((i = 0; i < pairs; i++)); do
    awk -v x="$(col "$c" "${a[$i]}")" -v y="$(col "$c" "${b[$i]}")" 'BEGIN { print x / y }'
  done
}
printf 'n = %d, medians of %d pairs\n' "$n" "$pairs"
printf '%-30s %10s %10s %9s %10s %11s\n' "" kwo python kwo/py before kwo/before
names=("SAVE, CPU s" "RESTORE + first use, CPU s" "SAVE, wall s" "RESTORE + first use, wall s")
for c in 1 2 3 4; do
  b="" r=""
  if [ -n "${before:-}" ]; then
    b=$(printf '%.4f' "$(median $(col $c "${B[@]}"))")
    r=$(printf '%.2f' "$(median $(ratios $c K B))")
  fi
  printf '%-30s %10.4f %10.4f %9.2f %10s %11s\n' "${names[$((c - 1))]}" "$(median $(col $c "${K[@]}"))" \
    "$(median $(col $c "${P[@]}"))" "$(median $(ratios $c K P))" "$b" "$r"
done

[ "${callgrind:-}" = 1 ] || exit 0
m=30000
kwo_ir() {  # routine command... -> instructions inside it
  local r=$1 f=$tmp/c.sav
  shift
  rm -f "$f"
  rm -f "$tmp"/cg.*
  # Children traced: a build given as `env VAR=... kwo` runs in the process env becomes.
  KWO_PATH="$here:<KWO_DEFAULT>" valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$tmp/cg.%p" \
    --toggle-collect="*${r}*" "$@" -quiet \
    -e "l = list() & for i = 0, $((m - 1)) do l.add, hash('a', i, 'b', 'x', 'c', 1.5) & save, l, filename='$f' & restore, '$f' & x = l[0, 'a']" >/dev/null 2>&1
  cat "$tmp"/cg.* | awk '/^summary:/ { if ($2 > n) n = $2 } END { print n + 0 }'
}
py_ir() {  # steps (0 make, 1 and dump, 2 and load) -> instructions of the whole process
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cgp" "$py" - "$tmp/c.pkl" "$m" "$1" >/dev/null 2>&1 <<'PY'
import pickle, sys
name, n, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
l = [{'a': i, 'b': 'x', 'c': 1.5} for i in range(n)]
if steps >= 1:
    with open(name, 'wb') as f:
        pickle.dump(l, f)
if steps >= 2:
    with open(name, 'rb') as f:
        pickle.load(f)
PY
  awk '/^summary:/ { print $2 }' "$tmp/cgp"
}
p0=$(py_ir 0) p1=$(py_ir 1) p2=$(py_ir 2)
printf '\ninstructions, %d HASHes (callgrind)\n' "$m"
printf '%-10s %14s %14s\n' "" SAVE RESTORE
printf '%-10s %14d %14d\n' kwo "$(kwo_ir save_rtn "$kwo")" "$(kwo_ir restore_rtn "$kwo")"
# shellcheck disable=SC2086
[ -n "${before:-}" ] && printf '%-10s %14d %14d\n' before "$(kwo_ir save_rtn $before)" "$(kwo_ir restore_rtn $before)"
printf '%-10s %14d %14d\n' python "$((p1 - p0))" "$((p2 - p1))"
