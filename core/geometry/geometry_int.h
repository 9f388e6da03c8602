// Shared pieces of the geometry routines: keyword-record offsets and the
// guard that frees a temporary when a routine leaves, also on an unwind.
#ifndef KWO_GEOMETRY_INT_H
#define KWO_GEOMETRY_INT_H

#include <cmath>
#include <cstddef>

#include "kwo.h"

namespace kwo_geometry {

#define KWO_GEO_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_GEO_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))

struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// Plane rotation that zeroes b against a: a becomes the norm, b the value
// from which the rotation can be rebuilt; c and s its cosine and sine.
template <class T> void givens(T &a, T &b, T &c, T &s) {
  const T aa = a, bb = b;
  if (std::fabs(aa) > std::fabs(bb)) {
    const T u = aa + aa, v = bb / u, r = std::sqrt(T(0.25) + v * v) * u;
    c = aa / r;
    s = v * (c + c);
    b = s;
    a = r;
  } else if (bb != 0) {
    const T u = bb + bb, v = aa / u;
    a = std::sqrt(T(0.25) + v * v) * u;
    s = bb / a;
    c = v * (s + s);
    b = c != 0 ? 1 / c : 1;
  } else {
    c = 1;
    s = 0;
  }
}
// Applies the rotation to cnt element pairs (p[i], q[i]).
template <class T> void rotate(int cnt, T c, T s, T *p, T *q) {
  for (int i = 0; i < cnt; i++) {
    const T a = p[i], b = q[i];
    p[i] = c * a + s * b;
    q[i] = c * b - s * a;
  }
}

// The three tetrahedra of a triangular prism p0..p5 (p0 p1 p2 bottom, pk
// joined to pk+3) by the configuration of its side-face diagonals (0 and 7
// have none).
inline constexpr int kPrismSplit[8][3][4] = {{{0}},
                                             {{2, 3, 4, 5}, {3, 4, 1, 2}, {0, 1, 2, 3}},
                                             {{1, 3, 4, 5}, {0, 1, 2, 5}, {3, 5, 0, 1}},
                                             {{1, 3, 4, 5}, {0, 1, 2, 3}, {1, 2, 3, 5}},
                                             {{0, 1, 2, 4}, {4, 2, 5, 0}, {0, 4, 5, 3}},
                                             {{0, 1, 2, 4}, {3, 4, 2, 5}, {3, 2, 0, 4}},
                                             {{0, 1, 2, 5}, {0, 4, 5, 3}, {0, 4, 5, 1}},
                                             {{0}}};

}  // namespace kwo_geometry

#endif
