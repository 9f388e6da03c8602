#!/usr/bin/env bash
# SAVE symbols in one session, RESTORE them in another: shapes, sizes,
# colours, the graphic used as symbol and the user value come back, the
# private colours survive garbage collection after the first use, and
# destroying everything frees the heap.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "s = OBJ_NEW('KWOgrSymbol', 23, SIZE=[2, 3], COLOR=[255, 0, 0], FILL_COLOR=[0, 0, 255], FILLED=1, THICK=2, ANTIALIAS=2, ALPHA_CHANNEL=0.5, NAME='star', UVALUE='u')" \
  "p = OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1], NAME='tri')" \
  "g = OBJ_NEW('KWOgrSymbol', p)" \
  "save, s, g, filename='sym.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'sym.sav'" \
  "heap_gc" \
  "s->GetProperty, DATA=d, SIZE=z, COLOR=c, FILL_COLOR=fc, FILLED=fi, THICK=t, ANTIALIAS=a, ALPHA_CHANNEL=al, NAME=n, UVALUE=u" \
  "print, 'symbol ', d, fi, t, a, al, ' ', n, ' ', u" "print, 'size ', z" \
  "print, 'colours ', fix(c), fix(fc), format='(A,6I4)'" \
  "heap_gc" \
  "s->GetProperty, COLOR=c, FILL_COLOR=fc & print, 'after gc ', fix(c), fix(fc), format='(A,6I4)'" \
  "g->GetProperty, DATA=o & o->GetProperty, NAME=pn & print, 'graphic ', pn" \
  "s->SetProperty, DATA=5 & s->GetProperty, DATA=d & print, 'set ', d" \
  "obj_destroy, [g, o, s]" \
  "help, /heap")
reject "restore: no error" "^% " "$out"
expect "restored symbol" "^symbol +23 +1 +2\\.00000 +2 +0\\.500000 star u$" "$out"
expect "restored size" "^size +2\\.0+ +3\\.0+ +1\\.0+$" "$out"
expect "restored colours" "^colours +255 +0 +0 +0 +0 +255$" "$out"
expect "colours survive HEAP_GC" "^after gc +255 +0 +0 +0 +0 +255$" "$out"
expect "restored graphic symbol" "^graphic tri$" "$out"
expect "restored symbol takes values" "^set +5$" "$out"
expect "all pointers freed" "# Pointer: 0" "$out"
expect "all objects freed" "# Object : 0" "$out"
finish
