# Reference checks of ISOCONTOUR /FILL bands on a grid (rasterised with PIL
# against NumPy's level masks of the triangulated surface, away from band
# boundaries) and of line contours of irregular data through POLYGONS
# (crossings of the triangle edges enumerated with NumPy).
import sys
import numpy as np
from PIL import Image, ImageDraw

S = 24  # pixels per grid step


def grid():
    yy, xx = np.mgrid[0:7, 0:9].astype(np.float64)
    z = 2.0 * np.exp(-((xx - 3.3) ** 2 + (yy - 2.8) ** 2) / 5.0) + (xx - 4.1) * (yy - 3.2) / 9.0
    return z, [-0.7, -0.1, 0.45, 1.1, 1.9]


def mesh():
    rng = np.random.default_rng(7)
    pts = np.vstack([rng.uniform(0, 10, (60, 2)), [[0, 0], [10, 0], [0, 10], [10, 10]]])
    from scipy.spatial import Delaunay
    tri = Delaunay(pts).simplices
    z = np.sin(pts[:, 0] / 2.0) + np.cos(pts[:, 1] / 3.0)
    return pts, tri, z, [-0.3, 0.4, 1.2]


def tri_value(z, x, y):
    ny, nx = z.shape
    c = np.clip(np.floor(x).astype(int), 0, nx - 2)
    r = np.clip(np.floor(y).astype(int), 0, ny - 2)
    fx, fy = x - c, y - r
    ll, lr, ul, ur = z[r, c], z[r, c + 1], z[r + 1, c], z[r + 1, c + 1]
    low = ll + fx * (lr - ll) + fy * (ul - ll)
    up = ur + (1 - fx) * (ul - ur) + (1 - fy) * (lr - ur)
    return np.where(fx + fy <= 1, low, up)


def write(name):
    if name == 'fill':
        z, levels = grid()
        z.tofile('fill.z')
        print(z.shape[1], z.shape[0], ','.join(repr(l) + 'd' for l in levels))
    else:
        pts, tri, z, levels = mesh()
        pts[:, 0].tofile('mesh.x')
        pts[:, 1].tofile('mesh.y')
        z.tofile('mesh.z')
        conn = np.hstack([np.full((len(tri), 1), 3), tri]).astype(np.int32).ravel()
        conn.tofile('mesh.p')
        print(len(z), len(conn), ','.join(repr(l) + 'd' for l in levels))


def parts(conn, oi):
    out = []
    for lo, hi in oi:
        polys, i = [], lo
        while hi > lo and i <= hi:
            n = conn[i]
            if n < 0:
                break
            polys.append(conn[i + 1:i + 1 + n])
            i += 1 + n
        out.append(polys)
    return out


def check_fill():
    z, levels = grid()
    ny, nx = z.shape
    v = np.fromfile('fill.v', np.float64).reshape(-1, 3)
    conn = np.fromfile('fill.c', np.int32)
    oi = np.fromfile('fill.oi', np.int32).reshape(-1, 2)
    lv = np.fromfile('fill.lv', np.float64)
    errs = []
    if len(oi) != len(levels) - 1:
        errs.append('OUTCONN_INDICES has %d bands' % len(oi))
    if not np.allclose(lv[:-1], levels[:-1]) or lv[-1] != levels[-1]:
        errs.append('LEVEL_VALUES %s' % lv)
    W, H = (nx - 1) * S, (ny - 1) * S
    px, py = np.meshgrid((np.arange(W) + 0.5) / S, (np.arange(H) + 0.5) / S)
    val = tri_value(z, px, py)
    want = np.digitize(val, levels) - 1  # band b: levels[b] <= v < levels[b+1]
    got = np.full((H, W), -1, np.int32)
    for b, polys in enumerate(parts(conn, oi)):
        img = Image.new('L', (W, H), 0)
        d = ImageDraw.Draw(img)
        for p in polys:
            d.polygon([(v[k, 0] * S, v[k, 1] * S) for k in p], fill=1)
            zs = v[p, 2]
            if zs.min() < levels[b] - 1e-9 or zs.max() > levels[b + 1] + 1e-9:
                errs.append('band %d: vertex z outside [%g, %g]' % (b, levels[b], levels[b + 1]))
        got[np.array(img) > 0] = b
    # Away from the band boundaries (2 pixels) every pixel has the band of its value.
    ok_zone = np.ones_like(want, bool)
    for L in levels:
        near = np.abs(val - L) < 3.0 / S * (np.abs(np.gradient(z)[0]).max() + np.abs(np.gradient(z)[1]).max())
        ok_zone &= ~near
    inside = (want >= 0) & (want < len(levels) - 1)
    bad = ok_zone & inside & (got != want)
    if bad.sum() > 0:
        errs.append('%d pixels in the wrong band (of %d checked)' % (bad.sum(), (ok_zone & inside).sum()))
    outside = ok_zone & ~inside & (got >= 0)
    if outside.sum() > 0:
        errs.append('%d pixels outside every band are filled' % outside.sum())
    if (ok_zone & inside).sum() < 0.3 * W * H:
        errs.append('too few pixels checked')
    return errs


def check_mesh():
    pts, tri, z, levels = mesh()
    v = np.fromfile('mesh.v', np.float64).reshape(-1, 3)
    conn = np.fromfile('mesh.c', np.int32)
    oi = np.fromfile('mesh.oi', np.int32).reshape(-1, 2)
    errs = []
    edges = set()
    for t in tri:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            edges.add((min(a, b), max(a, b)))
    for li, lines in enumerate(parts(conn, oi)):
        L = levels[li]
        want = []
        for a, b in edges:
            za, zb = z[a], z[b]
            if min(za, zb) < L <= max(za, zb):
                t = (za - L) / (za - zb)
                want.append(pts[a] + t * (pts[b] - pts[a]))
        want = np.array(want)
        ids = np.unique(np.concatenate(lines)) if lines else np.array([], int)
        got = v[ids, :2]
        if len(got) != len(want):
            errs.append('level %g: %d vertices, numpy %d crossings' % (L, len(got), len(want)))
            continue
        d = np.abs(got[:, None, :] - want[None, :, :]).max(axis=2)
        if d.min(axis=1).max() > 1e-6 or d.min(axis=0).max() > 1e-6:
            errs.append('level %g: crossings differ' % L)
        if np.abs(v[ids, 2] - L).max() > 1e-9:
            errs.append('level %g: z is not the level' % L)
        # Consecutive vertices of a polyline share a triangle.
        tri_sets = [set(t) for t in tri]
        for pl in lines:
            for a, b in zip(pl[:-1], pl[1:]):
                pa, pb = v[a, :2], v[b, :2]
                ok = False
                for t in tri:
                    P = pts[t]
                    M = np.array([[P[1, 0] - P[0, 0], P[2, 0] - P[0, 0]], [P[1, 1] - P[0, 1], P[2, 1] - P[0, 1]]])
                    try:
                        inv = np.linalg.inv(M)
                    except np.linalg.LinAlgError:
                        continue
                    ba, bb = inv @ (pa - P[0]), inv @ (pb - P[0])
                    if min(ba.min(), bb.min(), 1 - ba.sum(), 1 - bb.sum()) > -1e-9:
                        ok = True
                        break
                if not ok:
                    errs.append('level %g: segment %d-%d crosses no single triangle' % (L, a, b))
                    break
    return errs


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2])
    else:
        errs = check_fill() if sys.argv[2] == 'fill' else check_mesh()
        if errs:
            print('\n'.join(errs[:10]))
            sys.exit(1)
        print('ok', sys.argv[2])
