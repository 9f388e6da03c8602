#!/usr/bin/env bash
# Kept instances of a buffer: a static scene drawn with CREATE_INSTANCE, then
# a moving polygon drawn in a transparent view over DRAW_INSTANCE, equals
# drawing the whole scene each time; DRAW_INSTANCE=2 puts back the colours
# only, so nothing of the instance hides the new polygon; an instance is
# never drawn before one was made, nor after a resize until the next one.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[64, 48]) & s = OBJ_NEW('KWOgrScene') & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 48], COLOR=[0, 0, 60]) & v2 = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 48], /TRANSPARENT) & m = OBJ_NEW('KWOgrModel') & m2 = OBJ_NEW('KWOgrModel') & v->Add, m & v2->Add, m2 & s->Add, [v, v2] & ve = OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])"
# The red square is nearer the eye (z 0.5) than the moving green one (z 0).
parts="m->Add, OBJ_NEW('KWOgrPolygon', [4, 30, 30, 4], [4, 4, 40, 40], [0.5, 0.5, 0.5, 0.5], COLOR=[255, 0, 0]) & m2->Add, OBJ_NEW('KWOgrPolygon', [0, 10, 10, 0], [10, 10, 30, 30], [0, 0, 0, 0], COLOR=[0, 255, 0])"
snapshot="v2->SetProperty, HIDE=1 & b->Draw, s, /CREATE_INSTANCE & v2->SetProperty, HIDE=0"
# For each step: the whole scene (w) and the instance with the moving part
# (k), drawn after an empty white view has cleared colours and depth.
steps="for i = 0, 5 do begin & m2->Translate, 7, 0, 0 & b->Draw, s & b->GetProperty, IMAGE_DATA=w & b->Draw, ve & b->Draw, v2, DRAW_INSTANCE=MODE & b->GetProperty, IMAGE_DATA=k & diff = diff + total(abs(fix(w) - k)) & green = [green, total(k[1, *, *] eq 255 and k[0, *, *] eq 0)] & endfor"

out=$(session "$scene & $parts & $snapshot" "diff = 0 & green = [0]" "${steps//MODE/1}" \
  "print, 'depth', long(diff), format='(a, i0)' & print, 'hidden', min(green[1:*]) lt 200, max(green[1:*]), format='(a, i0, 1x, i0)'")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "the instance with the moving polygon equals the whole scene" "^depth0$" "$out"
expect "the red square hides the green one where they overlap" "^hidden1 200$" "$out"

# Colours only: the green square shows whole over the red one at every step.
out=$(session "$scene & $parts & $snapshot" "diff = 0 & green = [0]" "${steps//MODE/2}" \
  "print, 'colours', min(green[1:*]), max(green[1:*]), diff gt 0, format='(a, i0, 1x, i0, 1x, i0)'")
reject "no error (colours only)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "DRAW_INSTANCE=2 restores no depth" "^colours200 200 1$" "$out"

# No instance yet, or a resized buffer: DRAW_INSTANCE puts nothing back.
out=$(session "$scene & $parts" \
  "b->Erase, COLOR=[255, 255, 255] & b->Draw, v2, DRAW_INSTANCE=1 & b->GetProperty, IMAGE_DATA=k & print, 'none', total(k[2, *, *] eq 60), format='(a, i0)'" \
  "$snapshot & b->SetProperty, DIMENSIONS=[80, 60] & b->Erase, COLOR=[255, 255, 255] & b->Draw, v2, DRAW_INSTANCE=1 & b->GetProperty, IMAGE_DATA=k & print, 'resized', total(k[2, *, *] eq 60), format='(a, i0)'" \
  "$snapshot & b->Erase, COLOR=[255, 255, 255] & b->Draw, v2, DRAW_INSTANCE=1 & b->GetProperty, IMAGE_DATA=k & print, 'remade', n_elements(k[0, *, *]), total(k[0, *, *] eq 255 and k[1, *, *] eq 0), format='(a, i0, 1x, i0)'")
reject "no error (no instance)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "nothing before the first instance" "^none0$" "$out"
expect "nothing after a resize" "^resized0$" "$out"
expect "the new instance has the new size" "^remade4800 [1-9][0-9]*$" "$out"
finish
