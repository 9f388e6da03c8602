// TRIANGULATE in the plane: Delaunay triangulation of scattered points by
// divide and conquer over per-point rings of neighbours. Points are addressed
// by their position in (x, y) order; each point keeps a circular, doubly
// linked, counterclockwise ring of edge records whose head, for a point on the
// hull of the part it belongs to, names its counterclockwise hull successor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/geometry_int.h"
#include "geometry/sphtri.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

using Pos = int32_t;
using RecId = uint32_t;
constexpr RecId kNil = 0xFFFFFFFFu;

struct Rec {
  Pos v;       // the neighbour this record names
  RecId next;  // counterclockwise in the owner's ring
  RecId prev;
  RecId twin;  // the same edge in the neighbour's ring
};

[[noreturn]] void colinear() {
  KWO_Message(KWO_M_POINTS_COLINEAR, MSG_LONGJMP);
  throw 0;  // not reached: the message long-jumps
}

// Working state of one call.
struct Delaunay {
  const double *x = nullptr, *y = nullptr;  // coordinates by sort position
  double tol = 0;
  Pos n = 0;
  std::vector<RecId> head;
  std::vector<Rec> pool;
  RecId free_list = kNil;
  KWO_VARIABLE *size_var = nullptr;  // named when the pool would outgrow its indexes
  KWO_MEMINT done = 0;               // work since the last interrupt poll

  int orient(Pos p, Pos a, Pos b) const {
    if (p == a || p == b) return 0;
    const double c = (x[p] - x[a]) * (y[b] - y[a]) - (x[b] - x[a]) * (y[p] - y[a]);
    if (c > tol) return 1;
    if (c < -tol) return -1;
    return 0;
  }

  Pos V(RecId r) const { return pool[r].v; }
  RecId last(Pos p) const { return head[p] == kNil ? kNil : pool[head[p]].prev; }

  RecId take() {
    if (free_list == kNil) {
      const size_t grow = static_cast<size_t>(n);
      if (pool.size() + grow >= kNil) KWO_MessageVE_NOMEMINT64(size_var, MSG_LONGJMP);
      const size_t old = pool.size();
      pool.resize(old + grow);
      for (size_t i = old + grow; i-- > old;) {
        pool[i].next = free_list;
        free_list = static_cast<RecId>(i);
      }
    }
    const RecId r = free_list;
    free_list = pool[r].next;
    return r;
  }

  // Places record r in p's ring: after `after`; with no insertion point in a
  // ring that has records, after its last record as the new head; alone in an
  // empty ring.
  void place(Pos p, RecId r, RecId after) {
    if (after == kNil) {
      if (head[p] == kNil) {
        pool[r].next = pool[r].prev = r;
        head[p] = r;
        return;
      }
      after = pool[head[p]].prev;
      head[p] = r;
    }
    const RecId nx = pool[after].next;
    pool[r].prev = after;
    pool[r].next = nx;
    pool[after].next = r;
    pool[nx].prev = r;
  }

  // Edge a-b: the record naming b goes into a's ring after ia, the one naming
  // a into b's ring after ib. Answers (record in a's ring).
  RecId add_edge(Pos a, RecId ia, Pos b, RecId ib, RecId *in_b) {
    const RecId ra = take(), rb = take();
    pool[ra].v = b;
    pool[rb].v = a;
    pool[ra].twin = rb;
    pool[rb].twin = ra;
    place(b, rb, ib);
    place(a, ra, ia);
    if (in_b) *in_b = rb;
    return ra;
  }

  void unlink(Pos owner, RecId r) {
    if (pool[r].next == r) {
      head[owner] = kNil;
    } else {
      const RecId nx = pool[r].next, pv = pool[r].prev;
      pool[pv].next = nx;
      pool[nx].prev = pv;
      if (head[owner] == r) head[owner] = nx;
    }
    pool[r].next = free_list;
    free_list = r;
  }

