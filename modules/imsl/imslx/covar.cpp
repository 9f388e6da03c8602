// Covariance matrices: the means first, then the cross products of the
// deviations, so large offsets cost no accuracy.
#include "covar.h"
#include "stat_common.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using imslx::Half;
using imslx::Word;

namespace {

using imslx::stat::cholesky;
using imslx::stat::domain;
using imslx::stat::forward;

// Marks entries that the rows present cannot determine.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
T *result(const char *name, const imslx::Options &o, std::size_t n) {
  return imslx::stat::result_array<T>(name, o, IMSL_COV_RETURN_USER, n);
}

// The variance-covariance matrix or one of its relatives, with frequencies,
// weights and missing values. Each entry (j, k) takes the rows in which
// both variables are present (every variable for listwise deletion), its
// means from those rows weighted by frequency x weight, and the cross
// products of the deviations with the same weights; n is the sum of those
// rows' frequencies.
template <typename T>
T *covariances(const char *name, int nobs, int nvar, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_COV_RETURN_USER, "a"}, {IMSL_COV_SUM_WEIGHTS, "a"},  {IMSL_N_ROWS_MISSING, "a"},
      {IMSL_COV_WEIGHTS, "a"},     {IMSL_COV_FREQUENCIES, "a"},  {IMSL_STDEV_CORRELATION_MATRIX, ""},
      {IMSL_CORRECTED_SSCP_MATRIX, ""}, {IMSL_VARIANCE_COVARIANCE_MATRIX, ""}, {IMSL_CORRELATION_MATRIX, ""},
      {IMSL_INCIDENCE_MATRIX, "a"}, {IMSL_MEANS_USER, "a"},  {IMSL_MISSING_VALUE_METHOD, "i"},
      {IMSL_N_OBSERVATIONS, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (nobs < 1 || nvar < 1 || !x)
    return domain(name, "There must be at least one observation of at least one variable."), nullptr;
  // kinds counts the matrix options given, and kind keeps the last one found; with none given the
  // variance-covariance matrix stands.
  int kinds = 0, kind = IMSL_VARIANCE_COVARIANCE_MATRIX;
  for (int c : {IMSL_VARIANCE_COVARIANCE_MATRIX, IMSL_CORRECTED_SSCP_MATRIX, IMSL_CORRELATION_MATRIX,
                IMSL_STDEV_CORRELATION_MATRIX})
    if (o.find(c)) ++kinds, kind = c;
  if (kinds > 1) return domain(name, "Ask for one kind of matrix only."), nullptr;
  long method = 0;
  if (const Word *w = o.find(IMSL_MISSING_VALUE_METHOD)) method = w[0].i;
  if (method != 0 && method != 1)
    return domain(name, "The missing-value method must be 0 (leave out rows) or 1 (pairs)."), nullptr;
  const T *fq = imslx::stat::address<const T>(o, IMSL_COV_FREQUENCIES);
  const T *wt = imslx::stat::address<const T>(o, IMSL_COV_WEIGHTS);
  const long p = nvar;
  // Per row: frequency x weight (0 leaves the row out), frequency, and
  // whether it lacks a value.
  std::vector<double> fw(nobs), f(nobs);
  // Both vectors above start at zero, so a row skipped by a continue below stays left out without
  // further marking.
  std::vector<char> partial(nobs, 0);
  long missing = 0;
  for (long i = 0; i < nobs; ++i) {
    const double fi = fq ? static_cast<double>(fq[i]) : 1.0, wi = wt ? static_cast<double>(wt[i]) : 1.0;
    // A NaN frequency or weight makes the whole row missing, before its values are looked at.
    bool miss = std::isnan(fi) || std::isnan(wi);
    for (long j = 0; j < p && !miss; ++j) miss = std::isnan(static_cast<double>(x[i * p + j]));
    if (miss) {
      ++missing;
      // Without a usable frequency or weight the row is lost under both methods. A row lacking
      // just a value is dropped by method 0, while method 1 marks it partial and goes on to check
      // and weight it.
      if (std::isnan(fi) || std::isnan(wi) || method == 0) continue;
      partial[i] = 1;
    }
    // The negated comparisons also refuse NaN. Rows dropped as missing never get here, so a bad
    // weight in such a row is not reported.
    if (!(fi >= 0) || fi != std::floor(fi) || !std::isfinite(fi) || !(wi >= 0) || !std::isfinite(wi))
      return domain(name, "Frequencies must be whole and weights finite, neither negative."), nullptr;
    for (long j = 0; j < p; ++j)
      if (std::isinf(static_cast<double>(x[i * p + j]))) return domain(name, "The observations must be finite."), nullptr;
    // A row of zero frequency or weight has been checked like the others but keeps fw at 0, and
    // does not count as missing for that reason.
    if (fi == 0 || wi == 0) continue;
    fw[i] = fi * wi, f[i] = fi;
  }
  // Answers true for complete rows without a NaN test. It does so for left-out rows too, since
  // their partial flag is 0, so callers must test fw[i] > 0 first.
  auto has = [&](long i, long j) { return !partial[i] || !std::isnan(static_cast<double>(x[i * p + j])); };
  // Sums for the pair (j, k): weight, count, means of j and k, cross
  // products, and the two sums of squares over the same rows.
  const std::size_t pp = static_cast<std::size_t>(p) * p;
  std::vector<double> sw(pp), cnt(pp), cross(pp), ssj(pp), ssk(pp);
  std::vector<double> mj(pp), mk(pp);
  // Just the lower triangle, k <= j, is filled; the upper part of these arrays stays zero, so
  // later readers must index with j * p + k, k <= j.
  for (long j = 0; j < p; ++j)
    for (long k = 0; k <= j; ++k) {
      double s = 0, n = 0, aj = 0, ak = 0;
      for (long i = 0; i < nobs; ++i)
        if (fw[i] > 0 && has(i, j) && has(i, k)) s += fw[i], n += f[i], aj += fw[i] * x[i * p + j], ak += fw[i] * x[i * p + k];
      // A pair with no row in common has s = 0; its means stay 0 and its count makes the entry NaN
      // later.
      if (s > 0) aj /= s, ak /= s;
      // The second pass needs the finished means. Both sums of squares run over the same rows as
      // the cross product, which keeps a correlation within -1 to 1 apart from rounding, even when
      // pairs use different rows.
      double c = 0, qj = 0, qk = 0;
      for (long i = 0; i < nobs; ++i)
        if (fw[i] > 0 && has(i, j) && has(i, k)) {
          const double dj = x[i * p + j] - aj, dk = x[i * p + k] - ak;
          c += fw[i] * dj * dk, qj += fw[i] * dj * dj, qk += fw[i] * dk * dk;
        }
      const std::size_t e = j * p + k;
      sw[e] = s, cnt[e] = n, cross[e] = c, ssj[e] = qj, ssk[e] = qk, mj[e] = aj, mk[e] = ak;
    }
  // Under listwise deletion the pairs all share the same rows, so the first count speaks for them
  // all. It sums frequencies: one row of frequency 2 is enough. With method 1 thin pairs become
  // NaN instead.
  if (method == 0 && !(cnt[0] >= 2))
    return domain(name, "At least two observations without a missing value are needed."), nullptr;
  T *out = result<T>(name, o, pp);
  if (!out) return nullptr;
  for (long j = 0; j < p; ++j)
    for (long k = 0; k <= j; ++k) {
      const std::size_t e = j * p + k;
      // The divisor is the count less one, not the sum of weights. Values 1 and 3 with weight 2
      // each and frequency 1 have mean 2 and cross product 4, so the variance is 4 / (2 - 1) = 4.
      double v;
      if (kind == IMSL_CORRECTED_SSCP_MATRIX)
        v = sw[e] > 0 ? cross[e] : kNaN;
      else if (kind == IMSL_VARIANCE_COVARIANCE_MATRIX || (kind == IMSL_STDEV_CORRELATION_MATRIX && j == k))
        v = cnt[e] >= 2 ? cross[e] / (cnt[e] - 1) : kNaN;
      else
        v = cnt[e] >= 2 && ssj[e] > 0 && ssk[e] > 0 ? cross[e] / std::sqrt(ssj[e] * ssk[e]) : kNaN;
      // The diagonal was computed as a variance above and becomes a standard deviation here; a NaN
      // passes through unchanged.
      if (kind == IMSL_STDEV_CORRELATION_MATRIX && j == k) v = std::sqrt(v);
      // Sets the diagonal to exactly 1 where rounding might miss it. A variable without variance
      // keeps its NaN.
      if (kind == IMSL_CORRELATION_MATRIX && j == k && !std::isnan(v)) v = 1.0;
      out[j * p + k] = out[k * p + j] = static_cast<T>(v);
    }
  // Reports the number of observations behind each entry, as sums of frequencies cut to int; the
  // diagonal holds each variable's own count.
  if (const Word *w = o.find(IMSL_INCIDENCE_MATRIX)) {
    int *c = static_cast<int *>(w[0].p);
    for (long j = 0; j < p; ++j)
      for (long k = 0; k <= j; ++k) c[j * p + k] = c[k * p + j] = static_cast<int>(cnt[j * p + k]);
  }
  // Taken from the diagonal entries, so a mean uses all the rows that have that variable. With
  // method 1 it may differ from the means used inside an off-diagonal entry.
  if (const Word *w = o.find(IMSL_MEANS_USER))
    for (long j = 0; j < p; ++j) static_cast<T *>(w[0].p)[j] = static_cast<T>(sw[j * p + j] > 0 ? mj[j * p + j] : kNaN);
  // The rows used: every row with frequency x weight above 0 that has all
  // its values, or, taking pairs, at least one.
  double used_w = 0, used_n = 0;
  for (long i = 0; i < nobs; ++i) {
    bool any = fw[i] > 0;
    // A partial row may lack all its variables; it carries weight but contributes to no entry, so
    // it must not be counted as used.
    if (any && partial[i]) {
      any = false;
      for (long j = 0; j < p && !any; ++j) any = has(i, j);
    }
    if (any) used_w += fw[i], used_n += f[i];
  }
  if (const Word *w = o.find(IMSL_COV_SUM_WEIGHTS)) *static_cast<T *>(w[0].p) = static_cast<T>(used_w);
  if (const Word *w = o.find(IMSL_N_OBSERVATIONS)) *static_cast<int *>(w[0].p) = static_cast<int>(used_n);
  // With method 1 this also counts rows that were used in part.
  if (const Word *w = o.find(IMSL_N_ROWS_MISSING)) *static_cast<int *>(w[0].p) = static_cast<int>(missing);
  return out;
}


// Covariances of the dependent variables after removing the linear effect of the independent ones,
// from a full covariance matrix of order nind + ndep. Answers correlations unless IMSL_PARTIAL_COV
// is given. With nind = 0 nothing is removed and the covariances are those of x itself.
template <typename T>
T *partial_covariances(const char *name, int nind, int ndep, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_COV_RETURN_USER, "a"}, {IMSL_COV_TEST, "iaa"},
                                            {IMSL_PARTIAL_COV, ""},      {IMSL_PARTIAL_CORR, ""},
                                            {IMSL_PARTIAL_INDICES, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (nind < 0 || ndep < 1 || !x) return domain(name, "There must be at least one dependent variable."), nullptr;
  if (o.find(IMSL_PARTIAL_COV) && o.find(IMSL_PARTIAL_CORR))
    return domain(name, "Ask for partial covariances or partial correlations, not both."), nullptr;
  const long m = nind + ndep;
  std::vector<long> ind, dep;
  // The flags split the variables while keeping their order: flags 0, 1, 0 with nind = 1 give ind
  // = {1} and dep = {0, 2}. Rows and columns of the result follow dep.
  if (const Word *w = o.find(IMSL_PARTIAL_INDICES)) {
    const int *f = static_cast<const int *>(w[0].p);
    for (long i = 0; i < m; ++i) {
      if (f[i] != 0 && f[i] != 1) return domain(name, "Each index must be 1 (independent) or 0 (dependent)."), nullptr;
      (f[i] ? ind : dep).push_back(i);
    }
    if (static_cast<long>(ind.size()) != nind)
      return domain(name, "The indices must mark exactly the given number of independent variables."), nullptr;
  } else {
    // Without flags the independent variables come first.
    for (long i = 0; i < m; ++i) (i < nind ? ind : dep).push_back(i);
  }
  for (long i = 0; i < m * m; ++i)
    if (!std::isfinite(static_cast<double>(x[i]))) return domain(name, "The matrix must be finite."), nullptr;
  // S_ii = L L'; S_dd - (L^-1 S_id)' (L^-1 S_id).
  std::vector<double> sii(static_cast<std::size_t>(nind) * nind), z(static_cast<std::size_t>(nind) * ndep);
  // Gathers the independent block in the order of ind; the columns solved below must use the same
  // order.
  for (long a = 0; a < nind; ++a)
    for (long b = 0; b < nind; ++b) sii[a * nind + b] = x[ind[a] * m + ind[b]];
  // On success sii holds the Cholesky factor, which forward() reads below. An empty block skips
  // the factorisation.
  if (nind > 0 && !cholesky(sii, nind)) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The matrix of the independent variables is not positive definite.");
    return nullptr;
  }
  // Solves for one dependent variable at a time: col holds its covariances with the independent
  // variables, and after the forward solve it is a column of L^-1 S_id, stored in z.
  std::vector<double> col(nind);
  for (long c = 0; c < ndep; ++c) {
    for (long a = 0; a < nind; ++a) col[a] = x[ind[a] * m + dep[c]];
    forward(sii, nind, col.data());
    for (long a = 0; a < nind; ++a) z[a * ndep + c] = col[a];
  }
  std::vector<double> pc(static_cast<std::size_t>(ndep) * ndep);
  // For x = (4, 2; 2, 5) with the first variable independent, L is 2 and z is 2 / 2 = 1, which
  // leaves a partial variance of 5 - 1 = 4.
  for (long r = 0; r < ndep; ++r)
    for (long c = 0; c < ndep; ++c) {
      double s = x[dep[r] * m + dep[c]];
      for (long a = 0; a < nind; ++a) s -= z[a * ndep + r] * z[a * ndep + c];
      pc[r * ndep + c] = s;
    }
  // The diagonal must be positive before the square roots below divide by it. A dependent variable
  // that is an exact combination of the independent ones fails here.
  for (long r = 0; r < ndep; ++r)
    if (!(pc[r * ndep + r] > 0)) return domain(name, "A dependent variable has no variance left."), nullptr;
  // Computed even when covariances are wanted, because the test below works from the correlations.
  std::vector<double> corr(pc.size());
  for (long r = 0; r < ndep; ++r)
    for (long c = 0; c < ndep; ++c) corr[r * ndep + c] = pc[r * ndep + c] / std::sqrt(pc[r * ndep + r] * pc[c * ndep + c]);
  if (const Word *w = o.find(IMSL_COV_TEST)) {
    // Each independent variable costs one degree of freedom, and the t statistic has one fewer
    // than df, so df of at least 2 keeps the distribution defined. With 12 given, nind = 1 and r =
    // 0.5, df is 11 and t = 0.5 * sqrt(10 / 0.75), about 1.83, on 10 degrees of freedom.
    const long df = w[0].i - nind;
    if (df < 2) return domain(name, "The degrees of freedom minus the independent variables must be at least 2."), nullptr;
    *static_cast<int *>(w[1].p) = static_cast<int>(df);
    T *p = static_cast<T *>(w[2].p);
    for (long i = 0; i < ndep * ndep; ++i) {
      // Rounding may carry a magnitude past 1. At 1 the statistic would divide by zero, so the
      // two-sided probability is set to 0 directly; the diagonal normally ends up there.
      const double r = std::min(1.0, std::fabs(corr[i]));
      p[i] = static_cast<T>(r >= 1 ? 0.0 : 2 * gsl_cdf_tdist_Q(r * std::sqrt((df - 1) / (1 - r * r)), df - 1));
    }
  }
  // Requested after the last argument check, so those error returns have no result array to
  // release.
  T *out = result<T>(name, o, pc.size());
  if (!out) return nullptr;
  const std::vector<double> &res = o.find(IMSL_PARTIAL_COV) ? pc : corr;
  for (std::size_t i = 0; i < res.size(); ++i) out[i] = static_cast<T>(res[i]);
  return out;
}

