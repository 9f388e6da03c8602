#!/usr/bin/env bash
# Times the data-format modules beside Python on the same data: PARSE_JSON of
# a generated 100 MB text (522 855 records with arrays and numbers) against
# json.loads, ENCODE_GIF/DECODE_GIF of a 4096 x 4096 image against
# PIL's GIF save and load, and KWOFFSHAPE's GETENTITY(/ALL, /ATTRIBUTES) and
# GETPROPERTY BBOX/CORNERS_2D of 200 000 polygons against pyshp (shapes() +
# records(), and every shape's bbox). Each figure is the best of $tries runs
# of the operation alone (data made before timing).
# Usage: bench/formats_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
tries=${tries:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$py" - "$tmp" <<'PY'
import json, random, sys
import numpy as np
import shapefile
d = sys.argv[1]
rng = random.Random(1)
objs = [{'id': i, 'name': 'n%d' % i, 'vals': [rng.random() for _ in range(5)], 'flag': i % 2 == 0,
         'nested': {'a': i, 'b': [1, 2, 3]}} for i in range(522855)]
open(d + '/b.json', 'w').write(json.dumps(objs))
a = (np.random.default_rng(1).random((4096, 4096)) * 16).astype(np.uint8) + \
    (np.arange(4096) // 64).astype(np.uint8)[None, :]
a.tofile(d + '/img.raw')
with shapefile.Writer(d + '/poly', shapeType=5) as w:
    w.field('NAME', 'C', 16); w.field('N', 'N', 8, 0); w.field('V', 'F', 14, 4)
    for i in range(200000):
        cx, cy = rng.uniform(-170, 170), rng.uniform(-80, 80)
        pts = [(cx + rng.uniform(-1, 1), cy + rng.uniform(-1, 1)) for _ in range(9)]
        pts.append(pts[0])
        w.poly([pts]); w.record('p%d' % i, i, rng.random())
PY

cat > "$tmp/fb_run.pro" <<'PRO'
; Each case prints the seconds its timed part took.
pro fb_run, which, dir
  case which of
    'json': begin
      openr, u, dir + '/b.json', /get_lun
      b = bytarr((fstat(u)).size)
      readu, u, b
      free_lun, u
      s = string(b)
      t = systime(/seconds) & x = parse_json(s) & print, systime(/seconds) - t
    end
    'gif_encode': begin
      img = bytarr(4096, 4096)
      openr, u, dir + '/img.raw', /get_lun & readu, u, img & free_lun, u
      t = systime(/seconds)
      openw, u, dir + '/k.gif', /get_lun & encode_gif, u, img & free_lun, u
      print, systime(/seconds) - t
    end
    'gif_decode': begin
      img = bytarr(4096, 4096)
      openr, u, dir + '/img.raw', /get_lun & readu, u, img & free_lun, u
      openw, u, dir + '/k.gif', /get_lun & encode_gif, u, img & free_lun, u
      t = systime(/seconds)
      openr, u, dir + '/k.gif', /get_lun & decode_gif, u, img & free_lun, u
      print, systime(/seconds) - t
    end
    'shape_entities': begin
      s = obj_new('KWOFFSHAPE', dir + '/poly')
      t = systime(/seconds) & e = s.getentity(/all, /attributes) & print, systime(/seconds) - t
    end
    'shape_bbox': begin
      s = obj_new('KWOFFSHAPE', dir + '/poly')
      t = systime(/seconds) & s.getproperty, bbox = b, corners_2d = c & print, systime(/seconds) - t
    end
  endcase
end
PRO

cat > "$tmp/fb_run.py" <<'PY'
import json, sys, time
import numpy as np
import shapefile
from PIL import Image
def run(which, d):
    if which == 'json':
        s = open(d + '/b.json').read()
        t = time.perf_counter(); json.loads(s); return time.perf_counter() - t
    if which in ('gif_encode', 'gif_decode'):
        im = Image.fromarray(np.fromfile(d + '/img.raw', dtype=np.uint8).reshape(4096, 4096), 'L').convert('P')
        t = time.perf_counter(); im.save(d + '/p.gif'); te = time.perf_counter() - t
        if which == 'gif_encode':
            return te
        t = time.perf_counter(); Image.open(d + '/p.gif').load(); return time.perf_counter() - t
    if which == 'shape_entities':
        t = time.perf_counter(); r = shapefile.Reader(d + '/poly'); r.shapes(); r.records()
        return time.perf_counter() - t
    if which == 'shape_bbox':
        t = time.perf_counter(); r = shapefile.Reader(d + '/poly'); [s.bbox for s in r.shapes()]
        return time.perf_counter() - t
print(run(sys.argv[1], sys.argv[2]))
PY

best() { printf '%s\n' "$@" | sort -g | head -n 1; }
run_kwo() { printf 'fb_run, "%s", "%s"\nexit\n' "$1" "$tmp" | (cd "$tmp" && KWO_PATH="$tmp:<KWO_DEFAULT>" "$kwo" -quiet 2>&1) | tail -n 1 | tr -d ' '; }
run_py() { "$py" "$tmp/fb_run.py" "$1" "$tmp"; }

printf '%-52s %10s %10s %12s\n' benchmark kwo python python/kwo
for spec in \
  "json|PARSE_JSON, 522 855 records, $(awk "BEGIN { printf \"%.0f\", $(stat -c %s "$tmp/b.json") / 1048576 }") MB (json.loads)" \
  "gif_encode|ENCODE_GIF 4096 x 4096 (PIL save)" \
  "gif_decode|DECODE_GIF 4096 x 4096 (PIL load)" \
  "shape_entities|GETENTITY(/ALL, /ATTRIBUTES), 200 000 polygons" \
  "shape_bbox|GETPROPERTY BBOX, CORNERS_2D, 200 000 polygons"; do
  name=${spec%%|*}; label=${spec#*|}
  k=(); p=()
  for ((i = 0; i < tries; i++)); do k+=("$(run_kwo "$name")"); p+=("$(run_py "$name")"); done
  kb=$(best "${k[@]}"); pb=$(best "${p[@]}")
  printf '%-52s %9.3fs %9.3fs %11.2fx\n' "$label" "$kb" "$pb" "$(awk "BEGIN { print $pb / $kb }")"
done