  void delete_edge(RecId r) {
    const RecId t = pool[r].twin;
    const Pos owner_r = pool[t].v, owner_t = pool[r].v;
    unlink(owner_r, r);
    unlink(owner_t, t);
  }

  // Ring of p from its head: the records naming a then b.
  void ring2(Pos p, RecId ra, RecId rb) {
    head[p] = ra;
    pool[ra].next = pool[ra].prev = rb;
    pool[rb].next = pool[rb].prev = ra;
  }

  // One triangle of positions i, i+1, i+2; false when they are collinear.
  bool triangle3(Pos i) {
    if (head[i] != kNil || head[i + 1] != kNil || head[i + 2] != kNil)
      KWO_Message(KWO_M_INTERR, MSG_RET, "Triangle err #2");
    const int o = orient(i + 2, i, i + 1);
    if (o == 0) return false;
    const Pos p = o == 1 ? i + 2 : i + 1, q = o == 1 ? i + 1 : i + 2;
    RecId r[6];
    for (RecId &k : r) k = take();
    // i: p, q; p: q, i; q: i, p
    pool[r[0]].v = p; pool[r[1]].v = q;
    pool[r[2]].v = q; pool[r[3]].v = i;
    pool[r[4]].v = i; pool[r[5]].v = p;
    pool[r[0]].twin = r[3]; pool[r[3]].twin = r[0];  // i-p
    pool[r[1]].twin = r[4]; pool[r[4]].twin = r[1];  // i-q
    pool[r[2]].twin = r[5]; pool[r[5]].twin = r[2];  // p-q
    ring2(i, r[0], r[1]);
    ring2(p, r[2], r[3]);
    ring2(q, r[4], r[5]);
    return true;
  }

  // Walks to the common tangent from a (in one part) and b (in the other).
  void tangent(Pos a, Pos b, Pos *first, Pos *second) const {
    for (;;) {
      if (head[a] != kNil && orient(V(head[a]), b, a) == 1) {
        a = V(head[a]);
        continue;
      }
      if (head[b] != kNil) {
        const Pos p = V(last(b));
        if (p != a && p != b && orient(p, b, a) == 1) {
          b = p;
          continue;
        }
      }
      break;
    }
    *first = b;
    *second = a;
  }

  // Whether the diagonal A-C of the quadrilateral A, B, C, D stands (D not
  // inside or on the circle through the counterclockwise A, B, C).
  bool keep(Pos A, Pos B, Pos C, Pos D) const {
    const int d1 = orient(D, A, B), d2 = orient(D, B, C), d3 = orient(D, C, A);
    const int pos = (d1 > 0) + (d2 > 0) + (d3 > 0);
    if (pos == 0) return false;
    if (pos >= 2) return true;
    if (d1 > 0) {
      const Pos t = A;
      A = B;
      B = C;
      C = t;
    } else if (d2 > 0) {
      const Pos t = A;
      A = C;
      C = B;
      B = t;
    }
    const double ux = x[B] - x[A], uy = y[B] - y[A], vx = x[D] - x[A], vy = y[D] - y[A];
    const double wx = x[B] - x[C], wy = y[B] - y[C], zx = x[D] - x[C], zy = y[D] - y[C];
    const double sA = ux * vy - uy * vx, cA = ux * vx + uy * vy;
    const double sC = zx * wy - zy * wx, cC = wx * zx + wy * zy;
    return cC * sA + sC * cA < 0;
  }

