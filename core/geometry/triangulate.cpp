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
  KWO_VARIABLE *repeats;
  int tolerance_given;
  double tolerance;
};

KWO_KWDEF g_tri_kw[] = {
    {"CONNECTIVITY", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_GEO_OFF(TriKw, connectivity)},
    {"REPEATS", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_GEO_OFF(TriKw, repeats)},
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
  return reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, d1 > 0 ? 2 : 1, dims, 1, out));
}

}  // namespace

extern "C" void KWO_triangulate(int argc, KWO_VARIABLE *argv[], char *argk) {
  TriKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_tri_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  if (np > 2) KWO_Delvar(pargs[2]);

  KWO_VARIABLE *xv = double_coords(pargs[0]);
  TmpGuard xg{xv != pargs[0] ? xv : nullptr};
  KWO_VARIABLE *yv = double_coords(pargs[1]);
  TmpGuard yg{yv != pargs[1] ? yv : nullptr};
  const KWO_MEMINT n_in = yv->value.arr->n_elts;
  if (xv->value.arr->n_elts != n_in) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
  const auto *X = reinterpret_cast<const double *>(xv->value.arr->data);
  const auto *Y = reinterpret_cast<const double *>(yv->value.arr->data);
  for (KWO_MEMINT i = 0; i < n_in; i++)
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) KWO_Message(KWO_M_INVALID_DATA, MSG_LONGJMP);
  const Pos N = static_cast<Pos>(n_in);

  // Sort by x, then y; equal points by input index, so that the first of a
  // run of coincident points is kept whatever the library's sort does.
  std::vector<Pos> perm(static_cast<size_t>(N));
  for (Pos i = 0; i < N; i++) perm[static_cast<size_t>(i)] = i;
  std::sort(perm.begin(), perm.end(), [X, Y](Pos a, Pos b) {
    if (X[a] != X[b]) return X[a] < X[b];
    if (Y[a] != Y[b]) return Y[a] < Y[b];
    return a < b;
  });
  std::vector<KWO_LONG> pairs;
  Pos kept = N > 0 ? 1 : 0;
  if (N > 0) {
    Pos prev = perm[0];
    for (Pos j = 1; j < N; j++) {
      const Pos cur = perm[static_cast<size_t>(j)];
      if (X[prev] == X[cur] && Y[prev] == Y[cur]) {
        pairs.push_back(prev);
        pairs.push_back(cur);
      } else {
        perm[static_cast<size_t>(kept++)] = cur;
      }
      prev = cur;
    }
  }
  const KWO_MEMINT R = static_cast<KWO_MEMINT>(pairs.size() / 2);
  KWO_VARIABLE *rep = nullptr;
  TmpGuard rg;
  if (kw.repeats) {
    KWO_LONG *rd = long_array(2, R > 0 ? R : 1, &rep);
    rg.v = rep;
    if (R == 0) rd[0] = rd[1] = -1;
    else std::memcpy(rd, pairs.data(), pairs.size() * sizeof(KWO_LONG));
  }
  const Pos Np = kept;
  if (Np < 3) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);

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

  KWO_VARIABLE *bnd = nullptr;
  TmpGuard bg;
  if (np > 3) {
    KWO_LONG *bd = long_array(h, 0, &bnd);
    bg.v = bnd;
    for (KWO_MEMINT i = 0; i < h; i++) bd[i] = perm[static_cast<size_t>(hull[static_cast<size_t>(i)])];
  }

  KWO_VARIABLE *tri = nullptr;
  TmpGuard tg;
  if (np > 2) {
    const KWO_MEMINT T = 2 * static_cast<KWO_MEMINT>(Np) - h - 2;
    if (T <= 0) colinear();
    KWO_LONG *td = long_array(3, T, &tri);
    tg.v = tri;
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

  KWO_VARIABLE *conn = nullptr;
  TmpGuard cg;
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
    KWO_LONG *cd = long_array(total, 0, &conn);
    cg.v = conn;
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

  // Outputs, only now that everything succeeded.
  if (bnd) {
    bg.v = nullptr;
    KWO_VarCopy(bnd, pargs[3]);
  }
  if (conn) {
    cg.v = nullptr;
    KWO_VarCopy(conn, kw.connectivity);
  }
  if (rep) {
    rg.v = nullptr;
    KWO_VarCopy(rep, kw.repeats);
  }
  if (tri) {
    tg.v = nullptr;
    KWO_VarCopy(tri, pargs[2]);
  }
}
