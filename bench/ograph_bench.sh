#!/usr/bin/env bash
# Times object-graphics drawing into a buffer beside matplotlib's Agg canvas
# of the same size and VTK's off-screen render window (the method is
# described in bench/lib.sh, VTK's rows in bench/vtk_rows.sh).
# Usage: bench/ograph_bench.sh [path/to/kwo [name ...]] (names: polys, readback,
# read, pickdata, plot, plotnew, surface_first, surface_redraw, image,
# imagenew, normals).
prefix=ograph
. "$(dirname "$0")/lib.sh"
. "$here/vtk_rows.sh"

mpl='import matplotlib; matplotlib.use("Agg"); import matplotlib.pyplot as plt; from matplotlib.patches import Polygon; from matplotlib.collections import PolyCollection'
tris='rng = np.random.default_rng(7); cx = rng.random(10000) * 1.9 - 0.95; cy = rng.random(10000) * 1.9 - 0.95; tri = np.stack([np.stack([cx, cx + 0.02, cx + 0.01], 1), np.stack([cy, cy, cy + 0.02], 1)], 2); cols = np.stack([(np.arange(10000) % 7) * 36 / 255, np.full(10000, 90 / 255), (200 - (np.arange(10000) % 5) * 40) / 255], 1)'
fig='fig = plt.figure(figsize=(10.24, 7.68), dpi=100); ax = fig.add_axes([0, 0, 1, 1]); ax.set_xlim(-1, 1); ax.set_ylim(-1, 1); ax.set_axis_off()'
both "10^4 polygons redraw + read (Agg patches)" polys \
  "$mpl; $tris; $fig; [ax.add_patch(Polygon(tri[i], facecolor=cols[i], edgecolor='none', antialiased=False)) for i in range(10000)]; fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
both "10^4 polygons redraw + read (PolyCollection)" polys \
  "$mpl; $tris; $fig; ax.add_collection(PolyCollection(tri, facecolors=cols, edgecolors='none', antialiased=False)); fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
both "IMAGE_DATA 4096^2 RGB (memory copy)" readback \
  'src = np.zeros(4096 * 4096 * 3, np.uint8); src[::7] = 3' \
  'a = src.copy()'
both "READ 4096^2 RGB (memory copy)" read \
  'src = np.zeros(4096 * 4096 * 3, np.uint8); src[::7] = 3' \
  'a = src.copy()'
# NumPy unprojects the same 65,536 pixel centres with the depth values
# through one matrix product (row vectors times the transposed inverse).
both "PICKDATA 256^2 on a 500^2 surface (NumPy unprojection)" pickdata \
  'rng = np.random.default_rng(7); m = np.linalg.inv(rng.random((4, 4)) + 4 * np.eye(4)).T; gx, gy = np.meshgrid(np.arange(256), np.arange(256)); z = rng.random(65536)' \
  'p = np.stack([(gx.ravel() + 0.5) / 1024 * 2 - 1, (gy.ravel() + 0.5) / 768 * 2 - 1, z * 2 - 1, np.ones(65536)], 1) @ m; xyz = p[:, :3] / p[:, 3:]'
noisy='rng = np.random.default_rng(7); x = np.arange(1000000, dtype=np.float32) / 1e6; y = np.sin(x * 20 * np.pi) + rng.normal(0, 0.1, 1000000)'
axes="$noisy; $fig; ax.set_xlim(0, 1); ax.set_ylim(-1.5, 1.5)"
line="$mpl; $axes"
both "10^6-point plot redraw + read (Agg)" plot \
  "$line; ax.plot(x, y, color='b', antialiased=False); fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
both "10^6-point plot redraw + read (Agg, no simplify)" plot \
  "$mpl; matplotlib.rcParams['path.simplify'] = False; $axes; ax.plot(x, y, color='b', antialiased=False); fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
both "10^6-point plot new data + draw (Agg)" plotnew \
  "$line; ln, = ax.plot(x, y, color='b', antialiased=False); fig.canvas.draw()" \
  'ln.set_ydata(y); fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
