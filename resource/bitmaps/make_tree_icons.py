#!/usr/bin/python3
"""Draws the three 16 x 16 tree icons (new.png, folder.png, folder_open.png)
pixel by pixel; run from this directory to remake them."""
from PIL import Image

OUTLINE = (96, 96, 96, 255)
PAGE = (255, 255, 255, 255)
FOLD = (208, 208, 208, 255)
BACK = (222, 170, 40, 255)
FRONT = (250, 208, 90, 255)
EDGE = (150, 104, 20, 255)


def canvas():
    return Image.new("RGBA", (16, 16), (0, 0, 0, 0))


def rect(im, x0, y0, x1, y1, fill, edge=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            border = x in (x0, x1) or y in (y0, y1)
            im.putpixel((x, y), edge if (edge and border) else fill)


def new_page():
    im = canvas()
    x0, y0, x1, y1 = 3, 1, 12, 14
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            d = x - y - (x1 - y0 - 3)  # > 0 above the cut of the top right corner
            if d > 0:
                continue
            if d == 0 or x in (x0, x1) or y in (y0, y1):
                im.putpixel((x, y), OUTLINE)
            elif x >= x1 - 3 and y <= y0 + 3:
                # the folded corner, edged on its left and bottom
                edge = x == x1 - 3 or y == y0 + 3
                im.putpixel((x, y), OUTLINE if edge else FOLD)
            else:
                im.putpixel((x, y), PAGE)
    return im


def folder():
    im = canvas()
    rect(im, 1, 3, 6, 5, BACK, EDGE)      # the tab
    rect(im, 1, 5, 14, 13, FRONT, EDGE)   # the body
    return im


def folder_open():
    im = canvas()
    rect(im, 1, 3, 6, 5, BACK, EDGE)
    rect(im, 1, 5, 13, 13, BACK, EDGE)
    # the front flap, slanted open
    for y in range(8, 14):
        shift = (13 - y) // 2
        for x in range(2 + shift, 16 - (13 - y) // 3):
            border = y in (8, 13) or x == 2 + shift or x == 15 - (13 - y) // 3
            im.putpixel((x, y), EDGE if border else FRONT)
    return im


if __name__ == "__main__":
    for name, make in (("new.png", new_page), ("folder.png", folder), ("folder_open.png", folder_open)):
        make().save(name, optimize=True)
