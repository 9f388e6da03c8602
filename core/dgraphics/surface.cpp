// Surface plots: the default 3-D view from AX and AZ, the view order shared
// with the shaded rendering, and SURFACE's wire mesh (plain, with skirts, or
// as lego boxes) with hidden lines removed by an upper and a lower floating
// horizon kept per device column cell.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "shade_int.h"

namespace kwo_dg {

// Builds the transform t, stored by rows and applied to column vectors. t0 sends (x, y, z) to (x,
// z, -y), so data z points up the screen and y runs into depth; the turn by az about the vertical
// comes next and the tilt by ax last. The three rows are then scaled to the region.
void surface_default_transform(float ax_deg, float az_deg, const float xr[2], const float yr[2], const float zr[2],
                               double t[16]) {
  const double ax = ax_deg * 0.017453292f, az = az_deg * 0.017453292f;
  const double t0[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  const double ry[16] = {std::cos(az), 0, std::sin(az), 0, 0, 1, 0, 0, -std::sin(az), 0, std::cos(az), 0, 0, 0, 0, 1};
  const double rx[16] = {1, 0, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, 0, std::sin(ax), std::cos(ax), 0, 0, 0, 0, 1};
  auto mul = [](const double *a, const double *b, double *o) {
    // The product is built aside and copied at the end, so o may be the same array as a or b.
    double r[16];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double s = 0;
        for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
        r[4 * i + j] = s;
      }
    std::memcpy(o, r, sizeof r);
  };
  double tmp[16];
  mul(ry, t0, tmp);
  mul(rx, tmp, t);
  // Fit the projected unit cube into the region, depth first.
  const float *reg[3] = {xr, yr, zr};
  // Each output axis is fitted by itself: find the range of the eight projected corners, then
  // scale and shift that row. With a range of -0.5 to 1.5 and a region of 0.1 to 0.9, m is 0.4 and
  // the shift adds 0.3, so the ends land on 0.1 and 0.9.
  for (int k = 2; k >= 0; --k) {
    double lo = 0, hi = 0;
    for (int c = 0; c < 8; ++c) {
      const double p[3] = {static_cast<double>((c & 1) ? xr[1] : xr[0]), static_cast<double>((c & 2) ? yr[1] : yr[0]),
                           (c & 4) ? 1.0 : 0.0};
      const double v = t[4 * k] * p[0] + t[4 * k + 1] * p[1] + t[4 * k + 2] * p[2] + t[4 * k + 3];
      if (c == 0 || v < lo) lo = v;
      if (c == 0 || v > hi) hi = v;
    }
    // A row without extent, or with NaN limits, is left unscaled, which avoids dividing by zero.
    if (!(hi > lo)) continue;
    const double m = (static_cast<double>(reg[k][1]) - reg[k][0]) / (hi - lo);
    for (int c = 0; c < 3; ++c) t[4 * k + c] *= m;
    t[4 * k + 3] = t[4 * k + 3] * m + reg[k][0] - lo * m;
  }
}

// Decides in which order the grid is drawn so that near parts come first. It projects the four
// corners of the box's floor, takes the one with the largest depth value as nearest, and compares
// the two floor edges leaving it. The result is the axis rows run along, the index step on each
// axis and the first row. Both the wire mesh and the shaded surface rely on it.
SurfaceView surface_view_order(const SurfaceGrid &g) {
  double cx[4], cy[4], cz[4];
  for (int n = 3; n >= 0; --n) {
    // Bit 0 of n picks the x end and bit 1 the y end, so v ^ 1 below is the neighbour along x and
    // v ^ 2 the neighbour along y.
    const double p[3] = {g.xcr[n % 2], g.ycr[n / 2], g.zcr[0]};
    const double *m = g.m;
    double x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
    double y = m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7];
    double z = m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11];
    const double w = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
    // Perspective division. A zero w has no projected position, so it is an error.
    if (w != 1.0) {
      if (w == 0.0) KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_LONGJMP);
      x /= w, y /= w, z /= w;
    }
    cx[n] = x, cy[n] = y, cz[n] = z;
  }
  // The strict comparison lets the higher number win a tie; when all depths are equal, as in a
  // view from straight above, corner 3 is chosen.
  int v = 3;
  for (int n = 2; n >= 0; --n)
    if (cz[n] > cz[v]) v = n;
  auto dist = [&](int a, int b) {
    return std::sqrt((cx[a] - cx[b]) * (cx[a] - cx[b]) + (cy[a] - cy[b]) * (cy[a] - cy[b]) +
                     (cz[a] - cz[b]) * (cz[a] - cz[b]));
  };
  // C is the projected length of the x edge and F that of the y edge.
  const double C = dist(v, v ^ 1), F = dist(v, v ^ 2);
  const double d0 = cz[v], d1 = cz[v ^ 1], d2 = cz[v ^ 2];
  // Comparisons with a NaN count as true.
  auto le = [](double a, double b) { return !(a > b); };
  // The edges are compared at equal distance from the near corner, by interpolating on the longer
  // one. Rows run along y when the x edge recedes at least as fast. With d0 = 1, C = 1, d1 = 0.4,
  // F = 2 and d2 = 0.2, the y edge is at 0.6 at distance 1, and 0.4 <= 0.6 gives rows along y.
  bool along_y;
  if (C == 0 || F == 0 || (C == F && le(d1, d2)))
    along_y = true;
  else if (F > C)
    along_y = le(d1, d0 + (d2 - d0) * C / F);
  else if (C > F)
    along_y = le(d0 + (d1 - d0) * F / C, d2);
  else
    along_y = std::isnan(C) || std::isnan(F);
  SurfaceView r;
  r.major = along_y ? 1 : 0;
  // A near corner at the high end of an axis means stepping downwards from it.
  r.dx = (v & 1) ? -1 : 1;
  r.dy = (v & 2) ? -1 : 1;
  // The corner was chosen in axis coordinates but the steps count grid indices. A reversed axis
  // range flips the direction, and so does a decreasing coordinate vector; the two together
  // cancel.
  if (g.xcr[0] > g.xcr[1]) r.dx = -r.dx;
  if (g.x_decreasing) r.dx = -r.dx;
  if (g.ycr[0] > g.ycr[1]) r.dy = -r.dy;
  if (g.y_decreasing) r.dy = -r.dy;
  const int other_dir = r.major == 0 ? r.dy : r.dx;
  const long long other_n = r.major == 0 ? g.ny : g.nx;
  // The start belongs to the axis across the rows; callers work out the near end along a row from
  // the step themselves.
  r.start = other_dir > 0 ? 0 : other_n - 1;
  return r;
}

}  // namespace kwo_dg