  void merge(Pos aL, Pos bR, Pos cL, Pos dR, Pos split) {
    Pos a = aL, b = bR;
    RecId ib = last(b), ia = kNil;
    // Every step adds one edge of the merged part; more steps than the
    // triangulation can have edges means the data defeated the tests.
    const uint64_t limit = 6ull * static_cast<uint64_t>(n) + 16;
    for (uint64_t steps = 0;; steps++) {
      if (a == b || steps > limit) colinear();
      RecId s;
      const RecId t = add_edge(a, ia, b, ib, &s);
      if (a == cL && b == dR) return;
      RecId c = pool[s].prev;
      bool right = false;
      if (orient(V(c), a, b) == -1) {
        right = true;
        RecId nr = pool[c].prev;
        while (V(nr) != a && V(nr) >= split && !keep(b, V(nr), V(c), a)) {
          delete_edge(c);
          c = nr;
          nr = pool[c].prev;
        }
      }
      RecId d = pool[t].next;
      bool left = false;
      if (orient(V(d), b, a) == 1) {
        left = true;
        RecId nr = pool[d].next;
        while (V(nr) != b && V(nr) < split && !keep(V(d), V(nr), a, b)) {
          delete_edge(d);
          d = nr;
          nr = pool[d].next;
        }
      }
      if (!left && !right) colinear();
      if (left && (!right || !keep(a, b, V(c), V(d)))) {
        ib = s == head[b] ? kNil : pool[s].prev;
        ia = pool[d].twin;
        a = V(d);
      } else {
        b = V(c);
        const RecId e = pool[c].twin;
        ib = e == head[b] ? kNil : pool[e].prev;
        ia = t;
      }
    }
  }

  // Joins the part lo..k-1 (left) with the part k..hi (right) at split k.
  void join(Pos k) {
    Pos aL, bR, dR, cL;
    tangent(k, k - 1, &aL, &bR);
    tangent(k - 1, k, &dR, &cL);
    merge(aL, bR, cL, dR, k);
  }

  void add_right(Pos from, Pos hi) {
    for (Pos k = from; k <= hi; k++) join(k);
  }
  void add_left(Pos from, Pos lo) {
    for (Pos k = from; k >= lo; k--) join(k + 1);
  }

  bool dc(Pos lo, Pos hi) {
    if (lo == hi) return false;
    if (hi == lo + 1) {
      if (head[lo] != kNil || head[hi] != kNil) KWO_Message(KWO_M_INTERR, MSG_RET, "Triangle err #1");
      return false;
    }
    if (hi == lo + 2) return triangle3(lo);
    // Nothing is stored until the end: a user interrupt may end the routine.
    if (KWO_InterruptDue(&done, 4 * (hi - lo + 1))) KWO_InterruptRaise();
    const Pos m = static_cast<Pos>((static_cast<int64_t>(lo) + hi) / 2);
    const bool left = dc(lo, m), right = dc(m + 1, hi);
    if (left && right) {
      join(m + 1);
      return true;
    }
    if (left) {
      add_right(m + 1, hi);
      return true;
    }
    if (right) {
      add_left(m, lo);
      return true;
    }
    const int f = orient(m - 1, m, m + 1);
    if (f != 0) {
      if (!triangle3(m - 1)) return false;
      add_left(m - 2, lo);
      add_right(m + 2, hi);
      return true;
    }
    const int g = orient(m, m + 1, m + 2);
    if (g != 0) {
      if (!triangle3(m)) return false;
      add_left(m - 1, lo);
      add_right(m + 3, hi);
      return true;
    }
    return false;
  }
};

struct TriKw {
  int free_required;
  KWO_VARIABLE *connectivity;
  KWO_LONG degrees;
  int fvalue_given;
  KWO_VARIABLE *fvalue;
  KWO_VARIABLE *repeats;
  KWO_VARIABLE *sphere;
  int tolerance_given;
  double tolerance;
};

