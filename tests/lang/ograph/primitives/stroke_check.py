#!/usr/bin/python3
"""Judges stroked lines drawn into a buffer (BYTE [3, w, h] as IMAGE_DATA
gives it, written with WRITEU, row 0 at the bottom; world units are pixels).
The answer is the exit status (0 agrees, 1 differs, 2 bad use) with a line
saying why.

  cover RAW W H X0,Y0,X1,Y1,... WIDTH R,G,B [closed]
      the lit pixels are the union of one rectangle of WIDTH per segment
      (square caps of WIDTH/2 at the free ends) and a mitre at each joint,
      the corner where the outer edges of the two segments meet; pixels
      within one pixel of an edge are not judged
  dashes RAW W H Y X0 X1 WIDTH PATTERN RUN
      along row Y the line from X0 to X1 (caps included) is lit where bit
      (d // RUN) % 16 of PATTERN is set, d the distance from the start of
      the cap; pixels within one pixel of a dash end are not judged; rows
      Y +- (WIDTH/2 - 1) show the same dashes, rows beyond WIDTH/2 + 1 nothing
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from pixcmp import inside_mask, load_raw  # noqa: E402


def fail(msg):
    print(msg)
    sys.exit(1)


def offset_meet(j, da, db, n_a, n_b, w):
    """Where the outer edges through j + w n_a (along da) and j + w n_b (along db) meet."""
    p, q = j + w * n_a, j + w * n_b
    m = np.array([da, -db]).T
    t = np.linalg.solve(m, q - p)
    return p + t[0] * da


def cover(argv):
    w, h = int(argv[0]), int(argv[1])
    pts = np.array([float(v) for v in argv[2].split(",")]).reshape(-1, 2)
    half = float(argv[3]) / 2
    closed = len(argv) > 5 and argv[5] == "closed"
    n = len(pts) - 1
    polys = []
    for i in range(n):
        a, b = pts[i], pts[i + 1]
        d = (b - a) / np.linalg.norm(b - a)
        nrm = np.array([-d[1], d[0]])
        s = a - d * half if i == 0 and not closed else a
        e = b + d * half if i == n - 1 and not closed else b
        polys.append([s + nrm * half, s - nrm * half, e - nrm * half, e + nrm * half])
    joints = list(range(1, n)) + ([0] if closed else [])
    for k in joints:
        j = pts[k]
        pa, pb = pts[k - 1] if k > 0 else pts[-2], pts[k + 1]
        da, db = (j - pa) / np.linalg.norm(j - pa), (pb - j) / np.linalg.norm(pb - j)
        turn = da[0] * db[1] - da[1] * db[0]
        side = -1 if turn > 0 else 1  # the outer side is to the right of a left turn
        n_a, n_b = side * np.array([-da[1], da[0]]), side * np.array([-db[1], db[0]])
        polys.append([j, j + half * n_a, offset_meet(j, da, db, n_a, n_b, half), j + half * n_b])
    inside = np.zeros((h, w), dtype=bool)
    near = np.zeros((h, w), dtype=bool)
    for p in polys:
        i, nr = inside_mask(w, h, [tuple(v) for v in p])
        inside |= i
        near |= nr
    return inside, near


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "cover":
        path, w, h = argv[2], int(argv[3]), int(argv[4])
        img = load_raw(path, w, h).astype(np.int32)
        inside, near = cover(argv[3:])
        # pixels near an edge that lies inside the union are judged after all
        core = inside.copy()
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                core &= np.roll(np.roll(inside, dy, 0), dx, 1)
        judged = ~near | core
        fg = np.array([int(v) for v in argv[7].split(",")])
        lit = np.any(img > 0, axis=2)
        want = np.where(inside[..., None], fg, 0)
        bad = np.any(np.abs(img - want) > 1, axis=2) & judged
        if bad.any():
            y, x = np.argwhere(bad)[0]
            return print(f"cover: {bad.sum()} pixels differ, first ({x},{y}) = {img[y, x].tolist()} "
                         f"want {want[y, x].tolist()}") or 1
        if not (inside & judged).any() or not lit.any():
            return print("cover: nothing to judge") or 1
        return 0
    if cmd == "dashes":
        path, w, h = argv[2], int(argv[3]), int(argv[4])
        y, x0, x1, width = int(argv[5]), float(argv[6]), float(argv[7]), float(argv[8])
        pattern, run = int(argv[9], 0), float(argv[10])
        img = load_raw(path, w, h)
        half = width / 2
        start, end = x0 - half, x1 + half
        xs = np.arange(w) + 0.5
        d = xs - start
        bit = np.floor(np.maximum(d, 0) / run).astype(int) % 16
        on = (d >= 0) & (xs < end) & (((pattern >> bit) & 1) == 1)
        # a dash end within one pixel is not judged
        edge = np.zeros(w, dtype=bool)
        for k in range(-1, 2):
            edge |= np.roll(on, k) != on
        edge |= np.abs(xs - start) <= 1
        edge |= np.abs(xs - end) <= 1
        for row in range(int(np.ceil(y - half + 1)), int(np.floor(y + half - 1)) + 1):
            lit = np.any(img[row] > 0, axis=1)
            bad = (lit != on) & ~edge
            if bad.any():
                return print(f"dashes: row {row}: {bad.sum()} pixels differ, first x = {np.argwhere(bad)[0][0]}, "
                             f"lit {lit[np.argwhere(bad)[0][0]]}") or 1
        for row in (int(y - half - 2), int(y + half + 2)):
            if 0 <= row < h and np.any(img[row] > 0):
                return print(f"dashes: row {row} is lit beyond the line's width") or 1
        if on.sum() < 2 * run:
            return print("dashes: fewer than two dashes to judge") or 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
