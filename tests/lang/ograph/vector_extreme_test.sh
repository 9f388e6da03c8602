#!/usr/bin/env bash
# Vector output and text of scenes whose numbers run out of range: a model
# TRANSFORM of zeros, of huge values, of opposite huge scales, holding an
# axis with its title, a text, a polygon and a thick line, written as an
# enhanced metafile, EPS and PDF and drawn in a buffer; texts of huge and
# infinite font sizes the same way. Every output is written (the metafile
# with its header), the session goes on, and the conversions of such
# numbers to device units are defined (the sanitizer build reports none).
# Texts flattened to nothing leave a PDF page without them.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
# The scene (its model m) with one change: name|statement
changes=(
  "zero transform|m->SetProperty, TRANSFORM=dblarr(4,4)"
  "huge transform|m->SetProperty, TRANSFORM=replicate(1d300,4,4)"
  "huge scales|m->SetProperty, TRANSFORM=diag_matrix([1d200,-1d200,1,1])"
  "scales past 32 bits|m->SetProperty, TRANSFORM=diag_matrix([1d10,1d10,1,1])"
  "huge font|f->SetProperty, SIZE=1e30"
  "infinite font|f->SetProperty, SIZE=!values.f_infinity"
)
scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1,-1,2,2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & f = OBJ_NEW('KWOgrFont', 'Helvetica')"
scene+=" & m->Add, OBJ_NEW('KWOgrAxis', 0, RANGE=[0,10], TITLE=OBJ_NEW('KWOgrText', 'Title', FONT=f)) & m->Add, OBJ_NEW('KWOgrText', 'text!Ua!N', LOCATIONS=[0,0], FONT=f)"
scene+=" & m->Add, OBJ_NEW('KWOgrPolygon', [0,1,1], [0,0,1], COLOR=[255,0,0]) & m->Add, OBJ_NEW('KWOgrPolyline', [0,1], [1,0], THICK=3)"
for row in "${changes[@]}"; do
  IFS='|' read -r name change <<<"$row"
  rm -f out.emf out.eps out.pdf
  out=$(session "$scene & $change" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[200,200]) & c->Draw, v, FILENAME='out.emf', /VECTOR & print, 'emf'" \
    "c->Draw, v, FILENAME='out.eps', /VECTOR, /POSTSCRIPT & print, 'eps'" \
    "p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, 'out.pdf' & print, 'pdf'" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,200]) & b->Draw, v & print, 'buffer'" \
    "print, 'usable ', 6 * 7")
  expect "$name: the metafile written" "^emf$" "$out"
  expect "$name: the EPS written" "^eps$" "$out"
  expect "$name: the session goes on" "^usable +42$" "$out"
  reject "$name: no internal error" "Internal error|runtime error|AddressSanitizer" "$out"
  # An enhanced metafile: the header record first, its signature " EMF".
  head=$(/usr/bin/python3 -c "
import struct
d = open('out.emf', 'rb').read()
print(struct.unpack('<I', d[0:4])[0], d[40:44] == b' EMF', struct.unpack('<I', d[48:52])[0] == len(d))" 2>&1)
  same "$head" "1 True True" "$name: a metafile header of the file's size"
  [ -s out.eps ] || fail "$name: the EPS is empty"
done
# Texts flattened to nothing (by the transform of zeros) show nothing on a
# PDF page; the page is written.
out=$(session "$scene & m->SetProperty, TRANSFORM=dblarr(4,4) & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, 'flat.pdf' & print, 'pdf'")
expect "flattened texts: the PDF written" "^pdf$" "$out"
reject "flattened texts: no library error" "Error in PDF creation" "$out"
qpdf --check flat.pdf >qpdf.txt 2>&1 || fail "flattened texts: qpdf --check: $(cat qpdf.txt)"
finish
