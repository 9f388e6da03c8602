// TRIGRID's smooth fill: first and second derivatives estimated at the nodes
// (a global iteration over the neighbour relation, or local plane fits when
// it does not converge), a quintic patch per triangle matching values and
// derivatives at its vertices, and the extrapolation beyond the boundary
// along the edges' quintic curves and the nodes' gradients.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/grid_int.h"

namespace kwo_geometry {

namespace {

using Lists = std::vector<std::vector<KWO_LONG>>;

// Keeps l ascending and free of duplicates. Two triangles sharing an edge offer the same neighbour
// twice, and a second copy would give that neighbour double weight in the gradient sums.
void insert_sorted(std::vector<KWO_LONG> &l, KWO_LONG v) {
  auto it = std::lower_bound(l.begin(), l.end(), v);
  if (it == l.end() || *it != v) l.insert(it, v);
}

// Neighbour lists from the triangles, nodes outside the value range left out.
Lists neighbour_lists(const GridCtx &g) {
  Lists nb(static_cast<size_t>(g.N));
  for (KWO_MEMINT t = 0; t < g.T; t++) {
    const KWO_LONG *v = g.tri + 3 * t;
    for (int j = 0; j < 3; j++) {
      if (!g.node_ok(v[j])) continue;
      const KWO_LONG nx = v[(j + 1) % 3], pv = v[(j + 2) % 3];
      auto &l = nb[static_cast<size_t>(v[j])];
      if (g.node_ok(nx)) insert_sorted(l, nx);
      if (g.node_ok(pv)) insert_sorted(l, pv);
    }
  }
  return nb;
}

// Global estimate of dF/dx, dF/dy; true when it converged within 100 sweeps.
// Neighbours at distance 0 (coincident nodes) take no part.
bool global_gradients(const GridCtx &g, const Lists &nb, const std::vector<double> &F, std::vector<double> &FX,
                      std::vector<double> &FY) {
  const size_t n = static_cast<size_t>(g.N);
  FX.assign(n, 0);
  FY.assign(n, 0);
  // Each sweep corrects the gradients in place, so nodes later in the order already use the new
  // values of earlier ones. FX and FY start at zero, and after 100 sweeps the unfinished values
  // are left for the caller to overwrite.
  for (int sweep = 0; sweep < 100; sweep++) {
    double worst = 0;
    for (size_t k = 0; k < n; k++) {
      if (!g.node_ok(static_cast<KWO_MEMINT>(k))) continue;
      double sxx = 0, sxy = 0, syy = 0, rx = 0, ry = 0;
      for (KWO_LONG m : nb[k]) {
        const double dx = g.X[m] - g.X[k], dy = g.Y[m] - g.Y[k];
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d == 0) continue;
        const double w = 1 / (d * d * d);
        sxx += dx * dx * w;
        sxy += dx * dy * w;
        syy += dy * dy * w;
        const size_t mm = static_cast<size_t>(m);
        // Weighted misfit along the edge to m, zero when the values and both end gradients
        // describe one plane: for slope 2 and dx = 1 it is 1.5 * 2 - (0.5 * 2 + 2) = 0. The 2x2
        // system below turns the summed misfits into a correction of node k alone.
        const double r = (1.5 * (F[mm] - F[k]) - ((0.5 * FY[mm] + FY[k]) * dy + (0.5 * FX[mm] + FX[k]) * dx)) * w;
        rx += r * dx;
        ry += r * dy;
      }
      const double det = sxx * syy - sxy * sxy;
      // A node without neighbours, or whose neighbours lie on one line through it, gives a
      // singular system and keeps its present gradient, which is the initial zero.
      if (det == 0) continue;
      const double ddx = (syy * rx - sxy * ry) / det, ddy = (sxx * ry - sxy * rx) / det;
      // The change is measured relative to the gradient before the update. A component that is
      // still zero is measured absolutely, which avoids dividing by zero.
      const double ox = FX[k] != 0 ? FX[k] : 1, oy = FY[k] != 0 ? FY[k] : 1;
      FX[k] += ddx;
      FY[k] += ddy;
      worst = std::max({worst, std::fabs(ddx / ox), std::fabs(ddy / oy)});
    }
    if (worst <= 1e-6) return true;
  }
  return false;
}

// Plane fit to the neighbours' values at every node.
void local_gradients(const GridCtx &g, const Lists &nb, const std::vector<double> &F, std::vector<double> &FX,
                     std::vector<double> &FY) {
  const size_t n = static_cast<size_t>(g.N);
  FX.assign(n, 0);
  FY.assign(n, 0);
  for (size_t k = 0; k < n; k++) {
    if (!g.node_ok(static_cast<KWO_MEMINT>(k))) continue;
    // Normal equations of f = a * dx + b * dy + c over the neighbours. The constant c is free and
    // F[k] is not used, so the plane need not pass through the node's own value.
    double M[9] = {0}, r[3] = {0};
    for (KWO_LONG m : nb[k]) {
      const double dx = g.X[m] - g.X[k], dy = g.Y[m] - g.Y[k], f = F[static_cast<size_t>(m)];
      M[0] += dx * dx;
      M[1] += dx * dy;
      M[2] += dx;
      M[4] += dy * dy;
      M[5] += dy;
      M[8] += 1;
      r[0] += f * dx;
      r[1] += f * dy;
      r[2] += f;
    }
    M[3] = M[1];
    M[6] = M[2];
    M[7] = M[5];
    double u[3], t[3], sol[3];
    KWO_LONG64 perm[3];
    // Fewer than three neighbours, or neighbours all on one line, do not determine a plane. When
    // the inversion reports failure the node keeps a zero gradient.
    if (KWO_MatrixInvert_d(M, u, t, perm, 3) != 0) continue;
    KWO_MatrixMult_d(1, 3, 3, r, M, sol);
    FX[k] = sol[0];
    FY[k] = sol[1];
  }
}

struct QuinticRec {};

// Evaluates the current patch along one grid row. The q fields and g.P must belong to the triangle
// being scanned, so grid_quintic_triangle sets them before it starts the scan.
void quintic_span(KWO_MEMINT first, KWO_MEMINT last, KWO_MEMINT index, double y, GridCtx &g, void *) {
  const double dy = y - g.qy0;
  double x = g.x0 + static_cast<double>(first) * g.dx;
  for (KWO_MEMINT c = first; c <= last; c++, index++) {
    const double xc = g.xout ? g.xout[c] : x;
    const double dx = xc - g.qx0;
    // u is 1 at the triangle's second vertex and v is 1 at its third; both are 0 at the first.
    // Grid points slightly beyond an edge can give values outside 0 to 1, which are pulled back so
    // that the quintic is not evaluated far from its vertices.
    double u = g.qV * dx + g.qW * dy, v;
    if (u >= 1) {
      u = 1;
      v = 0;
    } else {
      v = g.qX * dx + g.qU * dy;
      if (v >= 1) {
        u = 0;
        v = 1;
      } else {
        u = std::max(u, 0.0);
        v = std::max(v, 0.0);
      }
    }
    double val = 0;
    // Nested Horner form of the sum of P[j][k] * u^j * v^k. The inner loop starts at 5 - j because
    // only terms with j + k up to 5 exist.
    for (int j = 5; j >= 0; j--) {
      double row = 0;
      for (int k = 5 - j; k >= 0; k--) row = row * v + g.P[j][k];
      val = val * u + row;
    }
    g.put(index, val, 0);
    x += g.dx;
  }
}

}  // namespace

