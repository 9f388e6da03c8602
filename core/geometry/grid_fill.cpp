// TRIGRID's triangle fill: each triangle's covered grid rows and their
// column ranges (with a small tolerance on a regular grid, exactly on
// explicit coordinates), filled with the plane through its vertices, through
// the map projection's clipping, or with the quintic patch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/grid_int.h"

namespace kwo_geometry {

// Complex values are stored as real and imaginary pairs, so node i starts at element 2 * i. The
// default branch reads a double complex.
double GridCtx::zre(KWO_MEMINT i) const {
  switch (ctype) {
    case TYP_FLOAT: return reinterpret_cast<const float *>(Z)[i];
    case TYP_DOUBLE: return reinterpret_cast<const double *>(Z)[i];
    case TYP_COMPLEX: return reinterpret_cast<const float *>(Z)[2 * i];
    default: return reinterpret_cast<const double *>(Z)[2 * i];
  }
}
double GridCtx::zim(KWO_MEMINT i) const {
  switch (ctype) {
    case TYP_COMPLEX: return reinterpret_cast<const float *>(Z)[2 * i + 1];
    case TYP_DCOMPLEX: return reinterpret_cast<const double *>(Z)[2 * i + 1];
    default: return 0;
  }
}
// idx counts result elements, not bytes, and is not range-checked; the scan clips rows and columns
// beforehand. For real types the imaginary part is dropped.
void GridCtx::put(KWO_MEMINT idx, double re, double im) {
  switch (ctype) {
    case TYP_FLOAT: reinterpret_cast<float *>(res)[idx] = static_cast<float>(re); break;
    case TYP_DOUBLE: reinterpret_cast<double *>(res)[idx] = re; break;
    case TYP_COMPLEX:
      reinterpret_cast<float *>(res)[2 * idx] = static_cast<float>(re);
      reinterpret_cast<float *>(res)[2 * idx + 1] = static_cast<float>(im);
      break;
    default:
      reinterpret_cast<double *>(res)[2 * idx] = re;
      reinterpret_cast<double *>(res)[2 * idx + 1] = im;
      break;
  }
}

bool grid_plane(const double x[3], const double y[3], const double z[3], double dx, Plane &p) {
  // d is twice the signed area. For x = 0, 2, 0, y = 0, 0, 2 and z = 1, 3, 5 it is 4, and the
  // plane comes out as a = 1, b = 2, c = 1. inc is the change in value from one column to the
  // next.
  const double d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (d == 0) {
    p = Plane{0, 0, z[0], 0};
    return false;
  }
  p.a = ((y[2] - y[0]) * (z[1] - z[0]) - (y[1] - y[0]) * (z[2] - z[0])) / d;
  p.b = ((x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0])) / d;
  p.c = z[0] - p.a * x[0] - p.b * y[0];
  p.inc = p.a * dx;
  return true;
}

