// Spherical Delaunay triangulation: nodes are inserted one after another;
// each is located by walking the triangulation from the previous node, joined
// to the triangle holding it or to the boundary chain it sees, and the arcs
// opposite it are swapped until every triangle around it passes the
// circumcircle test. Lists are kept per node while building (so that an
// insertion costs the size of the lists it touches, not of the whole
// structure) and written out in node order at the end.
#include "geometry/sphtri.h"
#include "kwo/geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kwo_geometry {

namespace {

[[noreturn]] void fail() {
  KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
  throw 0;  // not reached
}

struct Pts {
  const double *x, *y, *z;
  // det(A, B, P) = P . (A x B), nodes 1-based.
  double det(int32_t a, int32_t b, const double p[3]) const {
    const double ax = x[a - 1], ay = y[a - 1], az = z[a - 1], bx = x[b - 1], by = y[b - 1], bz = z[b - 1];
    return p[0] * (ay * bz - az * by) - p[1] * (ax * bz - az * bx) + p[2] * (ax * by - ay * bx);
  }
  void node(int32_t k, double out[3]) const {
    out[0] = x[k - 1];
    out[1] = y[k - 1];
    out[2] = z[k - 1];
  }
  double dot(int32_t a, const double p[3]) const { return x[a - 1] * p[0] + y[a - 1] * p[1] + z[a - 1] * p[2]; }
};

// Lists held per node (while building a whole triangulation): an insertion
// costs the size of the lists it touches.
struct VecLists {
  std::vector<std::vector<int32_t>> adj;
  int64_t count = 0;  // entries in all lists
  int64_t cap;        // room in the IADJ they are written to
  explicit VecLists(int32_t n) : adj(static_cast<size_t>(n) + 1), cap(6 * static_cast<int64_t>(n)) {}
  int32_t size(int32_t k) const { return static_cast<int32_t>(adj[static_cast<size_t>(k)].size()); }
  int32_t at(int32_t k, int32_t i) const { return adj[static_cast<size_t>(k)][static_cast<size_t>(i)]; }
  int64_t total() const { return count; }
  void begin_node(int32_t k) { adj[static_cast<size_t>(k)].clear(); }
  void insert(int32_t k, int32_t i, int32_t v) {
    auto &l = adj[static_cast<size_t>(k)];
    l.insert(l.begin() + i, v);
    count++;
  }
  void erase(int32_t k, int32_t i) {
    auto &l = adj[static_cast<size_t>(k)];
    l.erase(l.begin() + i);
    count--;
  }
  void set(int32_t k, int32_t i, int32_t v) { adj[static_cast<size_t>(k)][static_cast<size_t>(i)] = v; }
  void write(KWO_LONG *iadj, KWO_LONG *iend) const {
    int64_t pos = 0;
    for (size_t k = 1; k < adj.size(); k++) {
      for (int32_t v : adj[k]) iadj[pos++] = v;
      iend[k - 1] = static_cast<KWO_LONG>(pos);
    }
  }
};

// Lists in the IADJ / IEND layout (a finished triangulation).
struct ArrLists {
  const KWO_LONG *iadj, *iend;
  int32_t n;
  int32_t first(int32_t k) const { return k == 1 ? 0 : iend[k - 2]; }
  int32_t size(int32_t k) const { return iend[k - 1] - first(k); }
  int32_t at(int32_t k, int32_t i) const { return iadj[first(k) + i]; }
};

// The IADJ / IEND layout changed in place, nodes 1 .. kmax present: every
// insertion or removal moves the later part of iadj and the IEND entries of
// the lists behind it.
struct InPlaceLists {
  KWO_LONG *iadj, *iend;
  int32_t kmax;
  int64_t cap;  // entries iadj has room for
  int32_t first(int32_t k) const { return k == 1 ? 0 : iend[k - 2]; }
  int32_t size(int32_t k) const { return iend[k - 1] - first(k); }
  int32_t at(int32_t k, int32_t i) const { return iadj[first(k) + i]; }
  int64_t total() const { return iend[kmax - 1]; }
  void begin_node(int32_t k) { iend[k - 1] = first(k); }
  void insert(int32_t k, int32_t i, int32_t v) {
    const int32_t pos = first(k) + i, end = iend[kmax - 1];
    if (end + 1 > cap) fail();
    KWO_SphShiftBlock(pos + 1, end, 1, iadj);
    iadj[pos] = v;
    for (int32_t j = k; j <= kmax; j++) iend[j - 1]++;
  }
  void erase(int32_t k, int32_t i) {
    const int32_t pos = first(k) + i, end = iend[kmax - 1];
    KWO_SphShiftBlock(pos + 2, end, -1, iadj);
    for (int32_t j = k; j <= kmax; j++) iend[j - 1]--;
  }
  void set(int32_t k, int32_t i, int32_t v) { iadj[first(k) + i] = v; }
};

template <class L> int32_t find(const L &ls, int32_t k, int32_t v) {
  const int32_t s = ls.size(k);
  for (int32_t i = 0; i < s; i++)
    if (ls.at(k, i) == v) return i;
  fail();
}
template <class L> int32_t last_nonzero(const L &ls, int32_t k) {
  const int32_t s = ls.size(k);
  if (s < 1) fail();
  const int32_t v = ls.at(k, s - 1);
  if (v != 0) return v;
  if (s < 2) fail();
  return ls.at(k, s - 2);
}
template <class L> int32_t first_of(const L &ls, int32_t k) {
  if (ls.size(k) < 1 || ls.at(k, 0) < 1) fail();
  return ls.at(k, 0);
}

struct Found {
  double b1 = 0, b2 = 0, b3 = 0;
  int32_t i1 = 0, i2 = 0, i3 = 0;
};

template <class L> class Locator {
 public:
  Locator(const L &ls, const Pts &pts, int32_t nmax) : ls_(ls), pts_(pts), nmax_(nmax) {}

  // Answers into f; b1..b3 of f keep their values for outside answers.
  void locate(int32_t nst, const double *p, Found &f) {
    int restarts = 0;
    int32_t n0 = std::max(nst, 1);
    for (;;) {
      const int32_t r = pass(n0, p, f);
      if (r == 0) return;
      if (++restarts >= 5) KWO_Message(KWO_M_POINTS_COLINEAR, MSG_LONGJMP);
      n0 = r;
    }
  }

 private:
  const L &ls_;
  const Pts &pts_;
  int32_t nmax_;

  void check(int32_t k) const {
    if (k < 1 || k > nmax_) fail();
  }
  int32_t after(int32_t k, int32_t v) const {  // the entry after v in k's list, cyclically
    const int32_t i = find(ls_, k, v), s = ls_.size(k);
    return ls_.at(k, i + 1 < s ? i + 1 : 0);
  }

  // One pass from n0: 0 when answered, else the node to restart at.
  int32_t pass(int32_t n0, const double *p, Found &f) {
    check(n0);
    const int32_t s = ls_.size(n0);
    if (s < 2) fail();
    const int32_t nf = first_of(ls_, n0);
    int32_t nl = ls_.at(n0, s - 1);
    int32_t n1, n2;
    bool have_pair = false;
    if (nl == 0) {
      nl = last_nonzero(ls_, n0);
      if (pts_.det(n0, nf, p) < 0) return boundary(n0, nf, p, f);
      if (pts_.det(nl, n0, p) < 0) return boundary(nl, n0, p, f);
      n1 = nf;
    } else {
      n1 = nf;
      int32_t idx = 0;
      while (pts_.det(n0, n1, p) < 0) {
        idx++;
        if (idx >= s) fail();
        n1 = ls_.at(n0, idx);
        if (n1 == nl) {
          n1 = nl;
          n2 = nf;
          have_pair = true;
          break;
        }
      }
    }
    if (!have_pair) {
      // Walk around n0 from n1.
      int32_t idx = find(ls_, n0, n1);
      for (;;) {
        if (n1 == nl) break;
        const int32_t nx = ls_.at(n0, idx + 1);
        if (nx < 1) fail();
        if (pts_.det(n0, nx, p) < 0) {
          n2 = nx;
          have_pair = true;
          break;
        }
        n1 = nx;
        idx++;
      }
      if (!have_pair) {
        if (pts_.det(n0, nf, p) < 0) {
          n1 = nl;
          n2 = nf;
          have_pair = true;
        } else {
          // p is left of every arc leaving n0.
          if (std::fabs(pts_.dot(n0, p)) < 1.0 && pts_.det(nl, n0, p) >= 0) {
            for (int32_t j = find(ls_, n0, nl) - 1;; j--) {
              if (j < 0) fail();
              const int32_t nb = ls_.at(n0, j);
              if (nb == nf) {
                f.i1 = f.i2 = f.i3 = 0;
                return 0;
              }
              if (pts_.det(nb, n0, p) < 0) return nb;
            }
          }
          return nl;
        }
      }
    }
    // p lies between the arcs n0->n1 and n0->n2.
    int32_t i3 = n0;
    double b3;
    int64_t guard = 0;
    while ((b3 = pts_.det(n1, n2, p)) < 0) {
      if (++guard > 4 * static_cast<int64_t>(nmax_) + 16) fail();
      const int32_t n3 = after(n2, n1);
      if (n3 == 0) return boundary(n1, n2, p, f);
      check(n3);
      if (pts_.det(n0, n3, p) >= 0) {
        i3 = n1;
        n1 = n3;
      } else {
        i3 = n2;
        n2 = n3;
      }
    }
    if (b3 + 1.0 <= 1.0) {
      double a[3], b[3];
      pts_.node(n1, a);
      pts_.node(n2, b);
      const double pa = pts_.dot(n1, p), pb = pts_.dot(n2, p), ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      const double b1 = pa - pb * ab, b2 = pb - pa * ab;
      if (b1 >= 0 && b2 >= 0) {
        f.b1 = b1;
        f.b2 = b2;
        f.b3 = 0;
        f.i1 = n1;
        f.i2 = n2;
        f.i3 = i3;
        return 0;
      }
      return 1;
    }
    const double b1 = pts_.det(n2, i3, p), b2 = pts_.det(i3, n1, p);
    if (b1 >= 0 && b2 >= 0) {
      f.b1 = b1;
      f.b2 = b2;
      f.b3 = b3;
      f.i1 = n1;
      f.i2 = n2;
      f.i3 = i3;
      return 0;
    }
    return i3;
  }

  // Q = M - (M.N) N: true when p or the next node lies on Q's side.
  bool stops(int32_t m, int32_t nn, int32_t next, const double *p) const {
    double M[3], N[3], F[3];
    pts_.node(m, M);
    pts_.node(nn, N);
    pts_.node(next, F);
    const double mn = M[0] * N[0] + M[1] * N[1] + M[2] * N[2];
    const double q[3] = {M[0] - mn * N[0], M[1] - mn * N[1], M[2] - mn * N[2]};
    return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] >= 0 || F[0] * q[0] + F[1] * q[1] + F[2] * q[2] >= 0;
  }