// Fills the node derivatives that both grid_quintic_triangle and grid_extrapolate read, so it has
// to run before either. Second derivatives come from applying the gradient estimate again to the
// first derivatives.
void grid_quintic_prepare(GridCtx &g) {
  const Lists nb = neighbour_lists(g);
  const size_t n = static_cast<size_t>(g.N);
  std::vector<double> z(n);
  for (size_t i = 0; i < n; i++) z[i] = g.zre(static_cast<KWO_MEMINT>(i));
  std::vector<double> gyx;
  bool ok = global_gradients(g, nb, z, g.gx, g.gy);
  if (ok) ok = global_gradients(g, nb, g.gx, g.gxx, g.gxy);
  if (ok) ok = global_gradients(g, nb, g.gy, gyx, g.gyy);
  // One failed iteration replaces all three estimates, including those that had converged, so
  // first and second derivatives come from the same method.
  if (!ok) {
    local_gradients(g, nb, z, g.gx, g.gy);
    local_gradients(g, nb, g.gx, g.gxx, g.gxy);
    local_gradients(g, nb, g.gy, gyx, g.gyy);
  }
  // The mixed derivative was estimated twice, once from gx and once from gy, and the two need not
  // agree. The patches use a single value, so the mean is stored.
  for (size_t i = 0; i < n; i++) g.gxy[i] = (g.gxy[i] + gyx[i]) / 2;
}

