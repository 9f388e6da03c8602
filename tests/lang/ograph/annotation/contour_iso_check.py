# Reference checks of ISOCONTOUR results: grid-edge crossings against
# scikit-image and contourpy, orientation on the triangulated grid, closed and
# open lines, the connectivity layout and the auxiliary data.
import sys
import numpy as np

EPS = 1e-6


def cases():
    """name -> (z (ny, nx) float64, levels, x coords or None, y coords or None)"""
    out = {}
    yy, xx = np.mgrid[0:9, 0:11].astype(np.float64)
    out['peak'] = (3.0 * np.exp(-((xx - 5.2) ** 2 + (yy - 4.1) ** 2) / 6.0), [0.55, 1.35, 2.15], None, None)
    out['saddle'] = ((xx - 5.3) * (yy - 3.7) / 7.0 + 0.05 * xx, [-0.95, 0.013, 0.77], None, None)
    out['ramp'] = (0.37 * xx + 0.01 * yy, [0.9113, 1.8713, 2.6347], None, None)
    z = np.sin(xx / 2.3) * np.cos(yy / 1.7) + 0.02 * xx
    z[4, 5] = np.nan
    z[1, 8] = np.nan
    out['nan'] = (z, [-0.41, 0.07, 0.52], None, None)
    gx = np.array([0.0, 0.3, 1.1, 1.5, 2.9, 3.0, 4.4, 6.0, 6.2, 7.7, 9.1])
    gy = np.array([0.0, 0.5, 0.7, 1.9, 2.2, 3.6, 3.7, 5.0, 6.1])
    X, Y = np.meshgrid(gx, gy)
    out['uneven'] = (np.cos(X / 2.1) + np.sin(Y / 1.3), [-0.61, 0.18, 1.07], gx, gy)
    return out


def write(name):
    z, levels, gx, gy = cases()[name]
    z.astype(np.float64).tofile(name + '.z')
    aux = np.stack([np.sin(z * 3.0 + 1.0), np.nan_to_num(z) ** 2]).astype(np.float32)
    np.ascontiguousarray(np.moveaxis(aux, 0, -1)).tofile(name + '.aux')  # [2, nx, ny] in column order
    if gx is not None:
        gx.tofile(name + '.gx')
        gy.tofile(name + '.gy')
    print(z.shape[1], z.shape[0], ','.join(repr(l) + 'd' for l in levels), 1 if gx is not None else 0)


def tri_value(z, x, y):
    """The piecewise-linear value on the grid cut along ul-lr (index space)."""
    ny, nx = z.shape
    c = min(max(int(np.floor(x)), 0), nx - 2)
    r = min(max(int(np.floor(y)), 0), ny - 2)
    fx, fy = x - c, y - r
    ll, lr, ul, ur = z[r, c], z[r, c + 1], z[r + 1, c], z[r + 1, c + 1]
    if fx + fy <= 1:
        return ll + fx * (lr - ll) + fy * (ul - ll)
    return ur + (1 - fx) * (ul - ur) + (1 - fy) * (lr - ur)


def to_index(v, gx, gy):
    """Maps output x, y back into index space along the given coordinates."""
    if gx is None:
        return v[:, 0].copy(), v[:, 1].copy()
    return np.interp(v[:, 0], gx, np.arange(len(gx))), np.interp(v[:, 1], gy, np.arange(len(gy)))


def polylines(conn, lo, hi):
    i, out = lo, []
    while i <= hi:
        n = conn[i]
        if n < 0:
            break
        out.append(conn[i + 1:i + 1 + n])
        i += 1 + n
    return out


def finite_tri(z, r, c, upper):
    """Whether the lower (ll, lr, ul) or upper (lr, ur, ul) triangle of cell
    (r, c) exists and has three finite values."""
    ny, nx = z.shape
    if not (0 <= r < ny - 1 and 0 <= c < nx - 1):
        return False
    t = [z[r, c + 1], z[r + 1, c + 1], z[r + 1, c]] if upper else [z[r, c], z[r, c + 1], z[r + 1, c]]
    return bool(np.all(np.isfinite(t)))


