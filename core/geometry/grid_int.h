// TRIGRID's per-call state and the kernels that fill its grid: triangle scan
// conversion with linear, map-projected and quintic fills, and the
// extrapolation beyond the triangulation's boundary.
#ifndef KWO_GEOMETRY_GRID_INT_H
#define KWO_GEOMETRY_GRID_INT_H

#include <vector>

#include "kwo.h"
#include "kwo/geometry.h"

namespace kwo_geometry {

struct GridCtx;
// Span of grid row y (its coordinate), columns first..last, result index of the first column.
using GridSpan = void (*)(KWO_MEMINT first, KWO_MEMINT last, KWO_MEMINT index, double y, GridCtx &g, void *rec);

struct Plane {
  double a = 0, b = 0, c = 0, inc = 0;
};

struct GridCtx {
  // Grid: origin, spacing, upper bounds; row length nx and row count ny;
  // the columns and rows that may be written (ncols <= nx, nrows <= ny).
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, dx = 0, dy = 0, tx = 0, ty = 0;
  KWO_MEMINT nx = 0, ny = 0, ncols = 0, nrows = 0;
  const double *xout = nullptr, *yout = nullptr;  // explicit coordinates, or null
  UCHAR *res = nullptr;
  int ctype = TYP_FLOAT;
  // Nodes.
  const double *X = nullptr, *Y = nullptr;
  const UCHAR *Z = nullptr;  // of type ctype
  KWO_MEMINT N = 0;
  const KWO_LONG *tri = nullptr;
  KWO_MEMINT T = 0;
  bool has_min = false, has_max = false, has_missing = false;
  double vmin = 0, vmax = 0, missing = 0;
  bool map_on = false;
  double map[4] = {0, 1, 0, 1};
  KWO_GRID_MAP_CLIP map_clip = nullptr;
  void *map_record = nullptr;
  bool quintic = false;
  // Quintic state: derivatives per node and the current triangle.
  std::vector<double> gx, gy, gxx, gyy, gxy;
  double qx0 = 0, qy0 = 0, qV = 0, qW = 0, qX = 0, qU = 0, P[6][6] = {};

  double zre(KWO_MEMINT i) const;  // real part of node i's value
  double zim(KWO_MEMINT i) const;
  bool node_ok(KWO_MEMINT i) const {
    const double v = zre(i);
    return !((has_max && v > vmax) || (has_min && v < vmin));
  }
  void put(KWO_MEMINT idx, double re, double im);
  double col_x(KWO_MEMINT c) const { return xout ? xout[c] : x0 + static_cast<double>(c) * dx; }
};

// Scan conversion of one triangle onto the grid.
void grid_scan_triangle(const double x[3], const double y[3], GridSpan span, GridCtx &g, void *rec);
// The plane through three points; false when degenerate.
bool grid_plane(const double x[3], const double y[3], const double z[3], double dx, Plane &p);
// Pre-fill with MISSING and fill every admissible triangle.
void grid_triangles(GridCtx &g);
// Quintic: derivative estimates (before grid_triangles), then per-triangle fill.
void grid_quintic_prepare(GridCtx &g);
void grid_quintic_triangle(GridCtx &g, const KWO_LONG v[3]);
// Extrapolation beyond the boundary list (after grid_triangles).
void grid_extrapolate(GridCtx &g, const KWO_LONG *list, KWO_MEMINT count);

}  // namespace kwo_geometry

#endif
