#!/usr/bin/python3
"""Judges KWOgrContour pictures (BYTE [3, W, H] as written by WRITEU, row 0
at the bottom) of a 21 by 21 grid drawn with the view rectangle [0, 0, 20,
20], so that grid point (i, j) sits at pixel (10 i, 10 j).

  fill RAW GRID LEVELS COLOURS  bands cover NumPy's level masks away from
                                band edges (either cell diagonal, 2 pixels in)
  lines RAW GRID VERTS CONN COLOURS  ink lies on the ISOCONTOUR segments of
                                the same levels, in each level's colour, and
                                every segment is inked
  ticks RAW GRID LEVEL           ink away from the line points downhill: the
                                values there are below the level and the
                                NumPy gradient points back toward the line
Exit status 0 agrees, 1 differs.
"""
import sys

import numpy as np

W = H = 200
S = 10.0


def load(path):
    return np.fromfile(path, dtype=np.uint8).reshape(H, W, 3).astype(int)


def grid(path):
    return np.loadtxt(path).reshape(21, 21)  # [row j, column i]


def centres():
    px, py = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
    return px / S, py / S


def tri_values(z, x, y, diag):
    """Linear interpolation on the cell triangles (diag 0: cut from lower
    left to upper right, 1: the other one)."""
    i = np.clip(np.floor(x).astype(int), 0, 19)
    j = np.clip(np.floor(y).astype(int), 0, 19)
    u, v = x - i, y - j
    z00, z10, z01, z11 = z[j, i], z[j, i + 1], z[j + 1, i], z[j + 1, i + 1]
    if diag == 0:
        lower = u >= v
        a = np.where(lower, z00 + u * (z10 - z00) + v * (z11 - z10), z00 + v * (z01 - z00) + u * (z11 - z01))
    else:
        lower = u + v <= 1
        a = np.where(lower, z00 + u * (z10 - z00) + v * (z01 - z00),
                     z11 + (1 - u) * (z01 - z11) + (1 - v) * (z10 - z11))
    return a


def band_of(values, levels):
    b = np.searchsorted(levels, values, side="right") - 1
    b[(values < levels[0]) | (values > levels[-1])] = -1
    return b


def fill(raw, gridf, levels, colours):
    img, z = load(raw), grid(gridf)
    levels = np.array([float(t) for t in levels.split(",")])
    cols = np.array([int(t) for t in colours.split(",")]).reshape(-1, 3)
    x, y = centres()
    inside = (x < 20) & (y < 20)
    b0, b1 = band_of(tri_values(z, x, y, 0), levels), band_of(tri_values(z, x, y, 1), levels)
    sure = inside & (b0 == b1) & (b0 >= 0)
    # Two pixels away from any band edge.
    for _ in range(2):
        s = sure.copy()
        s[1:, :] &= sure[:-1, :]
        s[:-1, :] &= sure[1:, :]
        s[:, 1:] &= sure[:, :-1]
        s[:, :-1] &= sure[:, 1:]
        same = b0.copy()
        for dy, dx in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            same = np.where(np.roll(np.roll(b0, dy, 0), dx, 1) == b0, same, -2)
        sure = s & (same == b0)
    judged = 0
    for k in range(len(levels) - 1):
        m = sure & (b0 == k)
        if m.sum() < 50:
            print(f"band {k}: only {m.sum()} pixels to judge")
            return 1
        ok = np.all(img[m] == cols[k % len(cols)], axis=1)
        if ok.mean() < 0.995:
            print(f"band {k}: {ok.mean():.4f} of {m.sum()} pixels in colour {cols[k % len(cols)]}")
            return 1
        judged += m.sum()
    print(f"bands agree on {judged} pixels")
    return 0


def segments(vertsf, connf):
    v = np.loadtxt(vertsf).reshape(-1, 3)
    c = np.loadtxt(connf, dtype=int).ravel()
    segs, lev, k, line = [], [], 0, 0
    while k < len(c) and c[k] >= 0:
        n = c[k]
        idx = c[k + 1:k + 1 + n]
        for a, b in zip(idx[:-1], idx[1:]):
            segs.append((v[a, :2] * S, v[b, :2] * S))
            lev.append(v[a, 2])
        k += n + 1
        line += 1
    return np.array(segs), np.array(lev)


