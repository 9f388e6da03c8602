// Region geometry: the best-fit plane (scatter matrix eigenvectors, oriented
// by the turn at the lowest vertex), the rotation of a normal onto +z,
// COMPUTEGEOMETRY, and the ROTATE, SCALE and TRANSLATE kernels.
#include <algorithm>
#include <cmath>

#include "roi_int.h"

using og::Tmp;

namespace roi {

// ---- symmetric 3x3 eigen-solver

void eigen_tridiag3(double a[9], double d[3], double e[3]) {
  // Only the upper triangle of the row-major symmetric matrix is read. One Householder reflection
  // zeroes the corner element: d receives the diagonal, e[0] and e[1] the off-diagonal, and a is
  // overwritten with the orthogonal matrix that eigen_ql must start from.
  d[0] = a[0];
  e[2] = 0.0;
  // A zero corner means the matrix is already tridiagonal, so the identity is the transform.
  // Taking this exit also keeps L below from being zero.
  if (a[2] == 0.0) {
    d[1] = a[4], d[2] = a[8];
    e[0] = a[1], e[1] = a[5];
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(I, I + 9, a);
    return;
  }
  double L = std::sqrt(a[1] * a[1] + a[2] * a[2]);
  double al = a[1] / L, be = a[2] / L;
  double q = 2.0 * al * a[5] + (a[8] - a[4]) * be;
  d[1] = a[4] + be * q;
  d[2] = a[8] - be * q;
  e[0] = L;
  e[1] = a[5] - al * q;
  const double Q[9] = {1, 0, 0, 0, al, be, 0, be, -al};
  std::copy(Q, Q + 9, a);
}

// Implicit-shift QL iteration on the tridiagonal matrix from eigen_tridiag3. On return d holds the
// eigenvalues in no particular order and column i of the row-major Q is the eigenvector of d[i].
// The contents of e are destroyed.
void eigen_ql(int n, double d[], double e[], double Q[]) {
  for (int l = 0; l < n; l++) {
    for (int iter = 0;; iter++) {
      int m = l;
      // Find the first negligible off-diagonal element at or after l. Adding it to its two
      // diagonal neighbours must leave their sum unchanged in double precision. When that happens
      // at l itself, d[l] has converged.
      for (; m < n - 1; m++) {
        double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      // After 30 sweeps for one eigenvalue the routine gives up silently and leaves d and Q as
      // they stand.
      if (iter >= 30) return;
      // The shift comes from the leading 2x2 block. Choosing the sign of r to match g adds
      // magnitudes instead of cancelling them, so the divisor stays away from zero.
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::sqrt(g * g + 1.0);
      g = d[m] - d[l] + e[l] / (g >= 0.0 ? g + r : g - r);
      double s = 1.0, c = 1.0, p = 0.0;
      for (int i = m - 1; i >= l; i--) {
        double f = s * e[i], h = c * e[i];
        // The rotation is built by dividing the smaller of f and g by the larger, which keeps the
        // ratio at or below 1 in magnitude and its square from overflowing.
        if (std::fabs(f) < std::fabs(g)) {
          double s2 = f / g;
          r = std::sqrt(s2 * s2 + 1.0);
          e[i + 1] = g * r;
          c = 1.0 / r;
          s = s2 * c;
        } else {
          double c2 = g / f;
          r = std::sqrt(c2 * c2 + 1.0);
          e[i + 1] = f * r;
          s = 1.0 / r;
          c = c2 * s;
        }
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * h;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - h;
        // The same plane rotation is applied to columns i and i+1 of Q, so the eigenvectors keep
        // step with d.
        for (int k = 0; k < n; k++) {
          double qi = Q[k * n + i], qi1 = Q[k * n + i + 1];
          Q[k * n + i + 1] = s * qi + c * qi1;
          Q[k * n + i] = c * qi - s * qi1;
        }
      }
      d[l] -= p;
      e[l] = g;
      e[m] = 0.0;
    }
  }
}

// Selection sort that moves each eigenvector column together with its eigenvalue. fit_plane
// depends on the smallest one ending up last.
void eigen_sort_desc(int n, double d[], double Q[]) {
  for (int i = 0; i < n - 1; i++) {
    int k = i;
    for (int j = i + 1; j < n; j++)
      if (d[j] > d[k]) k = j;
    if (k == i) continue;
    std::swap(d[i], d[k]);
    for (int r = 0; r < n; r++) std::swap(Q[r * n + i], Q[r * n + k]);
  }
}

// Builds the row-major rotation that carries the direction of nin onto +z: rows 0 and 1 give
// in-plane coordinates and row 2 the height along the normal. nin need not have unit length but
// must not be zero. For nin = (1,0,0), u is (0,-1,0), c is 0 and s is 1, and R times nin gives
// (0,0,1).
void plane_rotation(const double nin[3], double R[9]) {
  double len = std::sqrt(nin[0] * nin[0] + nin[1] * nin[1] + nin[2] * nin[2]);
  double n[3] = {nin[0] / len, nin[1] / len, nin[2] / len};
  // The rotation axis is n cross z, which lies in the xy plane. Its length g is the sine of the
  // angle between the two.
  double u[3] = {n[1], -n[0], 0.0};
  double g2 = n[0] * n[0] + n[1] * n[1], g = std::sqrt(g2);
  if (g2 > 0.0 && g2 != 1.0) u[0] /= g, u[1] /= g;
  if (g >= 1e-8) {
    double c = n[2], s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double K[9] = {0, -u[2], u[1], u[2], 0, -u[0], -u[1], u[0], 0};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) R[3 * i + j] = (i == j ? c : 0.0) + s * K[3 * i + j] + (1 - c) * u[i] * u[j];
    return;
  }
  // The normal is almost on the z axis, where the rotation axis is undefined. Use the identity for
  // +z and a half turn about x for -z; both are proper rotations, so orientation is kept.
  double sg = n[2] > 0 ? 1.0 : -1.0;
  const double D[9] = {1, 0, 0, 0, sg, 0, 0, 0, sg};
  std::copy(D, D + 9, R);
}

// Compares the squared length of the cross product with 1e-8. For unit normals that accepts angles
// whose sine is below 1e-4, and opposite normals count as parallel too.
int is_parallel(const double a[3], const double b[3]) {
  double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-8 ? 1 : 0;
}

namespace {

// The nearest vertices before and after E (cyclically) that differ from it;
// E itself when none does.
template <class Differs>
void neighbours(int64_t n, int64_t E, Differs differs, int64_t &prev, int64_t &next) {
  // Both walks stop on coming back round to E, so a ring of identical vertices ends with prev and
  // next equal to E. With n = 5 and E = 0 the backward walk visits 4, 3, 2, 1.
  prev = next = E;
  for (int64_t i = E == 0 ? n - 1 : E - 1; i != E; i = i == 0 ? n - 1 : i - 1)
    if (differs(i)) {
      prev = i;
      break;
    }
  for (int64_t i = E == n - 1 ? 0 : E + 1; i != E; i = i == n - 1 ? 0 : i + 1)
    if (differs(i)) {
      next = i;
      break;
    }
}

template <class T>
void fit_plane(const T *v, int64_t n, double plane[4]) {
  // Fewer than three vertices fix no plane, so z = 0 with normal +z is returned.
  if (n < 3) {
    plane[0] = 0, plane[1] = 0, plane[2] = 1, plane[3] = 0;
    return;
  }
  auto P = [&](int64_t i, int k) { return static_cast<double>(v[3 * i + k]); };
  double m[3] = {0, 0, 0};
  for (int64_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) m[k] += P(i, k);
  for (double &x : m) x /= static_cast<double>(n);
  // The scatter matrix is left undivided by n, because a common factor changes the eigenvalues but
  // not the eigenvectors.
  double A[9] = {0};
  for (int64_t i = 0; i < n; i++) {
    double q[3] = {P(i, 0) - m[0], P(i, 1) - m[1], P(i, 2) - m[2]};
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) A[3 * r + c] += q[r] * q[c];
  }
  double d[3], e[3];
  eigen_tridiag3(A, d, e);
  eigen_ql(3, d, e, A);
  eigen_sort_desc(3, d, A);
  // After the descending sort column 2 belongs to the smallest eigenvalue, the direction in which
  // the vertices spread least. That is the plane normal.
  double nn[3] = {A[2], A[5], A[8]};
  // The plane satisfies normal . p + plane[3] = 0 and passes through the mean m. The lambda reads
  // nn by reference, so it has to run again once nn may have been negated, or the constant would
  // keep the old sign.
  auto write = [&] {
    plane[0] = nn[0], plane[1] = nn[1], plane[2] = nn[2];
    plane[3] = -(nn[0] * m[0] + nn[1] * m[1] + nn[2] * m[2]);
  };
  write();
  double R[9];
  plane_rotation(nn, R);
  auto uv = [&](int64_t i, double &u, double &w) {
    u = R[0] * P(i, 0) + R[1] * P(i, 1) + R[2] * P(i, 2);
    w = R[3] * P(i, 0) + R[4] * P(i, 1) + R[5] * P(i, 2);
  };
  // Pick the lowest vertex in the plane frame and, among those level within 1e-8, the rightmost.
  // Such a vertex is a corner of the convex hull, so the turn there shows the direction of the
  // whole contour even when it is concave elsewhere.
  int64_t E = 0;
  double uE, vE;
  uv(0, uE, vE);
  for (int64_t i = 1; i < n; i++) {
    double u, w;
    uv(i, u, w);
    if (w < vE || (std::fabs(w - vE) < 1e-8 && u > uE)) E = i, uE = u, vE = w;
  }
  // Repeated vertices, such as a closing copy of the first one, would give a zero-length edge and
  // no turn, so neighbours skips them.
  auto differs = [&](int64_t i) {
    for (int k = 0; k < 3; k++)
      if (std::fabs(P(i, k) - P(E, k)) >= 1e-8) return true;
    return false;
  };
  int64_t Pi, Ni;
  neighbours(n, E, differs, Pi, Ni);
  double a[3], b[3];
  for (int k = 0; k < 3; k++) a[k] = P(Pi, k) - P(E, k), b[k] = P(Ni, k) - P(E, k);
  for (double *x : {a, b}) {
    double l2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    // An edge of zero length stays zero. The cross product is then zero as well and the sign from
    // the eigen-solver is kept.
    if (l2 > 0.0 && l2 != 1.0)
      for (int k = 0; k < 3; k++) x[k] /= std::sqrt(l2);
  }
  // This is the edge to the next vertex crossed with the edge to the previous one. For the square
  // (0,0), (1,0), (1,1), (0,1), E is (1,0), b is (0,1) and a is (-1,0), so c is (0,0,1):
  // counter-clockwise contours get a normal pointing at the viewer.
  double c[3] = {b[1] * a[2] - a[1] * b[2], b[2] * a[0] - a[2] * b[0], b[0] * a[1] - a[0] * b[1]};
  if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > 1e-8) {
    bool flip = false;
    // Zero components of nn are left out because they cannot be divided by. A negative ratio means
    // the normal opposes the turn.
    for (int k = 0; k < 3; k++)
      if (nn[k] != 0.0 && c[k] / nn[k] < 0.0) flip = true;
    if (flip)
      for (double &x : nn) x = -x;
  }
  write();
}

}  // namespace

