#!/usr/bin/env bash
# KWOgrVolume properties: LIMITS and BOUNDS from the first data, the data
# range, data of another size emptying the slots (BOUNDS back to the whole
# new volume), BYTE conversion, NO_COPY, defaults; COMPUTEBOUNDS against
# NumPy's argwhere with the rule max >= min + 1; SAVE and RESTORE of a
# volume that draws the same picture afterwards.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"
# j(x): the values of x on one line, separated by single blanks.
cat > j.pro <<'PRO'
function j, x
  return, strjoin(strtrim(string(size(x, /type) eq 1 ? fix(x) : x), 2), ' ')
end
PRO

out=$(session "o = OBJ_NEW('KWOgrVolume') & print, j(0)" \
  "o->GetProperty, BOUNDS=b, VALID_DATA=vd, XRANGE=xr, RENDER_STEP=rs, AMBIENT=am, CUTTING_PLANES=cp, HINTS=h, OPACITY_TABLE1=op, RGB_TABLE1=ct" \
  "print, 'empty ', j([b, vd]), ' ', j(xr) & print, 'defaults ', j(rs), ' ', j(am), ' ', j([cp, h, array_equal(op, bindgen(256)), array_equal(ct, rebin(bindgen(256), 256, 3))])" \
  "o->SetProperty, DATA0=findgen(64, 32, 16) + 0.7" \
  "o->GetProperty, BOUNDS=b, XRANGE=xr, YRANGE=yr, ZRANGE=zr, DATA0=d & print, 'first ', j(b), ' ', j([xr, yr, zr]) & help, d" \
  "o->SetProperty, BOUNDS=[-5, 2, 3, 1000, 1, 3] & o->GetProperty, BOUNDS=b & print, 'clamped ', j(b)" \
  "o->SetProperty, BOUNDS=[70, 40, 20, 80, 50, 30] & o->GetProperty, BOUNDS=b & print, 'minima ', j(b)" \
  "o->SetProperty, BOUNDS=[10, 10, 10, 20, 20, 12] & o->SetProperty, DATA1=bytarr(8, 6, 4) & o->GetProperty, VALID_DATA=vd, BOUNDS=b, XRANGE=xr & print, 'resized ', j([vd, b]), ' ', j(xr)" \
  "o->SetProperty, DATA0=bytarr(8, 6, 4) + 3b & o->GetProperty, DATA0=d, /NO_COPY & o->GetProperty, VALID_DATA=vd & print, 'nocopy ', j(vd), ' ', j(total(d))" \
  "x = 5 & o->GetProperty, DATA2=x & print, 'emptyslot ', j(n_elements(x))" \
  "o->SetProperty, CUTTING_PLANES=[1, 2, 3, 4, 5, 6, 7, 8] & o->GetProperty, CUTTING_PLANES=cp & print, 'planes ', j(size(cp, /dimensions))" \
  "o->SetProperty, CUTTING_PLANES=0 & o->GetProperty, CUTTING_PLANES=cp & print, 'noplanes ', j(cp)" \
  "o->SetProperty, RENDER_STEP=[1, 1, 0.5], HINTS=19, VOLUME_SELECT=2, DEPTH_CUE=[1, 2], /ZBUFFER, /TWO_SIDED & o->GetProperty, RENDER_STEP=rs, HINTS=h, VOLUME_SELECT=vs, ZBUFFER=zb, TWO_SIDED=ts, DEPTH_CUE=dc & print, 'set ', j(rs), ' ', j([h, vs, zb, ts]), ' ', j(dc)")
reject "no error" "^% [^C]" "$out"
expect "empty volume" "^empty 0 0 0 0 0 0 0 0 0 0 0.0000000 0.0000000$" "$out"
expect "defaults" "^defaults 1.00000 1.00000 1.00000 255.000 255.000 255.000 -1 0 1 1$" "$out"
expect "first data" "^first 0 0 0 63 31 15 0.0000000 64.000000 0.0000000 32.000000 0.0000000 16.000000$" "$out"
expect "stored as BYTE" "D +BYTE += Array\[64, 32, 16\]" "$out"
expect "BOUNDS clamped" "^clamped 0 2 3 63 2 3$" "$out"
expect "BOUNDS minima pulled inside" "^minima 63 31 15 63 31 15$" "$out"
expect "new size empties the slots, BOUNDS whole" "^resized 0 1 0 0 0 0 0 7 5 3 0.0000000 8.0000000$" "$out"
expect "NO_COPY moves the data out" "^nocopy 0 1 0 0 576.000$" "$out"
expect "an empty slot leaves the output undefined" "^emptyslot 0$" "$out"
expect "two planes" "^planes 4 2$" "$out"
expect "scalar removes the planes" "^noplanes -1$" "$out"
expect "settings" "^set 1.00000 1.00000 0.500000 3 2 1 1 1.00000 2.00000$" "$out"