void grid_quintic_triangle(GridCtx &g, const KWO_LONG v[3]) {
  const size_t p0 = static_cast<size_t>(v[0]), p1 = static_cast<size_t>(v[1]), p2 = static_cast<size_t>(v[2]);
  const double ax = g.X[p1] - g.X[p0], ay = g.Y[p1] - g.Y[p0], bx = g.X[p2] - g.X[p0], by = g.Y[p2] - g.Y[p0];
  // D is twice the signed area, and zero means a triangle without interior. The q fields are the
  // inverse of the edge matrix: edges (2, 0) and (0, 4) give D = 8, qV = 0.5 and qU = 0.25, so an
  // offset of (1, 0) has u = 0.5 and v = 0.
  const double D = ax * by - ay * bx;
  if (D == 0) return;
  g.qx0 = g.X[p0];
  g.qy0 = g.Y[p0];
  g.qV = by / D;
  g.qW = -bx / D;
  g.qX = -ay / D;
  g.qU = ax / D;
  auto Dn = [&](size_t n, double ex, double ey) { return ex * g.gx[n] + ey * g.gy[n]; };
  auto DDn = [&](size_t n, double ex, double ey) {
    return ex * ex * g.gxx[n] + 2 * ex * ey * g.gxy[n] + ey * ey * g.gyy[n];
  };
  auto Mn = [&](size_t n) { return ax * bx * g.gxx[n] + (ay * bx + ax * by) * g.gxy[n] + ay * by * g.gyy[n]; };
  const double z0 = g.zre(v[0]), z1 = g.zre(v[1]), z2 = g.zre(v[2]);
  // h, h1 and h2 are what value, slope and second derivative at the far end still lack after the
  // terms up to degree 2. The coefficients of degree 3 to 5 close these gaps: h = 1 with h1 = h2 =
  // 0 gives 10, -15 and 6, which sum to 1.
  const double h = z2 - z0 - Dn(p0, bx, by) - DDn(p0, bx, by) / 2;
  const double h1 = Dn(p2, bx, by) - Dn(p0, bx, by) - DDn(p0, bx, by);
  const double h2 = DDn(p2, bx, by) - DDn(p0, bx, by);
  const double gg = z1 - z0 - Dn(p0, ax, ay) - DDn(p0, ax, ay) / 2;
  const double g1 = Dn(p1, ax, ay) - Dn(p0, ax, ay) - DDn(p0, ax, ay);
  const double g2 = DDn(p1, ax, ay) - DDn(p0, ax, ay);
  // Used for P[1][4] and P[4][1], which cancel the fourth-degree term of the derivative across the
  // two edges at p0. The remaining cubic is fixed by the data at the edge's ends, so the
  // neighbouring triangle gets the same one. With a right angle at p0 both coefficients are 0.
  const double lambda = 5 * (ax * bx + ay * by);
  auto &P = g.P;
  for (auto &r : P)
    for (double &c : r) c = 0;
  P[0][0] = z0;
  P[0][1] = Dn(p0, bx, by);
  P[0][2] = DDn(p0, bx, by) / 2;
  P[0][3] = 10 * h - 4 * h1 + h2 / 2;
  P[0][4] = 7 * h1 - 15 * h - h2;
  P[0][5] = 6 * h - 3 * h1 + h2 / 2;
  P[1][0] = Dn(p0, ax, ay);
  P[2][0] = DDn(p0, ax, ay) / 2;
  P[3][0] = 10 * gg - 4 * g1 + g2 / 2;
  P[4][0] = 7 * g1 - 15 * gg - g2;
  P[5][0] = 6 * gg - 3 * g1 + g2 / 2;
  P[1][1] = Mn(p0);
  P[1][4] = lambda * P[0][5] / (bx * bx + by * by);
  P[4][1] = lambda * P[5][0] / (ax * ax + ay * ay);
  // At p1 the v derivative requires P[2][1] + P[3][1] = A1 and the mixed derivative 2 * P[2][1] +
  // 3 * P[3][1] = B1. The two lines below solve this pair, and A2 and B2 do the same at p2.
  const double A1 = Dn(p1, bx, by) - Dn(p0, bx, by) - P[1][1] - P[4][1];
  const double B1 = Mn(p1) - P[1][1] - 4 * P[4][1];
  P[2][1] = 3 * A1 - B1;
  P[3][1] = B1 - 2 * A1;
  const double A2 = Dn(p2, ax, ay) - Dn(p0, ax, ay) - P[1][1] - P[1][4];
  const double B2 = Mn(p2) - P[1][1] - 4 * P[1][4];
  P[1][2] = 3 * A2 - B2;
  P[1][3] = B2 - 2 * A2;
  const double E1 = DDn(p1, bx, by) / 2 - DDn(p0, bx, by) / 2 - P[1][2];
  const double E2 = DDn(p2, ax, ay) / 2 - DDn(p0, ax, ay) / 2 - P[2][1];
  const double sx = g.X[p2] - g.X[p1], sy = g.Y[p2] - g.Y[p1];
  const double V = g.qV, W = g.qW, X = g.qX, U = g.qU;
  const double bn = (2 * V - 3 * X) * sy - (2 * W - 3 * U) * sx;
  const double bo = (3 * W - 2 * U) * sx + (2 * X - 3 * V) * sy;
  // Applies the cubic cross-derivative condition to the third edge, with P[3][2] and P[2][3]
  // replaced by E1 - P[2][2] and E2 - P[2][2]. The divisor bo + bn equals minus the squared length
  // of that edge over D, so it does not vanish for a triangle with area.
  P[2][2] = (((W - 4 * U) * sx + (4 * X - V) * sy) * P[1][4] + (W * sx - V * sy) * 5 * P[5][0] +
             (U * sx - X * sy) * 5 * P[0][5] + ((U - 4 * W) * sx + (4 * V - X) * sy) * P[4][1] + bn * E2 + bo * E1) /
            (bo + bn);
  P[3][2] = E1 - P[2][2];
  P[2][3] = E2 - P[2][2];
  const double x[3] = {g.X[p0], g.X[p1], g.X[p2]}, y[3] = {g.Y[p0], g.Y[p1], g.Y[p2]};
  grid_scan_triangle(x, y, quintic_span, g, nullptr);
}