KWO_KWDEF g_tri_kw[] = {
    {"CONNECTIVITY", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_GEO_OFF(TriKw, connectivity)},
    {"DEGREES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(TriKw, degrees)},
    {"FVALUE", 0, 1, KWO_KWF_OUTPUT, KWO_GEO_GIVEN(TriKw, fvalue_given), KWO_GEO_OFF(TriKw, fvalue)},
    {"REPEATS", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_GEO_OFF(TriKw, repeats)},
    {"SPHERE", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_GEO_OFF(TriKw, sphere)},
    {"TOLERANCE", TYP_DOUBLE, 1, 0, KWO_GEO_GIVEN(TriKw, tolerance_given), KWO_GEO_OFF(TriKw, tolerance)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// X or Y: an array of fewer than 2^31 elements as DOUBLE.
KWO_VARIABLE *double_coords(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31)) KWO_MessageVE_NOMEMINT64(v, MSG_LONGJMP);
  return KWO_VarTypeConvert(v, TYP_DOUBLE);
}

KWO_LONG *long_array(KWO_MEMINT d0, KWO_MEMINT d1, KWO_VARIABLE **out) {
  const KWO_MEMINT dims[2] = {d0, d1};
  return reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, d1 > 0 ? 2 : 1, dims, KWO_ARR_INI_ZERO, out));
}

