#!/usr/bin/env bash
# A destination saved in one session and restored in another: its device
# fields come back as whatever the file holds, they are never used, its
# properties survive, reading pixels is refused with a message instead of a
# crash, the session goes on and the object can be destroyed.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "d = OBJ_NEW('KWOgrSrcDest', QUALITY=1, FONT_SCALE=2.5)" \
  "m = OBJ_NEW('KWOgrContainer', NAME='pic') & d->SetProperty, GRAPHICS_TREE=m" \
  "save, d, filename='dest.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"

out=$(session "restore, 'dest.sav'" \
  "d->GetProperty, QUALITY=q, FONT_SCALE=fs, GRAPHICS_TREE=t" \
  "t->GetProperty, NAME=n" \
  "print, 'props', q, fs, ' ', n" \
  "d->GetProperty, IMAGE_DATA=img" \
  "print, 'after read'" \
  "obj_destroy, d" \
  "print, 'gone', obj_valid(d), obj_valid(t)")
expect "properties survive" "^props +1 +2\.50* pic$" "$out"
expect "reading pixels of a restored destination is refused" "^% .*(RESTORE|restored)" "$out"
expect "the session goes on" "^after read$" "$out"
expect "destroyed with its picture" "^gone +0 +0$" "$out"
reject "no crash" "(Segmentation|Internal error: unexpected signal)" "$out"
finish