  // p outside, seeing the boundary arc s -> t.
  int32_t boundary(int32_t s, int32_t t, const double *p, Found &f) {
    int32_t m = s, nn = t, c = 0;
    const int64_t limit = static_cast<int64_t>(nmax_) + 2;
    for (int64_t steps = 0;; steps++) {
      if (steps > limit) fail();
      check(nn);
      const int32_t fn = first_of(ls_, nn);
      if (pts_.det(nn, fn, p) < 0 || !stops(m, nn, fn, p)) {
        if (pts_.det(nn, fn, p) >= 0) c = nn;
        if (fn == s) {
          f.i1 = f.i2 = s;
          f.i3 = 0;
          return 0;
        }
        m = nn;
        nn = fn;
        continue;
      }
      if (c != 0) {
        f.i1 = nn;
        f.i2 = c;
        f.i3 = 0;
        return 0;
      }
      break;
    }
    // Backward walk from s.
    int32_t i1 = nn;
    m = t;
    nn = s;
    for (int64_t steps = 0;; steps++) {
      if (steps > limit) fail();
      check(nn);
      const int32_t l = last_nonzero(ls_, nn);
      if (pts_.det(l, nn, p) < 0) {
        m = nn;
        nn = l;
        continue;
      }
      if (stops(m, nn, l, p)) {
        f.i1 = i1;
        f.i2 = nn;
        f.i3 = 0;
        return 0;
      }
      i1 = nn;
      m = nn;
      nn = l;
    }
  }
};