// The rows of a pooled or robust covariance problem.
struct Grouped {
  // group, v, fw and f run in parallel: row i has its variables at v[i * nvar]. Rows that are
  // missing or have zero frequency or weight are not stored, so an index here is not the row
  // number in x.
  long nvar = 0, ngroups = 0;
  std::vector<long> group;     // per row used, 0-based
  std::vector<double> v, fw;   // variables (rows used x nvar), frequency x weight
  std::vector<double> f;       // frequency
  long missing = 0;
  std::size_t rows() const { return group.size(); }
};

// Checks the input and collects the usable rows in g for both grouped estimates. On false, g may
// hold the rows read before the bad one and must not be used.
template <typename T>
bool grouped(const char *name, const imslx::Options &o, int nrow, int nvar, const T *x, int ngroups, Grouped &g) {
  if (nrow < 1 || nvar < 1 || ngroups < 1 || !x)
    return domain(name, "The numbers of rows, variables and groups must be positive.");
  // Default layout: the variables in the first nvar columns, then the group number, with no
  // frequency or weight column (-1).
  long cols = nvar + 1, igrp = nvar, ifrq = -1, iwt = -1;
  if (const Word *w = o.find(IMSL_X_COL_DIM)) cols = w[0].i;
  std::vector<long> ind(nvar);
  for (long j = 0; j < nvar; ++j) ind[j] = j;
  if (const Word *w = o.find(IMSL_X_INDICES)) {
    // The option's four values are, in order, the group column, the address of the variable
    // columns, the frequency column and the weight column.
    igrp = w[0].i, ifrq = w[2].i, iwt = w[3].i;
    const int *p = static_cast<const int *>(w[1].p);
    for (long j = 0; j < nvar; ++j) ind[j] = p[j];
  }
  // The answer -1 for an absent column is allowed for frequency and weight alone. All indices are
  // checked before any row is read, since the loop below uses them unchecked.
  auto in_range = [&](long c, bool optional) { return (optional && c == -1) || (c >= 0 && c < cols); };
  bool ok = in_range(igrp, false) && in_range(ifrq, true) && in_range(iwt, true);
  for (long c : ind) ok = ok && in_range(c, false);
  if (!ok) return domain(name, "A column index lies outside the columns of x.");
  g.nvar = nvar, g.ngroups = ngroups;
  for (long r = 0; r < nrow; ++r) {
    const T *row = x + r * cols;
    bool miss = std::isnan(static_cast<double>(row[igrp]));
    for (long c : ind) miss = miss || std::isnan(static_cast<double>(row[c]));
    const double f = ifrq >= 0 ? row[ifrq] : 1.0, wt = iwt >= 0 ? row[iwt] : 1.0;
    // Missing rows are set aside before the checks, so an impossible group number in a row that
    // lacks a value raises no error.
    if (miss || std::isnan(f) || std::isnan(wt)) {
      ++g.missing;
      continue;
    }
    const double gv = row[igrp];
    // Group numbers arrive as reals from 1 to ngroups and must be whole: 2.5 is refused. They are
    // stored from 0, so that they index the means directly.
    if (gv != std::floor(gv) || gv < 1 || gv > ngroups) return domain(name, "A group number lies outside 1 to the number of groups.");
    if (!(f >= 0) || f != std::floor(f) || !(wt >= 0) || !std::isfinite(wt))
      return domain(name, "Frequencies must be whole and weights finite, neither negative.");
    for (long c : ind)
      if (!std::isfinite(static_cast<double>(row[c]))) return domain(name, "The observations must be finite.");
    // Dropped after the checks and not counted as missing. A group whose rows all go this way ends
    // without weight, which the estimators report.
    if (f == 0 || wt == 0) continue;
    g.group.push_back(static_cast<long>(gv) - 1);
    for (long c : ind) g.v.push_back(row[c]);
    g.fw.push_back(f * wt), g.f.push_back(f);
  }
  return true;
}

