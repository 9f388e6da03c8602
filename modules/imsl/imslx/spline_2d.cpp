// Tensor-product splines in two dimensions: interpolation and least squares
// of grid data (one dimension after the other: the fit along x of every
// column of data, then along y of every row of the result), values,
// partial derivatives and integrals.
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "spline.h"
#include "spline_impl.h"

namespace imslx {
namespace {

using namespace spline_detail;

// Every public function passes its own name, for the error reports, to one of three templates: one
// fits, one evaluates, one integrates. A fit sorts and checks each axis, solves banded systems in
// double along x and then y, and rounds the result to the caller's type in a newly allocated
// record. Evaluation and integration first check such a record and copy its knots to double. They
// then combine one factor per axis with the coefficients, since the surface is a sum of c_ij
// B_i(x) B_j(y). A failure ends the call early with a null pointer or 0.
const OptionSpec interp_table[] = {{IMSL_SPLINE_ORDER, "ii"}, {IMSL_SPLINE_KNOTS_OPT, "aa"}};
// Each letter stands for one argument word, read below as .i for i (an integer) and .p for a (an
// address). Both axes' words sit under one option, x first, so the weights for y are word 1.
const OptionSpec lsq_table[] = {{IMSL_SPLINE_ORDER, "ii"}, {IMSL_SPLINE_KNOTS_OPT, "aa"}, {IMSL_WEIGHTS, "aa"},
                                {IMSL_SSE, "a"}};
// The grid option's five words are read by position as g[0] to g[4]: count and points of x, count
// and points of y, then the results. Changing the letters means changing those indices.
const OptionSpec value_table[] = {{IMSL_SPLINE_DERIV, "ii"}, {IMSL_SPLINE_GRID, "iaiaa"}};

// One axis of a fit: sorted abscissae, the permutation that sorts them,
// order, number of coefficients, knots and weights (empty: all 1).
struct Axis {
  // idx[i] is the caller's position of the i-th smallest abscissa. The data, the weights and the
  // error messages must go through it, because xs and w are in sorted order.
  std::vector<int> idx;
  // t holds m + k knots, and the spline's span runs from t[k - 1] to t[m].
  std::vector<double> xs, t, w;
  int k = 4, m = 0;
};

// Fills one axis, in an order that matters: the order check also guarantees n >= 1, so the
// resizing and the front and back of xs below are valid. Sorting must come before the knots, which
// are built from or compared with the sorted ends. On false the axis may be half filled and must
// not be used.
template <typename T>
bool make_axis(const char *name, int n, const T *x, long order, const T *knots, bool lsq, int m, const T *weights,
               Axis &a) {
  if (order < 1 || order > n) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The order of the spline must be at least 1 and at most the number of data, %d.", n);
    return false;
  }
  a.k = static_cast<int>(order);
  if (!sorted_data(name, n, x, a.idx)) return false;
  a.xs.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) a.xs[static_cast<size_t>(i)] = static_cast<double>(x[a.idx[static_cast<size_t>(i)]]);
  // Interpolation needs as many coefficients as data, so the m passed in is ignored there.
  a.m = lsq ? m : n;
  // Interpolation already satisfies this, as m = n and k <= n; only a least-squares m can fail.
  if (a.m < a.k || a.m > n) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The spline space dimension must lie between the order, %d, and the number of data, %d; it is %d.", a.k,
           n, a.m);
    return false;
  }
  const double lo = a.xs.front(), hi = a.xs.back();
  if (knots) {
    if (!given_knots(name, knots, a.k, a.m, a.t)) return false;
    // Only least squares is tested here. For interpolation the same condition is tested datum by
    // datum in fit_axis, together with the position of each datum among the knots.
    if (lsq && (lo < a.t[static_cast<size_t>(a.k - 1)] || hi > a.t[static_cast<size_t>(a.m)])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The data must lie within the knots' span.");
      return false;
    }
  } else if (!lsq) {
    default_knots(a.k, a.xs, a.t);
  } else {
    // Start with every knot at lo, which leaves the first k right; the last k then become hi and
    // the m - k between are spaced equally. For k = 4, m = 6 and data from 0 to 3, i = 4 gives 0 +
    // 3 * 1 / 3 = 1 and i = 5 gives 2, so the knots are 0 0 0 0 1 2 3 3 3 3.
    a.t.assign(static_cast<size_t>(a.m + a.k), lo);
    for (int i = 0; i < a.k; ++i) a.t[static_cast<size_t>(a.m + i)] = hi;
    for (int i = a.k; i < a.m; ++i) a.t[static_cast<size_t>(i)] = lo + (hi - lo) * (i - a.k + 1) / (a.m - a.k + 1);
  }
  if (weights) {
    a.w.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double v = static_cast<double>(weights[a.idx[static_cast<size_t>(i)]]);
      // Written as a negated comparison so that a NaN, for which v >= 0 is false, is refused too.
      if (!(v >= 0) || !std::isfinite(v)) {
        report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
               "The weights must be finite and not negative; weight %d is not.", a.idx[static_cast<size_t>(i)]);
        return false;
      }
      a.w[static_cast<size_t>(i)] = v;
    }
  }
  return true;
}

