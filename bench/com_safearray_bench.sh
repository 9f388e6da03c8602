#!/usr/bin/env bash
# The COM layer's SAFEARRAY conversion beside NumPy: a 10^4 x 10^4 VT_R4
# array with the majority flag into a FLOAT array and back, each direction
# against np.ascontiguousarray(x.T) of a float32 array of the same size (best
# of three each). Usage: com_safearray_bench.sh build/bin/com_safearray_bench
set -eu
prog=${1:?usage: com_safearray_bench.sh path/to/com_safearray_bench}
ours=$("$prog" 10000)
numpy=$(/usr/bin/python3 - <<'PY'
import time, numpy as np
x = (np.arange(10**8, dtype=np.int64) % 1000003).astype(np.float32).reshape(10**4, 10**4)
best = 1e9
for _ in range(3):
    t = time.perf_counter(); y = np.ascontiguousarray(x.T); best = min(best, time.perf_counter() - t); del y
print("%.4f" % best)
PY
)
to_array=$(echo "$ours" | awk '/^to_array/ {print $2}')
to_sa=$(echo "$ours" | awk '/^to_safearray/ {print $2}')
echo "SAFEARRAY -> FLOAT array: ${to_array} s; FLOAT array -> SAFEARRAY: ${to_sa} s; NumPy transposed copy: ${numpy} s"
awk -v a="$to_array" -v b="$to_sa" -v n="$numpy" 'BEGIN { printf "ratios (NumPy / ours): %.1f and %.1f\n", n / a, n / b }'
