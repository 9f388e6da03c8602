// Hypothesis tests of the statistics half.
#ifndef KWO_IMSLX_TESTS_H
#define KWO_IMSLX_TESTS_H

#include "imslx.h"

namespace imslx::tests {
// The chi-squared goodness-of-fit test of n observations (with optional
// frequencies) against a distribution function cdf, over ncat cells: cell k
// holds the values above cutpoint k - 1 and not above cutpoint k, the first
// and last open-ended. The cutpoints are the user's (ncat - 1, increasing)
// or, with `equal`, those making the cells equally probable under cdf
// (found by bisection, inside [lower, upper] when `bounded`, the support of
// a bounded distribution, else from a bracket grown outward from the data).
// A cdf answer that is NaN stops the test (the caller's function failed);
// one outside [0, 1] or decreasing is refused.
struct ChiSquaredFit {
  double (*cdf)(double x, void *context) = nullptr;
  void *context = nullptr;
  int n = 0, ncat = 0;
  const double *x = nullptr;
  const double *frequencies = nullptr;  // n, or null for ones
  const double *cutpoints = nullptr;    // ncat - 1 user cutpoints (when not equal)
  bool equal = false;                   // equally probable cells
  bool bounded = false;
  double lower = 0, upper = 0;
  double estimated = 0;                 // parameters estimated from the data
  // Results, each written when not null.
  double *counts = nullptr, *expected = nullptr, *cell_chi2 = nullptr;  // ncat each
  double *used_cutpoints = nullptr;                                     // ncat - 1
  double *chi2 = nullptr, *df = nullptr;
};
// Answers the p-value, NaN after an error (reported, or the cdf's).
double chi_squared_fit(const char *function, ChiSquaredFit &t);

// The sign test of H0: P(x < q) = percentage. Deviations x - q equal to 0
// (and NaN values) are left out; answers P(at least the observed number of
// positive deviations) under Binomial(n', 1 - percentage).
double sign_test(const char *function, int n, const double *x, double q, double percentage, int *n_positive,
                 int *n_zero);

// Wilcoxon's rank-sum test of two samples: the normal approximation with
// the tie and continuity corrections; values no more than fuzz apart count
// as tied. Answers the two-sided p-value; stat (when not null) receives the
// rank sum of x, U, z and the p-value.
double wilcoxon_rank_sum(const char *function, int nx, const double *x, int ny, const double *y, double fuzz,
                         double *stat);
// Wilcoxon's signed-rank test of median 0: |x| no more than fuzz counts as
// 0 and is left out; the normal approximation with the tie correction.
// result receives the positive rank sum and the two-sided p-value; stat
// (when not null) the positive and the negative rank sums, z (without
// continuity correction) and the p-value.
void wilcoxon_sign_rank(const char *function, int n, const double *x, double fuzz, double *result, double *stat);

// Inference on one normal sample: answers the mean. Each result is written
// when not null: the standard deviation; the two-sided t test of mean0
// (degrees of freedom, t, p-value); the confidence interval of the mean at
// level conf_mean (a fraction); the chi-squared test of variance var0
// (degrees of freedom, statistic, two-sided p-value) and the confidence
// interval of the variance at level conf_var.
struct OneSample {
  double conf_mean = 0.95, conf_var = 0.95, mean0 = 0, var0 = 1;
  double *std_dev = nullptr, *t_test = nullptr, *ci_mean = nullptr, *chi_test = nullptr, *ci_var = nullptr;
};
double normal_one_sample(const char *function, int n, const double *x, OneSample &o);

// The chi-squared test of independence of a nrow x ncol table of counts
// (row-major), without continuity correction: answers Pearson's p-value.
// Each result is written when not null: Pearson's and the likelihood-ratio
// test (degrees of freedom, statistic, p-value), the expected counts, each
// cell's part of Pearson's statistic, the standardized residuals
// (o - e) / sqrt(e) (nrow x ncol each) and the row totals followed by the
// column totals.
struct Contingency {
  double *pearson = nullptr, *likelihood = nullptr, *expected = nullptr, *cell_chi2 = nullptr,
         *residuals = nullptr, *totals = nullptr;
};
double contingency_table(const char *function, int nrow, int ncol, const double *table, Contingency &c);

// The Shapiro-Wilk test of normality of n values (3 to 5000; NaN values
// left out), by Royston's coefficients and normalising transformation:
// answers the p-value; *w (when not null) receives W.
double shapiro_wilk(const char *function, int n, const double *x, double *w);
// Lilliefors' test of normality (NaN values left out, at least 4 remain):
// the largest distance D between the empirical distribution and the normal
// one with the sample's mean and standard deviation; answers the p-value
// by Dallal and Wilkinson's approximation (accurate below 0.1; larger values
// are the same formula, at most 1); *d (when not null) receives D.
double lilliefors(const char *function, int n, const double *x, double *d);
// The chi-squared test of normality over ncat cells equally probable under
// the normal with the sample's mean and standard deviation (so ncat - 3
// degrees of freedom, ncat at least 4): answers the p-value; *df and *chi2
// (when not null) receive the degrees of freedom and the statistic.
double chi_squared_normality(const char *function, int n, const double *x, int ncat, double *df, double *chi2);

// Inference on two independent normal samples: answers the difference of
// the means. Each result is written when not null: the two means and the
// two standard deviations; the pooled and the Welch t tests of the
// difference diff0 (degrees of freedom, t, two-sided p-value) and their
// confidence intervals at level conf_mean; the pooled variance, its
// interval at level conf_var and its chi-squared test of var0 (degrees of
// freedom, statistic, two-sided p-value); the F test of equal variances
// (both degrees of freedom, F, two-sided p-value) and the interval of the
// variance ratio at level conf_var.
struct TwoSample {
  double conf_mean = 0.95, conf_var = 0.95, diff0 = 0, var0 = 1;
  double *means = nullptr, *std_devs = nullptr, *t_pooled = nullptr, *t_welch = nullptr, *ci_pooled = nullptr,
         *ci_welch = nullptr, *pooled_var = nullptr, *ci_var = nullptr, *chi_test = nullptr, *f_test = nullptr,
         *ci_ratio = nullptr;
};
double normal_two_sample(const char *function, int n1, const double *x, int n2, const double *y, TwoSample &o);
}  // namespace imslx::tests

#endif
