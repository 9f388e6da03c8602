#!/usr/bin/python3
"""Judges a labelled polyline drawn into a buffer (WRITEU of IMAGE_DATA,
row 0 at the bottom; the view maps data units to pixels).

  check.py at RAW W H X0,Y0,X1,Y1,... T INK_RGB
        the ink of the label colour is centred on the point at fraction T
        of the polyline's length (within 2 pixels)
  check.py gap RAW W H X0,Y0,... T LINE_RGB INNER OUTER
        along the ideal line, no line colour within INNER pixels of that
        point, and line colour at every sample farther than OUTER
  check.py solid RAW W H X0,Y0,... LINE_RGB
        line colour at every sample along the line, except where other ink
        is drawn over it
  check.py axis RAW W H INK_RGB DEGREES
        the principal axis of the label ink runs at that angle (5 degrees)
  check.py none RAW W H INK_RGB
        no pixel of that colour
Exit status 0 agrees, 1 differs, 2 bad use.
"""
import sys

import numpy as np


def load(path, w, h):
    a = np.fromfile(path, dtype=np.uint8)
    if a.size != w * h * 3:
        print(f"{path}: {a.size} bytes, want {w * h * 3}")
        sys.exit(2)
    return a.reshape(h, w, 3).astype(np.int32)


def rgb(text):
    return np.array([int(t) for t in text.split(",")])


def is_colour(img, c):
    return np.all(np.abs(img - c) <= 40, axis=2)


def polyline(text):
    v = np.array([float(t) for t in text.split(",")]).reshape(-1, 2)
    seg = np.linalg.norm(np.diff(v, axis=0), axis=1)
    cum = np.concatenate([[0.0], np.cumsum(seg)])
    return v, cum


def point_at(v, cum, t):
    d = t * cum[-1]
    k = min(max(int(np.searchsorted(cum, d)), 1), len(v) - 1)
    f = (d - cum[k - 1]) / (cum[k] - cum[k - 1])
    return v[k - 1] + f * (v[k] - v[k - 1]), d


def samples(v, cum, step=0.5):
    """Points along the line with their distance along it."""
    out = []
    for d in np.arange(0.0, cum[-1], step):
        p, _ = point_at(v, cum, d / cum[-1])
        out.append((p, d))
    return out


def near(mask, p):
    # the pixel under the point and its neighbours (lines land within one)
    x, y = int(np.floor(p[0])), int(np.floor(p[1]))
    h, w = mask.shape
    return mask[max(y - 1, 0):min(y + 2, h), max(x - 1, 0):min(x + 2, w)].any()


def main(argv):
    cmd, raw, w, h = argv[1], argv[2], int(argv[3]), int(argv[4])
    img = load(raw, w, h)
    if cmd == "at":
        v, cum = polyline(argv[5])
        want, _ = point_at(v, cum, float(argv[6]))
        ys, xs = np.nonzero(is_colour(img, rgb(argv[7])))
        if xs.size == 0:
            print("no label ink")
            return 1
        got = np.array([(xs.min() + xs.max() + 1) / 2, (ys.min() + ys.max() + 1) / 2])
        if np.linalg.norm(got - want) > 2:
            print(f"label ink centred at {got}, want {want}")
            return 1
        return 0
    if cmd == "gap":
        v, cum = polyline(argv[5])
        _, d0 = point_at(v, cum, float(argv[6]))
        line = is_colour(img, rgb(argv[7]))
        inner, outer = float(argv[8]), float(argv[9])
        for p, d in samples(v, cum):
            if d < 1.5 or d > cum[-1] - 1.5:
                continue  # the ends of the line
            if abs(d - d0) < inner and near(line, p):
                print(f"line drawn at {p} inside the gap")
                return 1
            if abs(d - d0) > outer and not near(line, p):
                print(f"line missing at {p}, outside the gap")
                return 1
        return 0
    if cmd == "solid":
        v, cum = polyline(argv[5])
        line = is_colour(img, rgb(argv[6]))
        ink = np.any(img > 0, axis=2) & ~line
        for p, d in samples(v, cum):
            if d < 1.5 or d > cum[-1] - 1.5 or near(ink, p):
                continue
            if not near(line, p):
                print(f"line missing at {p}")
                return 1
        return 0
    if cmd == "axis":
        ys, xs = np.nonzero(is_colour(img, rgb(argv[5])))
        if xs.size < 10:
            print("no label ink")
            return 1
        pts = np.stack([xs, ys], axis=1).astype(float)
        pts -= pts.mean(axis=0)
        _, vecs = np.linalg.eigh(pts.T @ pts)
        a = np.degrees(np.arctan2(vecs[1, -1], vecs[0, -1])) % 180
        want = float(argv[6]) % 180
        diff = min(abs(a - want), 180 - abs(a - want))
        if diff > 5:
            print(f"label ink runs at {a:.1f} degrees, want {want}")
            return 1
        return 0
    if cmd == "none":
        n = int(is_colour(img, rgb(argv[5])).sum())
        if n:
            print(f"{n} pixels of the label colour")
            return 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
