// GRID3: scattered values in space onto a grid or target points with the
// modified quadratic Shepard method: a quadratic nodal function per node,
// fitted by weighted least squares (Givens rotations) to its nearest
// neighbours, blended with weights that vanish at each node's radius of
// influence. A cell grid over the nodes' box keeps the searches local. All
// arithmetic is in single precision.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

// Converting an out-of-range float to int is undefined, so the value is limited first. The negated
// tests also catch NaN, which becomes -1000000000 and ends up below cell 1.
inline int trunc_i(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (!(v < 1e9f)) return 1000000000;
  return static_cast<int>(v);
}

// The caller sets n, nr and the four data pointers, then runs fit, and calls value only after fit
// has returned 0. The pointers are borrowed, so the arrays must outlive the object.
struct Shepard {
  int n = 0, nr = 0;
  const float *x = nullptr, *y = nullptr, *z = nullptr, *f = nullptr;
  // lcell holds the first node of each cell, 0 for an empty one, and lnext the next node of the
  // same cell. The last node of a chain points to itself rather than to 0, because the sign of a
  // link serves as a mark and 0 could not carry one.
  std::vector<int32_t> lcell, lnext;  // 1-based node numbers
  float xmin[3] = {0, 0, 0}, del[3] = {0, 0, 0};
  // rsq is the squared radius of influence per node. a holds nine coefficients per node, in the
  // order xx, xy, yy, xz, yz, zz, x, y, z. rmax is the root of the largest rsq and bounds the
  // search in value.
  std::vector<float> rsq, a;
  float rmax = 0;

  int32_t &cell(int i, int j, int k) {
    // Indices are 1-based with i running fastest; with nr = 3, cell (2, 1, 3) is element (2 * 3 +
    // 0) * 3 + 1 = 19. The 64-bit start keeps the product from overflowing int.
    return lcell[static_cast<size_t>(((static_cast<int64_t>(k) - 1) * nr + (j - 1)) * nr + i - 1)];
  }

  // 0, or 2 when the box has zero extent.
  int store() {
    float mn[3] = {x[0], y[0], z[0]}, mx[3] = {x[0], y[0], z[0]};
    for (int l = 1; l < n; l++) {
      const float p[3] = {x[l], y[l], z[l]};
      for (int c = 0; c < 3; c++) {
        mn[c] = std::min(mn[c], p[c]);
        mx[c] = std::max(mx[c], p[c]);
      }
    }
    for (int c = 0; c < 3; c++) {
      xmin[c] = mn[c];
      del[c] = (mx[c] - mn[c]) / static_cast<float>(nr);
      // The negated test rejects a flat box and a NaN width alike; either would spoil the
      // divisions by del that follow here and in the searches.
      if (!(del[c] > 0)) return 2;
    }
    lcell.assign(static_cast<size_t>(nr) * nr * nr, 0);
    lnext.assign(static_cast<size_t>(n) + 1, 0);
    // Going from the last node down leaves each chain in ascending order. If nodes 2 and 5 share a
    // cell, 5 goes in first and links to itself, then 2 links to 5 and becomes the head.
    for (int l = n; l >= 1; l--) {
      int idx[3];
      const float p[3] = {x[l - 1], y[l - 1], z[l - 1]};
      // Clamped at both ends: a NaN or infinite coordinate has no cell of its own.
      for (int c = 0; c < 3; c++) idx[c] = std::clamp(trunc_i((p[c] - xmin[c]) / del[c]) + 1, 1, nr);
      int32_t &h = cell(idx[0], idx[1], idx[2]);
      lnext[static_cast<size_t>(l)] = h != 0 ? h : l;
      h = l;
    }
    return 0;
  }

