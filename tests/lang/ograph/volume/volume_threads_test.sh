#!/usr/bin/env bash
# The volume picture does not depend on the number of threads: the same
# scenes (a turned perspective view, trilinear sampling, skipped rows and
# columns filled, the pair and RGBA kernels, lighting, the distance map)
# drawn with 1, 4 and 15 pool threads (at most the processors there are:
# more only warn) and with the thread hint off give
# the same pixels and depths. Runs with the distance map are compared with
# each other (jumps leave out transparent samples, which still take part
# in the integer blending otherwise); with ZERO_OPACITY_SKIP the map changes
# nothing at all.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="seed = 3L & d = byte(randomu(seed, 20, 18, 16) * 255) & d2 = byte(randomu(seed, 20, 18, 16) * 255)
d[*, *, 0:3] = 0
m = OBJ_NEW('KWOgrModel') & vol = OBJ_NEW('KWOgrVolume', d, d2, d, d2, /ZBUFFER) & m->Add, vol
m->Translate, -10, -9, -8 & m->Scale, 0.07, 0.07, 0.07 & m->Rotate, [1,1,0], 35 & m->Rotate, [0,0,1], 20
l = OBJ_NEW('KWOgrLight', TYPE=2, DIRECTION=[-1,-1,-1]) & m->Add, l
v = OBJ_NEW('KWOgrView', COLOR=[10,20,30], PROJECTION=2, EYE=3) & v->Add, m
b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[97,83])"
# name|settings
cases=(
  "alpha blend|vol->SetProperty, COMPOSITE_FUNCTION=0"
  "mip trilinear|vol->SetProperty, COMPOSITE_FUNCTION=1, /INTERPOLATE"
  "alpha sum step 2 2|vol->SetProperty, COMPOSITE_FUNCTION=2, RENDER_STEP=[2,2,1]"
  "average step 3 2 0.5|vol->SetProperty, COMPOSITE_FUNCTION=3, RENDER_STEP=[3,2,0.5]"
  "pair kernel|vol->SetProperty, VOLUME_SELECT=1, RGB_TABLE1=byte(randomu(seed,256,3)*255)"
  "rgba kernel|vol->SetProperty, VOLUME_SELECT=2, /INTERPOLATE, RENDER_STEP=[2,3,1]"
  "lighting and depth cue|vol->SetProperty, /LIGHTING_MODEL, DEPTH_CUE=[2.5,3.5], RGB_TABLE0=byte(randomu(seed,256,3)*255)"
  "distance map|op = bindgen(256) & op[0:100] = 0 & vol->SetProperty, OPACITY_TABLE0=op, /ZERO_OPACITY_SKIP"
)
run_cases() {
  local c name set out k
  for c in "${cases[@]}"; do
    IFS='|' read -r name set <<<"$c"
    out=$(session "$scene" "$set" "cpu, tpool_min_elts=1" \
      "hs = [0, 2, 2, 0, 1, 3, 3] & ts = [1, 1, 4, 15, 1, 4, 15] < !cpu.hw_ncpu & res = list()" \
      "for r = 0, 6 do begin & cpu, tpool_nthreads=ts[r] & vol->SetProperty, HINTS=hs[r] & b->Draw, v & b->GetProperty, IMAGE_DATA=i, ZBUFFER_DATA=z & res.add, {i:i, z:z} & endfor" \
      "print, 'stats', total(res[0].i ne 10 and res[0].i ne 20 and res[0].i ne 30) gt 100" \
      "for k = 1, 6 do begin & r0 = k ge 4 ? 4 : 0 & print, 'same', k, array_equal(res[k].i, res[r0].i), array_equal(res[k].z, res[r0].z) & endfor" \
      "print, 'edm', array_equal(res[4].i, res[0].i) and array_equal(res[4].z, res[0].z)" |
      grep -v 'Error initializing graphics device')
    reject "$name: no error" "^% " "$out"
    expect "$name: something drawn" "stats +1" "$out"
    for k in 1 2 3 5 6; do expect "$name: run $k equals its first" "same +$k +1 +1" "$out"; done
    [[ $name == "distance map" ]] && expect "$name: map changes nothing with ZERO_OPACITY_SKIP" "edm +1" "$out"
  done
}
run_cases

# Views along a voxel axis, whose rays are walked in runs slice by slice:
# trilinear with two rays a voxel (every other one through voxel centres)
# and half-way between voxels, the volume turned over (rays the other way
# along z) and on its side (rays along x), MIP with and without depth and
# average, nearest MIP.
scene="seed = 5L & d = byte(randomu(seed, 24, 20, 18) * 255)
m = OBJ_NEW('KWOgrModel') & vol = OBJ_NEW('KWOgrVolume', d, COMPOSITE_FUNCTION=1, /INTERPOLATE) & m->Add, vol
v = OBJ_NEW('KWOgrView', COLOR=[10,20,30]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[48,40])"
fit="m->Scale, 2.0/24, 2.0/20, 1.0/18 & m->Translate, -1, -1, -0.5"
cases=(
  "two rays a voxel|$fit"
  "half-way between voxels|m->Translate, -0.5, -0.5, 0 & $fit & b->SetProperty, DIMENSIONS=[24,20]"
  "turned over|m->Translate, -12, -10, -9 & m->Rotate, [1,0,0], 180 & m->Scale, 2.0/24, 2.0/20, 1.0/18"
  "on its side|m->Translate, -12, -10, -9 & m->Rotate, [0,1,0], 90 & m->Scale, 2.0/18, 2.0/20, 1.0/24 & vol->SetProperty, /ZBUFFER"
  "with depth|$fit & vol->SetProperty, /ZBUFFER"
  "average|$fit & vol->SetProperty, COMPOSITE_FUNCTION=3"
  "nearest|$fit & vol->SetProperty, INTERPOLATE=0"
)
run_cases
finish
