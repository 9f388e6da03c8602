#!/usr/bin/python3
"""Judges plots drawn into a buffer against lines worked out here from the same data.

The picture is BYTE [3, w, h] as IMAGE_DATA gives it, written with WRITEU
(row 0 at the bottom); the view maps world units to pixels one to one after
moving by OFFSET. Each case makes its data as the test script does and
builds the expected line with NumPy (averages, value window, steps, polar
points, the cut to a box). The answer is the exit status (0 agrees, 1
differs, 2 bad use) with a line saying why.

  CASE RAW W H OFFSET
      the lit pixels all lie within a pixel of the expected line, all have
      the colour red, and every part of the line has ink next to it
"""
import sys

import numpy as np


def sine():
    i = np.arange(60)
    return 4 + 2.0 * i, 64.3 + 50 * np.sin(2 * np.pi * i / 59)


def runs(x, y, ok):
    """Polylines through consecutive valid points."""
    out, cur = [], []
    for k in range(len(x)):
        if ok[k]:
            cur.append((x[k], y[k]))
        else:
            if len(cur) > 1:
                out.append(cur)
            cur = []
    if len(cur) > 1:
        out.append(cur)
    return out


def steps(x, y, style):
    """Stairstep (1), extended stairstep (2) and histogram (3) lines."""
    v = []
    half = (x[1] - x[0]) / 2 if style == 2 else 0.0
    v.append((x[0] - half, y[0]))
    for k in range(1, len(x)):
        m = x[k] if style == 3 else (x[k - 1] + x[k]) / 2
        v += [(m, y[k - 1]), (m, y[k])]
    end = x[-1] + (x[-1] - x[-2]) if style == 3 else x[-1] + half
    v.append((end, y[-1]))
    return [v]


def clip(lines, lo, hi):
    """Liang-Barsky: each segment cut to the box lo..hi."""
    out = []
    for ln in lines:
        for (x0, y0), (x1, y1) in zip(ln[:-1], ln[1:]):
            t0, t1 = 0.0, 1.0
            dx, dy = x1 - x0, y1 - y0
            keep = True
            for p, q in ((-dx, x0 - lo[0]), (dx, hi[0] - x0), (-dy, y0 - lo[1]), (dy, hi[1] - y0)):
                if p == 0:
                    if q < 0:
                        keep = False
                    continue
                t = q / p
                if p < 0:
                    t0 = max(t0, t)
                else:
                    t1 = min(t1, t)
            if keep and t0 < t1:
                out.append([(x0 + t0 * dx, y0 + t0 * dy), (x0 + t1 * dx, y0 + t1 * dy)])
    return out


def case(name):
    if name == "sine":
        x, y = sine()
        return [list(zip(x, y))]
    if name == "nsum":
        i = np.arange(120)
        x = 4 + 1.0 * i
        y = 64.3 + 40 * np.sin(2 * np.pi * i / 119) + 10 * ((i % 5) - 2)
        return [list(zip(x.reshape(24, 5).mean(1), y.reshape(24, 5).mean(1)))]
    if name.startswith("hist"):
        x = 10 + 20.0 * np.arange(5)
        y = np.array([20.0, 60, 40, 100, 30])
        return steps(x, y, int(name[4:]))
    if name == "window":
        x, y = sine()
        return runs(x, y, (y >= 30) & (y <= 94))
    if name == "polar":
        a = 2 * np.pi * np.arange(41) / 40
        r = 50 + 0 * a
        return [list(zip(r * np.cos(a), r * np.sin(a)))]
    if name == "cut":
        x, y = sine()
        return clip([list(zip(x, y))], (30, 40), (90, 110))
    raise SystemExit(2)


def dist(px, py, a, b):
    (x0, y0), (x1, y1) = a, b
    dx, dy = x1 - x0, y1 - y0
    L = dx * dx + dy * dy
    t = np.clip(((px - x0) * dx + (py - y0) * dy) / L, 0, 1) if L > 0 else 0 * px
    return np.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def main():
    if len(sys.argv) != 6:
        raise SystemExit(2)
    name, raw, w, h, off = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
    img = np.fromfile(raw, dtype=np.uint8)
    if img.size != w * h * 3:
        print(f"{raw} has {img.size} bytes")
        sys.exit(1)
    img = img.reshape(h, w, 3).astype(int)
    lines = [[(x + off, y + off) for x, y in ln] for ln in case(name)]
    segs = [(a, b) for ln in lines for a, b in zip(ln[:-1], ln[1:])]
    lit = img.sum(axis=2) > 0
    rows, cols = np.nonzero(lit)
    if rows.size == 0:
        print("nothing drawn")
        sys.exit(1)
    if not (img[lit] == [255, 0, 0]).all():
        print("ink of another colour than red")
        sys.exit(1)
    cx, cy = cols + 0.5, rows + 0.5
    near = np.full(cx.shape, np.inf)
    for a, b in segs:
        near = np.minimum(near, dist(cx, cy, a, b))
    bad = near > 1.0
    if bad.any():
        k = np.argmax(near)
        print(f"{bad.sum()} lit pixels away from the line, e.g. ({cols[k]}, {rows[k]}) at {near[k]:.2f}")
        sys.exit(1)
    for a, b in segs:
        n = max(int(np.hypot(b[0] - a[0], b[1] - a[1]) * 2), 1)
        for t in np.linspace(0, 1, n + 1)[1:-1]:
            x, y = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
            c, r = int(np.floor(x)), int(np.floor(y))
            if not (0 <= c < w and 0 <= r < h):
                continue
            if not lit[max(r - 1, 0):r + 2, max(c - 1, 0):c + 2].any():
                print(f"no ink near ({x:.2f}, {y:.2f}) on the segment {a} - {b}")
                sys.exit(1)
    print("ok")


main()
