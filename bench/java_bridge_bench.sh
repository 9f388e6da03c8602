#!/usr/bin/env bash
# Times the Java bridge (KWOJAVAOBJECT) beside JPype (Debian's python3-jpype
# under /usr/bin/python3) on the same JDK: a static and an instance method
# call, making a java.lang.String, a 10^6-element int array to Java and back
# (Arrays.copyOf: the argument goes to int[], the int[] result comes back, and
# KWO also reads the argument array back into its variable), and the first
# Java object of a process with the virtual machine's start. Each figure is
# the best of $tries runs.
# Usage: bench/java_bridge_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
tries=${tries:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp"
jvm=/usr/lib/jvm/default-java/lib/server/libjvm.so
jpype_jar=/usr/share/java/org.jpype.jar

cat > "$tmp/jb_run.pro" <<'PRO'
; Prints "<case> <seconds per operation>" for each case.
pro jb_run
  n = 200000L
  m = obj_new('KWOJAVAOBJECT$STATIC$M', 'java.lang.Math')
  s = obj_new('KWOJAVAOBJECT$JSTR', 'java.lang.String', 'hello')
  v = m->max(3L, 7L) & v = s->length()
  t = systime(/seconds)
  for i = 0L, n - 1 do v = m->max(3L, 7L)
  print, 'static_call ', (systime(/seconds) - t) / n
  t = systime(/seconds)
  for i = 0L, n - 1 do v = s->length()
  print, 'instance_call ', (systime(/seconds) - t) / n
  t = systime(/seconds)
  for i = 0L, n - 1 do o = obj_new('KWOJAVAOBJECT$JSTR', 'java.lang.String', 'hello')
  print, 'new_string ', (systime(/seconds) - t) / n
  a = obj_new('KWOJAVAOBJECT$STATIC$A', 'java.util.Arrays')
  x = lindgen(1000000)
  y = a->copyOf(x, 1000000L)
  best = 1d9
  for k = 0, 4 do begin
    t = systime(/seconds)
    for j = 0, 9 do y = a->copyOf(x, 1000000L)
    best = best < (systime(/seconds) - t) / 10
  endfor
  print, 'array_round_trip ', best
end
PRO
cat > "$tmp/jb_first.pro" <<'PRO'
s = obj_new('KWOJAVAOBJECT$JSTR', 'java.lang.String', 'hello')
end
PRO
cat > "$tmp/jb_empty.pro" <<'PRO'
end
PRO
cat > "$tmp/jp_run.py" <<PY
import sys, time
import numpy as np
import jpype
jpype.startJVM("$jvm", "-Djava.class.path=$jpype_jar", convertStrings=False)
M = jpype.JClass("java.lang.Math")
S = jpype.JClass("java.lang.String")
A = jpype.JClass("java.util.Arrays")
def run():
    n = 200000
    s = S("hello")
    t = time.perf_counter()
    for i in range(n): v = M.max(3, 7)
    print("static_call", (time.perf_counter() - t) / n)
    t = time.perf_counter()
    for i in range(n): v = s.length()
    print("instance_call", (time.perf_counter() - t) / n)
    t = time.perf_counter()
    for i in range(n): o = S("hello")
    print("new_string", (time.perf_counter() - t) / n)
    x = np.arange(1000000, dtype=np.int32)
    best = 1e9
    for k in range(5):
        t = time.perf_counter()
        for j in range(10): y = np.array(A.copyOf(jpype.JArray(jpype.JInt)(x), 1000000))
        best = min(best, (time.perf_counter() - t) / 10)
    print("array_round_trip", best)
run()
PY
cat > "$tmp/jp_first.py" <<PY
import jpype
jpype.startJVM("$jvm", "-Djava.class.path=$jpype_jar", convertStrings=False)
s = jpype.JClass("java.lang.String")("hello")
PY
cat > "$tmp/jp_empty.py" <<PY
import jpype
PY

# best CASE < outputs: the smallest figure of each case over the runs
best() { awk '{ if (!($1 in b) || $2 < b[$1]) b[$1] = $2 } END { for (k in b) print k, b[k] }' | sort; }
wall() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
minof() { sort -g | head -1; }

for i in $(seq "$tries"); do (cd "$tmp" && "$kwo" -quiet -e jb_run 2>/dev/null | awk 'NF == 2'); done | best > "$tmp/kwo.txt"
for i in $(seq "$tries"); do "$py" "$tmp/jp_run.py"; done | best > "$tmp/jp.txt"
k_first=$(for i in $(seq "$tries"); do wall "$kwo" -quiet "$tmp/jb_first.pro"; done | minof)
k_empty=$(for i in $(seq "$tries"); do wall "$kwo" -quiet "$tmp/jb_empty.pro"; done | minof)
p_first=$(for i in $(seq "$tries"); do wall "$py" "$tmp/jp_first.py"; done | minof)
p_empty=$(for i in $(seq "$tries"); do wall "$py" "$tmp/jp_empty.py"; done | minof)
echo "first_object $(echo "$k_first - $k_empty" | bc)" >> "$tmp/kwo.txt"
echo "first_object $(echo "$p_first - $p_empty" | bc)" >> "$tmp/jp.txt"

printf '%-18s %12s %12s %8s\n' case kwo jpype 'jpype/kwo'
join <(sort "$tmp/kwo.txt") <(sort "$tmp/jp.txt") | while read -r name k p; do
  awk -v n="$name" -v k="$k" -v p="$p" 'BEGIN {
    u = (k < 0.001) ? 1e6 : 1e3; unit = (k < 0.001) ? "us" : "ms"
    printf "%-18s %9.3f %s %9.3f %s %8.2f\n", n, k * u, unit, p * u, unit, p / k }'
done
