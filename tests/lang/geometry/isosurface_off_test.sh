#!/usr/bin/env bash
# ISOSURFACE of a sphere of radius 40 in a 128^3 grid, written as an ASCII
# OFF file with PRINTF and read back with NumPy: scikit-image's
# mesh_surface_area of the file agrees with MESH_SURFACEAREA, and its
# marching_cubes surface of the same field has the same area within 1%.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle.sh"
off=$work/sphere.off
out=$(session 'n = 128 & i = findgen(n) - 63.5 & vol = fltarr(n, n, n)' \
  'for z = 0, n - 1 do for y = 0, n - 1 do vol[*, y, z] = sqrt(i ^ 2 + i[y] ^ 2 + i[z] ^ 2)' \
  'isosurface, vol, 40, v, c' \
  'nv = n_elements(v) / 3 & nt = n_elements(c) / 4' \
  "openw, u, '$off', /get_lun" \
  'printf, u, "OFF" & printf, u, nv, nt, 0, format = "(3(I0, :, 1x))"' \
  'printf, u, v, format = "(3(G0.9, :, 1x))"' \
  'printf, u, c, format = "(4(I0, :, 1x))"' \
  'free_lun, u' \
    "print, mesh_surfacearea(v, c), format = '(\"AREA \", G0.9)'" 'exit')
area=$(sed -n 's/^AREA //p' <<<"$out")
[ -n "$area" ] || fail "no area: $out"
res=$("$PY" - "$off" "$area" <<'PYEOF'
import sys
import numpy as np
from skimage import measure
lines = open(sys.argv[1]).read().split("\n")
assert lines[0].strip() == "OFF"
nv, nt, _ = map(int, lines[1].split())
verts = np.array([list(map(float, l.split())) for l in lines[2:2 + nv]])
faces = np.array([list(map(int, l.split())) for l in lines[2 + nv:2 + nv + nt]])
assert np.all(faces[:, 0] == 3)
a_file = measure.mesh_surface_area(verts, faces[:, 1:])
i = np.arange(128) - 63.5
z, y, x = np.meshgrid(i, i, i, indexing="ij")
vol = np.sqrt(x * x + y * y + z * z).astype(np.float32)
mv, mf, _, _ = measure.marching_cubes(vol, 40)
a_mc = measure.mesh_surface_area(mv, mf)
kwo = float(sys.argv[2])
bad = []
if abs(a_file / kwo - 1) > 1e-4:  # MESH_SURFACEAREA sums in single precision
    bad.append(f"file area {a_file} vs MESH_SURFACEAREA {kwo}")
if abs(kwo / a_mc - 1) > 0.01:
    bad.append(f"MESH_SURFACEAREA {kwo} vs marching_cubes {a_mc}")
print("OK" if not bad else "FAIL: " + "; ".join(bad))
PYEOF
)
same "$res" "OK" "OFF file and scikit-image"
finish