  // Nearest unmarked node to p (then marked); 0 when none.
  int32_t nearest(const float p[3], float *dsq) {
    // The search starts in the cell of p, clamped into the grid, and widens by one layer of cells
    // per pass. Until a node is found the range lo..hi is the whole grid.
    bool first = true;
    int lo[3], hi[3], c0[3];
    float d[3];
    for (int c = 0; c < 3; c++) {
      lo[c] = 1;
      hi[c] = nr;
      d[c] = p[c] - xmin[c];
      c0[c] = std::clamp(trunc_i(d[c] / del[c]) + 1, 1, nr);
    }
    int i1 = c0[0], i2 = c0[0], j1 = c0[1], j2 = c0[1], k1 = c0[2], k2 = c0[2];
    int32_t lmin = 0;
    float rsmin = 0;
    for (;;) {
      for (int k = k1; k <= k2; k++) {
        if (k > hi[2]) break;
        if (k < lo[2]) continue;
        bool stop_j = false;
        for (int j = j1; j <= j2 && !stop_j; j++) {
          if (j > hi[1]) {
            stop_j = true;
            break;
          }
          if (j < lo[1]) continue;
          for (int i = i1; i <= i2; i++) {
            if (i > hi[0]) break;
            if (i < lo[0]) continue;
            // A cell on none of the six faces of the current box was visited in an earlier pass;
            // only the new outer layer is read.
            if (k != k1 && k != k2 && j != j1 && j != j2 && i != i1 && i != i2) continue;
            int32_t l = cell(i, j, k);
            if (l == 0) continue;
            for (;;) {
              const int32_t ln = lnext[static_cast<size_t>(l)];
              // A negative link means the node is marked. It is passed over as a candidate, but
              // its chain is still followed through the absolute value.
              if (ln >= 0) {
                const float dx = x[l - 1] - p[0], dy = y[l - 1] - p[1], dz = z[l - 1] - p[2];
                const float rs = dx * dx + dy * dy + dz * dz;
                // The first hit at distance r bounds the rest of the search: a nearer node must
                // lie in a cell that the cube of half-width r around p touches. The range is set
                // once and not tightened by later hits.
                if (first) {
                  lmin = l;
                  rsmin = rs;
                  const float r = std::sqrt(rsmin);
                  for (int c = 0; c < 3; c++) {
                    lo[c] = std::max(trunc_i((d[c] - r) / del[c]) + 1, 1);
                    hi[c] = std::min(trunc_i((d[c] + r) / del[c]) + 1, nr);
                  }
                  first = false;
                } else if (rs < rsmin) {
                  lmin = l;
                  rsmin = rs;
                }
              }
              if (std::abs(ln) == l) break;
              l = std::abs(ln);
            }
          }
        }
        if (stop_j) {
          // the remaining planes of this layer lie beyond the range too
        }
      }
      // The search ends once the box covers the range, not at the first hit, since a neighbouring
      // cell can hold a nearer node. With no unmarked node the range stays the full grid, so the
      // loop still ends.
      if (i1 <= lo[0] && i2 >= hi[0] && j1 <= lo[1] && j2 >= hi[1] && k1 <= lo[2] && k2 >= hi[2]) break;
      i1--;
      i2++;
      j1--;
      j2++;
      k1--;
      k2++;
    }
    if (first) {
      *dsq = 0;
      return 0;
    }
    *dsq = rsmin;
    // Marking by sign makes the next call return the next nearest node. The caller has to flip the
    // signs back when it is done.
    lnext[static_cast<size_t>(lmin)] = -lnext[static_cast<size_t>(lmin)];
    return lmin;
  }

