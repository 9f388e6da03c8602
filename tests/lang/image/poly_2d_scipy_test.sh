#!/usr/bin/env bash
# POLY_2D: bilinear shifts and rotations against scipy.ndimage.map_coordinates
# (order 1) inside the image, nearest neighbour against order 0, trilinear
# in 3-D against order 1, in both evaluation modes and threaded.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

cat >"$work/cases.pro" <<'PRO'
x = findgen(83) # replicate(1, 71) & y = replicate(1, 83) # findgen(71)
img = sin(x / 9) * cos(y / 7) + x / 100 & save_raw, 'img', img
t = 0.3 & c = cos(t) & s = sin(t)
p = [40 - 40 * c + 35 * s, -s, c, 0] & q = [35 - 40 * s - 35 * c, c, s, 0]
save_raw, 'rot', poly_2d(img, p, q, 1) & save_raw, 'rot_nd', poly_2d(img, p, q, 1, /nodiff)
save_raw, 'rot_nn', poly_2d(img, p, q, 0) & save_raw, 'rot_1t', poly_2d(img, p, q, 1, /tpool_nothread)
save_raw, 'shift', poly_2d(img, [2.25, 0, 1, 0], [-1.5, 1, 0, 0], 1, 90, 60)
p2 = [1.5, 0.01, 0, 0.9, 0.002, 0, 0.001, 0, 0] & q2 = [2, 0.95, 0.0005, 0.02, 0, 0, 0, 0, 0]
save_raw, 'quad', poly_2d(img, p2, q2, 1) & save_raw, 'quad_nd', poly_2d(img, p2, q2, 1, /nodiff)
v = randomu(7L, 9, 8, 7) & save_raw, 'vol', v
pv = fltarr(8) & pv[4] = 1 & pv[0] = 0.3 & qv = fltarr(8) & qv[2] = 1 & qv[0] = 0.6 & rv = fltarr(8) & rv[1] = 1 & rv[0] = 0.2
save_raw, 'vol_lin', poly_2d(v, pv, qv, rv, 1)
end
PRO
run_pro cases.pro

run_py '
img = load("img", np.float32, [83, 71]).astype(np.float64)
t = np.float32(0.3); c = np.cos(t, dtype=np.float64); s = np.sin(t, dtype=np.float64)
Y, X = np.mgrid[0:71, 0:83].astype(np.float64)
xp = 40 - 40 * c + 35 * s - s * Y + c * X; yp = 35 - 40 * s - 35 * c + c * Y + s * X
ins = (xp >= 0) & (xp < 82) & (yp >= 0) & (yp < 70)
want = ndi.map_coordinates(img, [yp, xp], order=1)
for name in ("rot", "rot_nd", "rot_1t"):
    check("rotation " + name, load(name, np.float32, [83, 71])[ins], want[ins], 2e-4, absolute=True)
if not np.array_equal(load("rot", np.float32, [83, 71]), load("rot_1t", np.float32, [83, 71])): print("FAIL threaded differs")
nn = load("rot_nn", np.float32, [83, 71])
safe = ins & (np.abs(xp - np.round(xp)) > 1e-3) & (np.abs(yp - np.round(yp)) > 1e-3)
check("nearest = truncated position", nn[safe], img[np.floor(yp[safe]).astype(int), np.floor(xp[safe]).astype(int)], 0, absolute=True)
Y2, X2 = np.mgrid[0:60, 0:90].astype(np.float64)
xs = X2 + 2.25; ys = Y2 - 1.5
ins2 = (xs < 82) & (ys >= 0)
check("shift into 90 x 60", load("shift", np.float32, [90, 60])[ins2], ndi.map_coordinates(img, [ys, xs], order=1)[ins2], 1e-5, absolute=True)
got = load("shift", np.float32, [90, 60])
out = (xs >= 83) & (ys >= 0)
check("beyond the last column: the edge pixel", got[out], img[np.clip(ys[out], 0, 70).astype(int), 82], 0, absolute=True)
xq = 1.5 + 0.01 * Y + 0.9 * X + 0.002 * X * Y + 0.001 * X * X
yq = 2 + 0.95 * Y + 0.0005 * Y * Y + 0.02 * X
ins = (xq >= 0) & (xq < 82) & (yq >= 0) & (yq < 70)
for name in ("quad", "quad_nd"):
    check("degree 2 " + name, load(name, np.float32, [83, 71])[ins], ndi.map_coordinates(img, [yq, xq], order=1)[ins], 5e-4, absolute=True)
v = load("vol", np.float32, [9, 8, 7]).astype(np.float64)
Z, Yv, Xv = np.mgrid[0:7, 0:8, 0:9].astype(np.float64)
pos = [Z + 0.2, Yv + 0.6, Xv + 0.3]
ins = (pos[0] < 6) & (pos[1] < 7) & (pos[2] < 8)
check("trilinear", load("vol_lin", np.float32, [9, 8, 7])[ins], ndi.map_coordinates(v, pos, order=1)[ins], 1e-5, absolute=True)
print("compared", n)
'
finish
