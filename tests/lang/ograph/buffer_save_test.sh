#!/usr/bin/env bash
# A buffer saved in one session and restored in another: its first use
# re-creates the BUFFER device with the saved size, so IMAGE_DATA, resizing
# and CLEANUP work as on a fresh buffer.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "b = OBJ_NEW('KWOgrBuffer', UNITS=1, DIMENSIONS=[0.5, 0.25], QUALITY=1)" \
  "save, b, filename='buf.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"

# (first use after the restore, what it must print)
cases=(
  "b->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions)|^size +3 +36 +18$"
  "b->GetProperty, DIMENSIONS=d, UNITS=u, QUALITY=q & print, 'props ', strjoin(strtrim(string([d, u, q]), 2), ' ')|^props 0\.50* 0\.250* 1\.0* 1\.0*$"
  "b->SetProperty, DIMENSIONS=[1, 1] & b->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions)|^size +3 +72 +72$"
  "x = b->Restore() & b->GetProperty, IMAGE_DATA=img & print, 'size', size(img, /dimensions)|^size +3 +36 +18$"
  "r = b->Read() & r->GetProperty, DATA=img & print, 'size', size(img, /dimensions) & obj_destroy, r|^size +3 +36 +18$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt want <<<"$c"
  out=$(session "restore, 'buf.sav'" "$stmt" "obj_destroy, b" "print, 'gone', obj_valid(b)")
  expect "$stmt" "$want" "$out"
  expect "$stmt: destroyed" "^gone +0$" "$out"
  reject "$stmt: no crash" "(Segmentation|Internal error)" "$out"
  reject "$stmt: no refusal" "^% .*(restored|acquire)" "$out"
done
finish
