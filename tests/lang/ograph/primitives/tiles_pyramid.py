#!/usr/bin/python3
"""NumPy model of a tiled image's pyramid for the tile tests.

  tiles_pyramid.py levels W H TW TH
        the number of levels
  tiles_pyramid.py query W H TW TH B LEVEL VX0 VY0 VX1 VY1 [BUF_W]
        the tiles a view needs, one 'x y width height level' line each in
        sorted order: the image spans pixels 0..W, 0..H of the world, the view
        shows VX0..VX1 by VY0..VY1; LEVEL -1 picks the level from the zoom
        (screen pixels per image pixel = BUF_W / (VX1 - VX0))
  tiles_pyramid.py compare EXPECTED GOT
        exit 1 unless the two tile lists agree
"""
import math
import sys

import numpy as np


def levels(w, h, tw, th):
    n = 1
    while (w > tw or h > th) and w > 1 and h > 1:
        w >>= 1
        h >>= 1
        n += 1
    return n


def query(w, h, tw, th, b, level, vx0, vy0, vx1, vy1, buf_w=None):
    n = levels(w, h, tw, th)
    if level < 0:
        t = buf_w / (vx1 - vx0)
        level = 0
        if t < 0.5:
            level = 1
            while level < n - 1 and t < 0.5 ** (level + 1):
                level += 1
    level = min(level, n - 1)
    sx, sy = tw - 2 * b, th - 2 * b
    lw, lh = w >> level, h >> level
    across, down = math.ceil(lw / sx), math.ceil(lh / sy)
    cols = np.arange(across)
    rows = np.arange(down)
    scale = 2 ** level
    # A tile is needed when its step square (in full-image pixels) meets the
    # view rectangle, edges included.
    cvis = cols[(cols * sx * scale <= vx1) & ((cols + 1) * sx * scale >= vx0)]
    rvis = rows[(rows * sy * scale <= vy1) & ((rows + 1) * sy * scale >= vy0)]
    out = []
    for r in rvis:
        for c in cvis:
            x, y = int(c * sx), int(r * sy)
            cw = lw - x if c == across - 1 else sx
            ch = lh - y if r == down - 1 else sy
            left, bottom = (b if x > 0 else 0), (b if y > 0 else 0)
            right = b if x + cw + b < lw else lw - x - cw
            top = b if y + ch + b < lh else lh - y - ch
            out.append((x - left, y - bottom, cw + left + right, ch + bottom + top, level))
    return sorted(out)


def main(argv):
    if argv[1] == "levels":
        print(levels(*map(int, argv[2:6])))
    elif argv[1] == "query":
        a = [float(v) for v in argv[2:]]
        w, h, tw, th, b, level = map(int, a[:6])
        tiles = query(w, h, tw, th, b, level, *a[6:10], *(a[10:11] or [None]))
        for t in tiles:
            print(" ".join(str(v) for v in t))
    elif argv[1] == "compare":
        parse = lambda s: sorted(tuple(map(int, l.split())) for l in s.strip().splitlines() if l.strip())
        want, got = parse(argv[2]), parse(argv[3])
        if want != got:
            print(f"tiles differ: want {want} got {got}")
            return 1
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
