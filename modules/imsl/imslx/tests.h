// Hypothesis tests of the statistics half.
#ifndef KWO_IMSLX_TESTS_H
#define KWO_IMSLX_TESTS_H

#include "imslx.h"

namespace imslx::tests {
// The chi-squared goodness-of-fit test of n observations (with optional
// frequencies) against a distribution function cdf, over ncat cells: cell k
// holds the values above cutpoint k - 1 and not above cutpoint k, the first
// and last open-ended. The cutpoints are the user's (ncat - 1, increasing),
// or ncat - 2 equal cells between given bounds plus the two open ends, or
// by default those making the cells equally probable under cdf (found by
// bisection). A cdf answer that is NaN stops the test (the caller's
// function failed); one outside [0, 1] or decreasing is refused.
struct ChiSquaredFit {
  double (*cdf)(double x, void *context) = nullptr;
  void *context = nullptr;
  int n = 0, ncat = 0;
  const double *x = nullptr;
  const double *frequencies = nullptr;  // n, or null for ones
  const double *cutpoints = nullptr;    // ncat - 1 user cutpoints, or null
  bool equal = false;                   // equal cells between lower and upper
  double lower = 0, upper = 0;
  double estimated = 0;                 // parameters estimated from the data
  // Results, each written when not null.
  double *counts = nullptr, *expected = nullptr, *cell_chi2 = nullptr;  // ncat each
  double *used_cutpoints = nullptr;                                     // ncat - 1
  double *summary = nullptr;  // degrees of freedom, chi-squared, p-value
};
// Answers the p-value, NaN after an error (reported, or the cdf's).
double chi_squared_fit(const char *function, ChiSquaredFit &t);
}  // namespace imslx::tests

#endif
