// Least-squares splines under constraints on values and derivatives: the
// coefficients minimise a quadratic in them under linear constraints,
// solved by NLopt's SLSQP with exact gradients.
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "spline.h"
#include "spline_impl.h"

namespace imslx {
namespace {

using namespace spline_detail;

// Fits a B-spline to weighted data by least squares while constraining its values and derivatives
// at given points. lsq_constrained checks the arguments, settles the knots and fills a
// ConstrainedLsq with a row of basis values per datum and a row of basis derivatives per
// constraint. solve_constrained then runs SLSQP on it: the first nhard constraints are imposed on
// the solver, the others enter the objective as a penalty. Hard rows must therefore come first,
// and the problem must stay in place during the solve, since the callbacks reach it through
// pointers.
const OptionSpec table[] = {{IMSL_NHARD, "i"}, {IMSL_SPLINE_ORDER, "i"}, {IMSL_SPLINE_KNOTS_OPT, "a"},
                            {IMSL_WEIGHTS, "a"}};

// The violation of soft constraint i (negative or 0 when met) and its sign
// of growth.
double violation(const ConstrainedLsq &p, size_t i, double v, double &sign) {
  // Type 1 asks for v = bl, 2 for v <= bu, 3 for v >= bl, 4 for both bounds. A side that does not
  // apply is -HUGE_VAL and so loses the comparison. With type 4, bounds 1 and 3 and v = 0.5, over
  // is -2.5 and under 0.5: the result is 0.5 with sign -1, as raising v lessens it.
  const int t = p.type[i];
  sign = 1;
  if (t == 1) {
    sign = v >= p.bl[i] ? 1 : -1;
    return std::fabs(v - p.bl[i]);
  }
  const double over = (t == 2 || t == 4) ? v - p.bu[i] : -HUGE_VAL;
  const double under = (t == 3 || t == 4) ? p.bl[i] - v : -HUGE_VAL;
  if (over >= under) return over;
  sign = -1;
  return under;
}

double objective(unsigned m, const double *x, double *grad, void *data) {
  const ConstrainedLsq &p = *static_cast<const ConstrainedLsq *>(data);
  double s = 0;
  if (grad) std::fill(grad, grad + m, 0.0);
  for (size_t i = 0; i < p.n; ++i) {
    double r = -p.f[i];
    for (size_t j = 0; j < p.m; ++j) r += p.a[i * p.m + j] * x[j];
    s += p.w[i] * r * r;
    if (grad)
      for (size_t j = 0; j < p.m; ++j) grad[j] += 2 * p.w[i] * r * p.a[i * p.m + j];
  }
  // Squaring the violation keeps the gradient continuous where a soft constraint starts to bind,
  // which a gradient-based solver needs; sign turns growth of the violation into growth of c_i x.
  for (size_t i = p.nhard; i < p.type.size(); ++i) {
    double sign = 1;
    const double v = violation(p, i, p.row(i, x), sign);
    if (v <= 0) continue;
    s += p.penalty * v * v;
    if (grad)
      for (size_t j = 0; j < p.m; ++j) grad[j] += 2 * p.penalty * v * sign * p.c[i * p.m + j];
  }
  return s;
}

// A one-sided constraint or an equality as the solver sees it; a type 4 row needs two, one per
// bound.
struct Hard {
  const ConstrainedLsq *p;
  size_t i;
  double bound, sign;  // sign (c_i x - bound) <= 0 (or = 0)
};

// Serves as the solver's callback and, with a null grad, as the check of the final point. A lower
// bound of 2 has sign -1 and gives 2 - c_i x, positive when violated.
double hard(unsigned m, const double *x, double *grad, void *data) {
  const Hard &h = *static_cast<const Hard *>(data);
  if (grad)
    for (size_t j = 0; j < m; ++j) grad[j] = h.sign * h.p->c[h.i * m + j];
  return h.sign * (h.p->row(h.i, x) - h.bound);
}

}  // namespace

namespace spline_detail {

// x is the starting point on entry and is overwritten even when the answer is No, so a caller who
// needs the start must keep a copy. status and worst are not set on Memory.
Solved solve_constrained(ConstrainedLsq &p, std::vector<double> &x, int max_evals, int &status, double &worst) {
  const unsigned m = static_cast<unsigned>(p.m);
  nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, m);
  if (!opt) return Solved::Memory;
  nlopt_set_min_objective(opt, objective, &p);
  std::vector<Hard> rows;
  // NLopt keeps the addresses of these elements, so the vector must not reallocate; two per hard
  // constraint is the most that is added.
  rows.reserve(2 * p.nhard);
  const double feas = 1e-10;
  for (size_t i = 0; i < p.nhard; ++i) {
    const int ty = p.type[i];
    if (ty == 1) {
      rows.push_back({&p, i, p.bl[i], 1});
      nlopt_add_equality_constraint(opt, hard, &rows.back(), feas);
      continue;
    }
    if (ty == 2 || ty == 4) {
      rows.push_back({&p, i, p.bu[i], 1});
      nlopt_add_inequality_constraint(opt, hard, &rows.back(), feas);
    }
    if (ty == 3 || ty == 4) {
      rows.push_back({&p, i, p.bl[i], -1});
      nlopt_add_inequality_constraint(opt, hard, &rows.back(), feas);
    }
  }
  nlopt_set_xtol_rel(opt, 1e-13);
  nlopt_set_maxeval(opt, max_evals);
  double fmin = 0;
  const nlopt_result res = nlopt_optimize(opt, x.data(), &fmin);
  nlopt_destroy(opt);
  status = static_cast<int>(res);
  worst = 0;
  double size = 0;
  // Violations are measured afresh at the final point: an equality counts in both directions, an
  // inequality only when positive.
  for (const Hard &h : rows) {
    const double v = hard(m, x.data(), nullptr, const_cast<Hard *>(&h));
    worst = std::fmax(worst, p.type[h.i] == 1 ? std::fabs(v) : v);
    size = std::fmax(size, std::fabs(h.bound));
  }
  // Stopping on round-off has a negative code but can still leave a usable point, so feasibility
  // decides. The tolerance grows with the largest bound: with bounds up to 4, a violation of 5e-7
  // passes. Limit is returned only for a point that passes this test.
  if ((res < 0 && res != NLOPT_ROUNDOFF_LIMITED) || !(worst <= 1e-7 * (1 + size))) return Solved::No;
  return res == NLOPT_MAXEVAL_REACHED ? Solved::Limit : Solved::Yes;
}

}  // namespace spline_detail

