# TRIANGULATE with SPHERE against scipy.spatial.ConvexHull of the unit
# vectors. "gen DIR" writes the point sets (longitude then latitude, DOUBLE,
# degrees) and a main program that triangulates them and writes back the
# rearranged longitudes and latitudes, the triangles, the boundary and the
# SPHERE tags; "check DIR" compares. Whole-sphere random sets must give the
# hull's facets; a polar cap the facets whose plane has the centre on its
# inner side, with the boundary the cap's rim; a regular longitude-latitude
# grid (cocircular, with coincident pole points) a valid triangulation.
import os
import sys
import numpy as np
from scipy.spatial import ConvexHull

CASES = ["random2000", "random100k", "cap", "grid"]


def points(name):
    rng = np.random.default_rng(5)
    if name.startswith("random"):
        n = 2000 if name == "random2000" else 100000
        u = rng.normal(size=(n, 3))
        u /= np.linalg.norm(u, axis=1)[:, None]
        return np.degrees(np.arctan2(u[:, 1], u[:, 0])), np.degrees(np.arcsin(u[:, 2]))
    if name == "cap":
        n = 3000
        lon = rng.random(n) * 360 - 180
        lat = np.degrees(np.arcsin(rng.random(n) * (1 - np.sin(np.radians(25))) + np.sin(np.radians(25))))
        return lon, lat
    if name == "grid":
        lon, lat = np.meshgrid(np.arange(0.0, 360.0, 15.0), np.arange(-90.0, 90.1, 10.0))
        return lon.ravel(), lat.ravel()
    raise ValueError(name)


def gen(d):
    lines = ["; Generated: spherical triangulations written back for the oracle."]
    for name in CASES:
        lon, lat = points(name)
        np.concatenate([lon, lat]).astype("<f8").tofile(os.path.join(d, name + ".pts"))
        n = len(lon)
        lines += [
            f"p = dblarr({n}, 2) & openr, u, '{d}/{name}.pts', /get_lun & readu, u, p & free_lun, u",
            "x = p[*, 0] & y = p[*, 1]",
            "triangulate, x, y, tr, b, sphere = s, /degrees, repeats = r",
            f"openw, u, '{d}/{name}.out', /get_lun",
            "writeu, u, long(n_elements(s.iend)), x, y, long(n_elements(tr)), long(tr), long(n_elements(b)), long(b), "
            "s.xyz, s.iend, s.iadj, long(n_elements(r)), long(r)",
            "free_lun, u",
        ]
    lines += ["assert, 1, 'written'", "end"]
    open(os.path.join(d, "sph_run.pro"), "w").write("\n".join(lines) + "\n")


def read_out(path, n_in):
    raw = open(path, "rb").read()
    o = 0

    def take(dtype, count):
        nonlocal o
        a = np.frombuffer(raw, dtype=dtype, count=count, offset=o)
        o += a.nbytes
        return a

    npr = int(take("<i4", 1)[0])
    x = take("<f8", n_in)
    y = take("<f8", n_in)
    nt = int(take("<i4", 1)[0])
    tr = take("<i4", nt).reshape(-1, 3)
    nb = int(take("<i4", 1)[0])
    b = take("<i4", nb)
    xyz = take("<f8", 3 * npr).reshape(3, npr).T
    iend = take("<i4", npr)
    iadj = take("<i4", 6 * npr)
    nr = int(take("<i4", 1)[0])
    r = take("<i4", nr)
    return npr, x, y, tr, b, xyz, iend, iadj, r


def check(d):
    bad = []
    for name in CASES:
        lon0, lat0 = points(name)
        try:
            npr, x, y, tr, b, xyz, iend, iadj, r = read_out(os.path.join(d, name + ".out"), len(lon0))
        except Exception as e:  # noqa: BLE001
            bad.append(f"{name}: no output ({e})")
            continue
        u = np.c_[np.cos(np.radians(y[:npr])) * np.cos(np.radians(x[:npr])),
                  np.cos(np.radians(y[:npr])) * np.sin(np.radians(x[:npr])), np.sin(np.radians(y[:npr]))]
        if np.max(np.abs(u - xyz)) > 1e-12:
            bad.append(f"{name}: XYZ is not the unit vectors of the rearranged X, Y")
        # The kept points are the input points, each once.
        kept = {(a, c) for a, c in zip(x[:npr], y[:npr])}
        if len(kept) != npr or not kept <= set(zip(lon0, lat0)):
            bad.append(f"{name}: rearranged X, Y are not the unique input points")
        nb = 0 if (len(b) == 1 and b[0] == -1) else len(b)
        want_t = 2 * npr - 4 if nb == 0 else 2 * npr - nb - 2
        if len(tr) != want_t:
            bad.append(f"{name}: {len(tr)} triangles, want {want_t}")
        det = np.einsum("ij,ij->i", xyz[tr[:, 0]], np.cross(xyz[tr[:, 1]], xyz[tr[:, 2]]))
        if not np.all(det > 0):
            bad.append(f"{name}: {np.sum(det <= 0)} triangles not counterclockwise from outside")
        e = np.concatenate([tr[:, [0, 1]], tr[:, [1, 2]], tr[:, [2, 0]]])
        directed = set(map(tuple, e))
        if len(directed) != len(e):
            bad.append(f"{name}: a directed edge repeats")
        border = {t for t in directed if (t[1], t[0]) not in directed}
        if len(border) != nb:
            bad.append(f"{name}: {len(border)} border edges, {nb} boundary nodes")
        if nb:
            walk = {(int(b[i]), int(b[(i + 1) % nb])) for i in range(nb)}
            if walk != border or b[0] != min(b):
                bad.append(f"{name}: boundary walk is not the border, from the lowest node")
        # IADJ / IEND: node k's list holds its triangle neighbours, 0-closed on the boundary.
        starts = np.r_[0, iend[:-1]]
        nbrs = [set() for _ in range(npr)]
        for i, j in e:
            nbrs[i].add(j)
            nbrs[j].add(i)
        for k in range(0, npr, max(1, npr // 500)):
            lst = iadj[starts[k]:iend[k]].tolist()
            closed = lst[-1] == 0
            if closed:
                lst = lst[:-1]
            if set(v - 1 for v in lst) != nbrs[k] or closed != (k in set(b.tolist()) if nb else False):
                bad.append(f"{name}: IADJ list of node {k} differs from the triangles")
                break
        if name.startswith("random") or name == "cap":
            hull = ConvexHull(xyz)
            fac = [tuple(sorted(s)) for s, eq in zip(hull.simplices, hull.equations) if eq[3] < 0]
            got = {tuple(sorted(t)) for t in tr}
            if set(fac) != got:
                bad.append(f"{name}: triangles differ from the hull facets ({len(set(fac) ^ got)} differ)")
        if name == "grid":
            # 24 longitudes at each pole: 23 repeats per pole.
            if len(r) != 2 * 46:
                bad.append(f"grid: {len(r) // 2} repeats, want 46")
    for m in bad:
        print("FAIL:", m)
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
