#!/usr/bin/env bash
# Times the SVG and video modules beside their references on the same data:
# RENDER_SVG of a 2000 x 2000 picture against librsvg rendering the same
# file into a cairo surface (a small C++ program built here), decoding a
# 1080p H.264 clip to [3, w, h] frames with KWOFFVIDEOREAD against PyAV's
# to_ndarray(format='rgb24'), and writing 250 frames of 1280 x 720 H.264
# with KWOFFVIDEOWRITE against the ffmpeg CLI encoding the same raw frames
# with the same settings. Each figure is the best of $tries runs of the
# operation alone (data made before timing), wall seconds.
# Usage: bench/media_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
tries=${tries:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
calc() { awk "BEGIN { print $1 }"; }
min() { printf '%s\n' "$@" | sort -g | head -n 1; }

# An SVG of 3000 shapes (gradients, opacity, strokes) and its renderer.
"$py" - "$tmp" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(3)
parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="500" height="500" viewBox="0 0 500 500">',
         '<defs><radialGradient id="g"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#08f"/>'
         '</radialGradient></defs>']
for i in range(3000):
    x, y, s = r.uniform(0, 500), r.uniform(0, 500), r.uniform(2, 30)
    if i % 3 == 0:
        parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{s:.1f}" fill="url(#g)" fill-opacity="0.6"/>')
    elif i % 3 == 1:
        parts.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{s:.1f}" height="{s/2:.1f}" fill="#{r.randrange(4096):03x}" '
                     f'stroke="black" stroke-width="0.5"/>')
    else:
        parts.append(f'<path d="M{x:.1f} {y:.1f} q {s:.1f} {-s:.1f} {2*s:.1f} 0 t {2*s:.1f} 0" fill="none" '
                     f'stroke="#c30" stroke-width="1.5" opacity="0.8"/>')
parts.append('</svg>')
open(d + '/big.svg', 'w').write('\n'.join(parts))
PY
cat > "$tmp/rsvg_ref.cpp" <<'CPP'
// librsvg's own render of a file into a w x h ARGB32 cairo surface; prints
// the seconds of loading and rendering.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
int main(int, char **argv) {
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  auto t0 = std::chrono::steady_clock::now();
  RsvgHandle *doc = rsvg_handle_new_from_file(argv[1], nullptr);
  rsvg_handle_set_dpi(doc, 96);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(s);
  RsvgRectangle vp{0, 0, double(w), double(h)};
  rsvg_handle_render_document(doc, cr, &vp, nullptr);
  cairo_surface_flush(s);
  auto t1 = std::chrono::steady_clock::now();
  std::printf("%.4f\n", std::chrono::duration<double>(t1 - t0).count());
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  g_object_unref(doc);
}
CPP
g++ -O2 -o "$tmp/rsvg_ref" "$tmp/rsvg_ref.cpp" $(pkg-config --cflags --libs librsvg-2.0 cairo)

# A 1080p H.264 clip (10 s, 25 frames a second).
ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 -pix_fmt yuv420p \
  "$tmp/hd.mp4"

cat > "$tmp/mb_run.pro" <<'PRO'
; Each case prints the seconds its timed part took.
pro mb_run, which, dir
  case which of
    'svg': begin
      t = systime(/seconds) & x = render_svg(dir + '/big.svg', width=2000, height=2000) & print, systime(/seconds) - t
    end
    'decode': begin
      r = obj_new('KWOFFVIDEOREAD', dir + '/hd.mp4')
      t = systime(/seconds)
      n = 0
      while 1 do begin
        x = r.getnext(/video, type=ty)
        if ty lt 0 then break
        n++
      endwhile
      print, systime(/seconds) - t
      obj_destroy, r
    end
    'frames': begin
      ; 250 frames of 1280 x 720, also written raw for the ffmpeg CLI.
      f = bytarr(3, 1280, 720, 25)
      for i = 0, 24 do f[*, *, *, i] = byte((lindgen(3, 1280, 720) * (i + 1)) mod 251)
      openw, u, dir + '/frames.raw', /get_lun
      for k = 0, 9 do writeu, u, f
      free_lun, u
    end
    'encode': begin
      f = bytarr(3, 1280, 720, 25)
      openr, u, dir + '/frames.raw', /get_lun & readu, u, f & free_lun, u
      t = systime(/seconds)
      w = obj_new('KWOFFVIDEOWRITE', dir + '/k.mp4')
      v = w.addvideostream(1280, 720, 25, bit_rate=2000000)
      for k = 0, 249 do x = w.put(v, f[*, *, *, k mod 25])
      obj_destroy, w
      print, systime(/seconds) - t
    end
  endcase
end
PRO
run_kwo() { printf '!quiet = 1\nmb_run, "%s", "%s"\nexit\n' "$1" "$tmp" | KWO_PATH="$tmp:<KWO_DEFAULT>" "$kwo" -quiet 2>&1 | tail -n 1; }
best() { local r=() i; for ((i = 0; i < tries; i++)); do r+=("$("$@")"); done; min "${r[@]}"; }
report() { printf '%-44s kwo %8.4f s   %s %8.4f s   ratio kwo/ref %5.2f\n' "$1" "$2" "$3" "$4" "$(calc "$2 / $4")"; }

k=$(best run_kwo svg)
ref=$(best "$tmp/rsvg_ref" "$tmp/big.svg" 2000 2000)
report "RENDER_SVG 2000 x 2000" "$k" "librsvg" "$ref"

k=$(best run_kwo decode)
pyav() {
  "$py" - "$tmp/hd.mp4" <<'PY'
import sys, time
import av
t = time.perf_counter()
with av.open(sys.argv[1]) as c:
    c.streams.video[0].thread_type = 'AUTO'
    for f in c.decode(video=0):
        a = f.to_ndarray(format='rgb24')
print(f'{time.perf_counter() - t:.4f}')
PY
}
ref=$(best pyav)
report "decode 1080p H.264 (250 frames) to RGB" "$k" "PyAV" "$ref"

run_kwo frames >/dev/null
k=$(best run_kwo encode)
ffcli() {
  local t0 t1
  t0=$(date +%s.%N)
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 1280x720 -r 25 -i "$tmp/frames.raw" -c:v libx264 -b:v 2M \
    -pix_fmt yuv420p -sws_flags bicubic "$tmp/f.mp4"
  t1=$(date +%s.%N)
  calc "$t1 - $t0"
}
ref=$(best ffcli)
report "write 250 frames 1280 x 720 H.264" "$k" "ffmpeg" "$ref"
