#!/usr/bin/env bash
# Bitmaps from KWOgrClipboard: a BMP file that PIL reads back as the
# buffer's pixels (rows padded, 2834 pixels per metre at 72 dpi), an 8-bit
# BMP of an indexed destination, a bitmap EPS whose ASCII85 data decodes to
# the pixels, its CMYK form, the default file names, and the RESOLUTION
# re-size of a clipboard object.
. "$(dirname "$0")/../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/lib/vector_check.py"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }

view="v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255]], SHADING=1)"
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
for size in "101 77" "64 48"; do
  set -- $size
  out=$(session "$view & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$1,$2]) & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $save" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[$1,$2]) & c->Draw, v, FILENAME='p.bmp' & c->Draw, v, FILENAME='p.eps', /POSTSCRIPT & print, 'ok'" | quiet)
  expect "drawn ($1 x $2)" "^ok" "$out"
  reject "no message ($1 x $2)" "^% " "$out"
  res=$(/usr/bin/python3 "$chk" bmp p.bmp img.raw "$1" "$2") || fail "BMP $1 x $2: $res"
  res=$(/usr/bin/python3 "$chk" a85 p.eps img.raw "$1" "$2") || fail "bitmap EPS $1 x $2: $res"
  hdr=$(/usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
d = open("p.bmp", "rb").read()
size, off = struct.unpack_from("<I", d, 2)[0], struct.unpack_from("<I", d, 10)[0]
bits, ppm = struct.unpack_from("<H", d, 28)[0], struct.unpack_from("<i", d, 38)[0]
row = (w * 3 + 3) // 4 * 4
print(size == len(d), off, bits, ppm, len(d) == 54 + row * h)
PY
)
  same "$hdr" "True 54 24 2834 True" "BMP header ($1 x $2)"
done
bb=$(tr -d '\r' <p.eps | grep '^%%BoundingBox')
same "$bb" "%%BoundingBox: 0 0 64 48" "bitmap EPS bounding box"
res=$(/usr/bin/python3 "$chk" crlf p.eps) || fail "bitmap EPS: $res"
gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o p.png p.eps >gs.log 2>&1 || fail "gs on the bitmap EPS: $(cat gs.log)"

# CMYK: white is 0 0 0 0, black 255 255 255 255 (a white and black scene).
bw="v = OBJ_NEW('KWOgrView', COLOR=[255,255,255], VIEWPLANE_RECT=[0,0,1,1]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [0,0.5,0.5,0], [0,0,1,1], COLOR=[0,0,0])"
session "$bw & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[8,4]) & c->Draw, v, FILENAME='k.eps', /POSTSCRIPT, /CMYK" >/dev/null
bytes=$(/usr/bin/python3 - <<'PY'
import base64, re
t = open("k.eps", "rb").read().decode("latin-1")
d = base64.a85decode(re.search(r"colorimage\r\n(.*?)~>", t, re.S).group(1).replace("\r\n", ""))
print(len(d), sorted(set(tuple(d[i:i + 4]) for i in range(0, len(d), 4))))
PY
)
same "$bytes" "128 [(0, 0, 0, 0), (255, 255, 255, 255)]" "CMYK bitmap bytes"
expect "CMYK bitmap level" "LanguageLevel: 2" "$(tr -d '\r' <k.eps)"

# An indexed destination writes an 8-bit BMP with a 256-entry palette.
session "$view & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[20,10], COLOR_MODEL=1) & c->Draw, v, FILENAME='i.bmp'" >/dev/null
hdr=$(/usr/bin/python3 -c "
import struct; d = open('i.bmp', 'rb').read()
print(struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<H', d, 28)[0], struct.unpack_from('<I', d, 46)[0], len(d) == 1078 + 20 * 10)")
same "$hdr" "1078 8 256 True" "indexed BMP header"

# FILENAME=1 names kwo.bmp; FILENAME='' and no FILENAME use the clipboard.
out=$(session "$view & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[20,10]) & c->Draw, v, FILENAME=1 & print, file_test('kwo.bmp') & c->Draw, v, FILENAME='' & c->Draw, v, /POSTSCRIPT & t = clipboard_get() & print, t[0]" | quiet)
expect "FILENAME=1" "^ +1$" "$out"
expect "bitmap EPS on the clipboard" "^%!PS-Adobe-3.0 EPSF-3.0" "$out"

# A FILENAME longer than 1024 bytes is refused, never cut to another name.
long=$(printf 'a%.0s' $(seq 1030))
out=$(session "$view & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[20,10])" "c->Draw, v, FILENAME='$long.bmp'" "print, 'usable'" | quiet)
expect "long FILENAME refused" "File_Specification argument exceeds maximum 1024" "$out"
expect "session usable after the refusal" "^usable" "$out"
same "$(ls | grep -c '^aaaa')" "0" "no file of a cut name"

# RESOLUTION re-sizes the drawable, keeping DIMENSIONS in their unit.
out=$(session "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[2,1], UNITS=1) & c->GetProperty, DIMENSIONS=d0 & c->SetProperty, RESOLUTION=[0.01,0.01] & c->GetProperty, DIMENSIONS=d, SCREEN_DIMENSIONS=s & c->Draw, OBJ_NEW('KWOgrView'), FILENAME='r.bmp' & print, d, format='(2F8.3)'" | quiet)
expect "DIMENSIONS kept" "2.000   1.000" "$out"
w=$(/usr/bin/python3 -c "import struct; d=open('r.bmp','rb').read(); print(*struct.unpack_from('<ii', d, 18))")
same "$w" "508 254" "drawable re-sized for 0.01 cm pixels"
out=$(session "c = OBJ_NEW('KWOgrClipboard') & c->SetProperty, DIMENSIONS=[100000,10]" "c->SetProperty, DIMENSIONS=[0,5]" "print, 'usable'" | quiet)
expect "clamping names the clipboard" "^% KWOGRCLIPBOARD::SETPROPERTY: Clipboard DIMENSION\[0\] exceeds maximum\.$" "$out"
expect "zero DIMENSIONS refused" "^% KWOGRCLIPBOARD::SETPROPERTY: Width and Height must be greater than zero\.$" "$out"
expect "session usable after the clamp" "^usable" "$out"
finish
