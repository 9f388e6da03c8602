// SHADE_SURF's rendering: the surface grid split into triangles shaded by
// the light source (or by given shades), painted front to back into an
// image whose per-column painted intervals hide what lies behind, then shown
// on the device; on the z-buffer device the triangles go to its fill.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "shade_int.h"

namespace {

// One grid point ready for painting. x, y and z mean something only while ok is true. s starts as
// the given shade, or as -1 when the light is still to shade the point.
struct SPt {
  double x, y, z;  // image x, y and depth
  double s;        // shade
  bool ok;
};

// Per-column painted intervals of the image.
struct Columns {
  // First and last painted row of each column, both inclusive. A column holds one interval only,
  // so rows lying between two separate spans count as painted from then on.
  std::vector<long long> low, high;
  long long w, h;
  UCHAR *img;
};

// Paints rows a to b of column x, but only where they fall outside the interval already painted,
// and then widens the interval. Earlier triangles therefore win, which is why callers must paint
// front to back. The shade runs linearly from sa at ya to sb at yb; with 100 at row 10 and 200 at
// row 20, row 15 gets 150.
void paint_column(Columns &c, long long x, long long a, long long b, double ya, double sa, double yb, double sb) {
  if (x < 0 || x >= c.w) return;
  a = std::max(a, 0LL);
  b = std::min(b, c.h - 1);
  if (a > b) return;
  // A span of no height has no slope to divide by, so it takes the flat shade sa.
  const double ds = yb > ya ? (sb - sa) / (yb - ya) : 0.0;
  auto put = [&](long long from, long long to) {
    for (long long r = from; r <= to; ++r) {
      const double s = std::trunc(sa + (static_cast<double>(r) - ya) * ds);
      c.img[static_cast<size_t>(r) * static_cast<size_t>(c.w) + static_cast<size_t>(x)] =
          static_cast<UCHAR>(s < 0 ? 0 : (s > 255 ? 255 : s));
    }
  };
  long long &lo = c.low[static_cast<size_t>(x)], &hi = c.high[static_cast<size_t>(x)];
  if (a < lo) {
    // The part above the interval stops at lo - 1, and hi is raised to cover it, so the test below
    // does not paint the same rows again.
    const long long top = std::min(b, lo - 1);
    put(a, top);
    lo = a;
    hi = std::max(hi, top);
  }
  if (b > hi) {
    put(std::max(a, hi + 1), b);
    hi = b;
  }
}

// Walks the whole columns the triangle covers and finds where its edges cross each one. The
// topmost and bottommost crossings, with their shades, bound the span given to paint_column.
void triangle_image(Columns &c, const SPt &p0, const SPt &p1, const SPt &p2) {
  const SPt *v[3] = {&p0, &p1, &p2};
  const double xmin = std::min({p0.x, p1.x, p2.x}), xmax = std::max({p0.x, p1.x, p2.x});
  const long long x0 = std::max(0LL, static_cast<long long>(std::ceil(xmin)));
  const long long x1 = std::min(c.w - 1, static_cast<long long>(std::trunc(xmax)));
  for (long long x = x0; x <= x1; ++x) {
    const double fx = static_cast<double>(x);
    double ylo = 0, yhi = 0, slo = 0, shi = 0;
    bool any = false;
    auto take = [&](double y, double s) {
      if (!any || y < ylo) ylo = y, slo = s;
      if (!any || y > yhi) yhi = y, shi = s;
      any = true;
    };
    for (int e = 0; e < 3; ++e) {
      const SPt &a = *v[e], &b = *v[(e + 1) % 3];
      // A vertical edge would divide by zero in t, so both its ends are taken, and only when it
      // lies exactly on this column.
      if (a.x == b.x) {
        if (a.x == fx) take(a.y, a.s), take(b.y, b.s);
        continue;
      }
      // Both ends of an edge count as on it, so a column through a vertex meets two edges there.
      // That does no harm, as take keeps only the extremes.
      if (fx < std::min(a.x, b.x) || fx > std::max(a.x, b.x)) continue;
      const double t = (fx - a.x) / (b.x - a.x);
      take(a.y + t * (b.y - a.y), a.s + t * (b.s - a.s));
    }
    if (!any) continue;
    // Only rows inside the span are painted: 4.2 to 4.8 becomes 5 to 4, which paint_column drops
    // as empty.
    paint_column(c, x, static_cast<long long>(std::ceil(ylo)), static_cast<long long>(std::trunc(yhi)), ylo, slo, yhi,
                 shi);
  }
}

// Hands one triangle to the z-buffer fill as separate x, y, depth and colour arrays. Painting
// order does not decide visibility here, since the depths do.
void triangle_z(KWO_GR_DEVICE *dev, KWO_GR_ATTR *attr, const SPt &p0, const SPt &p1, const SPt &p2) {
  const SPt *v[3] = {&p0, &p1, &p2};
  KWO_LONG x[3], y[3], col[3];
  float z[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = kwo_dg::clamp_long(v[k]->x);
    y[k] = kwo_dg::clamp_long(v[k]->y);
    // Depths held inside the depth range before the device converts them.
    z[k] = std::isfinite(v[k]->z) ? static_cast<float>(std::max(0.0, std::min(1.0, v[k]->z))) : 0.0f;
    col[k] = kwo_dg::shade_colour(static_cast<KWO_LONG>(v[k]->s), dev);
  }
  kwo_dg::shade_fill_z(dev, attr, x, y, z, 3, col, 0);
}

}  // namespace

