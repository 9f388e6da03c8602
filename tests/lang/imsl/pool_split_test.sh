#!/usr/bin/env bash
# Procedures whose element loops are split over the thread pool give the
# same values, messages and status with one thread and with several (the
# pool's minimum lowered so that small inputs are split too): MATHSTAT_135
# with alerts in many slices and a terminal error in one, and a row over
# Arb (whose caches must serve several threads at once).
. "$(dirname "$0")/../lib/testlib.sh"
cat > "$work/split.pro" <<'PRO'
n = 30000L
x = -190.25d + dindgen(n) * (400d / n)
x[n / 2] = 175.5d
r = dblarr(n) & s = 7L
catch, e
if e eq 0 then MATHSTAT_135, 5L, s, x, n, 0L, 'GAMMA', r else print, 'caught ', !error_state.msg
catch, /cancel
print, 'gamma', s, total(finite(r)), r[lindgen(300) * 100 + 3], format='(a, i3, 301g25.17)'
y = float(x) & f = fltarr(n)
MATHSTAT_135, 4L, s, y, n, 0L, 'ERFC', f
print, 'erfc', s, f[lindgen(300) * 100 + 7], format='(a, i3, 300g16.8)'
k = dindgen(2000) * 0.01d - 3d & rk = dblarr(2000)
MATHSTAT_135, 5L, s, k, 2000L, 0L, 'KELVIN_BER0', rk
print, 'ber0', s, total(finite(rk)), rk[lindgen(100) * 20 + 3], format='(a, i3, 101g25.17)'
print, 'done'
end
PRO
run() { printf '%s\n' ".run $work/split.pro" | KWO_CPU_TPOOL_NTHREADS=$1 KWO_CPU_TPOOL_MIN_ELTS=2 timeout 120 "$KWO" -quiet 2>&1; }
one=$(run 1)
expect "the loop ran to its end" "^done$" "$one"
expect "alerts of the underflows" "Alert: MATH_UNDERFLOW" "$one"
expect "the overflow ends the call" "Terminal error: MATH_OVERFLOW" "$one"
for t in 3 8; do
  same "$(run $t)" "$one" "$t threads"
done
finish
