#!/usr/bin/env bash
# Times ISOCONTOUR beside scikit-image's find_contours and contourpy's lines
# for the same grid and levels and prints the ratios (bench/lib.sh).
# Usage: bench/contour_bench.sh [path/to/kwo [name ...]] (names: isocontour).
prefix=contour
. "$(dirname "$0")/lib.sh"

grid='x, y = np.meshgrid(np.arange(1000, dtype=np.float32) / 999, np.arange(1000, dtype=np.float32) / 999); z = np.sin(9 * x) * np.cos(7 * y) + 0.5 * x * y; lv = -1.0 + (np.arange(20) + 0.5) * 0.125'
both "ISOCONTOUR 1000^2, 20 levels (skimage)" isocontour \
  "from skimage import measure; $grid" 'c = [measure.find_contours(z, l) for l in lv]'
both "ISOCONTOUR 1000^2, 20 levels (contourpy)" isocontour \
  "import contourpy; $grid; g = contourpy.contour_generator(z=z, name='serial')" 'c = [g.lines(l) for l in lv]'
