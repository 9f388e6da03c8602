#!/usr/bin/python3
"""Independent references for the region tests: PIL rasterisations, a
distance-band check of general polygons (shapely), containment codes,
geometry and transforms (NumPy/shapely). Exit status 1 on a mismatch."""
import json
import math
import sys

import numpy as np
from PIL import Image, ImageDraw
from shapely.geometry import LineString, Point, Polygon


def load(path, w, h):
    return np.fromfile(path, dtype=np.uint8).reshape(h, w)


def pil(w, h, shapes):
    """shapes: list of (kind, vertices, value): kind fill/outline/line/points."""
    im = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(im)
    for kind, pts, val in shapes:
        pts = [tuple(p) for p in pts]
        if kind == "fill":
            d.polygon(pts, fill=val, outline=val)
        elif kind == "outline":
            d.polygon(pts, outline=val)
        elif kind == "inside":  # fill without the outline pixels
            m = Image.new("L", (w, h), 0)
            md = ImageDraw.Draw(m)
            md.polygon(pts, fill=255, outline=255)
            md.polygon(pts, outline=0)
            arr = np.array(im)
            arr[np.array(m) == 255] = val
            im = Image.fromarray(arr)
            d = ImageDraw.Draw(im)
        elif kind == "line":
            d.line(pts, fill=val)
        elif kind == "points":
            for p in pts:
                d.point(p, fill=val)
    return np.array(im)


def report(got, want, name):
    bad = np.argwhere(got != want)
    if len(bad):
        print(f"{name}: {len(bad)} pixels differ, first (row, col) {bad[:5].tolist()}")
        print("got\n", got, "\nwant\n", want)
        return 1
    return 0


def cmd_pil(args):
    spec = json.loads(args[0])
    fails = 0
    for case in spec:
        got = load(case["file"], case["w"], case["h"])
        fails += report(got, pil(case["w"], case["h"], case["shapes"]), case["name"])
    return fails


def cmd_band(args):
    """General polygons: pixels whose centre lies inside the polygon by more
    than 0.71 are set, pixels farther than 0.71 outside are clear, and every
    set pixel outside touches the polygon within 0.71."""
    spec = json.loads(args[0])
    fails = 0
    for case in spec:
        got = load(case["file"], case["w"], case["h"])
        poly = Polygon(case["verts"])
        edge = poly.exterior
        for r in range(case["h"]):
            for c in range(case["w"]):
                p = Point(c, r)
                inside, dist = poly.contains(p), edge.distance(p)
                want = None
                if dist > 0.71:
                    want = 255 if inside else 0
                if want is not None and got[r, c] != want:
                    print(f"{case['name']}: pixel ({c}, {r}) is {got[r, c]}, want {want}")
                    fails += 1
        if fails:
            print(got)
    return fails


def cmd_rle(args):
    path, w, h, runs = args[0], int(args[1]), int(args[2]), args[3]
    got = load(path, w, h).ravel()
    vals = [int(x) for x in runs.split()] if runs.strip() not in ("", "0") else []
    dec = np.zeros(w * h, dtype=np.uint8)
    for n, s in zip(vals[0::2], vals[1::2]):
        if n <= 0 or s % w + n > w:
            print("a run crosses a row end or is empty", n, s)
            return 1
        dec[s:s + n] = 255
    return report(dec.reshape(h, w), (got > 0).astype(np.uint8).reshape(h, w) * 255, "run lengths")


def code_of(poly_pts, x, y):
    poly = Polygon(poly_pts)
    if any(x == px and y == py for px, py in poly_pts):
        return 3
    if poly.exterior.distance(Point(x, y)) == 0:
        return 2
    return 1 if poly.contains(Point(x, y)) else 0


def cmd_contains(args):
    spec = json.loads(args[0])
    got = [int(v) for v in args[1].split()]
    want = []
    for case in spec:
        for x, y in case["points"]:
            want.append(code_of(case["verts"], x, y))
    if got != want:
        bad = [i for i, (a, b) in enumerate(zip(got, want)) if a != b]
        print(f"{len(bad)} codes differ (of {len(want)}; {len(got)} got), first at {bad[:5]}:",
              [(got[i], want[i]) for i in bad[:5]])
        return 1
    return 0