def edge_points(z, L):
    """Every grid edge crossed by L with min < L <= max, both ends finite,
    that borders a triangle of finite values (a crossing alone between NaN
    triangles starts no line)."""
    ny, nx = z.shape
    pts = []
    for r in range(ny):
        for c in range(nx):
            for dr, dc in ((0, 1), (1, 0)):
                r2, c2 = r + dr, c + dc
                if r2 >= ny or c2 >= nx:
                    continue
                a, b = z[r, c], z[r2, c2]
                if dc:
                    near = finite_tri(z, r, c, False) or finite_tri(z, r - 1, c, True)
                else:
                    near = finite_tri(z, r, c, False) or finite_tri(z, r, c - 1, True)
                if near and np.isfinite(a) and np.isfinite(b) and min(a, b) < L <= max(a, b):
                    t = (a - L) / (a - b)
                    pts.append((c + t * dc, r + t * dr))
    return pts


def key_set(pts):
    return np.array(list(pts), dtype=np.float64).reshape(-1, 2)


def within(a, b):
    """Every point of a has one of b within EPS."""
    if len(a) == 0:
        return True
    if len(b) == 0:
        return False
    d = np.abs(a[:, None, :] - b[None, :, :]).max(axis=2)
    return bool(np.all(d.min(axis=1) < EPS))


def same_points(a, b):
    return within(a, b) and within(b, a)


def on_grid_edge(x, y):
    return abs(x - round(x)) < 1e-9 or abs(y - round(y)) < 1e-9


