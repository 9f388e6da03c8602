#!/usr/bin/env bash
# COMPUTE_MESH_NORMALS against NumPy cross products: a tetrahedron and a
# 200 x 200 grid of triangles, computed on the thread pool and on one
# thread (the two must be identical), and compared with the sum of the
# unit facet normals around each vertex, normalised.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"
py=/usr/bin/python3

cat >mesh.py <<'PY'
import numpy as np, sys
def grid(n):
    x, y = np.meshgrid(np.linspace(-2, 2, n), np.linspace(-1.5, 1.5, n))
    z = np.sin(x) * np.cos(2 * y)
    v = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1).astype(np.float32)
    i = np.arange(n * n).reshape(n, n)
    a, b, c, d = i[:-1, :-1].ravel(), i[:-1, 1:].ravel(), i[1:, 1:].ravel(), i[1:, :-1].ravel()
    tris = np.concatenate([np.stack([a, b, c], 1), np.stack([a, c, d], 1)])
    return v, tris
def tetra():
    v = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32)
    tris = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    return v, tris
def conn(tris):
    return np.hstack([np.full((len(tris), 1), 3), tris]).astype(np.int32).ravel()
def normals(v, tris):
    v = v.astype(np.float64)
    p0, p1, p2 = v[tris[:, 0]], v[tris[:, 1]], v[tris[:, 2]]
    f = np.cross(p2 - p1, p0 - p1)
    f /= np.linalg.norm(f, axis=1, keepdims=True)
    acc = np.zeros_like(v)
    for k in range(3):
        np.add.at(acc, tris[:, k], f)
    ln = np.linalg.norm(acc, axis=1, keepdims=True)
    return np.where(ln > 0, acc / np.where(ln > 0, ln, 1), 0)
cmd, name = sys.argv[1], sys.argv[2]
v, t = tetra() if name == 'tetra' else grid(200)
if cmd == 'write':
    v.tofile(name + '.v'); conn(t).tofile(name + '.c')
    print(len(v), len(conn(t)))
else:
    got = np.fromfile(name + '.n', np.float32).reshape(-1, 3)
    one = np.fromfile(name + '.n1', np.float32).reshape(-1, 3)
    want = normals(v, t)
    err = np.abs(got - want).max()
    if not np.array_equal(got, one):
        print('threads differ from one thread'); sys.exit(1)
    ln = np.linalg.norm(got, axis=1)
    if err > 2e-6 or np.abs(ln - 1).max() > 1e-6:
        print('max error', err, 'max length error', np.abs(ln - 1).max()); sys.exit(1)
    print('ok', name, err)
PY

for name in tetra grid; do
  read -r nv nc < <($py mesh.py write $name) || { fail "$name: numpy reference"; continue; }
  out=$(session \
    "v = fltarr(3, $nv) & c = lonarr($nc)" \
    "openr, u, '$name.v', /get_lun & readu, u, v & free_lun, u" \
    "openr, u, '$name.c', /get_lun & readu, u, c & free_lun, u" \
    "cpu, tpool_min_elts=1, tpool_nthreads=4" \
    "n = compute_mesh_normals(v, c) & print, 'dims ', strjoin(strtrim([size(n, /dimensions), size(n, /type)], 2), ' ')" \
    "openw, u, '$name.n', /get_lun & writeu, u, n & free_lun, u" \
    "cpu, tpool_nthreads=1" \
    "n1 = compute_mesh_normals(v, c)" \
    "openw, u, '$name.n1', /get_lun & writeu, u, n1 & free_lun, u")
  expect "$name: FLOAT 3 x n" "^dims +3 +$nv +4$" "$out"
  reject "$name: no error" "^% " "$out"
  res=$($py mesh.py check $name 2>&1) || fail "$name: $res"
done
finish