// Sorts the permutation with the mode's order (ties by input index, so the
// result does not depend on the library's sort), drops each entry coincident
// with the one before it in sorted order, records the pairs and makes the
// REPEATS array when asked for. Answers N'.
template <class Less, class Same>
Pos sort_unique(std::vector<Pos> &perm, Less less, Same same, KWO_VARIABLE *repeats_kw, KWO_VARIABLE **rep) {
  const Pos N = static_cast<Pos>(perm.size());
  for (Pos i = 0; i < N; i++) perm[static_cast<size_t>(i)] = i;
  std::sort(perm.begin(), perm.end(), [&](Pos a, Pos b) {
    const int c = less(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<KWO_LONG> pairs;
  Pos kept = N > 0 ? 1 : 0;
  if (N > 0) {
    Pos prev = perm[0];
    for (Pos j = 1; j < N; j++) {
      const Pos cur = perm[static_cast<size_t>(j)];
      if (same(prev, cur)) {
        pairs.push_back(prev);
        pairs.push_back(cur);
      } else {
        perm[static_cast<size_t>(kept++)] = cur;
      }
      prev = cur;
    }
  }
  if (repeats_kw) {
    const KWO_MEMINT R = static_cast<KWO_MEMINT>(pairs.size() / 2);
    KWO_LONG *rd = long_array(2, R > 0 ? R : 1, rep);
    if (R == 0) rd[0] = rd[1] = -1;
    else std::memcpy(rd, pairs.data(), pairs.size() * sizeof(KWO_LONG));
  }
  if (kept < 3) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
  return kept;
}

// Three-way comparison of two values.
template <class T> int cmp3(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Outputs made by one call, stored into the caller's variables only once the
// whole call has succeeded (each temporary freed if it does not).
struct Outputs {
  TmpGuard tri, bnd, conn, rep, sph;
  KWO_VARIABLE *tri_to = nullptr, *bnd_to = nullptr, *conn_to = nullptr, *rep_to = nullptr, *sph_to = nullptr;
  void store() {
    const std::pair<TmpGuard *, KWO_VARIABLE *> all[] = {
        {&bnd, bnd_to}, {&conn, conn_to}, {&rep, rep_to}, {&sph, sph_to}, {&tri, tri_to}};
    for (const auto &[g, to] : all) {
      if (!g->v || !to) continue;
      KWO_VARIABLE *v = g->v;
      g->v = nullptr;
      KWO_VarCopy(v, to);
    }
  }
};

void planar(KWO_VARIABLE **pargs, int np, const TriKw &kw, const double *X, const double *Y, Pos N, Outputs &out) {
  std::vector<Pos> perm(static_cast<size_t>(N));
  const Pos Np = sort_unique(
      perm,
      [X, Y](Pos a, Pos b) {
        const int c = cmp3(X[a], X[b]);
        return c != 0 ? c : cmp3(Y[a], Y[b]);
      },
      [X, Y](Pos a, Pos b) { return X[a] == X[b] && Y[a] == Y[b]; }, kw.repeats, &out.rep.v);
  out.rep_to = kw.repeats;

  // Coordinates in sort order.
  std::vector<double> sx(static_cast<size_t>(Np)), sy(static_cast<size_t>(Np));
  for (Pos k = 0; k < Np; k++) {
    sx[static_cast<size_t>(k)] = X[perm[static_cast<size_t>(k)]];
    sy[static_cast<size_t>(k)] = Y[perm[static_cast<size_t>(k)]];
  }
  Delaunay D;
  D.x = sx.data();
  D.y = sy.data();
  D.tol = kw.tolerance_given ? kw.tolerance : 0.0;
  D.n = Np;
  D.size_var = pargs[0];
  D.head.assign(static_cast<size_t>(Np), kNil);
  {
    const size_t first = 6 * static_cast<size_t>(Np);
    if (first >= kNil) KWO_MessageVE_NOMEMINT64(pargs[0], MSG_LONGJMP);
    D.pool.resize(first);
    for (size_t i = first; i-- > 0;) {
      D.pool[i].next = D.free_list;
      D.free_list = static_cast<RecId>(i);
    }
  }
  if (!D.dc(0, Np - 1)) colinear();

  // Hull: from position 0 along the heads, counterclockwise.
  std::vector<uint16_t> on_hull(static_cast<size_t>(Np), 0);
  std::vector<Pos> hull;
  {
    Pos p = 0;
    do {
      if (hull.size() > 6 * static_cast<size_t>(Np) || D.head[static_cast<size_t>(p)] == kNil) colinear();
      on_hull[static_cast<size_t>(p)] = 1;
      hull.push_back(p);
      p = D.V(D.head[static_cast<size_t>(p)]);
    } while (p != 0);
  }
  const KWO_MEMINT h = static_cast<KWO_MEMINT>(hull.size());

  if (np > 3) {
    KWO_LONG *bd = long_array(h, 0, &out.bnd.v);
    out.bnd_to = pargs[3];
    for (KWO_MEMINT i = 0; i < h; i++) bd[i] = perm[static_cast<size_t>(hull[static_cast<size_t>(i)])];
  }

  if (np > 2) {
    const KWO_MEMINT T = 2 * static_cast<KWO_MEMINT>(Np) - h - 2;
    if (T <= 0) colinear();
    KWO_LONG *td = long_array(3, T, &out.tri.v);
    out.tri_to = pargs[2];
    KWO_MEMINT w = 0;
    for (Pos l = 0; l < Np; l++) {
      const RecId hd = D.head[static_cast<size_t>(l)];
      if (hd == kNil) continue;
      const bool interior = !on_hull[static_cast<size_t>(l)];
      RecId r = hd;
      do {
        const RecId nx = D.pool[r].next;
        if (nx == hd && !interior) break;
        const Pos v = D.V(r), u = D.V(nx);
        if (v > l && u > l) {
          if (w >= T) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "triangulate #1");
          td[3 * w] = perm[static_cast<size_t>(l)];
          td[3 * w + 1] = perm[static_cast<size_t>(v)];
          td[3 * w + 2] = perm[static_cast<size_t>(u)];
          w++;
        }
        r = nx;
      } while (r != hd);
    }
  }

  if (kw.connectivity) {
    // Counts per input index: ring size, plus the point itself on the hull.
    std::vector<KWO_LONG64> count(static_cast<size_t>(N) + 1, 0);
    for (Pos k = 0; k < Np; k++) {
      KWO_LONG64 c = on_hull[static_cast<size_t>(k)] ? 1 : 0;
      const RecId hd = D.head[static_cast<size_t>(k)];
      if (hd != kNil) {
        RecId r = hd;
        do {
          c++;
          r = D.pool[r].next;
        } while (r != hd);
      }
      count[static_cast<size_t>(perm[static_cast<size_t>(k)])] = c;
    }
    KWO_LONG64 total = static_cast<KWO_LONG64>(N) + 1;
    for (Pos i = 0; i < N; i++) total += count[static_cast<size_t>(i)];
    if (total >= (static_cast<KWO_LONG64>(1) << 31)) KWO_MessageVE_NOMEMINT64(pargs[0], MSG_LONGJMP);
    KWO_LONG *cd = long_array(total, 0, &out.conn.v);
    out.conn_to = kw.connectivity;
    KWO_LONG64 off = static_cast<KWO_LONG64>(N) + 1;
    for (Pos i = 0; i <= N; i++) {
      cd[i] = static_cast<KWO_LONG>(off);
      if (i < N) off += count[static_cast<size_t>(i)];
    }
    for (Pos k = 0; k < Np; k++) {
      const Pos in = perm[static_cast<size_t>(k)];
      KWO_LONG *o = cd + cd[in];
      if (on_hull[static_cast<size_t>(k)]) *o++ = in;
      const RecId hd = D.head[static_cast<size_t>(k)];
      if (hd == kNil) continue;
      RecId r = hd;
      do {
        *o++ = perm[static_cast<size_t>(D.V(r))];
        r = D.pool[r].next;
      } while (r != hd);
    }
  }
}

// A double rounded to a 32-bit integer by `f` (round or trunc), clamped to
// the integer range so that wild longitudes or latitudes stay defined.
template <class F> int32_t to_i32(double v, F f) {
  const double r = f(v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// Exchanges elements i and j of a FLOAT or DOUBLE array.
void swap_elts(KWO_VARIABLE *v, KWO_MEMINT i, KWO_MEMINT j) {
  if (!v) return;
  UCHAR *d = v->value.arr->data;
  if (v->type == TYP_DOUBLE) std::swap(reinterpret_cast<double *>(d)[i], reinterpret_cast<double *>(d)[j]);
  else std::swap(reinterpret_cast<float *>(d)[i], reinterpret_cast<float *>(d)[j]);
}

// Rearranges the first n elements of a FLOAT or DOUBLE array by perm.
template <class T> void rearrange(T *d, const std::vector<Pos> &perm, Pos n) {
  std::vector<T> tmp(static_cast<size_t>(n));
  for (Pos k = 0; k < n; k++) tmp[static_cast<size_t>(k)] = d[perm[static_cast<size_t>(k)]];
  std::copy(tmp.begin(), tmp.end(), d);
}

void spherical(KWO_VARIABLE **pargs, int np, const TriKw &kw, KWO_VARIABLE *fv, double *X, double *Y, Pos N,
               Outputs &out) {
  const double s = kw.degrees ? 1.0 : 57.29577951308232;
  std::vector<double> key(static_cast<size_t>(N));
  for (Pos i = 0; i < N; i++) {
    const double lat = s * Y[i];
    const int32_t ilat = to_i32(lat, [](double v) { return std::round(v); });
    const double lon = (ilat == 90 || ilat == -90) ? 0.0 : s * X[i];
    const int32_t ilon = to_i32(lon, [](double v) { return std::trunc(v); });
    // 32-bit product, wrapping as the hardware does for out-of-range input.
    const int64_t a = static_cast<int64_t>(ilon / 2) + 180, b = (static_cast<int64_t>(ilat) + 90) / 2;
    const uint32_t prod = static_cast<uint32_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b) * 1024u);
    key[static_cast<size_t>(i)] = static_cast<double>(static_cast<int32_t>(prod));
  }
  std::vector<Pos> perm(static_cast<size_t>(N));
  // Key, then latitude, then longitude: coincident points (equal latitude,
  // and equal longitude or both at a pole) always end up next to each other.
  const Pos Np = sort_unique(
      perm,
      [&](Pos a, Pos b) {
        int c = cmp3(key[static_cast<size_t>(a)], key[static_cast<size_t>(b)]);
        if (c == 0) c = cmp3(Y[a], Y[b]);
        return c != 0 ? c : cmp3(X[a], X[b]);
      },
      [&](Pos a, Pos b) {
        return Y[a] == Y[b] && (std::fabs(std::fabs(s * Y[a]) - 90.0) < 1e-6 || X[a] == X[b]);
      },
      kw.repeats, &out.rep.v);
  out.rep_to = kw.repeats;

  // The SPHERE structure of N' nodes.
  KWO_Delvar(kw.sphere);
  char n_xyz[] = "XYZ", n_iend[] = "IEND", n_iadj[] = "IADJ";
  KWO_MEMINT d_xyz[3] = {2, Np, 3}, d_iend[2] = {1, Np}, d_iadj[2] = {1, 6 * static_cast<KWO_MEMINT>(Np)};
  KWO_TAGDEF defs[4];
  std::memset(defs, 0, sizeof defs);
  defs[0].name = n_xyz;
  defs[0].dims = d_xyz;
  defs[0].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_DOUBLE));
  defs[1].name = n_iend;
  defs[1].dims = d_iend;
  defs[1].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_LONG));
  defs[2].name = n_iadj;
  defs[2].dims = d_iadj;
  defs[2].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_LONG));
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, defs);
  char *sd = KWO_MakeTempStructVector(def, 1, &out.sph.v, 1);
  out.sph_to = kw.sphere;
  auto *xyz = reinterpret_cast<double *>(sd + KWO_StructTagInfoByIndex(def, 0, MSG_LONGJMP, nullptr));
  auto *iend = reinterpret_cast<KWO_LONG *>(sd + KWO_StructTagInfoByIndex(def, 1, MSG_LONGJMP, nullptr));
  auto *iadj = reinterpret_cast<KWO_LONG *>(sd + KWO_StructTagInfoByIndex(def, 2, MSG_LONGJMP, nullptr));

  // X, Y and FVALUE take the kept points in sort order.
  rearrange(X, perm, Np);
  rearrange(Y, perm, Np);
  if (fv) {
    if (fv->type == TYP_DOUBLE) rearrange(reinterpret_cast<double *>(fv->value.arr->data), perm, Np);
    else rearrange(reinterpret_cast<float *>(fv->value.arr->data), perm, Np);
  }
  double *ux = xyz, *uy = xyz + Np, *uz = xyz + 2 * static_cast<KWO_MEMINT>(Np);
  const double r = kw.degrees ? 0.017453292519943295 : 1.0;
  for (Pos k = 0; k < Np; k++) {
    const double lon = X[k] * r, lat = Y[k] * r;
    ux[k] = std::cos(lat) * std::cos(lon);
    uy[k] = std::cos(lat) * std::sin(lon);
    uz[k] = std::sin(lat);
  }
  // The third node must be off the great circle through the first two.
  {
    const double cx = uy[0] * uz[1] - uz[0] * uy[1], cy = uz[0] * ux[1] - ux[0] * uz[1],
                 cz = ux[0] * uy[1] - uy[0] * ux[1];
    Pos i = 2;
    while (i < Np && cx * ux[i] + cy * uy[i] + cz * uz[i] == 0.0) i++;
    if (i == Np) KWO_Message(KWO_M_TRIANG_COLINEAR, MSG_LONGJMP);
    if (i > 2) {
      std::swap(ux[2], ux[i]);
      std::swap(uy[2], uy[i]);
      std::swap(uz[2], uz[i]);
      std::swap(X[2], X[i]);
      std::swap(Y[2], Y[i]);
      swap_elts(fv, 2, i);
    }
  }
  sph_triangulate(Np, ux, uy, uz, iadj, iend);

  // Boundary nodes: lists closed by 0.
  auto first = [iend](Pos k) -> KWO_LONG { return k == 0 ? 0 : iend[k - 1]; };
  KWO_MEMINT b = 0;
  Pos lowest = -1;
  for (Pos k = 0; k < Np; k++) {
    if (iend[k] > first(k) && iadj[iend[k] - 1] == 0) {
      if (lowest < 0) lowest = k;
      b++;
    }
  }
  if (np > 3) {
    KWO_VARIABLE *bv = pargs[3];
    if (bv->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(bv, MSG_LONGJMP);
    out.bnd_to = bv;
    if (b > 0) {
      KWO_LONG *bd = long_array(b, 0, &out.bnd.v);
      Pos k = lowest;
      for (KWO_MEMINT i = 0; i < b; i++) {
        bd[i] = k;
        if (iend[k] <= first(k)) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
        k = iadj[first(k)] - 1;
        if (k < 0 || k >= Np) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
      }
    } else {
      out.bnd.v = KWO_GettmpLong(-1);
    }
  }
  if (np > 2) {
    const KWO_MEMINT T = b > 0 ? 2 * static_cast<KWO_MEMINT>(Np) - b - 2 : 2 * static_cast<KWO_MEMINT>(Np) - 4;
    if (T <= 0) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
    KWO_LONG *td = long_array(3, T, &out.tri.v);
    out.tri_to = pargs[2];
    KWO_MEMINT w = 0;
    for (Pos k = 0; k < Np; k++) {
      const KWO_LONG f = first(k), e = iend[k];
      for (KWO_LONG j = f; j < e; j++) {
        const KWO_LONG u = iadj[j] - 1, v = iadj[j + 1 < e ? j + 1 : f] - 1;
        if (u > k && v > k) {
          if (w >= T) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
          td[3 * w] = k;
          td[3 * w + 1] = u;
          td[3 * w + 2] = v;
          w++;
        }
      }
    }
  }
}

}  // namespace

