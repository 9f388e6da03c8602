#!/usr/bin/env bash
# A text saved in one session and restored in another: its strings,
# locations, colours and flags come back and survive garbage collection, it
# can be changed and drawn again, and destroying it leaves nothing.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "f = OBJ_NEW('KWOgrFont', 'Arimo', SIZE=20)" \
  "t = OBJ_NEW('KWOgrText', ['ab', 'cd'], LOCATIONS=[[0.1, 0.2], [0.3, 0.4]], FONT=f, FILL_COLOR=[1, 2, 3], ALIGNMENT=0.5, /ONGLASS, RECOMPUTE_DIMENSIONS=2, BASELINE=[0, 1], UPDIR=[-1, 0], COLOR=[255, 255, 255], /REGISTER_PROPERTIES)" \
  "save, t, filename='text.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'text.sav'" "heap_gc" \
  "t->GetProperty, STRINGS=s, LOCATIONS=l, FILL_COLOR=fc, ALIGNMENT=a, ONGLASS=og, RECOMPUTE_DIMENSIONS=rd, BASELINE=bl, UPDIR=up, FONT=f" \
  "print, 'strings ', strjoin(s, ' '), ' ', strjoin(strtrim(l, 2), ' ')" \
  "print, 'attrs ', strjoin(strtrim(fix(fc), 2), ' '), ' ', a, og, rd" \
  "print, 'frame ', strjoin(strtrim(fix([bl, up]), 2), ' ')" \
  "f->GetProperty, NAME=nm, SIZE=sz & print, 'font ', nm, ' ', sz" \
  "print, 'props ', strjoin(t->QueryProperty(['ALIGNMENT', 'STRINGS', 'ONGLASS']), ' ')" \
  "t->SetProperty, STRINGS=['x', 'y', 'z'] & t->GetProperty, LOCATIONS=l & print, 'changed ', strjoin(strtrim(size(l, /dimensions), 2), ' ')" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[80, 60]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, t & b->Draw, v" \
  "b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img gt 60) gt 0" \
  "obj_destroy, [b, v, f] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "strings and locations" "^strings ab cd +0.10+ 0.20+ 0.30+1? 0.40+1?$" "$out"
expect "fill colour and flags" "^attrs 1 2 3 +0.50+ +1 +2$" "$out"
expect "baseline and up direction" "^frame 0 1 0 -1 0 0$" "$out"
expect "the font reference" "^font Arimo +20.0+$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "changed after restore" "^changed 3 3$" "$out"
expect "drawn after restore" "^ink +1$" "$out"
expect "nothing left" "Heap Variables:.*# Pointer: 0.*# Object : 0" "$(tr '\n' ' ' <<<"$out")"
# A text saved while bound to the shared default font: the saved copy of
# that font goes at the first use, the text binds the shared font again,
# and nothing is left after it.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 30]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "t = OBJ_NEW('KWOgrText', 'x') & m->Add, t & b->Draw, v & m->Remove, t & save, t, filename='deft.sav' & print, 'saved'")
expect "saved with the default font" "^saved$" "$out"
out=$(session "restore, 'deft.sav'" "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 30]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, t" \
  "b->Draw, v & fo = obj_valid() & void = where(obj_isa(fo, 'KWOgrFont'), nf) & print, 'fonts ', nf" \
  "t->GetProperty, FONT=f & print, 'null font ', obj_valid(f)" \
  "obj_destroy, [b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "one font: the shared one" "^fonts +1$" "$out"
expect "reported as null" "^null font +0$" "$out"
expect "nothing left" "Heap Variables:.*# Pointer: 0.*# Object : 0" "$(tr '\n' ' ' <<<"$out")"
finish
