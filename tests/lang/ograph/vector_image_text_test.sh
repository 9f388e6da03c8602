#!/usr/bin/env bash
# Images and texts in vector output: an image and texts of a view drawn to
# KWOgrClipboard (EPS) and KWOgrPDF. The image reaches both documents with
# its pixels (Ghostscript's and pdftoppm's pictures are the buffer's away
# from edges), text is shown in its font (Latin-1 re-encoded in EPS,
# embedded TrueType in PDF), and text beyond Latin-1 becomes geometry in EPS.
. "$(dirname "$0")/../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/lib/vector_check.py"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }

view="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80], VIEWPLANE_RECT=[0,0,576,432]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
pic="img = bytarr(3, 40, 30) & for i = 0, 39 do img[0, i, *] = i*6 & img[1, *, 0:14] = 200 & img[2, *, *] = 90"
image="$pic & m->Add, OBJ_NEW('KWOgrImage', img, LOCATION=[100,100], DIMENSIONS=[320,240])"
texts="m->Add, OBJ_NEW('KWOgrText', 'Hello', LOCATIONS=[40,380], COLOR=[255,255,0]) & m->Add, OBJ_NEW('KWOgrText', 'Gr'+string(byte([195,188]))+'n', LOCATIONS=[300,380], COLOR=[0,255,0])"
save="openw, u, /get_lun, 'img.raw' & writeu, u, bi & free_lun, u"
buffer="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[576,432]) & b->Draw, v & b->GetProperty, IMAGE_DATA=bi & $save"
clip="c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[576,432])"
crop() { /usr/bin/python3 -c "
from PIL import Image
Image.open('$1').convert('RGB').crop((18, 792 - 180 - 432, 18 + 576, 792 - 180)).save('$2')"; }
# A scene (after the view) drawn to the buffer, NAME.eps and NAME.pdf; the
# EPS lines without CR in $body.
both() {
  out=$(session "$view & $2 & $buffer & $clip & c->Draw, v, FILENAME='$1.eps', /VECTOR, /POSTSCRIPT & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, '$1.pdf' & print, 'drawn'" | quiet)
  expect "$1: scene drawn" "^drawn" "$out"
  reject "$1: no message" "^% " "$out"
  body=$(tr -d '\r' <"$1.eps")
}
# NAME.eps rendered by Ghostscript against the buffer.
eps_like_buffer() {
  gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o "$1.png" "$1.eps" >gs.log 2>&1 || fail "gs on $1.eps: $(cat gs.log)"
  res=$(/usr/bin/python3 "$chk" render img.raw 576 432 "$1.png" 4) || fail "$1.eps against the buffer: $res"
}

# The image alone: pixels of the EPS and of both PDF rasterisers.
both i "$image"
expect "EPS image operator" "^false 3 colorimage" "$body"
expect "EPS image size" "^40 30 8" "$body"
expect "EPS image placed at its window corner" "^100 100 translate" "$body"
expect "EPS image scaled to its drawn size" "^320 240 scale" "$body"
eps_like_buffer i
imgs=$(pdfimages -list i.pdf | awk 'NR > 2 {print $1, $3, $4, $5, $6}')
same "$imgs" "1 image 40 30 rgb" "PDF carries the image"
pdftoppm -r 72 -png -singlefile i.pdf ip >/dev/null 2>&1 || fail "pdftoppm"
crop ip.png ipc.png
res=$(/usr/bin/python3 "$chk" render img.raw 576 432 ipc.png 4) || fail "pdftoppm image against the buffer: $res"
gs -q -dSAFER -sDEVICE=png16m -r72 -o ig.png i.pdf >/dev/null 2>&1 || fail "gs on the PDF"
crop ig.png igc.png
res=$(/usr/bin/python3 "$chk" render img.raw 576 432 igc.png 4) || fail "Ghostscript PDF image against the buffer: $res"

# An indexed image (a colour table) is written in its colours; an image drawn
# twice in one capture is written twice.
out=$(session "$view & ix = bindgen(64, 16) mod 4 & pal = OBJ_NEW('KWOgrPalette', [255,0,0,0], [0,255,0,0], [0,0,255,120]) & o = OBJ_NEW('KWOgrImage', byte(ix), PALETTE=pal, LOCATION=[0,0], DIMENSIONS=[256,64]) & m->Add, o & m2 = OBJ_NEW('KWOgrModel') & v->Add, m2 & m2->Add, OBJ_NEW('KWOgrImage', byte(ix), PALETTE=pal, LOCATION=[0,300], DIMENSIONS=[256,64]) & $buffer & $clip & c->Draw, v, FILENAME='x.eps', /VECTOR, /POSTSCRIPT & print, 'indexed'" | quiet)
expect "indexed image drawn" "^indexed" "$out"
same "$(tr -d '\r' <x.eps | grep -c '^false 3 colorimage')" "2" "two images in the EPS"
eps_like_buffer x

# Texts beside the image: shown in EPS (Latin-1 re-encoded for the u-umlaut)
# and in PDF with the font embedded.
both t "$image & $texts"
expect "plain text shown" "^\(Hello\)" "$body"
expect "Latin-1 text re-encoded" "ISOFONT" "$body"
expect "u-umlaut as its Latin-1 code" "^\(\\\\374\)" "$body"
expect "its neighbours shown" "^\(Gr\)" "$body"
expect "font listed at the end" "^%%DocumentFonts: [A-Za-z]" "$(tail -n 3 <<<"$body")"
eps_like_buffer t
fonts=$(pdffonts t.pdf | awk 'NR > 2 {print $2, $(NF-4)}')
expect "PDF embeds a TrueType font" "^TrueType yes" "$fonts"
txt=$(pdftotext t.pdf - 2>/dev/null)
expect "PDF text readable" "Hello" "$txt"
same "$(pdfimages -list t.pdf | awk 'NR > 2' | wc -l)" "1" "PDF image beside the texts"

# Beyond Latin-1 the EPS draws the text as glyph geometry: no show, but
# filled glyph triangles in the text's colour.
out=$(session "$view & m->Add, OBJ_NEW('KWOgrText', 'x'+string(byte([206,169])), LOCATIONS=[40,200], COLOR=[255,0,255], CHAR_DIMENSIONS=[60,60]) & m->Add, OBJ_NEW('KWOgrText', 'y!Z(3a9)', LOCATIONS=[40,100], COLOR=[255,0,255], CHAR_DIMENSIONS=[60,60], /ENABLE_FORMATTING) & m->Add, OBJ_NEW('KWOgrText', 'plain', LOCATIONS=[300,100]) & $clip & c->Draw, v, FILENAME='g.eps', /VECTOR, /POSTSCRIPT & print, 'omega'" | quiet)
expect "texts beyond Latin-1 drawn" "^omega" "$out"
body=$(tr -d '\r' <g.eps)
same "$(grep -c ' T GR$\| T$' <<<"$body")" "1" "only the Latin-1 text shown"
reject "no character lost as a question mark" "\\?" "$(grep '^(' <<<"$body")"
expect "the other as filled geometry in its colour" "^1 0 1 R" "$body"
expect "filled glyph triangles" " CP F$" "$body"
finish