namespace {

using kwo_dg::SurfaceGrid;
using kwo_dg::SurfaceMesh;
using kwo_dg::SurfaceView;

constexpr int kCells = 2048;
// Starting values that any device y lies beyond, so the first line through a cell is visible.
// horizon_segment also compares against them exactly to recognise a cell nothing has touched.
constexpr float kUnsetUp = -3.4028235e38f, kUnsetLo = 3.4028235e38f;

struct Pt {
  float x, y, z;
};

// The floating horizons and the drawing context of one mesh.
struct Horizon {
  // For each cell, the largest and the smallest y drawn so far. A new line shows only where it
  // goes above up or below lo.
  std::vector<float> up, lo;
  // Device columns per cell, at least 1, as cell divides by it.
  long r;
  // Bit 0x1 skips the upper horizon's pass and bit 0x2 the lower one's.
  int flags;
  KWO_GR_ATTR *attr;
  KWO_LONG *clip;
  bool zbuf;

  long cell(long x) const {
    long c = x / r;
    return c < 0 ? 0 : (c >= kCells ? kCells - 1 : c);
  }
};

// Truncates after limiting the value to the range of a 32-bit integer, where the cast is defined;
// NaN gives 0. Callers wanting rounding add 0.5 first.
inline KWO_LONG to_int(double v) {
  if (!(v == v)) return 0;
  v = std::max(-2147483000.0, std::min(2147483000.0, v));
  return static_cast<KWO_LONG>(std::trunc(v));
}

// Draws one visible piece in device coordinates. It sets the colour in the shared attributes and
// leaves it there.
void draw(const Horizon &h, KWO_LONG x0, KWO_LONG y0, float z0, KWO_LONG x1, KWO_LONG y1, float z1, KWO_LONG colour) {
  KWO_GR_PT a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  a.i.x = x0, a.i.y = y0, a.i.z = z0, a.i.h = 1.0f;
  b.i.x = x1, b.i.y = y1, b.i.z = z1, b.i.h = 1.0f;
  h.attr->color = colour;
  KWO_GraphDrawLine(&a, &b, h.attr, KWO_COORD_IDEVICE, 0);
}

// Draws the visible parts of the segment p0-p1 against the two horizons
// and, with update, raises them.
void horizon_segment(Horizon &h, Pt p0, Pt p1, bool update, const KWO_LONG colour[2]) {
  // The cell walk below only goes to the right, so the ends are put in order of x.
  if (p0.x > p1.x) std::swap(p0, p1);
  KWO_GR_PT a, b, *pa = &a, *pb = &b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  a.i.x = to_int(p0.x + 0.5), a.i.y = to_int(p0.y + 0.5);
  b.i.x = to_int(p1.x + 0.5), b.i.y = to_int(p1.y + 0.5);
  // A segment wholly outside the clip rectangle draws nothing and leaves the horizons as they are.
  if (h.clip && !KWO_GraphClipLine(&pa, &pb, h.clip[0], h.clip[1], h.clip[2], h.clip[3])) return;
  const KWO_LONG x0 = pa->i.x, y0 = pa->i.y, x1 = pb->i.x, y1 = pb->i.y;
  double za = 0, zc = 0;
  if (h.zbuf) {
    // Depth as a straight line in x, taken from the ends before clipping, so a clipped piece keeps
    // the right depths. A vertical segment uses the depth of p0 throughout.
    za = p1.x != p0.x ? (static_cast<double>(p1.z) - p0.z) / (static_cast<double>(p1.x) - p0.x) : 0.0;
    zc = p0.z - za * p0.x;
  }
  auto depth = [&](double x) { return static_cast<float>(za * x + zc); };
  const long v = h.cell(x0), w = h.cell(x1);
  // s is the change in y per cell, not per column; dividing by h.r in the next test gives the
  // slope per column.
  const double s = v != w ? static_cast<double>(y1 - y0) / static_cast<double>(w - v) : 0.0;
  const bool steep = std::fabs(s) / static_cast<double>(h.r) > 8;
  KWO_LONG *keep = h.attr->clip;
  // The segment is already clipped, so the attributes' own rectangle is taken out while drawing.
  // The function has no return between here and the line that puts it back.
  h.attr->clip = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0 && (h.flags & 0x1)) continue;
    if (pass == 1 && (h.flags & 0x2)) continue;
    std::vector<float> &H = pass == 0 ? h.up : h.lo;
    const float unset = pass == 0 ? kUnsetUp : kUnsetLo;
    const KWO_LONG col = colour[pass];
    auto beyond_eq = [&](double y, double hv) { return pass == 0 ? y >= hv : y <= hv; };
    auto beyond = [&](double y, double hv) { return pass == 0 ? y > hv : y < hv; };
    // Both ends fall in one cell, so a single horizon value decides. On the upper pass with the
    // horizon at 100, a segment from 90 to 120 is drawn from 100 to 120 and raises the horizon to
    // 120. The start counts as visible when it touches the horizon; the end must pass it.
    if (v == w) {
      const double hv = H[static_cast<size_t>(v)];
      const bool sv = beyond_eq(y0, hv), ev = beyond(y1, hv);
      auto zat = [&](double yy) {
        return y1 == y0 ? depth(x0) : static_cast<float>(depth(x0) + (depth(x1) - depth(x0)) * (yy - y0) / (y1 - y0));
      };
      if (!sv && !ev) continue;
      if (ev && !sv) {
        draw(h, x0, to_int(hv), zat(hv), x1, y1, depth(x1), col);
        if (update) H[static_cast<size_t>(v)] = static_cast<float>(y1);
      } else if (sv && !ev) {
        draw(h, x0, y0, depth(x0), x0, to_int(hv), zat(hv), col);
        if (update) H[static_cast<size_t>(v)] = static_cast<float>(y0);
      } else {
        draw(h, x0, y0, depth(x0), x1, y1, depth(x1), col);
        if (update) H[static_cast<size_t>(v)] = static_cast<float>(beyond(y1, y0) ? y1 : y0);
      }
      continue;
    }
    bool vis = beyond_eq(y0, H[static_cast<size_t>(v)]);
    KWO_LONG rx = x0, ry = y0;
    double yacc = y0, yprev = y0;
    // Steps cell by cell, opening a run where the line comes out from behind the horizon and
    // drawing it where the line goes back. rx and ry hold the start of the open run.
    for (long e = v + 1; e <= w; ++e) {
      yacc += s;
      const double ye = std::trunc(yacc + 0.5);
      const double he = H[static_cast<size_t>(e)], hp = H[static_cast<size_t>(e - 1)];
      const bool now = beyond_eq(ye, he);
      if (now == vis) {
        if (now && update) H[static_cast<size_t>(e)] = static_cast<float>(ye);
      } else if (now) {
        // The run starts at whichever of the two cells has the smaller gap between line and
        // horizon.
        const bool at_prev = std::fabs(he - ye) > std::fabs(hp - (ye - s));
        rx = static_cast<KWO_LONG>(h.r * (at_prev ? e - 1 : e));
        // Finds the y where the line and the horizon cross between the two cells. With the line
        // going from 10 to 20 and the horizon from 14 to 12, den is -12 and the crossing is at 160
        // / 12, truncated to 13.
        if (hp != unset && he != unset) {
          const double den = (he - hp) - (ye - yprev);
          if (den != 0) {
            ry = to_int((yprev * he - hp * ye) / den);
          } else {
            // Parallel lines: the cell's end point.
            rx = static_cast<KWO_LONG>(h.r * e);
            ry = to_int(ye);
          }
        } else {
          // The line was hidden at the previous cell, so hp must be set and only he can be unset.
          // Its huge gap makes at_prev true, and the run starts at hp.
          ry = to_int(at_prev ? hp : he);
        }
        if (update) H[static_cast<size_t>(e)] = static_cast<float>(ye);
      } else {
        // A steep line can go far past the horizon within one cell, so its run ends at the
        // horizon's y instead of its own.
        const KWO_LONG ex = static_cast<KWO_LONG>(h.r * e), ey = steep ? to_int(he) : to_int(ye);
        draw(h, rx, ry, depth(rx), ex, ey, depth(ex), col);
      }
      vis = now;
      yprev = ye;
    }
    // A run still open at the last cell is drawn to the segment's exact end.
    if (vis) draw(h, rx, ry, depth(rx), x1, y1, depth(x1), col);
  }
  h.attr->clip = keep;
}

}  // namespace