namespace {

// The k B-spline derivatives of order d at x (all m of them, most 0).
void derivative_row(int k, int m, const std::vector<double> &t, double x, int d, double *row) {
  // A spline whose only nonzero coefficient is a 1 at j is the j-th B-spline itself, so its
  // derivative is entry j of the row. On knot interval l only the B-splines l-k+1 to l can be
  // nonzero.
  std::vector<double> unit(static_cast<size_t>(m), 0.0);
  const int l = interval(k, m, t.data(), x);
  std::fill(row, row + m, 0.0);
  for (int j = l - k + 1; j <= l; ++j) {
    unit[static_cast<size_t>(j)] = 1;
    row[j] = spline_derivative(k, m, t.data(), unit.data(), x, d);
    unit[static_cast<size_t>(j)] = 0;
  }
}

template <typename T>
Imsl_spline_record<T> *lsq_constrained(const char *name, int n, const T *x, const T *f, int m, int ncon,
                                       const T *con, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  int k = 0;
  std::vector<int> idx;
  if (!order_of(o, name, n, k) || !sorted_data(name, n, x, idx)) return nullptr;
  const Word *hw = o.find(IMSL_NHARD);
  const long nhard = hw ? hw->i : ncon;
  if (m < k || m > n || m > 300 || ncon < 0 || nhard < 0 || nhard > ncon) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The spline space dimension must lie between the order, %d, and the number of data, %d (at most 300), "
           "and the number of hard constraints between 0 and the %d constraints.",
           k, n, ncon);
    return nullptr;
  }
  const double lo = static_cast<double>(x[idx.front()]), hi = static_cast<double>(x[idx.back()]);
  std::vector<double> t;
  if (const Word *kw = o.find(IMSL_SPLINE_KNOTS_OPT)) {
    if (!given_knots(name, static_cast<const T *>(kw->p), k, m, t)) return nullptr;
  } else {
    // Default knots are k copies of each end with evenly spaced ones between. With k = 4, m = 6
    // and data from 0 to 1, t[4] = 1/3 and t[5] = 2/3.
    t.assign(static_cast<size_t>(m + k), lo);
    for (int i = 0; i < k; ++i) t[static_cast<size_t>(m + i)] = hi;
    for (int i = k; i < m; ++i) t[static_cast<size_t>(i)] = lo + (hi - lo) * (i - k + 1) / (m - k + 1);
  }
  // The B-splines form a full basis only from t[k-1] to t[m], so data and constraint points
  // outside are refused.
  const double t0 = t[static_cast<size_t>(k - 1)], t1 = t[static_cast<size_t>(m)];
  if (lo < t0 || hi > t1) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The data must lie within the knots' span.");
    return nullptr;
  }
  ConstrainedLsq p;
  p.n = static_cast<size_t>(n);
  p.m = static_cast<size_t>(m);
  p.nhard = static_cast<size_t>(nhard);
  try {
    p.a.assign(p.n * p.m, 0.0);
    p.c.assign(static_cast<size_t>(ncon) * p.m, 0.0);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d data.", n);
    return nullptr;
  }
  p.f.resize(p.n);
  p.w.assign(p.n, 1.0);
  const Word *ww = o.find(IMSL_WEIGHTS);
  double wmax = 0;
  std::vector<double> b(static_cast<size_t>(k));
  for (size_t i = 0; i < p.n; ++i) {
    const double xi = static_cast<double>(x[i]);
    if (ww) p.w[i] = static_cast<double>(static_cast<const T *>(ww->p)[i]);
    if (!(p.w[i] >= 0) || !std::isfinite(p.w[i])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The weights must be finite and not negative; weight %zu is not.", i);
      return nullptr;
    }
    wmax = std::fmax(wmax, p.w[i]);
    p.f[i] = static_cast<double>(f[i]);
    const int l = interval(k, m, t.data(), xi);
    basis(k, t.data(), l, xi, b.data());
    for (int j = 0; j < k; ++j) p.a[i * p.m + static_cast<size_t>(l - k + 1 + j)] = b[static_cast<size_t>(j)];
  }
  // Scaling by the largest weight lets soft constraints outweigh the residuals whatever the scale
  // of the weights; all-zero weights fall back to 1e6.
  p.penalty = 1e6 * (wmax > 0 ? wmax : 1.0);
  for (int i = 0; i < ncon; ++i) {
    // A constraint is five numbers: point, derivative order, type, lower and upper bound. Only
    // bounds its type uses must be finite; type 1 takes its target from the lower one.
    const double cx = static_cast<double>(con[5 * i]), cd = static_cast<double>(con[5 * i + 1]);
    const double ct = static_cast<double>(con[5 * i + 2]);
    const double cl = static_cast<double>(con[5 * i + 3]), cu = static_cast<double>(con[5 * i + 4]);
    const bool good = std::isfinite(cx) && cx >= t0 && cx <= t1 && cd == std::floor(cd) && cd >= 0 && cd < k &&
                      (ct == 1 || ct == 2 || ct == 3 || ct == 4) && (ct == 2 || std::isfinite(cl)) &&
                      (ct == 1 || ct == 3 || std::isfinite(cu)) && (ct != 4 || cl <= cu);
    if (!good) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "Constraint %d is not valid: its point must lie within the knots' span, its derivative be 0 to %d, "
             "its type 1 to 4 and its bounds finite (lower at most upper).",
             i + 1, k - 1);
      return nullptr;
    }
    derivative_row(k, m, t, cx, static_cast<int>(cd), &p.c[static_cast<size_t>(i) * p.m]);
    p.type.push_back(static_cast<int>(ct));
    p.bl.push_back(cl);
    p.bu.push_back(cu);
  }
  std::vector<double> c(p.m, 0.0);
  int status = 0;
  double worst = 0;
  switch (solve_constrained(p, c, 20000, status, worst)) {
    case Solved::Memory:
      report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the solver.");
      return nullptr;
    case Solved::No:
      report(Half::Math, FATAL, code::MATH_INCONSISTENT_CONSTRAINTS, name,
             "No spline satisfies the hard constraints (SLSQP status %d, violation %g).", status, worst);
      return nullptr;
    case Solved::Limit:
      report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name,
             "The iteration limit was reached; the last iterate is returned.");
      break;
    case Solved::Yes: break;
  }
  auto *r = new_record<T>(k, m, t, c);
  if (!r) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the spline.");
  return r;
}

}  // namespace

Imsl_f_spline *imsl_f_spline_lsq_constrained(int n, const float *x, const float *f, int m, int ncon,
                                             const float *constraints, OptionList options) {
  return lsq_constrained("imsl_f_spline_lsq_constrained", n, x, f, m, ncon, constraints, options);
}
Imsl_d_spline *imsl_d_spline_lsq_constrained(int n, const double *x, const double *f, int m, int ncon,
                                             const double *constraints, OptionList options) {
  return lsq_constrained("imsl_d_spline_lsq_constrained", n, x, f, m, ncon, constraints, options);
}

}  // namespace imslx