surf='x = np.linspace(-1, 1, 500); X, Y = np.meshgrid(x, x); Z = np.exp(-4 * (X**2 + Y**2))'
np_reps=1 both "500^2 lit surface, first draw (plot_surface)" surface_first \
  "$mpl; $surf" \
  'fig = plt.figure(figsize=(10.24, 7.68), dpi=100); ax = fig.add_subplot(projection="3d"); ax.plot_surface(X, Y, Z, rstride=1, cstride=1, antialiased=False, linewidth=0); fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba()); plt.close(fig)'
np_reps=1 both "500^2 lit surface, redraw (plot_surface)" surface_redraw \
  "$mpl; $surf; fig = plt.figure(figsize=(10.24, 7.68), dpi=100); ax = fig.add_subplot(projection=\"3d\"); ax.plot_surface(X, Y, Z, rstride=1, cstride=1, antialiased=False, linewidth=0); fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
# The 4096^2 RGB image drawn 1:1: beside two copies of its bytes (into the
# texture and out of the frame buffer) and beside Agg's imshow of it in a
# figure of the same size.
pic='n = 4096; k = np.arange(n * n, dtype=np.int64).reshape(n, n); rgb = np.stack([k % 251, (k // n) % 253, (k * 7) % 255], 2).astype(np.uint8)'
big='fig = plt.figure(figsize=(40.96, 40.96), dpi=100); ax = fig.add_axes([0, 0, 1, 1]); ax.set_axis_off()'
both "4096^2 RGB image redraw + read (two memory copies)" image \
  "$pic; src = rgb.ravel()" \
  'a = src.copy(); b = a.copy()'
np_reps=3 both "4096^2 RGB image redraw + read (Agg imshow redraw)" image \
  "$mpl; $pic; $big; ax.imshow(rgb, interpolation='nearest', origin='lower'); fig.canvas.draw()" \
  'fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba())'
np_reps=3 both "4096^2 RGB image new data + draw (Agg imshow + draw)" imagenew \
  "$mpl; $pic; $big; fig.canvas.draw()" \
  "im = ax.imshow(rgb, interpolation='nearest', origin='lower'); fig.canvas.draw(); a = np.asarray(fig.canvas.buffer_rgba()); im.remove()"
# NumPy: the same triangles' unit normals by np.cross, summed on their
# vertices with np.add.at, normalised (the order of the crossed edges is ours).
grid='n = 1000; x = np.arange(n, dtype=np.float32) / (n - 1); gy, gx = np.meshgrid(x, x, indexing="ij"); verts = np.stack([gx.ravel(), gy.ravel(), (0.1 * np.sin(gx * 12) * np.cos(gy * 9)).ravel()], 1).astype(np.float32); j, i = np.meshgrid(np.arange(n - 1), np.arange(n - 1), indexing="ij"); v0 = (j * n + i).ravel(); tri = np.concatenate([np.stack([v0, v0 + 1, v0 + n + 1], 1), np.stack([v0, v0 + n + 1, v0 + n], 1)])'
both "COMPUTE_MESH_NORMALS 1000^2 grid (np.cross + np.add.at)" normals \
  "$grid" \
  'p = verts[tri]; c = np.cross(p[:, 2] - p[:, 1], p[:, 0] - p[:, 1]); c /= np.linalg.norm(c, axis=1)[:, None]; nrm = np.zeros_like(verts); [np.add.at(nrm, tri[:, q], c) for q in range(3)]; nrm /= np.linalg.norm(nrm, axis=1)[:, None]'
# VTK: the same mesh with its normals, the same polyline, same window size.
vtk_both "500^2 lit surface, first draw (VTK)" surface_first surface_first
vtk_both "500^2 lit surface, redraw (VTK)" surface_redraw surface_redraw
vtk_both "10^6-point plot redraw + read (VTK)" plot plot
vtk_both "10^6-point plot new data + draw (VTK)" plotnew plotnew