// Fits every column of f (n rows in sorted order, cols columns, row-major)
// along the axis: c receives a.m rows of cols. Interpolation solves the
// collocation system, least squares its normal equations.
bool fit_axis(const char *name, const Axis &a, bool lsq, const std::vector<double> &f, size_t cols,
              std::vector<double> &c) {
  const int n = static_cast<int>(a.xs.size()), k = a.k, m = a.m;
  // On one knot interval just k B-splines are nonzero, so two that meet at a datum differ in index
  // by at most k - 1. That bounds the band on both sides of the diagonal for the collocation
  // matrix and for the normal matrix alike.
  const int kl = k - 1, ku = k - 1;
  // Row r keeps column c at offset c - r + kl. The assembly below fills only the first 2k - 1
  // offsets, and the further kl in each row start at zero. For k = 4 a row has 10 places, 7 of
  // them filled here.
  const size_t w = lsq ? static_cast<size_t>(3 * kl + 1) : static_cast<size_t>(2 * kl + ku + 1);
  std::vector<double> band, b(static_cast<size_t>(k)), rhs;
  try {
    band.assign(static_cast<size_t>(m) * w, 0.0);
    c.assign(static_cast<size_t>(m) * cols, 0.0);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d coefficients.", m);
    return false;
  }
  // The B-spline values at each datum and their intervals.
  std::vector<int> ls(static_cast<size_t>(n));
  // Row i holds the k values at datum i; entry p belongs to coefficient l - k + 1 + p, where l is
  // the datum's interval. With k = 4 and l = 5 these are coefficients 2 to 5.
  std::vector<double> bs(static_cast<size_t>(n) * static_cast<size_t>(k));
  for (int i = 0; i < n; ++i) {
    const double xi = a.xs[static_cast<size_t>(i)];
    const int l = interval(k, m, a.t.data(), xi);
    // Datum i must lie within the knots' span and where B-spline i is among the k nonzero ones,
    // otherwise the diagonal entry is zero and the matrix is singular. The test also keeps the
    // offset col - i + kl below within 0 to 2k - 2, so it has to come before the matrix is filled.
    if (!lsq && (xi < a.t[static_cast<size_t>(k - 1)] || xi > a.t[static_cast<size_t>(n)] || i < l - k + 1 || i > l)) {
      report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name,
             "The interpolation matrix is singular: the knots do not suit the data point %g.", xi);
      return false;
    }
    ls[static_cast<size_t>(i)] = l;
    basis(k, a.t.data(), l, xi, &bs[static_cast<size_t>(i) * static_cast<size_t>(k)]);
  }
  auto weight = [&](int i) { return a.w.empty() ? 1.0 : a.w[static_cast<size_t>(i)]; };
  if (lsq) {
    // Adds each datum's weighted products of B-spline pairs, giving the m by m matrix B'WB. A
    // datum of weight 0 adds nothing, so it does not help to make the system regular.
    for (int i = 0; i < n; ++i)
      for (int p = 0; p < k; ++p)
        for (int q = 0; q < k; ++q) {
          const long r = ls[static_cast<size_t>(i)] - k + 1 + p, cc = ls[static_cast<size_t>(i)] - k + 1 + q;
          band[static_cast<size_t>(r) * w + static_cast<size_t>(cc - r + kl)] +=
              weight(i) * bs[static_cast<size_t>(i * k + p)] * bs[static_cast<size_t>(i * k + q)];
        }
  } else {
    // Row i states that the spline at sorted datum i equals the datum, so each entry is set once
    // and not summed.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < k; ++j) {
        const long col = ls[static_cast<size_t>(i)] - k + 1 + j;
        band[static_cast<size_t>(i) * w + static_cast<size_t>(col - i + kl)] = bs[static_cast<size_t>(i * k + j)];
      }
  }
  for (size_t col = 0; col < cols; ++col) {
    rhs.assign(static_cast<size_t>(m), 0.0);
    if (lsq) {
      // The right side B'Wf must use the same weights as the matrix, or the solution would not
      // minimise the weighted sum.
      for (int i = 0; i < n; ++i)
        for (int p = 0; p < k; ++p)
          rhs[static_cast<size_t>(ls[static_cast<size_t>(i)] - k + 1 + p)] +=
              weight(i) * bs[static_cast<size_t>(i * k + p)] * f[static_cast<size_t>(i) * cols + col];
    } else {
      for (int i = 0; i < n; ++i) rhs[static_cast<size_t>(i)] = f[static_cast<size_t>(i) * cols + col];
    }
    // The matrix is the same for every column, but the solver works on a modifiable copy so that
    // band stays intact for the next one. The solution comes back in rhs.
    std::vector<double> a_copy(band);
    if (!solve_banded(m, kl, lsq ? kl : ku, a_copy, rhs)) {
      report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name,
             lsq ? "The least-squares system is singular: some B-spline meets no data."
                 : "The interpolation matrix is singular: the knots do not suit the data points.");
      return false;
    }
    for (int i = 0; i < m; ++i) c[static_cast<size_t>(i) * cols + col] = rhs[static_cast<size_t>(i)];
  }
  return true;
}

