#!/usr/bin/env bash
# Enhanced metafiles from KWOgrClipboard /VECTOR without POSTSCRIPT, read
# back by the shared EMF parser: header and record sizes adding up to the
# file, the view's clip and fill, pens with user styles for stipples, the
# polygon in its third vertex's colour, text as UTF-16 EXTTEXTOUTW, the
# image as STRETCHDIBITS with its pixels, the frame and pixels per metre
# at the pixel size of the resolution, and a bad file refused.
. "$(dirname "$0")/../lib/testlib.sh"
lib="$(cd "$(dirname "$0")/../ddevices" && pwd)/lib"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }
check() { /usr/bin/python3 -c "import sys; sys.path.insert(0, '$lib'); from emf import *; $1"; }

scene="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80], VIEWPLANE_RECT=[0,0,400,300]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
scene="$scene & m->Add, OBJ_NEW('KWOgrPolygon', [50,150,100], [50,50,150], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255]])"
scene="$scene & m->Add, OBJ_NEW('KWOgrPolyline', [10,390], [20,20], COLOR=[255,0,0], THICK=3, LINESTYLE=[1,'00FF'x])"
scene="$scene & m->Add, OBJ_NEW('KWOgrPolyline', [10,390], [30,30], COLOR=[0,0,255], LINESTYLE=[2,'FF00'x])"
scene="$scene & img = bytarr(3, 4, 2) & img[0, *, *] = 200 & img[2, *, 1] = 30 & m->Add, OBJ_NEW('KWOgrImage', img, LOCATION=[200,100], DIMENSIONS=[80,40])"
scene="$scene & m->Add, OBJ_NEW('KWOgrText', 'Hi '+string(byte([206,169])), LOCATIONS=[20,250], COLOR=[0,255,0])"
scene="$scene & m->Add, OBJ_NEW('KWOgrText', 'a!4b', LOCATIONS=[300,250], /ENABLE_FORMATTING)"
out=$(session "$scene & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[400,300]) & c->Draw, v, FILENAME='v.emf', /VECTOR & print, 'drawn'" | quiet)
expect "metafile drawn" "^drawn" "$out"
reject "no message" "^% " "$out"
[ -s v.emf ] || fail "v.emf not written"
res=$(check "
h, recs = load('v.emf')
names = [n for n, _ in recs]
print('first', names[0], 'last', names[-1])
print('frame', h['frame'][2], h['frame'][3], 'bounds', h['bounds'])
print('mapping', [b for n, b in recs if n == 'SETMAPMODE'][0][:4] == b'\x08\x00\x00\x00')
print('clip', struct.unpack('<4i', [b for n, b in recs if n == 'INTERSECTCLIPRECT'][0]))
print('saved', names.count('SAVEDC'), names.count('RESTOREDC'))
print('fill', struct.unpack('<4i', [b for n, b in recs if n == 'RECTANGLE'][0]))
brushes = [struct.unpack('<4I', b[:16])[2] for n, b in recs if n == 'CREATEBRUSHINDIRECT']
print('background', '%06x' % brushes[0])
tri = list(zip(*[iter(points16([b for n, b in recs if n == 'POLYGON16'][0]))] * 2))
colours = {(50, 250): 0x0000ff, (150, 250): 0x00ff00, (100, 150): 0xff0000}
print('triangle brush of its third vertex', brushes[1] == colours[tri[2]])
pens = [pen(b) for n, b in recs if n == 'EXTCREATEPEN']
for p in pens: print('pen', hex(p['style']), p['width'], '%06x' % p['color'], p['entries'])
print('lines', sorted(points16(b) for n, b in recs if n == 'POLYLINE16'))
print('polygon', sorted(zip(*[iter(points16([b for n, b in recs if n == 'POLYGON16'][0]))] * 2)))
print('texts', [text(b) for n, b in recs if n == 'EXTTEXTOUTW'])
for n, b in recs:
    if n == 'EXTCREATEFONTINDIRECTW':
        h_, w_, e_, o_, weight = struct.unpack('<5i', b[4:24])
        print('font', b[32:96].decode('utf-16-le').rstrip(chr(0)), h_, weight, b[24])
d = dib([b for n, b in recs if n == 'STRETCHDIBITS'][0])
print('dib', d['dest'], d['src'], d['bits'], d['data'][:3].hex(), d['data'][12:15].hex(), len(d['data']))
" 2>&1) || fail "EMF parse: $res"
expect "header first, EOF last" "^first HEADER last EOF$" "$res"
expect "frame of 400 x 300 pixels at the clipboard's 72 dpi in 0.01 mm" "^frame 14111 10583 bounds \(0, 0, 400, 300\)$" "$res"
expect "anisotropic mapping" "^mapping True$" "$res"
expect "view clip" "^clip \(0, 0, 401, 301\)$" "$res"
expect "view saved and restored" "^saved 1 1$" "$res"
expect "view fill" "^fill \(0, 0, 401, 301\)$" "$res"
expect "background brush (0,0,80)" "^background 500000$" "$res"
expect "triangle filled in its third vertex's colour" "^triangle brush of its third vertex True$" "$res"
expect "pen of 0x00FF: [8, 8], width 3, red" "^pen 0x10107 3 0000ff \[8, 8\]$" "$res"
expect "pen of 0xFF00 factor 2: [0, 16, 16, 0], blue" "^pen 0x10107 1 ff0000 \[0, 16, 16, 0\]$" "$res"
expect "solid set-up pen" "^pen 0x10100 1 000000 \[\]$" "$res"
expect "lines downward from the top" "^lines \[\[10, 270, 390, 270\], \[10, 280, 390, 280\]\]$" "$res"
expect "triangle corners" "^polygon \[\(50, 250\), \(100, 150\), \(150, 250\)\]$" "$res"
expect "text at its baseline, its runs apart" "^texts .*\(20, 50, 'Hi '\), \(40, 50, 'Ω'\)" "$res"
expect "formatted runs" "^texts .*\(300, 50, 'a'\), \(309, 50, 'b'\)" "$res"
expect "the text's font, 12 points high" "^font Helvetica -12 400 0$" "$res"
expect "font command 4: bold Helvetica" "^font Helvetica -12 700 0$" "$res"
expect "image: place, size, 24 bits, bottom row first in BGR, second row" "^dib \(200, 160, 80, 40\) \(4, 2\) 24 0000c8 1e00c8 24$" "$res"

# A flat line of two vertex colours takes its first vertex's colour.
out=$(session "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,100,100]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolyline', [10,90], [50,50], VERT_COLORS=[[255,0,0],[0,0,255]], SHADING=0) & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[100,100]) & c->Draw, v, FILENAME='f.emf', /VECTOR" | quiet)
res=$(check "
h, recs = load('f.emf')
print('pens', ' '.join('%06x' % pen(b)['color'] for n, b in recs if n == 'EXTCREATEPEN'))" 2>&1) || fail "flat line EMF: $res"
same "$res" "pens 000000 0000ff" "set-up pen, then the line's pen in its first vertex's red"

# The header's frame in 0.01 mm is width x pixel size (in 0.01 mm) per
# axis, truncated, and an image's pixels per metre 100000 / pixel size,
# rounded: at the clipboard's 72 dpi and at resolutions given in cm (the
# second the one whose pixel size is whole, the third a pair whose frame
# lands between whole numbers, x and y apart).
img="m->Add, OBJ_NEW('KWOgrImage', bytarr(4, 3) + 100B, LOCATION=[0.1,0.1], DIMENSIONS=[0.5,0.5])"
cases=("200 200 -" "200 200 0.01,0.01" "123 77 0.0123,0.0456")
for c in "${cases[@]}"; do
  read -r w h res <<<"$c"
  kw=""; [ "$res" != - ] && kw=", RESOLUTION=[$res]"
  rm -f r.emf
  out=$(session "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & $img & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[$w,$h]$kw) & c->Draw, v, /VECTOR, FILENAME='r.emf'" | quiet)
  reject "resolution $res: no message" "^% " "$out"
  got=$(check "
import math
w, h, res = $w, $h, '$res'
# Pixel sizes in 0.01 mm: 2540/72 by default, else the resolution in cm as written.
px = [2540 / 72] * 2 if res == '-' else [float(r) * 1000 for r in res.split(',')]
hd, recs = load('r.emf')
want = (0, 0, math.floor(w * px[0]), math.floor(h * px[1]))
print('frame', hd['frame'] == want, hd['frame'], want)
d = dib([b for n, b in recs if n == 'STRETCHDIBITS'][0])
ppm = math.floor(100000 / px[0] + 0.5)
print('ppm', d['ppm'] == (ppm, ppm), d['ppm'], ppm)" 2>&1) || fail "resolution $c: $got"
  expect "frame of $c: width x pixel size in 0.01 mm" "^frame True" "$got"
  expect "image of $c: pixels per metre of the pixel size" "^ppm True" "$got"
done
same "$(check "print(load('r.emf')[0]['frame'])")" "(0, 0, 1512, 3511)" "frame of 123 x 77 pixels at 0.0123 x 0.0456 cm"

# A bad file is refused and the session goes on.
out=$(session "$scene & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[400,300])" \
  "c->Draw, v, FILENAME='/nonexistent/dir/v.emf', /VECTOR" \
  "c->Draw, v, FILENAME='after.emf', /VECTOR & print, 'still usable', file_test('after.emf')" | quiet)
expect "unwritable file" "Error opening file" "$out"
expect "session goes on" "still usable +1" "$out"
finish