// Means of each group with the row weights wr (times frequency x weight)
// and the cross products of the deviations with weights sr; answers false
// when a group has no weight.
bool means_and_cross(const Grouped &g, const std::vector<double> &wr, const std::vector<double> &sr,
                     std::vector<double> &mean, std::vector<double> &cross) {
  const long p = g.nvar;
  mean.assign(static_cast<std::size_t>(g.ngroups) * p, 0.0);
  // Two weight sets are taken because the robust estimate weights means and cross products
  // differently; the pooled one passes ones for both.
  std::vector<double> sw(g.ngroups, 0.0);
  for (std::size_t i = 0; i < g.rows(); ++i) {
    const double w = g.fw[i] * wr[i];
    sw[g.group[i]] += w;
    for (long j = 0; j < p; ++j) mean[g.group[i] * p + j] += w * g.v[i * p + j];
  }
  for (long k = 0; k < g.ngroups; ++k) {
    // Guards the division for a group with no stored rows or with weights that sum to 0. Callers
    // turn the false answer into an error message.
    if (!(sw[k] > 0)) return false;
    for (long j = 0; j < p; ++j) mean[k * p + j] /= sw[k];
  }
  cross.assign(static_cast<std::size_t>(p) * p, 0.0);
  std::vector<double> dev(p);
  // Needs the finished means. Deviations are taken from the row's own group mean but summed over
  // all groups, which gives a single matrix shared by the groups.
  for (std::size_t i = 0; i < g.rows(); ++i) {
    for (long j = 0; j < p; ++j) dev[j] = g.v[i * p + j] - mean[g.group[i] * p + j];
    const double w = g.fw[i] * sr[i];
    for (long j = 0; j < p; ++j)
      for (long k = 0; k <= j; ++k) cross[j * p + k] += w * dev[j] * dev[k];
  }
  // Only the lower triangle was summed; the copy makes the matrix full, since callers write it out
  // entire.
  for (long j = 0; j < p; ++j)
    for (long k = 0; k < j; ++k) cross[k * p + j] = cross[j * p + k];
  return true;
}

