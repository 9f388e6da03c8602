#!/usr/bin/python3
"""Judges a polygon picture (BYTE [3, W, H] as written by WRITEU, row 0 at
the bottom) against NumPy's reckoning of the same polygons, in window
coordinates (the view rectangle equals the buffer's pixels). Pixels within
one pixel of any polygon edge are not judged.

  polygon_pixels_check.py layers RAW W H BG LAYER...
      LAYER is X0,Y0,Z0,X1,Y1,Z1,...:R,G,B[,A][@LX,LY,LZ]: the polygons are
      painted in order over the background, each blended as A * colour +
      (1 - A) * what is below (A 1 when not given); with @ the colour is lit
      by a directional light towards L: colour * max(N.L, 0), N the normal
      of the vertices in their order (counter-clockwise seen from +z is +z).
      Within 2 levels.
  polygon_pixels_check.py gouraud RAW W H BG POLY C0;C1;...
      the polygon split into a fan from its first vertex, each triangle's
      pixels the barycentric mix of its corners' colours, within 2 levels.
  polygon_pixels_check.py hatch RAW W H BG POLY RGB SPACING THICK
      horizontal bands of THICK pixels every SPACING pixels, centred on the
      rows y = k * SPACING (window coordinates), inside the polygon: exact.
  polygon_pixels_check.py mask RAW W H BG POLY RGB HEX
      a 32 x 32 bit mask (128 bytes in hex, row 0 first, bit 0 of a byte the
      leftmost pixel) repeated from the window origin, inside the polygon:
      exact.
Exit 0 agrees, 1 differs, 2 bad use.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from pixcmp import inside_mask, load_raw  # noqa: E402


def nums(text):
    return [float(t) for t in text.split(",")]


def xy_of(verts3):
    return [(verts3[i], verts3[i + 1]) for i in range(0, len(verts3), 3)]


def poly2(text):
    v = nums(text)
    return [(v[i], v[i + 1]) for i in range(0, len(v), 2)]


def normal(verts3):
    p = np.array(verts3, dtype=float).reshape(-1, 3)
    n = np.zeros(3)
    for i in range(len(p)):  # Newell's normal: any planar polygon
        a, b = p[i], p[(i + 1) % len(p)]
        n += [(a[1] - b[1]) * (a[2] + b[2]), (a[2] - b[2]) * (a[0] + b[0]), (a[0] - b[0]) * (a[1] + b[1])]
    return n / np.linalg.norm(n)


def report(img, want, judged, tol, what):
    diff = np.abs(img.astype(np.int32) - want.round().astype(np.int32)).max(axis=2)
    bad = judged & (diff > tol)
    if not judged.any():
        print(f"{what}: no pixel to judge")
        return 1
    if bad.any():
        y, x = np.argwhere(bad)[0]
        print(f"{what}: {bad.sum()} pixels differ, first ({x},{y}) = {img[y, x].tolist()}, "
              f"expected {want[y, x].round().tolist()}")
        return 1
    return 0


def layers(img, w, h, bg, items):
    want = np.zeros((h, w, 3)) + bg
    near_any = np.zeros((h, w), dtype=bool)
    for item in items:
        light = None
        if "@" in item:
            item, l_text = item.split("@")
            light = np.array(nums(l_text))
            light /= np.linalg.norm(light)
        v_text, c_text = item.split(":")
        verts3 = nums(v_text)
        col = nums(c_text)
        alpha = col[3] if len(col) > 3 else 1.0
        rgb = np.array(col[:3])
        if light is not None:
            rgb = rgb * max(float(normal(verts3) @ light), 0.0)
        inside, near = inside_mask(w, h, xy_of(verts3))
        want[inside] = alpha * rgb + (1 - alpha) * want[inside]
        near_any |= near
    return report(img, want, ~near_any, 2, "layers")


def gouraud(img, w, h, bg, poly, colours):
    want = np.zeros((h, w, 3)) + bg
    inside, near = inside_mask(w, h, poly)
    px, py = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    c = np.array(colours, dtype=float)
    p = np.array(poly, dtype=float)
    for k in range(1, len(p) - 1):
        tri = [0, k, k + 1]
        (x0, y0), (x1, y1), (x2, y2) = p[tri]
        den = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        l0 = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / den
        l1 = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / den
        l2 = 1 - l0 - l1
        inn = (l0 >= 0) & (l1 >= 0) & (l2 >= 0)
        want[inn] = (l0[inn, None] * c[tri[0]] + l1[inn, None] * c[tri[1]] + l2[inn, None] * c[tri[2]])
    return report(img, want, ~near, 2, "gouraud")


def patterned(img, w, h, bg, poly, rgb, on):
    inside, near = inside_mask(w, h, poly)
    want = np.zeros((h, w, 3)) + bg
    want[inside & on] = rgb
    return report(img, want, ~near, 0, "pattern")


def main(a):
    if len(a) < 6:
        print(__doc__)
        return 2
    cmd, raw, w, h = a[1], a[2], int(a[3]), int(a[4])
    img = load_raw(raw, w, h)
    bg = np.array(nums(a[5]))
    ys, xs = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    if cmd == "layers":
        return layers(img, w, h, bg, a[6:])
    if cmd == "gouraud":
        return gouraud(img, w, h, bg, poly2(a[6]), [nums(t) for t in a[7].split(";")])
    if cmd == "hatch":
        spacing, thick = float(a[8]), float(a[9])
        centre = ys + 0.5
        dist = np.abs(centre - np.round(centre / spacing) * spacing)
        return patterned(img, w, h, bg, poly2(a[6]), nums(a[7]), dist < thick / 2)
    if cmd == "mask":
        bits = np.unpackbits(np.frombuffer(bytes.fromhex(a[8]), np.uint8).reshape(32, 4), axis=1,
                             bitorder="little")
        return patterned(img, w, h, bg, poly2(a[6]), nums(a[7]), bits[ys % 32, xs % 32].astype(bool))
    print(f"polygon_pixels_check: unknown question {cmd}")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
