// Regressor generation, best-subset selection and stepwise regression (see
// select.h).
#include "select.h"
#include "stat_common.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using imslx::Half;
using imslx::Word;
namespace s = imslx::select;

namespace {

using imslx::stat::address;
using imslx::stat::domain;

// Stands for a result that can't be computed, such as a standard error without error degrees of
// freedom. It passes through the arithmetic that follows, so dependent values come out NaN too.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Regressors ----

template <typename T>
int regressors(const char *name, int n, const T *x, int nclass, int ncont, imslx::OptionList options) {
  // Works in three stages: map variables to columns of x and collect class levels, build the list
  // of effects, then count the columns and fill the matrix only if REGRESSORS was given. Without
  // that option the call is a pure count, which lets a caller learn R first.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{s::REGRESSORS, "a"},
                                            {s::X_CLASS_COLUMNS, "a"},
                                            {s::INDICES_EFFECTS, "iaa"},
                                            {s::MODEL_ORDER, "i"},
                                            {s::DUMMY, "i"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return -1;
  const long nv = static_cast<long>(nclass) + ncont;
  if (n < 1 || nclass < 0 || ncont < 0 || nv < 1 || !x)
    return domain(name, "The observations and the variables must be at least one."), -1;
  // Columns of the variables: classification ones first, then continuous.
  std::vector<long> col(nv);
  // col translates a variable number into a column of x. Variables 0 to nclass - 1 are the
  // classification ones and the rest continuous, so effect indices refer to this numbering and not
  // to the columns of x.
  std::vector<bool> is_class(nv, false);
  if (const int *cc = address<const int>(o, s::X_CLASS_COLUMNS)) {
    for (long k = 0; k < nclass; ++k) {
      // is_class doubles as the duplicate check: a column already marked is refused.
      if (cc[k] < 0 || cc[k] >= nv || is_class[cc[k]]) return domain(name, "The class columns must be distinct columns of x."), -1;
      is_class[cc[k]] = true;
      col[k] = cc[k];
    }
    // The unmarked columns become the continuous variables in ascending order. With four columns
    // and class columns {3, 1}, col becomes {3, 1, 0, 2}.
    long k = nclass;
    for (long c = 0; c < nv; ++c)
      if (!is_class[c]) col[k++] = c;
  } else {
    for (long k = 0; k < nv; ++k) col[k] = k;
  }
  long method = 1;
  if (const Word *w = o.find(s::DUMMY)) method = w[0].i;
  if (method < 1 || method > 3) return domain(name, "The dummy method must be 1, 2 or 3."), -1;
  // The levels of each classification variable.
  std::vector<std::vector<double>> levels(nclass);
  // Each class variable gets its distinct values, sorted, so that a level's position can later be
  // found by binary search. NaN is kept out because it would break the ordering that sort and
  // lower_bound rely on.
  for (long k = 0; k < nclass; ++k) {
    for (long i = 0; i < n; ++i) {
      const double v = x[i * nv + col[k]];
      if (!std::isnan(v)) levels[k].push_back(v);
    }
    std::sort(levels[k].begin(), levels[k].end());
    levels[k].erase(std::unique(levels[k].begin(), levels[k].end()), levels[k].end());
    if (levels[k].empty()) return domain(name, "A classification variable has no value."), -1;
  }
  // Methods 2 and 3 use one dummy fewer than there are levels. A variable with a single level then
  // has none, and every effect containing it contributes zero columns.
  auto ndummy = [&](long k) { return static_cast<long>(levels[k].size()) - (method == 1 ? 0 : 1); };
  // The effects.
  std::vector<std::vector<long>> effects;
  if (const Word *w = o.find(s::INDICES_EFFECTS)) {
    const long ne = w[0].i;
    const int *nve = static_cast<const int *>(w[1].p), *idx = static_cast<const int *>(w[2].p);
    if (ne < 1) return domain(name, "There must be at least one effect."), -1;
    // at walks through the concatenated index list. Effects of sizes {1, 2} with indices {0, 0, 1}
    // give {0} and {0, 1}.
    long at = 0;
    for (long e = 0; e < ne; ++e) {
      if (nve[e] < 1 || nve[e] > nv) return domain(name, "An effect must have from 1 to all the variables."), -1;
      std::vector<long> ef(idx + at, idx + at + nve[e]);
      at += nve[e];
      // Only the copy is sorted for the range and duplicate checks. The effect itself keeps the
      // caller's order, since that order decides which dummy varies fastest.
      std::vector<long> sorted(ef);
      std::sort(sorted.begin(), sorted.end());
      if (sorted.front() < 0 || sorted.back() >= nv || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return domain(name, "The variables of an effect must be distinct indices of the variables."), -1;
      effects.push_back(ef);
    }
  } else {
    long order = 1;
    if (const Word *w = o.find(s::MODEL_ORDER)) order = w[0].i;
    if (order < 1 || order > nv) return domain(name, "The model order must be from 1 to the number of variables."), -1;
    // Lists main effects first, then pairs and so on, each size in lexicographic order. Three
    // variables with order 2 give {0}, {1}, {2}, {0,1}, {0,2}, {1,2}.
    for (long k = 1; k <= order; ++k) {
      std::vector<long> c(k);
      for (long i = 0; i < k; ++i) c[i] = i;
      while (true) {
        effects.push_back(c);
        // Steps to the next combination: find the rightmost position not yet at its highest value,
        // raise it, and reset those after it to consecutive values. When no such position exists,
        // this size is finished.
        long i = k - 1;
        while (i >= 0 && c[i] == nv - k + i) --i;
        if (i < 0) break;
        ++c[i];
        for (long j = i + 1; j < k; ++j) c[j] = c[j - 1] + 1;
      }
    }
  }
  // An effect's column count is the product of its class variables' dummy counts; continuous
  // variables only scale the columns. Class variables with 2 and 3 dummies give 6 columns
  // together, and an effect with continuous variables alone gives 1.
  long r = 0;
  for (const auto &ef : effects) {
    long cols = 1;
    for (long v : ef)
      if (v < nclass) cols *= ndummy(v);
    r += cols;
    if (r > 1000000) return domain(name, "The model would have more than 10^6 regressors."), -1;
  }
  T **out = address<T *>(o, s::REGRESSORS);
  if (out) {
    *out = nullptr;
    // At least one element is requested because r can be 0, and malloc of zero bytes may return
    // null, which would look like running out of memory. The caller's pointer is set only once the
    // matrix is filled.
    T *m = static_cast<T *>(std::malloc(sizeof(T) * std::max<long>(1, static_cast<long>(n) * r)));
    if (!m) return imslx::stat::out_of_memory(name), -1;
    // The dummy value of class variable k, dummy j, at row i.
    auto dummy = [&](long k, long j, long i) -> double {
      const double v = x[i * nv + col[k]];
      if (std::isnan(v)) return kNaN;
      const auto &lv = levels[k];
      // The value was collected from this same column, so lower_bound lands exactly on its level.
      // For levels {1, 2, 5} under method 3, value 1 gives (1, 0), 2 gives (0, 1) and 5 gives (-1,
      // -1). Under method 2 the last level matches no j and gives (0, 0).
      const long at = std::lower_bound(lv.begin(), lv.end(), v) - lv.begin(), last = static_cast<long>(lv.size()) - 1;
      if (method == 3 && at == last) return -1;
      return at == j ? 1 : 0;
    };
    for (long i = 0; i < n; ++i) {
      long c = 0;
      for (const auto &ef : effects) {
        // Splits the effect for this row: continuous values collapse into one factor, while class
        // variables keep their dummy counts as the digits' bases for numbering the columns.
        std::vector<long> cls, dims;
        double cont = 1;
        for (long v : ef) {
          if (v < nclass) cls.push_back(v), dims.push_back(ndummy(v));
          else cont *= x[i * nv + col[v]];
        }
        long cols = 1;
        for (long d : dims) cols *= d;
        // q is a mixed-radix number with one digit per class variable. With dims {2, 3}, q = 3
        // gives digit 3 % 2 = 1 for the first variable, then 3 / 2 = 1 and 1 % 3 = 1 for the
        // second.
        for (long q = 0; q < cols; ++q) {
          double val = cont;
          long rest = q;
          for (std::size_t t = 0; t < cls.size(); ++t) {  // the first variable's dummy varies fastest
            val *= dummy(cls[t], rest % dims[t], i);
            rest /= dims[t];
          }
          // c runs on across the effects of a row and ends at r, because the columns per effect
          // are the same here as in the count above.
          m[i * r + c++] = static_cast<T>(val);
        }
      }
    }
    *out = m;
  }
  return static_cast<int>(r);
}

// ---- The corrected cross products of candidates and y ----

struct Cross {
  // Number of candidates. y takes index m in s, after the candidates 0 to m - 1, so at(j, m) is a
  // candidate's cross product with y and at(m, m) the total sum of squares.
  long m = 0;
  // nobs sums the frequencies and not the weights, so weights don't alter the degrees of freedom.
  // ymean stays NaN when the caller supplies the cross products, as they don't contain the mean.
  double nobs = 0, ymean = kNaN;
  std::vector<double> s;  // (m + 1) square, y last
  double at(long i, long j) const { return s[i * (m + 1) + j]; }
};

// Fills c either from the caller's matrix or from the data in two passes, means first and then
// centred products. Centring takes care of the intercept, which is why later fits have no column
// for it. Returns false after reporting an error.
template <typename T>
bool cross_products(const char *name, const imslx::Options &o, int n, int m, const T *x, const T *y, Cross &c) {
  c.m = m;
  const long d = m + 1;
  // A supplied matrix takes precedence: x, y, weights and frequencies are not looked at.
  if (const Word *w = o.find(s::INPUT_COV)) {
    const T *cov = static_cast<const T *>(w[1].p);
    c.nobs = static_cast<double>(w[0].i);
    c.s.assign(cov, cov + d * d);
    for (double v : c.s)
      if (!std::isfinite(v)) return domain(name, "The cross-products matrix must be finite.");
    return true;
  }
  if (n < 1 || !x || !y) return domain(name, "There must be observations.");
  const T *wt = address<const T>(o, s::WEIGHTS), *fr = address<const T>(o, s::FREQUENCIES);
  std::vector<double> mean(d, 0.0);
  std::vector<double> rw(n, 0.0);
  double sw = 0;
  for (long i = 0; i < n; ++i) {
    // These checks come before the test for missing values, so a negative weight is an error even
    // on a row that would be skipped. Writing !(w >= 0) also rejects NaN.
    const double w = wt ? static_cast<double>(wt[i]) : 1.0, f = fr ? static_cast<double>(fr[i]) : 1.0;
    if (!(w >= 0) || !std::isfinite(w) || !(f >= 0) || f != std::floor(f))
      return domain(name, "Weights must be finite and frequencies whole, neither negative.");
    bool miss = std::isnan(static_cast<double>(y[i]));
    for (long j = 0; j < m; ++j) miss = miss || std::isnan(static_cast<double>(x[i * m + j]));
    // A skipped row keeps rw[i] at 0, which is how the second pass recognises it. A NaN in y or in
    // a single candidate drops the row for all candidates, so every subset is fitted to the same
    // observations.
    if (miss || w == 0 || f == 0) continue;
    rw[i] = w * f, sw += w * f, c.nobs += f;
    for (long j = 0; j < m; ++j) mean[j] += rw[i] * x[i * m + j];
    mean[m] += rw[i] * y[i];
  }
  if (!(sw > 0)) return domain(name, "No observation is left.");
  for (double &v : mean) v /= sw;
  c.ymean = mean[m];
  c.s.assign(d * d, 0.0);
  std::vector<double> z(d);
  for (long i = 0; i < n; ++i) {
    if (rw[i] == 0) continue;
    for (long j = 0; j < m; ++j) z[j] = x[i * m + j] - mean[j];
    z[m] = y[i] - mean[m];
    // Only the lower triangle is accumulated; the loop after this one mirrors it.
    for (long a = 0; a < d; ++a)
      for (long b = 0; b <= a; ++b) c.s[a * d + b] += rw[i] * z[a] * z[b];
  }
  for (long a = 0; a < d; ++a)
    for (long b = 0; b < a; ++b) c.s[b * d + a] = c.s[a * d + b];
  // Infinite data passes the NaN test above and is caught here, through the non-finite sums it
  // produces.
  for (double v : c.s)
    if (!std::isfinite(v)) return domain(name, "The observations must be finite.");
  return true;
}

// Solves the normal equations of the variables vars: coefficients, the
// diagonal of the inverse and the residual sum of squares; false when the
// variables' matrix is singular.
bool subset_fit(const Cross &c, const std::vector<long> &vars, std::vector<double> &b, std::vector<double> &inv_diag,
                double *sse) {
  // Copies the chosen rows and columns into a p x p matrix, inverts it in place and multiplies by
  // the cross products with y. The full matrix in c is left unchanged, so the function can be
  // called for subset after subset.
  const long p = static_cast<long>(vars.size());
  std::vector<double> a(p * p), l;
  for (long i = 0; i < p; ++i)
    for (long j = 0; j < p; ++j) a[i * p + j] = c.at(vars[i], vars[j]);
  if (!imslx::stat::invert_spd(a, p, 1e-12)) return false;
  b.assign(p, 0.0), inv_diag.assign(p, 0.0);
  // Sum of squares explained by the fit, the coefficients times their cross products with y. The
  // residual is the total minus this, held at 0 because rounding can push a perfect fit slightly
  // below.
  double ssr = 0;
  for (long i = 0; i < p; ++i) {
    for (long j = 0; j < p; ++j) b[i] += a[i * p + j] * c.at(vars[j], c.m);
    inv_diag[i] = a[i * p + i];
    ssr += b[i] * c.at(vars[i], c.m);
  }
  *sse = std::max(0.0, c.at(c.m, c.m) - ssr);
  return true;
}

// Multiplies and divides in turn, so each intermediate result is itself a binomial coefficient.
// For m = 5, p = 2 it goes 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
double binom(long m, long p) {
  double r = 1;
  for (long i = 1; i <= p; ++i) r = r * static_cast<double>(m - p + i) / static_cast<double>(i);
  return std::round(r);
}

// Fits every subset of each size by brute force, ranks them by residual sum of squares and writes
// packed results with start indices. The caller owns the output arrays and must size them
// beforehand; selection_sizes gives sufficient lengths.
template <typename T>
void selection(const char *name, int n, int m, const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {s::SILENT, ""},        {s::WEIGHTS, "a"},       {s::FREQUENCIES, "a"}, {s::R_SQUARED, "i"},
      {s::ADJ_R_SQUARED, ""}, {s::MALLOWS_CP, ""},     {s::MAX_N_BEST, "i"},  {s::MAX_N_GOOD_SAVED, "i"},
      {s::INPUT_COV, "ia"},   {s::CRITERIONS, "aa"},   {s::INDEPENDENT_VARIABLES, "aa"}, {s::COEF_STATISTICS, "aa"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return;
  // The limit bounds the search: 20 candidates already make 2^20 - 1 = 1048575 subsets.
  if (m < 1 || m > 20) return static_cast<void>(domain(name, "The number of candidates must be from 1 to 20."));
  if (o.find(s::ADJ_R_SQUARED) && o.find(s::MALLOWS_CP))
    return static_cast<void>(domain(name, "Choose one criterion: R-squared, adjusted R-squared or Mallows' Cp."));
  // The value of R_SQUARED caps the subset size even when another criterion is reported.
  const long maxsize = o.find(s::R_SQUARED) ? o.find(s::R_SQUARED)[0].i : m;
  const long nbest = o.find(s::MAX_N_BEST) ? o.find(s::MAX_N_BEST)[0].i : 1;
  // Details can be kept only for subsets that are reported, so ngood never exceeds nbest.
  const long ngood = std::min(nbest, o.find(s::MAX_N_GOOD_SAVED) ? o.find(s::MAX_N_GOOD_SAVED)[0].i : nbest);
  if (maxsize < 1 || maxsize > m) return static_cast<void>(domain(name, "The largest subset size must be from 1 to the candidates."));
  if (nbest < 1 || ngood < 1) return static_cast<void>(domain(name, "The numbers of best subsets must be positive."));
  Cross c;
  if (!cross_products(name, o, n, m, x, y, c)) return;
  const double sst = c.at(m, m);
  if (!(sst > 0)) return static_cast<void>(domain(name, "y has no variation."));
  const bool cp = o.find(s::MALLOWS_CP) != nullptr, adj = o.find(s::ADJ_R_SQUARED) != nullptr;
  double s2full = kNaN;
  // Mallows' Cp measures each subset against the error variance of the model with all candidates,
  // so that model is fitted first and must leave positive degrees of freedom and error.
  if (cp) {
    std::vector<long> all(m);
    for (long j = 0; j < m; ++j) all[j] = j;
    std::vector<double> b, dg;
    double sse;
    if (!subset_fit(c, all, b, dg, &sse) || !(c.nobs - m - 1 > 0) || !(sse > 0))
      return static_cast<void>(domain(name, "Mallows' Cp needs the full model to fit with a positive error."));
    s2full = sse / (c.nobs - m - 1);
  }
  // Turns a residual sum of squares into the reported number. Within one size all three criteria
  // order subsets the same way, so ranking by sse serves each of them. For the full model Cp
  // equals m + 1: with 20 observations and m = 3 it is 16 - (20 - 8) = 4.
  auto criterion = [&](double sse, long p) {
    if (cp) return sse / s2full - (c.nobs - 2.0 * (p + 1));
    if (adj) return 100 * (1 - (sse / (c.nobs - p - 1)) / (sst / (c.nobs - 1)));
    return 100 * (1 - sse / sst);
  };
  int *ci = address<int>(o, s::CRITERIONS, 0), *vi = address<int>(o, s::INDEPENDENT_VARIABLES, 0);
  int *si = address<int>(o, s::COEF_STATISTICS, 0);
  T *cv = address<T>(o, s::CRITERIONS, 1), *vv = address<T>(o, s::INDEPENDENT_VARIABLES, 1);
  T *sv = address<T>(o, s::COEF_STATISTICS, 1);
  // Running write positions: criterion values, kept subsets, and variables or coefficient rows.
  // The last one is shared by vv and sv, so their starts are equal.
  long ncrit = 0, nkept = 0, nvar = 0;
  for (long p = 1; p <= maxsize; ++p) {
    // Every subset of size p, the best nbest kept by residual sum of squares.
    std::vector<std::pair<double, std::vector<long>>> best;
    std::vector<long> v(p);
    for (long i = 0; i < p; ++i) v[i] = i;
    std::vector<double> b, dg;
    while (true) {
      double sse;
      // Subsets with a singular matrix are passed over, so a size may yield fewer than nbest
      // results. The start indices record the actual counts.
      if (subset_fit(c, v, b, dg, &sse)) {
        best.emplace_back(sse, v);
        // The new subset was appended last and the sort is stable, so on a tie the subset found
        // earlier stays ahead. Dropping the last entry then keeps the list at nbest.
        std::stable_sort(best.begin(), best.end(), [](const auto &u, const auto &w) { return u.first < w.first; });
        if (static_cast<long>(best.size()) > nbest) best.pop_back();
      }
      // Same stepping as for the effects above: with m = 4 and p = 2, {0, 3} is followed by {1,
      // 2}.
      long i = p - 1;
      while (i >= 0 && v[i] == m - p + i) --i;
      if (i < 0) break;
      ++v[i];
      for (long j = i + 1; j < p; ++j) v[j] = v[j - 1] + 1;
    }
    if (ci) ci[p - 1] = static_cast<int>(ncrit);
    for (std::size_t r = 0; r < best.size(); ++r) {
      if (cv) cv[ncrit] = static_cast<T>(criterion(best[r].first, p));
      ++ncrit;
      // Subsets beyond ngood still have their criterion value written, but no variables or
      // coefficients.
      if (static_cast<long>(r) >= ngood) continue;
      if (vi) vi[nkept] = static_cast<int>(nvar);
      if (si) si[nkept] = static_cast<int>(nvar);
      const auto &vars = best[r].second;
      double sse;
      // Fitted again because the search kept only sse and the variables, while b and dg hold
      // whatever subset was fitted last. The same input was accepted before, so the result needs
      // no test.
      subset_fit(c, vars, b, dg, &sse);
      // Without error degrees of freedom s2 is NaN, and the standard error, t and p-value of the
      // rows below follow it.
      const double df = c.nobs - p - 1, s2 = df > 0 ? sse / df : kNaN;
      for (long j = 0; j < p; ++j) {
        if (vv) vv[nvar + j] = static_cast<T>(vars[j]);
        if (sv) {
          T *row = sv + (nvar + j) * 5;
          const double se = std::sqrt(s2 * dg[j]), t = b[j] / se;
          row[0] = static_cast<T>(vars[j]), row[1] = static_cast<T>(b[j]), row[2] = static_cast<T>(se);
          row[3] = static_cast<T>(t), row[4] = static_cast<T>(std::isfinite(t) ? 2 * gsl_cdf_tdist_Q(std::fabs(t), df) : kNaN);
        }
      }
      nvar += p, ++nkept;
    }
  }
  // The closing entries mark the end of the last group, so the length of group k is start[k + 1] -
  // start[k] throughout.
  if (ci) ci[maxsize] = static_cast<int>(ncrit);
  if (vi) vi[nkept] = static_cast<int>(nvar);
  if (si) si[nkept] = static_cast<int>(nvar);
}

// ---- Stepwise ----

// Sweeps the symmetric d x d matrix a on pivot k, or undoes the sweep when
// k is swept (its diagonal, -1/pivot, is negative): a swept variable's row
// holds its coefficients and minus its diagonal the inverse's.
void sweep(std::vector<double> &a, long d, long k) {
  // For the matrix {4, 2; 2, 5} and k = 0, the sweep gives {-0.25, 0.5; 0.5, 4}: coefficient 0.5
  // and residual 5 - 2 * 2 / 4 = 4. Sweeping again has piv = -0.25 and scale = 0.25, which
  // restores 2, 5 and 4.
  const double piv = a[k * d + k], scale = piv < 0 ? -piv : piv;
  // Must run before row and column k are scaled, since it needs their old values. Dividing by the
  // signed pivot makes it subtract on entry and add back on removal.
  for (long i = 0; i < d; ++i)
    for (long j = 0; j < d; ++j)
      if (i != k && j != k) a[i * d + j] -= a[i * d + k] * a[k * d + j] / piv;
  for (long i = 0; i < d; ++i)
    if (i != k) a[i * d + k] /= scale, a[k * d + i] /= scale;
  a[k * d + k] = -1 / piv;
}

// Keeps one matrix swept on the variables in the model, so entering or removing a variable costs
// one sweep and no refit. After the forced and starting variables are in, next_move picks each
// change until it finds none or the step limit is reached.
template <typename T>
void stepwise(const char *name, int n, int m, const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {s::ALL_STEPS, ""},        {s::FIRST_STEP, ""},        {s::INTERMEDIATE_STEP, ""}, {s::LAST_STEP, ""},
      {s::BACKWARD, ""},         {s::FORWARD, ""},           {s::STEPWISE, ""},          {s::WEIGHTS, "a"},
      {s::FREQUENCIES, "a"},     {s::INPUT_COV, "ia"},       {s::FORCE, "i"},            {s::LEVELS, "a"},
      {s::N_STEPS, "i"},         {s::P_VALUE_IN, "a"},       {s::P_VALUE_OUT, "a"},      {s::TOLERANCE, "a"},
      {s::ANOVA_TABLE_USER, "a"}, {s::COEF_T_TESTS_USER, "a"}, {s::COEF_VIF_USER, "a"}, {s::N_STEPS_TAKEN, "a"},
      {s::COV_SWEPT_USER, "a"},  {s::HISTORY_USER, "a"},     {s::IEND, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return;
  if (m < 1) return static_cast<void>(domain(name, "There must be at least one candidate."));
  const int methods = (o.find(s::BACKWARD) != nullptr) + (o.find(s::FORWARD) != nullptr) + (o.find(s::STEPWISE) != nullptr);
  if (methods > 1) return static_cast<void>(domain(name, "Choose one method: forward, backward or stepwise."));
  const bool forward_only = o.find(s::FORWARD) != nullptr, backward = o.find(s::BACKWARD) != nullptr;
  const double pin = address<const T>(o, s::P_VALUE_IN) ? static_cast<double>(*address<const T>(o, s::P_VALUE_IN)) : 0.05;
  const double pout = address<const T>(o, s::P_VALUE_OUT) ? static_cast<double>(*address<const T>(o, s::P_VALUE_OUT)) : 0.10;
  // The default follows the precision of T, although the arithmetic is in double, so float calls
  // refuse near-collinear candidates sooner.
  const double tolmin = address<const T>(o, s::TOLERANCE) ? static_cast<double>(*address<const T>(o, s::TOLERANCE))
                                                          : 100 * std::numeric_limits<T>::epsilon();
  // Requiring pin <= pout stops a variable from bouncing: one that just entered has a removal
  // p-value equal to its entry p-value, below pin and so not above pout.
  if (!(pin > 0 && pin < 1) || !(pout > 0 && pout < 1) || pin > pout)
    return static_cast<void>(domain(name, "The p-values must lie in (0, 1), the one to enter not above the one to leave."));
  if (!(tolmin >= 0 && tolmin < 1)) return static_cast<void>(domain(name, "The tolerance must lie in [0, 1)."));
  const long nforce = o.find(s::FORCE) ? o.find(s::FORCE)[0].i : 0;
  if (nforce < 0 || nforce > m) return static_cast<void>(domain(name, "The number forced must be from 0 to the candidates."));
  // A negative value means no limit, and 0 leaves the starting model as it is.
  const long maxsteps = o.find(s::N_STEPS) ? o.find(s::N_STEPS)[0].i : -1;
  std::vector<long> level(m, 1);
  if (const int *lv = address<const int>(o, s::LEVELS))
    for (long j = 0; j < m; ++j) {
      if (lv[j] < 0) return static_cast<void>(domain(name, "The levels must not be negative."));
      level[j] = lv[j];
    }
  Cross c;
  if (!cross_products(name, o, n, m, x, y, c)) return;
  const long d = m + 1;
  // a is swept while c.s keeps the original sums, which the tolerances, the inflation factors and
  // the total sum of squares still need.
  std::vector<double> a(c.s);
  std::vector<bool> in(m, false);
  std::vector<double> hist(m, 0.0);
  long q = 0, steps = 0;
  // Share of candidate j's variation not explained by the variables in the model. It is meaningful
  // only while j is out, when its diagonal is still a residual sum of squares. A constant
  // candidate gets 0 and so never enters.
  auto tol_of = [&](long j) { return c.at(j, j) > 0 ? a[j * d + j] / c.at(j, j) : 0.0; };
  // One degree of freedom goes to the intercept and one to each of the q variables in the model.
  auto df_err = [&]() { return c.nobs - 1 - q; };
  // enter and leave make the same sweep call; the sign of the diagonal decides its direction. The
  // flag and q must change with it, as df_err and the choice of formulas depend on them.
  auto enter = [&](long j) {
    sweep(a, d, j);
    in[j] = true, ++q;
  };
  auto leave = [&](long j) {
    sweep(a, d, j);
    in[j] = false, --q;
  };
  // p-value of entering out-variable j, of removing in-variable j.
  auto p_enter = [&](long j) {
    // part is the drop in residual sum of squares if j entered. With a cross product of 2, a
    // diagonal of 4, a residual of 5 and df = 10, part = 1, the new residual is 4 and F = 1 / 0.4
    // = 2.5. A perfect fit counts as p = 0, and no degrees of freedom as p = 1, which blocks
    // entry.
    const double part = a[j * d + m] * a[j * d + m] / a[j * d + j], df = df_err() - 1;
    const double sse = a[m * d + m] - part;
    return df > 0 && sse > 0 ? gsl_cdf_fdist_Q(part / (sse / df), 1, df) : (df > 0 ? 0.0 : 1.0);
  };
  auto p_remove = [&](long j) {
    // For a variable in the model this is its squared coefficient over the inverse's diagonal, the
    // rise in residual if it left. Continuing the sweep example, 0.5 * 0.5 / 0.25 = 1, the same as
    // on entry. Where no test is possible the answer 0 keeps the variable in.
    const double part = a[j * d + m] * a[j * d + m] / -a[j * d + j], df = df_err();
    return df > 0 && a[m * d + m] > 0 ? gsl_cdf_fdist_Q(part / (a[m * d + m] / df), 1, df) : 0.0;
  };
  // Forced variables still have to pass the level and tolerance tests. Each entry changes the
  // tolerances of those after it, so of two collinear ones the earlier gets in.
  for (long j = 0; j < nforce; ++j)
    if (level[j] > 0 && tol_of(j) > tolmin) enter(j), hist[j] = 0.5;
  // Backward elimination starts from all admissible candidates. These entries are not steps, so
  // their history stays 0 until a removal.
  if (backward)
    for (long j = nforce; j < m; ++j)
      if (level[j] > 0 && tol_of(j) > tolmin) enter(j), hist[j] = 0;
  // The move the rules make next: +j+1 to enter j, -(j+1) to remove j, 0 none.
  auto next_move = [&]() -> long {
    // Removal is tried before entry, so the model is cleaned of weak variables before it grows.
    // Starting at nforce is what keeps forced variables in.
    if (!forward_only) {
      long worst = -1;
      double pw = -1;
      for (long j = nforce; j < m; ++j)
        if (in[j]) {
          const double p = p_remove(j);
          if (p > pw) pw = p, worst = j;
        }
      if (worst >= 0 && pw > pout) return -(worst + 1);
    }
    if (backward) return 0;
    long lowest = -1;
    // Unlike removal, this looks at all candidates, so a forced one that failed the tolerance test
    // at the start may still enter later as an ordinary step.
    for (long j = 0; j < m; ++j)
      if (!in[j] && level[j] > 0 && tol_of(j) > tolmin && (lowest < 0 || level[j] < lowest)) lowest = level[j];
    // A higher level is tried only if no candidate of the lower one passes pin. After any move the
    // search begins again from the lowest level with candidates.
    for (long lv = lowest; lv > 0;) {
      long best = -1;
      double pb = 2;
      for (long j = 0; j < m; ++j)
        if (!in[j] && level[j] == lv && tol_of(j) > tolmin) {
          const double p = p_enter(j);
          if (p < pb) pb = p, best = j;
        }
      if (best >= 0 && pb < pin) return best + 1;
      long nextlv = -1;  // the next level up with candidates
      for (long j = 0; j < m; ++j)
        if (!in[j] && level[j] > lv && tol_of(j) > tolmin && (nextlv < 0 || level[j] < nextlv)) nextlv = level[j];
      lv = nextlv;
    }
    return 0;
  };
  long move;
  // The step limit is tested first, so no move is worked out once it is reached.
  while ((maxsteps < 0 || steps < maxsteps) && (move = next_move()) != 0) {
    ++steps;
    // Moves are shifted by one so that candidate 0 can be told from no move: entering it is 1 and
    // removing it is -1. A later move overwrites the candidate's earlier history.
    if (move > 0) enter(move - 1), hist[move - 1] = static_cast<double>(steps);
    else leave(-move - 1), hist[-move - 1] = -static_cast<double>(steps);
  }
  const double sse = a[m * d + m], dfe = df_err(), s2 = dfe > 0 ? sse / dfe : kNaN;
  if (T *t = address<T>(o, s::ANOVA_TABLE_USER)) {
    const double sst = c.at(m, m), ssm = sst - sse, dft = c.nobs - 1;
    // An empty model has no mean square, so F and its p-value are NaN. The values that use the
    // mean of y are NaN as well when the cross products were supplied.
    const double msm = q > 0 ? ssm / q : kNaN, f = msm / s2;
    const double vals[15] = {static_cast<double>(q), dfe, dft, ssm, sse, sst, msm, s2, f,
                             std::isfinite(f) ? gsl_cdf_fdist_Q(f, q, dfe) : kNaN, 100 * ssm / sst,
                             100 * (1 - s2 / (sst / dft)), std::sqrt(s2), c.ymean, 100 * std::sqrt(s2) / c.ymean};
    for (int k = 0; k < 15; ++k) t[k] = static_cast<T>(vals[k]);
  }
  if (T *t = address<T>(o, s::COEF_T_TESTS_USER))
    for (long j = 0; j < m; ++j) {
      double b, se, df;
      if (in[j]) {
        b = a[j * d + m], se = std::sqrt(-a[j * d + j] * s2), df = dfe;
      } else {
        // An out variable is treated as if it entered next: one error degree of freedom fewer, and
        // the residual reduced by its own contribution, a[j * d + m] * b.
        df = dfe - 1;
        const double ajj = a[j * d + j];
        b = ajj > 0 ? a[j * d + m] / ajj : kNaN;
        se = ajj > 0 && df > 0 ? std::sqrt((sse - a[j * d + m] * b) / df / ajj) : kNaN;
      }
      const double tv = b / se;
      t[j * 4] = static_cast<T>(b), t[j * 4 + 1] = static_cast<T>(se), t[j * 4 + 2] = static_cast<T>(tv);
      t[j * 4 + 3] = static_cast<T>(std::isfinite(tv) ? 2 * gsl_cdf_tdist_Q(std::fabs(tv), df) : kNaN);
    }
  // The inverse's diagonal times the variable's original sum of squares, which equals 1 / (1 -
  // R^2) of it on the others in the model. It is 1 for a variable uncorrelated with them.
  if (T *v = address<T>(o, s::COEF_VIF_USER))
    for (long j = 0; j < m; ++j) v[j] = static_cast<T>(in[j] ? -a[j * d + j] * c.at(j, j) : 0.0);
  if (T *h = address<T>(o, s::HISTORY_USER))
    for (long j = 0; j < m; ++j) h[j] = static_cast<T>(hist[j]);
  if (T *cs = address<T>(o, s::COV_SWEPT_USER))
    for (long i = 0; i < d * d; ++i) cs[i] = static_cast<T>(a[i]);
  if (int *ns = address<int>(o, s::N_STEPS_TAKEN)) *ns = static_cast<int>(steps);
  // Asks for a move once more on the final model, which separates a finished search from one
  // stopped by N_STEPS.
  if (int *ie = address<int>(o, s::IEND)) *ie = next_move() == 0 ? 1 : 0;
}

}  // namespace

namespace imslx::select {
// Gives upper bounds, since singular subsets may leave a size short. With m = 4, maxsize = 2,
// nbest = 3 and ngood = 1, the results are 3 + 3 = 6 criteria, 1 + 1 = 2 kept subsets and 1 + 2 =
// 3 variables. The start arrays need one entry more than their groups.
void selection_sizes(int m, int maxsize, int nbest, int ngood, long *ncrit, long *nkept, long *nvars) {
  *ncrit = *nkept = *nvars = 0;
  const long kept = std::min(nbest, ngood);
  for (long p = 1; p <= maxsize && p <= m; ++p) {
    const double all = binom(m, p);
    *ncrit += static_cast<long>(std::min<double>(nbest, all));
    const long k = static_cast<long>(std::min<double>(kept, all));
    *nkept += k, *nvars += k * p;
  }
}
}  // namespace imslx::select

// The entry points only fix the type T and pass their own name on for error reports. T sets the
// type of input and output arrays, while sums and fits are carried in double for both.
int imsls_f_regressors_for_glm(int n, const float *x, int nclass, int ncont, imslx::OptionList options) {
  return regressors<float>("imsls_f_regressors_for_glm", n, x, nclass, ncont, options);
}
int imsls_d_regressors_for_glm(int n, const double *x, int nclass, int ncont, imslx::OptionList options) {
  return regressors<double>("imsls_d_regressors_for_glm", n, x, nclass, ncont, options);
}
void imsls_f_regression_selection(int n, int m, const float *x, const float *y, imslx::OptionList options) {
  selection<float>("imsls_f_regression_selection", n, m, x, y, options);
}
void imsls_d_regression_selection(int n, int m, const double *x, const double *y, imslx::OptionList options) {
  selection<double>("imsls_d_regression_selection", n, m, x, y, options);
}
void imsls_f_regression_stepwise(int n, int m, const float *x, const float *y, imslx::OptionList options) {
  stepwise<float>("imsls_f_regression_stepwise", n, m, x, y, options);
}
void imsls_d_regression_stepwise(int n, int m, const double *x, const double *y, imslx::OptionList options) {
  stepwise<double>("imsls_d_regression_stepwise", n, m, x, y, options);
}