def dist_to(segs, px, py):
    p = np.stack([px, py], axis=-1)[:, None, :]
    a, b = segs[None, :, 0, :], segs[None, :, 1, :]
    ab = b - a
    t = np.clip(np.sum((p - a) * ab, -1) / np.maximum(np.sum(ab * ab, -1), 1e-12), 0, 1)
    d = np.linalg.norm(p - (a + t[..., None] * ab), axis=-1)
    return d


def lines(raw, gridf, vertsf, connf, colours):
    img = load(raw)
    segs, lev = segments(vertsf, connf)
    levels = np.unique(lev)
    cols = np.array([int(t) for t in colours.split(",")]).reshape(-1, 3)
    ink = np.any(img != 0, axis=2)
    ys, xs = np.nonzero(ink)
    if len(xs) == 0:
        print("no ink")
        return 1
    d = dist_to(segs, xs + 0.5, ys + 0.5)
    near = d.min(axis=1)
    if near.max() > 1.6:
        print(f"ink {near.max():.2f} pixels from the nearest segment")
        return 1
    # Each level's own ink in its colour where no other level is near.
    which = np.searchsorted(levels, lev[d.argmin(axis=1)])
    for k in range(len(levels)):
        others = d[:, np.searchsorted(levels, lev) != k]
        alone = (which == k) & (others.min(axis=1) > 3 if others.size else True)
        got = img[ys[alone], xs[alone]]
        ok = np.all(got == cols[k % len(cols)], axis=1)
        if alone.sum() < 20 or ok.mean() < 0.99:
            print(f"level {k}: {ok.mean() if alone.sum() else 0:.3f} of {alone.sum()} ink pixels in its colour")
            return 1
    # Every segment longer than two pixels has ink at its middle.
    mids = (segs[:, 0] + segs[:, 1]) / 2
    long_ = np.linalg.norm(segs[:, 1] - segs[:, 0], axis=1) > 2
    inked = np.zeros(len(mids), bool)
    for q, (mx, my) in enumerate(mids):
        x0, y0 = int(mx), int(my)
        inked[q] = ink[max(y0 - 1, 0):y0 + 2, max(x0 - 1, 0):x0 + 2].any()
    if not inked[long_].all():
        print(f"{(~inked[long_]).sum()} segments without ink")
        return 1
    print(f"{len(xs)} ink pixels on {len(segs)} segments")
    return 0


def ticks(raw, gridf, level, vertsf, connf):
    img, z = load(raw), grid(gridf)
    level = float(level)
    segs, _ = segments(vertsf, connf)
    ink = np.any(img != 0, axis=2)
    ys, xs = np.nonzero(ink)
    d = dist_to(segs, xs + 0.5, ys + 0.5).min(axis=1)
    far = d > 3
    if far.sum() < 30:
        print(f"only {far.sum()} tick pixels away from the line")
        return 1
    x, y = (xs[far] + 0.5) / S, (ys[far] + 0.5) / S
    val = (tri_values(z, x, y, 0) + tri_values(z, x, y, 1)) / 2
    below = (val < level).mean()
    # The gradient at a tick pixel points uphill, back toward the line.
    gy, gx = np.gradient(z)
    i, j = np.clip(np.rint(x).astype(int), 0, 20), np.clip(np.rint(y).astype(int), 0, 20)
    dd = dist_to(segs, xs[far] + 0.5, ys[far] + 0.5)
    nearest = dd.argmin(axis=1)
    a, b = segs[nearest, 0], segs[nearest, 1]
    t = np.clip(np.sum((np.stack([xs[far] + .5, ys[far] + .5], -1) - a) * (b - a), -1) /
                np.maximum(np.sum((b - a) ** 2, -1), 1e-12), 0, 1)
    foot = a + t[:, None] * (b - a)
    away = np.stack([xs[far] + .5, ys[far] + .5], -1) - foot
    downhill = (away[:, 0] * gx[j, i] + away[:, 1] * gy[j, i] < 0).mean()
    if below < 0.97 or downhill < 0.97:
        print(f"tick pixels: {below:.3f} below the level, {downhill:.3f} against the gradient")
        return 1
    print(f"{far.sum()} tick pixels point downhill")
    return 0


def main(argv):
    q = argv[1]
    if q == "fill":
        return fill(*argv[2:6])
    if q == "lines":
        return lines(*argv[2:7])
    if q == "ticks":
        return ticks(*argv[2:7])
    print("contour_obj_draw_check: unknown question")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