// The k B-spline derivatives of order d at x on interval l (scratch: a
// zeroed vector of the axis' coefficient count, left zeroed).
void basis_deriv(int k, int m, const double *t, int l, double x, int d, std::vector<double> &scratch, double *out) {
  // A derivative is found by setting a single coefficient to 1 and differentiating that spline,
  // which is then one B-spline by itself. The 1 is taken back after each step, as one left behind
  // would be added into the next result. l must be the interval of x, so that the k coefficients
  // tried are the ones that matter there.
  if (d == 0) {
    basis(k, t, l, x, out);
    return;
  }
  for (int j = 0; j < k; ++j) {
    double &e = scratch[static_cast<size_t>(l - k + 1 + j)];
    e = 1.0;
    out[j] = spline_derivative(k, m, t, scratch.data(), x, d);
    e = 0.0;
  }
}

// Fitting the axes in turn gives the true two-dimensional least-squares solution because the
// weight of a datum is the product of an x weight and a y weight. The normal equations then split
// into one matrix per axis, and neither pass needs to know the other's knots.
template <typename T>
Imsl_spline_record<T> *fit_2d(const char *name, int nx, const T *x, int ny, const T *y, const T *f, bool lsq, int mx,
                              int my, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, lsq ? lsq_table : interp_table,
            lsq ? sizeof lsq_table / sizeof lsq_table[0] : sizeof interp_table / sizeof interp_table[0], options);
  if (!o.ok()) return nullptr;
  const Word *ow = o.find(IMSL_SPLINE_ORDER), *kw = o.find(IMSL_SPLINE_KNOTS_OPT), *ww = o.find(IMSL_WEIGHTS);
  Axis ax, ay;
  // Without the order option both axes are cubic (order 4). The x axis is checked first, so when
  // both are wrong its error is the one reported.
  if (!make_axis(name, nx, x, ow ? ow[0].i : 4, kw ? static_cast<const T *>(kw[0].p) : nullptr, lsq, mx,
                 ww ? static_cast<const T *>(ww[0].p) : nullptr, ax) ||
      !make_axis(name, ny, y, ow ? ow[1].i : 4, kw ? static_cast<const T *>(kw[1].p) : nullptr, lsq, my,
                 ww ? static_cast<const T *>(ww[1].p) : nullptr, ay))
    return nullptr;
  const size_t NX = static_cast<size_t>(nx), NY = static_cast<size_t>(ny);
  std::vector<double> data, cx, cyt, c;
  try {
    data.resize(NX * NY);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d by %d data.", nx, ny);
    return nullptr;
  }
  // Both permutations are applied at once: row i and column j now belong to xs[i] of x and xs[j]
  // of y, as fit_axis expects.
  for (size_t i = 0; i < NX; ++i)
    for (size_t j = 0; j < NY; ++j)
      data[i * NY + j] = static_cast<double>(
          f[static_cast<size_t>(ax.idx[i]) * NY + static_cast<size_t>(ay.idx[j])]);
  // Along x (rows: x data, columns: y data), then along y of the transpose.
  if (!fit_axis(name, ax, lsq, data, NY, cx)) return nullptr;
  const size_t MX = static_cast<size_t>(ax.m), MY = static_cast<size_t>(ay.m);
  // fit_axis works down columns, so the MX by NY result of the first pass is turned round to have
  // one row per y datum and one column per x coefficient.
  std::vector<double> tr(NY * MX);
  for (size_t i = 0; i < MX; ++i)
    for (size_t j = 0; j < NY; ++j) tr[j * MX + i] = cx[i * NY + j];
  if (!fit_axis(name, ay, lsq, tr, MX, cyt)) return nullptr;
  const int order[2] = {ax.k, ay.k}, ncoef[2] = {ax.m, ay.m}, nknots[2] = {ax.m + ax.k, ay.m + ay.k};
  auto *r = alloc_record<Imsl_spline_record<T>, T>(2, order, ncoef, nknots, static_cast<long>(MX * MY));
  if (!r) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the spline.");
    return nullptr;
  }
  for (size_t i = 0; i < ax.t.size(); ++i) r->knots[0][i] = static_cast<T>(ax.t[i]);
  for (size_t i = 0; i < ay.t.size(); ++i) r->knots[1][i] = static_cast<T>(ay.t[i]);
  // The second pass leaves y coefficients in rows and x coefficients in columns; the record wants
  // x first, so the indices are exchanged here.
  for (size_t i = 0; i < MX; ++i)
    for (size_t j = 0; j < MY; ++j) r->coef[0][i * MY + j] = static_cast<T>(cyt[j * MX + i]);
  if (lsq)
    if (const Word *sw = o.find(IMSL_SSE)) {
      // The residuals are taken in double from the unrounded coefficients and the sorted data. For
      // the float functions the sum therefore describes the fit before it was rounded into the
      // record.
      std::vector<double> bx(static_cast<size_t>(ax.k)), by(static_cast<size_t>(ay.k));
      double sse = 0;
      for (size_t i = 0; i < NX; ++i) {
        const int lx = interval(ax.k, ax.m, ax.t.data(), ax.xs[i]);
        basis(ax.k, ax.t.data(), lx, ax.xs[i], bx.data());
        for (size_t j = 0; j < NY; ++j) {
          const int ly = interval(ay.k, ay.m, ay.t.data(), ay.xs[j]);
          basis(ay.k, ay.t.data(), ly, ay.xs[j], by.data());
          double v = 0;
          for (int p = 0; p < ax.k; ++p)
            for (int q = 0; q < ay.k; ++q)
              v += bx[static_cast<size_t>(p)] * by[static_cast<size_t>(q)] *
                   cyt[static_cast<size_t>(ly - ay.k + 1 + q) * MX + static_cast<size_t>(lx - ax.k + 1 + p)];
          const double e = data[i * NY + j] - v;
          const double wgt = (ax.w.empty() ? 1.0 : ax.w[i]) * (ay.w.empty() ? 1.0 : ay.w[j]);
          sse += wgt * e * e;
        }
      }
      *static_cast<T *>(sw->p) = static_cast<T>(sse);
    }
  return r;
}

