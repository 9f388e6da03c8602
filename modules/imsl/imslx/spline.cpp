// B-spline knots, interpolation, values and integrals: the collocation
// system of the B-spline basis (Cox-de Boor recurrence) is a band matrix,
// solved by banded Gaussian elimination with partial pivoting.
#include "spline.h"
#include "spline_impl.h"

#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace imslx {
namespace spline_detail {

// The order asked for, checked against the number of data.
bool order_of(const Options &o, const char *name, int n, int &k) {
  // Without the option the order is 4, which gives cubic pieces. An order k stands for pieces of
  // degree k - 1.
  const Word *w = o.find(IMSL_SPLINE_ORDER);
  const long kk = w ? w->i : 4;
  // This also refuses n < 1, since no kk then satisfies 1 <= kk <= n. Callers run it before
  // sorted_data and can therefore use the first and last datum without a test for emptiness.
  if (kk < 1 || kk > n) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The order of the spline must be at least 1 and at most the number of data, %d.", n);
    return false;
  }
  k = static_cast<int>(kk);
  return true;
}

// The data sorted by abscissa; false (reported) when two coincide or one is
// not finite.
template <typename T>
bool sorted_data(const char *name, int n, const T *x, std::vector<int> &idx) {
  // The data are left in place and only positions are sorted: x = {3, 1, 2} gives idx = {1, 2, 0},
  // so that x[idx[i]] rises with i.
  idx.resize(static_cast<size_t>(n));
  std::iota(idx.begin(), idx.end(), 0);
  // This check must come before the sort, because a NaN compares false with everything and would
  // break the strict ordering that std::stable_sort requires.
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(static_cast<double>(x[i]))) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The abscissa %d is not finite.", i);
      return false;
    }
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return x[a] < x[b]; });
  // After the sort equal values are neighbours, so comparing each with the one before finds every
  // duplicate. The sort being stable, the message names the earlier position first.
  for (int i = 1; i < n; ++i)
    if (x[idx[static_cast<size_t>(i)]] == x[idx[static_cast<size_t>(i - 1)]]) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The abscissae must be distinct; x[%d] and x[%d] are equal.", idx[static_cast<size_t>(i - 1)],
             idx[static_cast<size_t>(i)]);
      return false;
    }
  return true;
}

// The default knots of order k on the sorted abscissae xs.
void default_knots(int k, const std::vector<double> &xs, std::vector<double> &t) {
  // Requires 1 <= k <= n, as order_of ensures. The k-fold knots at both ends then fill separate
  // parts of t, and with k == n there are no interior knots at all.
  const int n = static_cast<int>(xs.size());
  t.assign(static_cast<size_t>(n + k), 0.0);
  for (int i = 0; i < k; ++i) {
    t[static_cast<size_t>(i)] = xs.front();
    t[static_cast<size_t>(n + i)] = xs.back();
  }
  // Interior knots follow the data, so that B-spline i is nonzero at datum i. For even k they are
  // data points: k = 4 on 0, 1, 2, 3, 4, 5 gives 0 0 0 0 2 3 5 5 5 5. For odd k they are
  // midpoints: k = 3 on 0, 1, 2, 3, 4 gives 0 0 0 1.5 2.5 4 4 4.
  for (int i = k; i < n; ++i) {
    const int j = i - k / 2;
    t[static_cast<size_t>(i)] = (k % 2 == 0) ? xs[static_cast<size_t>(j)]
                                             : 0.5 * (xs[static_cast<size_t>(j - 1)] + xs[static_cast<size_t>(j)]);
  }
}

// The knot interval l (t[l] <= x < t[l+1], k-1 <= l <= n-1) holding x.
int interval(int k, int n, const double *t, double x) {
  // The last l in [k-1, n-1] with t[l] <= x (k-1 when there is none).
  const double *p = std::upper_bound(t + k, t + n, x);
  // Only t[k] to t[n-1] are searched, which clamps the result. With k = 4, n = 6 and knots 0 0 0 0
  // 2 3 5 5 5 5, x = 2 gives 4, x = 5 gives 5 and x = -1 gives 3. The right end thus belongs to
  // the last interval, and a point outside the span is evaluated with the nearest end piece.
  return static_cast<int>(p - t) - 1;
}

