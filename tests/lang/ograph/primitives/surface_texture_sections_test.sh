#!/usr/bin/env bash
# A surface whose TEXTURE_MAP is larger than the renderer's largest texture
# (forced small here by a test switch) is cut into the texture's sections with
# TEXTURE_HIGHRES: each section's share of the mesh is drawn with its own
# section, and the picture equals the one drawn with the whole image as one
# texture (and the image itself, one texel a pixel) away from the seams.
# Vertex colours are clipped with the mesh: a colour ramp under a white
# texture is the same in sections as in one. Without sections the image has to
# shrink into one small texture, which the comparison tells apart.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,120]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,200,120], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
grid="z = fltarr(11,7) & x = findgen(11)*20 & y = findgen(7)*20"
picture="d = bytarr(3,200,120) & d[*] = byte((lindgen(72000) * 37 + lindgen(72000)/600*11) mod 251)"
white="d = bytarr(3,200,120) + 255b & vc = bytarr(3,77) & for j=0,6 do for i=0,10 do vc[*,i+11*j] = [20+i*20, 30+j*30, 200-i*10-j*10]"
# label|image|surface keywords|file
runs=(
  "one texture|$picture|TEXTURE_HIGHRES=2|one"
  "sections|$picture|TEXTURE_HIGHRES=2|sections"
  "sections with levels|$picture|TEXTURE_HIGHRES=1|levels"
  "no sections asked|$picture|TEXTURE_HIGHRES=0|coarse"
  "vertex colours in one|$white|TEXTURE_HIGHRES=2, VERT_COLORS=vc, SHADING=1|vc_one"
  "vertex colours in sections|$white|TEXTURE_HIGHRES=2, VERT_COLORS=vc, SHADING=1|vc_sections"
)
for r in "${runs[@]}"; do
  IFS='|' read -r label mk kw file <<<"$r"
  case $file in one|vc_one) max= ;; *) max=64 ;; esac
  out=$(KWO_TEST_MAX_TEXTURE_SIZE=$max session "$scene & $grid & $mk" \
    "im = OBJ_NEW('KWOgrImage', d) & s = OBJ_NEW('KWOgrSurface', z, x, y, STYLE=2, COLOR=[255,255,255], TEXTURE_MAP=im, $kw) & m->Add, s" \
    "b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$file.raw' & writeu, u, img & free_lun, u & openw, u, /get_lun, '$file.src' & writeu, u, d & free_lun, u" \
    "b->Draw, v & b->GetProperty, IMAGE_DATA=again & print, 'redraw ', array_equal(img, again)")
  reject "$label: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  expect "$label: a redraw from the kept caches is the same" "^redraw +1$" "$out"
done

# A mesh of no extent in x and y cuts no section: every section takes the whole
# (empty-looking) mesh, and the session goes on.
out=$(KWO_TEST_MAX_TEXTURE_SIZE=64 session "$scene & $picture & vc = bytarr(3,9) + 200b" \
  "im = OBJ_NEW('KWOgrImage', d) & s = OBJ_NEW('KWOgrSurface', fltarr(3,3), fltarr(3)+5, fltarr(3)+5, STYLE=2, TEXTURE_MAP=im, TEXTURE_HIGHRES=2, VERT_COLORS=vc) & m->Add, s" \
  "b->Draw, v & b->Draw, v & print, 'after'")
expect "no extent: session goes on" "^after" "$out"
reject "no extent: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

res=$(/usr/bin/python3 - <<'PY'
import numpy as np
def load(name):
    return np.fromfile(name + ".raw", np.uint8).reshape(120, 200, 3).astype(int)
src = np.fromfile("one.src", np.uint8).reshape(120, 200, 3).astype(int)
# Sections of 64 texels: 4 x 2 of them, cut at x = 50, 100, 150 and y = 60.
away = np.ones((120, 200), bool)
for c in (50, 100, 150):
    away[:, c - 1:c + 1] = False
away[59:61, :] = False
one, sections, coarse = load("one"), load("sections"), load("coarse")
def report(label, a, b, tol):
    bad = (np.abs(a - b).max(axis=2) > tol) & away
    if bad.any():
        y, x = np.argwhere(bad)[0]
        print(f"{label}: {int(bad.sum())} pixels differ, first at x={x} y={y}: {a[y, x]} vs {b[y, x]}")
    else:
        print(f"{label} ok")
report("one texture is the image", one, src, 0)
report("sections are the image", sections, src, 0)
report("sections match one texture", sections, one, 0)
# Drawn 1:1 the sections with levels choose their full level.
report("sections with levels are the image", load("levels"), src, 0)
seams = (np.abs(sections - one).max(axis=2) > 0) & ~away
print("seams", "ok" if seams.sum() <= 0.5 * (~away).sum() else f"{int(seams.sum())} seam pixels differ")
diff = (np.abs(coarse - src).max(axis=2) > 0) & away
print("coarse", "differs" if diff.mean() > 0.5 else f"only {diff.mean():.2f} differs")
report("vertex colours in sections", load("vc_sections"), load("vc_one"), 2)
ramp = load("vc_one")
print("ramp", "ok" if ramp[:, :, 0].std() > 20 and ramp[:, :, 1].std() > 20 else "flat")
PY
)
for want in "one texture is the image ok" "sections are the image ok" "sections match one texture ok" \
  "sections with levels are the image ok" "seams ok" \
  "coarse differs" "vertex colours in sections ok" "ramp ok"; do
  expect "$want" "^$want$" "$res"
done
finish
