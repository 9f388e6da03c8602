#!/usr/bin/env bash
# The character-index queries of a drawn text: the character nearest a
# point of its image (fractions of the text's image, 0 to 1), the previous,
# next, upper and lower character, and 0 where the text was never laid out;
# SELECT of a text.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,100]) & b2 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20,10])" \
  "v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "t = OBJ_NEW('KWOgrText', 'abcd!Cxy', /ENABLE_FORMATTING, FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=14)) & m->Add, t & b->Draw, v" \
  "print, 'coord ', t->GetIndexAtCoord(b, 0, 0.9), t->GetIndexAtCoord(b, 0.6, 0.9), t->GetIndexAtCoord(b, 0, 0)" \
  "print, 'rel ', t->GetIndexRelativeTo(b, 0, 0), t->GetIndexRelativeTo(b, 1, 0), t->GetIndexRelativeTo(b, 1, 1), t->GetIndexRelativeTo(b, 2, 5)" \
  "print, 'lines ', t->GetIndexRelativeTo(b, 6, 2), t->GetIndexRelativeTo(b, 1, 3), t->GetIndexRelativeTo(b, 0, 2)" \
  "print, 'none ', t->GetIndexAtCoord(b2, 0, 0), t->GetIndexRelativeTo(b2, 3, 1)" \
  "t->SetProperty, RENDER_METHOD=1 & b->Draw, v & print, 'triangles ', t->GetIndexRelativeTo(b, 1, 1)")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
# Line 0 holds a b c d (offsets 0 to 3), line 1 x y (offsets 6, 7) below it.
expect "nearest characters" "^coord +0 +[23] +6$" "$out"
expect "previous, next, other direction" "^rel +0 +0 +2 +2$" "$out"
expect "up and down between lines" "^lines +[0-3] +[67] +0$" "$out"
expect "never laid out there" "^none +0 +0$" "$out"
expect "triangle text has no character table" "^triangles +0$" "$out"

# SELECT finds a text by the cell behind its string, not outside it.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,100]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "t = OBJ_NEW('KWOgrText', 'Select me', FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=20)) & m->Add, t" \
  "s = b->Select(v, [120, 55]) & print, 'hit ', obj_valid(s[0]) ? s[0] eq t : -1" \
  "s = b->Select(v, [20, 20]) & print, 'miss ', s[0]")
expect "picked inside its cell" "^hit +1$" "$out"
expect "not picked outside" "^miss +-1$" "$out"
finish
