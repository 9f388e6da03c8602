#!/usr/bin/python3
"""Pixel comparer of the object-graphics tests.

A test writes a picture with WRITEU as it comes from IMAGE_DATA (BYTE
[3, w, h], row 0 at the bottom) and asks one question of it; the answer is
the exit status (0 agrees, 1 differs, 2 bad use) with a line saying why.

  pixcmp.py fill RAW W H R,G,B                 every pixel is that colour
  pixcmp.py polygon RAW W H X0,Y0,X1,Y1,... R,G,B BG_R,BG_G,BG_B
        pixels inside the polygon (window coordinates, y up, pixel centres at
        +0.5) have the colour, pixels outside the background; pixels within
        one pixel of an edge are not judged
  pixcmp.py png RAW W H REF.png [TOL [FRACTION]]
        per channel |difference| <= TOL (8) on FRACTION (0.995) of pixels
  pixcmp.py topng RAW W H OUT.png              writes the picture as PNG
  pixcmp.py ink A.png B.png [FRACTION]         the non-background masks of two
        pictures agree on FRACTION (0.99) of pixels after one pixel of dilation
  pixcmp.py flat A.png B.png [TOL [FRACTION]]   away from the edges of A
        (pixels whose 3 x 3 neighbourhood in A spans at most TOL (8) per
        channel) per channel |difference| <= TOL on FRACTION (0.995) of them
"""
import sys

import numpy as np


def load_raw(path, w, h):
    a = np.fromfile(path, dtype=np.uint8)
    if a.size != w * h * 3:
        raise SystemExit(f"pixcmp: {path} has {a.size} bytes, expected {w * h * 3}")
    return a.reshape(h, w, 3)  # row 0 at the bottom


def colour(text):
    return np.array([int(v) for v in text.split(",")], dtype=np.int32)


def inside_mask(w, h, verts):
    """Even-odd inside test of the pixel centres, and the pixels near an edge."""
    xs = np.arange(w) + 0.5
    ys = np.arange(h) + 0.5
    px, py = np.meshgrid(xs, ys)
    inside = np.zeros((h, w), dtype=bool)
    near = np.zeros((h, w), dtype=bool)
    n = len(verts)
    for i in range(n):
        x0, y0 = verts[i]
        x1, y1 = verts[(i + 1) % n]
        crosses = (y0 > py) != (y1 > py)
        with np.errstate(divide="ignore", invalid="ignore"):
            xc = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
        inside ^= crosses & (px < xc)
        # distance from each centre to the segment
        dx, dy = x1 - x0, y1 - y0
        ll = dx * dx + dy * dy
        t = np.clip(((px - x0) * dx + (py - y0) * dy) / ll, 0, 1) if ll > 0 else 0
        d = np.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
        near |= d <= 1.0
    return inside, near


def dilate(mask):
    out = mask.copy()
    out[1:] |= mask[:-1]
    out[:-1] |= mask[1:]
    out[:, 1:] |= mask[:, :-1]
    out[:, :-1] |= mask[:, 1:]
    return out


def load_pair(path_a, path_b):
    """Two PNG pictures as int32 arrays, or (None, None) when their sizes differ."""
    from PIL import Image
    a = np.asarray(Image.open(path_a).convert("RGB")).astype(np.int32)
    b = np.asarray(Image.open(path_b).convert("RGB")).astype(np.int32)
    if a.shape != b.shape:
        print(f"pixcmp: sizes differ {a.shape} {b.shape}")
        return None, None
    return a, b


def flat_mask(img, tol):
    """Pixels whose 3 x 3 neighbourhood varies by at most tol per channel."""
    pad = np.pad(img, ((1, 1), (1, 1), (0, 0)), mode="edge")
    h, w = img.shape[:2]
    lo = img.copy()
    hi = img.copy()
    for dy in range(3):
        for dx in range(3):
            s = pad[dy:dy + h, dx:dx + w]
            lo = np.minimum(lo, s)
            hi = np.maximum(hi, s)
    return np.all(hi - lo <= tol, axis=2)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "fill":
        img = load_raw(argv[2], int(argv[3]), int(argv[4]))
        bad = np.any(img != colour(argv[5]), axis=2)
        if bad.any():
            y, x = np.argwhere(bad)[0]
            print(f"pixcmp: {bad.sum()} pixels differ, first ({x},{y}) = {img[y, x].tolist()}")
            return 1
        return 0
    if cmd == "polygon":
        w, h = int(argv[3]), int(argv[4])
        img = load_raw(argv[2], w, h).astype(np.int32)
        v = [float(t) for t in argv[5].split(",")]
        inside, near = inside_mask(w, h, list(zip(v[0::2], v[1::2])))
        fg, bg = colour(argv[6]), colour(argv[7])
        want = np.where(inside[..., None], fg, bg)
        bad = np.any(np.abs(img - want) > 1, axis=2) & ~near
        if not (inside & ~near).any():
            print("pixcmp: the polygon covers no pixel away from its edges")
            return 1
        if bad.any():
            y, x = np.argwhere(bad)[0]
            print(f"pixcmp: {bad.sum()} pixels differ, first ({x},{y}) = {img[y, x].tolist()} want {want[y, x].tolist()}")
            return 1
        return 0
    if cmd in ("png", "topng"):
        from PIL import Image
        w, h = int(argv[3]), int(argv[4])
        img = load_raw(argv[2], w, h)[::-1]  # top row first, as image files keep it
        if cmd == "topng":
            Image.fromarray(img, "RGB").save(argv[5])
            return 0
        ref = np.asarray(Image.open(argv[5]).convert("RGB"))
        if ref.shape != img.shape:
            print(f"pixcmp: reference is {ref.shape[1]}x{ref.shape[0]}, picture {w}x{h}")
            return 1
        tol = int(argv[6]) if len(argv) > 6 else 8
        frac = float(argv[7]) if len(argv) > 7 else 0.995
        ok = np.all(np.abs(img.astype(np.int32) - ref.astype(np.int32)) <= tol, axis=2)
        if ok.mean() < frac:
            print(f"pixcmp: {ok.mean() * 100:.2f}% of pixels within {tol}, need {frac * 100:.2f}%")
            return 1
        return 0
    if cmd == "ink":
        a, b = load_pair(argv[2], argv[3])
        if a is None:
            return 1
        frac = float(argv[4]) if len(argv) > 4 else 0.99
        ia = np.any(a != a[0, 0], axis=2)
        ib = np.any(b != b[0, 0], axis=2)
        agree = (ia == ib) | (ia & dilate(ib)) | (ib & dilate(ia))
        if agree.mean() < frac:
            print(f"pixcmp: ink agrees on {agree.mean() * 100:.2f}% of pixels, need {frac * 100:.2f}%")
            return 1
        return 0
    if cmd == "flat":
        a, b = load_pair(argv[2], argv[3])
        if a is None:
            return 1
        tol = int(argv[4]) if len(argv) > 4 else 8
        frac = float(argv[5]) if len(argv) > 5 else 0.995
        flat = flat_mask(a, tol)
        if not flat.any():
            print("pixcmp: no pixel away from edges")
            return 1
        ok = np.all(np.abs(a - b) <= tol, axis=2)[flat]
        if ok.mean() < frac:
            print(f"pixcmp: {ok.mean() * 100:.2f}% of {flat.sum()} pixels away from edges within {tol}, need {frac * 100:.2f}%")
            return 1
        return 0
    print(f"pixcmp: unknown question {cmd}")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
