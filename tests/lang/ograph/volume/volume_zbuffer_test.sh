#!/usr/bin/env bash
# ZBUFFER: the volume writes the depth of its front-most contributing
# sample (ZBUFFER_DATA of the buffer), leaves the depth outside its box,
# leaves transparent samples out with ZERO_OPACITY_SKIP, and is cast only
# in front of what is already drawn: a polygon in front hides it, one
# behind is covered. PICKVOXEL answers the voxel under a point from that
# depth, [-1,-1,-1] outside the viewport, and refuses without ZBUFFER.
. "$(dirname "$0")/../../lib/testlib.sh"
oracle="$(cd "$(dirname "$0")" && pwd)/vol_oracle.py"
. "$(dirname "$0")/axis_scene.sh"
cd "$work"

nx=12 ny=9 nz=7
/usr/bin/python3 "$oracle" make $nx $ny $nz 11 vol.raw || fail "making the volume"
axis_scene $nx $ny $nz vol.raw ", /ZBUFFER"
dump="b->Draw, v & b->GetProperty, IMAGE_DATA=img, ZBUFFER_DATA=z
openw, u, 'img.raw', /get_lun & writeu, u, img & free_lun, u & openw, u, 'z.raw', /get_lun & writeu, u, float(z) & free_lun, u"

judge() {  # name, python expression over vol, img, z (depth of z_v: dep(z_v))
  /usr/bin/python3 - "$1" "$2" $nx $ny $nz <<'PY' || fail "$1"
import sys
import numpy as np
name, cond, nx, ny, nz = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
vol = np.fromfile("vol.raw", dtype=np.uint8).reshape(nz, ny, nx).astype(int)
img = np.fromfile("img.raw", dtype=np.uint8).reshape(ny, nx, 3).astype(int)
z = np.fromfile("z.raw", dtype=np.float32).reshape(ny, nx)
# window depth of a voxel z coordinate: world z = z_v / nz - 0.5, the
# default orthographic view maps world z in [-1, 1] to depth (1 - z) / 2
dep = lambda zv: (1 - (np.asarray(zv) / nz - 0.5)) / 2
ok = eval(cond)
if not ok:
    print(name, "failed: z =", z.round(5).tolist(), "img =", img[:, :, 0].tolist())
    sys.exit(1)
PY
}

run() { rm -f img.raw z.raw; out=$(session "$scene" "$1" "$dump" | grep -v 'Error initializing graphics device'); reject "$2: no error" "^% " "$out"; }

run "vol->SetProperty, COMPOSITE_FUNCTION=0" "alpha blend"
# samples lie at z_v = k + 0.01: the last one of every ray is k = nz - 1
judge "alpha blend depth is the last sample" "np.allclose(z, dep(nz - 1 + 0.01), atol=2e-6)"

run "vol->SetProperty, COMPOSITE_FUNCTION=0, BOUNDS=[3,2,0,8,6,6]" "bounds"
judge "depth outside BOUNDS stays" "np.allclose(z[2:7, 3:9], dep(nz - 1 + 0.01), atol=2e-6) and (np.delete(np.delete(z, range(2, 7), 0), [], 1) == 1).all() and (z[:, :3] == 1).all() and (z[:, 9:] == 1).all()"

run "op = bindgen(256) & op[0:159] = 0 & vol->SetProperty, COMPOSITE_FUNCTION=0, OPACITY_TABLE0=op, /ZERO_OPACITY_SKIP" "zero opacity skip"
judge "ZERO_OPACITY_SKIP: depth of the nearest opaque sample" "all((np.isclose(z[y, x], dep(max(np.nonzero(vol[:, y, x] >= 159)[0]) + 0.01), atol=2e-6) if (vol[:, y, x] >= 159).any() else z[y, x] == 1) for y in range(ny) for x in range(nx))"

