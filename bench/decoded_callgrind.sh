#!/usr/bin/env bash
# Instructions per iteration of the interpreter benchmarks under callgrind:
# each program's loop counts (9999999L, 27L for FIB) are cut down to n
# iterations (FIB(20) against FIB(10), per call), and the run of the same
# program with one iteration is subtracted, so start-up and set-up are left
# out. Prints "name instructions-per-iteration"; with keep=DIR the callgrind
# outputs stay there for callgrind_annotate; with split=N each row is followed
# by its N costliest places in the source (bench/cost_split.py). The
# collection rows (coll_*) are named explicitly.
# Usage: bench/decoded_callgrind.sh [path/to/kwo [name ...]] (n=100000 default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(loop_call_proc fib method_expr call_keywords foreach_proc call_builtin_proc subscript_proc method_self_proc)
n=${n:-100000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=${keep:-$tmp}
mkdir -p "$out"

count() {  # name program-file tag -> instructions of the whole run
  local f=$2 log="$out/$1.$3.cg"
  (cd "$(dirname "$f")" && printf '.run %s\nexit\n' "$f" |
    KWO_PATH="$(dirname "$f"):$here:<KWO_DEFAULT>" HOME="$tmp" valgrind --tool=callgrind --callgrind-out-file="$log" \
      "$kwo" -quiet >/dev/null 2>&1)
  awk '/^summary:/ { print $2 }' "$log"
}

for name in "${names[@]}"; do
  src="$here/$name.pro"
  big="$tmp/big/$name.pro" small="$tmp/small/$name.pro"
  mkdir -p "$tmp/big" "$tmp/small"
  if [ "$name" = fib ]; then
    sed 's/27L/20L/; s/k = 1, 10/k = 1, 1/' "$src" >"$big"
    sed 's/27L/10L/; s/k = 1, 10/k = 1, 1/' "$src" >"$small"
    per=$((21891 - 177))
  elif [ "$name" = foreach_proc ]; then
    sed "s/lindgen(1000000)/lindgen($n)/; s/k = 1, 10/k = 1, 1/" "$src" >"$big"
    sed "s/lindgen(1000000)/lindgen(1)/; s/k = 1, 10/k = 1, 1/" "$src" >"$small"
    per=$((n - 1))
  elif [ "$name" = subscript_proc ]; then
    sed "s/9999L/$((n / 1000 - 1))L/" "$src" >"$big"
    sed "s/9999L/0L/" "$src" >"$small"
    per=$((n - 1000))
  elif [[ "$name" == coll_* ]]; then
    # The collection loops: the data keeps its size (n entries) and each
    # element loop runs n times against once (FOREACH over a one-entry
    # ORDEREDHASH), so per is instructions per element of all the loops.
    sed -E "s/= (1000000|200000)L$/= ${n}L/" "$src" >"$big"
    sed -E "s/= (1000000|200000)L$/= ${n}L/; s/for i = 0L, n - 1 do/for i = 0L, 0L do/;
      s/foreach v, (h|o), k do/foreach v, orderedhash('k0', 0), k do/" "$src" >"$small"
    per=$((n - 1))
  else
    sed "s/9999999L/$((n - 1))L/g" "$src" >"$big"
    sed "s/9999999L/0L/g" "$src" >"$small"
    per=$((n - 1))
  fi
  b=$(count "$name" "$big" big)
  s=$(count "$name" "$small" small)
  awk -v b="$b" -v s="$s" -v p="$per" -v name="$name" 'BEGIN { printf "%-20s %.0f\n", name, (b - s) / p }'
  if [ -n "${split:-}" ]; then
    python3 "$here/cost_split.py" "$out/$name.big.cg" "$out/$name.small.cg" "$per" "$split"
  fi
done