  // 0, 1 (parameters out of range), 2 (duplicate nodes), 3 (ill-conditioned).
  int fit(int nq, int nw, float dtol) {
    // A node is not its own neighbour, so at most n - 1 are available, and never more than 40 are
    // used.
    const int lmax = std::min(40, n - 1);
    // Nine unknown coefficients need at least nine equations, hence nq >= 9. This also forces n >=
    // 10, so store can read element 0.
    if (nq < 9 || nw < 1 || std::max(nq, nw) > lmax || nr < 1) return 1;
    if (store() != 0) return 3;
    rsq.assign(static_cast<size_t>(n), 0);
    a.assign(9 * static_cast<size_t>(n), 0);
    float rsmx = 0;
    const int nqw = std::max(nq, nw);
    std::vector<int32_t> npts(static_cast<size_t>(lmax) + 1);
    for (int k = 1; k <= n; k++) {
      const float pk[3] = {x[k - 1], y[k - 1], z[k - 1]}, fk = f[k - 1];
      // Node k is marked first so that nearest cannot return it as its own neighbour at distance
      // 0.
      lnext[static_cast<size_t>(k)] = -lnext[static_cast<size_t>(k)];
      float rs = 0, sum = 0, rws = 0, rq = 0, avsq = 0, rsold;
      int lnp = 0, neq = 0;
      // Neighbours: NPTS, the radii and the equation count.
      for (;;) {
        // The sum lags one step behind: when neighbour lnp has been found, it covers the lnp - 1
        // before it. That is why neq is lnp - 1 and avsq is the mean squared distance of just
        // those neighbours.
        sum += rs;
        // The neighbours have run out before a radius was settled, so the radius is placed a
        // little beyond the farthest one, at 1.1 times its squared distance. rws and rs are
        // squared distances, rq is a plain one.
        if (lnp == lmax) {
          if (rws == 0) rws = 1.1f * rs;
          if (rq == 0) {
            neq = lmax;
            rq = std::sqrt(1.1f * rs);
            avsq = sum / static_cast<float>(neq);
          }
          break;
        }
        lnp++;
        rsold = rs;
        const int32_t np = nearest(pk, &rs);
        // Distance 0 to another node means two nodes coincide; the weights divide by the distance,
        // so the fit stops here.
        if (rs == 0) return 2;
        npts[static_cast<size_t>(lnp)] = np;
        // A neighbour practically as far as the previous one cannot set a radius, because the
        // previous one would then sit on the edge with almost no weight. With nq = 17 the 18th
        // neighbour sets rq unless it ties with the 17th, in which case the 19th is tried.
        if ((rs - rsold) / rs < 1e-5f) continue;
        if (rws == 0 && lnp > nw) rws = rs;
        if (rq == 0 && lnp > nq) {
          neq = lnp - 1;
          rq = std::sqrt(rs);
          avsq = sum / static_cast<float>(neq);
        }
        if (lnp > nqw) break;
      }
      rsq[static_cast<size_t>(k - 1)] = rws;
      rsmx = std::max(rsmx, rws);
      // Quadratic columns are divided by avsq and linear ones by av, which makes all columns
      // comparable in size whatever the units of the coordinates. Otherwise the test against dtol
      // would depend on those units.
      float av = std::sqrt(avsq);
      // Rows 0 to 8 become the upper triangular system with the right-hand side in column 9. Row 9
      // is the work row for further equations.
      float B[10][10];
      auto setup = [&](int32_t p, float *row) {
        const float dx = x[p - 1] - pk[0], dy = y[p - 1] - pk[1], dz = z[p - 1] - pk[2];
        const float dd = std::sqrt(dx * dx + dy * dy + dz * dz);
        // At or beyond rq the equation counts for nothing, so a zero row is returned; this also
        // avoids dividing by a zero distance.
        if (dd <= 0 || dd >= rq) {
          for (int i = 0; i < 10; i++) row[i] = 0;
          return;
        }
        // The weight is (rq - dd) / (rq * dd): with rq = 4 it is 0.75 at distance 1, 0.25 at
        // distance 2, and it reaches 0 at rq.
        const float w = (rq - dd) / rq / dd, w1 = w / avsq, w2 = w / av;
        row[0] = dx * dx * w1;
        row[1] = dx * dy * w1;
        row[2] = dy * dy * w1;
        row[3] = dx * dz * w1;
        row[4] = dy * dz * w1;
        row[5] = dz * dz * w1;
        row[6] = dx * w2;
        row[7] = dy * w2;
        row[8] = dz * w2;
        // Values are taken relative to fk and there is no constant term, so the fitted quadratic
        // passes exactly through node k.
        row[9] = (f[p - 1] - fk) * w;
      };
      // i lives outside the lambda, so a later call adds just the new equations to the triangle
      // already built. Those rotated in earlier keep the weights of the radius in force at the
      // time.
      int i = 0;
      auto add_until_neq = [&]() {
        while (i < neq) {
          i++;
          // Equations 1 to 9 fill rows 0 to 8 and every later one reuses row 9. Each is rotated
          // against the rows above it, which zeroes its leading entries and folds its information
          // into the triangle.
          const int irow = std::min(i, 10) - 1;
          setup(npts[static_cast<size_t>(i)], B[irow]);
          if (i == 1) continue;
          for (int j = 0; j < irow; j++) {
            float c, s;
            givens(B[j][j], B[irow][j], c, s);
            rotate(9 - j, c, s, &B[j][j + 1], &B[irow][j + 1]);
          }
        }
      };
      add_until_neq();
      // The smallest diagonal entry of the triangle measures how well the neighbours determine all
      // nine coefficients; near 0, some combination of them is undetermined and the back
      // substitution would divide by it.
      auto dmin = [&B]() {
        float m = std::fabs(B[0][0]);
        for (int q = 1; q < 9; q++) m = std::min(m, std::fabs(B[q][q]));
        return m;
      };
      bool ok = dmin() >= dtol;
      while (!ok && neq < lmax) {
        // Grow RQ and add the next equation.
        bool grown = false;
        while (!grown) {
          rsold = rs;
          neq++;
          if (neq == lmax) {
            rq = std::sqrt(1.1f * rs);
            grown = true;
            break;
          }
          // The radius is set by the first neighbour beyond the neq in use. If all found so far
          // are in use, another is searched for; otherwise npts already holds it and just its
          // distance is recomputed.
          if (neq == lnp) {
            lnp++;
            const int32_t np = nearest(pk, &rs);
            if (np == 0) return 2;
            npts[static_cast<size_t>(lnp)] = np;
          } else {
            const int32_t np = npts[static_cast<size_t>(neq + 1)];
            const float dx = x[np - 1] - pk[0], dy = y[np - 1] - pk[1], dz = z[np - 1] - pk[2];
            rs = dx * dx + dy * dy + dz * dz;
          }
          if ((rs - rsold) / rs < 1e-5f) continue;
          rq = std::sqrt(rs);
          grown = true;
        }
        add_until_neq();
        ok = dmin() >= dtol;
      }
      // All permitted neighbours are in and the system is still weak. Six extra equations, each
      // asking one quadratic coefficient to be 0, are rotated in to damp the curvature. They do
      // not help the linear terms: nodes all on one tilted plane still fail the test and give 3.
      if (!ok) {
        for (int q = 0; q < 6; q++) {
          B[9][q] = 1.0f;
          for (int j = q + 1; j < 10; j++) B[9][j] = 0;
          for (int j = q; j < 9; j++) {
            float c, s;
            givens(B[j][j], B[9][j], c, s);
            rotate(9 - j, c, s, &B[j][j + 1], &B[9][j + 1]);
          }
        }
        if (dmin() < dtol) return 3;
      }
      float *ak = &a[9 * static_cast<size_t>(k - 1)];
      // Back substitution from the last row up; row q needs the coefficients after q, which are
      // ready by then.
      for (int q = 8; q >= 0; q--) {
        float t = 0;
        for (int j = q + 1; j < 9; j++) t += B[q][j] * ak[j];
        ak[q] = (B[q][9] - t) / B[q][q];
      }
      // The unknowns were solved for scaled columns, so the same factors are divided out here to
      // get coefficients for plain coordinate differences.
      for (int q = 0; q < 6; q++) ak[q] /= avsq;
      for (int q = 6; q < 9; q++) ak[q] /= av;
      // Node k and its lnp neighbours get their positive links back; the next node's search relies
      // on finding every node unmarked.
      lnext[static_cast<size_t>(k)] = -lnext[static_cast<size_t>(k)];
      for (int q = 1; q <= lnp; q++) {
        const int32_t np = npts[static_cast<size_t>(q)];
        lnext[static_cast<size_t>(np)] = -lnext[static_cast<size_t>(np)];
      }
    }
    rmax = std::sqrt(rsmx);
    return 0;
  }