# A polygon in front of the left half and one behind the right half.
polys="pm = OBJ_NEW('KWOgrModel') & v->Add, pm, POSITION=0 & pm->Add, OBJ_NEW('KWOgrPolygon', [-1.5,0,0,-1.5], [-1.5,-1.5,1.5,1.5], [0.7,0.7,0.7,0.7], COLOR=[200,0,0]) & pm->Add, OBJ_NEW('KWOgrPolygon', [0,1.5,1.5,0], [-1.5,-1.5,1.5,1.5], [-0.9,-0.9,-0.9,-0.9], COLOR=[0,200,0])"
run "$polys & vol->SetProperty, COMPOSITE_FUNCTION=1" "polygons"
judge "a polygon in front hides the volume" "(img[:, :nx//2] == [200, 0, 0]).all() and np.allclose(z[:, :nx//2], (1 - 0.7) / 2, atol=1e-5)"
judge "a polygon behind is covered" "(img[:, nx//2:, 0] == vol.max(axis=0)[:, nx//2:]).all() and (img[:, nx//2:, 1] == vol.max(axis=0)[:, nx//2:]).all()"
# A polygon inside the box (world z 0.45, voxel z 6.65): only the voxels in
# front of it are cast, here the last layer alone.
polys2="pm = OBJ_NEW('KWOgrModel') & v->Add, pm, POSITION=0 & pm->Add, OBJ_NEW('KWOgrPolygon', [-1.5,1.5,1.5,-1.5], [-1.5,-1.5,1.5,1.5], [0.45,0.45,0.45,0.45], COLOR=[200,0,0])"
run "$polys2 & vol->SetProperty, COMPOSITE_FUNCTION=1" "polygon inside"
judge "a polygon inside the box: only the voxels in front are cast" "(img[:, :, 0] == vol[nz - 1]).all()"

# PICKVOXEL: point | settings | expected answer | message
zskip_col=$(/usr/bin/python3 -c "
import numpy as np
vol = np.fromfile('vol.raw', dtype=np.uint8).reshape($nz, $ny, $nx)
print(max(np.nonzero(vol[:, 2, 3] >= 159)[0]))")
cases=(
  "[3,2]|vol->SetProperty, COMPOSITE_FUNCTION=0|3 2 $((nz - 1))|"
  "[3.6,2.2]|vol->SetProperty, COMPOSITE_FUNCTION=0|4 2 $((nz - 1))|"
  "[3,2]|op = bindgen(256) & op[0:159] = 0 & vol->SetProperty, OPACITY_TABLE0=op, /ZERO_OPACITY_SKIP|3 2 $zskip_col|"
  "[20,2]|vol->SetProperty, COMPOSITE_FUNCTION=0|-1 -1 -1|"
  "[-1,2]|vol->SetProperty, COMPOSITE_FUNCTION=0|-1 -1 -1|"
  "[3,2]|vol->SetProperty, ZBUFFER=0|-1 -1 -1|PICKVOXEL requires Zbuffering be enabled"
  "[0,0]|vol->SetProperty, BOUNDS=[3,2,0,8,6,6]|-1 -1 -1|"
  "[3,2], FACE=face|vol->SetProperty, COMPOSITE_FUNCTION=0|-1 -1 -1|Face picking. is currently unimplemented"
  "[3,2], PATH=nopath|vol->SetProperty, COMPOSITE_FUNCTION=0|3 2 $((nz - 1))|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r pt set want msg <<<"$c"
  out=$(session "$scene" "$set" "b->Draw, v & r = vol->PickVoxel(b, v, $pt) & print, 'pick', r" | grep -v 'Error initializing graphics device')
  expect "PICKVOXEL $pt after $set" "^pick +$(sed 's/ / +/g' <<<"$want")\$" "$out"
  if [ -n "$msg" ]; then expect "PICKVOXEL message" "$msg" "$out"; else reject "PICKVOXEL $pt: no error" "^% " "$out"; fi
done
# A perspective view writes the depth of the last sample by projecting it:
# the voxel picked under the middle of the picture is on the front layer.
out=$(session "$scene" "v->SetProperty, PROJECTION=2, EYE=2.5 & b->SetProperty, DIMENSIONS=[120,90]" \
  "b->Draw, v & r = vol->PickVoxel(b, v, [60,45]) & print, 'persp', r" | grep -v 'Error initializing graphics device')
reject "perspective: no error" "^% " "$out"
expect "perspective pick on the front layer" "^persp +[56] +[45] +$((nz - 1))$" "$out"
out=$(session "$scene" "r = vol->PickVoxel(b, m, [1,1])" "print, 'after'" | grep -v 'Error initializing graphics device')
expect "PICKVOXEL wants a view" "Argument 2 should be of class type KWOgrView" "$out"
expect "session goes on" "^after" "$out"
out=$(session "$scene" "r = vol->PickVoxel(v, v, [1,1])" | grep -v 'Error initializing graphics device')
expect "PICKVOXEL wants a destination" "Argument 1 should be of class type KWOgrSrcDest" "$out"
out=$(session "$scene" "b->Draw, v & r = vol->PickVoxel(b, v, [1,1,1])" | grep -v 'Error initializing graphics device')
expect "PICKVOXEL point of two" "Point argument must have 2 elements" "$out"
finish