extern "C" void KWO_triangulate(int argc, KWO_VARIABLE *argv[], char *argk) {
  TriKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_tri_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  if (np > 2) KWO_Delvar(pargs[2]);
  const bool sphere = kw.sphere != nullptr;

  // X, then Y, as DOUBLE; on the sphere the converted arrays replace the
  // caller's, which are then rearranged in place.
  TmpGuard xg, yg;
  KWO_VARIABLE *cv[2];
  for (int i = 0; i < 2; i++) {
    KWO_VARIABLE *a = pargs[i], *c = double_coords(a);
    const bool named = !(a->flags & (VAR_CONSTANT | VAR_TEMPORARY));
    if (c != a) {
      if (sphere && named) {
        KWO_VarCopy(c, a);
        c = a;
      } else {
        (i == 0 ? xg : yg).v = c;
      }
    } else if (sphere && (a->flags & VAR_CONSTANT)) {
      // A constant is rearranged on a copy of its own.
      KWO_VARIABLE *t = nullptr;
      char *d = KWO_MakeTempVector(TYP_DOUBLE, a->value.arr->n_elts, KWO_ARR_INI_NOP, &t);
      std::memcpy(d, a->value.arr->data, static_cast<size_t>(a->value.arr->n_elts) * sizeof(double));
      (i == 0 ? xg : yg).v = t;
      c = t;
    }
    cv[i] = c;
  }
  const KWO_MEMINT n_in = cv[1]->value.arr->n_elts;
  if (cv[0]->value.arr->n_elts != n_in) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
  auto *X = reinterpret_cast<double *>(cv[0]->value.arr->data);
  auto *Y = reinterpret_cast<double *>(cv[1]->value.arr->data);
  for (KWO_MEMINT i = 0; i < n_in; i++)
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) KWO_Message(KWO_M_INVALID_DATA, MSG_LONGJMP);
  const Pos N = static_cast<Pos>(n_in);

  Outputs out;
  if (!sphere) {
    planar(pargs, np, kw, X, Y, N, out);
  } else {
    KWO_VARIABLE *fv = nullptr;
    if (kw.fvalue) {
      KWO_VARIABLE *f = kw.fvalue;
      if (!(f->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(f, MSG_LONGJMP);
      if (f->value.arr->n_elts < n_in) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
      const int t = (f->type == TYP_DOUBLE || f->type == TYP_DCOMPLEX) ? TYP_DOUBLE : TYP_FLOAT;
      KWO_VARIABLE *c = KWO_VarTypeConvert(f, t);
      if (c != f) KWO_VarCopy(c, f);
      fv = f;
    }
    spherical(pargs, np, kw, fv, X, Y, N, out);
  }
  out.store();
}
