"""Area oracle of the tessellator: writes a session script that tessellates a
table of polygon sets and writes the triangles out, then checks with shapely
that the triangles cover the odd-rule region of each set (the symmetric
difference of its polygons) exactly once: their union equals the region and
their areas add up to its area.

Usage: tess_area_check.py make SCRIPT OUT | check OUT
"""
import math
import sys

from shapely.geometry import Polygon
from shapely.validation import make_valid


def star(n, r_out, r_in, cx=0.0, cy=0.0):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.pi / 2 + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def circle(n, r, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# name -> polygons, each added by one ADDPOLYGON call (simple rings; the
# bow tie crosses itself and is made valid by shapely).
CASES = {
    "square": [box(0, 0, 1, 1)],
    "concave_L": [[(0, 0), (3, 0), (3, 1), (1, 1), (1, 3), (0, 3)]],
    "star": [star(7, 2.0, 0.7)],
    "square_hole": [box(0, 0, 4, 4), box(1, 1, 3, 3)],
    "two_holes": [box(0, 0, 10, 4), circle(12, 1.2, 2.5, 2), box(6, 1, 8.5, 3)],
    "island_in_hole": [box(0, 0, 9, 9), box(2, 2, 7, 7), box(4, 4, 5, 5)],
    "overlap": [box(0, 0, 2, 2), box(1, 1, 3, 3)],
    "disjoint": [box(0, 0, 1, 1), box(5, 5, 7, 6)],
    "hole_reversed": [box(0, 0, 4, 4), list(reversed(box(1, 1, 3, 3)))],
    "circle_ring": [circle(40, 5.0), circle(25, 2.0, 0.5, -0.5)],
    "bowtie": [[(0, 0), (2, 2), (2, 0), (0, 2)]],
}


def num(x):
    return ("%.12e" % x).replace("e", "d")


def make(script, out):
    lines = ["openw, u, '%s', /get_lun" % out]
    for name, polys in CASES.items():
        lines.append("t = OBJ_NEW('KWOgrTessellator')")
        for p in polys:
            xs = ",".join(num(x) for x, _ in p)
            ys = ",".join(num(y) for _, y in p)
            lines.append("t->AddPolygon, [%s], [%s]" % (xs, ys))
        lines.append("r = t->Tessellate(v, c)")
        lines.append("printf, u, 'case %s', r" % name)
        lines.append("if r then for i = 0L, n_elements(c) / 4 - 1 do begin & k = c[4*i+1:4*i+3] & "
                     "printf, u, c[4*i], v[*, k], format='(\"tri \", I0, 6(\" \", G0.17))' & endfor")
        lines.append("obj_destroy, t")
    lines.append("free_lun, u")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\nend\n")


def region(polys):
    shape = None
    for p in polys:
        g = make_valid(Polygon(p))
        shape = g if shape is None else shape.symmetric_difference(g)
    return shape


def check(out):
    tris = {}
    current = None
    with open(out) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "case":
                current = w[1]
                tris[current] = [] if w[2] == "1" else None
            elif w[0] == "tri":
                assert w[1] == "3", line
                c = [float(x) for x in w[2:8]]
                tris[current].append([(c[0], c[1]), (c[2], c[3]), (c[4], c[5])])
    fails = 0
    for name, polys in CASES.items():
        want = region(polys)
        got = tris.get(name)
        if not got:
            print("FAIL %s: no triangles" % name)
            fails += 1
            continue
        tri = [Polygon(t) for t in got]
        area_sum = sum(t.area for t in tri)
        union = tri[0]
        for t in tri[1:]:
            union = union.union(t)
        tol = 1e-6 * max(1.0, want.area)
        diff = union.symmetric_difference(want).area
        ok = abs(area_sum - want.area) < tol and diff < tol
        print("%s %s: %d triangles, area %.9g (sum %.9g, region %.9g, difference %.3g)"
              % ("ok  " if ok else "FAIL", name, len(tri), union.area, area_sum, want.area, diff))
        fails += 0 if ok else 1
    return fails


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        sys.exit(1 if check(sys.argv[2]) else 0)
