#!/usr/bin/python3
"""Checks of the vector and bitmap files the clipboard destination writes.

Answers with the exit status (0 agrees, 1 differs, 2 bad use) and a line.

  vector_check.py render RAW W H PNG TOL [MARGIN [TEXT]]   a rendering (PNG,
        top row first) equals the buffer's picture (IMAGE_DATA bytes, row 0 at
        the bottom) within TOL per channel, judged away from edges (pixels
        whose neighbourhood of MARGIN (2) pixels in the buffer is one colour)
        and, with TEXT, more than TEXT rows away from the buffer's dark
        (text and axis) pixels, whose size is the device's own
  vector_check.py bmp BMP RAW W H           PIL reads the buffer's pixels
  vector_check.py a85 EPS RAW W H           the ASCII85 image data of a bitmap
        EPS decodes to the buffer's pixels (rows as read back)
  vector_check.py bbox EPS GSOUT            Ghostscript's high-resolution bbox
        lies inside the %%BoundingBox line (to 0.05 point)
  vector_check.py crlf FILE                 every line ends in CR LF
"""
import base64
import re
import sys

import numpy as np


def raw(path, w, h):
    a = np.fromfile(path, dtype=np.uint8)
    if a.size != w * h * 3:
        sys.exit(f"{path}: {a.size} bytes, expected {w * h * 3}")
    return a.reshape(h, w, 3)


def main(argv):
    if len(argv) < 2:
        sys.exit(2)
    cmd = argv[1]
    if cmd == "render":
        from PIL import Image
        buf = raw(argv[2], int(argv[3]), int(argv[4]))[::-1].astype(int)
        png = np.asarray(Image.open(argv[5]).convert("RGB")).astype(int)
        tol = int(argv[6])
        r = int(argv[7]) if len(argv) > 7 else 2
        if png.shape != buf.shape:
            print(f"size {png.shape} != {buf.shape}")
            return 1
        h, w, _ = buf.shape
        flat = np.ones((h, w), bool)
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                sh = np.roll(np.roll(buf, dy, 0), dx, 1)
                flat &= (sh == buf).all(2)
        flat[:r, :] = flat[-r:, :] = False
        flat[:, :r] = flat[:, -r:] = False
        text = int(argv[8]) if len(argv) > 8 else 0
        if text:
            dark = np.flatnonzero((buf < 100).all(2).any(1))
            for y in dark:
                flat[max(0, y - text):y + text + 1, :] = False
        if flat.sum() < 0.3 * h * w:
            print(f"only {flat.sum()} pixels away from edges")
            return 1
        d = np.abs(png - buf).max(2)[flat]
        bad = (d > tol).sum()
        if bad:
            print(f"{bad} of {flat.sum()} pixels differ by more than {tol} (max {d.max()})")
            return 1
        return 0
    if cmd == "bmp":
        from PIL import Image
        buf = raw(argv[3], int(argv[4]), int(argv[5]))[::-1]
        img = np.asarray(Image.open(argv[2]).convert("RGB"))
        if img.shape != buf.shape or (img != buf).any():
            print("BMP pixels differ from the buffer's")
            return 1
        return 0
    if cmd == "a85":
        text = open(argv[2], "rb").read().decode("latin-1")
        m = re.search(r"colorimage\r\n(.*?)~>", text, re.S)
        if not m:
            print("no image data")
            return 1
        data = base64.a85decode(m.group(1).replace("\r\n", ""))
        buf = raw(argv[3], int(argv[4]), int(argv[5]))
        if data != buf.tobytes():
            print(f"decoded {len(data)} bytes differ from the buffer's {buf.size}")
            return 1
        lines = m.group(1).split("\r\n")
        if any(len(x) > 244 for x in lines) or len(lines[0]) != min(244, len(m.group(1))):
            print("ASCII85 lines are not 244 characters")
            return 1
        return 0
    if cmd == "bbox":
        text = open(argv[2], "rb").read().decode("latin-1")
        b = [int(v) for v in re.search(r"%%BoundingBox: (\S+) (\S+) (\S+) (\S+)\r\n", text).groups()]
        # Ghostscript's high-resolution box, less its rounding of a fill
        # that ends exactly on the box (a hundredth of a point).
        g = re.search(r"%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+)", open(argv[3]).read())
        if not g:
            print("no bbox from Ghostscript")
            return 1
        g = [float(v) for v in g.groups()]
        e = 0.05
        if not (g[0] >= b[0] - e and g[1] >= b[1] - e and g[2] <= b[2] + e and g[3] <= b[3] + e):
            print(f"drawing {g} outside {b}")
            return 1
        return 0
    if cmd == "crlf":
        data = open(argv[2], "rb").read()
        if data.count(b"\n") != data.count(b"\r\n") or not data.endswith(b"\r\n"):
            print("lines not ending in CR LF")
            return 1
        return 0
    sys.exit(2)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