  // Gives the node's own value when the point falls on a node, and 0 when no node's radius reaches
  // it.
  float value(float px, float py, float pz) {
    const float p[3] = {px, py, pz};
    int lo[3], hi[3];
    for (int c = 0; c < 3; c++) {
      // No radius exceeds rmax, so cells farther away cannot contribute. A NaN coordinate yields
      // an upper index below 1, so the range is empty and the result is 0.
      lo[c] = std::max(trunc_i((p[c] - xmin[c] - rmax) / del[c]) + 1, 1);
      hi[c] = std::min(trunc_i((p[c] - xmin[c] + rmax) / del[c]) + 1, nr);
      if (lo[c] > hi[c]) return 0;
    }
    float sw = 0, swq = 0;
    for (int k = lo[2]; k <= hi[2]; k++)
      for (int j = lo[1]; j <= hi[1]; j++)
        for (int i = lo[0]; i <= hi[0]; i++) {
          int32_t l = cell(i, j, k);
          if (l == 0) continue;
          for (;;) {
            const float dx = px - x[l - 1], dy = py - y[l - 1], dz = pz - z[l - 1];
            const float ds = dx * dx + dy * dy + dz * dz, rs = rsq[static_cast<size_t>(l - 1)];
            if (ds < rs) {
              // The weight grows without bound towards the node and would divide by zero on it, so
              // the data value is returned directly.
              if (ds == 0) return f[l - 1];
              // This equals ((R - d) / (R * d)) squared with a single square root. For R = 2 and d
              // = 1: rds = 4, rd = 2, w = (4 + 1 - 2 - 2) / 4 = 0.25.
              const float rds = rs * ds, rd = std::sqrt(rds), w = (rs + ds - rd - rd) / rds;
              const float *q = &a[9 * static_cast<size_t>(l - 1)];
              sw += w;
              swq += w * (f[l - 1] + q[0] * dx * dx + q[1] * dx * dy + q[2] * dy * dy + q[3] * dx * dz +
                          q[4] * dy * dz + q[5] * dz * dz + q[6] * dx + q[7] * dy + q[8] * dz);
            }
            const int32_t nx = std::abs(lnext[static_cast<size_t>(l)]);
            if (nx == l) break;
            l = nx;
          }
        }
    return sw == 0 ? 0 : swq / sw;
  }
};