# REGISTER_PROPERTIES: the twelve descriptors, with their names, lists and flags.
out=$(session "o = OBJ_NEW('KWOgrVolume', /REGISTER_PROPERTIES) & print, j(0)" \
  "print, 'registered ', j(o->QueryProperty(['AMBIENT','BOUNDS','COMPOSITE_FUNCTION','CUTTING_PLANES','DEPTH_CUE','HINTS','INTERPOLATE','LIGHTING_MODEL','RENDER_STEP','TWO_SIDED','ZBUFFER','ZERO_OPACITY_SKIP','VOLUME_SELECT']))" \
  "o->GetPropertyAttribute, 'HINTS', NAME=n, ENUMLIST=e & print, 'hints ', n & print, 'enums ', strjoin(e, ',')" \
  "o->GetPropertyAttribute, 'BOUNDS', HIDE=h, SENSITIVE=se & print, 'bounds ', j([h, se])")
expect "twelve descriptors" "^registered 1 1 1 1 1 1 1 1 1 1 1 1 0$" "$out"
expect "HINTS descriptor" "^hints Acceleration hints$" "$out"
expect "HINTS list" "^enums Disable,Euclidean distance map \\(EDM\\),Multiple CPU,EDM and Multiple CPU$" "$out"
expect "BOUNDS hidden, not sensitive" "^bounds 1 0$" "$out"

# COMPUTEBOUNDS against NumPy: voxels with opacity above the threshold.
/usr/bin/python3 - <<'PY'
import numpy as np
rng = np.random.default_rng(5)
d = np.zeros((9, 11, 13), dtype=np.uint8)          # z, y, x
d[3:6, 2:8, 4:10] = rng.integers(0, 256, size=(3, 6, 6))
d[4, 5, 11] = 250
d.tofile("cb.raw")
def bounds(thr):
    lo, hi = [], []
    idx = np.argwhere(d.astype(int) > thr)           # rows z, y, x
    for axis, n in ((2, 13), (1, 11), (0, 9)):
        if len(idx):
            a, b = idx[:, axis].min(), idx[:, axis].max()
            a = min(a, n - 2)
            b = max(b, a + 1)
        else:
            a, b = n - 2, n - 1
        lo.append(int(a)); hi.append(int(b))
    return lo + hi
with open("cb.want", "w") as f:
    for thr in (0, 100, 240, 255):
        f.write(" ".join(map(str, bounds(thr))) + "\n")
PY
out=$(session "d = bytarr(13, 11, 9) & openr, u, 'cb.raw', /get_lun & readu, u, d & free_lun, u & o = OBJ_NEW('KWOgrVolume', d)" \
  "foreach t, [0, 100, 240, 255] do begin & o->ComputeBounds, OPACITY=t & o->GetProperty, BOUNDS=b & print, 'cb ', strjoin(strtrim(b, 2), ' ') & o->ComputeBounds, /RESET & endforeach" \
  "o->ComputeBounds, /RESET & o->GetProperty, BOUNDS=b & print, 'reset ', strjoin(strtrim(b, 2), ' ')")
same "$(grep '^cb ' <<<"$out" | sed 's/^cb //')" "$(cat cb.want)" "COMPUTEBOUNDS against argwhere"
expect "RESET" "^reset 0 0 0 12 10 8$" "$out"

# SAVE and RESTORE: the same properties and the same picture.
scene="m = OBJ_NEW('KWOgrModel') & m->Add, vol & m->Scale, 0.1, 0.1, 0.1 & m->Rotate, [1,0,0], 30 & v = OBJ_NEW('KWOgrView', COLOR=[0,30,0]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[60,50])"
draw="b->Draw, v & b->GetProperty, IMAGE_DATA=img"
out=$(session "seed = 2L & vol = OBJ_NEW('KWOgrVolume', byte(randomu(seed, 10, 9, 8) * 255), COMPOSITE_FUNCTION=2, RENDER_STEP=[2,1,0.7], CUTTING_PLANES=[1,0,0,-2], OPACITY_TABLE1=bytarr(256)+9b, NAME='vv', /INTERPOLATE)" \
  "$scene & $draw & save, v, img, filename='v.sav'" | grep -v 'Error initializing graphics device')
reject "save: no error" "^% " "$out"
out=$(session "restore, 'v.sav' & first = img & vol = (v->Get())->Get()" "vol->GetProperty, COMPOSITE_FUNCTION=cf, RENDER_STEP=rs, CUTTING_PLANES=cp, OPACITY_TABLE1=op, NAME=nm, INTERPOLATE=ip, DATA0=d" \
  "print, 'props ', j(cf), ' ', j(rs), ' ', j(cp), ' ', j(op[0]), ' ', nm, ' ', j([ip, size(d, /dimensions)])" "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[60,50]) & $draw & print, 'same picture ', j([array_equal(img, first), total(img ne 0) gt 50])" | grep -v 'Error initializing graphics device')
reject "restore: no error" "^% [^C]" "$out"
expect "restored properties" "^props 2 2.00000 1.00000 0.700000 1.00000 0.00000 0.00000 -2.00000 9 vv 1 10 9 8$" "$out"
expect "restored volume draws the same" "^same picture 1 1$" "$out"
finish
