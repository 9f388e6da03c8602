#!/usr/bin/env bash
# The first picture of object graphics, with no display: a view, a model and
# a flat polygon drawn into a buffer and read back. The covered pixels are
# compared with an inside test of the projected, rotated vertices; READ,
# ERASE and a failing DRAW method are checked beside it.
. "$(dirname "$0")/../lib/testlib.sh"
pix="$(cd "$(dirname "$0")" && pwd)/lib/pixcmp.py"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0])"
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"

# The projected triangle: the default view maps [-1, 1] to the buffer's
# width and height; the model turns it 30 degrees about z first.
tri() {
  /usr/bin/python3 - "$1" <<'PY'
import math, sys
a = math.radians(float(sys.argv[1]))
pts = []
for x, y in [(-0.5, -0.5), (0.5, -0.5), (0, 0.5)]:
    xr, yr = x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)
    pts += [(xr + 1) / 2 * 400, (yr + 1) / 2 * 300]
print(",".join(f"{p:.4f}" for p in pts))
PY
}

for angle in 0 30; do
  out=$(session "$scene & m->Rotate, [0,0,1], $angle & b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
    "help, img & print, size(img, /DIMENSIONS) & $save")
  expect "IMAGE_DATA type ($angle)" "IMG +BYTE += Array\[3, 400, 300\]" "$out"
  # Devices not built yet say so at the first lookup; nothing else may.
  reject "no error ($angle)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  res=$(/usr/bin/python3 "$pix" polygon img.raw 400 300 "$(tri $angle)" 255,200,0 0,0,80) || fail "triangle at $angle degrees: $res"
done

# READ gives an image of the same pixels; ERASE fills the buffer.
out=$(session "$scene & b->Draw, v & b->GetProperty, IMAGE_DATA=img & r = b->Read()" \
  "print, obj_isa(r, 'KWOgrImage') & r->GetProperty, DATA=d & print, array_equal(d, img)" | grep -v '^%')
same "$(tr -s ' \n' ' ' <<<"$out" | sed 's/^ //;s/ $//')" "1 1" "READ is a KWOgrImage of the pixels"
session "$scene & b->Draw, v & b->Erase, COLOR=[10,20,30] & b->GetProperty, IMAGE_DATA=img & $save" >/dev/null
res=$(/usr/bin/python3 "$pix" fill img.raw 400 300 10,20,30) || fail "ERASE, COLOR: $res"

# A graphic whose DRAW fails: the error reaches the caller after the device
# is released, and the buffer draws again afterwards.
cat > bad_graphic__define.pro <<'PRO'
pro bad_graphic::draw, dest, view
  message, 'draw failed on purpose'
end
pro bad_graphic__define
  s = {bad_graphic, inherits KWOgrModel}
end
PRO
out=$(session "$scene & m->Add, OBJ_NEW('bad_graphic') & b->Draw, v" \
  "print, 'after' & m->Remove, position=1 & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $save")
expect "failing DRAW raised" "draw failed on purpose" "$out"
expect "session goes on" "^after" "$out"
res=$(/usr/bin/python3 "$pix" polygon img.raw 400 300 "$(tri 0)" 255,200,0 0,0,80) || fail "draw after a failure: $res"
finish