// Writes the optional outputs common to pooled and robust estimates.
template <typename T>
void group_outputs(const imslx::Options &o, const Grouped &g, const std::vector<double> &mean, const std::vector<double> &cov) {
  const long p = g.nvar;
  if (const Word *w = o.find(IMSL_GROUP_COUNTS_USER)) {
    int *c = static_cast<int *>(w[0].p);
    std::fill_n(c, g.ngroups, 0);
    // Counts are sums of frequencies, not numbers of rows.
    for (std::size_t i = 0; i < g.rows(); ++i) c[g.group[i]] += static_cast<int>(g.f[i]);
  }
  if (const Word *w = o.find(IMSL_SUM_WEIGHTS_USER)) {
    T *s = static_cast<T *>(w[0].p);
    std::fill_n(s, g.ngroups, T(0));
    // These are the input weights times the frequencies; the iteration weights of the robust
    // estimate do not enter.
    for (std::size_t i = 0; i < g.rows(); ++i) s[g.group[i]] += static_cast<T>(g.fw[i]);
  }
  if (const Word *w = o.find(IMSL_MEANS_USER))
    for (std::size_t i = 0; i < mean.size(); ++i) static_cast<T *>(w[0].p)[i] = static_cast<T>(mean[i]);
  if (const Word *w = o.find(IMSL_U_USER)) {
    T *u = static_cast<T *>(w[0].p);
    // Factors a copy, since cov is const and the factor replaces its input. The option receives
    // the transpose of the lower factor, so u' u = cov with zeros below the diagonal. Where the
    // matrix has no factor, the whole array becomes NaN.
    std::vector<double> l(cov);
    const bool pd = cholesky(l, p);
    for (long r = 0; r < p; ++r)
      for (long c = 0; c < p; ++c) u[r * p + c] = static_cast<T>(!pd ? kNaN : c >= r ? l[c * p + r] : 0.0);
  }
  if (const Word *w = o.find(IMSL_N_ROWS_MISSING)) *static_cast<int *>(w[0].p) = static_cast<int>(g.missing);
}

