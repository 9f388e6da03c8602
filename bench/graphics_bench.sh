#!/usr/bin/env bash
# Times direct graphics on the Z device beside matplotlib's Agg canvas
# (Debian's python3-matplotlib with python3-contourpy), and TV/TVRD beside a
# NumPy memory copy of the same bytes; prints the ratios ("numpy" is the
# reference's time). The method is described in bench/lib.sh.
# Usage: bench/graphics_bench.sh [path/to/kwo [name ...]] (names: plot,
# contour, paths, surface, shade, shaderandom, polyfillrandom, plot1e8, tv, tvtrue,
# tvrd; default all)
prefix=graphics
. "$(dirname "$0")/lib.sh"

# Each reference gets its own line: label name setup statement [repetitions
# of the reference, default those of the kwo program]; kwo runs once per name.
ref() {
  [[ "$only" == "  " || "$only" == *" $2 "* ]] || return 0
  local k=${kwo_times[$2]:-}
  if [ -z "$k" ]; then k=$(kwo_op "$2"); kwo_times[$2]=$k; fi
  report "$1" "$k" "$(np_reps=${5:-} np_op "$2" "$3" "$4")"
}
declare -A kwo_times

agg='import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt'
canvas="$agg"'
def canvas(w, h, three_d=False):
    fig = plt.figure(figsize=(w / 100, h / 100), dpi=100)
    ax = fig.add_subplot(projection="3d") if three_d else fig.add_subplot()
    return fig, ax'

plot="$canvas"'
x = np.arange(10**6, dtype=float)
y = np.sin(x / 1e5 * 2 * np.pi) + np.random.default_rng(1).normal(0, 0.1, 10**6)'
ref "PLOT 10^6 points vs Agg aa=False" plot "$plot" \
  'fig, ax = canvas(1024, 768); ax.plot(x, y, antialiased=False); fig.canvas.draw(); plt.close(fig)'
ref "PLOT 10^6 points vs Agg antialiased" plot "$plot" \
  'fig, ax = canvas(1024, 768); ax.plot(x, y, antialiased=True); fig.canvas.draw(); plt.close(fig)'

grid="$canvas"'
x = np.linspace(0, 4 * np.pi, 1000)
z = np.outer(np.sin(x), np.cos(x)) + np.outer(x, x) / (16 * np.pi**2)
lv = z.min() + (np.arange(20) + 0.5) / 20 * (z.max() - z.min())'
ref "CONTOUR 1000^2, 20 levels vs contour" contour "$grid" \
  'fig, ax = canvas(1024, 768); ax.contour(z, levels=lv); fig.canvas.draw(); plt.close(fig)'
ref "PATH_INFO/PATH_XY vs contourpy lines" paths "$grid"'
import contourpy' \
  'g = contourpy.contour_generator(z=z); ls = [g.lines(v) for v in lv]'

surf="$canvas"'
x = np.linspace(0, 4 * np.pi, 500)
z = np.outer(np.sin(x), np.cos(x))
X, Y = np.meshgrid(np.arange(500), np.arange(500))'
ref "SURFACE 500^2 vs plot_wireframe" surface "$surf" \
  'fig, ax = canvas(1024, 768, True); ax.plot_wireframe(X, Y, z, rstride=1, cstride=1); fig.canvas.draw(); plt.close(fig)' 1
ref "SHADE_SURF 500^2 vs plot_surface" shade "$surf" \
  'fig, ax = canvas(1024, 768, True); ax.plot_surface(X, Y, z, rstride=1, cstride=1); fig.canvas.draw(); plt.close(fig)' 1
if [[ "$only" == "  " || "$only" == *" shaderandom "* ]]; then
  printf '%-36s kwo %8.4f s   (no peer)\n' "SHADE_SURF 1000^2 random" "$(kwo_op shaderandom)"
fi
for b in "POLYFILL 10^6 random vertices:polyfillrandom" "PLOT 10^8 random points:plot1e8"; do
  if [[ "$only" == "  " || "$only" == *" ${b#*:} "* ]]; then
    printf '%-36s kwo %8.4f s   (no peer)\n' "${b%%:*}" "$(kwo_op "${b#*:}")"
  fi
done

img="$canvas"'
a = (np.random.default_rng(1).random((4096, 4096)) * 256).astype(np.uint8)
rgb = (np.random.default_rng(1).random((4096, 4096, 3)) * 256).astype(np.uint8)'
ref "TV 4096^2 BYTE vs memory copy" tv "$img" 'b = a.copy()'
ref "TV 4096^2 BYTE vs Agg figimage" tv "$img" \
  'fig = plt.figure(figsize=(40.96, 40.96), dpi=100); fig.figimage(a, cmap="gray"); fig.canvas.draw(); plt.close(fig)' 2
ref "TV 4096^2 TRUE=1 vs memory copy" tvtrue "$img" 'b = rgb.copy()'
ref "TV 4096^2 TRUE=1 vs Agg figimage" tvtrue "$img" \
  'fig = plt.figure(figsize=(40.96, 40.96), dpi=100); fig.figimage(rgb); fig.canvas.draw(); plt.close(fig)' 2
ref "TVRD 4096^2 vs memory copy" tvrd "$img" 'b = a.copy()'