def check(name):
    import contourpy
    from skimage import measure
    z, levels, gx, gy = cases()[name]
    ny, nx = z.shape
    v = np.fromfile(name + '.v', np.float64).reshape(-1, 3)
    conn = np.fromfile(name + '.c', np.int32)
    oi = np.fromfile(name + '.oi', np.int32).reshape(-1, 2)
    lv = np.fromfile(name + '.lv', np.float64)
    ao = np.fromfile(name + '.ao', np.float32).reshape(-1, 2)
    errs = []
    if not np.allclose(lv, levels):
        errs.append('LEVEL_VALUES %s' % lv)
    ix, iy = to_index(v, gx, gy)
    X = gx if gx is not None else np.arange(nx, dtype=float)
    Y = gy if gy is not None else np.arange(ny, dtype=float)
    gen = contourpy.contour_generator(X, Y, np.ma.masked_invalid(z), name='serial', corner_mask=False)
    for li, L in enumerate(levels):
        lo, hi = oi[li]
        lines = polylines(conn, lo, hi) if hi > lo else []
        ids = np.unique(np.concatenate(lines)) if lines else np.array([], int)
        ours = [(ix[k], iy[k]) for k in ids if on_grid_edge(ix[k], iy[k])]
        # Orientation: the triangulated value is above L on the left.
        for pl in lines:
            for a, b in zip(pl[:-1], pl[1:]):
                dx, dy = ix[b] - ix[a], iy[b] - iy[a]
                ln = np.hypot(dx, dy)
                if ln < 1e-7:
                    continue
                mx, my = (ix[a] + ix[b]) / 2, (iy[a] + iy[b]) / 2
                nxn, nyn = -dy / ln * 1e-4, dx / ln * 1e-4
                left, right = tri_value(z, mx + nxn, my + nyn), tri_value(z, mx - nxn, my - nyn)
                if np.isfinite(left) and np.isfinite(right) and not (left > L > right):
                    errs.append('%s level %g: segment %d-%d has %g left, %g right' % (name, L, a, b, left, right))
                    break
        # Every point lies on the level of the triangulated surface.
        for k in ids:
            if abs(tri_value(z, ix[k], iy[k]) - L) > 1e-6 and np.isfinite(tri_value(z, ix[k], iy[k])):
                errs.append('%s level %g: vertex %d off the level' % (name, L, k))
                break
        want = edge_points(z, L)
        if not same_points(key_set(ours), key_set(want)):
            errs.append('%s level %g: %d grid crossings, numpy %d' % (name, L, len(ours), len(want)))
        # scikit-image (row, col) crossings in index space.
        mask = np.isfinite(z)
        sk = measure.find_contours(np.nan_to_num(z), L, mask=mask if not mask.all() else None)
        skp = key_set([(p[1], p[0]) for c in sk for p in c])
        if not mask.all():
            # Squares touching a NaN are skipped there: a subset of ours.
            if not within(skp, key_set(ours)):
                errs.append('%s level %g: scikit-image points outside ours' % (name, L))
        elif not same_points(skp, key_set(ours)):
            errs.append('%s level %g: %d grid crossings, scikit-image %d' % (name, L, len(ours), len(skp)))
        # contourpy in the given coordinates.
        cp = [p for line in gen.lines(L) for p in line]
        oursxy = [(v[k, 0], v[k, 1]) for k in ids if on_grid_edge(ix[k], iy[k])]
        cps = key_set(cp)
        if mask.all() and not same_points(cps, key_set(oursxy)):
            errs.append('%s level %g: %d crossings, contourpy %d' % (name, L, len(oursxy), len(cps)))
        if not mask.all() and not within(cps, key_set(oursxy)):
            errs.append('%s level %g: contourpy points outside ours' % (name, L))
        # Closed lines repeat their first point; open lines end on a border or at NaN.
        for pl in lines:
            p0, p1 = v[pl[0]], v[pl[-1]]
            closed = np.abs(p0 - p1).max() < 1e-9
            if name == 'peak' and not closed:
                errs.append('peak level %g: open line' % L)
            if name in ('ramp', 'saddle', 'uneven') and not closed:
                for k in (pl[0], pl[-1]):
                    if not (min(ix[k], iy[k]) < 1e-9 or ix[k] > nx - 1 - 1e-9 or iy[k] > ny - 1 - 1e-9):
                        errs.append('%s level %g: open line ends inside' % (name, L))
            if name == 'ramp' and closed:
                errs.append('ramp level %g: closed line' % L)
        if name == 'peak' and len(lines) != 1:
            errs.append('peak level %g: %d lines' % (L, len(lines)))
        if name == 'peak':
            # Counter-clockwise: positive signed area.
            pl = lines[0]
            area = 0.5 * np.sum(ix[pl[:-1]] * iy[pl[1:]] - ix[pl[1:]] * iy[pl[:-1]])
            if not area > 0:
                errs.append('peak level %g: not counter-clockwise' % L)
    # Auxiliary data: linear between the two grid points of each vertex.
    aux = np.stack([np.sin(z * 3.0 + 1.0), np.nan_to_num(z) ** 2]).astype(np.float32)
    for k in range(len(v)):
        x, y = ix[k], iy[k]
        c0, r0 = int(np.floor(x + 1e-9)), int(np.floor(y + 1e-9))
        fx, fy = x - c0, y - r0
        if abs(fy) < 1e-9:
            pa, pb, t = (r0, c0), (r0, min(c0 + 1, nx - 1)), fx
        elif abs(fx) < 1e-9:
            pa, pb, t = (r0, c0), (min(r0 + 1, ny - 1), c0), fy
        else:  # on the diagonal from (r0, c0 + 1) to (r0 + 1, c0)
            pa, pb, t = (r0, c0 + 1), (r0 + 1, c0), fy
        want = aux[:, pa[0], pa[1]] + np.float32(t) * (aux[:, pb[0], pb[1]] - aux[:, pa[0], pa[1]])
        if np.abs(ao[k] - want).max() > 2e-4:
            errs.append('%s AUXDATA_OUT vertex %d: %s want %s' % (name, k, ao[k], want))
            break
    # Connectivity: level parts follow each other and index every vertex once.
    if conn.max() >= len(v) or oi[0, 0] != 0:
        errs.append('%s connectivity out of range' % name)
    for li in range(1, len(levels)):
        if oi[li, 0] != oi[li - 1, 1] + 1:
            errs.append('%s OUTCONN_INDICES not consecutive: %s' % (name, oi.tolist()))
    if errs:
        print('\n'.join(errs[:12]))
        sys.exit(1)
    print('ok', name, len(v), 'vertices')


if __name__ == '__main__':
    (write if sys.argv[1] == 'write' else check)(sys.argv[2])