// The k B-splines that do not vanish on interval l at x: b[j] is B_{l-k+1+j}.
void basis(int k, const double *t, int l, double x, double *b) {
  // b must have room for k values. The loop reads the knots t[l-k+2] to t[l+k-1], which exist for
  // an l that came from interval with the same knots.
  b[0] = 1.0;
  std::vector<double> left(static_cast<size_t>(k)), right(static_cast<size_t>(k));
  // Pass j raises the order from j to j + 1 in place; saved carries the share that b[r] hands on
  // to b[r+1] before it is overwritten. For k = 2, t[l] = 2, t[l+1] = 3 and x = 2.25, left is 0.25
  // and right is 0.75, so b becomes {0.75, 0.25}, which sums to 1.
  for (int j = 1; j < k; ++j) {
    left[static_cast<size_t>(j)] = x - t[l + 1 - j];
    right[static_cast<size_t>(j)] = t[l + j] - x;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[static_cast<size_t>(r + 1)] + left[static_cast<size_t>(j - r)];
      // The span den always contains interval l, so it vanishes only when that interval is empty.
      // The term then counts as zero instead of dividing by zero.
      const double term = den != 0.0 ? b[r] / den : 0.0;
      b[r] = saved + right[static_cast<size_t>(r + 1)] * term;
      saved = left[static_cast<size_t>(j - r)] * term;
    }
    b[j] = saved;
  }
}

// Solves a x = rhs in place for a band matrix with kl sub- and ku
// superdiagonals, by Gaussian elimination with partial pivoting. Row i
// keeps columns i - kl to i + kl + ku (room for the fill-in of the row
// exchanges) at a[i * w + (j - i + kl)]. False when singular.
bool solve_banded(int n, int kl, int ku, std::vector<double> &a, std::vector<double> &rhs) {
  // The row length must agree with the layout the callers fill in; both compute the same w before
  // they allocate.
  const long w = 2L * kl + ku + 1;
  // With kl = ku = 1 a row has w = 4 places, and element (2, 1) lies at a[2 * 4 + (1 - 2 + 1)] =
  // a[8]. A column outside the row's range would land in a neighbouring row, so the loops below
  // keep strictly to the band.
  auto at = [&](long i, long j) -> double & { return a[static_cast<size_t>(i * w + (j - i + kl))]; };
  for (long c = 0; c < n; ++c) {
    // Rows after last have nothing in column c. A pivot row may come from up to kl rows further
    // down and so reach kl columns beyond the original band, which is why right includes kl as
    // well as ku.
    const long last = std::min<long>(n - 1, c + kl), right = std::min<long>(n - 1, c + kl + ku);
    long p = c;
    for (long i = c + 1; i <= last; ++i)
      if (std::fabs(at(i, c)) > std::fabs(at(p, c))) p = i;
    // The pivot is the largest entry left in the column, so zero means the whole column is zero.
    // Only an exact zero counts as singular; a very small pivot is accepted.
    if (at(p, c) == 0.0) return false;
    if (p != c) {
      // Columns before c are already eliminated and play no further part. Starting the exchange at
      // c also keeps row p within its stored columns.
      for (long j = c; j <= right; ++j) std::swap(at(p, j), at(c, j));
      std::swap(rhs[static_cast<size_t>(p)], rhs[static_cast<size_t>(c)]);
    }
    // The right-hand side is reduced along with the matrix and the multipliers are not kept.
    // Afterwards a is overwritten and can't serve for a second right-hand side.
    for (long i = c + 1; i <= last; ++i) {
      const double m = at(i, c) / at(c, c);
      if (m == 0.0) continue;
      for (long j = c; j <= right; ++j) at(i, j) -= m * at(c, j);
      rhs[static_cast<size_t>(i)] -= m * rhs[static_cast<size_t>(c)];
    }
  }
  // Back substitution runs from the last row up, so rhs[j] for j > i already holds the solution.
  // The divisors are the pivots found nonzero above.
  for (long i = n - 1; i >= 0; --i) {
    double s = rhs[static_cast<size_t>(i)];
    for (long j = i + 1; j <= std::min<long>(n - 1, i + kl + ku); ++j) s -= at(i, j) * rhs[static_cast<size_t>(j)];
    rhs[static_cast<size_t>(i)] = s / at(i, i);
  }
  return true;
}