void fit_plane_f(const float *v, int64_t n, double plane[4]) { fit_plane(v, n, plane); }
void fit_plane_d(const double *v, int64_t n, double plane[4]) { fit_plane(v, n, plane); }

// ---- keyword arrays of 2..3 (or a fixed count of) doubles

int kw_doubles(KWO_OG_CALL *call, const char *kw, int lo, int hi, double *out) {
  // Returns how many doubles were written, or 0 when the keyword is absent. Elements of out beyond
  // the given count are not touched, so callers put their defaults there first.
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  if (!v) return 0;
  KWO_MEMINT n = og_attr::count_of(v);
  if (n < lo || n > hi) KWO_Message(KWO_M_KEYWORD_NBAD, MSG_LONGJMP, kw, lo, hi);
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The conversion may hand back v itself. Only a newly made variable is given to the guard, since
  // v belongs to the caller.
  Tmp guard(d != v ? d : nullptr);
  const double *src = (d->flags & VAR_ARRAY) ? reinterpret_cast<double *>(d->value.arr->data) : &d->value.d;
  std::copy(src, src + n, out);
  return static_cast<int>(n);
}

// ---- COMPUTEGEOMETRY

namespace {

// Scale is applied before offset: with scale 2 and offset 1, a coordinate of 3 becomes 7. The
// defaults are the identity, and a two-element keyword leaves the z entry at its default.
struct Xf {
  double s[3] = {1, 1, 1}, t[3] = {0, 0, 0};
};

// All in one pass per quantity over the transformed vertices, computed as
// they are read: nothing is allocated.
template <class T>
void geometry(const T *v, int64_t n, int type, const double *plane, const Xf &xf, double *area, double *cen,
              double *per) {
  auto P = [&](int64_t i, double q[3]) {
    for (int k = 0; k < 3; k++) q[k] = xf.s[k] * static_cast<double>(v[3 * i + k]) + xf.t[k];
  };
  auto dist = [&](int64_t i, int64_t j) {
    double a[3], b[3];
    P(i, a), P(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  // Separate points have neither length nor area, and their centroid is the plain mean.
  if (type == 0) {
    if (area) *area = 0;
    if (per) *per = 0;
    if (cen) {
      cen[0] = cen[1] = cen[2] = 0;
      for (int64_t i = 0; i < n; i++) {
        double q[3];
        P(i, q);
        for (int k = 0; k < 3; k++) cen[k] += q[k];
      }
      for (int k = 0; k < 3; k++) cen[k] /= static_cast<double>(n);
    }
    return;
  }
  // An open path has no closing segment. Its centroid weights each segment midpoint by the segment
  // length, and the halving of a + b is deferred to the division by 2L. For (0,0), (2,0), (2,4), L
  // is 6, c is (20,16) and the centroid is (1.67,1.33).
  if (type == 1) {
    double L = 0, c[3] = {0, 0, 0};
    for (int64_t i = 1; i < n; i++) {
      double l = dist(i, i - 1), a[3], b[3];
      P(i, a), P(i - 1, b);
      L += l;
      for (int k = 0; k < 3; k++) c[k] += (a[k] + b[k]) * l;
    }
    if (area) *area = 0;
    if (per) *per = L;
    if (cen)
      for (int k = 0; k < 3; k++) cen[k] = c[k] / (2.0 * L);
    return;
  }
  if (per) {
    double L = 0;
    // Vertex 0 is paired with the last vertex, which adds the closing edge.
    for (int64_t i = 0; i < n; i++) L += dist(i, i == 0 ? n - 1 : i - 1);
    *per = L;
  }
  if (!area && !cen) return;
  double nn[3] = {xf.s[0] * plane[0], xf.s[1] * plane[1], xf.s[2] * plane[2]}, R[9];
  plane_rotation(nn, R);
  // Plane-frame coordinates (u, v, w) of vertex i.
  auto F = [&](int64_t i, double f[3]) {
    double q[3];
    P(i, q);
    for (int k = 0; k < 3; k++) f[k] = R[3 * k] * q[0] + R[3 * k + 1] * q[1] + R[3 * k + 2] * q[2];
  };
  // Shoelace sums in the plane frame, started from the last vertex so that the closing edge is
  // included. k is negative for a counter-clockwise step, so the unit square gives K = -2.
  double K = 0, Su = 0, Sv = 0, Sw = 0, prev[3], cur[3];
  F(n - 1, prev);
  for (int64_t i = 0; i < n; i++) {
    F(i, cur);
    double k = cur[0] * prev[1] - cur[1] * prev[0];
    K += k, Su += (cur[0] + prev[0]) * k, Sv += (cur[1] + prev[1]) * k, Sw += cur[2];
    std::copy(cur, cur + 3, prev);
  }
  if (area) {
    // K carries the contour's direction, so the turn at the lowest, then rightmost, vertex decides
    // its sign. For the counter-clockwise unit square o is -1 and the area is -K/2 = 1; traversed
    // the other way, o and K both change sign and the area is again 1.
    int64_t E = n - 1;
    double fe[3], f[3];
    F(E, fe);
    for (int64_t i = 0; i < n; i++) {
      F(i, f);
      if (f[1] < fe[1] || (f[1] == fe[1] && f[0] > fe[0])) E = i, std::copy(f, f + 3, fe);
    }
    auto differs = [&](int64_t i) {
      F(i, f);
      return f[0] != fe[0] || f[1] != fe[1];
    };
    int64_t Pi, Ni;
    neighbours(n, E, differs, Pi, Ni);
    double fp[3], fn[3];
    F(Pi, fp), F(Ni, fn);
    double o = (fp[0] - fe[0]) * (fn[1] - fe[1]) - (fp[1] - fe[1]) * (fn[0] - fe[0]);
    *area = o <= 0 ? -K / 2 : K / 2;
  }
  if (cen) {
    // Su, Sv and K change sign together when the contour is reversed, so these quotients do not
    // depend on its direction. The height is the mean of w.
    double c[3] = {Su / (3 * K), Sv / (3 * K), Sw / static_cast<double>(n)};
    // The transpose of R is its inverse and takes the centroid back from the plane frame.
    for (int k = 0; k < 3; k++) cen[k] = R[k] * c[0] + R[3 + k] * c[1] + R[6 + k] * c[2];
  }
}

KWO_OG_TABLE *g_geom = nullptr, *g_center = nullptr;

const KWO_OG_PROP g_geom_props[] = {{"AREA", KWO_OG_GET, nullptr, nullptr},
                                    {"CENTROID", KWO_OG_GET, nullptr, nullptr},
                                    {"PERIMETER", KWO_OG_GET, nullptr, nullptr},
                                    {"SPATIAL_OFFSET", KWO_OG_GETIN, nullptr, nullptr},
                                    {"SPATIAL_SCALE", KWO_OG_GETIN, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_center_props[] = {{"CENTER", KWO_OG_SET, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

}  // namespace

// An absent CENTER leaves zeros and sets given to false. A two-element CENTER leaves z at 0.
void read_center(KWO_OG_CALL *call, double c[3], bool *given) {
  c[0] = c[1] = c[2] = 0.0;
  *given = kw_doubles(call, "CENTER", 2, 3, c) > 0;
}


// ---- transforms

int axis_angle_matrix(const double axis[3], double angle, double m[16]) {
  // Returns 0 without writing m when an input is not finite, which is reported, or when the axis
  // is too short to normalise, which is not. motion_method then moves nothing.
  if (!std::isfinite(angle) || !std::isfinite(axis[0]) || !std::isfinite(axis[1]) || !std::isfinite(axis[2])) {
    KWO_Message(KWO_M_INVALID_DATA, MSG_RET);
    return 0;
  }
  double L2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  if (L2 < 1e-7) return 0;
  double L = std::sqrt(L2), x = axis[0] / L, y = axis[1] / L, z = axis[2] / L;
  // The angle is in degrees. The matrix is laid out for row vectors, as rotate_verts applies it: a
  // turn of 90 about z has m[1] = 1 and m[4] = -1, taking (1,0,0) to (0,1,0).
  double th = angle * 0.0174532925199433, c = std::cos(th), s = std::sin(th), t = 1 - c;
  std::fill(m, m + 16, 0.0);
  m[0] = t * x * x + c, m[1] = t * x * y + s * z, m[2] = t * x * z - s * y;
  m[4] = t * x * y - s * z, m[5] = t * y * y + c, m[6] = t * y * z + s * x;
  m[8] = t * x * z + s * y, m[9] = t * y * z - s * x, m[10] = t * z * z + c;
  m[15] = 1.0;
  return 1;
}

namespace {

template <class T>
void rotate_verts(T *v, int64_t n, const double m[16], const double *c) {
  for (int64_t i = 0; i < n; i++) {
    T *p = v + 3 * i;
    double d[3];
    // All three coordinates are copied to d before any is written back, because every result needs
    // the old values. A null c means rotation about the origin. The offset from the centre is
    // rounded to the storage type, while the product is formed in double.
    for (int k = 0; k < 3; k++) {
      d[k] = static_cast<double>(p[k]);
      if (c) d[k] = static_cast<double>(static_cast<T>(d[k] - c[k]));
    }
    for (int k = 0; k < 3; k++) {
      double r = d[0] * m[k] + d[1] * m[4 + k] + d[2] * m[8 + k];
      p[k] = static_cast<T>(c ? r + c[k] : r);
    }
  }
}

template <class T>
void scale_verts(T *v, int64_t n, const double s[3], const double *c) {
  for (int64_t i = 0; i < 3 * n; i++) {
    // The vertices are a flat xyz sequence, so i % 3 selects the axis. With centre 1 and factor 2,
    // a value of 4 becomes 3 * 2 + 1 = 7.
    int k = static_cast<int>(i % 3);
    double x = static_cast<double>(v[i]);
    if (c) x = static_cast<double>(static_cast<T>(x - c[k]));
    v[i] = static_cast<T>(c ? x * s[k] + c[k] : x * s[k]);
  }
}

template <class T>
void translate_verts(T *v, int64_t n, const double t[3]) {
  for (int64_t i = 0; i < 3 * n; i++) v[i] = static_cast<T>(static_cast<double>(v[i]) + t[i % 3]);
}

// Any in-place change of vertices has to end here, or the ranges and the plane kept for the region
// would describe the old positions.
void moved(Rec &r) { *r.flags |= kChanged | kRangesStale | kPlaneStale; }

}  // namespace

void rotate_store(Rec &r, const double m[16], const double *c) {
  if (float *f = verts_f(r)) rotate_verts(f, *r.nused, m, c);
  else if (double *d = verts_d(r)) rotate_verts(d, *r.nused, m, c);
  moved(r);
}
void scale_store(Rec &r, const double s[3], const double *c) {
  if (float *f = verts_f(r)) scale_verts(f, *r.nused, s, c);
  else if (double *d = verts_d(r)) scale_verts(d, *r.nused, s, c);
  moved(r);
}
void translate_store(Rec &r, const double t[3]) {
  if (float *f = verts_f(r)) translate_verts(f, *r.nused, t);
  else if (double *d = verts_d(r)) translate_verts(d, *r.nused, t);
  moved(r);
}

// Unlike CENTER, the axis must be a one-dimensional array of exactly three elements. The fixed
// copy of three doubles relies on this test.
void read_axis(KWO_VARIABLE *v, double axis[3]) {
  if (!(v->flags & VAR_ARRAY) || v->value.arr->n_dim != 1 || v->value.arr->n_elts != 3)
    KWO_Message(KWO_M_GR2_BADROTAXIS, MSG_LONGJMP);
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  Tmp guard(d != v ? d : nullptr);
  std::copy_n(reinterpret_cast<double *>(d->value.arr->data), 3, axis);
}

// Accepts either one array of two or three elements or up to three scalars. Missing components
// keep def, which motion_method sets to 1 for scaling and 0 for translation, so SCALE with [2,3]
// yields (2,3,1).
void get_xyz_args(int nargs, KWO_VARIABLE **args, double out[3], double def) {
  out[0] = out[1] = out[2] = def;
  if (nargs == 1) {
    KWO_VARIABLE *v = args[0];
    KWO_VarEnsureSimple(v);
    if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    KWO_MEMINT n = v->value.arr->n_elts;
    if (n != 2 && n != 3) KWO_Message(KWO_M_ARRAY_TOOMANYELTS, MSG_LONGJMP);
    KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
    Tmp guard(d != v ? d : nullptr);
    std::copy_n(reinterpret_cast<double *>(d->value.arr->data), n, out);
    return;
  }
  for (int i = 0; i < nargs && i < 3; i++) {
    KWO_VARIABLE *v = args[i];
    KWO_VarEnsureSimple(v);
    if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
    out[i] = KWO_DoubleScalar(v);
  }
}

// The region of a method's self whose store exists; false after the
// object-reference message (nothing is done then).
bool transform_target(KWO_VARIABLE *self, Rec &r) {
  r = rec_of(KWO_ogSelf(self));
  og_attr::settle(r.hv, {"DATA"});
  if (!store(r)) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, *r.data ? "KWOanROI data" : "<NullObject>");
    return false;
  }
  return true;
}

}  // namespace roi

using namespace roi;

KWO_VARIABLE *roi_computegeometry(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  Rec r = method_self(&call, g_geom, argc, argv, argk, KWO_OG_GET, plain);
  // An empty region returns 0 without a message and without setting the output keywords.
  if (*r.nused <= 0) return KWO_GettmpUInt(0);
  if (!store(r)) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOanROI data");
    return KWO_GettmpUInt(0);
  }
  Xf xf;
  kw_doubles(&call, "SPATIAL_SCALE", 2, 3, xf.s);
  kw_doubles(&call, "SPATIAL_OFFSET", 2, 3, xf.t);
  // Only the closed-polygon branch of geometry reads the plane, so it is brought up to date for
  // that type alone.
  if (*r.type == 2) settle_plane(r);
  // Keywords that were not passed become null pointers, which tell geometry to skip that quantity.
  KWO_VARIABLE *ka = KWO_ogKw(&call, "AREA"), *kc = KWO_ogKw(&call, "CENTROID"), *kp = KWO_ogKw(&call, "PERIMETER");
  double area = 0, per = 0, cen[3] = {0, 0, 0};
  if (float *f = verts_f(r)) geometry(f, *r.nused, *r.type, r.plane, xf, ka ? &area : nullptr, kc ? cen : nullptr,
                                      kp ? &per : nullptr);
  else if (double *d = verts_d(r)) geometry(d, *r.nused, *r.type, r.plane, xf, ka ? &area : nullptr,
                                            kc ? cen : nullptr, kp ? &per : nullptr);
  if (ka) KWO_VarCopy(KWO_GettmpDouble(area), ka);
  if (kp) KWO_VarCopy(KWO_GettmpDouble(per), kp);
  if (kc) {
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_NOP, &v));
    std::copy(cen, cen + 3, d);
    KWO_VarCopy(v, kc);
  }
  return KWO_GettmpUInt(1);
}

