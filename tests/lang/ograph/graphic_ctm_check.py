"""Transforms of models and graphics against NumPy and SciPy references.

make SCRIPT OUT: writes a script that builds each case's tree with
ROTATE, SCALE, TRANSLATE (with and without PREMULTIPLY), TRANSFORM and
coordinate conversions and writes every GETCTM and GETXYZRANGE result to
OUT. check OUT: compares them with matrices composed here in column-vector
form from independent rotation, scale and translation matrices; exits
non-zero on any difference.
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

# Operations on a model: (name, arguments, premultiply)
CASES = [
    [("rotate", (0, 0, 1, 90), False)],
    [("rotate", (1, 2, 3, 37.5), False), ("translate", (1, -2, 0.5), False)],
    [("translate", (1, 0, 0), False), ("scale", (2, 2, 2), False)],
    [("translate", (1, 0, 0), False), ("scale", (2, 2, 2), True)],
    [("scale", (1, 3, -2), False), ("rotate", (0, 1, 0, -120), True), ("translate", (4, 5, 6), True)],
    [("rotate", (1, 1, 0, 45), True), ("rotate", (0, 0, 1, 30), False), ("scale", (0.5, 2, 1), True)],
    [("rotate", (0, 0, 0, 30), False)],          # zero axis: no change
    [("scale", (2, 2, 0), False)],               # zero factor: refused, no change
    [("transform", tuple(range(1, 17)), False), ("translate", (0.25, 0, -1), True)],
    [("transform", (2, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0.25, 0, 0, 0, 1), False), ("translate", (3, 2, 1), False),
     ("rotate", (0, 1, 1, 10), False)],
]
# Coordinate conversion of the graphic in the inner model: x, y, z [offset, scale]
CONV = [(1, 2), (-3, 0.5), (0, 4)]


def rot(ax, deg):
    a = np.array(ax, float)
    n = np.linalg.norm(a)
    if n * n < 1e-7:
        return np.eye(4)
    m = np.eye(4)
    m[:3, :3] = Rotation.from_rotvec(a / n * np.radians(deg)).as_matrix()
    return m


def op_matrix(name, args):
    if name == "rotate":
        return rot(args[:3], args[3])
    if name == "scale":
        if 0 in args:
            return np.eye(4)
        return np.diag(list(args) + [1.0])
    m = np.eye(4)
    m[:3, 3] = args
    return m


def model_matrix(ops):
    """The model's transform in column-vector form (language form)."""
    m = np.eye(4)
    for name, args, pre in ops:
        if name == "transform":
            m = np.array(args, float).reshape(4, 4)  # element [i, j] at 4j + i: row j
            continue
        r = op_matrix(name, args)
        m = m @ r if pre else r @ m
    return m


def statements(ops, var):
    out = []
    for name, args, pre in ops:
        if name == "transform":
            out.append("%s->SetProperty, TRANSFORM=reform(double([%s]), 4, 4)" % (var, ",".join(map(str, args))))
            continue
        a = ", ".join(repr(float(x)) for x in args)
        if name == "rotate":
            a = "[%s], %r" % (", ".join(repr(float(x)) for x in args[:3]), float(args[3]))
        out.append("%s->%s, %s%s" % (var, name.capitalize(), a, ", /PREMULTIPLY" if pre else ""))
    return out


def make(script, out):
    lines = ["openw, lun, '%s', /get_lun" % out, "!except = 0"]
    conv = ", ".join("%s=[%r, %r]" % (k, float(c[0]), float(c[1])) for k, c in zip(["XCOORD_CONV", "YCOORD_CONV", "ZCOORD_CONV"], CONV))
    for i, ops in enumerate(CASES):
        inner = CASES[(i + 1) % len(CASES)]
        lines += ["outer = OBJ_NEW('KWOgrModel') & inner = OBJ_NEW('KWOgrModel')",
                  "g = OBJ_NEW('KWOgrGraphic', %s)" % conv,
                  "outer->Add, inner & inner->Add, g"]
        lines += statements(ops, "outer") + statements(inner, "inner")
        lines += ["printf, lun, 'outer', outer->GetCTM(), format='(a,16e25.16)'",
                  "printf, lun, 'inner', inner->GetCTM(), format='(a,16e25.16)'",
                  "printf, lun, 'graphic', g->GetCTM(), format='(a,16e25.16)'",
                  "printf, lun, 'below', g->GetCTM(TOP=outer), format='(a,16e25.16)'"]
        # The data range needs the ready bit, which only an atom class's INIT sets:
        # the base graphic contributes its ranges as given.
        lines += ["r = outer->GetXYZRange(x, y, z)",
                  "printf, lun, 'range', r, x, y, z, format='(a,i2,6e25.16)'",
                  "obj_destroy, outer"]
    lines += ["free_lun, lun", "end"]
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")


def check(path):
    rows = [l.split() for l in open(path) if l.strip()]
    bad = 0
    c = np.eye(4)
    for k in range(3):
        c[k, k] = CONV[k][1]
        c[k, 3] = CONV[k][0]
    for i, ops in enumerate(CASES):
        outer = model_matrix(ops)
        inner = model_matrix(CASES[(i + 1) % len(CASES)])
        # The base graphic is never ready: no coordinate conversion in its CTM.
        want = {"outer": outer, "inner": outer @ inner, "graphic": outer @ inner, "below": inner}
        for key in ["outer", "inner", "graphic", "below"]:
            row = rows.pop(0)
            got = np.array([float(x) for x in row[1:]]).reshape(4, 4)
            if row[0] != key or not np.allclose(got, want[key], rtol=1e-12, atol=1e-12):
                print("case %d %s: got\n%s\nwant\n%s" % (i, key, got, want[key]))
                bad += 1
        row = rows.pop(0)
        # The base graphic's ranges are [0, 0]: through its conversion the box
        # is the point of the offsets, carried through inner then outer.
        corner = np.array([CONV[0][0], CONV[1][0], CONV[2][0], 1.0])
        pts = np.array([(outer @ inner @ corner)[:3]])
        want_r = np.ravel(np.column_stack([pts.min(0), pts.max(0)]))
        got_r = np.array([float(x) for x in row[2:]])
        if row[0] != "range" or row[1] != "1" or not np.allclose(got_r, want_r, rtol=1e-12, atol=1e-12):
            print("case %d range: got %s want %s" % (i, got_r, want_r))
            bad += 1
    print("%d transform cases, %d differences" % (len(CASES), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