// The options looked up by result(), grouped() and group_outputs(), kept in one list for both
// estimators. An option added to those functions belongs here as well.
#define IMSL_GROUP_OPTIONS                                                                                  \
  {IMSL_COV_RETURN_USER, "a"}, {IMSL_X_COL_DIM, "i"}, {IMSL_X_INDICES, "iaii"}, {IMSL_GROUP_COUNTS_USER, "a"}, \
      {IMSL_SUM_WEIGHTS_USER, "a"}, {IMSL_MEANS_USER, "a"}, {IMSL_U_USER, "a"}, {IMSL_N_ROWS_MISSING, "a"}

template <typename T>
T *pooled_covariances(const char *name, int nrow, int nvar, const T *x, int ngroups, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {IMSL_GROUP_OPTIONS};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  Grouped g;
  if (!grouped(name, o, nrow, nvar, x, ngroups, g)) return nullptr;
  // Observations are counted by frequency, so one row of frequency 3 counts as three.
  double nobs = 0;
  for (double f : g.f) nobs += f;
  // Keeps the divisor nobs - ngroups positive.
  if (!(nobs > ngroups)) return domain(name, "There must be more observations than groups."), nullptr;
  std::vector<double> ones(g.rows(), 1.0), mean, cross;
  if (!means_and_cross(g, ones, ones, mean, cross)) return domain(name, "A group has no observation."), nullptr;
  // Each group's mean costs one degree of freedom. Groups {1, 3} and {10, 14} have means 2 and 12,
  // deviations summing to 2 + 8 = 10 in squares, and a pooled variance of 10 / (4 - 2) = 5.
  for (double &c : cross) c /= nobs - ngroups;
  T *out = result<T>(name, o, cross.size());
  if (!out) return nullptr;
  for (std::size_t i = 0; i < cross.size(); ++i) out[i] = static_cast<T>(cross[i]);
  group_outputs<T>(o, g, mean, cross);
  return out;
}

