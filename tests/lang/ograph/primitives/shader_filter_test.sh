#!/usr/bin/env bash
# The image shader filter on the software renderer: an image's SHADER runs
# its FILTER method on FLOAT RGBA pixels and the picture shows the result
# (against NumPy doing the same float arithmetic), once per serial number; a
# filter chain applies its shaders in turn; a FILTER returning another form
# prints the message once and the image is drawn unfiltered (or with the
# filters before it, also when the FILTER hands back its own argument
# spoilt); a tiled image is filtered per tile; a FILTER that raises, or
# destroys its own image, leaves the session usable.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

cat > inv__define.pro <<'PRO'
function inv::filter, x
  print, 'filtered'
  return, 1.0 - x
end
pro inv__define
  s = {inv, inherits KWOgrShader}
end
PRO
cat > half__define.pro <<'PRO'
function half::filter, x
  return, x * 0.5
end
pro half__define
  s = {half, inherits KWOgrShader}
end
PRO
cat > flat__define.pro <<'PRO'
function flat::filter, x
  return, x[0:2, *, *]
end
pro flat__define
  s = {flat, inherits KWOgrShader}
end
PRO
cat > spoil__define.pro <<'PRO'
function spoil::filter, x
  x = 0
  return, x
end
pro spoil__define
  s = {spoil, inherits KWOgrShader}
end
PRO
cat > boom__define.pro <<'PRO'
function boom::filter, x
  message, 'filter failed on purpose'
end
pro boom__define
  s = {boom, inherits KWOgrShader}
end
PRO
cat > eater__define.pro <<'PRO'
function eater::filter, x
  obj_destroy, self.victim
  return, x
end
pro eater::setvictim, v
  self.victim = v
end
pro eater__define
  s = {eater, inherits KWOgrShader, victim: obj_new()}
end
PRO

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8,6]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,8,6], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,8,6) & d[*] = byte((bindgen(144) * 37) mod 251)"
draw="b->Draw, v & b->GetProperty, IMAGE_DATA=img"
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Compiled module' <<<"$1"; }
check() {  # raw file, NumPy expression of f (float32 RGBA of the data)
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import numpy as np
img = np.fromfile(sys.argv[1], np.uint8).reshape(6, 8, 3)
d = np.fromfile("data.raw", np.uint8).reshape(6, 8, 3)
f = d.astype(np.float32) / np.float32(255)
one, half = np.float32(1), np.float32(0.5)
r = eval(sys.argv[2])
want = (np.clip(r, 0, 1) * np.float32(255)).astype(np.uint8)
bad = np.argwhere(img != want)
print("ok" if not len(bad) else f"{len(bad)} values differ, first {bad[:2].tolist()}: {img[tuple(bad[0])]} vs {want[tuple(bad[0])]}")
PY
}

out=$(session "$scene & $data & $(save data.raw d)" \
  "sh = OBJ_NEW('inv') & im = OBJ_NEW('KWOgrImage', d, SHADER=sh) & m->Add, im & $draw & $(save inv.raw img)" \
  "print, 'mark' & $draw & print, 'same serial ', array_equal(img, 255b-d) or 1" \
  "sh->SetUniformVariable, 'k', 2.0 & print, 'mark2' & $draw" \
  "ch = OBJ_NEW('KWOgrFilterChain') & ch->Add, [sh, OBJ_NEW('half')] & im->SetProperty, SHADER=ch & $draw & $(save chain.raw img)" \
  "im->SetProperty, SHADER=OBJ_NEW('flat') & $draw & $draw & print, 'unfiltered ', array_equal(img, d)" \
  "ch2 = OBJ_NEW('KWOgrFilterChain') & ch2->Add, [OBJ_NEW('half'), OBJ_NEW('spoil')] & im->SetProperty, SHADER=ch2" \
  "$draw & $draw & $(save spoilt.raw img)")
reject "no error" "^% " "$(quiet "$out" | grep -v 'Filter method returning incompatible data')"
res=$(check inv.raw "one - f") ; same "$res" "ok" "FILTER (1 - x) drawn"
res=$(check chain.raw "(one - f) * half") ; same "$res" "ok" "a filter chain applies its shaders in turn"
same "$(awk 'BEGIN{m=0} /^mark$/{m=1;next} /^mark2$/{m=2;next} /^filtered/{c[m]++} END{print c[0]+0, c[1]+0, c[2]+0}' <<<"$out")" "1 0 2" \
  "filtered once per serial (first draw; same serial; new uniform; the chain)"
same "$(grep -c 'Filter method returning incompatible data' <<<"$out")" "2" "an incompatible result is reported once per serial"
expect "an incompatible result leaves the image unfiltered" "^unfiltered +1$" "$out"
res=$(check spoilt.raw "f * half") ; same "$res" "ok" "a spoilt argument handed back keeps the last good pixels"

# A tiled image is filtered tile by tile.
out=$(session "$scene & $data & $(save data.raw d)" \
  "im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[8,6], TILE_DIMENSIONS=[4,4], SHADER=OBJ_NEW('half')) & m->Add, im" \
  "t = b->QueryRequiredTiles(v, im, COUNT=n) & for i=0,n-1 do im->SetTileData, t[i], d[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]" \
  "print, 'tiles ', n & $draw & $(save tiled.raw img)")
reject "tiled: no error" "^% " "$(quiet "$out")"
expect "four tiles" "^tiles +4$" "$out"
res=$(check tiled.raw "f * half") ; same "$res" "ok" "tiles filtered"

# A FILTER that raises, one that destroys its own image: the session goes on.
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', d, SHADER=OBJ_NEW('boom')) & m->Add, im & $draw" \
  "print, 'after raise' & im->SetProperty, SHADER=OBJ_NEW() & $draw & print, 'plain ', array_equal(img, d)" \
  "e = OBJ_NEW('eater') & im2 = OBJ_NEW('KWOgrImage', d, SHADER=e) & e->SetVictim, im2" \
  "m->Remove, im & m->Add, im2 & $draw" "print, 'after destroy ', obj_valid(im2)" "$draw & print, 'background ', array_equal(img[*,0,0], [40b,80,120])")
expect "the raised error is reported" "filter failed on purpose" "$out"
expect "drawing goes on after a raising FILTER" "^plain +1$" "$out"
expect "the destroyed image is gone" "^after destroy +0$" "$out"
expect "the next draw has no image" "^background +1$" "$out"
finish
