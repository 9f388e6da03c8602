#!/usr/bin/env bash
# Pictures saved with SAVE and restored in a new session draw the same
# pixels as before: the composite scenes (views placed in a scene, nested
# models with text, a lit surface), a light and a model tree on their own,
# and primitives that draw through a palette and a fill pattern. The
# buffer is saved with the picture as its GRAPHICS_TREE, so the restored
# destination also rebuilds its device before it draws.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/lib/scenes.sh"
cmp_py="$scenes_lib/pixcmp.py"
cd "$work"
w=240
h=180

# name | statements leaving the picture in pic
cases=(
  "shapes|pic = scenes_build('shapes')"
  "lit_surface|pic = scenes_build('lit_surface')"
  "views|pic = scenes_build('views')"
  "light|pic = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & pic->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [-0.8,0.8,0.8,-0.8], [-0.8,-0.8,0.8,0.8], [0,0,0,0], NORMALS=[[0,0,1],[0,0,1],[0,0,1],[0,0,1]], SHADING=1, COLOR=[200,220,240]) & lm = OBJ_NEW('KWOgrModel') & pic->Add, lm & lm->Add, OBJ_NEW('KWOgrLight', TYPE=1, LOCATION=[0.3,0.2,0.4], INTENSITY=0.9, COLOR=[255,200,150], ATTENUATION=[1,0.5,0])"
  "model_tree|pic = OBJ_NEW('KWOgrView', COLOR=[30,30,30]) & a = OBJ_NEW('KWOgrModel', NAME='a') & b = OBJ_NEW('KWOgrModel', NAME='b') & c = OBJ_NEW('KWOgrModel', NAME='c') & pic->Add, a & a->Add, b & b->Add, c & c->Add, OBJ_NEW('KWOgrPolygon', [-0.3,0.3,0], [-0.3,-0.3,0.4], COLOR=[255,0,0]) & b->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [-0.7,0.7], COLOR=[0,255,0], THICK=2) & a->Rotate, [0,0,1], 20 & b->Scale, 1.5, 0.8, 1 & c->Translate, 0.3, 0.2, 0 & a->Add, c, /ALIAS & c->SetProperty, HIDE=0"
  "palette_pattern|pic = OBJ_NEW('KWOgrView', COLOR=[0,40,0], VIEWPLANE_RECT=[0,0,8,6]) & m = OBJ_NEW('KWOgrModel') & pic->Add, m & pal = OBJ_NEW('KWOgrPalette', bindgen(256), 255b-bindgen(256), bytarr(256)+9b) & m->Add, OBJ_NEW('KWOgrImage', bindgen(4,3)*20b, PALETTE=pal, LOCATION=[0.5,0.5], DIMENSIONS=[3,3]) & bits = bytarr(4,32) & bits[*, 0:31:2] = 255b & pat = OBJ_NEW('KWOgrPattern', 1, PATTERN=bits) & m->Add, OBJ_NEW('KWOgrPolygon', [4.5,7.5,7.5,4.5], [0.5,0.5,5.5,5.5], COLOR=[255,255,0], FILL_PATTERN=pat)"
)

for c in "${cases[@]}"; do
  name=${c%%|*}
  build=${c#*|}
  out=$(scenes_session "$build" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$w, $h], GRAPHICS_TREE=pic) & b->Draw & b->GetProperty, IMAGE_DATA=img" \
    "openw, u, '$name.before', /get_lun & writeu, u, img & free_lun, u" \
    "save, b, pic, filename='$name.sav' & print, 'saved'")
  expect "$name: saved" "^saved$" "$out"
  reject "$name: first session without error" "^% " "$out"
  # A picture of one colour would agree with anything.
  ink=$(/usr/bin/python3 -c 'import sys, numpy as np; a = np.fromfile(sys.argv[1], np.uint8).reshape(-1, 3); print(len(np.unique(a, axis=0)))' "$name.before")
  [ "${ink:-0}" -ge 3 ] || fail "$name: the picture has too few colours ($ink)"

  # The restored buffer draws its restored tree; a new buffer draws it too.
  out=$(scenes_session "restore, '$name.sav'" "heap_gc" \
    "b->Draw & b->GetProperty, IMAGE_DATA=img" \
    "openw, u, '$name.after', /get_lun & writeu, u, img & free_lun, u" \
    "n = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$w, $h]) & n->Draw, pic & n->GetProperty, IMAGE_DATA=img2" \
    "openw, u, '$name.fresh', /get_lun & writeu, u, img2 & free_lun, u" \
    "obj_destroy, [b, n, pic] & heap_gc & print, 'restored'")
  expect "$name: restored" "^restored$" "$out"
  reject "$name: second session without error" "^% " "$out"
  /usr/bin/python3 "$cmp_py" topng "$name.before" $w $h "$name.png" >/dev/null ||
    fail "$name: no picture before the save"
  for after in after fresh; do
    # Every channel of every pixel within one level.
    r=$(/usr/bin/python3 "$cmp_py" png "$name.$after" $w $h "$name.png" 1 1.0 2>&1) ||
      fail "$name: the $after picture differs: $r"
  done
done
finish
