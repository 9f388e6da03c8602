#!/usr/bin/python3
"""Judges a drawable region drawn into a buffer against its vertices.

The picture is BYTE [3, w, h] as IMAGE_DATA gives it, written with WRITEU
(row 0 at the bottom). The view maps world units to pixels one to one with
the world origin at pixel (w/2, h/2); the model turns the region by ANGLE
degrees about z first, which NumPy applies here. The answer is the exit
status (0 agrees, 1 differs, 2 bad use) with a line saying why.

  points RAW W H ANGLE X,Y;X,Y;... R,G,B
      exactly the pixels under the turned vertices are lit, in the colour
  outline RAW W H ANGLE X,Y;... CLOSED R,G,B
      every lit pixel lies on a segment of the path (closed: with the
      segment from the last vertex back to the first), every segment is
      drawn along its length in the colour, and an open path of three or
      more vertices leaves the closing segment dark
  marks RAW W H ANGLE X,Y;... RADIUS
      no line: every lit pixel lies within RADIUS of a vertex, and every
      vertex has lit pixels around it
"""
import math
import sys

import numpy as np


def fail(msg):
    print(msg)
    sys.exit(1)


def load(path, w, h):
    a = np.fromfile(path, dtype=np.uint8)
    if a.size != w * h * 3:
        fail(f"{path} has {a.size} bytes, expected {w * h * 3}")
    return a.reshape(h, w, 3).astype(int)


def vertices(text, angle, w, h):
    p = np.array([[float(c) for c in v.split(",")] for v in text.split(";")])
    a = math.radians(angle)
    R = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    return p @ R.T + np.array([w / 2, h / 2])


def seg_dist(pts, a, b):
    ab = b - a
    t = np.clip(((pts - a) @ ab) / max(ab @ ab, 1e-12), 0, 1)
    return np.linalg.norm(pts - (a + t[:, None] * ab), axis=1)


def lit_centres(img):
    ys, xs = np.nonzero(img.sum(axis=2) > 0)
    return np.stack([xs + 0.5, ys + 0.5], axis=1), xs, ys


def main(argv):
    if len(argv) < 6:
        print(__doc__)
        sys.exit(2)
    mode, raw, w, h, angle = argv[0], argv[1], int(argv[2]), int(argv[3]), float(argv[4])
    img = load(raw, w, h)
    v = vertices(argv[5], angle, w, h)
    lit = img.sum(axis=2) > 0
    if mode == "points":
        rgb = [int(c) for c in argv[6].split(",")]
        want = {(int(math.floor(x)), int(math.floor(y))) for x, y in v}
        _, xs, ys = lit_centres(img)
        got = set(zip(xs.tolist(), ys.tolist()))
        if got != want:
            fail(f"lit {sorted(got)}, expected {sorted(want)}")
        for x, y in want:
            if list(img[y, x]) != rgb:
                fail(f"pixel {x},{y} is {list(img[y, x])}, expected {rgb}")
    elif mode == "outline":
        closed, rgb = argv[6] == "1", [int(c) for c in argv[7].split(",")]
        segs = [(v[i], v[i + 1]) for i in range(len(v) - 1)]
        closing = (v[-1], v[0])
        if closed:
            segs.append(closing)
        c, xs, ys = lit_centres(img)
        d = np.min([seg_dist(c, a, b) for a, b in segs], axis=0)
        if (d > 1.0).any():
            k = int(np.argmax(d))
            fail(f"pixel {xs[k]},{ys[k]} lit {d[k]:.2f} away from the path")
        for a, b in segs:
            for t in np.linspace(0.1, 0.9, 9):
                p = a + t * (b - a)
                x0, y0 = int(math.floor(p[0])), int(math.floor(p[1]))
                near = [(x, y) for x in range(x0 - 1, x0 + 2) for y in range(y0 - 1, y0 + 2)
                        if 0 <= x < w and 0 <= y < h and lit[y, x]
                        and math.hypot(x + 0.5 - p[0], y + 0.5 - p[1]) <= 1.0]
                if not near:
                    fail(f"nothing drawn near {p[0]:.1f},{p[1]:.1f} on the segment {a} {b}")
                if not any(list(img[y, x]) == rgb for x, y in near):
                    fail(f"near {p[0]:.1f},{p[1]:.1f}: no pixel of colour {rgb}")
        if not closed and len(v) > 2:
            a, b = closing
            mid = (a + b) / 2
            x0, y0 = int(math.floor(mid[0])), int(math.floor(mid[1]))
            if lit[y0 - 1:y0 + 2, x0 - 1:x0 + 2].any():
                fail(f"the open path is closed: lit near {mid}")
    elif mode == "marks":
        radius = float(argv[6])
        c, xs, ys = lit_centres(img)
        d = np.min(np.linalg.norm(c[:, None, :] - v[None, :, :], axis=2), axis=1)
        if (d > radius).any():
            k = int(np.argmax(d))
            fail(f"pixel {xs[k]},{ys[k]} lit {d[k]:.2f} away from every vertex")
        for p in v:
            if not (np.linalg.norm(c - p, axis=1) <= radius).any():
                fail(f"no mark at the vertex {p}")
    else:
        print(__doc__)
        sys.exit(2)


main(sys.argv[1:])
