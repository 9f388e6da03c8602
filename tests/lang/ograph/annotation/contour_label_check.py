"""Judges contour label pictures (RGB raw, bottom row first, 300x300, the
view [0, 20] x [0, 20]): ink of the lines (white) and of the labels (red)
around the label locations, and the lines away from the labels against
the unlabelled picture. Exit status 1 with the reason on a mismatch."""
import sys

import numpy as np

W = H = 300
SCALE = W / 20.0


def image(path):
    a = np.fromfile(path, np.uint8)
    if a.size != W * H * 3:
        sys.exit(f"{path}: {a.size} bytes")
    return a.reshape(H, W, 3)


def white(a):
    return (a[..., 0] > 200) & (a[..., 1] > 200) & (a[..., 2] > 200)


def red(a):
    return (a[..., 0] > 100) & (a[..., 1] < 60) & (a[..., 2] < 60)


def locations(path):
    pts = []
    for line in open(path):
        f = line.split()
        if f and f[0] == "loc":
            pts.append((float(f[1]), float(f[2])))
    if not pts:
        sys.exit("no label locations")
    return np.array(pts)


def near(pts, radius):
    yy, xx = np.mgrid[0:H, 0:W]
    m = np.zeros((H, W), bool)
    for x, y in pts:
        m |= (xx + 0.5 - x * SCALE) ** 2 + (yy + 0.5 - y * SCALE) ** 2 <= radius**2
    return m


def main():
    mode = sys.argv[1]
    if mode == "gaps":
        # gapped picture, picture without gaps, unlabelled picture, locations
        gapped, solid, bare = (image(p) for p in sys.argv[2:5])
        pts = locations(sys.argv[5])
        core, label, far = near(pts, 3), near(pts, 12), ~near(pts, 25)
        if (white(gapped) & core).any():
            sys.exit(f"line ink under a label: {(white(gapped) & core).sum()} pixels")
        if not (white(solid) & core).any():
            sys.exit("NOGAPS: no line ink under the labels")
        for name, a in (("gapped", gapped), ("solid", solid)):
            for x, y in pts:
                one = near([(x, y)], 12)
                if not (red(a) & one).any():
                    sys.exit(f"{name}: no label ink at {x:.2f},{y:.2f}")
        if (red(gapped) & ~label).any():
            sys.exit(f"label ink away from the labels: {(red(gapped) & ~label).sum()} pixels")
        if not np.array_equal(white(gapped) & far, white(bare) & far):
            sys.exit("lines away from the labels differ from the unlabelled picture")
        if (red(bare)).any():
            sys.exit("label ink in the unlabelled picture")
    elif mode == "orient":
        # lines "dir x y bx by bz ux uy uz" of the labels around the peak;
        # kind 0: up toward the peak, 2: kept readable, 1: the template's.
        kind = int(sys.argv[3])
        centre = np.array([10.0, 9.0])
        rows = [list(map(float, l.split()[1:])) for l in open(sys.argv[2]) if l.startswith("dir")]
        if not rows:
            sys.exit("no label directions")
        for x, y, bx, by, bz, ux, uy, uz in rows:
            p, b, u = np.array([x, y]), np.array([bx, by]), np.array([ux, uy])
            radial = (p - centre) / np.linalg.norm(p - centre)
            if kind == 1:
                if not (np.allclose([bx, by, bz], [1, 0, 0]) and np.allclose([ux, uy, uz], [0, 1, 0])):
                    sys.exit(f"mode 1 at {x:.2f},{y:.2f}: not the template's directions")
                continue
            if abs(b @ radial) > 0.4 or abs(np.linalg.norm([bx, by, bz]) - 1) > 1e-4:
                sys.exit(f"baseline {b} at {x:.2f},{y:.2f} is not along the line")
            if kind == 0 and not (u @ -radial > 0):
                sys.exit(f"up direction {u} at {x:.2f},{y:.2f} does not point uphill")
            if kind == 2 and uy < 0:
                sys.exit(f"up direction {u} at {x:.2f},{y:.2f} is upside down")
    elif mode == "none":
        a = image(sys.argv[2])
        if red(a).any():
            sys.exit(f"label ink where none is due: {red(a).sum()} pixels")
        if not white(a).any():
            sys.exit("no line ink")
    else:
        sys.exit("unknown mode " + mode)


main()