namespace kwo_dg {

void shade_surf_render(const SurfaceGrid &g, KWO_VARIABLE *shades_var, KWO_LONG pixels, KWO_VARIABLE *image_out,
                       KWO_GR_ATTR *attr) {
  KWO_GR_DEVICE *dev = require_device();
  if (!dev->ops.rw_pixels) KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
  ShadeParams p = shade_activate();
  p.top = 0;
  shade_scale(p, dev);
  const bool zdev = (dev->flags & KWO_GR_ZBUFFER) != 0;
  const long long nx = g.nx, ny = g.ny;
  const size_t npts = checked_size("SHADE_SURF grid", {nx, ny});
  // The image's extent on the device.
  long long ox = 0, oy = 0, w = dev->x_size, h = dev->y_size, gf = 1;
  if (!zdev) {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // Projects the eight corners of the data box to bound the image; the bits of c pick the x, y
    // and z ends, so c = 5 is the last x, the first y and the upper z.
    for (int c = 0; c < 8; ++c) {
      double zc = (c & 4) ? g.zcr[1] : g.zcr[0];
      // On a logarithmic axis zcr holds exponents while to_device takes data values, so 2 becomes
      // 100.
      if (g.zlog) zc = std::pow(10.0, zc);
      double d[3];
      g.to_device((c & 1) ? static_cast<double>(nx - 1) : 0.0, (c & 2) ? static_cast<double>(ny - 1) : 0.0, zc, d);
      if (c == 0 || d[0] < xmin) xmin = d[0];
      if (c == 0 || d[0] > xmax) xmax = d[0];
      if (c == 0 || d[1] < ymin) ymin = d[1];
      if (c == 0 || d[1] > ymax) ymax = d[1];
    }
    // One infinite bound makes the sum infinite or NaN, so a single test covers all four.
    if (!std::isfinite(xmin + xmax + ymin + ymax)) KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_LONGJMP);
    xmin = std::max(0.0, xmin), ymin = std::max(0.0, ymin);
    const bool scalable = (dev->flags & KWO_GR_SCALABLE_PIXELS) != 0;
    if (!scalable) {
      xmax = std::min(xmax, static_cast<double>(dev->x_vsize - 1));
      ymax = std::min(ymax, static_cast<double>(dev->y_vsize - 1));
    }
    // A scalable device is not cut at its visible size, so this limit keeps the conversions to
    // integers in range.
    xmax = std::min(xmax, 1e9), ymax = std::min(ymax, 1e9);
    ox = static_cast<long long>(xmin), oy = static_cast<long long>(ymin);
    w = static_cast<long long>(xmax) - ox + 1;
    h = static_cast<long long>(ymax) - oy + 1;
    // A box with no pixels on the device ends the call here, with nothing drawn and image_out left
    // as it was.
    if (w < 1 || h < 1) return;
    const long long big = std::max(w, h);
    if (scalable && pixels > 0 && big > pixels) {
      // Rounds the reduction factor up so that the longer side fits in pixels: 10000 against 400
      // gives 25 and a side of 400. A short side of 10 would then divide to 0, hence the minimum
      // of 1 below.
      gf = (big + pixels - 1) / pixels;
      w /= gf, h /= gf, ox /= gf, oy /= gf;
      w = std::max(w, 1LL), h = std::max(h, 1LL);
    }
  }
  // Given shades replace the lighting.
  Temps temps;
  const KWO_LONG *given = nullptr;
  if (shades_var) {
    if (!(shades_var->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, shades_var, MSG_LONGJMP);
    KWO_VARIABLE *s = temps.conv(shades_var, TYP_LONG);
    // Extra shades are accepted; too few would make the point loop read past the array.
    if (static_cast<size_t>(s->value.arr->n_elts) < npts) KWO_Message(KWO_M_SHADE_BADSHADES, MSG_LONGJMP);
    given = reinterpret_cast<const KWO_LONG *>(s->value.arr->data);
    p.method = 2;
  }
  // Every point in image coordinates, with its depth and validity.
  std::vector<SPt> pt(npts);
  std::vector<float> nrm;  // normalised device coordinates for the normals
  if (!given) nrm.assign(3 * npts, 0.0f);
  const double gdiv = static_cast<double>(gf);
  for (long long j = 0; j < ny; ++j)
    for (long long i = 0; i < nx; ++i) {
      const size_t k = static_cast<size_t>(j * nx + i);
      SPt &q = pt[k];
      q.ok = g.valid(g.z[k]);
      q.s = given ? given[k] : -1;
      if (!q.ok) continue;
      double d[3];
      g.to_device(static_cast<double>(i), static_cast<double>(j), g.z[k], d);
      // Depth is not tested here: the image never uses it for hiding, and triangle_z replaces a
      // depth that is not finite.
      if (!std::isfinite(d[0]) || !std::isfinite(d[1])) {
        q.ok = false;
        continue;
      }
      // The normals use the position before it is clamped to the image, so points pushed to the
      // border do not bend the lighting.
      if (!given) {
        nrm[3 * k] = static_cast<float>(d[0] / dev->x_vsize);
        nrm[3 * k + 1] = static_cast<float>(d[1] / dev->y_vsize);
        nrm[3 * k + 2] = static_cast<float>(d[2]);
      }
      // Device position to image position: 500 with a factor of 4 and an origin of 25 gives 100.
      // The clamp holds stray points on the image's border.
      q.x = std::max(0.0, std::min(static_cast<double>(w - 1), d[0] / gdiv - static_cast<double>(ox)));
      q.y = std::max(0.0, std::min(static_cast<double>(h - 1), d[1] / gdiv - static_cast<double>(oy)));
      // The z-buffer fill takes device coordinates, so the image position is replaced.
      if (zdev) q.x = d[0], q.y = d[1];
      q.z = d[2];
    }
  // Light shading: each vertex sums the normals of its valid cells.
  if (!given) {
    std::vector<float> sum(3 * npts, 0.0f);
    std::vector<int> cnt(npts, 0);
    for (long long j = 0; j + 1 < ny; ++j)
      for (long long i = 0; i + 1 < nx; ++i) {
        // The corners go round the cell's outline. In storage order the polygon would cross itself
        // and its normal would be wrong.
        const size_t c4[4] = {static_cast<size_t>(j * nx + i), static_cast<size_t>(j * nx + i + 1),
                              static_cast<size_t>((j + 1) * nx + i + 1), static_cast<size_t>((j + 1) * nx + i)};
        float poly[4][3];
        size_t used[4];
        int k = 0;
        for (size_t c : c4)
          if (pt[c].ok) {
            std::memcpy(poly[k], &nrm[3 * c], sizeof poly[k]);
            used[k++] = c;
          }
        if (k < 3) continue;
        float n[3];
        if (shade_polygon_normal(poly, k, n) <= 0) continue;
        for (int q = 0; q < k; ++q) {
          for (int a = 0; a < 3; ++a) sum[3 * used[q] + a] += n[a];
          ++cnt[used[q]];
        }
      }
    for (size_t k = 0; k < npts; ++k) {
      // cnt only tells whether any cell contributed; the sum is scaled to unit length, not divided
      // by it. A vertex without a contribution keeps the shade -1, which paint_column clamps to 0.
      if (!pt[k].ok || !cnt[k]) continue;
      float *n = &sum[3 * k];
      const double l2 = static_cast<double>(n[0]) * n[0] + static_cast<double>(n[1]) * n[1] + static_cast<double>(n[2]) * n[2];
      if (l2 > 0 && l2 != 1.0)
        for (int a = 0; a < 3; ++a) n[a] = static_cast<float>(n[a] / std::sqrt(l2));
      // Normals are turned to a z that is not negative, so both sides of the surface are lit
      // alike.
      if (n[2] < 0)
        for (int a = 0; a < 3; ++a) n[a] = -n[a];
      pt[k].s = shade_vertex(p, n, pt[k].z);
    }
  }
  // Rows front to back, triangles of each cell between two rows.
  TmpOwner image;
  Columns cols;
  if (!zdev) {
    cols.img = make_byte_image(image, "SHADE_SURF image", w, h, 1);
    KWO_PLOT_COM *pc = KWO_PlotComAddr();
    if (pc->background != 0)
      std::memset(cols.img, static_cast<int>(pc->background & 0xFF), checked_size("SHADE_SURF image", {w, h}));
    cols.w = w, cols.h = h;
    // Sets an empty interval. With h = 100 it is 99 to 0; a first span of 10 to 20 passes a < lo,
    // is painted whole and leaves 10 to 20.
    cols.low.assign(static_cast<size_t>(w), h - 1);
    cols.high.assign(static_cast<size_t>(w), 0);
  }
  const SurfaceView vw = surface_view_order(g);
  const bool along_x = vw.major == 0;
  const long long nrows = along_x ? ny : nx, nmaj = along_x ? nx : ny;
  const int drow = along_x ? vw.dy : vw.dx, dmaj = along_x ? vw.dx : vw.dy;
  const long long kstart = dmaj > 0 ? 0 : nmaj - 1;
  // Maps a row and a position along it to the stored point, so the loops below need not know which
  // grid axis the rows follow.
  auto at = [&](long long row, long long k) -> const SPt & {
    return along_x ? pt[static_cast<size_t>(row * nx + k)] : pt[static_cast<size_t>(k * nx + row)];
  };
  auto tri = [&](const SPt &a, const SPt &b, const SPt &c) {
    if (zdev)
      triangle_z(dev, attr, a, b, c);
    else
      triangle_image(cols, a, b, c);
  };
  // On the Z device the triangles are queued and drawn together over the
  // thread pool; an error drops the queue.
  ZBatch batch(zdev);
  for (long long q = 0; q + 1 < nrows; ++q) {
    const long long ra = vw.start + q * drow, rb = ra + drow;
    for (long long t = 0; t + 1 < nmaj; ++t) {
      const long long k = kstart + t * dmaj, k1 = k + dmaj;
      const SPt &a0 = at(ra, k), &a1 = at(ra, k1), &b0 = at(rb, k), &b1 = at(rb, k1);
      // Four valid corners give two triangles sharing the diagonal a1-b0, with the one at the near
      // corner a0 first. Three give one triangle, and fewer leave a hole.
      const int n = a0.ok + a1.ok + b0.ok + b1.ok;
      if (n == 4) {
        tri(a0, a1, b0);
        tri(a1, b0, b1);
      } else if (n == 3) {
        const SPt *v[3];
        int m = 0;
        for (const SPt *s : {&a0, &a1, &b0, &b1})
          if (s->ok) v[m++] = s;
        tri(*v[0], *v[1], *v[2]);
      }
    }
    // An interrupt stops the painting but not the function: the rows done so far are still shown.
    if (KWO_BailOut(0)) break;
  }
  if (zdev) {
    batch.finish();
    mark_pending();
    return;
  }
  // Show the image at its place on the device.
  KWO_TV_REC tv;
  std::memset(&tv, 0, sizeof tv);
  tv.channel = KWO_PlotComAddr()->channel;
  tv.order = 0;
  tv.line_stride = w;
  tv.pixel_stride = 1;
  tv.elt_size = 1;
  // Sizes and origin go back to device units by the factor: 400 pixels at 25 are shown 10000 wide.
  // The size counts as given only when the image was reduced.
  tv.xsize = static_cast<KWO_LONG>(std::min<long long>(w * gf, 0x7fffffff));
  tv.ysize = static_cast<KWO_LONG>(std::min<long long>(h * gf, 0x7fffffff));
  tv.xsize_given = tv.ysize_given = static_cast<short>(gf > 1);
  dev->ops.rw_pixels(cols.img, static_cast<KWO_LONG>(ox * gf), static_cast<KWO_LONG>(oy * gf), static_cast<KWO_LONG>(w),
                     static_cast<KWO_LONG>(h), 1, &tv);
  mark_pending();
  if (image_out) KWO_VarCopy(image.release(), image_out);
}

}  // namespace kwo_dg
