// Analyses of variance and multiple comparisons, with the studentized
// range distribution (our own: GSL and Boost have none).
#ifndef KWO_IMSLX_ANOVA_H
#define KWO_IMSLX_ANOVA_H

#include "imslx.h"

namespace imslx::anova {
enum : int {
  CONFIDENCE = 18000,         // address: the level of the intervals, percent (default 95)
  ANOVA_TABLE_USER = 10090,   // address: the 15 values of the analysis of variance
  ONE_AT_A_TIME = 16057,      // address: each comparison's rows, below
  BONFERRONI = 16058,
  DUNN_SIDAK = 16059,
  TUKEY = 16061,              // Tukey-Kramer, by the studentized range
  SCHEFFE = 14440,
  GROUP_COUNTS_USER = 12100,  // address: n_groups ints, the observations used
  GROUP_MEANS_USER = 12120,   // address: n_groups means
  GROUP_STD_DEVS_USER = 12140,  // address: n_groups standard deviations
  ALPHA = 10070,              // real: the significance level of the comparisons (default 0.01)
  RETURN_USER = 14280,
  MODEL_ORDER = 13210,        // int: the highest order of the effects tested (factorial)
  MEANS_USER = 13130,         // address: the subgroup means (factorial, below)
  TEST_EFFECTS_USER = 14980,  // address: per effect: degrees of freedom, SS, F, p-value
  PURE_ERROR = 15620,         // the last subscript indexes replicates
  POOL_INTERACTIONS = 13980,  // the effects above the model order make the error (the default)
  NESTED_CONFIDENCE = 10860,  // real: the level of the variance components' intervals, percent
  VARIANCE_COMPONENTS = 15320,  // address: per source (the factors, then the error) 9 values:
                                // df, SS, MS, F, p-value, the component's estimate, its percent
                                // of their sum, its lower and upper confidence limits
  EMS = 11360,                // address: the expected mean squares' coefficients, source after
                              // source, of the components of that source and the ones below it
  Y_MEANS = 30034,            // address: the grand mean, then the means of the groups of each
                              // factor in turn, in the order of the data
  MODEL = 20100,              // int: 0 the unrestricted mixed model (default), 1 the restricted one
};
// The studentized range distribution of the range of k normal means over
// an independent scale estimate with df degrees of freedom (df <= 0 or
// infinite for a known scale).
double studentized_range_P(double q, double k, double df);
double studentized_range_Pinv(double p, double k, double df);
}  // namespace imslx::anova

// One-way analysis of variance of n_groups groups (n[g] observations each,
// y group after group; NaN values left out): answers the p-value of F.
// The comparisons (n_groups (n_groups - 1) / 2 rows of: group i, group j
// (numbered from 1), the difference of their means, its lower and upper
// confidence limits) for the pairs in the order (1,2), (1,3), ..., (2,3), ...
float imsls_f_anova_oneway(int n_groups, const int *n, const float *y, imslx::OptionList options);
double imsls_d_anova_oneway(int n_groups, const int *n, const double *y, imslx::OptionList options);

// The Student-Newman-Keuls test of n_groups means with a common standard
// error on df degrees of freedom: RETURN_USER receives n_groups - 1
// values; the i-th is the size of the largest set of consecutive means (in
// increasing order) starting at the i-th smallest that is declared equal
// and not inside a set starting earlier, 0 otherwise.
float *imsls_f_multiple_comparisons(int n_groups, const float *means, int df, float std_error, imslx::OptionList options);
double *imsls_d_multiple_comparisons(int n_groups, const double *means, int df, double std_error,
                                     imslx::OptionList options);

// Analysis of a balanced complete factorial design with n_subscripts
// subscripts of n_levels levels each (y in lexicographic order, the last
// subscript varying fastest). With PURE_ERROR the last subscript indexes
// replicates and every effect of the others up to the model order (default
// all) is tested against the within-cell error; otherwise every subscript
// is a factor, the effects up to the model order (default n_subscripts -
// 1) are tested and the higher ones pooled into the error. Effects come in
// order of size, then lexicographically. MEANS_USER receives the means of
// every subgroup: (L_1 + 1) x ... x (L_m + 1) values over the factors
// (the replicate subscript excluded), level L_k standing for all levels of
// factor k. Answers the p-value of the model's F.
float imsls_f_anova_factorial(int n_subscripts, const int *n_levels, const float *y, imslx::OptionList options);
double imsls_d_anova_factorial(int n_subscripts, const int *n_levels, const double *y, imslx::OptionList options);

// The nested random-effects analysis of n_factors factors, each nested in
// the one before: with equal_option 1, n_levels holds the levels of the
// first factor, the levels of each factor within one of the one before,
// and the observations per last-factor group (balanced); with 0 it holds
// the levels of the first factor, then, group after group and factor after
// factor, the number of groups (or, for the last factor, observations)
// within each group. The components are the analysis-of-variance estimates
// from the expected mean squares (negative estimates kept); F tests each
// factor's mean square against the next one's; the intervals are
// Satterthwaite's (chi-squared for the error). NaN in y is refused.
// Answers the p-value of the first factor's F.
float imsls_f_anova_nested(int n_factors, int equal_option, const int *n_levels, const float *y, imslx::OptionList options);
double imsls_d_anova_nested(int n_factors, int equal_option, const int *n_levels, const double *y,
                            imslx::OptionList options);
// The analysis of a balanced complete design of n_factors crossed factors
// (y one response per cell, lexicographic, the last factor fastest) under a
// model of n_effects effects, each a set of factors (numbered from 1;
// factors_per_effect[e] of them in index_factors, effect after effect).
// An effect is random when one of its factors is (index_random, numbered
// from 1). Each pure interaction of the factors belongs to the smallest
// model effect holding its factors (an effect holding a factor that no
// smaller effect holds is nested in the others: B(A) is the effect {A, B}
// without a B effect); the pure interactions no effect holds make the
// error. The expected mean squares follow the unrestricted (MODEL 0) or
// restricted (MODEL 1) mixed model; an effect's F divides its mean square
// by the combination of mean squares with the same expectation but its own
// term, with Satterthwaite's degrees of freedom (F and p NaN when none
// exists). Options: NESTED_CONFIDENCE (10860), MODEL, ANOVA_TABLE_USER
// (the effects, the error and the total: df, SS, MS, F, p-value each),
// VARIANCE_COMPONENTS (the random effects then the error, 9 values each as
// for nested designs), EMS ((n_effects + 1) squared: the coefficient of
// each effect's term, then the error's, in each source's expected mean
// square; a fixed effect's own term is its quadratic form), Y_MEANS (the
// subgroup means as MEANS_USER of factorial designs). Answers the first
// effect's p-value.
float imsls_f_anova_balanced(int n_factors, const int *n_levels, const float *y, int n_random, const int *index_random,
                             int n_effects, const int *factors_per_effect, const int *index_factors,
                             imslx::OptionList options);
double imsls_d_anova_balanced(int n_factors, const int *n_levels, const double *y, int n_random,
                              const int *index_random, int n_effects, const int *factors_per_effect,
                              const int *index_factors, imslx::OptionList options);

namespace imslx::anova {
// The number of values of n_levels an equal_option and n_levels describe
// (reading only what it needs, at most `have` values), the observations
// and the groups of every factor; false when they are not a valid design.
bool nested_sizes(int n_factors, int equal_option, const int *n_levels, long have, long *n_values, long *n_obs,
                  long *n_groups);
}  // namespace imslx::anova

#endif
