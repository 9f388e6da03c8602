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
    rect(im, 3, 1, 12, 14, PAGE, OUTLINE)
    # the folded corner at the top right
    for i in range(4):
        for j in range(i + 1):
            im.putpixel((9 + j, 1 + i), FOLD)
        im.putpixel((9 + i, 1 + i), OUTLINE)
        im.putpixel((12, 1 + i), (0, 0, 0, 0) if i < 3 else OUTLINE)
    for x in range(10, 13):
        im.putpixel((x, 1), (0, 0, 0, 0))
    for y in range(1, 5):
        im.putpixel((9, y), OUTLINE)
    for x in range(9, 13):
        im.putpixel((x, 4), OUTLINE)
    for i in range(1, 4):
        for x in range(9 + i + 1, 13):
            im.putpixel((x, i), (0, 0, 0, 0))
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
