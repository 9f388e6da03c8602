#!/usr/bin/env bash
# A great circle drawn with PLOTS on map axes (!X.TYPE = 3) of a cylindrical
# map on the Z buffer lands within a pixel of the points NumPy computes on the
# same circle, and every lit pixel lies next to the circle.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
cd "$work"
/usr/bin/python3 - <<'PY' > circle.txt
import numpy as np
def unit(lon, lat):
    lon, lat = np.radians(lon), np.radians(lat)
    return np.array([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)])
a, b = unit(-60, 10), unit(60, 50)
w = np.arccos(np.dot(a, b))
t = np.linspace(0, 1, 400)[:, None]
p = (np.sin((1 - t) * w) * a + np.sin(t * w) * b) / np.sin(w)
lon, lat = np.arctan2(p[:, 1], p[:, 0]), np.arcsin(p[:, 2])
# Normal coordinates x = 0.5 + lon / (2 pi), y = 0.5 + lat / pi on 400 x 200.
for x, y in zip((0.5 + lon / (2 * np.pi)) * 400, (0.5 + lat / np.pi) * 200):
    print(f"{x:.6f} {y:.6f}")
PY
cat > run.pro <<'PRO'
set_plot, 'z'
device, set_resolution = [400, 200]
m = !map
m.projection = 8 & m.simple = 1 & m.a = 1 & m.cosr = 1 & m.coso = 1
m.segment_length = 0.01d
!map = m
!x.type = 3 & !x.s = [0.5d, 0.5 / !dpi] & !y.s = [0.5d, 1 / !dpi]
erase
plots, [-60, 60], [10, 50], color = 200
img = tvrd()
pts = dblarr(2, 400)
openr, lun, 'circle.txt', /get_lun
readf, lun, pts
free_lun, lun
lit = where(img eq 200, nlit)
lx = lit mod 400 & ly = lit / 400
far = 0L
for i = 0, 399 do begin
  d = min(abs(lx - pts[0, i]) > abs(ly - pts[1, i]))
  if d gt 1.5 then far++
endfor
stray = 0L
for k = 0L, nlit - 1 do begin
  d = min(abs(pts[0, *] - lx[k]) > abs(pts[1, *] - ly[k]))
  if d gt 1.5 then stray++
endfor
print, 'RESULT', nlit, far, stray
end
PRO
out=$(printf '.run run.pro\nexit\n' | "$KWO" -quiet 2>&1)
read -r _ nlit far stray <<<"$(echo "$out" | grep RESULT)"
if [ -z "${nlit:-}" ] || [ "$nlit" -lt 100 ] || [ "$far" -ne 0 ] || [ "$stray" -ne 0 ]; then
  echo "FAIL: lit=$nlit far=$far stray=$stray"; echo "$out"; exit 1
fi
echo "PASS"