// A two-dimensional record's axes in double; false (reported) when it is
// not one.
template <typename T>
bool record_2d(const char *name, const Imsl_spline_record<T> *sp, int k[2], int m[2], std::vector<double> t[2]) {
  // The pointer and the dimensions are tested before the loop reads entry 1 of the per-dimension
  // arrays, which a record of one dimension need not have.
  bool good = sp && sp->domain_dim == 2 && sp->target_dim == 1;
  for (int d = 0; good && d < 2; ++d)
    good = sp->order[d] >= 1 && sp->num_coef[d] >= sp->order[d] && sp->num_knots[d] == sp->order[d] + sp->num_coef[d];
  if (!good) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The spline must have two domain dimensions, in each an order of at least 1 and at least as many "
           "coefficients.");
    return false;
  }
  for (int d = 0; d < 2; ++d) {
    k[d] = sp->order[d];
    m[d] = sp->num_coef[d];
    t[d].assign(sp->knots[d], sp->knots[d] + k[d] + m[d]);
    for (int i = 0; i < k[d] + m[d]; ++i)
      if (!std::isfinite(t[d][static_cast<size_t>(i)]) || (i > 0 && t[d][static_cast<size_t>(i)] < t[d][static_cast<size_t>(i - 1)])) {
        report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
               "The knots must be finite and nondecreasing; knot %d of dimension %d is not.", i, d + 1);
        return false;
      }
    // Nondecreasing knots may still all coincide, so at least one interval of positive length is
    // required between t[k - 1] and t[m].
    if (t[d][static_cast<size_t>(k[d] - 1)] >= t[d][static_cast<size_t>(m[d])]) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The knots span no interval.");
      return false;
    }
  }
  return true;
}