// Insertion of nodes into the lists of a store (per-node vectors while
// building, or the IADJ / IEND arrays in place for the exported entries).
// Node numbers above n are refused as inconsistent; lists may hold ls.cap
// entries in all.
template <class S> class Builder {
 public:
  Builder(int32_t n, const Pts &pts, S &ls) : n_(n), pts_(pts), ls_(ls) {}

  int build() {
    if (n_ < 3) return 1;
    double p3[3];
    pts_.node(3, p3);
    const double d12 = pts_.det(1, 2, p3), d21 = pts_.det(2, 1, p3);
    if (d12 >= 0 && d21 >= 0) return 2;
    static const int32_t ccw[3][3] = {{2, 3, 0}, {3, 1, 0}, {1, 2, 0}}, cw[3][3] = {{3, 2, 0}, {1, 3, 0}, {2, 1, 0}};
    const int32_t(&lists)[3][3] = d12 >= 0 ? ccw : cw;
    for (int32_t k = 1; k <= 3; k++) {
      ls_.begin_node(k);
      for (int32_t i = 0; i < 3; i++) ls_.insert(k, i, lists[k - 1][i]);
    }
    for (int32_t k = 4; k <= n_; k++)
      if (!add_node(k)) return 1;
    return 0;
  }

  // Inserts node k into the triangulation of nodes 1 .. k-1: false when all
  // those nodes lie on one great circle (nothing changed).
  bool add_node(int32_t k) {
    double p[3];
    pts_.node(k, p);
    Locator<S> loc(ls_, pts_, k - 1);
    Found f;
    loc.locate(k - 1, p, f);
    if (f.i1 == 0) return false;
    if (f.i3 != 0)
      add_interior(k, f.i1, f.i2, f.i3);
    else if (f.i1 != f.i2) {
      if (!add_boundary(k, f.i1, f.i2)) fail();
    } else
      add_covering(k, f.i1);
    optimise(k);
    return true;
  }

  // k inside the counter-clockwise triangle (i1, i2, i3).
  void add_interior(int32_t k, int32_t i1, int32_t i2, int32_t i3) {
    L(k);
    ls_.begin_node(k);
    ls_.insert(k, 0, i1);
    ls_.insert(k, 1, i2);
    ls_.insert(k, 2, i3);
    insert_after(i1, i2, k);
    insert_after(i2, i3, k);
    insert_after(i3, i1, k);
  }

  // k outside, seeing the boundary chain i1 .. i2; false when k's list would
  // not fit in 6n entries (nothing changed).
  bool add_boundary(int32_t k, int32_t i1, int32_t i2) {
    L(k);
    std::vector<int32_t> chain{i1};
    for (int32_t b = i1; b != i2;) {
      b = last_nz(b);
      chain.push_back(b);
      if (static_cast<int64_t>(chain.size()) > k) fail();
    }
    ls_.begin_node(k);
    if (ls_.total() + static_cast<int64_t>(chain.size()) + 1 > ls_.cap) return false;
    chain.push_back(0);
    for (size_t j = 0; j < chain.size(); j++) ls_.insert(k, static_cast<int32_t>(j), chain[j]);
    const int32_t s1 = size_of(i1);
    if (s1 < 1 || ls_.at(i1, s1 - 1) != 0) fail();
    ls_.insert(i1, s1 - 1, k);
    size_of(i2);
    ls_.insert(i2, 0, k);
    for (size_t j = 1; j + 2 < chain.size(); j++) close_with(chain[j], k);
    return true;
  }

  // k sees the whole boundary (starting at i1): joined to every boundary node.
  void add_covering(int32_t k, int32_t i1) {
    L(k);
    ls_.begin_node(k);
    int32_t b = i1, cnt = 0;
    do {
      const int32_t nx = last_nz(b);
      ls_.insert(k, cnt++, b);
      close_with(b, k);
      b = nx;
      if (cnt > k) fail();
    } while (b != i1);
  }

  // Replaces the arc io1-io2 by in1-k: (io1, io2, in1) and (k, io2, io1)
  // become (k, io2, in1) and (k, in1, io1).
  void swap_arc(int32_t in1, int32_t k, int32_t io1, int32_t io2) {
    remove(io1, io2);
    remove(io2, io1);
    insert_before(in1, io2, k);
    insert_before(k, io1, in1);
  }

 private:
  int32_t n_;
  const Pts &pts_;
  S &ls_;

  void L(int32_t k) const {
    if (k < 1 || k > n_) fail();
  }
  int32_t size_of(int32_t k) const {
    L(k);
    return ls_.size(k);
  }
  void insert_after(int32_t k, int32_t after, int32_t v) {
    L(k);
    ls_.insert(k, find(ls_, k, after) + 1, v);
  }
  void insert_before(int32_t k, int32_t before, int32_t v) {
    L(k);
    ls_.insert(k, find(ls_, k, before), v);
  }
  void remove(int32_t k, int32_t v) {
    L(k);
    ls_.erase(k, find(ls_, k, v));
  }
  int32_t last_nz(int32_t k) const {
    L(k);
    return last_nonzero(ls_, k);
  }
  // Replaces the closing 0 of boundary node k by v.
  void close_with(int32_t k, int32_t v) {
    const int32_t s = size_of(k);
    if (s < 1 || ls_.at(k, s - 1) != 0) fail();
    ls_.set(k, s - 1, v);
  }
  // The entry before v in k's list, cyclically.
  int32_t before(int32_t k, int32_t v) const {
    const int32_t i = find(ls_, k, v);
    return ls_.at(k, i == 0 ? ls_.size(k) - 1 : i - 1);
  }
  int32_t after(int32_t k, int32_t v) const {
    const int32_t i = find(ls_, k, v);
    return ls_.at(k, i + 1 == ls_.size(k) ? 0 : i + 1);
  }

  // Swaps arcs opposite k until every triangle around it passes the test.
  void optimise(int32_t k) {
    if (size_of(k) < 2) fail();
    const int32_t nabor1 = ls_.at(k, 0);
    int32_t io2 = nabor1, io1 = ls_.at(k, 1);
    const int64_t limit = 64 * static_cast<int64_t>(k) + 64;
    for (int64_t steps = 0;; steps++) {
      if (steps > limit) fail();
      L(io2);
      const int32_t in1 = before(io2, io1);
      if (in1 != 0 && swap_test(k, io2, io1, in1)) {
        swap_arc(in1, k, io1, io2);
        io1 = in1;
        continue;
      }
      if (io1 == nabor1) return;
      io2 = io1;
      io1 = after(k, io1);
      if (io1 == 0) return;
    }
  }

  // det(IO2 - K, IO1 - K, IN1 - K) > 0: IN1 inside the circumcircle of (K, IO2, IO1).
  bool swap_test(int32_t k, int32_t io2, int32_t io1, int32_t in1) const {
    double K[3], A[3], B[3], C[3];
    pts_.node(k, K);
    pts_.node(io2, A);
    pts_.node(io1, B);
    pts_.node(in1, C);
    const double ax = A[0] - K[0], ay = A[1] - K[1], az = A[2] - K[2];
    const double bx = B[0] - K[0], by = B[1] - K[1], bz = B[2] - K[2];
    const double cx = C[0] - K[0], cy = C[1] - K[1], cz = C[2] - K[2];
    return cx * (ay * bz - az * by) - cy * (ax * bz - az * bx) + cz * (ax * by - ay * bx) > 0;
  }
};

}  // namespace