// The struct is cleared before parsing, so an absent variable keyword is null. The _given fields
// tell an absent number from an explicit 0, which matters where the default is not 0.
struct Grid3Kw {
  int free_required;
  KWO_VARIABLE *delta;
  int dtol_given;
  float dtol;
  KWO_LONG grid;
  KWO_VARIABLE *ngrid;
  int nq_given;
  KWO_LONG nq;
  int nr_given;
  KWO_LONG nr;
  int nw_given;
  KWO_LONG nw;
  KWO_VARIABLE *start;
};
KWO_KWDEF g_grid3_kw[] = {
    {"DELTA", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(Grid3Kw, delta)},
    {"DTOL", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(Grid3Kw, dtol_given), KWO_GEO_OFF(Grid3Kw, dtol)},
    {"GRID", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(Grid3Kw, grid)},
    {"NGRID", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(Grid3Kw, ngrid)},
    {"NQ", TYP_LONG, 1, 0, KWO_GEO_GIVEN(Grid3Kw, nq_given), KWO_GEO_OFF(Grid3Kw, nq)},
    {"NR", TYP_LONG, 1, 0, KWO_GEO_GIVEN(Grid3Kw, nr_given), KWO_GEO_OFF(Grid3Kw, nr)},
    {"NW", TYP_LONG, 1, 0, KWO_GEO_GIVEN(Grid3Kw, nw_given), KWO_GEO_OFF(Grid3Kw, nw)},
    {"START", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(Grid3Kw, start)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// A keyword array of lo..hi values converted to type (FLOAT or LONG).
template <class T> int small_array(KWO_VARIABLE *v, const char *name, int lo, int hi, int type, T *out) {
  // A scalar counts as one value, which is enough for NGRID and DELTA but not for START, where lo
  // is 3. The return value is the number of elements written, so the caller can fill in the rest.
  if (!(v->flags & VAR_ARRAY)) {
    if (lo > 1) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, name, lo);
    out[0] = type == TYP_FLOAT ? static_cast<T>(KWO_DoubleScalar(v)) : static_cast<T>(KWO_LongScalar(v));
    return 1;
  }
  const KWO_MEMINT n = v->value.arr->n_elts;
  if (n < lo || n > hi) {
    if (lo == hi) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, name, lo);
    KWO_Message(KWO_M_KEYWORD_NBAD, MSG_LONGJMP, name, lo, hi);
  }
  TmpGuard g;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  // The guard gets the converted copy only; when no conversion was needed, c is the caller's own
  // variable and must not be released here.
  if (c != v) g.v = c;
  // The copy counts in sizeof(T), so T has to match type: float with TYP_FLOAT, KWO_LONG with
  // TYP_LONG.
  std::memcpy(out, c->value.arr->data, static_cast<size_t>(n) * sizeof(T));
  return static_cast<int>(n);
}

