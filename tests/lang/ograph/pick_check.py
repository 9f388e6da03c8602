"""Checks PICKDATA output against an unprojection made here: the tilted
plane z = 0.3 x + 0.2 y of the polygon, scaled by 0.8 and moved by 0.1 in x,
in the default view of a W x H buffer (orthographic, or perspective with the
eye at 4). The depth is that of the pixel centre (the plane under it for a
covered pixel, the far plane for the background); it is unprojected at the
pixel's column and row themselves, without a half pixel. Clipped cells are
-1. Exit status 1 with the reason on any difference."""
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


def k_of(Z):
    # world X = k * NDC x at the view depth Z
    return 1.0 if proj == "ortho" else (4 - Z) / 4


def plane_depth(xn, yn):
    # view Z of the plane under the NDC point: X = s x + t, Y = s y,
    # Z = s (a x + b y), and 4 X = xn (4 - Z), 4 Y = yn (4 - Z) in perspective
    if proj == "ortho":
        x, y = (xn - t) / s, yn / s
    else:
        m = np.array([[4 * s + xn * s * a, xn * s * b], [yn * s * a, 4 * s + yn * s * b]])
        x, y = np.linalg.solve(m, [4 * xn - 4 * t, 4 * yn])
    return s * (a * x + b * y)


def at_depth(xn, yn, Z):
    k = k_of(Z)
    return np.array([(xn * k - t) / s, yn * k / s, Z / s])


seen = set()
for (i, j), (st, xyz) in sorted(got.items()):
    px, py = bx0 + i, by0 + j
    seen.add(str(st) if st >= 0 else "-")
    inside = 0 <= px < W and 0 <= py < H
    if not inside:
        if st != -1 or np.any(xyz != -1):
            sys.exit(f"clipped cell {i},{j}: status {st}, xyz {xyz}")
        continue
    if st not in (0, 1):
        sys.exit(f"pixel {px},{py}: status {st}")
    # the far plane is world Z = -1 in both projections
    Z = plane_depth((px + 0.5) / W * 2 - 1, (py + 0.5) / H * 2 - 1) if st == 1 else -1.0
    ref = at_depth(px / W * 2 - 1, py / H * 2 - 1, Z)
    if np.max(np.abs(ref - xyz)) > 1e-3:
        sys.exit(f"pixel {px},{py} status {st}: {xyz} instead of {ref}")
for c in need:
    if c not in seen:
        sys.exit(f"no cell with status {c}: {sorted(seen)}")
print("ok")