// Only k[0] by k[1] coefficients matter at a point, so the work does not grow with the size of the
// spline. The lambdas share bx and by: at_x and at_y fill them for one abscissa each, and sum
// reads whatever they hold, so both must be set before it is called.
template <typename T>
T value_2d(const char *name, T x, T y, const Imsl_spline_record<T> *sp, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, value_table, sizeof value_table / sizeof value_table[0], options);
  if (!o.ok()) return 0;
  int k[2], m[2];
  std::vector<double> t[2];
  if (!record_2d(name, sp, k, m, t)) return 0;
  const Word *dw = o.find(IMSL_SPLINE_DERIV);
  const long dx = dw ? dw[0].i : 0, dy = dw ? dw[1].i : 0;
  if (dx < 0 || dy < 0) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The orders of the derivatives must not be negative; they are %ld and %ld.", dx, dy);
    return 0;
  }
  const T *c = sp->coef[0];
  std::vector<double> sx(static_cast<size_t>(m[0]), 0.0), sy(static_cast<size_t>(m[1]), 0.0);
  std::vector<double> bx(static_cast<size_t>(k[0])), by(static_cast<size_t>(k[1]));
  auto at_x = [&](double xv, int &lx) {
    lx = interval(k[0], m[0], t[0].data(), xv);
    // A piece of order k has degree k - 1, so its k-th and higher derivatives are zero. Taking
    // that case first also means that the cast to int below sees only values smaller than k.
    if (dx >= k[0]) std::fill(bx.begin(), bx.end(), 0.0);
    else basis_deriv(k[0], m[0], t[0].data(), lx, xv, static_cast<int>(dx), sx, bx.data());
  };
  auto at_y = [&](double yv, int &ly) {
    ly = interval(k[1], m[1], t[1].data(), yv);
    if (dy >= k[1]) std::fill(by.begin(), by.end(), 0.0);
    else basis_deriv(k[1], m[1], t[1].data(), ly, yv, static_cast<int>(dy), sy, by.data());
  };
  auto sum = [&](int lx, int ly) {
    double v = 0;
    for (int p = 0; p < k[0]; ++p)
      for (int q = 0; q < k[1]; ++q)
        v += bx[static_cast<size_t>(p)] * by[static_cast<size_t>(q)] *
             static_cast<double>(c[static_cast<size_t>(lx - k[0] + 1 + p) * static_cast<size_t>(m[1]) +
                                   static_cast<size_t>(ly - k[1] + 1 + q)]);
    return v;
  };
  int lx = 0, ly = 0;
  // On a grid the arguments x and y are not used, while the derivative orders still apply to every
  // point.
  if (const Word *g = o.find(IMSL_SPLINE_GRID)) {
    const long nx = g[0].i, ny = g[2].i;
    const T *xs = static_cast<const T *>(g[1].p), *ys = static_cast<const T *>(g[3].p);
    T *out = static_cast<T *>(g[4].p);
    // The y factors are computed once per y point and kept, as they are the same for every x. A
    // count of zero or less gives empty arrays and no results.
    std::vector<int> lys(static_cast<size_t>(ny > 0 ? ny : 0));
    std::vector<double> bys(static_cast<size_t>(ny > 0 ? ny : 0) * static_cast<size_t>(k[1]));
    for (long j = 0; j < ny; ++j) {
      at_y(static_cast<double>(ys[j]), lys[static_cast<size_t>(j)]);
      std::copy(by.begin(), by.end(), bys.begin() + j * k[1]);
    }
    for (long i = 0; i < nx; ++i) {
      at_x(static_cast<double>(xs[i]), lx);
      for (long j = 0; j < ny; ++j) {
        // sum reads the y factors from by, so the saved ones are put back for each point.
        std::copy(bys.begin() + j * k[1], bys.begin() + (j + 1) * k[1], by.begin());
        out[i * ny + j] = static_cast<T>(sum(lx, lys[static_cast<size_t>(j)]));
      }
    }
    return 0;
  }
  at_x(static_cast<double>(x), lx);
  at_y(static_cast<double>(y), ly);
  return static_cast<T>(sum(lx, ly));
}

