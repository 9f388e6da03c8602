#!/usr/bin/env bash
# KWOgrPDF: two pages (vector, then a picture on a landscape page) read by
# pdfinfo, qpdf, pdfimages and pdftoppm; the vector page rasterised by
# pdftoppm and Ghostscript against the buffer's picture of the same scene;
# smooth shading as type-4 shadings in readable streams; dash patterns
# libharu refuses; the refusals and messages.
. "$(dirname "$0")/../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/lib/vector_check.py"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }

view="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
scene="$view & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0]) & m->Add, OBJ_NEW('KWOgrPolygon', [-0.9,-0.6,-0.6,-0.9], [0.6,0.6,0.9,0.9], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255],[255,255,0]], SHADING=1) & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [-0.8,-0.8], COLOR=[255,0,0], THICK=4)"
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
buffer="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[576,432]) & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $save"

out=$(session "$scene & $buffer & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->AddPage, /LANDSCAPE & p->Draw, v, VECTOR=0 & p->SetProperty, TITLE='t', AUTHOR='a' & p->Save, 'out.pdf' & p->GetProperty, TITLE=t, AUTHOR=au, DIMENSIONS=d, LOCATION=l, UNITS=un & print, t, au, d, l, un, format='(2A3,4F6.2,I3)'" | quiet)
reject "no message" "^% " "$out"
expect "properties" "  t  a  8.00  6.00  0.25  2.50  1" "$out"
info=$(pdfinfo -f 1 -l 2 out.pdf 2>&1)
expect "title" "^Title: +t$" "$info"
expect "author" "^Author: +a$" "$info"
expect "two pages" "^Pages: +2$" "$info"
expect "page 1 letter" "^Page +1 size: +612 x 792 pts" "$info"
expect "page 1 upright" "^Page +1 rot: +0$" "$info"
expect "page 2 landscape" "^Page +2 rot: +90$" "$info"
qpdf --check out.pdf >qpdf.txt 2>&1 || fail "qpdf --check: $(cat qpdf.txt)"
imgs=$(pdfimages -list out.pdf | awk 'NR > 2 {print $1, $3, $4, $5, $6}')
same "$imgs" "2 image 576 432 rgb" "one picture, on page 2"

# The vector page at 72 dpi: the drawing sits at LOCATION (0.25, 2.5) inches.
pdftoppm -r 72 -f 1 -l 1 -png out.pdf pg >/dev/null 2>&1 || fail "pdftoppm"
/usr/bin/python3 -c "
from PIL import Image
Image.open('pg-1.png').convert('RGB').crop((18, 792 - 180 - 432, 18 + 576, 792 - 180)).save('crop.png')"
res=$(/usr/bin/python3 "$chk" render img.raw 576 432 crop.png 4) || fail "pdftoppm page 1 against the buffer: $res"
gs -q -dSAFER -sDEVICE=png16m -r72 -dFirstPage=1 -dLastPage=1 -o gs.png out.pdf >/dev/null 2>&1 || fail "gs on the PDF"
/usr/bin/python3 -c "
from PIL import Image
Image.open('gs.png').convert('RGB').crop((18, 792 - 180 - 432, 18 + 576, 792 - 180)).save('gcrop.png')"
# Ghostscript fills a shading's edge pixels too: judged 3 pixels from edges.
res=$(/usr/bin/python3 "$chk" render img.raw 576 432 gcrop.png 4 3) || fail "Ghostscript page 1 against the buffer: $res"
# The picture page: upright on the turned page, the buffer's pixels.
pdftoppm -r 72 -f 2 -l 2 -png out.pdf pic >/dev/null 2>&1
/usr/bin/python3 -c "
from PIL import Image
Image.open('pic-2.png').convert('RGB').crop((18, 0, 18 + 576, 432)).save('pcrop.png')"
res=$(/usr/bin/python3 "$chk" render img.raw 576 432 pcrop.png 4) || fail "picture on the landscape page: $res"

# Uncompressed: a type-4 shading per run of triangles, painted with sh.
runs="$view & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0]) & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [-0.8,-0.8]) & m->Add, OBJ_NEW('KWOgrPolygon', [-0.9,-0.6,-0.6,-0.9], [0.6,0.6,0.9,0.9], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255],[255,255,0]], SHADING=1)"
KWO_DISABLE_PDF_COMPRESSION=1 session "$runs & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v, VECT_SORTING=0 & p->Save, 'plain.pdf'" >/dev/null
same "$(grep -a -c '/ShadingType 4' plain.pdf)" "2" "two runs of triangles (line between): two shadings"
# The stream lengths are objects of their own: 30 and 60 bytes.
same "$(grep -a -A1 ' 0 obj$' plain.pdf | grep -a -c -x -E '30|60')" "2" "10 bytes a vertex: one triangle, then two"
expect "sh operator" "^/Sh[0-9]+ sh" "$(grep -a ' sh$' plain.pdf)"
expect "mesh dictionary" "/BitsPerCoordinate 24" "$(grep -a -A8 'ShadingType 4' plain.pdf)"
qpdf --check plain.pdf >qpdf.txt 2>&1 || fail "qpdf on the uncompressed file: $(cat qpdf.txt)"
session "$scene & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, 'packed.pdf'" >/dev/null
same "$(grep -a -c ' sh$' packed.pdf)" "0" "content streams compressed by default"
# The mesh of a shading is compressed with the page: its dictionary names
# the filter, and the stream is smaller than its 10 bytes a vertex.
session "$runs & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v, VECT_SORTING=0 & p->Save, 'packedmesh.pdf'" >/dev/null
qpdf --check packedmesh.pdf >qpdf.txt 2>&1 || fail "qpdf on the compressed mesh: $(cat qpdf.txt)"
same "$(grep -a -A8 'ShadingType 4' packedmesh.pdf | grep -a -c 'FlateDecode')" "2" "both meshes compressed"