int sph_triangulate(int32_t n, const double *x, const double *y, const double *z, KWO_LONG *iadj, KWO_LONG *iend) {
  const Pts pts{x, y, z};
  if (n < 3) return 1;
  VecLists ls(n);
  Builder<VecLists> b(n, pts, ls);
  const int st = b.build();
  if (st != 2) ls.write(iadj, iend);
  return st;
}

void sph_locate(int32_t n, int32_t nst, const double p[3], const double *x, const double *y, const double *z,
                const KWO_LONG *iadj, const KWO_LONG *iend, double *b1, double *b2, double *b3, int32_t *i1,
                int32_t *i2, int32_t *i3) {
  const Pts pts{x, y, z};
  ArrLists al{iadj, iend, n};
  Found f;
  f.b1 = *b1;
  f.b2 = *b2;
  f.b3 = *b3;
  Locator<ArrLists> loc(al, pts, al.n);
  loc.locate(nst, p, f);
  *b1 = f.b1;
  *b2 = f.b2;
  *b3 = f.b3;
  *i1 = f.i1;
  *i2 = f.i2;
  *i3 = f.i3;
}

}  // namespace kwo_geometry

extern "C" void KWO_SphTriangulate(KWO_LONG n, const double *x, const double *y, const double *z, KWO_LONG *iadj,
                                   KWO_LONG *iend, KWO_LONG *status) {
  *status = kwo_geometry::sph_triangulate(n, x, y, z, iadj, iend);
}

