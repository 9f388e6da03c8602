#!/usr/bin/env bash
# The four composite functions of KWOgrVolume on small random volumes seen
# along z by an orthographic view, one pixel per voxel column: the buffer's
# pixels against a NumPy ray caster with the same integer arithmetic.
# MIP and average intensity are opaque and exact; alpha blending and alpha
# sum go through the renderer's alpha blend, so they are allowed 1 level.
# Also: BOUNDS and CUTTING_PLANES leave the background outside, uniform
# volumes give the transmittance recurrence, ZERO_OPACITY_SKIP, RENDER_STEP
# fills the skipped pixels by the caster's integer interpolation.
. "$(dirname "$0")/../../lib/testlib.sh"
oracle="$(cd "$(dirname "$0")" && pwd)/vol_oracle.py"
. "$(dirname "$0")/axis_scene.sh"
cd "$work"

nx=12 ny=9 nz=7
/usr/bin/python3 "$oracle" make $nx $ny $nz 7 vol.raw || fail "making the volume"
axis_scene $nx $ny $nz vol.raw ""
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, 'img.raw', /get_lun & writeu, u, img & free_lun, u"

check() {  # name, settings, oracle mode and options
  local name=$1 set=$2
  shift 2
  rm -f img.raw
  out=$(session "$scene" "$set" "$save" | grep -v 'Error initializing graphics device')
  reject "$name: no error" "^% " "$out"
  res=$(/usr/bin/python3 "$oracle" check "$1" vol.raw $nx $ny $nz img.raw "${@:2}") || fail "$name: $res"
}

# name|settings|mode|oracle options
cases=(
  "mip|vol->SetProperty, COMPOSITE_FUNCTION=1|mip"
  "average|vol->SetProperty, COMPOSITE_FUNCTION=3|avg"
  "alpha blend|vol->SetProperty, COMPOSITE_FUNCTION=0|blend|tol=1"
  "alpha sum|vol->SetProperty, COMPOSITE_FUNCTION=2|sum|tol=1"
  "mip on grey background|vol->SetProperty, COMPOSITE_FUNCTION=1 & v->SetProperty, COLOR=[40,40,40]|mip|bg=40,40,40"
  "alpha sum starts from the background|vol->SetProperty, COMPOSITE_FUNCTION=2 & v->SetProperty, COLOR=[30,30,30]|sum|bg=30,30,30|tol=1"
  "bounds|vol->SetProperty, COMPOSITE_FUNCTION=1, BOUNDS=[2,1,1,8,6,5] & v->SetProperty, COLOR=[0,0,90]|mip|bg=0,0,90|bounds=2,1,1,8,6,5"
  "cutting plane x > 4|vol->SetProperty, COMPOSITE_FUNCTION=1, CUTTING_PLANES=[1,0,0,-4] & v->SetProperty, COLOR=[0,0,90]|mip|bg=0,0,90|bounds=4,0,0,11,8,6"
  "two cutting planes|vol->SetProperty, COMPOSITE_FUNCTION=3, CUTTING_PLANES=[[0,1,0,-3],[0,-1,0,6]] & v->SetProperty, COLOR=[0,0,90]|avg|bg=0,0,90|bounds=0,3,0,11,5,6"
  "uniform opacity 100, white|vol->SetProperty, COMPOSITE_FUNCTION=0, OPACITY_TABLE0=bytarr(256)+100b, RGB_TABLE0=bytarr(256,3)+255b|blend|opacity=100|color=255|tol=1"
  "uniform opacity 7, white|vol->SetProperty, COMPOSITE_FUNCTION=0, OPACITY_TABLE0=bytarr(256)+7b, RGB_TABLE0=bytarr(256,3)+255b|blend|opacity=7|color=255|tol=1"
  "mip, every second column and row filled|vol->SetProperty, COMPOSITE_FUNCTION=1, RENDER_STEP=[2,2,1]|mip|step=2,2"
  "average, every third column, second row|vol->SetProperty, COMPOSITE_FUNCTION=3, RENDER_STEP=[3,2,1]|avg|step=3,2"
  "zero opacity skip in the average|op = bindgen(256) & op[0:127] = 0 & vol->SetProperty, COMPOSITE_FUNCTION=3, OPACITY_TABLE0=op, /ZERO_OPACITY_SKIP|avg|opacity_file=op.raw|zskip=1"
)
/usr/bin/python3 -c "
import numpy as np
o = np.arange(256, dtype=np.uint8); o[:128] = 0; o.tofile('op.raw')"
for c in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$c"
  check "${f[0]}" "${f[1]}" "${f[@]:2}"
done
finish
