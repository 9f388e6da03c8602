#!/usr/bin/env bash
# The scene of the polygon redraw benchmark (10^4 small filled triangles,
# 1024 x 768) draws the picture it drew before the polygon drawing learnt to
# batch unlit polygons: bench_polys.png was written by the build before that
# change and must be met exactly, on the first frame and on a redraw.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
pix="$here/lib/pixcmp.py"
ref="$here/../../fixtures/ograph/bench_polys.png"
cd "$work"
grep -v '; timed$' "$here/../../../bench/ograph_polys.pro" > polys_scene.pro

save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
out=$(session ".run polys_scene.pro" "b->GetProperty, IMAGE_DATA=img & $save" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img2 & print, 'redraw same', array_equal(img, img2)")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device\|Compiled module' <<<"$out")"
expect "a redraw draws the same" "redraw same +1" "$out"
res=$(/usr/bin/python3 "$pix" png img.raw 1024 768 "$ref" 0 1.0) || fail "bench scene against its reference: $res"
finish
