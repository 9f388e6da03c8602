#!/usr/bin/env bash
# The acceptance scene of the primitives (a 500 x 500 lit surface, a plot
# with symbols and an image in one 1024 x 768 picture) drawn into a buffer
# and read back with IMAGE_DATA agrees with its reviewed picture in
# tests/fixtures/ograph (per channel within 8 on 99.5 % of pixels); so does
# a MESA KWOgrWindow with no display. Its EPS (Ghostscript) and PDF
# (pdftoppm) put ink where the buffer does (99 % after one pixel of
# dilation) and have its colours away from edges. Each judge sees a change:
# the image hidden, the directional light dimmed.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/lib/scene_acceptance.sh"
cd "$work"
pix=("/usr/bin/python3" "$acceptance_lib/pixcmp.py")
w=$acceptance_w h=$acceptance_h

out=$(acceptance_draw "$work")
expect "scene drawn" "^ACCEPTANCE-DRAWN$" "$out"
reject "no message" "^% " "$out"
expect "the window draws through MESA" "^window renderer 1$" "$out"
[ -s "$acceptance_reference" ] || fail "no reference picture"
for dest in buffer window; do
  res=$("${pix[@]}" png "$dest.raw" $w $h "$acceptance_reference") || fail "$dest against the reference: $res"
done
"${pix[@]}" topng buffer.raw $w $h buffer.png

vector=1
for tool in gs pdftoppm; do
  command -v $tool >/dev/null || { echo "note: $tool missing: vector output not compared"; vector=0; }
done
if [ $vector = 1 ]; then
  gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o eps.png scene.eps >gs.log 2>&1 || fail "gs on scene.eps: $(head -c 300 gs.log)"
  pdftoppm -r 72 -png -singlefile scene.pdf pdf >/dev/null 2>&1 || fail "pdftoppm on scene.pdf"
  for doc in eps pdf; do
    for judge in ink flat; do
      res=$("${pix[@]}" $judge buffer.png $doc.png) || fail "$doc ($judge) against the buffer: $res"
    done
  done
fi

# The judges see a change: the image hidden (the reference and ink), the
# directional light dimmed (the reference and the colours away from edges).
out=$(acceptance_session "s = scene_acceptance() & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$w, $h])" \
  "vi = s->Get(position=2) & mi = vi->Get() & im = mi->Get() & im->SetProperty, /HIDE" \
  "b->Draw, s & b->GetProperty, IMAGE_DATA=img & $(acceptance_dump hidden.raw) & im->SetProperty, HIDE=0" \
  "vs = s->Get(position=0) & ls = vs->Get(position=1) & dl = ls->Get(position=1) & dl->SetProperty, INTENSITY=0.4" \
  "b->Draw, s & b->GetProperty, IMAGE_DATA=img & $(acceptance_dump dimmed.raw)" \
  "obj_destroy, [b, s] & print, 'changes drawn'")
expect "changed scenes drawn" "^changes drawn$" "$out"
reject "changed scenes: no message" "^% " "$out"
for n in hidden dimmed; do
  "${pix[@]}" png $n.raw $w $h "$acceptance_reference" >/dev/null && fail "$n: still matches the reference"
  "${pix[@]}" topng $n.raw $w $h $n.png
done
"${pix[@]}" ink buffer.png hidden.png >/dev/null && fail "hidden image: ink still agrees"
"${pix[@]}" flat buffer.png dimmed.png >/dev/null && fail "dimmed light: colours still agree"
finish
