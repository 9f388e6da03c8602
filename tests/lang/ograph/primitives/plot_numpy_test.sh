#!/usr/bin/env bash
# KWOgrPlot vertex and line data against NumPy on noisy data with NaNs: the
# DATA array of X and Y, and the ranges of the averaged points
# (GETDATAXYZRANGE) for NSUM groups that do not divide the point count,
# with and without a value window, polar, and the X/Y ranges of the cut
# line, each in FLOAT and DOUBLE.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

/usr/bin/python3 - <<'PY' || fail "making the data"
import numpy as np
rng = np.random.default_rng(7)
n = 1003
x = np.cumsum(rng.uniform(0.5, 1.5, n))
y = np.sin(x / 40) * 10 + rng.normal(0, 1, n)
y[[5, 200, 201, 777]] = np.nan
x.astype('<f8').tofile('x.bin')
y.astype('<f8').tofile('y.bin')
PY

# name|keywords
cases=("plain|NSUM=1" "nsum7|NSUM=7" "window|NSUM=3, MIN_VALUE=-5, MAX_VALUE=8" "polar|NSUM=4, /POLAR" "cut|XRANGE=[100, 600], YRANGE=[-6, 7]")
stmts=("x = dblarr(1003) & y = dblarr(1003) & openr, u, /get_lun, 'x.bin' & readu, u, x & free_lun, u & openr, u, /get_lun, 'y.bin' & readu, u, y & free_lun, u")
for prec in 0 1; do
  for c in "${cases[@]}"; do
    IFS='|' read -r name kw <<<"$c"
    stmts+=("p = OBJ_NEW('KWOgrPlot', x, y, DOUBLE=$prec, $kw) & r = p->GetDataXYZRange(xr, yr, zr) & p->GetProperty, XRANGE=cx, YRANGE=cy, DATA=d & print, '$name $prec ', r, xr, yr, cx, cy, format='(A, I2, 8E25.16)' & openw, u, /get_lun, 'd_${name}_$prec.bin' & writeu, u, double(d) & free_lun, u & obj_destroy, p")
  done
done
out=$(session "${stmts[@]}")
reject "no error" "^% " "$out"
grep -E '^(plain|nsum7|window|polar|cut) ' <<<"$out" >got.txt
same "$(wc -l <got.txt | tr -d ' ')" "10" "every case answered"

/usr/bin/python3 - <<'PY' || fail "$(cat oracle.txt)"
import sys
import numpy as np
x = np.fromfile('x.bin', '<f8')
y = np.fromfile('y.bin', '<f8')
cases = {'plain': dict(nsum=1), 'nsum7': dict(nsum=7), 'window': dict(nsum=3, lo=-5, hi=8),
         'polar': dict(nsum=4, polar=True), 'cut': dict(nsum=1, cut=((100, 600), (-6, 7)))}
msgs = []
for line in open('got.txt'):
    f = line.split()
    name, prec = f[0], int(f[1])
    r, got = int(f[2]), np.array([float(v) for v in f[3:]])
    c = cases[name]
    t = np.float64 if prec else np.float32
    xs, ys = x.astype(t), y.astype(t)
    # DATA: x of a non-finite y is 0
    d = np.fromfile(f'd_{name}_{prec}.bin', '<f8').reshape(-1, 3)
    want_x = np.where(np.isfinite(ys), xs, 0).astype(np.float64)
    if not (np.array_equal(d[:, 0], want_x) and np.array_equal(d[:, 1], ys.astype(np.float64), equal_nan=True)):
        msgs.append(f'{name} {prec}: DATA differs')
    k = c['nsum']
    g = -(-len(xs) // k)
    ax = np.array([xs[i * k:(i + 1) * k].astype(np.float64).mean() for i in range(g)])
    ay = np.array([ys[i * k:(i + 1) * k].astype(np.float64).mean() for i in range(g)])
    ok = np.isfinite(ax) & np.isfinite(ay) & (ay >= c.get('lo', -np.inf)) & (ay <= c.get('hi', np.inf))
    px, py = ax[ok], ay[ok]
    if c.get('polar'):
        px, py = px * np.cos(py), px * np.sin(py)
    px, py = px.astype(t).astype(np.float64), py.astype(t).astype(np.float64)
    want = [px.min(), px.max(), py.min(), py.max()]
    tol = 1e-12 if prec else 1e-5
    if r != 1 or not np.allclose(got[:4], want, rtol=tol, atol=tol):
        msgs.append(f'{name} {prec}: point ranges {got[:4]} want {want}')
    if 'cut' in c:
        (x0, x1), (y0, y1) = c['cut']
        if not np.allclose(got[4:], [x0, x1, y0, y1]):
            msgs.append(f'{name} {prec}: cut ranges {got[4:]}')
    else:
        # every valid point is put out, a lone one too (its symbol shows)
        if not np.allclose(got[4:], want, rtol=tol, atol=tol):
            msgs.append(f'{name} {prec}: line ranges {got[4:]} want {want}')
open('oracle.txt', 'w').write('\n'.join(msgs))
sys.exit(1 if msgs else 0)
PY
finish
