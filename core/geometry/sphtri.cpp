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

// Lists held per node (while building).
struct VecLists {
  std::vector<std::vector<int32_t>> *adj;
  int32_t size(int32_t k) const { return static_cast<int32_t>((*adj)[static_cast<size_t>(k)].size()); }
  int32_t at(int32_t k, int32_t i) const { return (*adj)[static_cast<size_t>(k)][static_cast<size_t>(i)]; }
};

// Lists in the IADJ / IEND layout (finished triangulation).
struct ArrLists {
  const KWO_LONG *iadj, *iend;
  int32_t n;
  int32_t first(int32_t k) const { return k == 1 ? 0 : iend[k - 2]; }
  int32_t size(int32_t k) const { return iend[k - 1] - first(k); }
  int32_t at(int32_t k, int32_t i) const { return iadj[first(k) + i]; }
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

class Builder {
 public:
  Builder(int32_t n, const Pts &pts) : n_(n), pts_(pts), adj_(static_cast<size_t>(n) + 1) {}

  int build() {
    if (n_ < 3) return 1;
    double p3[3];
    pts_.node(3, p3);
    const double d12 = pts_.det(1, 2, p3), d21 = pts_.det(2, 1, p3);
    if (d12 >= 0 && d21 >= 0) return 2;
    if (d12 >= 0) {
      adj_[1] = {2, 3, 0};
      adj_[2] = {3, 1, 0};
      adj_[3] = {1, 2, 0};
    } else {
      adj_[1] = {3, 2, 0};
      adj_[2] = {1, 3, 0};
      adj_[3] = {2, 1, 0};
    }
    total_ = 9;
    for (int32_t k = 4; k <= n_; k++)
      if (!add_node(k)) return 1;
    return 0;
  }

  void write(KWO_LONG *iadj, KWO_LONG *iend) const {
    int64_t pos = 0;
    for (int32_t k = 1; k <= n_; k++) {
      for (int32_t v : adj_[static_cast<size_t>(k)]) iadj[pos++] = v;
      iend[k - 1] = static_cast<KWO_LONG>(pos);
    }
  }

 private:
  int32_t n_;
  const Pts &pts_;
  std::vector<std::vector<int32_t>> adj_;
  int64_t total_ = 0;  // entries in all lists: the position of the last one

  std::vector<int32_t> &L(int32_t k) {
    if (k < 1 || k > n_) fail();
    return adj_[static_cast<size_t>(k)];
  }
  void insert_after(int32_t k, int32_t after, int32_t v) {
    auto &l = L(k);
    auto it = std::find(l.begin(), l.end(), after);
    if (it == l.end()) fail();
    l.insert(it + 1, v);
    total_++;
  }
  void insert_before(int32_t k, int32_t before, int32_t v) {
    auto &l = L(k);
    auto it = std::find(l.begin(), l.end(), before);
    if (it == l.end()) fail();
    l.insert(it, v);
    total_++;
  }
  void remove(int32_t k, int32_t v) {
    auto &l = L(k);
    auto it = std::find(l.begin(), l.end(), v);
    if (it == l.end()) fail();
    l.erase(it);
    total_--;
  }
  int32_t last_nz(int32_t k) {
    VecLists vl{&adj_};
    L(k);
    return last_nonzero(vl, k);
  }
  // Replaces the closing 0 of boundary node k by v.
  void close_with(int32_t k, int32_t v) {
    auto &l = L(k);
    if (l.empty() || l.back() != 0) fail();
    l.back() = v;
  }

  bool add_node(int32_t k) {
    double p[3];
    pts_.node(k, p);
    VecLists vl{&adj_};
    Locator<VecLists> loc(vl, pts_, k - 1);
    Found f;
    loc.locate(k - 1, p, f);
    if (f.i1 == 0) return false;
    auto &lk = adj_[static_cast<size_t>(k)];
    if (f.i3 != 0) {
      lk = {f.i1, f.i2, f.i3};
      total_ += 3;
      insert_after(f.i1, f.i2, k);
      insert_after(f.i2, f.i3, k);
      insert_after(f.i3, f.i1, k);
    } else if (f.i1 != f.i2) {
      std::vector<int32_t> chain{f.i1};
      for (int32_t b = f.i1; b != f.i2;) {
        b = last_nz(b);
        chain.push_back(b);
        if (static_cast<int64_t>(chain.size()) > k) fail();
      }
      if (total_ + static_cast<int64_t>(chain.size()) + 1 > 6 * static_cast<int64_t>(n_)) fail();
      lk = chain;
      lk.push_back(0);
      total_ += static_cast<int64_t>(lk.size());
      {
        auto &l1 = L(f.i1);
        if (l1.empty() || l1.back() != 0) fail();
        l1.insert(l1.end() - 1, k);
        total_++;
      }
      {
        auto &l2 = L(f.i2);
        l2.insert(l2.begin(), k);
        total_++;
      }
      for (size_t j = 1; j + 1 < chain.size(); j++) close_with(chain[j], k);
    } else {
      lk.clear();
      int32_t b = f.i1;
      do {
        const int32_t nx = last_nz(b);
        lk.push_back(b);
        close_with(b, k);
        b = nx;
        if (static_cast<int64_t>(lk.size()) > k) fail();
      } while (b != f.i1);
      total_ += static_cast<int64_t>(lk.size());
    }
    optimise(k);
    return true;
  }

  // Swaps arcs opposite k until every triangle around it passes the test.
  void optimise(int32_t k) {
    auto &lk = adj_[static_cast<size_t>(k)];
    if (lk.size() < 2) fail();
    const int32_t nabor1 = lk[0];
    int32_t io2 = lk[0], io1 = lk[1];
    double pk[3];
    pts_.node(k, pk);
    const int64_t limit = 64 * static_cast<int64_t>(k) + 64;
    for (int64_t steps = 0;; steps++) {
      if (steps > limit) fail();
      // IN1: the entry before io1 in io2's list (cyclically).
      const auto &l2 = L(io2);
      const auto it = std::find(l2.begin(), l2.end(), io1);
      if (it == l2.end()) fail();
      const int32_t in1 = it == l2.begin() ? l2.back() : *(it - 1);
      if (in1 != 0 && swap_test(k, io2, io1, in1)) {
        swap_arc(in1, k, io1, io2);
        io1 = in1;
        continue;
      }
      if (io1 == nabor1) return;
      io2 = io1;
      const auto &lkk = adj_[static_cast<size_t>(k)];
      const auto jt = std::find(lkk.begin(), lkk.end(), io1);
      if (jt == lkk.end()) fail();
      io1 = jt + 1 == lkk.end() ? lkk.front() : *(jt + 1);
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

  // Replaces the arc io1-io2 by in1-k: (io1, io2, in1) and (k, io2, io1)
  // become (k, io2, in1) and (k, in1, io1).
  void swap_arc(int32_t in1, int32_t k, int32_t io1, int32_t io2) {
    remove(io1, io2);
    remove(io2, io1);
    insert_before(in1, io2, k);
    insert_before(k, io1, in1);
  }
};

}  // namespace

int sph_triangulate(int32_t n, const double *x, const double *y, const double *z, KWO_LONG *iadj, KWO_LONG *iend) {
  const Pts pts{x, y, z};
  Builder b(n, pts);
  const int st = b.build();
  if (st == 2 || n < 3) return st;
  b.write(iadj, iend);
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
