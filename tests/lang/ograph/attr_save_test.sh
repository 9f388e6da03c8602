#!/usr/bin/env bash
# SAVE a palette and a pattern in one session, RESTORE them in another: the
# colours, corrections, name and user value come back, the private tables
# survive garbage collection after the first use, the restored palette takes
# new colours, and destroying it frees its tables.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "p = OBJ_NEW('KWOgrPalette', bindgen(16) * 3b, bindgen(16), 255b - bindgen(16), GAMMA=2.5, BOTTOM_STRETCH=5, TOP_STRETCH=70, NAME='pal', UVALUE={k: 7})" \
  "x = p->NearestColor(1, 2, 3)" \
  "o = OBJ_NEW('KWOgrPattern', 2, PATTERN=lindgen(32) * 3, THICK=4, NAME='pat')" \
  "save, p, o, filename='attr.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'attr.sav'" \
  "heap_gc" \
  "p->GetProperty, N_COLORS=n, RED_VALUES=r, BLUE_VALUES=b, GAMMA=g, BOTTOM_STRETCH=bs, TOP_STRETCH=ts, NAME=nm, UVALUE=u" \
  "print, 'pal ', n, total(r ne bindgen(16) * 3b), total(b ne 255b - bindgen(16)), g" \
  "print, 'fields ', bs, ts, ' ', nm, u.k" \
  "heap_gc" \
  "p->GetProperty, RED_VALUES=r & print, 'after gc ', total(r ne bindgen(16) * 3b)" \
  "print, 'rgb ', p->GetRGB(4), format='(A,3I4)'" "print, 'nearest ', p->NearestColor(12, 4, 251)" \
  "p->SetRGB, 4, 9, 9, 9 & print, 'set ', p->GetRGB(4)" \
  "p->LoadCT, 0 & p->GetProperty, N_COLORS=n & print, 'loadct ', n" \
  "o->GetProperty, STYLE=s, THICK=t, NAME=pn, PATTERN=pt" \
  "heap_gc" \
  "o->GetProperty, PATTERN=pt2" \
  "print, 'pat ', s, t, ' ', pn, size(pt, /type), total(pt ne lindgen(32) * 3), total(pt2 ne pt)" \
  "obj_destroy, [p, o]" \
  "help, /heap")
reject "restore: no error" "^% " "$out"
expect "restored palette" "^pal +16 +0\\.0+ +0\\.0+ +2\\.50+$" "$out"
expect "restored fields" "^fields +5 +70 pal +7$" "$out"
expect "tables survive HEAP_GC" "^after gc +0\\.0+$" "$out"
expect "restored GETRGB" "^rgb +12 +4 +251$" "$out"
expect "restored NEARESTCOLOR" "^nearest +4$" "$out"
expect "restored SETRGB" "^set +9 +9 +9$" "$out"
expect "restored LOADCT" "^loadct +256$" "$out"
expect "restored pattern" "^pat +2 +4\\.0+ pat +3 +0\\.0+ +0\\.0+$" "$out"
expect "all freed" "# Pointer: 0" "$out"
expect "all objects freed" "# Object : 0" "$out"
finish
