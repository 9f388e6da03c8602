#!/usr/bin/env bash
# SAVE a light in one session, RESTORE it in another: every property comes
# back, its colour survives garbage collection, it takes new values and its
# refusals as before, and destroying it frees everything.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "l = OBJ_NEW('KWOgrLight', TYPE=3, LOCATION=[1.5d,2,3], DIRECTION=[0,1,-1], CONEANGLE=45, FOCUS=6, ATTENUATION=[1,0.5,0.25], INTENSITY=0.75, LIGHT_INDEX=4, COLOR=[200,100,50], NAME='spot')" \
  "a = OBJ_NEW('KWOgrLight')" \
  "save, l, a, filename='light.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'light.sav'" \
  "heap_gc" \
  "l->GetProperty, TYPE=t, LOCATION=lo, DIRECTION=di, CONEANGLE=ca, FOCUS=fo, ATTENUATION=at, INTENSITY=it, LIGHT_INDEX=li, COLOR=c, NAME=nm, XRANGE=xr, ZRANGE=zr" \
  "print, 'light ', t, li, ca, fo, it, ' ', nm" \
  "print, 'vectors ', lo, di, at, format='(A,9F8.3)'" \
  "print, 'colour ', fix(c), format='(A,3I4)'" \
  "print, 'range ', xr, zr, format='(A,4F6.2)'" \
  "a->GetProperty, TYPE=t, LIGHT_INDEX=li, INTENSITY=it, COLOR=c & print, 'default ', t, li, it, fix(c), format='(A,2I4,F6.2,3I4)'" \
  "l->GetProperty, ALL=all & print, 'all ', n_tags(all), all.type" \
  "l->SetProperty, INTENSITY=0.5, LOCATION=[7,8,9] & l->GetProperty, INTENSITY=it, YRANGE=yr & print, 'set ', it, yr" \
  "message, /reset & l->SetProperty, TYPE=9" \
  "l->GetProperty, TYPE=t & print, 'refused ', !error_state.code, t" \
  "obj_destroy, [l, a]" \
  "help, /heap")
expect "restored light" "^light +3 +4 +45\\.0+ +6\\.0+ +0\\.750+ spot$" "$out"
expect "restored vectors" "^vectors +1\\.500 +2\\.000 +3\\.000 +0\\.000 +1\\.000 +-1\\.000 +1\\.000 +0\\.500 +0\\.250$" "$out"
expect "restored colour" "^colour +200 +100 +50$" "$out"
expect "restored data range" "^range +1\\.50 +1\\.50 +3\\.00 +3\\.00$" "$out"
expect "restored default light" "^default +0 +-1 +1\\.00 +255 +255 +255$" "$out"
expect "restored ALL" "^all +26 +3$" "$out"
expect "restored light takes values" "^set +0\\.50+ +8\\.0+ +8\\.0+$" "$out"
expect "restored light refuses" "^refused +-107 +3$" "$out"
expect "all pointers freed" "# Pointer: 0" "$out"
expect "all objects freed" "# Object : 0" "$out"
finish
