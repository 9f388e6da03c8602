#!/usr/bin/env bash
# Clipboard and PDF destinations saved in one session and restored in
# another: the first use re-creates the device (and, for PDF, a new empty
# document; the saved handle is never used), so drawing, saving and CLEANUP
# work as on fresh objects.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }

view="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80])"
out=$(session "p = OBJ_NEW('KWOgrPDF', TITLE='old', DIMENSIONS=[4,3]) & p->AddPage & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[30,20])" \
  "save, p, c, filename='dest.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"

# (first use after the restore, what it must print)
cases=(
  "$view & p->Draw, v|PDF document contains no pages"
  "$view & p->AddPage & p->Draw, v & p->Save, 'r.pdf' & print, 'pdf', file_test('r.pdf')|^pdf +1$"
  "p->GetProperty, DIMENSIONS=d, TITLE=t & print, 'props', d & print, 'title [' + t + ']'|^title \[\]$"
  "x = p->Restore() & print, 'restore', x|^restore +1$"
  "$view & c->Draw, v, FILENAME='r.bmp' & print, 'bmp', file_test('r.bmp')|^bmp +1$"
  "$view & c->Draw, v, FILENAME='r.eps', /VECTOR, /POSTSCRIPT & print, 'eps', file_test('r.eps')|^eps +1$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt want <<<"$c"
  out=$(session "restore, 'dest.sav'" "$stmt" "obj_destroy, [p, c]" "print, 'gone', obj_valid(p), obj_valid(c)" | quiet)
  expect "$stmt" "$want" "$out"
  expect "$stmt: destroyed" "^gone +0 +0$" "$out"
  reject "$stmt: no crash" "(Segmentation|Internal error|double free)" "$out"
done
# Destroyed without any use after the restore.
out=$(session "restore, 'dest.sav'" "obj_destroy, [p, c]" "print, 'gone', obj_valid(p)" | quiet)
expect "cleanup of a restored document" "^gone +0$" "$out"
finish
