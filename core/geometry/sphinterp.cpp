// Spherical gradient estimation (a weighted least-squares quadratic fit in
// the tangent plane at the node, solved with Givens rotations) and smooth
// interpolation (blended cubic Hermite arcs inside triangles; outside,
// extrapolation from the nearest boundary arc or node).
#include "geometry/sphinterp.h"

#include <algorithm>
#include <cmath>

#include "geometry/geometry_int.h"
#include "geometry/sphtri.h"
#include "kwo/geometry.h"

namespace kwo_geometry {

namespace {

// Estimates gradients at the nodes of a triangulated unit sphere and evaluates a smooth surface
// through the node values at a given point. sph_gradient collects nearby nodes with next_nearest
// and fits a quadratic around the node. sph_interpolate locates the point and passes the
// triangle's corners to triangle_blend, which builds on arc_hermite; outside the mesh it walks the
// boundary and extends from an arc or a node. Without a gradient table it calls sph_gradient for
// each node it needs. Node numbers start at 1, and the exported entries wrap these functions for
// plain arrays.
struct V {
  double x, y, z;
};
inline V node(const SphMesh &m, int32_t k) { return {m.x[k - 1], m.y[k - 1], m.z[k - 1]}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V scale(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// For unit vectors at angle t, d is 4 cos^2(t/2), so (4 - d) / d is tan^2(t/2). Perpendicular
// vectors give d = 2 and 2 atan(1), a quarter turn. Opposite vectors would divide by zero, and
// rounding can push d past 4 for equal ones; both are answered directly.
double arc_length(V p, V q) {
  const V s = add(p, q);
  const double d = dot(s, s);
  if (d == 0) return M_PI;
  if (d >= 4) return 0;
  return 2 * std::atan(std::sqrt((4 - d) / d));
}

// iend holds running ends, so a list starts where the previous one stops: with iend 3, 7 node 2
// owns iadj[3] to iadj[6].
int32_t list_first(const SphMesh &m, int32_t k) { return k == 1 ? 0 : m.iend[k - 2]; }

// The node nearest to npts[0] among the neighbours of npts[0 .. l-2] not yet
// in npts; 0 when none qualifies.
int32_t next_nearest(const SphMesh &m, const int32_t *npts, int l, double *d) {
  const V p1 = node(m, npts[0]);
  // Distance is the negated cosine, which grows with the angle from -1 to 1 and needs no arc
  // function. Starting at 1 with a strict comparison leaves out a node exactly opposite.
  double best = 1;
  int32_t nl = 0;
  for (int i = 0; i < l - 1; i++) {
    const int32_t a = npts[i];
    for (int32_t j = list_first(m, a); j < m.iend[a - 1]; j++) {
      const int32_t c = m.iadj[j];
      // The 0 that can end a boundary node's list is not a node.
      if (c <= 0 || c > m.n) continue;
      bool marked = false;
      for (int q = 0; q < l - 1 && !marked; q++) marked = npts[q] == c;
      if (marked) continue;
      const double dist = -dot(p1, node(m, c));
      if (dist < best) {
        best = dist;
        nl = c;
      }
    }
  }
  *d = best;
  return nl;
}

}  // namespace

// Returns the number of nodes used, counting k itself, or -1 for bad arguments and -2 when nodes
// run out or do not determine a gradient. The fitted surface passes through w at k, which leaves
// five unknowns: three second-order terms and two slopes.
int sph_gradient(const SphMesh &m, int32_t k, const double *w, double g[3]) {
  const int32_t n = m.n;
  if (n < 7 || k < 1 || k > n) return -1;
  const int lmin = std::min(10, static_cast<int>(n)), lmax = std::min(30, static_cast<int>(n));
  int32_t npts[32];
  npts[0] = k;
  double sum = 0, df = 0, rf = 0;
  int lnp;
  for (lnp = 2; lnp <= lmin - 1; lnp++) {
    npts[lnp - 1] = next_nearest(m, npts, lnp, &df);
    if (npts[lnp - 1] == 0) return -2;
    sum += 1 - df * df;
  }
  bool all = true;
  for (lnp = lmin; lnp <= lmax; lnp++) {
    npts[lnp - 1] = next_nearest(m, npts, lnp, &rf);
    if (npts[lnp - 1] == 0) return -2;
    // The first node clearly farther than the initial group only sets the radius of influence and
    // stays out of the fit. Nodes at practically the same distance are taken in, so a tie is not
    // split arbitrarily.
    if (rf - df >= 1e-6) {
      all = false;
      break;
    }
    sum += 1 - rf * rf;
  }
  if (all) {
    // With no farther node left to set the radius, 1 + rf is enlarged by 5 percent; otherwise the
    // last node would get weight zero. For example, rf = -0.8 becomes -0.79.
    rf = 1.05 * rf + 0.05;
    lnp = lmax + 1;
  }
  const double avsq = sum / (lnp - 2), av = std::sqrt(avsq);
  double rin = 1 / (1 + rf);
  const V pk = node(m, k);
  // These are the sines and cosines of two rotations that carry node k to the pole (0, 0, 1),
  // where x and y serve as tangent plane coordinates. For a node on the x axis the first angle is
  // arbitrary and is taken as 0.
  const double cy = std::sqrt(pk.y * pk.y + pk.z * pk.z), sy = pk.x;
  double cx = 1, sx = 0;
  if (cy != 0) {
    cx = pk.z / cy;
    sx = pk.y / cy;
  }
  const double wk = w[k - 1];
  // Equation of node j into column col.
  auto setup = [&](int32_t j, double *col) {
    const V p = node(m, j);
    const double t = sx * p.y + cx * p.z;
    double yp = cx * p.y - sx * p.z;
    const double zp = sy * p.x + cy * t;
    double xp = cy * p.x - sy * t;
    // Beyond a quarter turn the projection would move back towards the centre, so such nodes are
    // placed on the unit circle; the exact opposite has no direction and gets (1, 0).
    if (zp < 0) {
      const double len = std::sqrt(xp * xp + yp * yp);
      if (len != 0) {
        xp /= len;
        yp /= len;
      } else {
        xp = 1;
        yp = 0;
      }
    }
    // The weight falls to zero at the radius of influence. With rin = 5, a node at 1 - zp = 0.1
    // weighs 10 - 5 = 5 and one at 0.2 weighs 0. The lower bound of 1e-6 prevents a division by
    // zero.
    const double wt = 1 / std::max(1e-6, 1 - zp) - rin;
    // Dividing by the mean square distance, or its root for the slopes, brings the columns to
    // similar size, so that one threshold suits the whole diagonal.
    col[0] = xp * xp * wt / avsq;
    col[1] = xp * yp * wt / avsq;
    col[2] = yp * yp * wt / avsq;
    col[3] = xp * wt / av;
    col[4] = yp * wt / av;
    col[5] = (w[j - 1] - wk) * wt;
  };
  double A[6][6] = {};
  double c, s;
  // The first five equations form the triangle in rows 0 to 4. Later ones pass through row 5 and
  // are rotated into it, so memory does not grow with the number of nodes.
  for (int i = 0; i < 5; i++) {
    setup(npts[i + 1], A[i]);
    for (int j = 0; j < i; j++) {
      givens(A[j][j], A[i][j], c, s);
      rotate(5 - j, c, s, &A[j][j + 1], &A[i][j + 1]);
    }
  }
  // i is a 1-based position in npts: positions 2 to 6 are already in, and position lnp is
  // excluded.
  int i = 7;
  auto add_equations = [&]() {
    while (i < lnp) {
      setup(npts[i - 1], A[5]);
      for (int j = 0; j < 5; j++) {
        givens(A[j][j], A[5][j], c, s);
        rotate(5 - j, c, s, &A[j][j + 1], &A[5][j + 1]);
      }
      i++;
    }
  };
  add_equations();
  for (;;) {
    double dmin = std::fabs(A[0][0]);
    for (int q = 1; q < 5; q++) dmin = std::min(dmin, std::fabs(A[q][q]));
    if (dmin >= 0.01) break;
    // A small diagonal entry means that the nodes barely determine the fit. The node that had set
    // the radius now joins the equations, and the next one found, if the limit allows, sets a
    // wider radius. Equations already rotated in keep their old weights.
    if (lnp <= lmax) {
      lnp++;
      if (lnp <= lmax) {
        npts[lnp - 1] = next_nearest(m, npts, lnp, &rf);
        if (npts[lnp - 1] == 0) return -2;
      }
      rin = 1 / (1.05 * (1 + rf));
      add_equations();
      continue;
    }
    // With no nodes left to add, three extra equations pull the second-order terms towards zero.
    // Only the slopes must then be well determined; if they still are not, the fit fails.
    for (int q = 0; q < 3; q++) {
      A[5][q] = 1.0;
      for (int r = q + 1; r < 6; r++) A[5][r] = 0;
      for (int j = q; j < 5; j++) {
        givens(A[j][j], A[5][j], c, s);
        rotate(5 - j, c, s, &A[j][j + 1], &A[5][j + 1]);
      }
    }
    if (std::min(std::fabs(A[3][3]), std::fabs(A[4][4])) < 0.01) return -2;
    break;
  }
  // The slopes are the last two unknowns, so two steps of back substitution suffice. dy stays
  // scaled until dx has used it.
  double dy = A[4][5] / A[4][4];
  const double dx = (A[3][5] - A[3][4] * dy) / A[3][3] / av;
  dy = dy / av;
  // The inverse rotations applied to (dx, dy, 0) give a vector at right angles to node k.
  g[0] = dx * cy;
  g[1] = dy * cx - dx * sy * sx;
  g[2] = -dy * sx - dx * sy * cx;
  return lnp - 1;
}

namespace {

// Hermite value along the arc p1 -> p2 at p: value f, gradient gout, normal derivative gn.
void arc_hermite(V p, V p1, V p2, double f1, double f2, V g1, V g2, double *f, V *gout, double *gn) {
  V nv = cross(p1, p2);
  const double l = std::sqrt(dot(nv, nv));
  // The cross product vanishes for equal or opposite ends, which define no single arc.
  if (l == 0) KWO_Message(KWO_M_POINTS_COLINEAR, MSG_LONGJMP);
  // Slopes along the arc at its two ends, both in the direction from p1 to p2. The short form
  // holds because each gradient is at right angles to its own node.
  const double tau1 = dot(p2, g1) / l, tau2 = -dot(p1, g2) / l;
  nv = scale(nv, 1 / l);
  const double al = arc_length(p1, p2);
  if (al == 0) KWO_Message(KWO_M_POINTS_COLINEAR, MSG_LONGJMP);
  // s is the fraction of the arc covered. With zero slopes and values 2 and 4, s = 0.5 gives 3.
  const double s = arc_length(p1, p) / al;
  *f = f1 * (1 - s) * (1 - s) * (1 + 2 * s) + f2 * s * s * (3 - 2 * s) +
       al * s * (1 - s) * ((1 - s) * tau1 - s * tau2);
  // The derivative across the arc varies linearly and depends only on the two ends, so triangles
  // sharing the side agree on it.
  const double gnv = s * dot(nv, g2) + (1 - s) * dot(nv, g1);
  if (gn) *gn = gnv;
  if (gout) {
    const double gt = (f2 - f1) * 6 * s * (1 - s) / al + (1 - s) * tau1 * (1 - 3 * s) + s * tau2 * (3 * s - 2);
    *gout = add(scale(cross(nv, p), gt), scale(nv, gnv));
  }
}

// C1 value at the point of normalised barycentric coordinates b; at a
// vertex (two coordinates 0) the value is the vertex's and, when gout is
// given, so is the gradient (no gradient is formed elsewhere).
double triangle_blend(const double b[3], const V v[3], const double w[3], const V g[3], V *gout = nullptr) {
  double c[3] = {b[1] * b[2], b[2] * b[0], b[0] * b[1]};
  const double sum = c[0] + c[1] + c[2];
  // Returning here also keeps the loop below from dividing by b[j] + b[k] = 0 at a vertex.
  if (sum <= 0) {
    if (gout) *gout = add(add(scale(g[0], b[0]), scale(g[1], b[1])), scale(g[2], b[2]));
    return b[0] * w[0] + b[1] * w[1] + b[2] * w[2];
  }
  // On a side only the opposite vertex's term remains: b = 0, 0.5, 0.5 gives c = 1, 0, 0. The
  // value then depends on the two ends alone and matches the triangle next to it.
  for (double &x : c) x /= sum;
  double val = 0;
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const V qu = scale(add(scale(v[j], b[j]), scale(v[k], b[k])), 1 / (b[j] + b[k]));
    const double un = std::sqrt(dot(qu, qu));
    const V q = scale(qu, 1 / un);
    double fq;
    V gq;
    arc_hermite(q, v[j], v[k], w[j], w[k], g[j], g[k], &fq, &gq, nullptr);
    const double bi = b[i];
    // A cubic from the point q on the opposite side, where bi = 0 gives fq, to vertex i, where bi
    // = 1 gives w[i].
    const double h = fq + (3 - 2 * bi) * bi * bi * (w[i] - fq) +
                     bi * (1 - bi) * (dot(gq, v[i]) * (1 - bi) / un + dot(g[i], qu) * bi);
    val += c[i] * h;
  }
  return val;
}

// The last real neighbour, skipping a closing 0; the result is 0 for an empty list.
int32_t last_nonzero(const SphMesh &m, int32_t k) {
  const int32_t e = m.iend[k - 1], f = list_first(m, k);
  if (e <= f) return 0;
  const int32_t v = m.iadj[e - 1];
  return v != 0 ? v : (e - 2 >= f ? m.iadj[e - 2] : 0);
}

}  // namespace

// Returns 0 inside a triangle and 1 for an extrapolated value; -1 means bad arguments, -2 a failed
// location or gradient, and -3 a boundary walk without a result. *ist is the node where the search
// starts and receives a node near the point, useful as the next start.
int sph_interpolate(const SphMesh &m, double lat, double lon, const double *w, const double *grad, int32_t *ist,
                    double *value) {
  if (m.n < 3 || (grad == nullptr && m.n < 7) || *ist < 1 || *ist > m.n) return -1;
  const double pp[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  const V p{pp[0], pp[1], pp[2]};
  double b1 = 0, b2 = 0, b3 = 0;
  int32_t i1, i2, i3;
  sph_locate(m.n, *ist, pp, m.x, m.y, m.z, m.iadj, m.iend, &b1, &b2, &b3, &i1, &i2, &i3);
  if (i1 == 0) return -2;
  *ist = i1;
  // Gradient of node k: from the table, or estimated now when there is none;
  // false when the estimate fails.
  auto G = [&](int32_t k, V &g) {
    if (grad) {
      g = V{grad[3 * (k - 1)], grad[3 * (k - 1) + 1], grad[3 * (k - 1) + 2]};
      return true;
    }
    double e[3];
    if (sph_gradient(m, k, w, e) < 0) return false;
    g = V{e[0], e[1], e[2]};
    return true;
  };
  if (i3 != 0) {
    const double sum = b1 + b2 + b3;
    const double b[3] = {b1 / sum, b2 / sum, b3 / sum};
    const V vv[3] = {node(m, i1), node(m, i2), node(m, i3)};
    const double ww[3] = {w[i1 - 1], w[i2 - 1], w[i3 - 1]};
    V gg[3];
    if (!G(i1, gg[0]) || !G(i2, gg[1]) || !G(i3, gg[2])) return -2;
    *value = triangle_blend(b, vv, ww, gg);
    return 0;
  }
  int32_t f = i1;
  double e = dot(p, node(m, f));
  if (i1 == i2) {
    for (int32_t steps = 0; steps <= m.n; steps++) {
      const int32_t nn = m.iadj[list_first(m, f)];
      if (nn < 1 || nn > m.n) break;
      const V nv = node(m, nn), fv = node(m, f);
      // Positive while p projects ahead of f towards the next boundary node, so the walk goes on
      // until p no longer lies ahead.
      if (dot(p, nv) - dot(nv, fv) * dot(p, fv) <= 0) break;
      f = nn;
    }
    e = dot(p, node(m, f));
  }
  const int32_t start = f;
  for (int32_t steps = 0; steps <= m.n; steps++) {
    const int32_t F = last_nonzero(m, f);
    // Coming back to the start means that the whole boundary was tried.
    if (F < 1 || F == start) return -3;
    const V fv = node(m, f), Fv = node(m, F);
    const double c = dot(fv, Fv), pf = dot(p, Fv);
    // Up to a common positive factor, a and b are the coefficients of f and F in the projection of
    // p onto their plane. When both are positive, the projection falls inside the arc and q is
    // that point.
    const double a = e - c * pf, b = pf - c * e;
    if (a > 0 && b > 0) {
      V q = add(scale(Fv, b), scale(fv, a));
      q = scale(q, 1 / std::sqrt(dot(q, q)));
      double fq, gn;
      V gF, gf;
      if (!G(F, gF) || !G(f, gf)) return -2;
      arc_hermite(q, Fv, fv, w[F - 1], w[f - 1], gF, gf, &fq, nullptr, &gn);
      *value = fq - arc_length(q, p) * gn;
      return 1;
    }
    // p projects past f on this arc, so f is the nearest boundary point. A unit slope aimed at p
    // at distance d makes the dot product sin(d), and the factor d / sin(d) turns it into d.
    if (a > 0) {
      const double d = arc_length(fv, p);
      V gf{0, 0, 0};
      if (d != 0 && !G(f, gf)) return -2;
      *value = d == 0 ? w[f - 1] : w[f - 1] + dot(gf, p) * d / std::sin(d);
      return 1;
    }
    // p projects behind F, so the next arc back is tried; its near end is F, whose cosine is
    // already known.
    f = F;
    e = pf;
  }
  return -3;
}

}  // namespace kwo_geometry

// ---- exported entries (1-based node numbers, as in the IADJ / IEND layout) ----

using namespace kwo_geometry;

namespace {
V vec(const double *a) { return {a[0], a[1], a[2]}; }
void put(V a, double *o) {
  o[0] = a.x;
  o[1] = a.y;
  o[2] = a.z;
}
SphMesh mesh(KWO_LONG n, const double *x, const double *y, const double *z, const KWO_LONG *iadj,
             const KWO_LONG *iend) {
  return SphMesh{n, x, y, z, iadj, iend};
}
}  // namespace

extern "C" double KWO_SphArcLength(const double *p, const double *q) {
  return kwo_geometry::arc_length(vec(p), vec(q));
}

extern "C" void KWO_Givens_d(double *a, double *b, double *c, double *s) { kwo_geometry::givens(*a, *b, *c, *s); }

extern "C" void KWO_SphNextNearest(const double *x, const double *y, const double *z, const KWO_LONG *iadj,
                                   const KWO_LONG *iend, KWO_LONG l, KWO_LONG *npts, double *d, KWO_LONG *status,
                                   KWO_LONG n) {
  // l counts the new entry, so at least npts[0] must be filled in. Status 0 also covers the case
  // that no node was found, which shows as npts[l-1] = 0.
  if (l < 2) {
    *status = 1;
    return;
  }
  npts[l - 1] = kwo_geometry::next_nearest(mesh(n, x, y, z, iadj, iend), npts, l, d);
  *status = 0;
}

extern "C" void KWO_SphGradient(KWO_LONG n, KWO_LONG k, const double *x, const double *y, const double *z,
                                const double *w, const KWO_LONG *iadj, const KWO_LONG *iend, double *grad,
                                KWO_LONG *status) {
  *status = kwo_geometry::sph_gradient(mesh(n, x, y, z, iadj, iend), k, w, grad);
}

// g is always written and must not be null, whereas gn may be.
extern "C" void KWO_SphArcHermite(const double *p, const double *p1, const double *p2, double f1, double f2,
                                  const double *g1, const double *g2, double *f, double *g, double *gn) {
  V gv;
  kwo_geometry::arc_hermite(vec(p), vec(p1), vec(p2), f1, f2, vec(g1), vec(g2), f, &gv, gn);
  put(gv, g);
}

extern "C" void KWO_SphTriangleBlend(double b1, double b2, double b3, const double *v1, const double *v2,
                                     const double *v3, double w1, double w2, double w3, const double *g1,
                                     const double *g2, const double *g3, KWO_LONG gradient_flag, double *value,
                                     double *grad) {
  const double b[3] = {b1, b2, b3}, w[3] = {w1, w2, w3};
  const V v[3] = {vec(v1), vec(v2), vec(v3)}, g[3] = {vec(g1), vec(g2), vec(g3)};
  V gv;
  const bool want = gradient_flag == 1 && grad;
  *value = kwo_geometry::triangle_blend(b, v, w, g, want ? &gv : nullptr);
  // A gradient is formed only at a vertex, so elsewhere grad keeps what it held.
  if (want && b1 * b2 + b2 * b3 + b3 * b1 <= 0) put(gv, grad);
}

extern "C" void KWO_SphInterpolate(KWO_LONG n, double lat, double lon, const double *x, const double *y,
                                   const double *z, const double *w, const KWO_LONG *iadj, const KWO_LONG *iend,
                                   KWO_LONG gradient_flag, const double *grad, KWO_LONG *ist, double *value,
                                   KWO_LONG *status) {
  if ((gradient_flag != 0 && gradient_flag != 1) || (gradient_flag == 1 && !grad)) {
    *status = -1;
    return;
  }
  *status = kwo_geometry::sph_interpolate(mesh(n, x, y, z, iadj, iend), lat, lon, w,
                                          gradient_flag == 1 ? grad : nullptr, ist, value);
}
