#!/usr/bin/env bash
# READFILTEREDDATA: an untiled image's pixels back as [4, w, h] in BYTE,
# INT, FLOAT and UINT (against NumPy's conversion of the texels); a tiled
# image's tile back without its borders, two tiles side by side in one
# array, a missing tile as zeros; through a shader and the first
# READ_POSITION filters of a chain; and its refusals.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

cat > half__define.pro <<'PRO'
function half::filter, x
  return, x * 0.5
end
pro half__define
  s = {half, inherits KWOgrShader}
end
PRO
cat > inv__define.pro <<'PRO'
function inv::filter, x
  return, 1.0 - x
end
pro inv__define
  s = {inv, inherits KWOgrShader}
end
PRO
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8,6]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,8,6]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,8,6) & d[*] = byte((bindgen(144) * 37) mod 251)"
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Compiled module' <<<"$1"; }

reads=()
for t in 0 1 2 3; do
  reads+=("r = im->ReadFilteredData(b, DATA_TYPE=$t) & print, 'type ', $t, size(r, /TYPE), ' ', strjoin(strtrim(size(r, /DIMENSIONS), 2), ' ') & $(save rb_$t.raw r)")
done
out=$(session "$scene & $data & $(save data.raw d)" "im = OBJ_NEW('KWOgrImage', d) & m->Add, im & b->Draw, v" "${reads[@]}" \
  "im->SetProperty, SHADER=OBJ_NEW('inv') & r = im->ReadFilteredData(b, DATA_TYPE=2) & $(save shader.raw r)" \
  "ch = OBJ_NEW('KWOgrFilterChain') & ch->Add, [OBJ_NEW('inv'), OBJ_NEW('half'), OBJ_NEW('half')] & im->SetProperty, SHADER=ch" \
  "r = im->ReadFilteredData(b, DATA_TYPE=2, READ_POSITION=2) & $(save chain2.raw r) & r = im->ReadFilteredData(b, DATA_TYPE=2) & $(save chain3.raw r)")
reject "untiled: no error" "^% " "$(quiet "$out")"
for t in "0 1" "1 2" "2 4" "3 12"; do
  read -r i ty <<<"$t"
  expect "DATA_TYPE $i" "^type +$i +$ty 4 8 6$" "$out"
done
res=$(/usr/bin/python3 - <<'PY'
import numpy as np
d = np.fromfile("data.raw", np.uint8).reshape(6, 8, 3)
rgba = np.concatenate([d, np.full((6, 8, 1), 255, np.uint8)], axis=2)
f = rgba.astype(np.float32) / np.float32(255)
checks = {
    "rb_0.raw": (np.uint8, rgba, 0),
    "rb_1.raw": (np.int16, (rgba.astype(np.int32) * 257 - 1) // 2, 1),
    "rb_2.raw": (np.float32, f, 1e-6),
    "rb_3.raw": (np.uint16, rgba.astype(np.int32) * 257, 0),
    "shader.raw": (np.float32, np.concatenate([1 - f[..., :3], np.zeros((6, 8, 1), np.float32)], axis=2), 1e-6),
    "chain2.raw": (np.float32, np.concatenate([(1 - f[..., :3]) * 0.5, np.zeros((6, 8, 1), np.float32)], axis=2), 1e-6),
    "chain3.raw": (np.float32, np.concatenate([(1 - f[..., :3]) * 0.25, np.zeros((6, 8, 1), np.float32)], axis=2), 1e-6),
}
bad = []
for name, (dt, want, tol) in checks.items():
    got = np.fromfile(name, dt).reshape(6, 8, 4).astype(float)
    err = np.abs(got - want.astype(float)).max()
    if err > tol:
        bad.append(f"{name}: {err}")
print("ok" if not bad else "; ".join(bad))
PY
)
same "$res" "ok" "read-back values"

# A tiled image: one tile without its borders, two side by side, a missing one.
tiled="TILING=1, TILED_IMAGE_DIMENSIONS=[8,6], TILE_DIMENSIONS=[6,6], TILE_BORDER_SIZE=1"
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', $tiled) & m->Add, im & t = b->QueryRequiredTiles(v, im, COUNT=n) & print, 'tiles ', n" \
  "im->SetTileData, t[0], d[*, t[0].x:t[0].x+t[0].width-1, t[0].y:t[0].y+t[0].height-1]" \
  "r = im->ReadFilteredData(b, TILE=t[0]) & print, 'one ', strjoin(strtrim(size(r, /DIMENSIONS), 2), ' '), ' ', array_equal(r[0:2,*,*], d[*,0:3,0:3])" \
  "all = {KWOIMAGETILE, 0, 0, 8, 6, 0, b} & r = im->ReadFilteredData(b, TILE=all) & print, 'region ', strjoin(strtrim(size(r, /DIMENSIONS), 2), ' '), ' ', array_equal(r[0:2,0:3,0:3], d[*,0:3,0:3]), ' ', total(r[*,4:*,*]) eq 0" \
  "im->SetTileData, t[1], d[*, t[1].x:t[1].x+t[1].width-1, t[1].y:t[1].y+t[1].height-1] & r = im->ReadFilteredData(b, TILE=all) & print, 'both ', array_equal(r[0:2,*,0:3], d[*,*,0:3])" \
  "message, /reset" "r = im->ReadFilteredData(b)" "print, 'no tile ', !error_state.code" \
  "message, /reset" "r = im->ReadFilteredData(im, TILE=all)" "print, 'bad dest ', !error_state.code")
reject "tiled: no unexpected error" "^% " "$(quiet "$out" | grep -v -e 'TILE keyword must be set' -e 'Invalid destination object' -e 'Execution halted')"
expect "four tiles of 4 x 4" "^tiles +4$" "$out"
expect "one tile without borders" "^one 4 4 4 +1$" "$out"
expect "a region: the loaded tile and zeros" "^region 4 8 6 +1 +1$" "$out"
expect "two tiles side by side" "^both +1$" "$out"
expect "a tiled image needs TILE" "^no tile +-841$" "$out"
expect "the destination must be a destination" "^bad dest +-929$" "$out"
finish