namespace {

// First and last index of a monotonic array with values in [a, b].
bool index_range(double a, double b, const double *v, KWO_MEMINT n, KWO_MEMINT *first, KWO_MEMINT *last) {
  if (n <= 0) return false;
  // The direction is judged from the first two values alone, so the array has to be monotonic.
  const bool asc = n < 2 || v[1] > v[0];
  KWO_MEMINT f, l;
  if (asc) {
    f = std::lower_bound(v, v + n, a) - v;
    l = (std::upper_bound(v, v + n, b) - v) - 1;
  } else {
    // For descending values the roles of a and b swap. With v = 9, 6, 3, 1 and the interval 2 to
    // 7, f is 1 (value 6) and l is 2 (value 3).
    f = std::lower_bound(v, v + n, b, [](double e, double key) { return e > key; }) - v;
    l = (std::upper_bound(v, v + n, a, [](double key, double e) { return key > e; }) - v) - 1;
  }
  *first = std::max<KWO_MEMINT>(f, 0);
  *last = std::min(l, n - 1);
  return *first <= *last;
}

// Limits the value before the cast, as an out-of-range conversion is undefined. NaN gives -1, so a
// last index made from it leaves an empty range.
inline KWO_MEMINT floor_idx(double v) {
  if (!(v > -9e18)) return -1;
  if (!(v < 9e18)) return static_cast<KWO_MEMINT>(9e18);
  return static_cast<KWO_MEMINT>(std::floor(v));
}

// Vertices are ordered by y as low, middle and high. A row's span lies between the long edge, low
// to high, and the short edge on its side of the middle vertex.
struct Tri {
  double xl, yl, xm, ym, xh, yh, xmin, xmax;
  // Column span of the row at height y: (lo, hi).
  void span(double y, double &lo, double &hi) const {
    double a, b;
    if (y <= ym) {
      // A horizontal bottom edge would divide by zero below, and the whole edge is the span; the
      // upper half does the same for a flat top.
      if (ym == yl) {
        a = xl;
        b = xm;
        lo = std::min(a, b);
        hi = std::max(a, b);
        return;
      }
      a = xl + (xm - xl) * (y - yl) / (ym - yl);
    } else {
      if (yh == ym) {
        a = xm;
        b = xh;
        lo = std::min(a, b);
        hi = std::max(a, b);
        return;
      }
      a = xm + (xh - xm) * (y - ym) / (yh - ym);
    }
    // yh exceeds yl here because triangles of zero area are dropped before a Tri is built. For (0,
    // 0), (4, 2), (0, 4) at y = 1 the short edge gives 2 and the long edge 0, so the span is 0 to
    // 2.
    b = xl + (xh - xl) * (y - yl) / (yh - yl);
    // The row tolerance admits rows slightly outside the triangle, where the edges extrapolate;
    // clamping keeps the span within the triangle's width.
    a = std::clamp(a, xmin, xmax);
    b = std::clamp(b, xmin, xmax);
    lo = std::min(a, b);
    hi = std::max(a, b);
  }
};

}  // namespace

