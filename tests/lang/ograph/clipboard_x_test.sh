#!/usr/bin/env bash
# KWOgrClipboard with the presenter holding a display (our own Xvfb): the
# EPS of a vector draw is the desktop clipboard's text, and a bitmap draw
# puts the buffer's picture there, read by a second client.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  echo "note: python3-gi missing: desktop clipboard tests skipped"
  finish
fi
start_xvfb 1280x1024x24 || finish
export G_DEBUG=fatal-criticals
clip="/usr/bin/python3 $(cd "$(dirname "$0")" && pwd)/../gtk/fixtures/dnd_clip.py"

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

send "bb = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40,30]) & bb->Draw, v & bb->GetProperty, IMAGE_DATA=img" \
  "openw, u, '$work/a.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u & c->Draw, v & print, 'bitmap drawn'"
await '^bitmap drawn$' || finish
got=$($clip image "$work/b.raw")
same "$got" "image 40 30" "picture on the desktop clipboard"
cmp -s "$work/a.raw" "$work/b.raw" || fail "the clipboard picture differs from the buffer's"
send "exit"
finish
