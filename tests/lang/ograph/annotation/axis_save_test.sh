#!/usr/bin/env bash
# An axis saved in one session and restored in another: its properties,
# tick values, owned labels and title come back, its heap data survive
# garbage collection, it can be changed and drawn again, and destroying it
# leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "a = OBJ_NEW('KWOgrAxis', 1, RANGE=[0, 9.3], TICKFORMAT='(F4.1)', GRIDSTYLE=[2, 'F0F0'x], TITLE=OBJ_NEW('KWOgrText', 'Height'), TICKUNITS='Numeric', /EXTEND, /REGISTER_PROPERTIES)" \
  "save, a, filename='axis.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'axis.sav'" "heap_gc" \
  "a->GetProperty, DIRECTION=d, RANGE=r, CRANGE=cr, TICKVALUES=tv, TICKTEXT=tt, TITLE=t, GRIDSTYLE=gs, TICKFORMAT=tf, TICKUNITS=tu" \
  "tt->GetProperty, STRINGS=s & t->GetProperty, STRINGS=ts" \
  "print, 'props ', d, ' ', strjoin(strtrim(r, 2), ' '), ' ', strjoin(strtrim(gs, 2), ' '), ' ', tf, ' ', tu" \
  "print, 'ticks ' + strjoin(strtrim(tv, 2), ' ') + ' | ' + strjoin(s, ' ') + ' | ' + ts" \
  "print, 'crange ', strjoin(strtrim(cr, 2), ' ')" \
  "print, 'props ', strjoin(a->QueryProperty(['MAJOR', 'TICKLEN', 'TICKUNITS']), ' ')" \
  "a->SetProperty, RANGE=[0, 1], TICKFORMAT='' & a->GetProperty, TICKTEXT=tt & tt->GetProperty, STRINGS=s & print, 'changed ', strjoin(s, ' ')" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[64, 64]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, a & b->Draw, v & print, 'drawn'" \
  "obj_destroy, [b, v, t] & help, /heap")
reject "restore: no error" "^% [^E]" "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "properties" "^props +1 0.0+ 9.30+[0-9]* 2 61680 \(F4.1\) Numeric$" "$out"
expect "ticks and labels" "^ticks 0.0+ 2.0+ 4.0+ 6.0+ 8.0+ 10.0+ \| 0.0 2.0 4.0 6.0 8.0 10.0 \| Height$" "$out"
expect "extended covered range" "^crange -0.250+ 10.250+$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "changed after restore" "^changed 0.0 0.2 0.4 0.6 0.8 1.0$" "$out"
expect "drawn after restore" "^drawn$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish
