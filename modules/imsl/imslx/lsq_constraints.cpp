// Constrained linear least squares on NLopt's SLSQP: the objective
// |a x - b|^2 / 2 and the constraints are linear, with exact gradients.
#include "lsq_constraints.h"

#include <nlopt.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "linear.h"

namespace {

using imslx::Half;

// Solves the constrained fit in double whatever the caller's precision. The solver copies the
// caller's arrays into one Problem, describes each constraint side by a Row pointing back to it,
// and hands NLopt the two callbacks, which read those structs through void pointers. Problem and
// rows must therefore stay alive and unmoved until the optimiser returns. The answer is then
// checked against the same rows before it is converted back, and an outer wrapper turns a failed
// allocation into a reported error.
struct Problem {
  int m, n;
  std::vector<double> a, b, c;
};
// One side of one constraint in the form NLopt wants, value <= 0 or value = 0. A two-sided
// constraint needs two rows with the same i, so i indexes c and con_type, not the vector of rows.
struct Row {
  const Problem *p;
  int i;
  double bound;
  double sign;  // +1: c_i x - bound <= 0 (or = 0); -1: bound - c_i x <= 0
};

// NLopt passes a null grad when it wants the value alone. The gradient is summed row by row, so it
// has to be zeroed first.
double objective(unsigned n, const double *x, double *grad, void *data) {
  const Problem *p = static_cast<const Problem *>(data);
  double f = 0;
  if (grad)
    for (unsigned j = 0; j < n; ++j) grad[j] = 0;
  for (int i = 0; i < p->m; ++i) {
    double r = -p->b[static_cast<size_t>(i)];
    for (unsigned j = 0; j < n; ++j) r += p->a[static_cast<size_t>(i) * n + j] * x[j];
    // The factor 0.5 makes the gradient simply the sum of r times the row. Row (1, 2) with b = 3
    // at x = (2, 2) gives r = 3, adds 4.5 to f and (3, 6) to grad.
    f += 0.5 * r * r;
    if (grad)
      for (unsigned j = 0; j < n; ++j) grad[j] += r * p->a[static_cast<size_t>(i) * n + j];
  }
  return f;
}

// The sign multiplies value and gradient alike, so both describe the same function. For 1 <= c_i x
// <= 4 with c_i x = 6, the upper row gives 6 - 4 = 2, a violation, and the lower row gives 1 - 6 =
// -5, which is satisfied.
double constraint(unsigned n, const double *x, double *grad, void *data) {
  const Row *r = static_cast<const Row *>(data);
  double v = -r->bound;
  for (unsigned j = 0; j < n; ++j) {
    const double cij = r->p->c[static_cast<size_t>(r->i) * n + j];
    v += cij * x[j];
    if (grad) grad[j] = r->sign * cij;
  }
  return r->sign * v;
}

// NaN is not finite either, so it also counts as no bound.
bool absent(double bound) { return !std::isfinite(bound) || std::fabs(bound) >= 1e30; }

template <typename T>
T *solve(const char *name, int m, int n, int ncon, const T *a, const T *b, const T *c, const T *bl, const T *bu,
         const int *con_type, const T *xlb, const T *xub, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"},
                                            {IMSL_RESIDUAL_USER, "a"},
                                            {IMSL_REL_FCN_TOL, "r"},
                                            {IMSL_ABS_FCN_TOL, "r"},
                                            {IMSL_ITMAX, "i"}};
  // The count 5 is the length of the table and must change with it. The letter of each entry goes
  // with the member read later: r with ->r, i with ->i, a with ->p.
  imslx::Options o(Half::Math, name, table, 5, options);
  if (!o.ok()) return nullptr;
  // The constraint arrays may be null when ncon is 0; the bounds on x are required even if each
  // one is absent.
  if (m < 1 || n < 1 || ncon < 0 || !a || !b || !xlb || !xub || (ncon > 0 && (!c || !bl || !bu || !con_type))) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The problem sizes (%d rows, %d unknowns, %d constraints) or its arrays are not valid.", m, n, ncon);
    return nullptr;
  }
  // Checked before any row is built, since a type outside 0 to 3 would match no branch below and
  // its constraint would be dropped silently.
  for (int i = 0; i < ncon; ++i)
    if (con_type[i] < 0 || con_type[i] > 3) {
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                    "The type %d of constraint %d is not 0, 1, 2 or 3.", con_type[i], i + 1);
      return nullptr;
    }
  const imslx::Word *rel = o.find(IMSL_REL_FCN_TOL), *abs_tol = o.find(IMSL_ABS_FCN_TOL), *it = o.find(IMSL_ITMAX),
                    *xw = o.find(IMSL_RETURN_USER), *rw = o.find(IMSL_RESIDUAL_USER);
  // With no constraints c may be null; a then stands in as a valid pointer for an empty range, so
  // nothing is read from it.
  Problem p{m, n, std::vector<double>(a, a + static_cast<size_t>(m) * n), std::vector<double>(b, b + m),
            std::vector<double>(c ? c : a, (c ? c : a) + static_cast<size_t>(ncon) * n)};
  std::vector<Row> rows;
  // NLopt keeps the addresses of the rows, so the vector must not reallocate while it grows. Two
  // rows per constraint is the most the loop below adds.
  rows.reserve(static_cast<size_t>(2 * ncon));
  nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n));
  nlopt_set_min_objective(opt, objective, &p);
  const double feas = 1e-10;
  for (int i = 0; i < ncon; ++i) {
    const int t = con_type[i];
    if (t == 0) {
      // An equality takes its value from bl and leaves bu unread.
      rows.push_back({&p, i, static_cast<double>(bl[i]), 1});
      nlopt_add_equality_constraint(opt, constraint, &rows.back(), feas);
      continue;
    }
    if (t == 1 || t == 3) {
      rows.push_back({&p, i, static_cast<double>(bu[i]), 1});
      nlopt_add_inequality_constraint(opt, constraint, &rows.back(), feas);
    }
    if (t == 2 || t == 3) {
      rows.push_back({&p, i, static_cast<double>(bl[i]), -1});
      nlopt_add_inequality_constraint(opt, constraint, &rows.back(), feas);
    }
  }
  std::vector<double> lo(static_cast<size_t>(n)), hi(static_cast<size_t>(n)), x(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    lo[static_cast<size_t>(j)] = absent(xlb[j]) ? -HUGE_VAL : static_cast<double>(xlb[j]);
    hi[static_cast<size_t>(j)] = absent(xub[j]) ? HUGE_VAL : static_cast<double>(xub[j]);
    // Starts at the point nearest 0 within the bounds: 2 for [2, 5], -1 for [-3, -1], and 0 when
    // both are absent.
    x[static_cast<size_t>(j)] = std::fmin(std::fmax(0.0, lo[static_cast<size_t>(j)]), hi[static_cast<size_t>(j)]);
  }
  nlopt_set_lower_bounds(opt, lo.data());
  nlopt_set_upper_bounds(opt, hi.data());
  // A tolerance of 0 or less takes the default.
  nlopt_set_xtol_rel(opt, rel && rel->r > 0 ? rel->r : 1e-12);
  // Without this call NLopt makes no test on the absolute change of the objective.
  if (abs_tol && abs_tol->r > 0) nlopt_set_ftol_abs(opt, abs_tol->r);
  nlopt_set_maxeval(opt, it ? static_cast<int>(it->i) : 1000);
  double fmin = 0;
  const nlopt_result res = nlopt_optimize(opt, x.data(), &fmin);
  nlopt_destroy(opt);
  // Feasibility, judged on the answer itself.
  double worst = 0;
  // A negative value of an inequality is slack, so only positive values raise worst; an equality
  // is violated in either direction, hence the absolute value.
  for (const Row &r : rows) {
    const double v = constraint(static_cast<unsigned>(n), x.data(), nullptr, const_cast<Row *>(&r));
    const bool eq = con_type[r.i] == 0;
    worst = std::fmax(worst, eq ? std::fabs(v) : v);
  }
  // The allowance grows with the objective: a minimum of 3 permits a violation of 4e-6. It is
  // wider than the 1e-10 given to NLopt, so small rounding in the answer does not reject it.
  const double scale = 1e-6 * (1 + std::fabs(fmin));
  // SLSQP often ends "limited by roundoff" at the solution: the
  // feasibility of the answer decides.
  if ((res < 0 && res != NLOPT_ROUNDOFF_LIMITED) || !(worst <= scale)) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_INCONSISTENT_CONSTRAINTS, name,
                  "No solution satisfies the constraints (SLSQP status %d, violation %g).", static_cast<int>(res),
                  worst);
    return nullptr;
  }
  // This status is positive, so it passes the test above, and the warning is given only for a
  // point that meets the constraints.
  if (res == NLOPT_MAXEVAL_REACHED)
    imslx::report(Half::Math, imslx::WARNING, imslx::code::MATH_NO_CONVERGENCE, name,
                  "The iteration limit was reached; the last iterate is returned.");
  // Without a caller's buffer the result comes from malloc and belongs to the caller.
  T *out = xw ? static_cast<T *>(xw->p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!out) return nullptr;
  for (int j = 0; j < n; ++j) out[j] = static_cast<T>(x[static_cast<size_t>(j)]);
  // The residual is formed from the double x, before the rounding to T that the returned values go
  // through.
  if (rw) {
    T *r = static_cast<T *>(rw->p);
    for (int i = 0; i < m; ++i) {
      double v = p.b[static_cast<size_t>(i)];
      for (int j = 0; j < n; ++j) v -= p.a[static_cast<size_t>(i) * n + j] * x[static_cast<size_t>(j)];
      r[i] = static_cast<T>(v);
    }
  }
  return out;
}