namespace roi {

// Shared body of ROTATE, SCALE and TRANSLATE for regions and groups, which differ only in the two
// callbacks. Arguments are read and checked before the first target is touched, so a bad one
// cannot leave a group partly moved.
void motion_method(Motion kind, int argc, KWO_VARIABLE *argv[], char *argk, bool (*ready)(KWO_VARIABLE *self),
                   std::vector<Rec> (*targets)(KWO_VARIABLE *self)) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_center, argc, argv, argk, KWO_OG_SET, plain);
  // Nothing to move: the arguments are not examined.
  if (!ready(argv[0])) return;
  double m[16], v[3], c[3];
  bool centred = false;
  if (kind == Motion::kRotate) {
    double axis[3];
    read_axis(plain[1], axis);
    double angle = KWO_DoubleScalar(plain[2]);
    read_center(&call, c, &centred);
    if (!axis_angle_matrix(axis, angle, m)) return;
  } else {
    // n counts self, hence n - 1 coordinates starting at plain[1].
    get_xyz_args(n - 1, plain + 1, v, kind == Motion::kScale ? 1.0 : 0.0);
    // TRANSLATE accepts keywords and reads none.
    if (kind == Motion::kScale) read_center(&call, c, &centred);
  }
  for (Rec &r : targets(argv[0])) {
    // c is filled only when a centre was read, and centred keeps it from being passed on
    // otherwise. Each Rec points at the region's stored fields, so changing this copy changes the
    // region.
    if (kind == Motion::kRotate) rotate_store(r, m, centred ? c : nullptr);
    else if (kind == Motion::kScale) scale_store(r, v, centred ? c : nullptr);
    else translate_store(r, v);
  }
}

}  // namespace roi

namespace {
// An empty region is not ready, so its transform ends before the arguments are read.
bool region_ready(KWO_VARIABLE *self) {
  Rec r;
  return transform_target(self, r) && *r.nused > 0;
}
std::vector<Rec> region_targets(KWO_VARIABLE *self) { return {rec_of(KWO_ogSelf(self))}; }
}  // namespace

void roi_rotate(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kRotate, argc, argv, argk, region_ready, region_targets);
}
void roi_scale(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kScale, argc, argv, argk, region_ready, region_targets);
}
void roi_translate(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kTranslate, argc, argv, argk, region_ready, region_targets);
}

// Must run before the first call of the methods above, because both tables are null until then.
void roi_geom_init() {
  const KWO_OG_PROP *g[] = {g_geom_props}, *c[] = {g_center_props};
  g_geom = KWO_ogTableMake("KWOANROI", g, 1);
  g_center = KWO_ogTableMake("KWOANROI", c, 1);
}