// A one-dimensional spline record of order k with n coefficients, filled
// from t (n + k knots) and c (n coefficients) when they are not empty.
template <typename T>
Imsl_spline_record<T> *new_record(int k, int n, const std::vector<double> &t, const std::vector<double> &c) {
  const int nk = n + k;
  // The record has one dimension, so the addresses of the single values serve as arrays of length
  // one.
  auto *r = alloc_record<Imsl_spline_record<T>, T>(1, &k, &n, &nk, n);
  if (!r) return nullptr;
  // For float records the knots are rounded here. Rounding keeps them nondecreasing, though two
  // close knots may become equal.
  for (size_t i = 0; i < t.size() && i < static_cast<size_t>(nk); ++i) r->knots[0][i] = static_cast<T>(t[i]);
  for (size_t i = 0; i < c.size() && i < static_cast<size_t>(n); ++i) r->coef[0][i] = static_cast<T>(c[i]);
  return r;
}
// The template bodies stand in this source file, so other source files can link only against the
// instantiations listed explicitly.
template Imsl_spline_record<float> *new_record(int, int, const std::vector<double> &, const std::vector<double> &);
template Imsl_spline_record<double> *new_record(int, int, const std::vector<double> &, const std::vector<double> &);

// The knots given (n + k), checked: finite, nondecreasing, none more than k
// times.
template <typename T>
bool given_knots(const char *name, const T *given, int k, int n, std::vector<double> &t) {
  // The caller's array must hold n + k values; its length can't be checked here.
  t.resize(static_cast<size_t>(n + k));
  for (int i = 0; i < n + k; ++i) {
    t[static_cast<size_t>(i)] = static_cast<double>(given[i]);
    if (!std::isfinite(t[static_cast<size_t>(i)]) || (i > 0 && t[static_cast<size_t>(i)] < t[static_cast<size_t>(i - 1)])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The knots must be finite and nondecreasing; knot %d is not.", i);
      return false;
    }
  }
  // The knots are known to be nondecreasing by now, so t[i] == t[i+k] means k + 1 equal knots.
  // With k = 2 and knots 0 1 1 1 2, t[1] == t[3] is refused. This leaves each B-spline a support
  // of positive length.
  for (int i = 0; i < n; ++i)
    if (t[static_cast<size_t>(i)] == t[static_cast<size_t>(i + k)]) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "No knot may occur more than %d times; knot %d does.", k, i);
      return false;
    }
  return true;
}
template bool given_knots(const char *, const float *, int, int, std::vector<double> &);
template bool given_knots(const char *, const double *, int, int, std::vector<double> &);
template bool sorted_data(const char *, int, const float *, std::vector<int> &);
template bool sorted_data(const char *, int, const double *, std::vector<int> &);

}  // namespace spline_detail
namespace {
using namespace spline_detail;

// An argument marked i is read as an integer and one marked a as an address; an empty string goes
// with options tested only for presence. The two optimum-knot options are listed, yet spline_knots
// refuses them with its own message.
const OptionSpec knots_table[] = {{IMSL_SPLINE_ORDER, "i"}, {IMSL_RETURN_USER, "a"}, {IMSL_SPLINE_OPT, ""},
                                  {IMSL_SPLINE_OPT_ITMAX, "i"}};
const OptionSpec interp_table[] = {{IMSL_SPLINE_ORDER, "i"}, {IMSL_SPLINE_KNOTS_OPT, "a"}};
const OptionSpec lsq_table[] = {{IMSL_SPLINE_ORDER, "i"}, {IMSL_SPLINE_KNOTS_OPT, "a"}, {IMSL_WEIGHTS, "a"},
                                {IMSL_SSE, "a"}, {IMSL_OPTIMIZE, ""}};

template <typename T>
T *spline_knots(const char *name, int n, const T *x, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, knots_table, sizeof knots_table / sizeof knots_table[0], options);
  if (!o.ok()) return nullptr;
  if (o.find(IMSL_SPLINE_OPT) || o.find(IMSL_SPLINE_OPT_ITMAX)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "Optimum knots (IMSL_OPT, IMSL_OPT_ITMAX) are not available.");
    return nullptr;
  }
  int k = 0;
  std::vector<int> idx;
  // The order matters: sorted_data sizes its index from n, which order_of has to check first.
  if (!order_of(o, name, n, k) || !sorted_data(name, n, x, idx)) return nullptr;
  std::vector<double> xs(static_cast<size_t>(n)), t;
  for (int i = 0; i < n; ++i) xs[static_cast<size_t>(i)] = static_cast<double>(x[idx[static_cast<size_t>(i)]]);
  default_knots(k, xs, t);
  const Word *ru = o.find(IMSL_RETURN_USER);
  // A result allocated here comes from malloc and belongs to the caller. An array supplied with
  // IMSL_RETURN_USER must have room for n + k values and is itself returned.
  T *out = ru ? static_cast<T *>(ru->p) : static_cast<T *>(std::malloc(sizeof(T) * t.size()));
  if (!out) return nullptr;
  for (size_t i = 0; i < t.size(); ++i) out[i] = static_cast<T>(t[i]);
  return out;
}

