#!/usr/bin/env bash
# Procedures whose element loops are split over the thread pool give the
# same values, messages and status with one thread and with several (the
# pool's minimum lowered so that small inputs are split too): MATHSTAT_135
# with alerts in many slices and a terminal error in one, and a row over
# Arb (whose caches must serve several threads at once); ranks with ties
# (MATHSTAT_183, sorted in pieces and merged) and a regression (162, its
# reflections spread over the threads) and simple statistics (187, summed
# by blocks of rows).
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
n = 100000L
v = double(long(sin(dindgen(n) * 0.37d) * 3000)) + (dindgen(n) mod 7 eq 0) * 0.25d
v[17] = !values.d_nan
rr = dblarr(n)
MATHSTAT_183, 5L, s, v, n, 0L, 0L, 0L, 0L, 0L, 0L, 1L, 0L, 0L, 0L, 0d, rr
print, 'ranks', s, rr[lindgen(500) * 200 + 17], format='(a, i3, 500g25.17)'
w = where(finite(v), mv) & o = sort(v[w]) & sv = (v[w])[o] & sr = (rr[w])[o]
up = min(sr[1:*] - sr[0:mv - 2]) ge 0 && total(sr, /double) eq mv * (mv + 1d) / 2
same = (sv[1:*] ne sv[0:mv - 2]) or (sr[1:*] eq sr[0:mv - 2])
print, 'ranks in order', up, min(same), ~finite(rr[17])
rr = dblarr(n)
MATHSTAT_183, 5L, s, v, n, 0L, 0L, 0L, 0L, 0L, 0L, 1L, 0L, 0L, 0L, 0.3d, rr
print, 'fuzz', s, rr[lindgen(500) * 200 + 11], format='(a, i3, 500g25.17)'
m = 20000L & c = 6L
xr = sin(dindgen(c, m) * 0.37d) + cos(dindgen(c, m) * 0.0011d)
yr = reform(xr[0, *] * 2d - xr[3, *] + 0.5d * sin(dindgen(m)), m)
coef = dblarr(c + 1)
MATHSTAT_162, 5L, s, xr, yr, m, c, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, coef
print, 'regress', s, coef, format='(a, i3, 7g25.17)'
m = 200000L
xs = sin(dindgen(3, m) * 0.37d) * 100d + 3d & xs[1, 77] = !values.d_nan
ws = 1d + (dindgen(m) mod 3)
st = dblarr(15 * 3)
MATHSTAT_187, 5L, s, xs, m, 3L, 95d, 95d, nix, nix, nix, 1L, ws, st
print, 'simplestat', s, st, format='(a, i3, 45g25.17)'
c0 = reform(xs[0, *]) & wm = total(c0 * ws, /double) / total(ws, /double)
print, 'weighted mean', abs(st[0] - wm) lt 1d-12 * abs(wm), st[15] eq min(c0), st[27] eq m, st[28] eq m - 1
print, 'done'
end
PRO
run() { printf '%s\n' ".run $work/split.pro" | KWO_CPU_TPOOL_NTHREADS=$1 KWO_CPU_TPOOL_MIN_ELTS=2 timeout 120 "$KWO" -quiet 2>&1; }
one=$(run 1)
expect "the loop ran to its end" "^done$" "$one"
expect "alerts of the underflows" "Alert: MATH_UNDERFLOW" "$one"
expect "ranks rise with the values, ties share theirs" "^ranks in order +1 +1 +1$" "$one"
expect "the statistics of the columns" "^weighted mean +1 +1 +1 +1$" "$one"
expect "the overflow ends the call" "Terminal error: MATH_OVERFLOW" "$one"
for t in 3 8; do
  same "$(run $t)" "$one" "$t threads"
done
finish