// Iterates from a starting mean and covariance: rows far from their group mean, measured by the
// current covariance, get less weight; then both estimates are recomputed until they settle. All
// groups share one covariance matrix.
template <typename T>
T *robust_covariances(const char *name, int nrow, int nvar, const T *x, int ngroups, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      IMSL_GROUP_OPTIONS,          {IMSL_PERCENTAGE, "r"},     {IMSL_ROBUST_TOLERANCE, "r"}, {IMSL_METHOD, "i"},
      {IMSL_MAX_ITERATIONS, "i"},  {IMSL_ROBUST_STATS, "aaa"}, {IMSL_BETA, "a"},             {IMSL_INIT_EST_MEAN, ""},
      {IMSL_INIT_EST_MEDIAN, ""},  {IMSL_INIT_EST_INPUT, "aa"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const Word *wp = o.find(IMSL_PERCENTAGE), *wt = o.find(IMSL_ROBUST_TOLERANCE), *wm = o.find(IMSL_METHOD);
  const double pct = wp ? wp[0].r : 95, tol = wt ? wt[0].r : 1e-4;
  const long maxit = o.find(IMSL_MAX_ITERATIONS) ? o.find(IMSL_MAX_ITERATIONS)[0].i : 30;
  if (!(pct > 0 && pct < 100)) return domain(name, "The percentage must lie strictly between 0 and 100."), nullptr;
  if (!(tol > 0)) return domain(name, "The tolerance must be positive."), nullptr;
  if (maxit < 1) return domain(name, "The maximum number of iterations must be positive."), nullptr;
  if (wm && wm[0].i != 1) return domain(name, "The method must be 1 (Huber's weights)."), nullptr;
  if (o.find(IMSL_INIT_EST_MEAN) && o.find(IMSL_INIT_EST_MEDIAN))
    return domain(name, "Start from the means or from the medians, not both."), nullptr;
  Grouped g;
  if (!grouped(name, o, nrow, nvar, x, ngroups, g)) return nullptr;
  const long p = nvar;
  double nobs = 0;
  for (double f : g.f) nobs += f;
  if (!(nobs > ngroups)) return domain(name, "There must be more observations than groups."), nullptr;
  // The squared distance below which pct percent of normal rows fall; rows within c keep full
  // weight. For one variable and 95 percent, c2 is about 3.84 and c about 1.96.
  const double c2 = gsl_cdf_chisq_Pinv(pct / 100, p), c = std::sqrt(c2);
  // E[min(d^2, c^2)] / p for d^2 chi-squared with p degrees of freedom.
  const double beta = gsl_cdf_chisq_P(c2, p + 2) + c2 * gsl_cdf_chisq_Q(c2, p) / p;
  std::vector<double> ones(g.rows(), 1.0), mean, cov;
  // Starting values given by the caller take precedence over the median option. The matrix must be
  // positive definite, or the first pass of the loop ends in the singular error.
  if (const Word *w = o.find(IMSL_INIT_EST_INPUT)) {
    const T *m0 = static_cast<const T *>(w[0].p), *s0 = static_cast<const T *>(w[1].p);
    mean.assign(m0, m0 + ngroups * p), cov.assign(s0, s0 + p * p);
  } else if (o.find(IMSL_INIT_EST_MEDIAN)) {
    // This start sets variances alone; the covariances between variables stay 0 and develop in the
    // iterations.
    mean.assign(static_cast<std::size_t>(ngroups) * p, 0.0), cov.assign(static_cast<std::size_t>(p) * p, 0.0);
    std::vector<double> dev;
    for (long j = 0; j < p; ++j) {
      dev.clear();
      for (long k = 0; k < ngroups; ++k) {
        // Each stored row enters the median once, whatever its frequency or weight.
        std::vector<double> v;
        for (std::size_t i = 0; i < g.rows(); ++i)
          if (g.group[i] == k) v.push_back(g.v[i * p + j]);
        if (v.empty()) return domain(name, "A group has no observation."), nullptr;
        std::sort(v.begin(), v.end());
        const std::size_t h = v.size() / 2;
        mean[k * p + j] = v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
        // The deviations from the group medians are collected over all groups, giving one spread
        // per variable.
        for (double u : v) dev.push_back(u - mean[k * p + j]);
      }
      std::sort(dev.begin(), dev.end());
      // Quantile by linear interpolation in the sorted deviations: with four of them and f = 0.75,
      // at is 2.25, a quarter of the way from dev[2] to dev[3]. The test on lo + 1 prevents
      // reading past the end.
      auto q = [&](double f) {
        const double at = f * static_cast<double>(dev.size() - 1);
        const std::size_t lo = static_cast<std::size_t>(at);
        return lo + 1 < dev.size() ? dev[lo] + (at - lo) * (dev[lo + 1] - dev[lo]) : dev[lo];
      };
      // Based on the range between the quartiles, which a few extreme rows barely move. If that
      // range is 0 the variance is 0, and the first factorisation refuses the matrix.
      const double s = (q(0.75) - q(0.25)) / 1.3489795003921634;
      cov[j * p + j] = s * s;
    }
  } else {
    // By default the start is the ordinary pooled estimate.
    if (!means_and_cross(g, ones, ones, mean, cov)) return domain(name, "A group has no observation."), nullptr;
    for (double &v : cov) v /= nobs - ngroups;
  }
  std::vector<double> w(g.rows(), 1.0), w2(g.rows()), dev(p), nm, ncov;
  long it = 0, low = 0;
  double change = kNaN;
  // A break leaves it at the number of passes made; running out leaves it at maxit + 1, which the
  // test after the loop relies on.
  for (it = 1; it <= maxit; ++it) {
    // The factorisation works on a copy because cov is still needed to measure the change.
    std::vector<double> l(cov);
    if (!cholesky(l, p)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The covariance matrix became singular at iteration %ld.", it);
      return nullptr;
    }
    // Reset in each pass, so the count reported describes the last set of weights.
    low = 0;
    for (std::size_t i = 0; i < g.rows(); ++i) {
      for (long j = 0; j < p; ++j) dev[j] = g.v[i * p + j] - mean[g.group[i] * p + j];
      // Solving with the lower factor turns the deviation into one whose plain sum of squares is
      // the squared distance in the metric of cov, without forming an inverse.
      forward(l, p, dev.data());
      double d2 = 0;
      for (double v : dev) d2 += v * v;
      // A row at distance d beyond c gets weight c / d: with c = 1.96 and d = 3.92 the weight is
      // 0.5 and its square 0.25. The squared weight caps the row's squared distance at c2 in the
      // cross products, while the mean uses the plain weight.
      w[i] = d2 > c2 ? c / std::sqrt(d2) : 1.0;
      w2[i] = w[i] * w[i];
      if (w[i] < 1) low += static_cast<long>(g.f[i]);
    }
    if (!means_and_cross(g, w, w2, nm, ncov)) return domain(name, "A group has no weight left."), nullptr;
    // Capping the distances makes the cross products too small for normal data, and beta makes up
    // for it. For one variable at 95 percent beta is about 0.913, so the variance is raised by
    // nearly a tenth.
    for (double &v : ncov) v /= (nobs - ngroups) * beta;
    change = 0;
    // The change is relative for values above 1 in magnitude and absolute below, which avoids
    // dividing by tiny means: 200 to 201 counts as 0.005, 0.1 to 0.2 as 0.1.
    for (std::size_t i = 0; i < nm.size(); ++i) change = std::max(change, std::fabs(nm[i] - mean[i]) / std::max(1.0, std::fabs(mean[i])));
    for (std::size_t i = 0; i < ncov.size(); ++i)
      change = std::max(change, std::fabs(ncov[i] - cov[i]) / std::max(1.0, std::fabs(cov[i])));
    // Swapped before the test, so the newest estimates are the ones returned, whether the loop
    // converges or runs out.
    mean.swap(nm), cov.swap(ncov);
    if (change < tol) break;
  }
  // Running out of iterations is a warning, and the last estimates are still delivered. The count
  // is set back to maxit for the message and the statistics.
  if (it > maxit) {
    it = maxit;
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The estimates did not converge in %ld iterations; the last relative change is %g.", maxit, change);
  }
  T *out = result<T>(name, o, cov.size());
  if (!out) return nullptr;
  for (std::size_t i = 0; i < cov.size(); ++i) out[i] = static_cast<T>(cov[i]);
  group_outputs<T>(o, g, mean, cov);
  // Three separate addresses receive the iterations made, the last change and the number of
  // observations, by frequency, whose weight fell below 1; all are stored as reals.
  if (const Word *ws = o.find(IMSL_ROBUST_STATS)) {
    *static_cast<T *>(ws[0].p) = static_cast<T>(it);
    *static_cast<T *>(ws[1].p) = static_cast<T>(change);
    *static_cast<T *>(ws[2].p) = static_cast<T>(low);
  }
  if (const Word *wb = o.find(IMSL_BETA)) *static_cast<T *>(wb[0].p) = static_cast<T>(beta);
  return out;
}

}  // namespace