// Builds one equation per datum, saying that the spline takes the value f there, and solves for
// the n coefficients. They replace the sorted function values in fs and are then copied to the
// record with the knots.
template <typename T>
Imsl_spline_record<T> *spline_interp(const char *name, int n, const T *x, const T *f, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, interp_table, sizeof interp_table / sizeof interp_table[0], options);
  if (!o.ok()) return nullptr;
  int k = 0;
  std::vector<int> idx;
  if (!order_of(o, name, n, k) || !sorted_data(name, n, x, idx)) return nullptr;
  std::vector<double> xs(static_cast<size_t>(n)), fs(static_cast<size_t>(n)), t;
  // The values must be permuted together with the abscissae, because the band structure holds only
  // if row i belongs to the i-th smallest abscissa.
  for (int i = 0; i < n; ++i) {
    xs[static_cast<size_t>(i)] = static_cast<double>(x[idx[static_cast<size_t>(i)]]);
    fs[static_cast<size_t>(i)] = static_cast<double>(f[idx[static_cast<size_t>(i)]]);
  }
  if (const Word *kw = o.find(IMSL_SPLINE_KNOTS_OPT)) {
    if (!given_knots(name, static_cast<const T *>(kw->p), k, n, t)) return nullptr;
  } else {
    default_knots(k, xs, t);
  }
  // Schoenberg-Whitney: the system is regular exactly when B-spline i does
  // not vanish at the i-th (sorted) datum; row i then has its nonzeros in
  // columns i - k + 1 to i + k - 1, a band.
  std::vector<double> a, b(static_cast<size_t>(k));
  // Row i has its entries in columns l - k + 1 to l, and i itself lies in that range, so no entry
  // is more than k - 1 places from the diagonal.
  const int kl = k - 1, ku = k - 1;
  try {
    a.assign(static_cast<size_t>(n) * static_cast<size_t>(2 * kl + ku + 1), 0.0);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d data.", n);
    return nullptr;
  }
  const long w = 2L * kl + ku + 1;
  for (int i = 0; i < n; ++i) {
    const double xi = xs[static_cast<size_t>(i)];
    const int l = interval(k, n, t.data(), xi);
    // The last two conditions ask whether B-spline i is among the k that live on interval l. For k
    // = 4 and l = 5 these are 2 to 5, so datum 1 there is refused. The test also keeps the index
    // into a below inside row i, so it must precede the filling.
    if (xi < t[static_cast<size_t>(k - 1)] || xi > t[static_cast<size_t>(n)] || i < l - k + 1 || i > l) {
      report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name,
             "The interpolation matrix is singular: the knots do not suit the data point %g.", xi);
      return nullptr;
    }
    basis(k, t.data(), l, xi, b.data());
    for (int j = 0; j < k; ++j) {
      const long col = l - k + 1 + j;
      a[static_cast<size_t>(i * w + (col - i + kl))] = b[static_cast<size_t>(j)];
    }
  }
  // The range test above lets some singular cases through: a datum exactly on a simple knot t[i]
  // passes, although B-spline i is zero there when k > 1. The solver may then meet a zero pivot.
  if (!solve_banded(n, kl, ku, a, fs)) {
    report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name,
           "The interpolation matrix is singular: the knots do not suit the data points.");
    return nullptr;
  }
  auto *r = new_record<T>(k, n, t, fs);
  if (!r) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the spline.");
  return r;
}