# A dash pattern libharu refuses (runs of 128 with factor 16) still reaches
# the page through the d operator; a plain dash through libharu.
KWO_DISABLE_PDF_COMPRESSION=1 session "$view & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [0,0], LINESTYLE=[16,'00FF'X]) & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [0.5,0.5], LINESTYLE=2) & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, 'dash.pdf'" >/dev/null
expect "refused dash written raw" "^\[128 128\] 0 d" "$(grep -a ' d$' dash.pdf)"
qpdf --check dash.pdf >qpdf.txt 2>&1 || fail "qpdf on the dashed file: $(cat qpdf.txt)"
pdftoppm -r 72 -png dash.pdf dash >/dev/null 2>&1 || fail "pdftoppm on the dashed file"

# A string far over 249 bytes is shown whole, in one text operator.
long=$(/usr/bin/python3 -c "print(''.join(chr(97 + i % 26) for i in range(300)))")
KWO_DISABLE_PDF_COMPRESSION=1 session "$view & m->Add, OBJ_NEW('KWOgrText', '$long', LOCATIONS=[-0.9, 0], CHAR_DIMENSIONS=[0.01, 0.02]) & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v & p->Save, 'long.pdf'" >/dev/null
same "$(grep -a -c -F "($long) Tj" long.pdf)" "1" "the 300-byte string in one Tj"
qpdf --check long.pdf >qpdf.txt 2>&1 || fail "qpdf on the long text file: $(cat qpdf.txt)"

# Refusals and messages; the session stays usable.
out=$(session "$view & p = OBJ_NEW('KWOgrPDF')" "p->Draw, v" "p->AddPage, DIMENSIONS=[0,5]" \
  "p->Erase" "d = p->Read()" "d = p->Select(v, [1,1])" "d = p->PickData(v, m, [1,1], xyz)" \
  "p->SetProperty, UNITS=4" "p->SetProperty, UNITS=0, DIMENSIONS=[100000,10] & p->GetProperty, DIMENSIONS=d & print, 'clamped', d" "p->SetProperty, UNITS=1, DIMENSIONS=[8,6]" "p->Save, '/nonexistent/dir/x.pdf'" \
  "p->SetProperty, UNITS=2 & p->GetProperty, DIMENSIONS=d, LOCATION=l & print, d, l, format='(4F7.3)'" \
  "p->Draw, v & p->Save, 'after.pdf' & print, 'usable', file_test('after.pdf')" \
  "p->Clear & print, 'cleared'" "p->Draw, v" "p->AddPage & p->Save, 'fresh.pdf' & print, 'fresh saved'" \
  "p->SetProperty, DIMENSIONS=[0,5]" "q = OBJ_NEW('KWOgrPDF', DIMENSIONS=[100000,10])" | quiet)
expect "CLEAR ran" "^cleared" "$out"
same "$(grep -c 'PDF document contains no pages' <<<"$out")" "2" "DRAW before ADDPAGE and after CLEAR"
expect "a page after CLEAR" "^fresh saved" "$out"
same "$(pdfinfo fresh.pdf | awk '/^Pages/ {print $2}')" "1" "CLEAR dropped the earlier pages"
expect "no pages" "PDF document contains no pages" "$out"
# The size messages of this destination name no routine.
same "$(grep -c '^% Width and Height must be greater than zero\.$' <<<"$out")" "2" "zero page and drawable size"
for what in Erase Read Select PickData; do expect "$what refused" "$what not allowed on KWOgrPDF devices" "$out"; done
expect "UNITS 4" "Illegal keyword value for UNITS" "$out"
same "$(grep -c '^% PDF DIMENSION\[0\] exceeds maximum\.$' <<<"$out")" "2" "clamped size, by SETPROPERTY and INIT"
reject "clamped before the message was raised" "^clamped" "$out"
expect "library error" "Error in PDF creation: FILE_OPEN_ERROR" "$out"
expect "inches to centimetres" "20.320 15.240  0.635  6.350" "$out"
expect "session goes on" "usable +1" "$out"
same "$(pdfinfo after.pdf | awk '/^Page size/ {print $3, $5}')" "612 792" "a zero DIMENSIONS page is letter size"
finish
