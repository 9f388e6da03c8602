#!/usr/bin/env bash
# Printing 10^6 formatted numbers to a pseudo-terminal and to a file, beside
# a Python print loop doing the same. The time is the wall clock from start
# to the last byte read (start-up included for both; it is small beside the
# printing). Every figure is the best of $tries runs.
# Usage: bench/print_bench.sh [path/to/kwo [count]]   (default count 10^6)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
n=${2:-1000000}
py=/usr/bin/python3
tries=${tries:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp

kwo_cmd=("$kwo" -quiet -e "print, findgen($n), format=\"(F12.3)\"")
py_cmd=("$py" -c "
for i in range($n):
    print('%12.3f' % float(i))")

best() {  # mode outfile command... -> "seconds bytes" of the fastest run
  local mode=$1 out=$2 r best_s= bytes=
  shift 2
  for ((i = 0; i < tries; i++)); do
    r=$("$py" "$here/print_bench_pty.py" "$mode" "$out" -- "$@")
    read -r s b <<<"$r"
    if [[ -z $best_s ]] || awk "BEGIN { exit !($s < $best_s) }"; then best_s=$s; fi
    bytes=$b
  done
  echo "$best_s $bytes"
}

printf '%-34s %10s %10s %12s\n' "print $n numbers, F12.3" kwo python python/kwo
for mode in pty file; do
  read -r ks kb <<<"$(best "$mode" "$tmp/kwo.txt" "${kwo_cmd[@]}")"
  read -r ps pb <<<"$(best "$mode" "$tmp/py.txt" "${py_cmd[@]}")"
  if [[ $mode == file ]] && ! cmp -s "$tmp/kwo.txt" "$tmp/py.txt"; then
    echo "the two files differ" >&2
    exit 1
  fi
  (( kb == pb )) || { echo "byte counts differ on $mode: kwo $kb, python $pb" >&2; exit 1; }
  printf '%-34s %9.3fs %9.3fs %11.2fx\n' "to a $( [[ $mode == pty ]] && echo pseudo-terminal || echo file )" "$ks" "$ps" \
    "$(awk "BEGIN { print $ps / $ks }")"
done
