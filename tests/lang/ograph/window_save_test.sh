#!/usr/bin/env bash
# A window saved in one session and restored in another, with no display:
# its first use makes the MESA device and the window again at the saved
# size and units, so drawing, IMAGE_DATA, resizing and CLEANUP work as on a
# new window; a tool window gets its event mask back.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

out=$(session "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[81, 40], TITLE='kept')" \
  "save, w, filename='win.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"

view="v = OBJ_NEW('KWOgrView', COLOR=[1, 2, 3])"
cases=(
  "$view & w->Draw, v & w->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions) & print, 'blue', img[2, 0, 0]|^blue +3$"
  "w->GetProperty, DIMENSIONS=d, TITLE=t & print, 'props ', t, fix(d)|^props kept +81 +40$"
  "w->SetProperty, DIMENSIONS=[30, 20] & $view & w->Draw, v & w->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions)|^size +3 +30 +20$"
  "x = w->Restore() & $view & w->Draw, v & w->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions)|^size +3 +81 +40$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt want <<<"$c"
  out=$(session "restore, 'win.sav'" "$stmt" "obj_destroy, w" "print, 'gone', obj_valid(w)")
  expect "$stmt" "$want" "$out"
  expect "$stmt: destroyed" "^gone +0$" "$out"
  reject "$stmt: no crash" "(Segmentation|Internal error)" "$out"
  reject "$stmt: no refusal" "^% .*(restored|acquire)" "$out"
done
finish