void grid_scan_triangle(const double x[3], const double y[3], GridSpan span, GridCtx &g, void *rec) {
  const double area2 = std::fabs((x[0] - x[2]) * (y[1] - y[2]) - (x[1] - x[2]) * (y[0] - y[2]));
  // This has to come before the sort: a NaN coordinate makes the area NaN, and the comparison used
  // for sorting needs ordered values.
  if (area2 == 0 || std::isnan(area2)) return;
  int o[3] = {0, 1, 2};
  std::sort(o, o + 3, [y](int a, int b) { return y[a] < y[b]; });
  Tri t{x[o[0]], y[o[0]], x[o[1]], y[o[1]], x[o[2]], y[o[2]], std::min({x[0], x[1], x[2]}),
        std::max({x[0], x[1], x[2]})};
  if (!g.yout) {
    const double ylo = std::max(t.yl, g.y0);
    const KWO_MEMINT i = static_cast<KWO_MEMINT>(std::trunc((ylo - g.y0) / g.dy));
    const double yi = g.y0 + static_cast<double>(i) * g.dy;
    // The triangle lies wholly between two grid rows and covers neither.
    if (t.yh < yi + g.dy && ylo > yi) return;
    // Row i is at or below the triangle's bottom and is kept only when within ty of it. With y0 =
    // 0, dy = 1, ty = 0.01 and a triangle from 0.3 to 2.995, first is 1 and last is floor(3.005) =
    // 3.
    KWO_MEMINT first = ylo > yi + g.ty ? i + 1 : i;
    KWO_MEMINT last = floor_idx((std::min(t.yh, g.y1) + g.ty - g.y0) / g.dy);
    first = std::max<KWO_MEMINT>(first, 0);
    last = std::min(last, g.nrows - 1);
    for (KWO_MEMINT r = first; r <= last; r++) {
      const double yr = g.y0 + static_cast<double>(r) * g.dy;
      double lo, hi;
      t.span(yr, lo, hi);
      lo = std::max(lo, g.x0);
      hi = std::min(hi, g.x1);
      if (lo > hi) continue;
      KWO_MEMINT c0 = floor_idx((lo - g.x0) / g.dx);
      // The same rule for columns: the one left of lo counts if it is within tx, otherwise the
      // next one starts the span.
      if (lo > g.x0 + static_cast<double>(c0) * g.dx + g.tx) c0++;
      KWO_MEMINT c1 = floor_idx((hi + g.tx - g.x0) / g.dx);
      c0 = std::max<KWO_MEMINT>(c0, 0);
      c1 = std::min(c1, g.ncols - 1);
      // Rows are nx elements apart in the result even when only ncols of them may be written.
      if (c1 >= c0) span(c0, c1, r * g.nx + c0, yr, g, rec);
    }
    return;
  }
  const double ylo = std::max(t.yl, g.y0), yhi = std::min(t.yh, g.y1);
  // Explicit coordinates are matched without tolerance. y0 and y1 are the lower and upper bounds
  // even if yout descends; index_range handles the direction.
  if (!(ylo < yhi)) return;
  KWO_MEMINT r0, r1;
  if (!index_range(ylo, yhi, g.yout, g.nrows, &r0, &r1)) return;
  for (KWO_MEMINT r = r0; r <= r1; r++) {
    const double yr = g.yout[r];
    double lo, hi;
    t.span(yr, lo, hi);
    lo = std::max(lo, g.x0);
    hi = std::min(hi, g.x1);
    if (lo > hi) continue;
    KWO_MEMINT c0, c1;
    if (index_range(lo, hi, g.xout, g.ncols, &c0, &c1)) span(c0, c1, r * g.nx + c0, yr, g, rec);
  }
}

namespace {

struct LinearRec {
  Plane re, im;
};

void linear_span(KWO_MEMINT first, KWO_MEMINT last, KWO_MEMINT index, double y, GridCtx &g, void *rec) {
  const auto *l = static_cast<const LinearRec *>(rec);
  if (!g.xout) {
    // The plane is evaluated once at the first column and then advanced by inc, which relies on
    // the even spacing dx. Explicit columns can be uneven, so the other branch evaluates each one.
    double vr = l->re.a * (g.x0 + static_cast<double>(first) * g.dx) + l->re.b * y + l->re.c;
    double vi = l->im.a * (g.x0 + static_cast<double>(first) * g.dx) + l->im.b * y + l->im.c;
    for (KWO_MEMINT c = first; c <= last; c++, index++) {
      g.put(index, vr, vi);
      vr += l->re.inc;
      vi += l->im.inc;
    }
  } else {
    for (KWO_MEMINT c = first; c <= last; c++, index++)
      g.put(index, l->re.a * g.xout[c] + l->re.b * y + l->re.c, l->im.a * g.xout[c] + l->im.b * y + l->im.c);
  }
}

// Fills one triangle (grid coordinates) with the plane through its values.
void fill_linear(GridCtx &g, const double x[3], const double y[3], const double zr[3], const double zi[3]) {
  LinearRec rec;
  if (!grid_plane(x, y, zr, g.dx, rec.re)) return;
  // The result can be ignored: the determinant depends on x and y only, and the call above has
  // just shown it to be nonzero.
  grid_plane(x, y, zi, g.dx, rec.im);
  grid_scan_triangle(x, y, linear_span, g, &rec);
}

// The clipping callback has no parameter for the context, so grid_triangles leaves it here for the
// length of the map_clip call. One pointer per thread keeps concurrent calls apart.
thread_local GridCtx *t_map_ctx = nullptr;

// A projected piece: scaled to grid coordinates and filled linearly, as
// one triangle, two, or a fan from the point farthest from the centroid.
void map_piece(const double *x, const double *y, const double *v, int n) {
  GridCtx &g = *t_map_ctx;
  if (n < 3) return;
  std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    // map holds offset and scale for x, then offset and scale for y.
    px[static_cast<size_t>(i)] = g.map[1] * x[i] + g.map[0];
    py[static_cast<size_t>(i)] = g.map[3] * y[i] + g.map[2];
  }
  const double zi[3] = {0, 0, 0};
  auto tri = [&](int a, int b, int c) {
    const double tx[3] = {px[static_cast<size_t>(a)], px[static_cast<size_t>(b)], px[static_cast<size_t>(c)]};
    const double ty[3] = {py[static_cast<size_t>(a)], py[static_cast<size_t>(b)], py[static_cast<size_t>(c)]};
    const double tz[3] = {v[a], v[b], v[c]};
    fill_linear(g, tx, ty, tz, zi);
  };
  if (n == 3) {
    tri(0, 1, 2);
    return;
  }
  if (n == 4) {
    tri(0, 1, 2);
    tri(0, 2, 3);
    return;
  }
  double cx = 0, cy = 0;
  for (int i = 0; i < n; i++) {
    cx += px[static_cast<size_t>(i)];
    cy += py[static_cast<size_t>(i)];
  }
  cx /= n;
  cy /= n;
  int a = 0;
  double best = -1;
  for (int i = 0; i < n; i++) {
    const double d = (px[static_cast<size_t>(i)] - cx) * (px[static_cast<size_t>(i)] - cx) +
                     (py[static_cast<size_t>(i)] - cy) * (py[static_cast<size_t>(i)] - cy);
    if (d > best) {
      best = d;
      a = i;
    }
  }
  // For n = 5 and a = 3 the fan is (3, 4, 0), (3, 0, 1), (3, 1, 2); the modulo wraps the indices
  // round the outline.
  for (int k = 1; k <= n - 2; k++) tri(a, (a + k) % n, (a + k + 1) % n);
}

}  // namespace

