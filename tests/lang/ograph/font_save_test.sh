#!/usr/bin/env bash
# SAVE fonts in one session, RESTORE them in another: every property comes
# back, the user value survives garbage collection after the first use, the
# restored font takes new values and its refusals, and destroying it frees
# everything.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "f = OBJ_NEW('KWOgrFont', 'Times*Bold', SUBSTITUTE='Courier', SIZE=17.5, THICK=3, UVALUE={k: 42})" \
  "g = OBJ_NEW('KWOgrFont')" \
  "save, f, g, filename='font.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'font.sav'" \
  "heap_gc" \
  "f->GetProperty, NAME=n, SUBSTITUTE=s, SIZE=z, THICK=t, UVALUE=u" \
  "print, 'font ', n, ' ', s, z, t, u.k" \
  "heap_gc" \
  "f->GetProperty, UVALUE=u & print, 'after gc ', u.k" \
  "g->GetProperty, ALL=a & print, 'default ', a.name, ' ', a.substitute, a.size, a.thick" \
  "f->SetProperty, SIZE=8, NAME='hershey*3' & f->GetProperty, SIZE=z, NAME=n & print, 'set ', z, ' ', n" \
  "message, /reset & f->SetProperty, SIZE=-2" \
  "f->GetProperty, SIZE=z & print, 'refused ', !error_state.code, z" \
  "obj_destroy, [f, g]" \
  "help, /heap")
expect "restored font" "^font Times\\*Bold Courier +17\\.5000 +3\\.00000 +42$" "$out"
expect "user value survives HEAP_GC" "^after gc +42$" "$out"
expect "restored defaults" "^default Helvetica Helvetica +12\\.0000 +1\\.00000$" "$out"
expect "restored font takes values" "^set +8\\.00000 hershey\\*3$" "$out"
expect "restored refusal" "^refused +-107 +8\\.00000$" "$out"
expect "all pointers freed" "# Pointer: 0" "$out"
expect "all objects freed" "# Object : 0" "$out"
finish
