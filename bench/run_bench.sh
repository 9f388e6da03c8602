#!/usr/bin/env bash
# Times the interpreter benchmarks beside CPython doing the same loops and
# prints the ratio. Start-up time is measured with an empty program and
# subtracted. Usage: bench/run_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
time_kwo() {  # file -> seconds
  local t0 t1
  t0=$(now)
  (cd "$here" && printf '.run %s\nexit\n' "$1" | KWO_PATH="$here" "$kwo" -quiet >/dev/null)
  t1=$(now)
  calc "$t1 - $t0"
}
time_py() {
  local t0 t1
  t0=$(now); $py -c "$1"; t1=$(now)
  calc "$t1 - $t0"
}

printf 'x = 0\nend\n' > /tmp/kwo_bench_empty.pro
base=$(time_kwo /tmp/kwo_bench_empty.pro)
pybase=$(time_py 'pass')

report() {  # name kwo_seconds py_seconds
  printf '%-28s kwo %8.3f s   python %8.3f s   python/kwo %5.2fx\n' "$1" "$2" "$3" "$(calc "$3 / $2")"
}

k=$(calc "$(time_kwo loop_sum.pro) - $base")
p=$(calc "$(time_py $'s = 0\nfor i in range(10**7): s += i') - $pybase")
report "for loop, s += i" "$k" "$p"

k=$(calc "$(time_kwo loop_call.pro) - $base")
p=$(calc "$(time_py $'def add1(a, b):\n    return a + b\ns = 0\nfor i in range(10**7): s = add1(s, i)') - $pybase")
report "for loop, function call" "$k" "$p"

k=$(calc "$(time_kwo array_ops.pro) - $base")
p=$(calc "$(time_py $'import numpy as np\na = np.arange(10**7, dtype=np.float32)\nb = a * 2.0\nfor k in range(20): c = a * b + a') - $pybase")
report "array a*b+a, 10^7, x20" "$k" "$p"

k=$(calc "$(time_kwo total_where.pro) - $base")
p=$(calc "$(time_py $'import numpy as np\na = np.arange(10**8, dtype=np.float32) % 1000\nt = a.sum()\nimax = a.argmax(); m = a[imax]; imin = a.argmin(); mn = a[imin]\nw = np.flatnonzero(a > 500); n = w.size') - $pybase")
report "TOTAL/MAX/MIN/WHERE, 10^8" "$k" "$p"

# Structure tags and method calls: kwo inside a procedure, Python at module
# level like the rows above, 10^7 times each.
pyobj=$'class S:\n    pass\ns = S(); s.a = 1; s.b = 2.0\n'
k=$(calc "$(time_kwo struct_read.pro) - $base")
p=$(calc "$(time_py "${pyobj}"$'for i in range(10**7): x = s.a') - $pybase")
report "tag read, x = s.a" "$k" "$p"

k=$(calc "$(time_kwo struct_write.pro) - $base")
p=$(calc "$(time_py "${pyobj}"$'for i in range(10**7): s.a = i') - $pybase")
report "tag write, s.a = i" "$k" "$p"

k=$(calc "$(time_kwo method_call.pro) - $base")
p=$(calc "$(time_py $'class O:\n    def __init__(self): self.a = 1\n    def get(self): return self.a\no = O()\nfor i in range(10**7): x = o.get()') - $pybase")
report "method call, x = o->get()" "$k" "$p"
