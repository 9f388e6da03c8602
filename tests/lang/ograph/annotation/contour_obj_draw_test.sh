#!/usr/bin/env bash
# KWOgrContour drawn into a buffer: filled bands cover NumPy's level masks
# in their C_COLOR colours, line contours ink the ISOCONTOUR segments of the
# same levels in their colours, thickness and line styles per level change
# the ink, downhill ticks point downhill, and a property change redraws.
. "$(dirname "$0")/../../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/contour_obj_draw_check.py"
cd "$work"

field="xx = findgen(21) # replicate(1.0, 21) & yy = replicate(1.0, 21) # findgen(21) & z = exp(-((xx - 10)^2 + (yy - 9)^2) / 30.) + 0.4 * exp(-((xx - 3)^2 + (yy - 15)^2) / 8.)"
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200, 200]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 20, 20], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, 'img.raw', /get_lun & writeu, u, img & free_lun, u"
text="openw, u, 'grid.txt', /get_lun & printf, u, z, format='(e17.9)' & free_lun, u"
iso="openw, u, 'verts.txt', /get_lun & printf, u, iv, format='(e17.9)' & free_lun, u & openw, u, 'conn.txt', /get_lun & printf, u, ic, format='(i0)' & free_lun, u"
clean() { grep -v -e 'Error initializing graphics device' -e 'Loaded DLM' <<<"$1"; }

# Filled bands: three bands in three colours.
out=$(session "$field & $text & $scene" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.05, 0.3, 0.6, 1.2], /FILL, C_COLOR=[[255, 0, 0], [0, 255, 0], [0, 0, 255]]) & m->Add, c" \
  "$save")
reject "fill: no error" "^% " "$(clean "$out")"
res=$(/usr/bin/python3 "$chk" fill img.raw grid.txt 0.05,0.3,0.6,1.2 255,0,0,0,255,0,0,0,255) || fail "bands: $res"

# The colours cycle when fewer are given than bands.
session "$field & $text & $scene" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.05, 0.3, 0.6, 1.2], /FILL, C_COLOR=[[255, 0, 0], [0, 255, 0]]) & m->Add, c" \
  "$save" >/dev/null
res=$(/usr/bin/python3 "$chk" fill img.raw grid.txt 0.05,0.3,0.6,1.2 255,0,0,0,255,0) || fail "cycled colours: $res"

# Line contours in their colours, on ISOCONTOUR's segments.
lv="[0.2, 0.5, 0.8]"
out=$(session "$field & $text & $scene" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=$lv, C_COLOR=[[255, 255, 0], [0, 255, 255], [255, 0, 255]]) & m->Add, c" \
  "isocontour, z, iv, ic, c_value=$lv & $iso & $save")
reject "lines: no error" "^% " "$(clean "$out")"
res=$(/usr/bin/python3 "$chk" lines img.raw grid.txt verts.txt conn.txt 255,255,0,0,255,255,255,0,255) || fail "lines: $res"

# C_THICK and C_LINESTYLE per level: thicker lines ink more, a dashed
# level less, the invisible style none, each against the plain picture.
count="print, 'ink ', long(total(total(img, 1) gt 0))"
one="c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.5], COLOR=[255, 255, 255]) & m->Add, c"
out=$(session "$field & $scene & $one & $save & $count" \
  "c->SetProperty, C_THICK=[4] & $save & $count" \
  "c->SetProperty, C_THICK=0, C_LINESTYLE=[2] & $save & $count" \
  "c->SetProperty, C_LINESTYLE=[6] & $save & $count" \
  "c->SetProperty, C_LINESTYLE=0 & $save & $count")
reject "styles: no error" "^% " "$(clean "$out")"
read -r plain thick dashed none back <<<"$(awk '/^ink/ {printf "%s ", $2}' <<<"$out")"
[ "$thick" -gt $((plain * 2)) ] || fail "C_THICK 4: $thick ink pixels against $plain"
[ "$dashed" -lt "$plain" ] && [ "$dashed" -gt 0 ] || fail "dashed style: $dashed ink pixels against $plain"
same "$none" "0" "the invisible style draws nothing"
same "$back" "$plain" "C_LINESTYLE scalar: the plain line again"

# Downhill ticks: ink away from the line lies below the level; none
# without DOWNHILL, and none with FILL.
tick="c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.5], COLOR=[255, 255, 255], /DOWNHILL, TICKLEN=1.5, TICKINTERVAL=1.0) & m->Add, c"
out=$(session "$field & $text & $scene & $tick" "isocontour, z, iv, ic, c_value=[0.5] & $iso & $save")
reject "ticks: no error" "^% " "$(clean "$out")"
res=$(/usr/bin/python3 "$chk" ticks img.raw grid.txt 0.5 verts.txt conn.txt) || fail "downhill ticks: $res"
session "$field & $text & $scene & $tick & c->SetProperty, DOWNHILL=0" "$save" >/dev/null
if /usr/bin/python3 "$chk" ticks img.raw grid.txt 0.5 verts.txt conn.txt >/dev/null; then fail "ticks without DOWNHILL"; fi
# The invisible style hides the line but not its ticks.
out=$(session "$field & $scene & $tick & c->SetProperty, C_LINESTYLE=[6]" "$save & $count")
expect "ticks of an invisible line" "^ink +[1-9]" "$out"

# A change of levels after a draw redraws with the new levels.
out=$(session "$field & $text & $scene" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.3], COLOR=[255, 255, 255]) & m->Add, c & b->Draw, v" \
  "c->SetProperty, C_VALUE=$lv, C_COLOR=[[255, 255, 0], [0, 255, 255], [255, 0, 255]]" \
  "isocontour, z, iv, ic, c_value=$lv & $iso & $save")
res=$(/usr/bin/python3 "$chk" lines img.raw grid.txt verts.txt conn.txt 255,255,0,0,255,255,255,0,255) || fail "redraw after a change: $res"
# FILL with a single level has no band and draws nothing.
out=$(session "$field & $scene & c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.5], /FILL, COLOR=[255, 255, 255]) & m->Add, c" "$save & $count")
same "$(awk '/^ink/ {print $2}' <<<"$out")" "0" "FILL with one level draws nothing"
finish
