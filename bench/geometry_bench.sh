#!/usr/bin/env bash
# Times the geometry routines beside SciPy / scikit-image and prints the
# ratio (the method is described in bench/lib.sh).
# Usage: bench/geometry_bench.sh [path/to/kwo [name ...]] (names: triangulate,
# triangulate1m, sphere, trigrid, quintic, grid3, isosurface, shadevolume,
# surfacearea, polyfillv; default all). The counterparts: Clough-Tocher for
# QUINTIC; for GRID3 (a local quadratic fit) SciPy's linear interpolation on
# a 3-D Delaunay mesh, the nearest method it offers; marching cubes for
# SHADE_VOLUME.
prefix=geometry
. "$(dirname "$0")/lib.sh"

rnd='import scipy.spatial as sp, scipy.interpolate as si; rng = np.random.default_rng(1)'
both "TRIANGULATE, 10^5 points" triangulate "$rnd; p = rng.random((100000, 2))" 't = sp.Delaunay(p)'
both "TRIANGULATE, 10^6 points" triangulate1m "$rnd; p = rng.random((1000000, 2))" 't = sp.Delaunay(p)'
both "TRIANGULATE /SPHERE, 10^5 points" sphere \
  "$rnd; u = rng.normal(size=(100000, 3)); u /= np.linalg.norm(u, axis=1)[:, None]" 'h = sp.ConvexHull(u)'
both "TRIANGULATE+TRIGRID 10^5 -> 1024^2" trigrid \
  "$rnd; x = rng.random(100000); y = rng.random(100000); z = np.sin(6*x)*np.cos(5*y); gx, gy = np.meshgrid(np.linspace(0, 1, 1024), np.linspace(0, 1, 1024))" \
  'g = si.griddata((x, y), z, (gx, gy), method="linear")'
both "TRIANGULATE+TRIGRID /QUINTIC 10^4 -> 512^2" quintic \
  "$rnd; x = rng.random(10000); y = rng.random(10000); z = np.sin(6*x)*np.cos(5*y); gx, gy = np.meshgrid(np.linspace(0, 1, 512), np.linspace(0, 1, 512))" \
  'g = si.griddata((x, y), z, (gx, gy), method="cubic")'
both "GRID3 2000 points -> 32^3" grid3 \
  "$rnd; p = rng.random((2000, 3)); f = np.sin(6*p[:, 0])*np.cos(5*p[:, 1]) + p[:, 2]; g1 = np.linspace(0, 1, 32); gx, gy, gz = np.meshgrid(g1, g1, g1, indexing='ij')" \
  'g = si.griddata(p, f, (gx, gy, gz), method="linear")'
both "ISOSURFACE 256^3 FLOAT" isosurface \
  "from skimage import measure; i = np.arange(256) - 127.5; zz, yy, xx = np.meshgrid(i, i, i, indexing='ij'); vol = (np.sqrt(xx*xx + yy*yy + zz*zz) + np.random.default_rng(3).random((256, 256, 256)) * 0.5).astype(np.float32)" \
  'v, f, n, val = measure.marching_cubes(vol, 80)'
both "SHADE_VOLUME 256^3 FLOAT" shadevolume \
  "from skimage import measure; i = np.arange(256) - 127.5; zz, yy, xx = np.meshgrid(i, i, i, indexing='ij'); vol = (np.sqrt(xx*xx + yy*yy + zz*zz) + np.random.default_rng(3).random((256, 256, 256)) * 0.5).astype(np.float32)" \
  'v, f, n, val = measure.marching_cubes(vol, 80)'
both "MESH_SURFACEAREA 6*10^5 triangles" surfacearea \
  "from skimage import measure; i = np.arange(256) - 127.5; zz, yy, xx = np.meshgrid(i, i, i, indexing='ij'); vol = (np.sqrt(xx*xx + yy*yy + zz*zz) + np.random.default_rng(3).random((256, 256, 256)) * 0.5).astype(np.float32); v, f, n, val = measure.marching_cubes(vol, 80)" \
  'a = measure.mesh_surface_area(v, f)'
both "POLYFILLV 1000-vertex star, 4096^2" polyfillv \
  "from skimage import draw; t = np.arange(1000) / 1000 * 2 * np.pi; r = 2000 * (0.75 + 0.25 * (np.arange(1000) % 2)); x = 2048 + r * np.cos(t); y = 2048 + r * np.sin(t)" \
  'rr, cc = draw.polygon(y, x, (4096, 4096))'
