#!/usr/bin/python3
"""Judges a surface picture (BYTE [3, W, H] as written by WRITEU, row 0 at
the bottom, background the colour of pixel (0, 0)) against NumPy's own
projection of the grid: node (i, j) at world (j, i), the view rectangle
VX VY VW VH mapped onto the W x H pixels.

  surface_pixels_check.py RAW W H VX VY VW VH QUESTION NX NY HOLES
    QUESTION filled: ink exactly on the complete cells (a hole's four cells
             are empty), one and a half pixels from the grid lines not judged
    QUESTION mesh: ink at the middle of every edge between two valid nodes,
             none at the middle of an edge to a hole, none in cell centres;
             ruled_xz: the row edges only; ruled_yz: the column edges only
    QUESTION points: ink at every node of a complete cell, none elsewhere
    QUESTION lego / lego_ext: ink at the centre of the cell of every valid
             corner node (lego_ext: of the last row and column too), none
             elsewhere
    QUESTION lego_wire: the outline of the bar of every valid corner node
             seen from above: ink at the middle of each of its cell's four
             edges, none at the middle of an edge no bar has, none in cell
             centres
  surface_pixels_check.py RAW W H VX VY VW VH at X,Y,INK[;X,Y,INK...]
    ink (1) or none (0) at world points
A point has ink when a pixel within one of it has.
HOLES: node indices i*NX+j, comma separated, or '-'. Exit 0 agrees, 1 not.
"""
import sys

import numpy as np


def main(a):
    w, h = int(a[2]), int(a[3])
    vx, vy, vw, vh = (float(t) for t in a[4:8])
    img = np.fromfile(a[1], dtype=np.uint8).reshape(h, w, 3).astype(np.int32)
    ink = np.any(img != img[0, 0], axis=2)

    def px(x, y):
        return int((x - vx) / vw * w), int((y - vy) / vh * h)

    def has(x, y):
        # A one-pixel line on a pixel border may land on either side.
        c, r = px(x, y)
        return bool(ink[max(r - 1, 0):r + 2, max(c - 1, 0):c + 2].any())

    bad = []

    def want(x, y, on, what):
        if has(x, y) != on:
            bad.append(f"{what} at ({x:g}, {y:g}): ink {not on}")

    q = a[8]
    if q == "at":
        for item in a[9].split(";"):
            x, y, on = item.split(",")
            want(float(x), float(y), on == "1", "point")
    else:
        nx, ny = int(a[9]), int(a[10])
        valid = np.ones(nx * ny, dtype=bool)
        if a[11] != "-":
            valid[[int(t) for t in a[11].split(",")]] = False
        V = valid.reshape(ny, nx)
        cell = V[:-1, :-1] & V[1:, :-1] & V[:-1, 1:] & V[1:, 1:]
        if q == "filled":
            xs = (np.arange(w) + 0.5) / w * vw + vx
            ys = (np.arange(h) + 0.5) / h * vh + vy
            X, Y = np.meshgrid(xs, ys)
            j, i = np.floor(X).astype(int), np.floor(Y).astype(int)
            inside = (j >= 0) & (j < nx - 1) & (i >= 0) & (i < ny - 1)
            expect = np.zeros_like(ink)
            expect[inside] = cell[i[inside], j[inside]]
            margin = 1.5 * vw / w
            near = (np.abs(X - np.round(X)) < margin) | (np.abs(Y - np.round(Y)) < margin)
            diff = (ink != expect) & ~near
            if not (expect & ~near).any():
                bad.append("no cell to judge")
            if diff.any():
                r, c = np.argwhere(diff)[0]
                bad.append(f"{diff.sum()} pixels differ, first ({c},{r}) ink {ink[r, c]}")
        elif q in ("mesh", "ruled_xz", "ruled_yz"):
            rows, cols = q != "ruled_yz", q != "ruled_xz"
            for i in range(ny):
                for j in range(nx):
                    if j + 1 < nx:
                        want(j + 0.5, i, rows and bool(V[i, j] and V[i, j + 1]), "row edge")
                    if i + 1 < ny:
                        want(j, i + 0.5, cols and bool(V[i, j] and V[i + 1, j]), "column edge")
                    if i + 1 < ny and j + 1 < nx:
                        want(j + 0.5, i + 0.5, False, "cell centre")
        elif q == "points":
            for i in range(ny):
                for j in range(nx):
                    near = [(a, b) for a in (i - 1, i) for b in (j - 1, j) if 0 <= a < ny - 1 and 0 <= b < nx - 1]
                    want(j, i, any(cell[a, b] for a, b in near), "node")
                    if i + 1 < ny and j + 1 < nx:
                        want(j + 0.5, i + 0.5, False, "cell centre")
                        want(j + 0.5, i, False, "edge middle")
        elif q in ("lego", "lego_ext"):
            ext = q == "lego_ext"
            for i in range(ny):
                for j in range(nx):
                    bar = bool(V[i, j]) and (ext or (i + 1 < ny and j + 1 < nx))
                    want(j + 0.5, i + 0.5, bar, "bar")
        elif q == "lego_wire":
            bar = V[:-1, :-1]

            def bar_at(i, j):
                return 0 <= i < ny - 1 and 0 <= j < nx - 1 and bool(bar[i, j])

            for i in range(ny):
                for j in range(nx):
                    if j + 1 < nx:
                        want(j + 0.5, i, bar_at(i - 1, j) or bar_at(i, j), "row edge")
                    if i + 1 < ny:
                        want(j, i + 0.5, bar_at(i, j - 1) or bar_at(i, j), "column edge")
                    if i + 1 < ny and j + 1 < nx:
                        want(j + 0.5, i + 0.5, False, "cell centre")
        else:
            print(f"surface_pixels_check: unknown question {q}")
            return 2
    if bad:
        print("; ".join(bad[:5]) + (f" (+{len(bad) - 5} more)" if len(bad) > 5 else ""))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
