#!/usr/bin/env bash
# Times KWOanROI's ComputeMask and ContainsPoints beside PIL, scikit-image,
# matplotlib and shapely on the same regions and points, and prints the
# ratios (the method is described in bench/lib.sh).
# Usage: bench/roi_bench.sh [path/to/kwo [name ...]] (names: mask, contains).
# scikit-image's polygon2mask tests every pixel of the bounding box against
# every edge; it is stopped after $cap seconds (default 120) and then only a
# lower bound of its time is printed.
prefix=roi
. "$(dirname "$0")/lib.sh"
cap=${cap:-120}
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

star='t = np.arange(n, dtype=np.float32) * np.float32(2 * np.pi / n); r = a + b * np.sin(37 * t)'
mask="import PIL.Image, PIL.ImageDraw; n = 10000; a, b = 1800, 200; $star; xs = 2048 + r * np.cos(t); ys = 2048 + r * np.sin(t)"
both "ComputeMask 10^4 vertices -> 4096^2 (PIL)" mask \
  "$mask; pts = list(zip(xs.tolist(), ys.tolist()))" \
  'im = PIL.Image.new("L", (4096, 4096), 0); PIL.ImageDraw.Draw(im).polygon(pts, fill=255, outline=255); m = np.asarray(im)'
if [[ "$only" == "  " || "$only" == *" mask "* ]]; then
  k=$(kwo_op mask)
  s=$(py="timeout $cap /usr/bin/python3" tries=1 np_reps=1 np_op mask \
    "from skimage.draw import polygon2mask; $mask; rc = np.column_stack([ys, xs])" \
    'm = polygon2mask((4096, 4096), rc)' || true)
  if [[ -n "$s" ]]; then
    report "ComputeMask 10^4 vertices (skimage)" "$k" "$s"
  else
    printf '%-36s kwo %8.4f s   skimage stopped after %s s   ratio > %6.0fx\n' \
      "ComputeMask 10^4 vertices (skimage)" "$k" "$cap" "$(calc "$cap / $k")"
  fi
fi

pts="n = 1000; a, b = 0.4, 0.05; $star; xy = np.column_stack([0.5 + r * np.cos(t), 0.5 + r * np.sin(t)]).astype(np.float64); p = np.random.default_rng(5).random((1000000, 2), dtype=np.float32).astype(np.float64)"
np_reps=2 both "CONTAINSPOINTS 10^6 x 1000 (matplotlib)" contains \
  "from matplotlib.path import Path; $pts; path = Path(xy)" 'c = path.contains_points(p)'
both "CONTAINSPOINTS 10^6 x 1000 (shapely)" contains \
  "import shapely.geometry, shapely.vectorized; $pts; poly = shapely.geometry.Polygon(xy)" \
  'c = shapely.vectorized.contains(poly, p[:, 0], p[:, 1])'
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