namespace {

struct EdgeRec {
  KWO_LONG A, B;
  double xA, yA, bx, by, L2, e[6];
};

// t is the position of the point's foot on the full edge, and the remaining offset is
// perpendicular to it. For A = (0, 0), B = (4, 0) and the point (1, 2), t = 0.25 and the offset is
// (0, 2). That offset is multiplied by the gradient interpolated between the ends.
void edge_span(KWO_MEMINT first, KWO_MEMINT last, KWO_MEMINT index, double y, GridCtx &g, void *rec) {
  const auto *r = static_cast<const EdgeRec *>(rec);
  const size_t A = static_cast<size_t>(r->A), B = static_cast<size_t>(r->B);
  for (KWO_MEMINT c = first; c <= last; c++, index++) {
    const double x = g.col_x(c);
    const double t = ((x - r->xA) * r->bx + (y - r->yA) * r->by) / r->L2;
    double poly = 0;
    for (int k = 5; k >= 0; k--) poly = poly * t + r->e[k];
    const double v = poly + (x - r->xA - t * r->bx) * (g.gx[A] + (g.gx[B] - g.gx[A]) * t) +
                     (y - r->yA - t * r->by) * (g.gy[A] + (g.gy[B] - g.gy[A]) * t);
    g.put(index, v, 0);
  }
}

// Extends node A's tangent plane. On the perpendicular through A this equals edge_span at t = 0,
// so the corner fill and the edge fill meet without a step.
void corner_span(KWO_MEMINT first, KWO_MEMINT last, KWO_MEMINT index, double y, GridCtx &g, void *rec) {
  const auto *r = static_cast<const EdgeRec *>(rec);
  const size_t A = static_cast<size_t>(r->A);
  for (KWO_MEMINT c = first; c <= last; c++, index++) {
    const double x = g.col_x(c);
    g.put(index, g.zre(r->A) + (x - g.X[A]) * g.gx[A] + (y - g.Y[A]) * g.gy[A], 0);
  }
}

// Clips the segment to the rectangle: -1 outside, else bit 1 / bit 2 when
// the first / second end moved.
int clip_segment(double &xa, double &ya, double &xb, double &yb, const GridCtx &g) {
  auto code = [&g](double x, double y) {
    return (x < g.x0 ? 8 : 0) | (x > g.x1 ? 4 : 0) | (y < g.y0 ? 2 : 0) | (y > g.y1 ? 1 : 0);
  };
  int ca = code(xa, ya), cb = code(xb, yb), moved = 0;
  for (int guard = 0; (ca | cb) && guard < 16; guard++) {
    // Both ends beyond the same border means that no part is inside. Past this test the ends
    // differ in the coordinate being clipped, so the divisions below are not by zero.
    if (ca & cb) return -1;
    const bool first = ca != 0;
    const int c = first ? ca : cb;
    double x, y;
    if (c & 1) {
      x = xa + (xb - xa) * (g.y1 - ya) / (yb - ya);
      y = g.y1;
    } else if (c & 2) {
      x = xa + (xb - xa) * (g.y0 - ya) / (yb - ya);
      y = g.y0;
    } else if (c & 4) {
      y = ya + (yb - ya) * (g.x1 - xa) / (xb - xa);
      x = g.x1;
    } else {
      y = ya + (yb - ya) * (g.x0 - xa) / (xb - xa);
      x = g.x0;
    }
    if (first) {
      xa = x;
      ya = y;
      ca = code(xa, ya);
      moved |= 1;
    } else {
      xb = x;
      yb = y;
      cb = code(xb, yb);
      moved |= 2;
    }
  }
  return (ca | cb) ? -1 : moved;
}

// Where the perpendicular through (c, d) to the direction (a, b) -> (c, d)
// leaves the rectangle on the given side of the edge.
int perpendicular_exit(double a, double b, double c, double d, int sign, const GridCtx &g, double &ox, double &oy) {
  const double ex = c - a, ey = d - b;
  for (int side = 0; side < 4; side++) {
    double x, y;
    if (side == 0 || side == 2) {
      if (ey == 0) continue;
      x = side == 0 ? g.x0 : g.x1;
      y = d - (x - c) * ex / ey;
      if (y < g.y0 || y > g.y1) continue;
    } else {
      if (ex == 0) continue;
      y = side == 1 ? g.y0 : g.y1;
      x = c - (y - d) * ey / ex;
      if (x < g.x0 || x > g.x1) continue;
    }
    const bool on = (side == 0 && c == g.x0) || (side == 1 && d == g.y0) || (side == 2 && c == g.x1) ||
                    (side == 3 && d == g.y1);
    // The sign is 1 to the right of the direction (a, b) -> (c, d) with y upwards.
    // grid_extrapolate asks for -1 at A with the direction reversed and for 1 at B, so both
    // searches look to the right of A -> B, which must be the outside.
    const int sg = (x - a) * (d - b) - (y - b) * (c - a) > 0 ? 1 : -1;
    if (on || sg == sign) {
      ox = x;
      oy = y;
      return side;
    }
  }
  return -1;
}

// Exact comparison works because clip_segment assigns the border coordinate itself to an end it
// moves. A point in a corner gets the lowest matching side.
int side_of(double x, double y, const GridCtx &g) {
  if (x == g.x0) return 0;
  if (y == g.y0) return 1;
  if (x == g.x1) return 2;
  return 3;
}

}  // namespace

