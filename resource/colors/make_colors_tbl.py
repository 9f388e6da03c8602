#!/usr/bin/env python3
"""Writes the colour-table file read by LOADCT: one count byte, then for each
table 256 reds, 256 greens and 256 blues.

Table 0 is a linear grey ramp. The others are ramps of our own: piecewise
linear runs through a few anchor colours, each set below also given
reversed and with its lightness bent, so the file holds 41 tables.
Usage: make_colors_tbl.py OUTPUT
"""
import sys

# Anchor colours (position 0..255, red, green, blue) of our base ramps.
BASE = [
    [(0, 0, 0, 0), (255, 255, 0, 0)],                       # black to red
    [(0, 0, 0, 0), (255, 0, 255, 0)],                       # black to green
    [(0, 0, 0, 0), (255, 0, 0, 255)],                       # black to blue
    [(0, 0, 0, 64), (128, 0, 160, 160), (255, 255, 255, 200)],   # deep sea
    [(0, 20, 0, 0), (100, 200, 40, 0), (180, 255, 200, 0), (255, 255, 255, 255)],  # ember
    [(0, 0, 40, 0), (128, 80, 200, 40), (255, 230, 255, 180)],   # moss
    [(0, 60, 0, 90), (128, 200, 60, 120), (255, 255, 220, 160)],  # dusk
    [(0, 0, 0, 255), (128, 255, 255, 255), (255, 255, 0, 0)],    # blue, white, red
    [(0, 0, 128, 0), (128, 255, 255, 96), (255, 128, 0, 128)],   # green, pale, purple
    [(0, 255, 0, 0), (64, 255, 255, 0), (128, 0, 255, 0), (192, 0, 255, 255), (255, 0, 0, 255)],  # rainbow-like run
    [(0, 40, 20, 0), (255, 240, 220, 170)],                 # sepia
    [(0, 0, 0, 0), (85, 180, 0, 0), (170, 255, 180, 0), (255, 255, 255, 240)],  # heat
    [(0, 10, 10, 40), (90, 30, 90, 160), (170, 120, 200, 210), (255, 250, 250, 250)],  # ice
]


def ramp(anchors):
    """256 colours through the anchors, linear between neighbours."""
    out = []
    for i in range(256):
        for (p0, *c0), (p1, *c1) in zip(anchors, anchors[1:]):
            if p0 <= i <= p1:
                t = (i - p0) / (p1 - p0)
                out.append(tuple(int(round(a + (b - a) * t)) for a, b in zip(c0, c1)))
                break
    return out


def bend(colours, power):
    """Lightness bent by a power curve: each channel scaled as (v/255)**power."""
    return [tuple(int(round(255 * (v / 255.0) ** power)) for v in c) for c in colours]


def tables():
    grey = [(i, i, i) for i in range(256)]
    result = [grey]
    for anchors in BASE:
        r = ramp(anchors)
        result += [r, r[::-1], bend(r, 0.6)]
    result.append(bend(grey, 2.2))
    return result


def main():
    ts = tables()
    assert len(ts) == 41 and all(len(t) == 256 for t in ts)
    data = bytearray([len(ts)])
    for t in ts:
        for ch in range(3):
            data += bytes(c[ch] for c in t)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