// The vectors in solve can throw; catching here means a failed allocation reaches the caller as a
// report and a null result, not as an exception.
template <typename T>
T *guarded(const char *name, int m, int n, int ncon, const T *a, const T *b, const T *c, const T *bl, const T *bu,
           const int *t, const T *xlb, const T *xub, imslx::OptionList options) {
  try {
    return solve(name, m, n, ncon, a, b, c, bl, bu, t, xlb, xub, options);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

}  // namespace

float *imsl_f_lin_lsq_lin_constraints(int nra, int nca, int ncon, const float *a, const float *b, const float *c,
                                      const float *bl, const float *bu, const int *con_type, const float *xlb,
                                      const float *xub, imslx::OptionList options) {
  return guarded("imsl_f_lin_lsq_lin_constraints", nra, nca, ncon, a, b, c, bl, bu, con_type, xlb, xub, options);
}
double *imsl_d_lin_lsq_lin_constraints(int nra, int nca, int ncon, const double *a, const double *b, const double *c,
                                       const double *bl, const double *bu, const int *con_type, const double *xlb,
                                       const double *xub, imslx::OptionList options) {
  return guarded("imsl_d_lin_lsq_lin_constraints", nra, nca, ncon, a, b, c, bl, bu, con_type, xlb, xub, options);
}
