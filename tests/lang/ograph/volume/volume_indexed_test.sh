#!/usr/bin/env bash
# A volume on an indexed buffer: the cast is dithered into the buffer's
# colour table and drawn as that table's colours, so the buffer's indices
# are those NumPy computes. The tables hold every colour the cast can give
# (in a shuffled order), so the dither meets no error: MIP of a coloured
# volume through RGB_TABLE0 against a palette of those colours, and the
# average intensity of columns alternating v - 4 and v + 4 (v one of 31
# greys 8 apart) against a shuffled palette of those greys.
. "$(dirname "$0")/../../lib/testlib.sh"
oracle="$(cd "$(dirname "$0")" && pwd)/vol_oracle.py"
. "$(dirname "$0")/axis_scene.sh"
cd "$work"

nx=13 ny=9 nz=6
/usr/bin/python3 "$oracle" make $nx $ny $nz 5 vol.raw || fail "making the volume"
/usr/bin/python3 - <<'PY' || fail "making the tables"
import numpy as np
v = np.arange(256)
table = np.stack([v, 255 - v, (7 * v) % 256], 1).astype(np.uint8)
perm = np.random.default_rng(3).permutation(256)
table.tofile('table.raw')          # value -> colour, 256 x 3
table[perm].tofile('pal_mip.raw')  # index -> colour
greys = np.arange(8, 256, 8)
np.repeat(greys[np.random.default_rng(4).permutation(31)][:, None], 3, 1).astype(np.uint8).tofile('pal_avg.raw')
nx, ny, nz = 13, 9, 6
col = greys[np.random.default_rng(5).integers(0, 31, (ny, nx))]
alt = np.where(np.arange(nz) % 2 == 0, -4, 4)[:, None, None]
(col[None] + alt).astype(np.uint8).tofile('vol_avg.raw')
PY
read_raw() {  # variable, file, dimensions
  echo "$1 = bytarr($3) & openr, u, '$2', /get_lun & readu, u, $1 & free_lun, u"
}
check() {  # name, composite, palette file, entries, volume file, oracle mode, extra settings
  rm -f idx.raw
  axis_scene $nx $ny $nz "$5" ""
  out=$(session "$scene" "$(read_raw t table.raw 3,256)" "$(read_raw p $3 3,$4)" \
    "pal = OBJ_NEW('KWOgrPalette', reform(p[0,*]), reform(p[1,*]), reform(p[2,*]))" \
    "bi = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$nx,$ny], COLOR_MODEL=1, PALETTE=pal)" \
    "vol->SetProperty, COMPOSITE_FUNCTION=$2 $7 & v->SetProperty, COLOR=7" \
    "bi->Draw, v & bi->GetProperty, IMAGE_DATA=idx & help, idx" \
    "openw, u, 'idx.raw', /get_lun & writeu, u, idx & free_lun, u" | grep -v 'Error initializing graphics device')
  reject "$1: no error" "^% " "$out"
  expect "$1: one index per pixel" "IDX +BYTE += Array\[$nx, $ny\]" "$out"
  res=$(/usr/bin/python3 - "$6" $nx $ny $nz "$3" "$5" <<'PY'
import sys
import numpy as np
mode, nx, ny, nz, palf, volf = sys.argv[1], *map(int, sys.argv[2:5]), sys.argv[5], sys.argv[6]
vol = np.fromfile(volf, np.uint8).reshape(nz, ny, nx).astype(np.int64)
pal = np.fromfile(palf, np.uint8).reshape(-1, 3)
table = np.fromfile('table.raw', np.uint8).reshape(256, 3)
idx = np.fromfile('idx.raw', np.uint8).reshape(ny, nx)
if mode == 'mip':  # the default opacity ramp rises: the largest value wins
    want = table[vol.max(0)]
else:  # the grey mean, truncated
    g = (vol.sum(0) / nz).astype(np.int64)
    want = np.repeat(g[..., None], 3, 2)
got = pal[idx]  # the colour table applied to the buffer's indices
bad = np.argwhere((got != want).any(2))
if len(bad):
    y, x = bad[0]
    print('%d pixels differ, first at %d,%d: %s, want %s' % (len(bad), x, y, got[y, x], want[y, x]))
    sys.exit(1)
print('same')
PY
) || fail "$1: $res"
}
check "mip through RGB_TABLE0" 1 pal_mip.raw 256 vol.raw mip ", RGB_TABLE0=transpose(t)"
check "average intensity" 3 pal_avg.raw 31 vol_avg.raw avg ""
finish