def cmd_geometry(args):
    spec = json.loads(args[0])
    got = [float(v) for v in args[1].split()]
    want = []
    for case in spec:
        v = np.array(case["verts"], dtype=float) * np.array(case.get("scale", [1, 1, 1])) + np.array(
            case.get("offset", [0, 0, 0]))
        t = case["type"]
        if t == 0:
            want += [0.0, 0.0] + list(v.mean(axis=0))
            ls = None
        elif t == 1:
            seg = np.linalg.norm(np.diff(v, axis=0), axis=1)
            mid = (v[1:] + v[:-1]) / 2
            want += [0.0, seg.sum()] + list((mid * seg[:, None]).sum(axis=0) / seg.sum())
        else:
            pg = Polygon(v[:, :2].tolist())
            c = pg.centroid
            want += [pg.area, pg.exterior.length, c.x, c.y, float(v[:, 2].mean())]
    got, want = np.array(got), np.array(want)
    if got.shape != want.shape or not np.allclose(got, want, rtol=1e-5, atol=1e-5):
        print("geometry differs:\n got ", got, "\nwant", want)
        return 1
    return 0


def axis_angle(axis, deg):
    a = np.array(axis, float)
    a /= np.linalg.norm(a)
    th = math.radians(deg)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + math.sin(th) * k + (1 - math.cos(th)) * k @ k  # column-vector rotation


def cmd_transform(args):
    spec = json.loads(args[0])
    got = np.array([float(v) for v in args[1].split()])
    want = []
    for case in spec:
        p = np.array(case["verts"], float)
        c = np.array(case.get("center", [0, 0, 0]), float)
        if case["op"] == "rotate":
            p = (axis_angle(case["axis"], case["angle"]) @ (p - c).T).T + c
        elif case["op"] == "scale":
            p = (p - c) * np.array(case["s"]) + c
        else:
            p = p + np.array(case["t"])
        want += p.ravel().tolist()
    want = np.array(want)
    if got.shape != want.shape or not np.allclose(got, want, atol=1e-9):
        print("transforms differ:\n got ", got, "\nwant", want)
        return 1
    return 0


def cmd_plane(args):
    spec = json.loads(args[0])
    got = np.array([float(v) for v in args[1].split()]).reshape(-1, 4)
    fails = 0
    for case, g in zip(spec, got):
        v = np.array(case, float)
        m = v.mean(axis=0)
        w, q = np.linalg.eigh((v - m).T @ (v - m))
        n = q[:, 0]
        if abs(abs(np.dot(n, g[:3])) - 1) > 1e-9 or abs(g[3] + np.dot(g[:3], m)) > 1e-9:
            print("plane", g, "is not the eigenvector plane", n, -np.dot(n, m))
            fails += 1
    return fails


def cmd_mesh(args):
    """SURFACE_AREA against the triangles of the returned mesh."""
    verts = np.array([float(x) for x in args[0].split()]).reshape(-1, 3)
    conn = [int(x) for x in args[1].split()]
    area, want_total = float(args[2]), float(args[3])
    tri = np.array(conn).reshape(-1, 4)
    if not (tri[:, 0] == 3).all() or tri[:, 1:].max() >= len(verts) or tri[:, 1:].min() < 0:
        print("connectivity names vertices outside the list", tri.max(), len(verts))
        return 1
    a, b, c = verts[tri[:, 1]], verts[tri[:, 2]], verts[tri[:, 3]]
    s = 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()
    if not (abs(s - area) < 1e-4 * max(1, s) and abs(area - want_total) < 1e-4 * max(1, want_total)):
        print(f"mesh area {s}, SURFACE_AREA {area}, expected {want_total}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(1 if globals()["cmd_" + sys.argv[1]](sys.argv[2:]) else 0)