// The integrals of the m B-splines of one axis over [lo, hi] (Gauss-Legendre
// with k points on each knot interval met); false when the rule cannot be
// made.
bool basis_integrals(int k, int m, const std::vector<double> &t, double lo, double hi, std::vector<double> &out) {
  // A B-spline of order k has degree k - 1 on each knot interval, and k Gauss points are exact up
  // to degree 2k - 1, so apart from rounding the integrals are exact. This holds only if no piece
  // crosses a knot where the polynomial changes.
  out.assign(static_cast<size_t>(m), 0.0);
  gsl_integration_glfixed_table *g = gsl_integration_glfixed_table_alloc(static_cast<size_t>(k));
  if (!g) return false;
  std::vector<double> cuts{lo}, b(static_cast<size_t>(k));
  // Only interior knots strictly between the limits become cuts, and repeated ones are dropped.
  // Beyond the span the end piece continues, so the end knots need no cut: for knots 0 0 0 0 1 2 3
  // 3 3 3 and limits 0.5 and 5 the cuts are 0.5, 1, 2, 5. Equal limits give one piece of length
  // zero and integrals of 0.
  for (int i = k; i < m; ++i)
    if (t[static_cast<size_t>(i)] > cuts.back() && t[static_cast<size_t>(i)] < hi) cuts.push_back(t[static_cast<size_t>(i)]);
  cuts.push_back(hi);
  for (size_t s = 0; s + 1 < cuts.size(); ++s)
    for (size_t i = 0; i < static_cast<size_t>(k); ++i) {
      double xi = 0, wi = 0;
      gsl_integration_glfixed_point(cuts[s], cuts[s + 1], i, &xi, &wi, g);
      const int l = interval(k, m, t.data(), xi);
      basis(k, t.data(), l, xi, b.data());
      for (int j = 0; j < k; ++j) out[static_cast<size_t>(l - k + 1 + j)] += wi * b[static_cast<size_t>(j)];
    }
  gsl_integration_glfixed_table_free(g);
  return true;
}