// Least squares through the normal equations, a band matrix of half width
// k - 1, solved like the interpolation system.
template <typename T>
Imsl_spline_record<T> *spline_least_squares(const char *name, int n, const T *x, const T *f, int m,
                                            OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, lsq_table, sizeof lsq_table / sizeof lsq_table[0], options);
  if (!o.ok()) return nullptr;
  if (o.find(IMSL_OPTIMIZE)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "Optimum knots (IMSL_OPTIMIZE) are not available.");
    return nullptr;
  }
  const Word *ww = o.find(IMSL_WEIGHTS);
  const T *wt = ww ? static_cast<const T *>(ww->p) : nullptr;
  // The form !(w >= 0) also refuses a NaN, for which w < 0 would be false. Zero is allowed and
  // takes the datum out of the fit. Weights follow the caller's order, like x and f.
  for (int i = 0; wt && i < n; ++i)
    if (!(wt[i] >= 0) || !std::isfinite(static_cast<double>(wt[i]))) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The weights must be finite and not negative; weight %d is not.", i);
      return nullptr;
    }
  int k = 0;
  std::vector<int> idx;
  // The sorted index serves only for the duplicate check and the two end points. The sums below
  // don't depend on the order of the data, so they run over x as given.
  if (!order_of(o, name, n, k) || !sorted_data(name, n, x, idx)) return nullptr;
  if (m < k || m > n) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The spline space dimension must lie between the order, %d, and the number of data, %d; it is %d.", k, n,
           m);
    return nullptr;
  }
  std::vector<double> t;
  const double lo = static_cast<double>(x[idx.front()]), hi = static_cast<double>(x[idx.back()]);
  if (const Word *kw = o.find(IMSL_SPLINE_KNOTS_OPT)) {
    if (!given_knots(name, static_cast<const T *>(kw->p), k, m, t)) return nullptr;
    // Between t[k-1] and t[m] the full set of k B-splines is present. A datum outside would be
    // fitted with a continued end piece, so it is refused.
    if (lo < t[static_cast<size_t>(k - 1)] || hi > t[static_cast<size_t>(m)]) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The data must lie within the knots' span.");
      return nullptr;
    }
  } else {
    // Without given knots the range is cut into m - k + 1 equal intervals with k-fold ends. For k
    // = 4, m = 6 and data from 0 to 3 the knots are 0 0 0 0 1 2 3 3 3 3. The check k <= m keeps
    // the divisor at least 1.
    t.assign(static_cast<size_t>(m + k), lo);
    for (int i = 0; i < k; ++i) t[static_cast<size_t>(m + i)] = hi;
    for (int i = k; i < m; ++i) t[static_cast<size_t>(i)] = lo + (hi - lo) * (i - k + 1) / (m - k + 1);
  }
  const int h = k - 1;
  // This is the row length 2 * kl + ku + 1 of solve_banded with kl = ku = h; the two must stay in
  // step.
  const long w = 3L * h + 1;
  std::vector<double> g, rhs(static_cast<size_t>(m), 0.0), b(static_cast<size_t>(k));
  try {
    g.assign(static_cast<size_t>(m) * static_cast<size_t>(w), 0.0);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d coefficients.", m);
    return nullptr;
  }
  // Each datum adds its weight times b[p] * b[q] to a k by k block of the matrix, and its weight
  // times b[p] * f to the right-hand side. The block covers rows and columns l - k + 1 to l, so it
  // stays within the half width h.
  for (int i = 0; i < n; ++i) {
    const double xi = static_cast<double>(x[i]), fi = static_cast<double>(f[i]);
    const double wi = wt ? static_cast<double>(wt[i]) : 1.0;
    const int l = interval(k, m, t.data(), xi);
    basis(k, t.data(), l, xi, b.data());
    for (int p = 0; p < k; ++p) {
      const long r = l - k + 1 + p;
      rhs[static_cast<size_t>(r)] += wi * b[static_cast<size_t>(p)] * fi;
      for (int q = 0; q < k; ++q) {
        const long c = l - k + 1 + q;
        g[static_cast<size_t>(r * w + (c - r + h))] += wi * b[static_cast<size_t>(p)] * b[static_cast<size_t>(q)];
      }
    }
  }
  if (!solve_banded(m, h, h, g, rhs)) {
    report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name,
           "The least-squares system is singular: some B-spline meets no data.");
    return nullptr;
  }
  // This must follow the solution, since rhs now holds the coefficients. The weighted sum of
  // squares is taken from the double coefficients, before they are rounded to T for the record.
  if (const Word *sw = o.find(IMSL_SSE)) {
    double sse = 0;
    for (int i = 0; i < n; ++i) {
      const double e = static_cast<double>(f[i]) - spline_point(k, m, t.data(), rhs.data(), static_cast<double>(x[i]));
      sse += (wt ? static_cast<double>(wt[i]) : 1.0) * e * e;
    }
    *static_cast<T *>(sw->p) = static_cast<T>(sse);
  }
  auto *r = new_record<T>(k, m, t, rhs);
  if (!r) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the spline.");
  return r;
}

