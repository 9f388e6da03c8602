#!/usr/bin/env bash
# Times the interpreter benchmarks beside CPython doing the same loops and
# prints the ratios. Each figure is the best of $tries runs (default 5) of the
# whole process, in CPU seconds (user + system, steadier than wall time on a
# shared machine; wall seconds for the two array rows, which kwo splits over
# its thread pool), with the start-up time of an empty program subtracted.
# Python runs each loop at module level and, where the kwo program runs its
# loop inside a procedure, also inside a function (where CPython is faster).
# The like-with-like rows at the end put kwo code inside a procedure or a
# function of its own beside Python inside a function and Lua 5.4 (a register
# machine) inside a function with local variables.
# Usage: bench/run_bench.sh [path/to/kwo [name ...]]  (names: the .pro files
# without extension; default all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
shift || true
only=" $* "
py=/usr/bin/python3
lua=$(command -v lua5.4 || true)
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
luabase=0
[ -n "$lua" ] && luabase=$(best "$lua" -e '')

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

# Like with like: each program's loop inside a routine of its own.
like() {  # name python_code lua_code
  local name=$1 k p l=""
  [[ "$only" == "  " || "$only" == *" $name "* ]] || return 0
  # The three take turns, so a drift of the shared machine's speed falls on
  # all of them alike rather than on whichever ran last.
  local i kr=() pr=() lr=() code
  code=$(in_function "$2")
  for ((i = 0; i < tries; i++)); do
    kr+=("$(cpu run_kwo "$name.pro")")
    pr+=("$(cpu $py -c "$code")")
    [ -z "$lua" ] || lr+=("$(cpu "$lua" -e "$3")")
  done
  k=$(calc "$(min "${kr[@]}") - $base")
  p=$(calc "$(min "${pr[@]}") - $pybase")
  if [ -n "$lua" ]; then
    l=$(calc "$(min "${lr[@]}") - $luabase")
    l=$(printf '   lua %7.3f s  %5.2fx' "$l" "$(calc "$l / $k")")
  fi
  printf '%-18s kwo %7.3f s   python %7.3f s  %5.2fx%s\n' "$name" "$k" "$p" "$(calc "$p / $k")" "$l"
}
echo "like with like (kwo in a procedure, Python in a function, Lua in a function):"
like loop_sum_proc $'s = 0\nfor i in range(10**7): s += i' \
  $'local function main()\n  local s = 0\n  for i = 0, 9999999 do s = s + i end\nend\nmain()'
like loop_call_proc $'def cadd(a, b):\n    return a + b\ns = 0\nfor i in range(10**7): s = cadd(s, i)' \
  $'local function cadd(a, b) return a + b end\nlocal function main()\n  local s = 0\n  for i = 0, 9999999 do s = cadd(s, i) end\nend\nmain()'
like fib $'def fib(n):\n    if n < 2: return n\n    return fib(n - 1) + fib(n - 2)\nfor k in range(10): x = fib(27)' \
  $'local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\nlocal function main()\n  local x\n  for k = 1, 10 do x = fib(27) end\nend\nmain()'
like linrec $'def linrecf(n):\n    if n < 1: return 0\n    return linrecf(n - 1) + 1\nfor k in range(53680): x = linrecf(30)' \
  $'local function linrecf(n)\n  if n < 1 then return 0 end\n  return linrecf(n - 1) + 1\nend\nlocal function main()\n  local x\n  for k = 1, 53680 do x = linrecf(30) end\nend\nmain()'
like method_expr $'class O:\n    def __init__(self): self.a = 1\n    def get(self): return self.a + 0\no = O()\nfor i in range(10**7): x = o.get()' \
  $'local O = {}\nO.__index = O\nfunction O:get() return self.a + 0 end\nlocal function main()\n  local o = setmetatable({a = 1}, O)\n  local x\n  for i = 0, 9999999 do x = o:get() end\nend\nmain()'
