#!/usr/bin/env bash
# Times the interpreter benchmarks beside CPython doing the same loops and
# prints the ratios. Each figure is the best of $tries runs (default 5) of the
# whole process, in CPU seconds (user + system, steadier than wall time on a
# shared machine; wall seconds for the two array rows, which kwo splits over
# its thread pool), with the start-up time of an empty program subtracted.
# Python runs each loop at module level and, where the kwo program runs its
# loop inside a procedure, also inside a function (where CPython is faster).
# Usage: bench/run_bench.sh [path/to/kwo [name ...]]  (names: the .pro files
# without extension; default all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
shift || true
only=" $* "
py=/usr/bin/python3
tries=${tries:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

calc() { awk "BEGIN { print $1 }"; }
min() { printf '%s\n' "$@" | sort -g | head -n 1; }
cpu() {  # command... -> CPU seconds of one run (wall seconds when timer=wall)
  local TIMEFORMAT='%3U %3S %3R' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  set -- $t
  if [ "${timer:-cpu}" = wall ]; then echo "$3"; else calc "$1 + $2"; fi
}
run_kwo() { (cd "$here" && printf '.run %s\nexit\n' "$1" | KWO_PATH="$here" "$kwo" -quiet); }
best() {  # command... -> best of $tries
  local r=() i
  for ((i = 0; i < tries; i++)); do r+=("$(cpu "$@")"); done
  min "${r[@]}"
}

printf 'x = 0\nend\n' > "$tmp/empty.pro"
base=$(best run_kwo "$tmp/empty.pro")
pybase=$(best $py -c 'pass')
wbase=$(timer=wall best run_kwo "$tmp/empty.pro")
wpybase=$(timer=wall best $py -c 'pass')

# Python code run inside a function instead of at module level.
in_function() { printf 'def main():\n%s\nmain()\n' "$(printf '%s\n' "$1" | sed 's/^/    /')"; }

bench() {  # name python_code [in_procedure]
  local name=$1 code=$2 k p f=""
  [[ "$only" == "  " || "$only" == *" $name "* ]] || return 0
  local kb=$base pb=$pybase
  if [ "${timer:-cpu}" = wall ]; then kb=$wbase; pb=$wpybase; fi
  k=$(calc "$(best run_kwo "$name.pro") - $kb")
  p=$(calc "$(best $py -c "$code") - $pb")
  if [ -n "${3:-}" ]; then
    f=$(calc "$(best $py -c "$(in_function "$code")") - $pb")
    f=$(printf '   in a function %7.3f s  %5.2fx' "$f" "$(calc "$f / $k")")
  fi
  printf '%-18s kwo %7.3f s   python %7.3f s  %5.2fx%s\n' "$name" "$k" "$p" "$(calc "$p / $k")" "$f"
}

bench loop_sum $'s = 0\nfor i in range(10**7): s += i'
bench loop_call $'def add1(a, b):\n    return a + b\ns = 0\nfor i in range(10**7): s = add1(s, i)'
timer=wall bench array_ops $'import numpy as np\na = np.arange(10**7, dtype=np.float32)\nb = a * 2.0\nfor k in range(20): c = a * b + a'
timer=wall bench total_where $'import numpy as np\na = np.arange(10**8, dtype=np.float32) % 1000\nt = a.sum()\nimax = a.argmax(); m = a[imax]; imin = a.argmin(); mn = a[imin]\nw = np.flatnonzero(a > 500); n = w.size'

# Structure tags and method calls, 10^7 times each.
pyobj=$'class S:\n    pass\ns = S(); s.a = 1; s.b = 2.0\n'
bench struct_read "${pyobj}"$'for i in range(10**7): x = s.a' proc
bench struct_write "${pyobj}"$'for i in range(10**7): s.a = i' proc
pymeth=$'class O:\n    def __init__(self): self.a = 1\n    def get(self): return self.a\no = O()\nfor i in range(10**7): x = o.get()'
bench method_call "$pymeth" proc
bench method_call_main "$pymeth"

# Recursion, keyword calls and FOREACH.
bench fib $'def fib(n):\n    if n < 2: return n\n    return fib(n - 1) + fib(n - 2)\nfor k in range(10): x = fib(27)'
bench call_keywords $'def f(a, b, key=None, flag=None):\n    pass\ns = 0\nfor i in range(10**7): f(s, i, key=1)' proc
bench foreach $'a = list(range(10**6))\ns = 0\nfor k in range(10):\n    for x in a: s += x'