// Runs the cleanup on leaving the scope, so it has to be created after KWO_EzCall has filled ez.
struct EzGuard {
  int argc;
  KWO_VARIABLE **argv;
  KWO_EZ_ARG *ez;
  ~EzGuard() { KWO_EzCallCleanup(argc, argv, ez); }
};

}  // namespace

extern "C" KWO_VARIABLE *KWO_grid3(int argc, KWO_VARIABLE *argv[], char *argk) {
  Grid3Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_grid3_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  // Four arguments mean a generated grid and seven mean explicit targets; 5 or 6 would leave a
  // target point without some of its coordinates.
  if (np != 4 && np != 7) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  const uint32_t types = KWO_EZ_TYP_MASK(TYP_INT) | KWO_EZ_TYP_MASK(TYP_LONG) | KWO_EZ_TYP_MASK(TYP_FLOAT) |
                         KWO_EZ_TYP_MASK(TYP_DOUBLE) | KWO_EZ_TYP_MASK(TYP_UINT) | KWO_EZ_TYP_MASK(TYP_ULONG) |
                         KWO_EZ_TYP_MASK(TYP_LONG64) | KWO_EZ_TYP_MASK(TYP_ULONG64);
  KWO_EZ_ARG ez[7];
  std::memset(ez, 0, sizeof ez);
  for (auto &e : ez) {
    e.allowed_dims = KWO_EZ_DIM_ARRAY;
    e.allowed_types = types;
    e.access = KWO_EZ_ACCESS_R;
    e.convert = TYP_FLOAT;
  }
  // Nodes are numbered in 32-bit integers, so larger arrays are refused before any conversion is
  // made.
  for (int i = 0; i < np; i++)
    if ((pargs[i]->flags & VAR_ARRAY) && pargs[i]->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31))
      KWO_MessageVE_NOMEMINT64(pargs[i], MSG_LONGJMP);
  KWO_EzCall(np, pargs, ez);
  EzGuard eg{np, pargs, ez};
  // These pointers refer to the converted arguments and are good while eg exists, which covers the
  // whole evaluation.
  auto data = [&ez](int i) { return reinterpret_cast<const float *>(ez[i].uargv->value.arr->data); };
  auto count = [&ez](int i) { return ez[i].uargv->value.arr->n_elts; };
  const KWO_MEMINT n = count(0);
  if (n < 10) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(pargs[0]));
  for (int i = 1; i < 4; i++)
    if (count(i) != n) KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(n), KWO_VarName(pargs[i]));
  // Without GRID the last three arrays are read in step, one point per index, and need equal
  // lengths. With GRID they are independent axes and may differ.
  if (np == 7 && !kw.grid)
    for (int i = 5; i < 7; i++)
      if (count(i) != count(4))
        KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(count(4)), KWO_VarName(pargs[i]));
  Shepard sh;
  sh.n = static_cast<int>(n);
  sh.x = data(0);
  sh.y = data(1);
  sh.z = data(2);
  sh.f = data(3);
  // Capped at what fit accepts, so a small data set works with the defaults: with n = 12 both
  // counts become 11. Values that are too low are not raised, and fit answers them with 1.
  const KWO_LONG nq = std::min<KWO_LONG>({kw.nq_given ? kw.nq : 17, static_cast<KWO_LONG>(n - 1), 40});
  const KWO_LONG nw = std::min<KWO_LONG>({kw.nw_given ? kw.nw : 32, static_cast<KWO_LONG>(n - 1), 40});
  // The default aims at about three nodes per cell: for n = 100 the cube root of 33.3 is 3.2,
  // giving nr = 4 and 64 cells.
  sh.nr = kw.nr_given ? kw.nr
                      : static_cast<int>(std::ceil(std::pow(static_cast<float>(n) / 3.0f, 1.0f / 3.0f)));
  // The cell table has nr cubed entries, a thousand million at this limit. Values below 1 are
  // caught in fit.
  if (sh.nr > 1000) KWO_Message(KWO_M_GRID3_RANGEERR, MSG_LONGJMP);
  const int st = sh.fit(static_cast<int>(nq), static_cast<int>(nw), kw.dtol_given ? kw.dtol : 0.01f);
  if (st == 1) KWO_Message(KWO_M_GRID3_RANGEERR, MSG_LONGJMP);
  if (st == 2) KWO_Message(KWO_M_GRID3_DUPNODES, MSG_LONGJMP);
  if (st == 3) KWO_Message(KWO_M_GRID3_BADMATRIX, MSG_LONGJMP);
  KWO_VARIABLE *res = nullptr;
  if (np == 4) {
    KWO_LONG ng[3] = {25, 25, 25};
    if (kw.ngrid) {
      const int c = small_array<KWO_LONG>(kw.ngrid, "NGRID", 1, 3, TYP_LONG, ng);
      // Missing sizes repeat the first one, so NGRID = [10, 20] gives 10, 20, 10.
      for (int i = c; i < 3; i++) ng[i] = ng[0];
    }
    // xmin is filled by store within fit, so this default is available only after the fit.
    float start[3] = {sh.xmin[0], sh.xmin[1], sh.xmin[2]};
    if (kw.start) small_array<float>(kw.start, "START", 3, 3, TYP_FLOAT, start);
    float d[3];
    if (kw.delta) {
      const int c = small_array<float>(kw.delta, "DELTA", 1, 3, TYP_FLOAT, d);
      // Missing spacings repeat the last one given: DELTA = [1, 2] gives 1, 2, 2.
      for (int i = c; i < 3; i++) d[i] = d[c - 1];
    } else {
      // The default spacing puts the last grid point on the upper face of the nodes' box: a box
      // from 0 to 12 with 25 points gives 12 / 24 = 0.5. A size below 2 divides by 1 instead of 0.
      for (int i = 0; i < 3; i++)
        d[i] = (sh.xmin[i] + static_cast<float>(sh.nr) * sh.del[i] - start[i]) /
               static_cast<float>(ng[i] < 2 ? 1 : ng[i] - 1);
    }
    if (ng[0] <= 0 || ng[1] <= 0 || ng[2] <= 0) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
    const KWO_MEMINT dims[3] = {ng[0], ng[1], ng[2]};
    auto *o = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 3, dims, KWO_ARR_INI_NOP, &res));
    // The first dimension varies fastest, matching the order in which o advances. Coordinates are
    // computed from the index, so rounding does not build up along a row.
    for (KWO_LONG k = 0; k < ng[2]; k++)
      for (KWO_LONG j = 0; j < ng[1]; j++)
        for (KWO_LONG i = 0; i < ng[0]; i++)
          *o++ = sh.value(start[0] + static_cast<float>(i) * d[0], start[1] + static_cast<float>(j) * d[1],
                          start[2] + static_cast<float>(k) * d[2]);
  } else if (kw.grid) {
    const KWO_MEMINT dims[3] = {count(4), count(5), count(6)};
    auto *o = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 3, dims, KWO_ARR_INI_NOP, &res));
    const float *tx = data(4), *ty = data(5), *tz = data(6);
    for (KWO_MEMINT k = 0; k < dims[2]; k++)
      for (KWO_MEMINT j = 0; j < dims[1]; j++)
        for (KWO_MEMINT i = 0; i < dims[0]; i++) *o++ = sh.value(tx[i], ty[j], tz[k]);
  } else {
    // The result takes the shape of the first target array; for the other two just the element
    // count was compared.
    const KWO_ARRAY *xa = ez[4].uargv->value.arr;
    auto *o = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, xa->n_dim, xa->dim, KWO_ARR_INI_NOP, &res));
    const float *tx = data(4), *ty = data(5), *tz = data(6);
    for (KWO_MEMINT m = 0; m < xa->n_elts; m++) o[m] = sh.value(tx[m], ty[m], tz[m]);
  }
  return res;
}
