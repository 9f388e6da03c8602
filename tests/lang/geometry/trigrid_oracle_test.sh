#!/usr/bin/env bash
# TRIGRID (linear) against scipy.interpolate.griddata(method='linear') on the
# same Delaunay triangulation, inside the hull: 2000 random points onto a
# 101 x 101 grid and onto explicit XOUT / YOUT coordinates.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle.sh"
"$PY" - "$work" <<'PYEOF' || fail "oracle script"
import sys
import numpy as np
d = sys.argv[1]
rng = np.random.default_rng(3)
x, y = rng.random(2000), rng.random(2000)
z = np.sin(6 * x) * np.cos(5 * y) + x * y
np.concatenate([x, y, z]).astype("<f8").tofile(d + "/pts.bin")
PYEOF
cat >"$work/tg.pro" <<PROEOF
p = dblarr(2000, 3) & openr, u, '$work/pts.bin', /get_lun & readu, u, p & free_lun, u
triangulate, p[*, 0], p[*, 1], tr
g = trigrid(p[*, 0], p[*, 1], p[*, 2], tr, [0.01, 0.01], [0, 0, 1, 1], missing = !values.d_nan)
xo = [0.013d, 0.2, 0.37, 0.5, 0.77, 0.9] & yo = [0.95d, 0.6, 0.41, 0.05]
gex = trigrid(p[*, 0], p[*, 1], p[*, 2], tr, xout = xo, yout = yo, missing = !values.d_nan)
openw, u, '$work/grid.bin', /get_lun & writeu, u, g, gex & free_lun, u
assert, size(g, /type) eq 5, 'DOUBLE result'
end
PROEOF
run_pro "$work/tg.pro"
out=$("$PY" - "$work" <<'PYEOF'
import sys
import numpy as np
from scipy.interpolate import griddata
d = sys.argv[1]
p = np.fromfile(d + "/pts.bin", dtype="<f8").reshape(3, 2000)
g = np.fromfile(d + "/grid.bin", dtype="<f8")
reg, ex = g[:101 * 101].reshape(101, 101), g[101 * 101:].reshape(4, 6)
bad = []
t = np.arange(101) * 0.01
gx, gy = np.meshgrid(t, t)
want = griddata((p[0], p[1]), p[2], (gx, gy), method="linear")
both = ~np.isnan(want) & ~np.isnan(reg)
if np.isnan(reg[~np.isnan(want)]).sum() > 0:
    bad.append("grid points inside the hull left out")
if np.max(np.abs(reg[both] - want[both])) > 1e-6:
    bad.append(f"regular grid differs by {np.max(np.abs(reg[both] - want[both]))}")
ex_x, ex_y = np.meshgrid([0.013, 0.2, 0.37, 0.5, 0.77, 0.9], [0.95, 0.6, 0.41, 0.05])
want = griddata((p[0], p[1]), p[2], (ex_x, ex_y), method="linear")
ok = ~np.isnan(want)
if np.any(np.isnan(ex[ok])) or np.max(np.abs(ex[ok] - want[ok])) > 1e-6:
    bad.append("explicit grid differs")
print("OK" if not bad else "FAIL: " + "; ".join(bad))
PYEOF
)
same "$out" "OK" "TRIGRID against griddata"
finish