# Lua has no keyword parameters: the same four parameters bound by position.
like call_keywords $'def f(a, b, key=None, flag=None):\n    pass\ns = 0\nfor i in range(10**7): f(s, i, key=1)' \
  $'local function f(a, b, key, flag) end\nlocal function main()\n  local s = 0\n  for i = 0, 9999999 do f(s, i, 1, nil) end\nend\nmain()'
like foreach_proc $'a = list(range(10**6))\ns = 0\nfor k in range(10):\n    for x in a: s += x' \
  $'local function main()\n  local a = {}\n  for i = 1, 1000000 do a[i] = i - 1 end\n  local s = 0\n  for k = 1, 10 do\n    for _, x in ipairs(a) do s = s + x end\n  end\nend\nmain()'
like call_builtin_proc $'a = list(range(10))\ns = 0\nfor i in range(10**7): s = abs(i) - s\nn = 0\nfor i in range(10**7): n = len(a) + n' \
  $'local function main()\n  local a = {}\n  for i = 1, 10 do a[i] = i end\n  local abs = math.abs\n  local s = 0\n  for i = 0, 9999999 do s = abs(i) - s end\n  local n = 0\n  for i = 0, 9999999 do n = #a + n end\nend\nmain()'
like subscript_proc $'a = list(range(1000))\nb = [0] * 1000\ns = 0\nfor k in range(10000):\n    for i in range(1000):\n        s += a[i]\n        b[i] = s' \
  $'local function main()\n  local a, b = {}, {}\n  for i = 1, 1000 do a[i] = i - 1; b[i] = 0 end\n  local s = 0\n  for k = 1, 10000 do\n    for i = 1, 1000 do\n      s = s + a[i]\n      b[i] = s\n    end\n  end\nend\nmain()'
like method_self_proc $'class O:\n    def __init__(self): self.a = 1; self.b = 2\n    def inner(self): return self.b\n    def outer(self): return self.inner() + self.a\no = O()\nfor i in range(10**7): x = o.outer()' \
  $'local O = {}\nO.__index = O\nfunction O:inner() return self.b end\nfunction O:outer() return self:inner() + self.a end\nlocal function main()\n  local o = setmetatable({a = 1, b = 2}, O)\n  local x\n  for i = 0, 9999999 do x = o:outer() end\nend\nmain()'
# Collections: HASH stores and reads by subscript, FOREACH over an
# ORDEREDHASH, LIST appends (10^6 each), and the four in one routine
# (2x10^5 each); Python dictionaries and lists, Lua tables.
pykeys=$'keys = [\'k%d\' % i for i in range(n)]'
luakeys=$'  local keys = {}\n  for i = 0, n - 1 do keys[i + 1] = "k" .. i end\n'
like coll_hash_store_proc $'n = 10**6\n'"$pykeys"$'\nh = {}\nfor i in range(n): h[keys[i]] = i' \
  $'local function main()\n  local n = 1000000\n'"$luakeys"$'  local h = {}\n  for i = 0, n - 1 do h[keys[i + 1]] = i end\nend\nmain()'
like coll_hash_read_proc $'n = 10**6\n'"$pykeys"$'\nh = dict(zip(keys, range(n)))\nfor i in range(n): v = h[keys[i]]' \
  $'local function main()\n  local n = 1000000\n'"$luakeys"$'  local h = {}\n  for i = 0, n - 1 do h[keys[i + 1]] = i end\n  local v\n  for i = 0, n - 1 do v = h[keys[i + 1]] end\nend\nmain()'
like coll_ohash_foreach_proc $'n = 10**6\n'"$pykeys"$'\nh = dict(zip(keys, range(n)))\nfor k, v in h.items(): pass' \
  $'local function main()\n  local n = 1000000\n'"$luakeys"$'  local h = {}\n  for i = 0, n - 1 do h[keys[i + 1]] = i end\n  for k, v in pairs(h) do end\nend\nmain()'
