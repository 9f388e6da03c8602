// Nonparametric and goodness-of-fit tests of the statistics half. Values no
// more than fuzz apart count as tied; NaN values are missing.
#ifndef KWO_IMSLX_NONPARAM_H
#define KWO_IMSLX_NONPARAM_H

#include "imslx.h"

namespace imslx::nonparam {

// Cochran's Q test of k matched binary treatments over n blocks (x is n x k,
// row-major, every value 0 or 1). Answers the chi-squared p-value (k - 1
// degrees of freedom) and writes Q into *q when not null.
double cochran_q(const char *function, int n, int k, const double *x, double *q);

// The Cox-Stuart sign test for trend: x[i] is compared with x[i + c],
// c = (n + 1) / 2 (the middle value of an odd series left out). With
// dispersion (group length k_disp, ids 0 for the range, otherwise the
// standard deviation) the test runs on the dispersions of consecutive groups
// of k_disp values. Under the hypothesis the number of positive differences
// is Binomial(m, 1/2). p receives 8 probabilities: with ties dropped
// P(S >= n+), P(S <= n+); with the t ties counted as positive (m + t
// trials) P(S >= n+ + t), P(S <= n+ + t); with ties counted negative
// P(S >= n+), P(S <= n+); the normal approximations (continuity corrected)
// of the first two. stats (4, when not null): n+, n-, ties, pairs.
void cox_stuart(const char *function, int n, const double *x, double fuzz, bool dispersion, int k_disp, int ids,
                double *p, double *stats, int *n_ties);

// Tie statistics of x: over the groups of tied values, of sizes t,
// out[0] = sum t(t-1)/2, out[1] = sum t(t-1)(2t+5), out[2] = sum
// t(t-1)(t-2), out[3] = sum t^3 - t.
void tie_statistics(const char *function, int n, const double *x, double fuzz, double *out);

// Noether's test for cyclical trend over the consecutive triples of x: a
// triple is monotone with probability 1/3. Triples holding ties are left
// out. p (3): P(M >= m), P(M <= m) of the monotone count M out of the
// untied triples, and P(M >= m + t) with the t tied triples counted
// monotone. stats (3, when not null): triples used, monotone triples, tied
// triples.
void noether(const char *function, int n, const double *x, double fuzz, double *p, double *stats, int *n_ties);

// Jonckheere's k-sample test for an increasing trend of the groups (sizes
// ni, values one group after the other). out (6): J (pairs of later groups
// above earlier ones, ties counting 1/2), its mean, its variance (with the
// tie correction), z, P(J >= observed), P(J <= observed) (normal).
void k_trends(const char *function, int k, const int *ni, const double *x, double *out);

// The Kruskal-Wallis test of k groups. out (4): H corrected for ties, its
// chi-squared p-value, H without the correction, degrees of freedom.
void kruskal_wallis(const char *function, int k, const int *ni, const double *x, double fuzz, double *out);

// Friedman's test of k treatments in n blocks (x is n x k, row-major),
// ranked within blocks. Answers the chi-squared p-value. Written when not
// null: rank_sums (k), stats (4: the tie-corrected statistic, its p-value,
// Iman and Davenport's F and its p-value), lsd (the least difference of
// two rank sums significant at level alpha).
double friedman(const char *function, int n, int k, const double *x, double fuzz, double alpha, double *rank_sums,
                double *stats, double *lsd);

// Two-sample Kolmogorov-Smirnov test (asymptotic). p (3): two-sided, and
// one-sided for D+ = max(Fx - Fy) and D- = max(Fy - Fx). diffs (3): D, D+,
// D-. missing counts (when not null) of each sample.
void ks_two(const char *function, int nx, const double *x, int ny, const double *y, double *p, double *diffs,
            int *missing_x, int *missing_y);

// One-sample Kolmogorov-Smirnov test of x against cdf (exact
// distributions). p and diffs as ks_two, with D+ = max(F_n - F). A NaN from
// cdf stops the test (the caller's function failed).
void ks_one(const char *function, double (*cdf)(double, void *), void *context, int n, const double *x, double *p,
            double *diffs, int *missing);

// Mardia's tests of multivariate normality of the n rows of x (n x k,
// row-major). A row is used when its values are finite and its frequency
// and weight (each 1 when null) are positive; weights scale the row's
// deviation: z = sqrt(w) (x - mean), with the mean weighted by f w and the
// covariance S = sum f z z' / N, N = sum f. out (6): the skewness
// b1 = sum_ij f_i f_j (z_i' S^-1 z_j)^3 / N^2, N b1 / 6, its chi-squared
// p-value (k (k + 1) (k + 2) / 6 degrees of freedom), the kurtosis
// b2 = sum f_i (z_i' S^-1 z_i)^2 / N, its normal score and two-sided
// p-value. Written when not null: means (k), cov (k x k), dist (n: each
// row's z' S^-1 z, NaN for a row left out), the rows left out for a
// missing value, N.
struct MvarNormality {
  const double *freq = nullptr, *weight = nullptr;
  double *means = nullptr, *cov = nullptr, *dist = nullptr, *n_sum = nullptr;
  int *n_missing = nullptr;
};
void mvar_normality(const char *function, int n, int k, const double *x, MvarNormality &o, double *out);

// Tests that x (values in [0, 1)) is a uniform random sequence; each answers
// the chi-squared p-value and writes the statistic and its degrees of
// freedom when not null.
// Runs up: a run ends where a value is not above the one before, and the
// value after each run is skipped so run lengths are independent, with
// P(r) = 1/r! - 1/(r+1)!; counts (n_run, the last cell for runs of n_run
// or more), expected counts and their multinomial covariance
// (n_run x n_run).
// Pairs: the pairs (x[i], x[i + lag]) taken so no value is used twice, in
// n_run^2 equal cells. D-square: the squared distance of two points of
// the unit square (4 values a pair), transformed by its distribution
// function, in n_run equal cells. Triplets: consecutive triples in n_run^3
// equal cells. expect receives the expected count of a cell of these.
struct Randomness {
  int test = 0;  // 1 runs up, 2 pairs, 3 d-square, 4 triplets
  int lag = 1;
  double *counts = nullptr, *expected = nullptr, *covariances = nullptr, *expect = nullptr;
  double *chi_squared = nullptr, *df = nullptr;
};
double randomness(const char *function, int n, const double *x, int n_run, Randomness &r);

// The distribution of Kolmogorov's D_n: P(D_n >= d), and Smirnov's
// one-sided P(D+_n >= d). D_n is exact (Marsaglia, Tsang and Wang's
// matrix) while n d < 100 and twice the one-sided tail where that is
// exact (n d^2 >= 18); between, the limiting distribution at
// (sqrt(n) + 0.12 + 0.11 / sqrt(n)) d, within about 1e-4 relative. The
// one-sided tail is Birnbaum and Tingey's exact sum.
double kolmogorov_sf(int n, double d);
double smirnov_sf(int n, double d);

}  // namespace imslx::nonparam

#endif