const OptionSpec value_table[] = {{IMSL_SPLINE_DERIV, "i"}, {IMSL_SPLINE_GRID, "iaa"}};

// A record's arrays in double; false (reported) when it is not a
// one-dimensional spline with nondecreasing knots.
template <typename T>
bool record_data(const char *name, const Imsl_spline_record<T> *sp, int &k, int &n, std::vector<double> &t,
                 std::vector<double> &c) {
  // The pointer and the counts are tested before any array is read, as the copies below take their
  // lengths from these counts.
  if (!sp || sp->domain_dim != 1 || sp->target_dim != 1 || sp->order[0] < 1 || sp->num_coef[0] < sp->order[0] ||
      sp->num_knots[0] != sp->order[0] + sp->num_coef[0]) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The spline must have one domain dimension, an order of at least 1 and at least as many coefficients.");
    return false;
  }
  k = sp->order[0];
  n = sp->num_coef[0];
  // The knots and coefficients are widened into copies, so single precision splines are evaluated
  // in double too and the record is not touched.
  t.assign(sp->knots[0], sp->knots[0] + n + k);
  c.assign(sp->coef[0], sp->coef[0] + n);
  for (int i = 0; i < n + k; ++i)
    if (!std::isfinite(t[static_cast<size_t>(i)]) || (i > 0 && t[static_cast<size_t>(i)] < t[static_cast<size_t>(i - 1)])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The knots must be finite and nondecreasing; knot %d is not.", i);
      return false;
    }
  // Evaluation needs at least one interval of positive length between t[k-1] and t[n]. A record
  // whose knots are all equal passes the order test above and is stopped here.
  if (t[static_cast<size_t>(k - 1)] >= t[static_cast<size_t>(n)]) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The knots span no interval.");
    return false;
  }
  return true;
}

template <typename T>
T spline_value(const char *name, T x, const Imsl_spline_record<T> *sp, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, value_table, sizeof value_table / sizeof value_table[0], options);
  // Zero is returned after an error, but it is also a possible value of a spline; only the
  // reported error tells them apart.
  if (!o.ok()) return 0;
  int k = 0, n = 0;
  std::vector<double> t, c;
  if (!record_data(name, sp, k, n, t, c)) return 0;
  // The callback takes a point and a derivative order m, where m = 0 gives the value itself, so a
  // single function covers both.
  return evaluate_1d<T>(name, o, k, x,
                        [&](double at, int m) { return spline_derivative(k, n, t.data(), c.data(), at, m); });
}