extern "C" void KWO_SphLocate(KWO_LONG nst, const double *p, const double *x, const double *y, const double *z,
                              const KWO_LONG *iadj, const KWO_LONG *iend, double *b1, double *b2, double *b3,
                              KWO_LONG *i1, KWO_LONG *i2, KWO_LONG *i3, KWO_LONG n) {
  kwo_geometry::sph_locate(n, nst, p, x, y, z, iadj, iend, b1, b2, b3, i1, i2, i3);
}

// ---- list surgery on the IADJ / IEND arrays in place ----

namespace {
using namespace kwo_geometry;
// A builder over the arrays with nodes 1 .. k present (k the highest), node
// numbers up to n accepted; room for 6 * cap_nodes entries.
struct InPlace {
  Pts pts;
  InPlaceLists ls;
  Builder<InPlaceLists> b;
  InPlace(const double *x, const double *y, const double *z, KWO_LONG *iadj, KWO_LONG *iend, int32_t k, int32_t n,
          int64_t cap_nodes)
      : pts{x, y, z}, ls{iadj, iend, k, 6 * cap_nodes}, b(n, pts, ls) {}
};
void check_node(KWO_LONG k) {
  if (k < 1) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
}
}  // namespace

extern "C" void KWO_SphShiftBlock(KWO_LONG first, KWO_LONG last, KWO_LONG inc, KWO_LONG *iadj) {
  if (last < first || inc == 0) return;
  if (first < 1 || first + inc < 1) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
  if (inc > 0)
    for (KWO_LONG i = last; i >= first; i--) iadj[i - 1 + inc] = iadj[i - 1];
  else
    for (KWO_LONG i = first; i <= last; i++) iadj[i - 1 + inc] = iadj[i - 1];
}

