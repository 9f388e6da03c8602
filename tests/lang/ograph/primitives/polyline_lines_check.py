#!/usr/bin/python3
"""Judges lines drawn into a buffer against the ideal line of their end points.

The picture is BYTE [3, w, h] as IMAGE_DATA gives it, written with WRITEU
(row 0 at the bottom); the view maps world units to pixels one to one. The
answer is the exit status (0 agrees, 1 differs, 2 bad use) with a line
saying why.

  line RAW W H X0,Y0,X1,Y1 THICK R,G,B [PATTERN]
      the only lit pixels are the line's: in every column (row for a
      y-major line) strictly inside the end points, THICK pixels of the
      colour centred on the ideal line, none where the 16-bit PATTERN
      (one bit a pixel from the start, bit 0 first) is off
  gouraud RAW W H X0,Y,X1 R0,G0,B0 R1,G1,B1 TOL
      a horizontal line whose colour runs linearly from the first to the
      second colour, each channel within TOL
  pixel RAW W H X,Y R,G,B
      one pixel has the colour
"""
import sys

import numpy as np


def load(path, w, h):
    a = np.fromfile(path, dtype=np.uint8)
    if a.size != w * h * 3:
        raise SystemExit(f"{path} has {a.size} bytes, expected {w * h * 3}")
    return a.reshape(h, w, 3).astype(int)


def nums(s):
    return [float(x) for x in s.split(",")]


def fail(msg):
    print(msg)
    sys.exit(1)


def line(img, pts, thick, rgb, pattern):
    x0, y0, x1, y1 = pts
    lit = img.sum(axis=2) > 0
    xmajor = abs(x1 - x0) >= abs(y1 - y0)
    if not xmajor:  # judge a y-major line as x-major on the transposed picture
        lit, img = lit.T, img.transpose(1, 0, 2)
        x0, y0, x1, y1 = y0, x0, y1, x1
    if x1 < x0:
        x0, y0, x1, y1 = x1, y1, x0, y0
    slope = (y1 - y0) / (x1 - x0)
    first, last = int(np.floor(x0)), int(np.floor(x1))
    expected = np.zeros_like(lit)
    for col in range(first, last + 1):
        yc = y0 + (col + 0.5 - x0) * slope
        rows = np.nonzero(lit[:, col])[0]
        on = pattern is None or (pattern >> ((col - first) % 16)) & 1
        if first < col < last - 1:
            if not on:
                if rows.size:
                    fail(f"column {col}: lit rows {rows.tolist()} where the pattern is off")
                continue
            if rows.size != thick:
                fail(f"column {col}: {rows.size} lit rows {rows.tolist()}, expected {thick} about {yc:.2f}")
            if np.max(np.abs(rows + 0.5 - yc)) > thick / 2 + 1e-6:
                fail(f"column {col}: rows {rows.tolist()} off the ideal line at {yc:.2f}")
            for r in rows:
                if img[r, col].tolist() != rgb:
                    fail(f"pixel ({col}, {r}) is {img[r, col].tolist()}, expected {rgb}")
        # the end columns may or may not be drawn; nothing lies off the line
        for r in rows:
            if abs(r + 0.5 - yc) > thick / 2 + 1.0:
                fail(f"pixel ({col}, {r}) lit off the line (ideal {yc:.2f})")
        expected[rows, col] = True
    stray = np.argwhere(lit & ~expected)
    if stray.size:
        fail(f"{len(stray)} lit pixels outside the line's columns, first (row, col) {stray[0].tolist()}")
    print("agrees")


def gouraud(img, spec, c0, c1, tol):
    x0, y, x1 = spec
    row = int(np.floor(y))
    for col in range(int(np.floor(x0)) + 1, int(np.floor(x1)) - 1):
        t = (col + 0.5 - x0) / (x1 - x0)
        want = np.array(c0) + (np.array(c1) - np.array(c0)) * t
        got = img[row, col]
        if np.max(np.abs(got - want)) > tol:
            fail(f"pixel ({col}, {row}) is {got.tolist()}, expected {np.round(want, 1).tolist()}")
    print("agrees")


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        sys.exit(2)
    mode, raw, w, h = argv[1], argv[2], int(argv[3]), int(argv[4])
    img = load(raw, w, h)
    if mode == "line":
        pattern = int(argv[8], 0) if len(argv) > 8 else None
        line(img, nums(argv[5]), int(argv[6]), [int(v) for v in nums(argv[7])], pattern)
    elif mode == "gouraud":
        gouraud(img, nums(argv[5]), nums(argv[6]), nums(argv[7]), float(argv[8]))
    elif mode == "pixel":
        x, y = (int(v) for v in nums(argv[5]))
        want = [int(v) for v in nums(argv[6])]
        if img[y, x].tolist() != want:
            fail(f"pixel ({x}, {y}) is {img[y, x].tolist()}, expected {want}")
        print("agrees")
    else:
        print(__doc__)
        sys.exit(2)


main(sys.argv)