void grid_triangles(GridCtx &g) {
  // The fill has to come first, so that points no triangle covers keep the missing value. Without
  // it they keep what res already held.
  if (g.has_missing) {
    const KWO_MEMINT total = g.nx * g.ny;
    for (KWO_MEMINT i = 0; i < total; i++) g.put(i, g.missing, 0);
  }
  for (KWO_MEMINT t = 0; t < g.T; t++) {
    const KWO_LONG *v = g.tri + 3 * t;
    // One node outside the limits drops the whole triangle. Only the real part is tested, and a
    // NaN passes because both comparisons are false.
    if (!g.node_ok(v[0]) || !g.node_ok(v[1]) || !g.node_ok(v[2])) continue;
    const double x[3] = {g.X[v[0]], g.X[v[1]], g.X[v[2]]};
    const double y[3] = {g.Y[v[0]], g.Y[v[1]], g.Y[v[2]]};
    const double zr[3] = {g.zre(v[0]), g.zre(v[1]), g.zre(v[2])};
    if (g.map_on) {
      // The previous context is put back on normal return and on an exception, so a nested call on
      // this thread does not disturb the outer one and no pointer to a finished call remains.
      GridCtx *saved = t_map_ctx;
      t_map_ctx = &g;
      try {
        g.map_clip(x, y, zr, 3, map_piece, g.map_record);
      } catch (...) {
        t_map_ctx = saved;
        throw;
      }
      t_map_ctx = saved;
    } else if (g.quintic) {
      // Needs the derivative estimates from grid_quintic_prepare, which has to run before this
      // function. A map projection takes precedence over the quintic fill.
      grid_quintic_triangle(g, v);
    } else {
      const double zi[3] = {g.zim(v[0]), g.zim(v[1]), g.zim(v[2])};
      fill_linear(g, x, y, zr, zi);
    }
  }
}

}  // namespace kwo_geometry
