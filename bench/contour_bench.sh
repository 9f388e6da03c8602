#!/usr/bin/env bash
# Times ISOCONTOUR beside scikit-image's find_contours and contourpy's lines
# for the same grid and levels, and KWOgrContour /FILL drawn into a buffer
# beside matplotlib's contourf drawn on an Agg canvas of the same size, and
# prints the ratios (bench/lib.sh).
# Usage: bench/contour_bench.sh [path/to/kwo [name ...]] (names: isocontour,
# fill).
prefix=contour
. "$(dirname "$0")/lib.sh"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

grid='x, y = np.meshgrid(np.arange(1000, dtype=np.float32) / 999, np.arange(1000, dtype=np.float32) / 999); z = np.sin(9 * x) * np.cos(7 * y) + 0.5 * x * y; lv = -1.0 + (np.arange(20) + 0.5) * 0.125'
both "ISOCONTOUR 1000^2, 20 levels (skimage)" isocontour \
  "from skimage import measure; $grid" 'c = [measure.find_contours(z, l) for l in lv]'
both "ISOCONTOUR 1000^2, 20 levels (contourpy)" isocontour \
  "import contourpy; $grid; g = contourpy.contour_generator(z=z, name='serial')" 'c = [g.lines(l) for l in lv]'
agg='import matplotlib; matplotlib.use("Agg"); from matplotlib.figure import Figure; from matplotlib.backends.backend_agg import FigureCanvasAgg; fig = Figure(figsize=(10.24, 7.68), dpi=100); canvas = FigureCanvasAgg(fig); ax = fig.add_axes([0, 0, 1, 1])'
both "KWOgrContour /FILL 1000^2 -> 1024x768" fill \
  "$agg; $grid" 'ax.clear(); ax.set_axis_off(); ax.contourf(z, levels=lv); canvas.draw(); img = np.asarray(canvas.buffer_rgba())'
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
