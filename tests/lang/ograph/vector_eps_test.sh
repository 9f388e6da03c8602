#!/usr/bin/env bash
# Vector EPS from KWOgrClipboard: Ghostscript renders the file like the
# buffer draws the same scene (flat and smooth-shaded polygons, a dashed
# line), the header and trailer, CR LF lines, the bounding box, the sorting
# methods, CMYK, a capture that overflows the first feedback buffer, EPS on
# the clipboard and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/lib/vector_check.py"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }

view="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
flat="$view & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0]) & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [-0.8,-0.8], COLOR=[255,0,0], THICK=4, LINESTYLE=2)"
smooth="$view & m->Add, OBJ_NEW('KWOgrPolygon', [-0.8,0.8,0.8,-0.8], [-0.8,-0.8,0.8,0.8], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255],[255,255,0]], SHADING=1)"
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
buffer="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $save"
clip="c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[400,300])"
render() { gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o "$2" "$1" >gs.log 2>&1 || fail "gs on $1: $(cat gs.log)"; }

# Flat scene: Ghostscript's picture is the buffer's away from edges.
out=$(session "$flat & $buffer & $clip & c->Draw, v, FILENAME='s.eps', /VECTOR, /POSTSCRIPT & print, 'drawn'" | quiet)
expect "flat scene drawn" "^drawn" "$out"
reject "flat scene: no message" "^% " "$out"
render s.eps s.png
res=$(/usr/bin/python3 "$chk" render img.raw 400 300 s.png 4) || fail "flat EPS against the buffer: $res"
res=$(/usr/bin/python3 "$chk" crlf s.eps) || fail "flat EPS: $res"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox s.eps >bbox.txt 2>&1
res=$(/usr/bin/python3 "$chk" bbox s.eps bbox.txt) || fail "bounding box: $res"
head=$(head -c 400 s.eps | tr -d '\r')
expect "EPS first line" "^%!PS-Adobe-3.0 EPSF-3.0" "$head"
expect "creator" "^%%Creator: KWO 9" "$head"
expect "title" "^%%Title: KWO Clipboard" "$head"
expect "bounding box of 400 x 300 pixels at 72 dpi" "^%%BoundingBox: 0 0 400 300" "$head"
body=$(tr -d '\r' <s.eps)
expect "dash of LINESTYLE=2" "^\[ [0-9]+ [0-9]+ .*\] [0-9]+ setdash" "$body"
expect "line width" "^4 setlinewidth" "$body"
expect "view clip" "^GS N 0 0 M 400 0 L 400 300 L 0 300 L CP clip N" "$body"
expect "trailer" "showpage
%%Trailer
%%EOF" "$(tail -n 3 <<<"$body")"
reject "no text: no font list" "DocumentFonts" "$body"
reject "flat scene: no Gouraud procedures" "gouraudtriangle" "$body"

# Smooth shading: the Gouraud procedures split a triangle until its colours
# differ by less than 0.1 (26 levels), so the picture matches to 14 levels.
session "$smooth & $buffer & $clip & c->Draw, v, FILENAME='g.eps', /VECTOR, /POSTSCRIPT" >/dev/null
render g.eps g.png
res=$(/usr/bin/python3 "$chk" render img.raw 400 300 g.png 14) || fail "smooth EPS against the buffer: $res"
expect "Gouraud triangles written" " GT$" "$(tr -d '\r' <g.eps)"
session "$smooth & $clip & c->Draw, v, FILENAME='f.eps', /VECTOR, /POSTSCRIPT, VECT_SHADING=0" >/dev/null
reject "VECT_SHADING=0: flat triangles only" "GT|gouraud" "$(tr -d '\r' <f.eps)"

# A smooth line is written in colour steps (0.06 x length x largest colour
# difference: 21 for 360 pixels red to blue, each a 12-level step), points
# as filled arcs of the point size.
steps="$view & m->Add, OBJ_NEW('KWOgrPolyline', [-0.9,0.9], [0,0], VERT_COLORS=[[255,0,0],[0,0,255]], SHADING=1, THICK=6) & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], STYLE=0, THICK=8, COLOR=[0,255,0])"
session "$steps & $buffer & $clip & c->Draw, v, FILENAME='q.eps', /VECTOR, /POSTSCRIPT" >/dev/null
body=$(tr -d '\r' <q.eps)
same "$(grep -c ' L S$' <<<"$body")" "21" "colour steps of the smooth line"
same "$(grep -c '^[0-9.]* [0-9.]* 4 0 360 arc fill$' <<<"$body")" "3" "three points of size 8"
render q.eps q.png
res=$(/usr/bin/python3 "$chk" render img.raw 400 300 q.png 16) || fail "smooth line and points against the buffer: $res"

