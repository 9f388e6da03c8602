#!/usr/bin/env bash
# Saved scenes damaged by the file's structure, as a hostile file is (the
# heap id of a record, a word of a value, an array descriptor changed by
# lib/savpatch.py): RESTORE reports the damaged file or restores only what
# passes the classes' checks, everything it restored draws, and the session
# goes on.
. "$(dirname "$0")/../lib/testlib.sh"
patch="$(cd "$(dirname "$0")/lib" && pwd)/savpatch.py"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

view="v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m"
contour="OBJ_NEW('KWOgrContour', findgen(6, 6), N_LEVELS=3, GEOMX=findgen(6)/6, GEOMY=findgen(6)/6)"
# name | scene | edits of savpatch.py | what RESTORE says ("" when it may say nothing)
cases=(
  "a text's string given the id of the contour's geometry|t = OBJ_NEW('KWOgrText', 'y') & m->Add, $contour & m->Add, t|id:string:y=id:float:3,6,6|Unexpected item code"
)

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name scene edits said <<<"$c"
  n=$((n + 1))
  out=$(session "$view & $scene & save, v, filename='s$n.sav' & print, 'saved'")
  expect "$name: saved" "^saved$" "$out"
  # shellcheck disable=SC2086
  /usr/bin/python3 "$patch" "s$n.sav" "h$n.sav" $edits || fail "$name: the file could not be damaged"
  views="o = obj_valid(/cast) & for i = 0, n_elements(o) - 1 do if obj_isa(o[i], 'KWOgrView') then"
  out=$(session "restore, 'h$n.sav'" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 30]) & $views b->Draw, o[i]" "print, 'drawn'" \
    "e = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[40, 30]) & $views e->Draw, o[i], FILENAME='h$n.eps', /VECTOR, /POSTSCRIPT" \
    "print, 'vector'" "obj_destroy, obj_valid() & heap_gc & print, 'usable', 6 * 7")
  [ -n "$said" ] && expect "$name: RESTORE reports the damage" "^% RESTORE: .*$said" "$out"
  expect "$name: what was restored draws" "^drawn$" "$out"
  expect "$name: vector output" "^vector$" "$out"
  expect "$name: the session goes on" "^usable +42$" "$out"
  reject "$name: no crash" "(Segmentation|Internal error|AddressSanitizer|runtime error)" "$out"
done
finish