// The public functions fix the type of the input and results. The sums in between are kept in
// double for both, so the float versions round to float when storing.
float *imsls_f_covariances(int nobs, int nvar, const float *x, imslx::OptionList options) {
  return covariances<float>("imsls_f_covariances", nobs, nvar, x, options);
}
double *imsls_d_covariances(int nobs, int nvar, const double *x, imslx::OptionList options) {
  return covariances<double>("imsls_d_covariances", nobs, nvar, x, options);
}
float *imsls_f_partial_covariances(int nind, int ndep, const float *x, imslx::OptionList options) {
  return partial_covariances<float>("imsls_f_partial_covariances", nind, ndep, x, options);
}
double *imsls_d_partial_covariances(int nind, int ndep, const double *x, imslx::OptionList options) {
  return partial_covariances<double>("imsls_d_partial_covariances", nind, ndep, x, options);
}
float *imsls_f_pooled_covariances(int nrow, int nvar, const float *x, int ngroups, imslx::OptionList options) {
  return pooled_covariances<float>("imsls_f_pooled_covariances", nrow, nvar, x, ngroups, options);
}
double *imsls_d_pooled_covariances(int nrow, int nvar, const double *x, int ngroups, imslx::OptionList options) {
  return pooled_covariances<double>("imsls_d_pooled_covariances", nrow, nvar, x, ngroups, options);
}
float *imsls_f_robust_covariances(int nrow, int nvar, const float *x, int ngroups, imslx::OptionList options) {
  return robust_covariances<float>("imsls_f_robust_covariances", nrow, nvar, x, ngroups, options);
}
double *imsls_d_robust_covariances(int nrow, int nvar, const double *x, int ngroups, imslx::OptionList options) {
  return robust_covariances<double>("imsls_d_robust_covariances", nrow, nvar, x, ngroups, options);
}