// The double integral of B_i(x) B_j(y) is the product of two single integrals, so one list per
// axis is enough and the coefficients are summed against their products.
template <typename T>
T integral_2d(const char *name, T a, T b, T c, T d, const Imsl_spline_record<T> *sp) {
  begin(Half::Math);
  int k[2], m[2];
  std::vector<double> t[2];
  if (!record_2d(name, sp, k, m, t)) return 0;
  double lim[4] = {static_cast<double>(a), static_cast<double>(b), static_cast<double>(c), static_cast<double>(d)};
  double sign = 1;
  for (double v : lim)
    if (!std::isfinite(v)) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The limits of integration must be finite.");
      return 0;
    }
  // basis_integrals needs its limits in ascending order, so a reversed pair is exchanged and the
  // sign turned. From 2 to 0 in x alone the result is negated; with both pairs reversed the signs
  // cancel.
  for (int i = 0; i < 4; i += 2)
    if (lim[i] > lim[i + 1]) {
      std::swap(lim[i], lim[i + 1]);
      sign = -sign;
    }
  std::vector<double> ix, iy;
  if (!basis_integrals(k[0], m[0], t[0], lim[0], lim[1], ix) || !basis_integrals(k[1], m[1], t[1], lim[2], lim[3], iy)) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the quadrature rule.");
    return 0;
  }
  double s = 0;
  for (size_t i = 0; i < ix.size(); ++i)
    for (size_t j = 0; j < iy.size(); ++j) s += ix[i] * iy[j] * static_cast<double>(sp->coef[0][i * iy.size() + j]);
  return static_cast<T>(sign * s);
}

}  // namespace

// The two zeros stand where least squares takes its coefficient counts; interpolation takes them
// from nx and ny. The caller owns the record returned.
Imsl_f_spline *imsl_f_spline_2d_interp(int nx, const float *x, int ny, const float *y, const float *f,
                                      OptionList options) {
  return fit_2d("imsl_f_spline_2d_interp", nx, x, ny, y, f, false, 0, 0, options);
}
Imsl_d_spline *imsl_d_spline_2d_interp(int nx, const double *x, int ny, const double *y, const double *f,
                                      OptionList options) {
  return fit_2d("imsl_d_spline_2d_interp", nx, x, ny, y, f, false, 0, 0, options);
}
// mx and my are checked against the orders and the data counts in make_axis, so a bad value gives
// a report and a null pointer.
Imsl_f_spline *imsl_f_spline_2d_least_squares(int nx, const float *x, int ny, const float *y, const float *f, int mx,
                                             int my, OptionList options) {
  return fit_2d("imsl_f_spline_2d_least_squares", nx, x, ny, y, f, true, mx, my, options);
}
Imsl_d_spline *imsl_d_spline_2d_least_squares(int nx, const double *x, int ny, const double *y, const double *f,
                                             int mx, int my, OptionList options) {
  return fit_2d("imsl_d_spline_2d_least_squares", nx, x, ny, y, f, true, mx, my, options);
}
// A result of 0 can be a true value, the answer of a grid call or the sign of a reported error;
// the number alone does not tell which.
float imsl_f_spline_2d_value(float x, float y, const Imsl_f_spline *sp, OptionList options) {
  return value_2d("imsl_f_spline_2d_value", x, y, sp, options);
}
double imsl_d_spline_2d_value(double x, double y, const Imsl_d_spline *sp, OptionList options) {
  return value_2d("imsl_d_spline_2d_value", x, y, sp, options);
}
// a and b bound x, c and d bound y. The sum is formed in double and rounded to float once, at the
// end.
float imsl_f_spline_2d_integral(float a, float b, float c, float d, const Imsl_f_spline *sp) {
  return integral_2d("imsl_f_spline_2d_integral", a, b, c, d, sp);
}
double imsl_d_spline_2d_integral(double a, double b, double c, double d, const Imsl_d_spline *sp) {
  return integral_2d("imsl_d_spline_2d_integral", a, b, c, d, sp);
}

}  // namespace imslx