namespace kwo_dg {

// Transforms the grid once, then passes each mesh line to horizon_segment from the nearest row to
// the farthest. The order is essential: a line is tested only against what was drawn before it, so
// a far line drawn early would show through.
void surface_draw_mesh(const SurfaceGrid &g, const SurfaceMesh &o, KWO_GR_ATTR *attr) {
  KWO_GR_DEVICE *dev = require_device();
  Horizon h;
  // Rounds up so that 2048 cells cover the whole width: 5000 columns give 3 per cell, 640 give 1.
  h.r = (static_cast<long>(dev->x_vsize) + kCells - 1) / kCells;
  if (h.r < 1) h.r = 1;
  h.up.assign(kCells, kUnsetUp);
  h.lo.assign(kCells, kUnsetLo);
  h.flags = o.flags;
  h.attr = attr;
  h.zbuf = (dev->flags & KWO_GR_ZBUFFER) != 0;
  // Static storage shared by all calls and refilled here; the horizons point to it when no clip
  // rectangle is set.
  static KWO_LONG whole[4];
  whole[0] = whole[1] = 0;
  whole[2] = dev->x_vsize - 1;
  whole[3] = dev->y_vsize - 1;
  h.clip = attr->clip ? attr->clip : whole;
  const SurfaceView vw = surface_view_order(g);
  const long long nx = g.nx, ny = g.ny;
  const size_t npts = checked_size("SURFACE grid", {nx, ny});
  // Every valid point transformed once.
  std::vector<Pt> pts(npts);
  std::vector<char> ok(npts, 0);
  double zmin = 0;
  bool any = false;
  for (long long j = 0; j < ny; ++j)
    for (long long i = 0; i < nx; ++i) {
      const size_t k = static_cast<size_t>(j * nx + i);
      const double zv = g.z[k];
      if (!g.valid(zv)) continue;
      double d[3];
      g.to_device(static_cast<double>(i), static_cast<double>(j), zv, d);
      pts[k] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
      ok[k] = 1;
      // The lowest valid value serves as the floor of the lego boxes when no skirt is given.
      if (!any || zv < zmin) zmin = zv;
      any = true;
    }
  const bool lego = (o.flags & 0x10) != 0;
  // The huge default is never plotted: without a given skirt only lego drawing uses the value, and
  // the next line replaces it there.
  double skirt = o.skirt_given ? o.skirt : 1.7976931348623157e308;
  if (lego && !o.skirt_given) skirt = zmin;
  const bool skirted = o.skirt_given;
  auto at = [&](double i, double j, double zv) {
    double d[3];
    g.to_device(i, j, zv, d);
    return Pt{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
  };
  auto idx = [&](long long i, long long j) { return static_cast<size_t>(j * nx + i); };
  // Given shades colour both sides of the surface alike; otherwise the upper and lower horizons
  // have their own colours.
  auto shade_pair = [&](size_t k, KWO_LONG c[2]) {
    if (o.shades)
      c[0] = c[1] = o.shades[k];
    else
      c[0] = o.colour[0], c[1] = o.colour[1];
  };
  const KWO_LONG *pair = o.colour;
  // The two front edges meeting at the nearest corner.
  const long long i0 = vw.dx > 0 ? 0 : nx - 1, j0 = vw.dy > 0 ? 0 : ny - 1;
  if (skirted || lego) {
    // A lego box spans index i to i + 1. Without coordinate vectors, 5 points make 5 boxes over 0
    // to 5, so the near corner may lie one past the last index. With vectors the last point only
    // closes a box, leaving 4.
    const bool move = lego && !g.has_xy;
    const long long ci = move && vw.dx < 0 ? i0 + 1 : i0, cj = move && vw.dy < 0 ? j0 + 1 : j0;
    const long long sy = move ? ny : ny - 1, sx = move ? nx : nx - 1;
    // The bottom edge of the skirt updates the horizons, while the uprights below pass false and
    // so hide nothing drawn later.
    horizon_segment(h, at(static_cast<double>(ci), static_cast<double>(cj), skirt),
                    at(static_cast<double>(ci), static_cast<double>(cj + sy * vw.dy), skirt), true, pair);
    for (long long t = 0; t < ny; ++t) {
      const long long j = j0 + t * vw.dy;
      // With coordinate vectors the last row and column carry no box of their own, so they get no
      // upright.
      if (lego && g.has_xy && (i0 == nx - 1 || j == ny - 1)) continue;
      if (ok[idx(i0, j)])
        horizon_segment(h, at(static_cast<double>(i0), static_cast<double>(j), skirt), pts[idx(i0, j)], false, pair);
    }
    horizon_segment(h, at(static_cast<double>(ci), static_cast<double>(cj), skirt),
                    at(static_cast<double>(ci + sx * vw.dx), static_cast<double>(cj), skirt), true, pair);
    for (long long t = 0; t < nx; ++t) {
      const long long i = i0 + t * vw.dx;
      if (lego && g.has_xy && (i == nx - 1 || j0 == ny - 1)) continue;
      if (ok[idx(i, j0)])
        horizon_segment(h, at(static_cast<double>(i), static_cast<double>(j0), skirt), pts[idx(i, j0)], false, pair);
    }
  }
  // Rows away from the viewer; points along each row from its near end.
  const bool along_x = vw.major == 0;
  const long long nrows = along_x ? ny : nx, nmaj = along_x ? nx : ny;
  const int drow = along_x ? vw.dy : vw.dx, dmaj = along_x ? vw.dx : vw.dy;
  const long long kstart = dmaj > 0 ? 0 : nmaj - 1;
  auto grid_ij = [&](long long row, long long k, long long &i, long long &j) {
    if (along_x)
      i = k, j = row;
    else
      i = row, j = k;
  };
  Pt prev_far{};
  bool have_prev_far = false;
  for (long long q = 0; q < nrows; ++q) {
    const long long row = vw.start + q * drow;
    const bool last_row = q == nrows - 1;
    if (lego) {
      for (long long t = 0; t < nmaj; ++t) {
        long long i, j;
        grid_ij(row, kstart + t * dmaj, i, j);
        const size_t k = idx(i, j);
        if (!ok[k] || (g.has_xy && (i == nx - 1 || j == ny - 1))) continue;
        const double zv = g.z[k];
        // Corner 0 nearest, 1 a step along the rows, 2 a step across, 3 farthest.
        const double ni = vw.dx > 0 ? i : i + 1, nj = vw.dy > 0 ? j : j + 1;
        const double si = vw.dx > 0 ? 1 : -1, sj = vw.dy > 0 ? 1 : -1;
        double ci[4], cj[4];
        ci[0] = ni, cj[0] = nj;
        if (along_x) {
          ci[1] = ni + si, cj[1] = nj, ci[2] = ni, cj[2] = nj + sj;
        } else {
          ci[1] = ni, cj[1] = nj + sj, ci[2] = ni + si, cj[2] = nj;
        }
        ci[3] = ni + si, cj[3] = nj + sj;
        Pt c[8];
        // Points 0 to 3 are the box's base at the skirt height and 4 to 7 the same corners at the
        // data value.
        for (int n = 0; n < 4; ++n) c[n] = at(ci[n], cj[n], skirt), c[n + 4] = at(ci[n], cj[n], zv);
        KWO_LONG col[2];
        shade_pair(k, col);
        // Three uprights, then the four edges of the top. The upright at the farthest corner, 3 to
        // 7, is left out.
        static const int edges[7][2] = {{0, 4}, {1, 5}, {2, 6}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
        for (const auto &e : edges) horizon_segment(h, c[e[0]], c[e[1]], true, col);
      }
      if (KWO_BailOut(0)) return;
      continue;
    }
    // Row lines.
    for (long long t = 0; t + 1 < nmaj; ++t) {
      long long i, j, i2, j2;
      grid_ij(row, kstart + t * dmaj, i, j);
      grid_ij(row, kstart + (t + 1) * dmaj, i2, j2);
      const size_t a = idx(i, j), b = idx(i2, j2);
      // A line needs both its points, so an invalid point leaves a gap.
      if (!ok[a] || !ok[b]) continue;
      KWO_LONG col[2];
      shade_pair(a, col);
      horizon_segment(h, pts[a], pts[b], true, col);
    }
    // The far end of each row gets an upright down to the skirt, joined to the previous row's
    // foot, so the skirt's far side grows with the rows.
    if (skirted) {
      long long i, j;
      grid_ij(row, kstart + (nmaj - 1) * dmaj, i, j);
      const Pt far = at(static_cast<double>(i), static_cast<double>(j), skirt);
      if (ok[idx(i, j)]) horizon_segment(h, pts[idx(i, j)], far, true, pair);
      if (have_prev_far) horizon_segment(h, far, prev_far, true, pair);
      prev_far = far;
      have_prev_far = true;
    }
    // Cross lines to the next row, or the last row's skirt.
    long long first_valid = -1, last_valid = -1;
    for (long long t = 0; t < nmaj; ++t) {
      long long i, j;
      grid_ij(row, kstart + t * dmaj, i, j);
      const size_t a = idx(i, j);
      if (!ok[a]) continue;
      if (first_valid < 0) first_valid = t;
      last_valid = t;
      KWO_LONG col[2];
      shade_pair(a, col);
      if (last_row) {
        // The last row has no next row to join, so its points drop to the skirt instead. Bit 0x8
        // in the branch below leaves out the cross lines.
        if (skirted) horizon_segment(h, pts[a], at(static_cast<double>(i), static_cast<double>(j), skirt), true, col);
      } else if (!(o.flags & 0x8)) {
        long long i2, j2;
        grid_ij(row + drow, kstart + t * dmaj, i2, j2);
        const size_t b = idx(i2, j2);
        if (ok[b]) horizon_segment(h, pts[a], pts[b], true, col);
      }
    }
    // The last row's skirt bottom, from its first valid point to its last.
    if (last_row && skirted && first_valid >= 0 && last_valid > first_valid) {
      long long i, j, i2, j2;
      grid_ij(row, kstart + first_valid * dmaj, i, j);
      grid_ij(row, kstart + last_valid * dmaj, i2, j2);
      horizon_segment(h, at(static_cast<double>(i), static_cast<double>(j), skirt),
                      at(static_cast<double>(i2), static_cast<double>(j2), skirt), true, pair);
    }
    if (KWO_BailOut(0)) return;
  }
}

}  // namespace kwo_dg
