#!/usr/bin/env bash
# The GL plug-in's images on the WINDOW device (gl_render over GLX in an
# Xvfb server of the run's own, llvmpipe; over EGL off the screen when
# there is no Xvfb): a filter chain of two shaders over a 4096^2 image in
# framebuffer objects beside the same filters as FILTER methods on MESA,
# and the frames of a pan across a 32768^2 tiled image with its tiles
# loaded (each RETAIN). Each program times itself (best of its draws, or
# every frame).
# Usage: bench/glimages_bench.sh [path/to/kwo [name ...]] (names: chain, pan).
prefix=glimages
. "$(dirname "$0")/lib.sh"
. "$here/vtk_rows.sh"
vtk_start
if [ "$vtk_display" = none ]; then
  echo "no Xvfb: the WINDOW device draws over EGL off the screen"
  on_display() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
else
  on_display() { env -u WAYLAND_DISPLAY DISPLAY="$vtk_display" XAUTHORITY="$tmp/xauth" "$@"; }
fi
run() {  # name -> the program's result line
  printf '.run %s\nexit\n' "$here/${prefix}_$1.pro" | on_display KWO_PATH="$here:<KWO_DEFAULT>" "$kwo" -quiet 2>&1 |
    grep "^$1 " || echo "$1 failed"
}
wanted() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }

if wanted chain; then
  r=$(run chain)
  read -r _ _ card _ mesa _ agree <<<"$r" || true
  if [[ "$r" == *failed ]]; then
    echo "$r"
  else
    printf '%-48s card %8.4f s   MESA FILTER %8.4f s   MESA/card %6.2fx   pictures within 1: %s\n' \
      "chain of two shaders, 4096^2 image" "$card" "$mesa" "$(calc "$mesa / $card")" "$agree"
  fi
fi
if wanted pan; then
  out=$(printf '.run %s\nexit\n' "$here/${prefix}_pan.pro" | on_display KWO_PATH="$here:<KWO_DEFAULT>" "$kwo" -quiet 2>&1)
  grep -q '^pan retain ' <<<"$out" || echo "pan failed: $out"
  while read -r _ _ retain _ n _ mx _ med _ mean _ missing _ empty; do
    printf '%-48s %s frames   slowest %6.1f ms   median %6.1f ms   mean %6.1f ms   tiles missing %s   empty frame %5.1f ms\n' \
      "pan 32768^2 tiled image, 1024x768, RETAIN $retain" "$n" "$mx" "$med" "$mean" "$missing" "$empty"
  done < <(grep '^pan retain ' <<<"$out")
fi
