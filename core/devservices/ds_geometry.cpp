// Geometry shared by the renderers: mesh and surface normals, frustum planes,
// viewport tests against a projected box, and segment length.
#include <cmath>

#include "kwo/ds_services.h"

namespace {

// These routines work on flat arrays of packed coordinates that the caller owns, and they keep no
// state between calls. Small vector helpers read and write one xyz triple at a time. The templates
// above them hold the mesh normal and frustum arithmetic once, and thin C entry points run it in
// float or double. Surface normals, viewport tests and segment length do their work directly in
// their entry points. Degenerate input mostly gives zero vectors or a plain 0 rather than an
// error.
template <typename T>
struct Vec {
  T x, y, z;
};

// The index counts points, not elements: point i occupies p[3i] to p[3i + 2].
template <typename T>
Vec<T> at(const T *p, int64_t i) {
  return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

template <typename T>
Vec<T> sub(Vec<T> a, Vec<T> b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <typename T>
Vec<T> cross(Vec<T> a, Vec<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit length unless degenerate (zero stays zero) or already unit.
template <typename T>
Vec<T> unit(Vec<T> v) {
  const T sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (sq > 0 && sq != 1) {
    const T len = std::sqrt(sq);
    return {v.x / len, v.y / len, v.z / len};
  }
  return v;
}

template <typename T>
void add_to(T *p, int64_t i, Vec<T> v) {
  p[3 * i] += v.x;
  p[3 * i + 1] += v.y;
  p[3 * i + 2] += v.z;
}

template <typename T>
void put(T *p, int64_t i, Vec<T> v) {
  p[3 * i] = v.x;
  p[3 * i + 1] = v.y;
  p[3 * i + 2] = v.z;
}

// Unit normal of the triangle a, b, c: (c - b) x (a - b).
template <typename T>
Vec<T> triangle_normal(Vec<T> a, Vec<T> b, Vec<T> c) {
  return unit(cross(sub(c, b), sub(a, b)));
}

// Adds up the unit normals of the sliding triples (j, j+1, j+2) of each polygon. The sums are not
// brought back to unit length: the square (0,0), (1,0), (1,1), (0,1) yields two triangles facing
// +z, so its normal is (0, 0, 2). With no vertices, both outputs are left untouched.
template <typename T>
void poly_normals(const T *v, int64_t n, const int32_t *conn, int64_t len, T *vn, T *pn) {
  if (!v || n <= 0) return;
  // Without a connectivity list, all n vertices form one polygon, and every vertex receives that
  // polygon's sum.
  if (!conn) {
    Vec<T> sum{0, 0, 0};
    for (int64_t j = 0; j + 2 < n; ++j) {
      const Vec<T> t = triangle_normal(at(v, j), at(v, j + 1), at(v, j + 2));
      sum = {sum.x + t.x, sum.y + t.y, sum.z + t.z};
    }
    if (vn)
      for (int64_t i = 0; i < n; ++i) put(vn, i, sum);
    if (pn) put(pn, 0, sum);
    return;
  }
  // Polygons sharing a vertex accumulate into it, so the sums must start from zero. A vertex that
  // no polygon names keeps a zero normal.
  if (vn)
    for (int64_t i = 0; i < 3 * n; ++i) vn[i] = 0;
  int64_t polygon = 0;
  for (int64_t p = 0; p < len && conn[p] != -1;) {
    const int64_t k = conn[p];
    if (k < 0 || p + 1 + k > len) break;  // an entry running past the list ends it
    const int32_t *idx = conn + p + 1;
    // Advancing before the empty-entry test keeps a zero count from looping forever. Such an entry
    // takes no slot in pn.
    p += 1 + k;
    if (k == 0) continue;
    // An entry naming a vertex that does not exist contributes nothing.
    bool in_range = true;
    for (int64_t j = 0; j < k; ++j) in_range = in_range && idx[j] >= 0 && idx[j] < n;
    Vec<T> sum{0, 0, 0};
    if (in_range) {
      for (int64_t j = 0; j + 2 < k; ++j) {
        const Vec<T> t = triangle_normal(at(v, idx[j]), at(v, idx[j + 1]), at(v, idx[j + 2]));
        sum = {sum.x + t.x, sum.y + t.y, sum.z + t.z};
      }
      if (vn)
        for (int64_t j = 0; j < k; ++j) add_to(vn, idx[j], sum);
    }
    // A rejected or too short polygon still writes a zero normal, so later polygons keep their
    // places in pn.
    if (pn) put(pn, polygon, sum);
    ++polygon;
  }
}

template <typename T>
void extract_frustum(T *planes, const T *mv, const T *pm) {
  // The combined matrix takes a row-vector point straight to clip space, where column 3 gives w
  // and columns 0 to 2 give x, y and z.
  T c[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      T s = 0;
      for (int k = 0; k < 4; ++k) s += mv[4 * i + k] * pm[4 * k + j];
      c[4 * i + j] = s;
    }
  // Plane = row3 + sign x rowN, for (N, sign) in the order right, left,
  // bottom, top, far, near.
  static const int kRow[6] = {0, 0, 1, 1, 2, 2};
  static const int kSign[6] = {-1, 1, 1, -1, -1, 1};
  for (int p = 0; p < 6; ++p) {
    T *q = planes + 4 * p;
    // Inside the frustum -w <= x <= w, so w - x >= 0 is the right plane, and the others follow
    // alike. With two identity matrices the right plane is (-1, 0, 0, 1): x = 0.5 gives 0.5,
    // inside, and x = 2 gives -1, outside.
    for (int e = 0; e < 4; ++e) q[e] = c[4 * e + 3] + kSign[p] * c[4 * e + kRow[p]];
    // Dividing all four terms by the normal's length makes the plane equation yield a signed
    // distance. A zero normal is left undivided.
    const T len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (len > 0)
      for (int e = 0; e < 4; ++e) q[e] /= len;
  }
}

// Solves for the crossing as fraction t along the first segment and u along the second; touching
// end points count. For (0,0)-(2,2) and (0,2)-(2,0), den is -8 and both fractions are 0.5.
// Parallel segments, even overlapping ones, answer false.
bool segments_cross(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  const double den = (x2 - x1) * (y4 - y3) - (x4 - x3) * (y2 - y1);
  if (den == 0) return false;
  const double t = ((y1 - y3) * (x4 - x3) - (x1 - x3) * (y4 - y3)) / den;
  const double u = ((y1 - y3) * (x2 - x1) - (x1 - x3) * (y2 - y1)) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

}  // namespace

extern "C" {

void KWO_DSComputePolyNormals(const float *vertices, int64_t n, const int32_t *conn, int64_t connLength,
                              float *vertexNormals, float *polygonNormals) {
  poly_normals(vertices, n, conn, connLength, vertexNormals, polygonNormals);
}

void KWO_DSComputePolyNormals_d(const double *vertices, int64_t n, const int32_t *conn, int64_t connLength,
                                double *vertexNormals, double *polygonNormals) {
  poly_normals(vertices, n, conn, connLength, vertexNormals, polygonNormals);
}

// Points lie row by row, so row r, column c is point r * columns + c. Flat mode gives a point its
// cell's normal; smooth mode averages the normals of the cells around it.
void KWO_DSComputeSurfaceNormals(const float *pts, int32_t columns, int32_t rows, float *out, int flat) {
  if (!pts || !out || columns <= 0 || rows <= 0) return;
  const int64_t nc = columns, nr = rows;
  auto P = [&](int64_t r, int64_t c) { return at(pts, r * nc + c); };
  for (int64_t r = 0; r < nr; ++r)
    for (int64_t c = 0; c < nc; ++c) {
      Vec<float> n{0, 0, 0};
      if (flat) {
        // The cell the point starts; the last column and row borrow the cell
        // to their left or above.
        const int64_t cr = r < nr - 1 ? r : r - 1, cc = c < nc - 1 ? c : c - 1;
        // A grid of one row or one column has no cell, so its normals stay zero.
        if (cr >= 0 && cc >= 0) {
          const Vec<float> o = P(cr, cc);
          n = unit(cross(sub(P(cr, cc + 1), o), sub(P(cr + 1, cc), o)));
        }
      } else {
        const Vec<float> o = P(r, c);
        const bool hr = c + 1 < nc, hd = r + 1 < nr, hl = c > 0, hu = r > 0;
        Vec<float> right{}, down{}, left{}, up{};
        if (hr) right = sub(P(r, c + 1), o);
        if (hd) down = sub(P(r + 1, c), o);
        if (hl) left = sub(P(r, c - 1), o);
        if (hu) up = sub(P(r - 1, c), o);
        int terms = 0;
        auto take = [&](bool have, Vec<float> a, Vec<float> b) {
          if (!have) return;
          const Vec<float> t = unit(cross(a, b));
          n = {n.x + t.x, n.y + t.y, n.z + t.z};
          ++terms;
        };
        // The pairs go round the point in one direction, which keeps the four cross products
        // facing the same side so that they add instead of cancelling.
        take(hr && hd, right, down);
        take(hd && hl, down, left);
        take(hl && hu, left, up);
        take(hu && hr, up, right);
        // An inner point has four terms, a border point two and a corner one; a single row or
        // column has none. The average is not normalised again, so it is shorter than 1 where the
        // surface bends.
        const float scale = terms == 4 ? 0.25f : terms == 2 ? 0.5f : 1.0f;
        n = {n.x * scale, n.y * scale, n.z * scale};
      }
      put(out, r * nc + c, n);
    }
}

int KWO_DSExtractFrustum(float *planes, const float *modelView, const float *projection) {
  extract_frustum(planes, modelView, projection);
  return 1;
}

void KWO_DSExtractFrustum_d(double *planes, const double *modelView, const double *projection) {
  extract_frustum(planes, modelView, projection);
}

int KWO_DSCheckVPBVIntersection(const float *p, const int32_t *vp) {
  const double x0 = vp[0], y0 = vp[1], x1 = x0 + vp[2], y1 = y0 + vp[3];  // exact in double
  const double vx[4] = {x0, x1, x1, x0}, vy[4] = {y0, y0, y1, y1};
  static const int kEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Corners 0 to 3 and 4 to 7 form two loops, joined by the last four edges. Only outline
  // crossings count: a viewport lying wholly within a face, or wholly apart from the box, gives 0.
  for (const auto &e : kEdge) {
    const float *a = p + 2 * e[0], *b = p + 2 * e[1];
    for (int s = 0; s < 4; ++s) {
      const int t = (s + 1) % 4;
      if (segments_cross(a[0], a[1], b[0], b[1], vx[s], vy[s], vx[t], vy[t])) return 1;
    }
  }
  return 0;
}

int KWO_DSCheckVPinBV(const float *q, const int32_t *vp) {
  // The halves are integer divisions, so {10, 20, 101, 50} has its centre at (60, 45). The sum is
  // made in 64 bits so that a large origin cannot overflow.
  const double cx = static_cast<double>(int64_t{vp[0]} + vp[2] / 2);
  const double cy = static_cast<double>(int64_t{vp[1]} + vp[3] / 2);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double side = (double{q[2 * j]} - q[2 * i]) * (cy - q[2 * i + 1]) -
                        (double{q[2 * j + 1]} - q[2 * i + 1]) * (cx - q[2 * i]);
    // The centre must lie to the left of each edge or on it, so the quad has to run
    // counter-clockwise with y upward.
    if (side < 0) return 0;
  }
  return 1;
}

float KWO_DSLineLength(float x0, float y0, float x1, float y1) {
  // Double keeps the squares of large floats finite: 1e30 squared would overflow a float.
  const double dx = double{x1} - x0, dy = double{y1} - y0;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // extern "C"
