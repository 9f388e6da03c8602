// Exact tests of two-way contingency tables: the conditional probability of
// every table with the observed margins is prod(r!) prod(c!) / (N! prod(n!));
// the p-value sums the tables no more probable than the observed one
// (relative tolerance 1e-7, so rounding never splits equal tables).
#ifndef KWO_IMSLX_EXACT_H
#define KWO_IMSLX_EXACT_H

#include "imslx.h"

namespace imslx::exact {

// Counts of an nrow x ncol table (row-major), checked and rounded.
struct Result {
  double p_value = 0;    // the exact (or approximate) p-value
  double p_table = 0;    // the probability of the observed table
  double check = 0;      // 1 minus the probability summed over every table visited
  bool approximated = false;
  long largest = 0;      // the most past-path values one node held (network)
};

// Full enumeration of the tables. Answers false after an error (reported).
bool enumeration(const char *function, int nrow, int ncol, const double *table, Result &r);

// The network algorithm: the columns are stages, a node the multiset of
// row totals still to fill, and the paths into a node are merged by their
// probability so far. Limits: at most max_nodes nodes in a stage and
// max_values past values in a node (a fatal error beyond). Unless exact is
// set, a table whose expected counts meet Cochran's rule (at least percent
// of the cells expect `expect` or more, and none less than emin) gets
// Pearson's chi-squared p-value instead.
struct Network {
  double expect = 5, percent = 80, emin = 1;
  long max_nodes = 1L << 20, max_values = 1L << 20;
  bool exact = false;
};
bool network(const char *function, int nrow, int ncol, const double *table, const Network &opt, Result &r);

}  // namespace imslx::exact

#endif