// Gauss-Legendre with k points on each knot interval met (exact for the
// pieces, which are polynomials of degree k - 1).
template <typename T>
T spline_integral(const char *name, T a, T b, const Imsl_spline_record<T> *sp) {
  begin(Half::Math);
  int k = 0, n = 0;
  std::vector<double> t, c;
  if (!record_data(name, sp, k, n, t, c)) return 0;
  double lo = static_cast<double>(a), hi = static_cast<double>(b), sign = 1;
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The limits of integration must be finite.");
    return 0;
  }
  // The sum is formed from left to right and the sign restored at the end: the integral from 3 to
  // 1 is minus that from 1 to 3.
  if (lo > hi) {
    std::swap(lo, hi);
    sign = -1;
  }
  gsl_integration_glfixed_table *g = gsl_integration_glfixed_table_alloc(static_cast<size_t>(k));
  if (!g) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the quadrature rule.");
    return 0;
  }
  // Break points: the limits and the distinct interior knots between them.
  std::vector<double> cuts{lo};
  // The spline is one polynomial only between neighbouring knots, so the rule must not straddle
  // one. Knots 0 0 0 0 2 3 5 5 5 5 with limits 1 and 4 give the cuts 1, 2, 3, 4. Comparing with
  // cuts.back() skips repeated knots and those not beyond the lower limit.
  for (int i = k; i < n; ++i)
    if (t[static_cast<size_t>(i)] > cuts.back() && t[static_cast<size_t>(i)] < hi) cuts.push_back(t[static_cast<size_t>(i)]);
  // Equal limits leave one piece of width zero, and the integral is 0. Limits beyond the span add
  // no cuts, as the end pieces are simply continued there.
  cuts.push_back(hi);
  double sum = 0;
  for (size_t s = 0; s + 1 < cuts.size(); ++s)
    for (size_t i = 0; i < static_cast<size_t>(k); ++i) {
      double xi = 0, wi = 0;
      gsl_integration_glfixed_point(cuts[s], cuts[s + 1], i, &xi, &wi, g);
      sum += wi * spline_point(k, n, t.data(), c.data(), xi);
    }
  gsl_integration_glfixed_table_free(g);
  return static_cast<T>(sign * sum);
}

template <typename T>
Imsl_spline_record<T> *spline_create(const char *name, int d, int target, const int *order, const int *num_coef,
                                     OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, nullptr, 0, options);
  if (!o.ok()) return nullptr;
  bool fits = (d == 1 || d == 2) && target == 1;
  long total = 1;
  int nk[2] = {0, 0};
  // Once fits is false the loop doesn't run, so order, num_coef and nk are never indexed for an
  // unsupported d.
  for (int i = 0; fits && i < d; ++i) {
    fits = order[i] >= 1 && order[i] <= 64 && num_coef[i] >= order[i] && num_coef[i] <= (1 << 26);
    // Coefficients form a grid, so their counts multiply, while knots are counted per dimension:
    // order 4 with 100 by 50 coefficients gives total = 5000 and nk = {104, 54}.
    total *= num_coef[i];
    nk[i] = order[i] + num_coef[i];
  }
  if (!fits || total > (1L << 28)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "Splines of one or two domain dimensions and one target dimension are made here, of order 1 to 64 "
           "with at least as many coefficients as their order.");
    return nullptr;
  }
  // Unlike new_record, this writes no knots or coefficients into the record.
  auto *r = alloc_record<Imsl_spline_record<T>, T>(d, order, num_coef, nk, total);
  if (!r) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the spline.");
  return r;
}

}  // namespace

