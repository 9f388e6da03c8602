#!/usr/bin/env bash
# KWOgrClipboard with the presenter holding a display (our own Xvfb): the
# EPS of a vector draw is the desktop clipboard's text, and a bitmap draw
# puts the buffer's picture there, read by a second client. Each copy offers
# its own targets, read with xclip: text and application/postscript for EPS,
# image/bmp (a BMP file whose pixels are the picture) beside the toolkit's
# image types for a bitmap, image/emf for a metafile; Ctrl+C in a MESA
# window offers its picture as image/bmp.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! /usr/bin/python3 -c 'import gi, PIL' 2>/dev/null || ! command -v xclip >/dev/null ||
  ! command -v xdotool >/dev/null; then
  echo "note: python3-gi, python3-pil, xclip or xdotool missing: desktop clipboard tests skipped"
  finish
fi
start_xvfb 1280x1024x24 || finish
export G_DEBUG=fatal-criticals
clip="/usr/bin/python3 $(cd "$(dirname "$0")" && pwd)/../gtk/fixtures/dnd_clip.py"
# xclip TARGET FILE: the clipboard's bytes of that target (bounded: an owner
# that never answers fails the read, not the run).
xc() { timeout $((20 * ${KWO_TEST_TIME_SCALE:-1})) xclip -selection clipboard -t "$1" -o >"$2" 2>/dev/null; }
targets() { xc TARGETS "$work/targets" && tr '\n' ' ' <"$work/targets"; }
# bmp_is FILE RAW W H: the BMP file's pixels (PIL) are the raw r g b rows.
bmp_is() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from PIL import Image
f, raw, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
try:
    im = Image.open(f)
    im.load()
except Exception as e:
    print('not a bmp:', e)
    sys.exit(0)
if im.format != 'BMP' or im.size != (w, h):
    print('got', im.format, im.size)
elif im.convert('RGB').tobytes() != open(raw, 'rb').read():
    print('pixels differ')
else:
    print('same')
PY
}

kwo_session
# A realized widget brings the presenter up; then a scene into a clipboard.
send "b = widget_base(title = 'up') & widget_control, b, /realize & print, 'presenter up'"
await '^presenter up$' || finish
send "v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0])" \
  "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[40,30]) & c->Draw, v, /VECTOR, /POSTSCRIPT & print, 'eps drawn'"
await '^eps drawn$' || finish
text=$($clip text)
expect "EPS on the desktop clipboard" "^'%!PS-Adobe-3.0 EPSF-3.0" "$text"
expect "whole document" "%%EOF" "$text"
t=$(targets)
for want in text/plain application/postscript UTF8_STRING; do
  expect "EPS offered as $want" " $want " " $t"
done
reject "no picture offered with EPS" "image/" "$t"
xc application/postscript "$work/eps.ps" && xc text/plain "$work/eps.txt"
head -c 23 "$work/eps.ps" | grep -q '^%!PS-Adobe-3.0 EPSF-3.0' || fail "application/postscript is not the EPS"
cmp -s "$work/eps.ps" "$work/eps.txt" || fail "application/postscript and text/plain differ"

send "bb = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40,30]) & bb->Draw, v & bb->GetProperty, IMAGE_DATA=img" \
  "openw, u, '$work/a.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u & c->Draw, v & print, 'bitmap drawn'"
await '^bitmap drawn$' || finish
got=$($clip image "$work/b.raw")
same "$got" "image 40 30" "picture on the desktop clipboard"
cmp -s "$work/a.raw" "$work/b.raw" || fail "the clipboard picture differs from the buffer's"
t=$(targets)
for want in image/bmp image/png; do
  expect "the picture offered as $want" " $want " " $t"
done
reject "no text offered with a picture" "text/plain|application/postscript" "$t"
xc image/bmp "$work/b.bmp"
same "$(bmp_is "$work/b.bmp" "$work/a.raw" 40 30)" same "image/bmp is the buffer's picture"

# A metafile: image/emf, the bytes the same draw writes to a file.
send "c->Draw, v, /VECTOR & c->Draw, v, /VECTOR, FILENAME='$work/f.emf' & c->Draw, v, /VECTOR & print, 'emf drawn'"
await '^emf drawn$' || finish
t=$(targets)
expect "the metafile offered as image/emf" " image/emf " " $t"
reject "only the metafile" "image/bmp|text/plain" "$t"
xc image/emf "$work/c.emf"
cmp -s "$work/c.emf" "$work/f.emf" || fail "image/emf differs from the metafile file"
same "$(od -An -tx1 -j40 -N4 "$work/c.emf" | tr -d ' ')" 20454d46 "EMF signature"

# Ctrl+C in a MESA window with the pointer over it.
send "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[41, 31], LOCATION=[300, 300], TITLE='ogclip', RENDERER=1) & w->Draw, v" \
  "print, 'window drawn'"
await '^window drawn$' || finish
og_dump w w.raw
wid=$(xdotool search --sync --name '^ogclip$' | head -n1)
[ -n "$wid" ] || { fail "no window titled ogclip"; finish; }
xdotool mousemove --window "$wid" 20 15
xdotool key ctrl+c
got=
for ((i = 0; i < 100 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
  xc image/bmp "$work/w.bmp" && got=$(bmp_is "$work/w.bmp" "$work/w.raw" 41 31)
  [ "$got" = same ] && break
  sleep 0.1
done
same "$got" same "Ctrl+C offers the window's picture as image/bmp"
send "exit"
finish
