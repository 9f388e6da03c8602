#!/usr/bin/env bash
# Kept instances of a MESA window, with no display: a static scene drawn with
# CREATE_INSTANCE, then a moving polygon drawn in a transparent view over
# DRAW_INSTANCE, gives the window the same pixels as a buffer doing the same
# steps, and the same as drawing the whole scene; DRAW_INSTANCE=2 restores no
# depth; nothing is put back before an instance was made or after a resize.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
run() { printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$KWO" -quiet 2>&1; }

scene="s = OBJ_NEW('KWOgrScene') & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 48], COLOR=[0, 0, 60]) & v2 = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 48], /TRANSPARENT) & m = OBJ_NEW('KWOgrModel') & m2 = OBJ_NEW('KWOgrModel') & v->Add, m & v2->Add, m2 & s->Add, [v, v2] & ve = OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])"
parts="m->Add, OBJ_NEW('KWOgrPolygon', [4, 30, 30, 4], [4, 4, 40, 40], [0.5, 0.5, 0.5, 0.5], COLOR=[255, 0, 0]) & m2->Add, OBJ_NEW('KWOgrPolygon', [0, 10, 10, 0], [10, 10, 30, 30], [0, 0, 0, 0], COLOR=[0, 255, 0])"
dests="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[64, 48]) & w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 48], RENDERER=1)"
# The same snapshot and steps on the buffer (b) and the window (w): the whole
# scene (wb, ww) and the instance with the moving part (kb, kw).
snapshot="v2->SetProperty, HIDE=1 & b->Draw, s, /CREATE_INSTANCE & w->Draw, s, /CREATE_INSTANCE & v2->SetProperty, HIDE=0"
steps="for i = 0, 5 do begin & m2->Translate, 7, 0, 0 & w->Draw, s & w->GetProperty, IMAGE_DATA=ww & w->Draw, ve & w->Draw, v2, DRAW_INSTANCE=MODE & w->GetProperty, IMAGE_DATA=kw & b->Draw, ve & b->Draw, v2, DRAW_INSTANCE=MODE & b->GetProperty, IMAGE_DATA=kb & whole = whole + total(abs(fix(ww) - kw)) & twin = twin + total(abs(fix(kb) - kw)) & green = [green, total(kw[1, *, *] eq 255 and kw[0, *, *] eq 0)] & endfor"
report="w->GetProperty, RENDERER=r & print, 'renderer', r, format='(a, i0)' & print, 'twin', long(twin), format='(a, i0)' & print, 'whole', long(whole), format='(a, i0)' & print, 'green', min(green[1:*]), max(green[1:*]), format='(a, i0, 1x, i0)'"

out=$(run "$scene & $parts & $dests & $snapshot" "twin = 0 & whole = 0 & green = [0]" "${steps//MODE/1}" "$report")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "the window's instance redraw equals the buffer's" "^twin0$" "$out"
expect "the window draws in software" "^renderer1$" "$out"
expect "the window's instance with the moving polygon equals the whole scene" "^whole0$" "$out"
expect "the kept depth hides the green square behind the red one" "^green[0-9]+ 200$" "$out"
reject "the red square hides part of the green one" "^green200 " "$out"

out=$(run "$scene & $parts & $dests & $snapshot" "twin = 0 & whole = 0 & green = [0]" "${steps//MODE/2}" "$report")
reject "no error (colours only)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "colours only: the window equals the buffer" "^twin0$" "$out"
expect "DRAW_INSTANCE=2 restores no depth: the green square shows whole" "^green200 200$" "$out"

# No instance yet, or a window of a new size: DRAW_INSTANCE puts nothing back.
count="w->GetProperty, IMAGE_DATA=k & print, 'TAG', total(k[2, *, *] eq 60), format='(a, i0)'"
out=$(run "$scene & $parts & $dests" \
  "w->Erase, COLOR=[255, 255, 255] & w->Draw, v2, DRAW_INSTANCE=1 & ${count//TAG/none}" \
  "$snapshot & w->Erase, COLOR=[255, 255, 255] & w->Draw, v2, DRAW_INSTANCE=1 & ${count//TAG/kept}" \
  "w->SetProperty, DIMENSIONS=[80, 60] & w->Erase, COLOR=[255, 255, 255] & w->Draw, v2, DRAW_INSTANCE=1 & ${count//TAG/resized}" \
  "$snapshot & w->Erase, COLOR=[255, 255, 255] & w->Draw, v2, DRAW_INSTANCE=1 & w->GetProperty, IMAGE_DATA=k & print, 'remade', n_elements(k[0, *, *]), total(k[0, *, *] eq 255 and k[1, *, *] eq 0), format='(a, i0, 1x, i0)'")
reject "no error (no instance)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "nothing before the first instance" "^none0$" "$out"
expect "the kept background comes back" "^kept[1-9][0-9]*$" "$out"
expect "nothing after a resize" "^resized0$" "$out"
expect "the new instance has the new size" "^remade4800 [1-9][0-9]*$" "$out"
finish
