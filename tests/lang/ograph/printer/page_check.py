#!/usr/bin/python3
"""Compares a page rendered by pdftoppm with the buffer picture of the same
scene. The page (PPM, top row first, at the printer's dots per inch) holds
the picture at its lower-left corner; the picture is IMAGE_DATA written
with WRITEU (BYTE [3, w, h], row 0 at the bottom). Pixels whose 5 x 5
neighbourhood in the picture is not of one colour are not judged (the page
is resampled); the others must agree within 4 levels. Exit status 0 agrees,
1 differs.

  page_check.py PAGE.ppm RAW W H
"""
import sys

import numpy as np
from PIL import Image

page = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
w, h = int(sys.argv[3]), int(sys.argv[4])
pic = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(h, w, 3)[::-1].astype(int)
ph = page.shape[0]
if page.shape[1] < w or ph < h:
    print(f"page {page.shape} smaller than the picture {w}x{h}")
    sys.exit(1)
region = page[ph - h:, :w]
flat = np.ones((h, w), bool)
for dy in range(-2, 3):
    for dx in range(-2, 3):
        sh = np.roll(np.roll(pic, dy, 0), dx, 1)
        flat &= (sh == pic).all(axis=2)
flat[:2, :] = flat[-2:, :] = False
flat[:, :2] = flat[:, -2:] = False
bad = (np.abs(region - pic).max(axis=2) > 4) & flat
judged = int(flat.sum())
inked = int((flat & (pic != 255).any(axis=2)).sum())
print(f"judged {judged} inked {inked} differing {int(bad.sum())}")
sys.exit(0 if judged > w * h // 2 and inked > 1000 and not bad.any() else 1)