like coll_list_add_proc $'n = 10**6\nl = []\nfor i in range(n): l.append(float(i))' \
  $'local function main()\n  local l = {}\n  for i = 0, 999999 do l[#l + 1] = i + 0.0 end\nend\nmain()'
like coll_mixed_proc $'n = 200000\n'"$pykeys"$'\nh = {}\nfor i in range(n): h[keys[i]] = i\ns = 0\nfor i in range(n): s += h[keys[i]]\no = dict(zip(keys, range(n)))\nfor k, v in o.items(): s -= v\nl = []\nfor i in range(n): l.append(float(i))' \
  $'local function main()\n  local n = 200000\n'"$luakeys"$'  local h = {}\n  for i = 0, n - 1 do h[keys[i + 1]] = i end\n  local s = 0\n  for i = 0, n - 1 do s = s + h[keys[i + 1]] end\n  local o = {}\n  for i = 0, n - 1 do o[keys[i + 1]] = i end\n  for k, v in pairs(o) do s = s - v end\n  local l = {}\n  for i = 0, n - 1 do l[#l + 1] = i + 0.0 end\nend\nmain()'

# The interpreter's goal rows, whole processes (start-up included on both
# sides): kwo, Python inside a function and Lua in turn, pinned to one core
# (cpu=N, default 2, when taskset is there), $tries rounds; each row prints
# the median of the per-round ratios CPython / kwo and Lua / kwo. Each
# interpreter starts as itself, with no shell around it: kwo runs the row's
# procedure, which the path finds and compiles, as Python and Lua run their
# code.
pinned() { if command -v taskset >/dev/null; then taskset -c "${cpu:-2}" "$@"; else "$@"; fi; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
goal() {  # name python_code lua_code
  local name=$1 i k p l pr=() lr=() ks=()
  [[ "$only" == "  " || "$only" == *" $name "* ]] || return 0
  local code
  code=$(in_function "$2")
  for ((i = 0; i < tries; i++)); do
    k=$(cd "$here" && KWO_PATH="$here" cpu pinned "$kwo" -quiet -e "$name")
    p=$(cpu pinned $py -c "$code")
    ks+=("$k")
    pr+=("$(calc "$p / $k")")
    if [ -n "$lua" ]; then
      l=$(cpu pinned "$lua" -e "$3")
      lr+=("$(calc "$l / $k")")
    fi
  done
  l=""
  [ -z "$lua" ] || l=$(printf '   lua / kwo %5.2f' "$(median "${lr[@]}")")
  printf '%-18s kwo %7.3f s   python / kwo %5.2f%s\n' "$name" "$(median "${ks[@]}")" "$(median "${pr[@]}")" "$l"
}
echo "goal rows (whole processes, medians of rounds taken in turn):"
goal goal_call $'def cadd(a, b):\n    return a + b\ns = 0\nfor i in range(3 * 10**6): s = cadd(s, i)' \
  $'local function cadd(a, b) return a + b end\nlocal function main()\n  local s = 0\n  for i = 0, 2999999 do s = cadd(s, i) end\nend\nmain()'
goal goal_fib $'def fib(n):\n    if n < 2: return n\n    return fib(n - 1) + fib(n - 2)\nx = fib(30)' \
  $'local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\nlocal function main()\n  local x = fib(30)\nend\nmain()'
goal goal_method $'class O:\n    def __init__(self): self.a = 1\n    def get(self): return self.a + 0\no = O()\nfor i in range(3 * 10**6): x = o.get()' \
  $'local O = {}\nO.__index = O\nfunction O:get() return self.a + 0 end\nlocal function main()\n  local o = setmetatable({a = 1}, O)\n  local x\n  for i = 0, 2999999 do x = o:get() end\nend\nmain()'
goal goal_sum $'s = 0\nfor i in range(3 * 10**7): s += i' \
  $'local function main()\n  local s = 0\n  for i = 0, 29999999 do s = s + i end\nend\nmain()'