extern "C" void KWO_SphAddNode(KWO_LONG k, const double *x, const double *y, const double *z, KWO_LONG *iadj,
                               KWO_LONG *iend, KWO_LONG *status, KWO_LONG n) {
  if (k < 4 || k > n) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
  InPlace ip(x, y, z, iadj, iend, k, k, n);
  *status = ip.b.add_node(k) ? 0 : 1;
}

extern "C" void KWO_SphAddInteriorNode(KWO_LONG k, KWO_LONG i1, KWO_LONG i2, KWO_LONG i3, KWO_LONG *iadj,
                                       KWO_LONG *iend) {
  check_node(k);
  InPlace ip(nullptr, nullptr, nullptr, iadj, iend, k, k, INT32_MAX);
  ip.b.add_interior(k, i1, i2, i3);
}

extern "C" int KWO_SphAddBoundaryNode(KWO_LONG k, KWO_LONG i1, KWO_LONG i2, KWO_LONG *iadj, KWO_LONG *iend,
                                      KWO_LONG n) {
  if (k < 1 || k > n) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
  InPlace ip(nullptr, nullptr, nullptr, iadj, iend, k, k, n);
  return ip.b.add_boundary(k, i1, i2) ? 0 : 1;
}

extern "C" void KWO_SphSwapArc(KWO_LONG in1, KWO_LONG k, KWO_LONG io1, KWO_LONG io2, KWO_LONG *iadj,
                               KWO_LONG *iend) {
  check_node(k);
  InPlace ip(nullptr, nullptr, nullptr, iadj, iend, k, k, INT32_MAX);
  ip.b.swap_arc(in1, k, io1, io2);
}
