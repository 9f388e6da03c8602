"""Checks PICKDATA output against an unprojection of the pixel centres made
here: the tilted plane z = 0.3 x + 0.2 y of the polygon, scaled by 0.8 and
moved by 0.1 in x, in the default view of a W x H buffer (orthographic, or
perspective with the eye at 4). Covered pixels must give the point of the
plane under the pixel centre, background pixels the point on the far plane,
clipped cells -1. Exit status 1 with the reason on any difference."""
import sys
import numpy as np

proj, W, H, bx0, by0, bw, bh = sys.argv[1], *map(float, sys.argv[2:8])
W, H = int(W), int(H)
need = sys.argv[8]  # which statuses must appear: e.g. "01" or "0-"
rows = [l.split()[1:] for l in sys.stdin if l.startswith("PIX")]
got = {(int(r[0]), int(r[1])): (int(r[2]), np.array(list(map(float, r[3:6])))) for r in rows}
if len(got) != int(bw) * int(bh):
    sys.exit(f"{len(got)} cells instead of {int(bw * bh)}")

a, b, s, t = 0.3, 0.2, 0.8, 0.1


def on_plane(xn, yn):
    if proj == "ortho":
        x, y = (xn - t) / s, yn / s
    else:
        # 4 X = xn (4 - Z), 4 Y = yn (4 - Z) with X = s x + t, Y = s y, Z = s (a x + b y)
        m = np.array([[4 * s + xn * s * a, xn * s * b], [yn * s * a, 4 * s + yn * s * b]])
        x, y = np.linalg.solve(m, [4 * xn - 4 * t, 4 * yn])
    return np.array([x, y, a * x + b * y])


def on_far(xn, yn):
    # the far plane is world Z = -1 in both projections
    k = 1.0 if proj == "ortho" else 5.0 / 4.0
    return np.array([(xn * k - t) / s, yn * k / s, -1.0 / s])


seen = set()
for (i, j), (st, xyz) in sorted(got.items()):
    px, py = bx0 + i, by0 + j
    seen.add(str(st) if st >= 0 else "-")
    inside = 0 <= px < W and 0 <= py < H
    if not inside:
        if st != -1 or np.any(xyz != -1):
            sys.exit(f"clipped cell {i},{j}: status {st}, xyz {xyz}")
        continue
    xn, yn = (px + 0.5) / W * 2 - 1, (py + 0.5) / H * 2 - 1
    want = {1: on_plane, 0: on_far}.get(st)
    if want is None:
        sys.exit(f"pixel {px},{py}: status {st}")
    ref = want(xn, yn)
    if np.max(np.abs(ref - xyz)) > 1e-3:
        sys.exit(f"pixel {px},{py} status {st}: {xyz} instead of {ref}")
for c in need:
    if c not in seen:
        sys.exit(f"no cell with status {c}: {sorted(seen)}")
print("ok")
