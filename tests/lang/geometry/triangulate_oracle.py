# TRIANGULATE against scipy.spatial. "gen DIR" writes the point sets as raw
# DOUBLE files (x then y) and a main program that triangulates each one and
# writes its triangles, boundary and CONNECTIVITY back as raw LONG files;
# "check DIR" compares them: random points in general position must give
# scipy's Delaunay triangles and ConvexHull boundary; regular grids and points
# on a circle (cocircular, degenerate) a valid triangulation. Prints one
# FAIL line per failed check.
import os
import sys
import numpy as np
from scipy.spatial import ConvexHull, Delaunay

CASES = ["random200", "random100k", "grid", "circle", "nearline"]


def points(name):
    rng = np.random.default_rng(11)
    if name == "random200":
        return rng.random(200) * 10 - 5, rng.random(200) * 4 + 1
    if name == "random100k":
        return rng.random(100000), rng.random(100000)
    if name == "grid":
        gx, gy = np.meshgrid(np.arange(23.0), np.arange(17.0) * 0.5)
        return gx.ravel(), gy.ravel()
    if name == "circle":
        t = 2 * np.pi * np.arange(97) / 97
        return np.cos(t) * 3, np.sin(t) * 3
    if name == "nearline":
        x = np.arange(300.0)
        return x, 1e-9 * rng.random(300) + 0.001 * (x % 7 == 0) * (x % 2)
    raise ValueError(name)


def gen(d):
    lines = ["; Generated: triangulates the point sets and writes the results."]
    for name in CASES:
        x, y = points(name)
        np.concatenate([x, y]).astype("<f8").tofile(os.path.join(d, name + ".pts"))
        n = len(x)
        lines += [
            f"p = dblarr({n}, 2) & openr, u, '{d}/{name}.pts', /get_lun & readu, u, p & free_lun, u",
            f"triangulate, p[*, 0], p[*, 1], tr, b, connectivity = c",
            f"openw, u, '{d}/{name}.out', /get_lun",
            "writeu, u, long(n_elements(tr)), long(tr), long(n_elements(b)), long(b), long(n_elements(c)), long(c)",
            "free_lun, u",
        ]
    lines += ["assert, 1, 'written'", "end"]
    open(os.path.join(d, "tri_run.pro"), "w").write("\n".join(lines) + "\n")


def read_out(path):
    a = np.fromfile(path, dtype="<i4")
    nt = a[0]
    tr = a[1:1 + nt].reshape(-1, 3)
    nb = a[1 + nt]
    b = a[2 + nt:2 + nt + nb]
    nc = a[2 + nt + nb]
    c = a[3 + nt + nb:3 + nt + nb + nc]
    return tr, b, c


def area2(x, y, t):
    return (x[t[:, 1]] - x[t[:, 0]]) * (y[t[:, 2]] - y[t[:, 0]]) - (x[t[:, 2]] - x[t[:, 0]]) * (y[t[:, 1]] - y[t[:, 0]])


def check(d):
    bad = []
    for name in CASES:
        x, y = points(name)
        n = len(x)
        try:
            tr, b, c = read_out(os.path.join(d, name + ".out"))
        except Exception as e:  # noqa: BLE001
            bad.append(f"{name}: no output ({e})")
            continue
        h = len(b)
        if len(tr) != 2 * n - h - 2:
            bad.append(f"{name}: {len(tr)} triangles, want 2N-h-2 = {2 * n - h - 2}")
        a2 = area2(x, y, tr)
        if not np.all(a2 > 0):
            bad.append(f"{name}: {np.sum(a2 <= 0)} triangles not counterclockwise")
        # Each edge once on the boundary or twice inside, in opposite directions.
        e = np.concatenate([tr[:, [0, 1]], tr[:, [1, 2]], tr[:, [2, 0]]])
        directed = set(map(tuple, e))
        if len(directed) != len(e):
            bad.append(f"{name}: a directed edge repeats (overlapping triangles)")
        border = [t for t in directed if (t[1], t[0]) not in directed]
        if len(border) != h:
            bad.append(f"{name}: {len(border)} border edges, {h} boundary points")
        hull_area = 0.5 * np.sum(x[b] * np.roll(y[b], -1) - np.roll(x[b], -1) * y[b])
        if abs(0.5 * np.sum(a2) - hull_area) > 1e-9 * max(1.0, abs(hull_area)):
            bad.append(f"{name}: triangle areas {0.5 * np.sum(a2)} differ from the hull's {hull_area}")
        if name.startswith("random"):
            want = {tuple(sorted(t)) for t in Delaunay(np.c_[x, y]).simplices}
            got = {tuple(sorted(t)) for t in tr}
            if want != got:
                bad.append(f"{name}: triangle set differs from scipy ({len(want ^ got)} differ)")
            hv = ConvexHull(np.c_[x, y]).vertices
            start = min(range(len(hv)), key=lambda i: (x[hv[i]], y[hv[i]]))
            hv = np.roll(hv, -start)
            if not np.array_equal(hv, b):
                bad.append(f"{name}: boundary differs from ConvexHull")
        # CONNECTIVITY: neighbours as the triangles give them, counterclockwise;
        # a hull point's range starts with the point itself.
        if len(c) < n + 1 or c[0] != n + 1 or c[n] != len(c):
            bad.append(f"{name}: connectivity offsets wrong")
            continue
        nb = [set() for _ in range(n)]
        for i, j in e:
            nb[i].add(j)
            nb[j].add(i)
        onhull = set(b.tolist())
        for i in range(n) if n <= 1000 else range(0, n, 97):
            r = c[c[i]:c[i + 1]].tolist()
            if i in onhull:
                if not r or r[0] != i:
                    bad.append(f"{name}: hull point {i} range does not start with itself")
                    break
                r = r[1:]
            if set(r) != nb[i] or len(r) != len(nb[i]):
                bad.append(f"{name}: neighbours of {i} differ")
                break
            ang = np.unwrap(np.arctan2(y[r] - y[i], x[r] - x[i]))
            if len(r) > 1 and not np.all(np.diff(ang) > 0):
                bad.append(f"{name}: neighbours of {i} not counterclockwise")
                break
    for m in bad:
        print("FAIL:", m)
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