double spline_derivative(int k, int n, const double *t, const double *c, double x, int m) {
  // The pieces have degree k - 1, so higher derivatives vanish. The return also keeps the order k
  // - m passed to basis at 1 or more.
  if (m >= k) return 0.0;
  const int l = interval(k, n, t, x);
  // Only the k coefficients c[l-k+1] to c[l] matter on interval l; d is a working copy, so c stays
  // unchanged.
  std::vector<double> d(c + l - k + 1, c + l + 1);
  // Differencing the coefficients lowers the order by one each time.
  for (int r = 1; r <= m; ++r)
    for (int j = k - 1; j >= r; --j) {
      // j runs downward so that d[j-1] still holds the previous level when d[j] is replaced. For k
      // = 2, knots 0 0 2 2 and c = {3, 7}, i is 1 and den is 2, so d[1] = 1 * (7 - 3) / 2 = 2, the
      // slope of the line.
      const int i = l - k + 1 + j;
      const double den = t[i + k - r] - t[i];
      d[static_cast<size_t>(j)] = den > 0 ? (k - r) * (d[static_cast<size_t>(j)] - d[static_cast<size_t>(j - 1)]) / den : 0.0;
    }
  // After m differencings d[m] to d[k-1] are the coefficients for the k - m B-splines of lower
  // order on the same knots, and interval l remains valid for them.
  std::vector<double> b(static_cast<size_t>(k - m));
  basis(k - m, t, l, x, b.data());
  double s = 0.0;
  for (int j = m; j < k; ++j) s += d[static_cast<size_t>(j)] * b[static_cast<size_t>(j - m)];
  return s;
}

double spline_point(int k, int n, const double *t, const double *c, double x) {
  // The arguments are taken as checked: k and n must match the knots and coefficients, as
  // given_knots, record_data or the default knots provide. The sum then pairs b[j] with
  // coefficient l - k + 1 + j.
  const int l = interval(k, n, t, x);
  std::vector<double> b(static_cast<size_t>(k));
  basis(k, t, l, x, b.data());
  double s = 0.0;
  for (int j = 0; j < k; ++j) s += b[static_cast<size_t>(j)] * c[l - k + 1 + j];
  return s;
}

// The entry points fix the precision and pass their own name, which the shared templates put into
// error reports.
float *imsl_f_spline_knots(int n, const float *x, OptionList options) {
  return spline_knots("imsl_f_spline_knots", n, x, options);
}
double *imsl_d_spline_knots(int n, const double *x, OptionList options) {
  return spline_knots("imsl_d_spline_knots", n, x, options);
}
Imsl_f_spline *imsl_f_spline_interp(int n, const float *x, const float *f, OptionList options) {
  return spline_interp("imsl_f_spline_interp", n, x, f, options);
}
Imsl_d_spline *imsl_d_spline_interp(int n, const double *x, const double *f, OptionList options) {
  return spline_interp("imsl_d_spline_interp", n, x, f, options);
}

Imsl_f_spline *imsl_f_spline_least_squares(int n, const float *x, const float *f, int m, OptionList options) {
  return spline_least_squares("imsl_f_spline_least_squares", n, x, f, m, options);
}
Imsl_d_spline *imsl_d_spline_least_squares(int n, const double *x, const double *f, int m, OptionList options) {
  return spline_least_squares("imsl_d_spline_least_squares", n, x, f, m, options);
}
Imsl_f_spline *imsl_f_spline_create(int d, int target, const int *order, const int *num_coef, OptionList options) {
  // The type is given explicitly because none of the arguments depends on T, so it can't be
  // deduced.
  return spline_create<float>("imsl_f_spline_create", d, target, order, num_coef, options);
}
Imsl_d_spline *imsl_d_spline_create(int d, int target, const int *order, const int *num_coef, OptionList options) {
  return spline_create<double>("imsl_d_spline_create", d, target, order, num_coef, options);
}
float imsl_f_spline_value(float x, const Imsl_f_spline *sp, OptionList options) {
  return spline_value("imsl_f_spline_value", x, sp, options);
}
double imsl_d_spline_value(double x, const Imsl_d_spline *sp, OptionList options) {
  return spline_value("imsl_d_spline_value", x, sp, options);
}
float imsl_f_spline_integral(float a, float b, const Imsl_f_spline *sp) {
  return spline_integral("imsl_f_spline_integral", a, b, sp);
}
double imsl_d_spline_integral(double a, double b, const Imsl_d_spline *sp) {
  return spline_integral("imsl_d_spline_integral", a, b, sp);
}

}  // namespace imslx
