// What the spline families of the layer share: the B-spline basis, knot
// checks, band solvers and the one-block records.
#ifndef KWO_IMSLX_SPLINE_IMPL_H
#define KWO_IMSLX_SPLINE_IMPL_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "spline.h"

namespace imslx {
namespace spline_detail {

// The order given by IMSL_SPLINE_ORDER (4 when absent), checked: 1 to n.
bool order_of(const Options &o, const char *name, int n, int &k);
// The indices of x in increasing order; false (reported) when two abscissae
// coincide or one is not finite.
template <typename T>
bool sorted_data(const char *name, int n, const T *x, std::vector<int> &idx);
// The default knots of order k on the sorted abscissae xs.
void default_knots(int k, const std::vector<double> &xs, std::vector<double> &t);
// The knot interval l (k - 1 <= l <= n - 1) holding x.
int interval(int k, int n, const double *t, double x);
// The k B-splines not vanishing on interval l at x: b[j] is B_{l-k+1+j}.
void basis(int k, const double *t, int l, double x, double *b);
// Solves a band system in place (see spline.cpp); false when singular.
bool solve_banded(int n, int kl, int ku, std::vector<double> &a, std::vector<double> &rhs);
// The given knots (n + k), checked: finite, nondecreasing, none more than k
// times.
template <typename T>
bool given_knots(const char *name, const T *given, int k, int n, std::vector<double> &t);
template <typename T>
Imsl_spline_record<T> *new_record(int k, int n, const std::vector<double> &t, const std::vector<double> &c);

// Least squares under linear constraints: minimise sum_i w_i (a_i x -
// f_i)^2 plus penalty times the squared violation of each soft constraint,
// the first nhard constraints held exactly. Constraint i is row c_i x: 1
// equal to bl_i, 2 at most bu_i, 3 at least bl_i, 4 between them.
struct ConstrainedLsq {
  size_t n = 0, m = 0;
  std::vector<double> a, f, w;  // design rows (n by m), data, weights
  std::vector<double> c;        // constraint rows (one per constraint, m each)
  std::vector<int> type;
  std::vector<double> bl, bu;
  size_t nhard = 0;
  double penalty = 0;
  double row(size_t i, const double *x) const {
    double v = 0;
    for (size_t j = 0; j < m; ++j) v += c[i * m + j] * x[j];
    return v;
  }
};
enum class Solved { Yes, Limit, No, Memory };
// Solves it by NLopt's SLSQP from x (the start; the answer on return) in at
// most max_evals evaluations: Yes, Limit (the evaluations ran out, the hard
// constraints hold), No (they do not hold: SLSQP's status and the largest
// violation in status and worst) or Memory.
Solved solve_constrained(ConstrainedLsq &p, std::vector<double> &x, int max_evals, int &status, double &worst);

// The value at x of the derivative IMSL_SPLINE_DERIV asks for (0 when
// absent; orders above k give 0 through at(x, k)), or with IMSL_SPLINE_GRID
// the values at its points written to its results (answer 0), from at(x,
// m). A negative order is reported (answer 0).
template <typename T, typename F>
T evaluate_1d(const char *name, const Options &o, int k, T x, F &&at) {
  const Word *dw = o.find(IMSL_SPLINE_DERIV);
  const long m = dw ? dw->i : 0;
  if (m < 0) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The order of the derivative must not be negative; it is %ld.", m);
    return 0;
  }
  const int mm = m > k ? k : static_cast<int>(m);
  if (const Word *g = o.find(IMSL_SPLINE_GRID)) {
    const T *xs = static_cast<const T *>(g[1].p);
    T *out = static_cast<T *>(g[2].p);
    for (long i = 0; i < g[0].i; ++i) out[i] = static_cast<T>(at(static_cast<double>(xs[i]), mm));
    return 0;
  }
  return static_cast<T>(at(static_cast<double>(x), mm));
}

// One malloc'd block holding a record R (a spline or piecewise-polynomial
// record of d domain dimensions and one target dimension) and its arrays:
// per dimension order, count of coefficients and length of the knot (or
// breakpoint) sequence, the d sequences and one coefficient array of
// n_coef values, all zeroed. Null when memory is short.
template <typename R, typename T>
R *alloc_record(int d, const int *order, const int *num_coef, const int *num_knots, long n_coef) {
  size_t n_seq = 0;
  for (int i = 0; i < d; ++i) n_seq += static_cast<size_t>(num_knots[i]);
  const size_t head = sizeof(R), ints = 3 * sizeof(int) * static_cast<size_t>(d);
  const size_t ptrs = (static_cast<size_t>(d) + 1) * sizeof(T *);
  const size_t at_ptrs = (head + ints + alignof(T *) - 1) / alignof(T *) * alignof(T *);
  const size_t at_vals = (at_ptrs + ptrs + alignof(T) - 1) / alignof(T) * alignof(T);
  const size_t n_vals = n_seq + static_cast<size_t>(n_coef);
  auto *base = static_cast<unsigned char *>(std::calloc(1, at_vals + sizeof(T) * n_vals));
  if (!base) return nullptr;
  auto *r = reinterpret_cast<R *>(base);
  int *iv = reinterpret_cast<int *>(base + head);
  T **pv = reinterpret_cast<T **>(base + at_ptrs);
  T *vals = reinterpret_cast<T *>(base + at_vals);
  r->domain_dim = d;
  r->target_dim = 1;
  r->order = iv;
  r->num_coef = iv + d;
  int *seq_len = iv + 2 * d;
  for (int i = 0; i < d; ++i) {
    iv[i] = order[i];
    iv[d + i] = num_coef[i];
    seq_len[i] = num_knots[i];
  }
  T *p = vals;
  for (int i = 0; i < d; ++i) {
    pv[i] = p;
    p += num_knots[i];
  }
  pv[d] = p;
  R::set_arrays(r, seq_len, pv, pv + d);
  return r;
}

}  // namespace spline_detail
}  // namespace imslx

#endif
