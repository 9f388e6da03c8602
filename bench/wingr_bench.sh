#!/usr/bin/env bash
# Times the window device's rasters beside matplotlib's Agg canvas of the
# same size (the method is described in bench/lib.sh).
# Usage: bench/wingr_bench.sh [path/to/kwo [name ...]] (names: plot, tv, tvtrue).
prefix=wingr
. "$(dirname "$0")/lib.sh"

mpl='import matplotlib; matplotlib.use("Agg"); import matplotlib.pyplot as plt'
both "PLOT 10^6 points, 1024x768 (Agg, no AA)" plot \
  "$mpl; fig = plt.figure(figsize=(10.24, 7.68), dpi=100); y = np.sin(np.arange(1000000, dtype=np.float32) / 1000.)" \
  'fig.clf(); ax = fig.add_subplot(); ax.plot(y, antialiased=False); fig.canvas.draw()'
both "TV+TVRD 4096^2 bytes (Agg figimage)" tv \
  "$mpl; fig = plt.figure(figsize=(40.96, 40.96), dpi=100); img = (np.arange(4096 * 4096) % 251).astype(np.uint8).reshape(4096, 4096)" \
  'fig.clf(); fig.figimage(img, cmap="gray"); fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
both "TV+TVRD 4096^2 RGB (Agg figimage)" tvtrue \
  "$mpl; fig = plt.figure(figsize=(40.96, 40.96), dpi=100); img = (np.arange(3 * 4096 * 4096) % 251).astype(np.uint8).reshape(4096, 4096, 3)" \
  'fig.clf(); fig.figimage(img); fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