# Sorting: the near red square drawn first, the far green one after it. The
# depth sort paints the far one first, as the depth buffer shows; without
# sorting the later one ends on top.
two="$view & m->Add, OBJ_NEW('KWOgrPolygon', [-0.6,0.2,0.2,-0.6], [-0.6,-0.6,0.2,0.2], [0.5,0.5,0.5,0.5], COLOR=[255,0,0]) & m->Add, OBJ_NEW('KWOgrPolygon', [-0.2,0.6,0.6,-0.2], [-0.2,-0.2,0.6,0.6], [-0.5,-0.5,-0.5,-0.5], COLOR=[0,255,0])"
session "$two & $buffer & $clip & for k = 0, 3 do c->Draw, v, FILENAME='sort'+strtrim(k,2)+'.eps', /VECTOR, /POSTSCRIPT, VECT_SORTING=k" >/dev/null
for k in 0 1 2 3; do render sort$k.eps sort$k.png; done
pixel() { /usr/bin/python3 -c "from PIL import Image; print(*Image.open('$1').convert('RGB').getpixel((200, 150)))"; }
same "$(pixel sort1.png)" "255 0 0" "VECT_SORTING=1: near square on top"
same "$(pixel sort3.png)" "255 0 0" "VECT_SORTING=3 behaves as 1"
same "$(pixel sort0.png)" "0 255 0" "VECT_SORTING=0: drawing order"
same "$(pixel sort2.png)" "0 255 0" "VECT_SORTING=2 leaves the order to its writer"
res=$(/usr/bin/python3 "$chk" render img.raw 400 300 sort1.png 4) || fail "sorted EPS against the buffer: $res"

# CMYK: level 2, setcmykcolor; the background (0, 0, 80) as CMYK.
session "$flat & $clip & c->Draw, v, FILENAME='k.eps', /VECTOR, /POSTSCRIPT, /CMYK" >/dev/null
body=$(tr -d '\r' <k.eps)
expect "CMYK level" "^%%LanguageLevel: 2" "$body"
expect "CMYK operator" "^/K/setcmykcolor ld" "$body"
expect "CMYK background" "^1 1 0 0.686275 K" "$body"
reject "CMYK: no RGB colours" " R$" "$body"
render k.eps k.png

# An indexed destination: the capture carries the colour table's colours
# (its contexts are RGBA), so the EPS shows the indexed buffer's greys.
out=$(session "$flat & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[100,80], COLOR_MODEL=1) & b->Draw, v & b->GetProperty, IMAGE_DATA=ix & print, 'idx', ix[50,40], ix[3,76] & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[100,80], COLOR_MODEL=1) & c->Draw, v, FILENAME='ix.eps', /VECTOR, /POSTSCRIPT" | quiet)
reject "indexed capture: no message" "^% " "$out"
render ix.eps ix.png
got=$(/usr/bin/python3 -c "from PIL import Image; a = Image.open('ix.png').convert('RGB'); print('idx', a.getpixel((50, 40))[0], a.getpixel((3, 3))[0])")
same "$got" "$(grep '^idx' <<<"$out" | tr -s ' ' | sed 's/ $//')" "indexed EPS greys equal the buffer's indices (grey ramp)"

# A polyline of 20000 points needs several feedback buffers: every segment
# still reaches the file, once.
out=$(session "$view & seed = 7L & x = randomu(seed, 20000)*1.6-0.8 & y = randomu(seed, 20000)*1.6-0.8 & m->Add, OBJ_NEW('KWOgrPolyline', x, y) & $clip & c->Draw, v, FILENAME='big.eps', /VECTOR, /POSTSCRIPT & print, 'big done'" | quiet)
expect "large capture drawn" "^big done" "$out"
same "$(tr -d '\r' <big.eps | grep -c ' L$')" "19999" "segments of the 20000-point polyline"

# No FILENAME: the EPS goes to the clipboard as text; FILENAME=1 is kwo.eps.
out=$(session "$flat & $clip & c->Draw, v, /VECTOR, /POSTSCRIPT & t = clipboard_get() & print, t[0] & print, 'EOF lines', total(t eq '%%EOF') & c->Draw, v, FILENAME=1, /VECTOR, /POSTSCRIPT & print, file_test('kwo.eps')" | quiet)
expect "clipboard EPS first line" "^%!PS-Adobe-3.0 EPSF-3.0" "$out"
expect "clipboard EPS ends" "^EOF lines +1" "$out"
expect "FILENAME=1 writes kwo.eps" "^ +1$" "$out"

# Refusals: CMYK without PostScript; the clipboard cannot be read, erased, picked or selected from; a bad file.
out=$(session "$flat & $clip" \
  "c->Draw, v, /CMYK" \
  "c->Erase" "d = c->Read()" "d = c->Select(v, [1,1])" "d = c->PickData(v, m, [1,1], xyz)" \
  "c->Draw, v, FILENAME='/nonexistent/dir/s.eps', /VECTOR, /POSTSCRIPT" \
  "c->Draw, v, FILENAME='after.eps', /VECTOR, /POSTSCRIPT & print, 'still usable', file_test('after.eps')" | quiet)
expect "CMYK without POSTSCRIPT" "CMYK not supported for Non-PostScript device" "$out"
for what in Erase Read Select PickData; do expect "$what refused" "$what not allowed on KWOgrClipboard devices" "$out"; done
expect "unwritable file" "Error opening file" "$out"
expect "session goes on" "still usable +1" "$out"
finish