void grid_extrapolate(GridCtx &g, const KWO_LONG *list, KWO_MEMINT count) {
  if (count < 2) return;
  const double cx[4] = {g.x0, g.x1, g.x1, g.x0}, cy[4] = {g.y0, g.y0, g.y1, g.y1};
  bool have_prev = false;
  double prev_x = 0, prev_y = 0;
  int prev_q = -1;
  auto fill = [&](double ax, double ay, double bx, double by, double qx, double qy, GridSpan span, EdgeRec &r) {
    const double x[3] = {ax, bx, qx}, y[3] = {ay, by, qy};
    grid_scan_triangle(x, y, span, g, &r);
  };
  // Runs count + 1 times so that the closing edge comes both first and last. The first visit has
  // no predecessor and skips its corner; the last fills just that corner and stops. With three
  // nodes the edges are 2-0, 0-1, 1-2 and 2-0 again.
  for (KWO_MEMINT i = 0; i <= count; i++) {
    const KWO_LONG A = list[i == 0 ? count - 1 : i - 1], B = list[i == count ? 0 : i];
    const size_t a = static_cast<size_t>(A), b = static_cast<size_t>(B);
    double xa = g.X[a], ya = g.Y[a], xb = g.X[b], yb = g.Y[b];
    if (xa == xb && ya == yb) continue;  // a zero-length edge has no direction
    const int moved = clip_segment(xa, ya, xb, yb, g);
    if (moved < 0) continue;
    // The record keeps the unclipped edge, so t and the quintic refer to the whole edge while the
    // filled triangles use the clipped ends. The coefficients follow the same formulas as a
    // patch's border, which makes both surfaces meet along the edge.
    EdgeRec r{A, B, g.X[a], g.Y[a], g.X[b] - g.X[a], g.Y[b] - g.Y[a], 0, {}};
    r.L2 = r.bx * r.bx + r.by * r.by;
    const double mA = r.bx * r.bx * g.gxx[a] + 2 * r.bx * r.by * g.gxy[a] + r.by * r.by * g.gyy[a];
    const double mB = r.bx * r.bx * g.gxx[b] + 2 * r.bx * r.by * g.gxy[b] + r.by * r.by * g.gyy[b];
    r.e[0] = g.zre(A);
    r.e[1] = r.bx * g.gx[a] + r.by * g.gy[a];
    r.e[2] = mA / 2;
    const double q = g.zre(B) - r.e[0] - r.e[1] - mA / 2;
    const double q1 = (r.bx * g.gx[b] + r.by * g.gy[b]) - r.e[1] - mA;
    const double q2 = mB - mA;
    r.e[3] = 10 * q - 4 * q1 + q2 / 2;
    r.e[4] = 7 * q1 - 15 * q - q2;
    r.e[5] = 6 * q - 3 * q1 + q2 / 2;
    double eax, eay, ebx, eby;
    int N, Q;
    bool a_at, b_at;
    if (moved & 1) {
      eax = xa;
      eay = ya;
      N = side_of(xa, ya, g);
      a_at = true;
    } else {
      N = perpendicular_exit(xb, yb, xa, ya, -1, g, eax, eay);
      // At the rectangle when the exit point is the end itself (both
      // coordinates within the tolerance: one alone always matches for an
      // axis-parallel edge).
      a_at = N >= 0 && std::fabs(xa - eax) <= 1e-5 * g.dx && std::fabs(ya - eay) <= 1e-5 * g.dy;
    }
    if (moved & 2) {
      ebx = xb;
      eby = yb;
      Q = side_of(xb, yb, g);
      b_at = true;
    } else {
      Q = perpendicular_exit(xa, ya, xb, yb, 1, g, ebx, eby);
      b_at = Q >= 0 && std::fabs(xb - ebx) <= 1e-5 * g.dx && std::fabs(yb - eby) <= 1e-5 * g.dy;
    }
    // Fills the wedge at A between the previous edge's exit point and this one's. If the exits lie
    // on different sides, a second triangle adds the rectangle corner that follows side prev_q.
    if (i > 0 && !a_at && have_prev && N >= 0 && prev_q >= 0) {
      fill(xa, ya, eax, eay, prev_x, prev_y, corner_span, r);
      if (N != prev_q) fill(cx[prev_q], cy[prev_q], eax, eay, prev_x, prev_y, corner_span, r);
    }
    if (i == count) break;
    // Fans out from A over the region between the edge and the border. cx[k], cy[k] is the corner
    // between side k and the next side, so going from N = 0 to Q = 2 passes corners 0 and 1 before
    // the exit point of B.
    if (N >= 0 && Q >= 0) {
      double px = eax, py = eay;
      int k = N;
      for (int guard = 0; k != Q && guard < 4; guard++) {
        fill(xa, ya, px, py, cx[k], cy[k], edge_span, r);
        px = cx[k];
        py = cy[k];
        k = (k + 1) % 4;
      }
      fill(xa, ya, px, py, ebx, eby, edge_span, r);
    }
    if (!b_at && Q >= 0) fill(xa, ya, ebx, eby, xb, yb, edge_span, r);
    have_prev = Q >= 0;
    prev_x = ebx;
    prev_y = eby;
    prev_q = Q;
  }
}

}  // namespace kwo_geometry
