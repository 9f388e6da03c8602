// Linear programs on GLPK, quadratic and nonlinear programs on NLopt's SLSQP,
// and nonlinear least squares by a projected Levenberg-Marquardt method.
#include "program.h"

#include <glpk.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_linalg.h>
#include <nlopt.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imslx {
namespace {

constexpr double kNoBound = 1e30;  // a bound this large (or larger) means none

template <typename T>
constexpr double epsilon() {
  return sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
}

template <typename T>
double real_at(const Options &o, int code, double dflt) {
  const Word *w = o.find(code);
  return w ? static_cast<double>(*static_cast<const T *>(w->p)) : dflt;
}
long int_or(const Options &o, int code, long dflt) {
  const Word *w = o.find(code);
  return w ? w->i : dflt;
}
template <typename P>
P *address(const Options &o, int code) {
  const Word *w = o.find(code);
  return w ? static_cast<P *>(w->p) : nullptr;
}

void illegal(const char *function, const char *text) {
  report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, function, "%s", text);
}
void no_memory(const char *function) {
  report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, function, "Not enough memory.");
}
void user_failed(const char *function) {
  report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, function,
         "The user function returned a value that is not finite, or said it could not be evaluated.");
}

// The result array: the caller's (IMSL_RETURN_USER) or a new one.
template <typename T>
T *result_array(const Options &o, int n) {
  if (T *p = address<T>(o, IMSL_RETURN_USER)) return p;
  return static_cast<T *>(std::malloc(sizeof(T) * static_cast<std::size_t>(n)));
}

template <typename T>
bool all_finite(const T *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(static_cast<double>(p[i]))) return false;
  return true;
}

// ---- Linear programs ----

// GLPK reports misuse through its error hook and must then not return into
// the library: the hook jumps back to the solve, which frees GLPK's
// environment. Only GLPK's own C frames lie between, and the inputs are
// checked first, so the hook is a last line of defence.
extern "C" void glpk_error_hook(void *info) { std::longjmp(*static_cast<std::jmp_buf *>(info), 1); }

struct LpProblem {
  int m, n;
  std::vector<int> type;          // per row, 0 to 3
  std::vector<double> a, b, bu, c, lo, hi;  // lo/hi: +-HUGE_VAL when none
  long max_itn;
};
struct LpAnswer {
  std::vector<double> x, dual;
  double obj = 0;
  int ret = 0, status = 0;
};

// Answers false when GLPK raised an error.
bool glpk_solve(const LpProblem &p, LpAnswer &r) {
  std::vector<int> ia(1), ja(1);
  std::vector<double> ar(1);
  for (int i = 0; i < p.m; ++i)
    for (int j = 0; j < p.n; ++j) {
      const double v = p.a[static_cast<std::size_t>(i) * p.n + j];
      if (v != 0) ia.push_back(i + 1), ja.push_back(j + 1), ar.push_back(v);
    }
  r.x.assign(static_cast<std::size_t>(p.n), 0);
  r.dual.assign(static_cast<std::size_t>(p.m), 0);
  static std::jmp_buf env;
  glp_prob *volatile lp = nullptr;
  if (setjmp(env)) {
    glp_error_hook(nullptr, nullptr);
    glp_free_env();
    return false;
  }
  glp_error_hook(glpk_error_hook, &env);
  glp_term_out(GLP_OFF);
  lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  glp_add_rows(lp, p.m);
  glp_add_cols(lp, p.n);
  for (int i = 0; i < p.m; ++i) {
    const double b = p.b[i];
    switch (p.type[i]) {
      case 0: glp_set_row_bnds(lp, i + 1, GLP_FX, b, b); break;
      case 1: glp_set_row_bnds(lp, i + 1, GLP_UP, 0, b); break;
      case 2: glp_set_row_bnds(lp, i + 1, GLP_LO, b, 0); break;
      default: glp_set_row_bnds(lp, i + 1, b == p.bu[i] ? GLP_FX : GLP_DB, b, p.bu[i]); break;
    }
  }
  for (int j = 0; j < p.n; ++j) {
    const double lo = p.lo[j], hi = p.hi[j];
    const bool has_lo = std::isfinite(lo), has_hi = std::isfinite(hi);
    const int kind = has_lo && has_hi ? (lo == hi ? GLP_FX : GLP_DB) : has_lo ? GLP_LO : has_hi ? GLP_UP : GLP_FR;
    glp_set_col_bnds(lp, j + 1, kind, has_lo ? lo : 0, has_hi ? hi : 0);
    glp_set_obj_coef(lp, j + 1, p.c[j]);
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  parm.it_lim = static_cast<int>(std::min<long>(p.max_itn, 2147483647L));
  r.ret = glp_simplex(lp, &parm);
  r.status = glp_get_status(lp);
  r.obj = glp_get_obj_val(lp);
  for (int j = 0; j < p.n; ++j) r.x[j] = glp_get_col_prim(lp, j + 1);
  for (int i = 0; i < p.m; ++i) r.dual[i] = glp_get_row_dual(lp, i + 1);
  glp_delete_prob(lp);
  glp_error_hook(nullptr, nullptr);
  return true;
}

template <typename T>
T *lin_prog(const char *name, int m, int n, const T *a, const T *b, const T *c, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_LP_MAX_ITN, "i"}, {IMSL_CONSTR_TYPE, "a"},
                                     {IMSL_UPPER_LIMIT, "a"}, {IMSL_LOWER_BOUND, "a"}, {IMSL_UPPER_BOUND, "a"},
                                     {IMSL_DUAL, "a"},        {IMSL_OBJ, "a"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (m < 1 || n < 1) return illegal(name, "There must be at least one constraint and one variable."), nullptr;
  const std::size_t um = static_cast<std::size_t>(m), un = static_cast<std::size_t>(n);
  LpProblem p{m, n, std::vector<int>(um, 0), std::vector<double>(a, a + um * un), std::vector<double>(b, b + um),
              std::vector<double>(um, 0), std::vector<double>(c, c + un), std::vector<double>(un, 0),
              std::vector<double>(un, HUGE_VAL), int_or(o, IMSL_LP_MAX_ITN, 10000)};
  if (!all_finite(a, um * un) || !all_finite(b, um) || !all_finite(c, un) || p.max_itn < 1)
    return illegal(name, "A, b and c must be finite and the iteration limit positive."), nullptr;
  if (const int *t = address<int>(o, IMSL_CONSTR_TYPE))
    for (std::size_t i = 0; i < um; ++i) {
      if (t[i] < 0 || t[i] > 3) return illegal(name, "A constraint type must be 0, 1, 2 or 3."), nullptr;
      p.type[i] = t[i];
    }
  const T *bu = address<const T>(o, IMSL_UPPER_LIMIT);
  for (std::size_t i = 0; i < um; ++i)
    if (p.type[i] == 3) {
      if (!bu) return illegal(name, "Range constraints (type 3) need the upper limits."), nullptr;
      p.bu[i] = bu[i];
      if (!(p.bu[i] >= p.b[i]) || !std::isfinite(p.bu[i]))
        return illegal(name, "The upper limit of a range constraint must be finite and at least its b."), nullptr;
    }
  if (const T *lo = address<const T>(o, IMSL_LOWER_BOUND))
    for (std::size_t j = 0; j < un; ++j) p.lo[j] = lo[j] >= kNoBound ? -HUGE_VAL : lo[j];
  if (const T *hi = address<const T>(o, IMSL_UPPER_BOUND))
    for (std::size_t j = 0; j < un; ++j) p.hi[j] = hi[j] <= -kNoBound ? HUGE_VAL : hi[j];
  for (std::size_t j = 0; j < un; ++j) {
    if (std::isnan(p.lo[j]) || std::isnan(p.hi[j]) || p.lo[j] == HUGE_VAL || p.hi[j] == -HUGE_VAL)
      return illegal(name, "A bound on a variable is not a number."), nullptr;
    if (p.lo[j] > p.hi[j]) {
      report(Half::Math, FATAL, code::MATH_PROB_INFEASIBLE, name,
             "The lower bound of variable %zu is above its upper bound.", j + 1);
      return nullptr;
    }
  }
  LpAnswer r;
  if (!glpk_solve(p, r)) {
    report(Half::Math, FATAL, code::MATH_NO_PROGRESS, name, "The simplex solver rejected the problem.");
    return nullptr;
  }
  // Proven outcomes of a finished run (a run cut short by the iteration
  // limit hands back its last point below).
  if (r.ret == 0 && (r.status == GLP_NOFEAS || r.status == GLP_INFEAS)) {
    report(Half::Math, FATAL, code::MATH_PROB_INFEASIBLE, name, "The problem has no feasible point.");
    return nullptr;
  }
  if (r.ret == 0 && r.status == GLP_UNBND) {
    report(Half::Math, FATAL, code::MATH_PROB_UNBOUNDED, name, "The objective is unbounded below.");
    return nullptr;
  }
  T *x = result_array<T>(o, n);
  if (!x) return no_memory(name), nullptr;
  for (std::size_t j = 0; j < un; ++j) x[j] = static_cast<T>(r.x[j]);
  if (T *d = address<T>(o, IMSL_DUAL))
    for (std::size_t i = 0; i < um; ++i) d[i] = static_cast<T>(r.dual[i]);
  if (T *obj = address<T>(o, IMSL_OBJ)) *obj = static_cast<T>(r.obj);
  if (r.ret == GLP_EITLIM)
    report(Half::Math, FATAL, code::MATH_TOO_MANY_ITN, name,
           "The maximum number of iterations, %ld, was reached; the last point is returned.", p.max_itn);
  else if (r.ret != 0 || r.status != GLP_OPT)
    report(Half::Math, FATAL, code::MATH_NO_PROGRESS, name, "The simplex method stopped without an optimum.");
  return x;
}

// ---- SLSQP problems ----

// Bounds from xlb/xub by ibtype; |bound| >= 1e30 means none.
template <typename T>
bool bounds_by_type(const char *name, int n, int ibtype, const T *xlb, const T *xub, std::vector<double> &lo,
                    std::vector<double> &hi) {
  const std::size_t un = static_cast<std::size_t>(n);
  lo.assign(un, -HUGE_VAL);
  hi.assign(un, HUGE_VAL);
  for (std::size_t j = 0; j < un; ++j) {
    switch (ibtype) {
      case 0: lo[j] = xlb[j], hi[j] = xub[j]; break;
      case 1: lo[j] = 0; break;
      case 2: hi[j] = 0; break;
      case 3: lo[j] = xlb[0], hi[j] = xub[0]; break;
      default: return illegal(name, "The bound type must be 0, 1, 2 or 3."), false;
    }
    if (lo[j] <= -kNoBound) lo[j] = -HUGE_VAL;
    if (hi[j] >= kNoBound) hi[j] = HUGE_VAL;
    if (std::isnan(lo[j]) || std::isnan(hi[j]) || lo[j] > hi[j])
      return illegal(name, "Each lower bound must be a number at most its upper bound."), false;
  }
  return true;
}

struct Slsqp {
  nlopt_opt opt = nullptr;
  explicit Slsqp(int n) : opt(nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n))) {}
  ~Slsqp() {
    if (opt) nlopt_destroy(opt);
  }
  Slsqp(const Slsqp &) = delete;
  Slsqp &operator=(const Slsqp &) = delete;
};

// Linear rows for NLopt: sign * (a_i x - b_i) <= 0 (or = 0).
struct LinearRows {
  const double *a, *b;
  int n;
  double sign;
  static void eval(unsigned m, double *out, unsigned n, const double *x, double *grad, void *p) {
    const LinearRows &r = *static_cast<const LinearRows *>(p);
    for (unsigned i = 0; i < m; ++i) {
      const double *ai = r.a + static_cast<std::size_t>(i) * n;
      double s = -r.b[i];
      for (unsigned j = 0; j < n; ++j) s += ai[j] * x[j];
      out[i] = r.sign * s;
      if (grad)
        for (unsigned j = 0; j < n; ++j) grad[static_cast<std::size_t>(i) * n + j] = r.sign * ai[j];
    }
  }
};

// Largest violation of the rows (equality for the first meq; sign * (ax-b)
// <= 0 for the others) at x.
double violation(const std::vector<double> &a, const std::vector<double> &b, int meq, int n, double sign,
                 const std::vector<double> &x) {
  double worst = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    double s = -b[i];
    for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
    worst = std::max(worst, static_cast<int>(i) < meq ? std::fabs(s) : sign * s);
  }
  return worst;
}

// Least-squares multipliers: lambda minimising |grad + sum lambda_k c_k|
// for the columns c_k (n each).
std::vector<double> multipliers(const std::vector<double> &grad, const std::vector<std::vector<double>> &cols) {
  const std::size_t n = grad.size(), k = cols.size();
  std::vector<double> lambda(k, 0);
  if (k == 0) return lambda;
  // Rows: max(n, k) so SVD's M >= N holds; extra rows stay zero.
  const std::size_t rows = std::max(n, k);
  gsl_matrix *A = gsl_matrix_calloc(rows, k);
  gsl_matrix *V = gsl_matrix_alloc(k, k);
  gsl_vector *S = gsl_vector_alloc(k), *work = gsl_vector_alloc(k), *rhs = gsl_vector_calloc(rows),
             *sol = gsl_vector_alloc(k);
  if (A && V && S && work && rhs && sol) {
    for (std::size_t c = 0; c < k; ++c)
      for (std::size_t r = 0; r < n; ++r) gsl_matrix_set(A, r, c, cols[c][r]);
    for (std::size_t r = 0; r < n; ++r) gsl_vector_set(rhs, r, -grad[r]);
    if (gsl_linalg_SV_decomp(A, V, S, work) == GSL_SUCCESS) {
      const double smax = gsl_vector_get(S, 0);
      for (std::size_t i = 0; i < k; ++i)
        if (gsl_vector_get(S, i) <= 1e-12 * smax) gsl_vector_set(S, i, 0);
      if (gsl_linalg_SV_solve(A, V, S, rhs, sol) == GSL_SUCCESS)
        for (std::size_t c = 0; c < k; ++c) lambda[c] = gsl_vector_get(sol, c);
    }
  }
  gsl_matrix_free(A);
  gsl_matrix_free(V);
  gsl_vector_free(S);
  gsl_vector_free(work);
  gsl_vector_free(rhs);
  gsl_vector_free(sol);
  return lambda;
}

// Runs SLSQP from x and classifies the outcome: 0 converged, 1 a limit
// reached, 2 stopped by the objective (a failed user value or its own
// evaluation limit), 3 no feasible progress.
int run_slsqp(nlopt_opt opt, std::vector<double> &x) {
  double f = 0;
  const nlopt_result res = nlopt_optimize(opt, x.data(), &f);
  if (res == NLOPT_FORCED_STOP) return 2;
  if (res == NLOPT_MAXEVAL_REACHED || res == NLOPT_MAXTIME_REACHED) return 1;
  if (res > 0 || res == NLOPT_ROUNDOFF_LIMITED) return 0;
  return 3;
}

// ---- Quadratic programs ----

struct Quadratic {
  const std::vector<double> *g, *h;
  int n;
  static double eval(unsigned n, const double *x, double *grad, void *p) {
    const Quadratic &q = *static_cast<const Quadratic *>(p);
    double f = 0;
    for (unsigned i = 0; i < n; ++i) {
      double hx = 0;
      for (unsigned j = 0; j < n; ++j) hx += (*q.h)[i * n + j] * x[j];
      f += (*q.g)[i] * x[i] + 0.5 * x[i] * hx;
      if (grad) grad[i] = (*q.g)[i] + hx;
    }
    return f;
  }
};

// The smallest eigenvalue of the symmetric h (n by n).
double smallest_eigenvalue(std::vector<double> h, int n) {
  gsl_matrix_view H = gsl_matrix_view_array(h.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  gsl_vector *eval = gsl_vector_alloc(static_cast<std::size_t>(n));
  gsl_eigen_symm_workspace *w = gsl_eigen_symm_alloc(static_cast<std::size_t>(n));
  double lo = NAN;
  if (eval && w && gsl_eigen_symm(&H.matrix, eval, w) == GSL_SUCCESS) lo = gsl_vector_min(eval);
  gsl_vector_free(eval);
  gsl_eigen_symm_free(w);
  return lo;
}

template <typename T>
T *quadratic_prog(const char *name, int m, int n, int meq, const T *a_, const T *b_, const T *g_, const T *h_,
                  OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"}, {IMSL_ADD_TO_DIAG_H, "a"}, {IMSL_DUAL, "a"}, {IMSL_OBJ, "a"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (n < 1 || m < 0 || meq < 0 || meq > m)
    return illegal(name, "n must be positive and 0 <= meq <= m."), nullptr;
  const std::size_t um = static_cast<std::size_t>(m), un = static_cast<std::size_t>(n);
  std::vector<double> a(a_, a_ + um * un), b(b_, b_ + um), g(g_, g_ + un), h(h_, h_ + un * un);
  if (!all_finite(a.data(), a.size()) || !all_finite(b.data(), um) || !all_finite(g.data(), un) ||
      !all_finite(h.data(), h.size()))
    return illegal(name, "A, b, g and h must be finite."), nullptr;
  // Use the symmetric part of h.
  for (std::size_t i = 0; i < un; ++i)
    for (std::size_t j = 0; j < i; ++j) h[i * un + j] = h[j * un + i] = (h[i * un + j] + h[j * un + i]) / 2;
  const double lo = smallest_eigenvalue(h, n);
  if (std::isnan(lo)) return no_memory(name), nullptr;
  double hmax = 0;
  for (double v : h) hmax = std::max(hmax, std::fabs(v));
  double added = 0;
  const double floor = std::sqrt(DBL_EPSILON) * std::max(hmax, 1.0);
  if (lo < floor) {
    added = floor - lo;
    for (std::size_t i = 0; i < un; ++i) h[i * un + i] += added;
  }
  Slsqp s(n);
  if (!s.opt) return no_memory(name), nullptr;
  Quadratic q{&g, &h, n};
  LinearRows eq{a.data(), b.data(), n, 1.0};
  LinearRows ge{a.data() + static_cast<std::size_t>(meq) * un, b.data() + meq, n, -1.0};
  std::vector<double> tol(um, 1e-12);
  nlopt_set_min_objective(s.opt, Quadratic::eval, &q);
  if (meq > 0) nlopt_add_equality_mconstraint(s.opt, static_cast<unsigned>(meq), LinearRows::eval, &eq, tol.data());
  if (m > meq)
    nlopt_add_inequality_mconstraint(s.opt, static_cast<unsigned>(m - meq), LinearRows::eval, &ge, tol.data());
  nlopt_set_ftol_rel(s.opt, 1e-15);
  nlopt_set_xtol_rel(s.opt, 1e-15);
  nlopt_set_maxeval(s.opt, 200 + 50 * (n + m));
  std::vector<double> x(un, 0);
  const int outcome = run_slsqp(s.opt, x);
  // Rows are a x = b (equality) and a x >= b: violation with sign -1.
  const double viol = violation(a, b, meq, n, -1.0, x);
  double bmax = 1;
  for (double v : b) bmax = std::max(bmax, std::fabs(v));
  if (outcome == 3 || viol > 1e-6 * bmax) {
    report(Half::Math, FATAL, code::MATH_INCONSISTENT_CONSTRAINTS, name, "The constraints are inconsistent.");
    return nullptr;
  }
  T *xr = result_array<T>(o, n);
  if (!xr) return no_memory(name), nullptr;
  for (std::size_t j = 0; j < un; ++j) xr[j] = static_cast<T>(x[j]);
  if (T *w = address<T>(o, IMSL_ADD_TO_DIAG_H)) *w = static_cast<T>(added);
  if (T *w = address<T>(o, IMSL_OBJ)) *w = static_cast<T>(Quadratic::eval(static_cast<unsigned>(n), x.data(), nullptr, &q));
  if (T *d = address<T>(o, IMSL_DUAL)) {
    // grad f = sum lambda_i a_i over the active rows (lambda >= 0 for a
    // row a x >= b).
    std::vector<double> grad(un);
    Quadratic::eval(static_cast<unsigned>(n), x.data(), grad.data(), &q);
    std::vector<std::vector<double>> cols;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < um; ++i) {
      double s = -b[i];
      for (std::size_t j = 0; j < un; ++j) s += a[i * un + j] * x[j];
      if (static_cast<int>(i) < meq || std::fabs(s) <= 1e-8 * std::max(1.0, std::fabs(b[i]))) {
        std::vector<double> col(un);
        for (std::size_t j = 0; j < un; ++j) col[j] = -a[i * un + j];
        cols.push_back(col);
        which.push_back(i);
      }
    }
    const std::vector<double> lambda = multipliers(grad, cols);
    for (std::size_t i = 0; i < um; ++i) d[i] = 0;
    for (std::size_t k = 0; k < which.size(); ++k) d[which[k]] = static_cast<T>(lambda[k]);
  }
  if (added > 0)
    report(Half::Math, WARNING, code::MATH_NOT_POSITIVE_DEFINITE, name,
           "The Hessian is not positive definite; %g was added to its diagonal.", added);
  return xr;
}

// ---- Objective functions with differences ----

// A user objective and its gradient in the caller's precision, counted; the
// first value that cannot be used stops the run.
template <typename T>
struct Objective {
  int n;
  std::vector<double> lo, hi;
  std::vector<T> xt, gt;
  long calls = 0, max_calls = 0;
  bool failed = false, limit = false;
  nlopt_opt opt = nullptr;
  double step = 0;       // relative difference step
  double taubnd = 0;     // how far a difference point may cross a bound
  int difftype = 2;      // 1 forward, 2 central, 3 fourth order
  std::vector<double> xscale;

  bool stop() {
    if (opt) nlopt_force_stop(opt);
    return false;
  }
  void load(const double *x) {
    for (int j = 0; j < n; ++j) xt[j] = static_cast<T>(x[j]);
  }
  // The value of a component (which = -1: the plain objective).
  template <typename F>
  double value(F &&eval, const double *x) {
    if (failed) return NAN;
    if (max_calls > 0 && calls >= max_calls) {
      limit = true;
      stop();
      return NAN;
    }
    load(x);
    ++calls;
    double v = 0;
    if (!eval(xt.data(), &v) || !std::isfinite(v)) {
      failed = true;
      stop();
      return NAN;
    }
    return v;
  }
  // The gradient by differences of eval.
  template <typename F>
  void differences(F &&eval, const double *x, double *g) {
    std::vector<double> y(x, x + n);
    for (int j = 0; j < n && !failed && !limit; ++j) {
      const double xj = x[j];
      double h = step * std::max(std::fabs(xj), 1 / xscale[j]);
      volatile double up = xj + h;
      h = up - xj;
      const bool fwd_ok = xj + (difftype == 3 ? 2 : 1) * h <= hi[j] + taubnd;
      const bool back_ok = xj - (difftype == 3 ? 2 : 1) * h >= lo[j] - taubnd;
      auto at = [&](double t) {
        y[j] = xj + t;
        const double v = value(eval, y.data());
        y[j] = xj;
        return v;
      };
      if (difftype == 1 || !(fwd_ok && back_ok)) {
        // One-sided, towards the side the bounds allow.
        const double d = fwd_ok ? h : -h;
        g[j] = (at(d) - value(eval, x)) / d;
      } else if (difftype == 2) {
        g[j] = (at(h) - at(-h)) / (2 * h);
      } else {
        g[j] = (8 * (at(h) - at(-h)) - (at(2 * h) - at(-2 * h))) / (12 * h);
      }
    }
  }
};

// ---- Linearly constrained minimisation ----

template <typename T>
struct MinConGen {
  Objective<T> obj;
  void (*fcn)(int, T *, T *);
  void (*grad)(int, T *, T *);
  bool eval(T *x, double *v) {
    T r = static_cast<T>(NAN);
    fcn(obj.n, x, &r);
    *v = static_cast<double>(r);
    return true;
  }
  static double f(unsigned n, const double *x, double *g, void *p) {
    MinConGen &m = *static_cast<MinConGen *>(p);
    auto e = [&](T *xt, double *v) { return m.eval(xt, v); };
    const double v = m.obj.value(e, x);
    if (g && !m.obj.failed && !m.obj.limit) {
      if (m.grad) {
        m.obj.load(x);
        m.grad(m.obj.n, m.obj.xt.data(), m.obj.gt.data());
        for (unsigned j = 0; j < n; ++j) {
          g[j] = static_cast<double>(m.obj.gt[j]);
          if (!std::isfinite(g[j])) m.obj.failed = true;
        }
        if (m.obj.failed) m.obj.stop();
      } else {
        m.obj.differences(e, x, g);
      }
    }
    return v;
  }
};

template <typename T>
T *min_con_gen_lin(const char *name, void (*fcn)(int, T *, T *), int nvar, int ncon, int neq, const T *a_,
                   const T *b_, const T *xlb, const T *xub, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_RETURN_USER, "a"},
                                     {IMSL_PROG_XGUESS, "a"},
                                     {IMSL_PROG_MAX_FCN, "i"},
                                     {IMSL_TOLERANCE_ADR, "a"},
                                     {IMSL_ACTIVE_CONSTRAINTS_USER, "a"},
                                     {IMSL_NUMBER_ACTIVE_CONSTRAINTS, "a"},
                                     {IMSL_LAGRANGE_MULTIPLIERS_USER, "a"},
                                     {IMSL_OBJ, "a"},
                                     {IMSL_GRADIENT, "f"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const double eps = epsilon<T>();
  const double tol = real_at<T>(o, IMSL_TOLERANCE_ADR, std::sqrt(eps));
  const long max_fcn = int_or(o, IMSL_PROG_MAX_FCN, 400);
  if (nvar < 1 || ncon < 0 || neq < 0 || neq > ncon || !(tol > 0) || max_fcn < 1)
    return illegal(name, "nvar and the evaluation limit must be positive, 0 <= neq <= ncon and the tolerance "
                         "positive."), nullptr;
  const std::size_t un = static_cast<std::size_t>(nvar), uc = static_cast<std::size_t>(ncon);
  std::vector<double> a(a_, a_ + uc * un), b(b_, b_ + uc);
  if (!all_finite(a.data(), a.size()) || !all_finite(b.data(), uc))
    return illegal(name, "A and b must be finite."), nullptr;
  MinConGen<T> mc{};
  mc.fcn = fcn;
  if (const Word *w = o.find(IMSL_GRADIENT)) mc.grad = reinterpret_cast<void (*)(int, T *, T *)>(w->f);
  Objective<T> &ob = mc.obj;
  ob.n = nvar;
  if (!bounds_by_type<T>(name, nvar, 0, xlb, xub, ob.lo, ob.hi)) return nullptr;
  ob.xt.resize(un);
  ob.gt.resize(un);
  ob.xscale.assign(un, 1.0);
  ob.max_calls = max_fcn;
  ob.step = std::cbrt(eps);
  std::vector<double> x(un);
  const T *guess = address<const T>(o, IMSL_PROG_XGUESS);
  for (std::size_t j = 0; j < un; ++j) {
    double v = guess ? static_cast<double>(guess[j])
                     : (std::isfinite(ob.lo[j]) && std::isfinite(ob.hi[j])
                            ? (ob.lo[j] + ob.hi[j]) / 2
                            : std::isfinite(ob.lo[j]) ? ob.lo[j] : std::isfinite(ob.hi[j]) ? ob.hi[j] : 0);
    x[j] = std::min(ob.hi[j], std::max(ob.lo[j], v));
  }
  Slsqp s(nvar);
  if (!s.opt) return no_memory(name), nullptr;
  ob.opt = s.opt;
  LinearRows eq{a.data(), b.data(), nvar, 1.0};
  LinearRows le{a.data() + static_cast<std::size_t>(neq) * un, b.data() + neq, nvar, 1.0};
  std::vector<double> ctol(uc, tol * 1e-3);
  nlopt_set_min_objective(s.opt, MinConGen<T>::f, &mc);
  if (neq > 0) nlopt_add_equality_mconstraint(s.opt, static_cast<unsigned>(neq), LinearRows::eval, &eq, ctol.data());
  if (ncon > neq)
    nlopt_add_inequality_mconstraint(s.opt, static_cast<unsigned>(ncon - neq), LinearRows::eval, &le, ctol.data());
  nlopt_set_lower_bounds(s.opt, ob.lo.data());
  nlopt_set_upper_bounds(s.opt, ob.hi.data());
  nlopt_set_xtol_rel(s.opt, tol);
  nlopt_set_ftol_rel(s.opt, tol * tol);
  const int outcome = run_slsqp(s.opt, x);
  if (ob.failed) return user_failed(name), nullptr;
  double bmax = 1;
  for (double v : b) bmax = std::max(bmax, std::fabs(v));
  if (outcome == 3 && violation(a, b, neq, nvar, 1.0, x) > std::sqrt(tol) * bmax) {
    report(Half::Math, FATAL, code::MATH_INCONSISTENT_CONSTRAINTS, name, "The constraints are inconsistent.");
    return nullptr;
  }
  T *xr = result_array<T>(o, nvar);
  if (!xr) return no_memory(name), nullptr;
  for (std::size_t j = 0; j < un; ++j) xr[j] = static_cast<T>(x[j]);
  // Final value and gradient at the answer (outside the evaluation limit).
  ob.max_calls = 0;
  ob.opt = nullptr;
  std::vector<double> grad(un, 0);
  const double fx = MinConGen<T>::f(static_cast<unsigned>(nvar), x.data(), grad.data(), &mc);
  if (ob.failed) return user_failed(name), nullptr;
  if (T *w = address<T>(o, IMSL_OBJ)) *w = static_cast<T>(fx);
  int *iact = address<int>(o, IMSL_ACTIVE_CONSTRAINTS_USER);
  int *nact = address<int>(o, IMSL_NUMBER_ACTIVE_CONSTRAINTS);
  T *lag = address<T>(o, IMSL_LAGRANGE_MULTIPLIERS_USER);
  if (iact || nact || lag) {
    // Active: equality rows, inequality rows within the tolerance, and
    // bounds x sits on. Constraints as c(x) <= 0: a x - b, xlb - x, x - xub.
    std::vector<int> index;
    std::vector<std::vector<double>> cols;
    const double near = std::sqrt(tol);
    for (std::size_t i = 0; i < uc; ++i) {
      double sres = -b[i];
      for (std::size_t j = 0; j < un; ++j) sres += a[i * un + j] * x[j];
      if (static_cast<int>(i) < neq || std::fabs(sres) <= near * std::max(1.0, std::fabs(b[i]))) {
        index.push_back(static_cast<int>(i) + 1);
        cols.emplace_back(a.begin() + static_cast<long>(i * un), a.begin() + static_cast<long>((i + 1) * un));
      }
    }
    for (std::size_t j = 0; j < un; ++j) {
      const double scale = near * std::max(1.0, std::fabs(x[j]));
      for (int side = 0; side < 2; ++side) {
        const double bound = side == 0 ? ob.lo[j] : ob.hi[j];
        if (!std::isfinite(bound) || std::fabs(x[j] - bound) > scale) continue;
        index.push_back(ncon + static_cast<int>(j) + 1 + (side == 0 ? 0 : nvar));
        std::vector<double> col(un, 0);
        col[j] = side == 0 ? -1 : 1;
        cols.push_back(col);
      }
    }
    const std::vector<double> lambda = multipliers(grad, cols);
    if (nact) *nact = static_cast<int>(index.size());
    for (std::size_t k = 0; k < index.size(); ++k) {
      if (iact) iact[k] = index[k];
      if (lag) lag[k] = static_cast<T>(lambda[k]);
    }
  }
  if (ob.limit || outcome == 1)
    report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, name,
           "The maximum number of function evaluations, %ld, was reached; the last point is returned.", max_fcn);
  return xr;
}

// ---- General nonlinear programs ----

template <typename T>
struct Nlp {
  Objective<T> obj;
  void (*fcn)(int, T *, int, T *, int *);
  void (*grad)(int, T *, int, T *);
  int m = 0, meq = 0;
  // The value of component which (0 the objective, 1..m the constraints).
  double component(int which, const double *x) {
    auto e = [&](T *xt, double *v) {
      T r = static_cast<T>(NAN);
      int flag = 0;
      fcn(obj.n, xt, which, &r, &flag);
      *v = static_cast<double>(r);
      return flag == 0;
    };
    return obj.value(e, x);
  }
  void gradient(int which, const double *x, double *g) {
    if (obj.failed || obj.limit) {
      for (int j = 0; j < obj.n; ++j) g[j] = NAN;
      return;
    }
    if (grad) {
      obj.load(x);
      grad(obj.n, obj.xt.data(), which, obj.gt.data());
      for (int j = 0; j < obj.n; ++j) {
        g[j] = static_cast<double>(obj.gt[j]);
        if (!std::isfinite(g[j])) obj.failed = true;
      }
      if (obj.failed) obj.stop();
      return;
    }
    auto e = [&](T *xt, double *v) {
      T r = static_cast<T>(NAN);
      int flag = 0;
      fcn(obj.n, xt, which, &r, &flag);
      *v = static_cast<double>(r);
      return flag == 0;
    };
    obj.differences(e, x, g);
  }
  static double f(unsigned, const double *x, double *g, void *p) {
    Nlp &q = *static_cast<Nlp *>(p);
    const double v = q.component(0, x);
    if (g) q.gradient(0, x, g);
    return v;
  }
  // NLopt wants c(x) <= 0 (or = 0): -g_j for the inequalities g_j >= 0.
  template <bool Equal>
  static void constraints(unsigned k, double *out, unsigned n, const double *x, double *grad, void *p) {
    Nlp &q = *static_cast<Nlp *>(p);
    const int first = Equal ? 1 : q.meq + 1;
    const double sign = Equal ? 1 : -1;
    for (unsigned i = 0; i < k; ++i) {
      out[i] = sign * q.component(first + static_cast<int>(i), x);
      if (grad) {
        q.gradient(first + static_cast<int>(i), x, grad + static_cast<std::size_t>(i) * n);
        for (unsigned j = 0; j < n; ++j) grad[static_cast<std::size_t>(i) * n + j] *= sign;
      }
    }
  }
};

template <typename T>
T *constrained_nlp(const char *name, void (*fcn)(int, T *, int, T *, int *), int m, int meq, int n, int ibtype,
                   const T *xlb, const T *xub, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"}, {IMSL_PROG_XGUESS, "a"}, {IMSL_PROG_XSCALE, "a"}, {IMSL_DIFFTYPE, "i"},
      {IMSL_EPSDIF_ADR, "a"},  {IMSL_EPSFCN_ADR, "a"},  {IMSL_TAUBND_ADR, "a"},  {IMSL_DEL0_ADR, "a"},
      {IMSL_SMALLW_ADR, "a"},  {IMSL_DELMIN_ADR, "a"},  {IMSL_SCFMAX_ADR, "a"},  {IMSL_TAU0_ADR, "a"},
      {IMSL_NLP_ITMAX, "i"},   {IMSL_OBJ, "a"},         {IMSL_GRADIENT, "f"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const double eps = epsilon<T>();
  const long difftype = int_or(o, IMSL_DIFFTYPE, 1), itmax = int_or(o, IMSL_NLP_ITMAX, 200);
  const double epsdif = real_at<T>(o, IMSL_EPSDIF_ADR, eps), epsfcn = real_at<T>(o, IMSL_EPSFCN_ADR, eps);
  const double taubnd = real_at<T>(o, IMSL_TAUBND_ADR, 1.0), delmin = real_at<T>(o, IMSL_DELMIN_ADR, std::sqrt(eps));
  bool bad = n < 1 || m < 0 || meq < 0 || meq > m || difftype < 1 || difftype > 3 || itmax < 1 ||
             !(epsdif > 0) || !(epsfcn > 0) || !(taubnd > 0) || !(delmin > 0);
  for (int code : {IMSL_DEL0_ADR, IMSL_SMALLW_ADR, IMSL_SCFMAX_ADR, IMSL_TAU0_ADR})
    bad = bad || !(real_at<T>(o, code, 1.0) > 0);
  if (bad)
    return illegal(name, "n and the iteration limit must be positive, 0 <= meq <= m, the difference type 1, 2 or "
                         "3 and the tolerances positive."), nullptr;
  const std::size_t un = static_cast<std::size_t>(n);
  Nlp<T> q{};
  q.fcn = fcn;
  q.m = m;
  q.meq = meq;
  if (const Word *w = o.find(IMSL_GRADIENT)) q.grad = reinterpret_cast<void (*)(int, T *, int, T *)>(w->f);
  Objective<T> &ob = q.obj;
  ob.n = n;
  if (!bounds_by_type<T>(name, n, ibtype, xlb, xub, ob.lo, ob.hi)) return nullptr;
  ob.xt.resize(un);
  ob.gt.resize(un);
  ob.xscale.assign(un, 1.0);
  if (const T *xs = address<const T>(o, IMSL_PROG_XSCALE))
    for (std::size_t j = 0; j < un; ++j) {
      if (!(xs[j] > 0)) return illegal(name, "The scales of x must be positive."), nullptr;
      ob.xscale[j] = 1 / static_cast<double>(xs[j]);  // typical size: 1/xscale in the step rule
    }
  ob.difftype = static_cast<int>(difftype);
  // The step balances truncation and the error of the values (epsfcn).
  const double order = difftype == 1 ? 2.0 : difftype == 2 ? 3.0 : 5.0;
  ob.step = std::max(epsdif, std::pow(std::max(epsfcn, eps), 1 / order));
  ob.taubnd = taubnd;
  std::vector<double> x(un, 0);
  const T *guess = address<const T>(o, IMSL_PROG_XGUESS);
  for (std::size_t j = 0; j < un; ++j) {
    const double v = guess ? static_cast<double>(guess[j]) : 0;
    x[j] = std::min(ob.hi[j], std::max(ob.lo[j], v));
  }
  Slsqp s(n);
  if (!s.opt) return no_memory(name), nullptr;
  ob.opt = s.opt;
  std::vector<double> ctol(static_cast<std::size_t>(m) + 1, delmin);
  nlopt_set_min_objective(s.opt, Nlp<T>::f, &q);
  if (meq > 0)
    nlopt_add_equality_mconstraint(s.opt, static_cast<unsigned>(meq), Nlp<T>::template constraints<true>, &q,
                                   ctol.data());
  if (m > meq)
    nlopt_add_inequality_mconstraint(s.opt, static_cast<unsigned>(m - meq), Nlp<T>::template constraints<false>,
                                     &q, ctol.data());
  nlopt_set_lower_bounds(s.opt, ob.lo.data());
  nlopt_set_upper_bounds(s.opt, ob.hi.data());
  nlopt_set_xtol_rel(s.opt, std::sqrt(eps) * 1e-2);
  nlopt_set_ftol_rel(s.opt, eps * 10);
  nlopt_set_maxeval(s.opt, static_cast<int>(std::min<long>(itmax, 1000000)));
  const int outcome = run_slsqp(s.opt, x);
  if (ob.failed) return user_failed(name), nullptr;
  // Feasibility at the answer.
  ob.opt = nullptr;
  double worst = 0;
  for (int j = 1; j <= m && !ob.failed; ++j) {
    const double g = q.component(j, x.data());
    worst = std::max(worst, j <= meq ? std::fabs(g) : -g);
  }
  if (ob.failed) return user_failed(name), nullptr;
  const double fx = q.component(0, x.data());
  if (ob.failed) return user_failed(name), nullptr;
  T *xr = result_array<T>(o, n);
  if (!xr) return no_memory(name), nullptr;
  for (std::size_t j = 0; j < un; ++j) xr[j] = static_cast<T>(x[j]);
  if (T *w = address<T>(o, IMSL_OBJ)) *w = static_cast<T>(fx);
  if (worst > std::sqrt(delmin)) {
    report(Half::Math, FATAL, code::MATH_INCONSISTENT_CONSTRAINTS, name,
           "No point satisfying the constraints was found; the last point violates them by %g.", worst);
  } else if (outcome == 1) {
    report(Half::Math, WARNING, code::MATH_TOO_MANY_ITN, name,
           "The maximum number of iterations, %ld, was reached; the last point is returned.", itmax);
  } else if (outcome == 3) {
    report(Half::Math, WARNING, code::MATH_NO_PROGRESS, name,
           "The search stopped without further progress; the last point is returned.");
  }
  return xr;
}

// ---- Nonlinear least squares ----

template <typename T>
struct LeastSquares {
  void (*fcn)(int, int, T *, T *);
  void (*jac)(int, int, T *, T *);
  int m, n;
  std::vector<T> xt, ft, jt;
  long fcalls = 0, jcalls = 0;
  bool failed = false;
  bool residuals(const std::vector<double> &x, std::vector<double> &f) {
    for (int j = 0; j < n; ++j) xt[j] = static_cast<T>(x[j]);
    ++fcalls;
    fcn(m, n, xt.data(), ft.data());
    for (int i = 0; i < m; ++i) {
      f[i] = static_cast<double>(ft[i]);
      if (!std::isfinite(f[i])) failed = true;
    }
    return !failed;
  }
};

// Solves the symmetric positive definite system a x = r in place (r gets
// x); false when a is not positive definite.
bool cholesky_solve(std::vector<double> &a, std::vector<double> &r, std::size_t k) {
  if (k == 0) return true;
  gsl_matrix_view A = gsl_matrix_view_array(a.data(), k, k);
  gsl_vector_view R = gsl_vector_view_array(r.data(), k);
  gsl_error_handler_t *old = gsl_set_error_handler_off();
  const int st = gsl_linalg_cholesky_decomp1(&A.matrix);
  const int st2 = st == GSL_SUCCESS ? gsl_linalg_cholesky_svx(&A.matrix, &R.vector) : st;
  gsl_set_error_handler(old);
  return st2 == GSL_SUCCESS;
}

template <typename T>
T *least_squares(const char *name, void (*fcn)(int, int, T *, T *), int m, int n, int ibtype, const T *xlb,
                 const T *xub, bool bounded, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"},         {IMSL_PROG_XGUESS, "a"},        {IMSL_PROG_XSCALE, "a"},
      {IMSL_LSQ_FSCALE, "a"},          {IMSL_LSQ_STEP_TOL_ADR, "a"},   {IMSL_LSQ_REL_FCN_TOL_ADR, "a"},
      {IMSL_LSQ_MAX_STEP_ADR, "a"},    {IMSL_ABS_FCN_TOL_ADR, "a"},    {IMSL_LSQ_GRAD_TOL_ADR, "a"},
      {IMSL_INIT_TRUST_REGION_ADR, "a"}, {IMSL_TOLERANCE_ADR, "a"},    {IMSL_LSQ_GOOD_DIGIT, "i"},
      {IMSL_LSQ_MAX_ITN, "i"},         {IMSL_MAX_JACOBIAN, "i"},       {IMSL_PROG_MAX_FCN, "i"},
      {IMSL_INTERN_SCALE, ""},         {IMSL_JTJ_INVERSE_USER, "a"},   {IMSL_FVEC_USER, "a"},
      {IMSL_RANK, "a"},                {IMSL_FJAC_USER, "a"},          {IMSL_JACOBIAN, "f"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const double eps = epsilon<T>();
  const long digits = int_or(o, IMSL_LSQ_GOOD_DIGIT, sizeof(T) == 4 ? 6 : 15);
  const long max_itn = int_or(o, IMSL_LSQ_MAX_ITN, 100), max_fcn = int_or(o, IMSL_PROG_MAX_FCN, 400);
  const long max_jac = int_or(o, IMSL_MAX_JACOBIAN, 400);
  const double grad_tol = real_at<T>(o, IMSL_LSQ_GRAD_TOL_ADR, sizeof(T) == 4 ? std::sqrt(eps) : std::cbrt(eps));
  const double step_tol = real_at<T>(o, IMSL_LSQ_STEP_TOL_ADR, std::pow(eps, 2.0 / 3));
  const double rel_tol = real_at<T>(o, IMSL_LSQ_REL_FCN_TOL_ADR, std::max(1e-20, std::pow(eps, 2.0 / 3)));
  const double abs_tol = real_at<T>(o, IMSL_ABS_FCN_TOL_ADR, std::max(1e-20, eps * eps));
  const double rank_tol = real_at<T>(o, IMSL_TOLERANCE_ADR, 100 * eps);
  const double trust0 = real_at<T>(o, IMSL_INIT_TRUST_REGION_ADR, -1);
  const double max_step_given = real_at<T>(o, IMSL_LSQ_MAX_STEP_ADR, -1);
  const bool intern_scale = o.find(IMSL_INTERN_SCALE) != nullptr;
  const bool bad = m < 1 || n < 1 || m < n || digits < 1 || max_itn < 1 || max_fcn < 1 || max_jac < 1 ||
                   !(grad_tol >= 0 && step_tol >= 0 && rel_tol >= 0 && abs_tol >= 0 && rank_tol >= 0) ||
                   (o.find(IMSL_INIT_TRUST_REGION_ADR) && !(trust0 > 0)) ||
                   (o.find(IMSL_LSQ_MAX_STEP_ADR) && !(max_step_given > 0));
  if (bad)
    return illegal(name, "n must be positive and at most m, the limits and digits positive, the tolerances not "
                         "negative, the trust region and maximum step positive."), nullptr;
  const std::size_t um = static_cast<std::size_t>(m), un = static_cast<std::size_t>(n);
  std::vector<double> lo(un, -HUGE_VAL), hi(un, HUGE_VAL);
  if (bounded && !bounds_by_type<T>(name, n, ibtype, xlb, xub, lo, hi)) return nullptr;
  std::vector<double> xs(un, 1.0), fs(um, 1.0);
  if (const T *p = address<const T>(o, IMSL_PROG_XSCALE))
    for (std::size_t j = 0; j < un; ++j) xs[j] = p[j];
  if (const T *p = address<const T>(o, IMSL_LSQ_FSCALE))
    for (std::size_t i = 0; i < um; ++i) fs[i] = p[i];
  for (double v : xs)
    if (!(v > 0 && std::isfinite(v))) return illegal(name, "The scales of x must be positive."), nullptr;
  for (double v : fs)
    if (!(v > 0 && std::isfinite(v))) return illegal(name, "The scales of f must be positive."), nullptr;
  LeastSquares<T> ls{fcn, nullptr, m, n, std::vector<T>(un), std::vector<T>(um), std::vector<T>(um * un)};
  if (const Word *w = o.find(IMSL_JACOBIAN)) ls.jac = reinterpret_cast<void (*)(int, int, T *, T *)>(w->f);
  std::vector<double> x(un, 0);
  if (const T *p = address<const T>(o, IMSL_PROG_XGUESS))
    for (std::size_t j = 0; j < un; ++j) x[j] = p[j];
  for (std::size_t j = 0; j < un; ++j) x[j] = std::min(hi[j], std::max(lo[j], x[j]));
  const double eta = std::sqrt(std::max(eps, std::pow(10.0, -static_cast<double>(digits))));
  std::vector<double> f(um), fn(um), J(um * un), ftmp(um);
  // The Jacobian at x (f holds the residuals there).
  auto jacobian = [&]() {
    if (ls.jac) {
      for (std::size_t j = 0; j < un; ++j) ls.xt[j] = static_cast<T>(x[j]);
      ++ls.jcalls;
      ls.jac(m, n, ls.xt.data(), ls.jt.data());
      for (std::size_t k = 0; k < um * un; ++k) {
        J[k] = static_cast<double>(ls.jt[k]);
        if (!std::isfinite(J[k])) ls.failed = true;
      }
      return !ls.failed;
    }
    ++ls.jcalls;
    std::vector<double> y = x;
    for (std::size_t j = 0; j < un; ++j) {
      double h = eta * std::max(std::fabs(x[j]), 1 / xs[j]);
      if (x[j] + h > hi[j]) h = -h;  // stay inside the box
      volatile double moved = x[j] + h;
      h = moved - x[j];
      y[j] = x[j] + h;
      if (!ls.residuals(y, ftmp)) return false;
      for (std::size_t i = 0; i < um; ++i) J[i * un + j] = (ftmp[i] - f[i]) / h;
      y[j] = x[j];
    }
    return true;
  };
  auto cost_of = [&](const std::vector<double> &r) {
    double s = 0;
    for (double v : r) s += v * v;
    return s / 2;
  };
  if (!ls.residuals(x, f) || !jacobian()) return user_failed(name), nullptr;
  double cost = cost_of(f);
  std::vector<double> D(un), g(un), A, rhs, p(un), xn(un);
  for (std::size_t j = 0; j < un; ++j) D[j] = xs[j];
  double mu = -1;  // damping, set from J'J on the first step
  bool done = false, limit = false;
  long itn = 0;
  while (!done) {
    // Gradient, weighted gradient for the test, internal scaling.
    double scaled = 0, wcost = 0;
    for (std::size_t i = 0; i < um; ++i) wcost += fs[i] * fs[i] * f[i] * f[i] / 2;
    std::vector<bool> free_var(un, true);
    for (std::size_t j = 0; j < un; ++j) {
      double s = 0, sw = 0, col = 0;
      for (std::size_t i = 0; i < um; ++i) {
        s += J[i * un + j] * f[i];
        sw += J[i * un + j] * f[i] * fs[i] * fs[i];
        col += J[i * un + j] * J[i * un + j];
      }
      g[j] = s;
      if (intern_scale) D[j] = std::max(D[j], std::sqrt(col));
      free_var[j] = !((x[j] <= lo[j] && s > 0) || (x[j] >= hi[j] && s < 0));
      if (free_var[j]) scaled = std::max(scaled, std::fabs(sw) * std::max(std::fabs(x[j]), 1 / xs[j]) /
                                                     std::max(wcost, DBL_MIN));
    }
    if (cost <= abs_tol || scaled <= grad_tol) break;
    if (itn >= max_itn || ls.fcalls >= max_fcn || ls.jcalls >= max_jac) {
      limit = true;
      break;
    }
    ++itn;
    std::vector<std::size_t> F;
    for (std::size_t j = 0; j < un; ++j)
      if (free_var[j]) F.push_back(j);
    const std::size_t k = F.size();
    if (mu < 0) {
      double dmax = 0;
      for (std::size_t j = 0; j < un; ++j) {
        double col = 0;
        for (std::size_t i = 0; i < um; ++i) col += J[i * un + j] * J[i * un + j];
        dmax = std::max(dmax, col / (D[j] * D[j]));
      }
      mu = 1e-3 * std::max(dmax, DBL_MIN);
    }
    bool accepted = false;
    while (!accepted) {
      if (ls.fcalls >= max_fcn) {
        limit = true;
        break;
      }
      // (J_F'J_F + mu D_F^2) p_F = -g_F
      A.assign(k * k, 0);
      rhs.assign(k, 0);
      for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c = 0; c <= r; ++c) {
          double s = 0;
          for (std::size_t i = 0; i < um; ++i) s += J[i * un + F[r]] * J[i * un + F[c]];
          A[r * k + c] = A[c * k + r] = s;
        }
        A[r * k + r] += mu * D[F[r]] * D[F[r]];
        rhs[r] = -g[F[r]];
      }
      if (!cholesky_solve(A, rhs, k)) {
        mu = std::max(mu * 10, 1e-12);
        continue;
      }
      double dnorm = 0;
      for (std::size_t r = 0; r < k; ++r) dnorm += std::pow(D[F[r]] * rhs[r], 2);
      dnorm = std::sqrt(dnorm);
      // The first step stays within the initial trust region, every step
      // within the maximum step.
      const double bound = itn == 1 && trust0 > 0 ? trust0 : max_step_given;
      if (bound > 0 && dnorm > bound && mu < 1e300) {
        mu *= 4;
        continue;
      }
      std::fill(p.begin(), p.end(), 0.0);
      for (std::size_t r = 0; r < k; ++r) p[F[r]] = rhs[r];
      for (std::size_t j = 0; j < un; ++j) xn[j] = std::min(hi[j], std::max(lo[j], x[j] + p[j]));
      if (!ls.residuals(xn, fn)) return user_failed(name), nullptr;
      const double cn = cost_of(fn);
      if (cn < cost) {
        double rs = 0;
        for (std::size_t j = 0; j < un; ++j)
          rs = std::max(rs, std::fabs(xn[j] - x[j]) / std::max(std::fabs(xn[j]), 1 / xs[j]));
        const double fall = cost - cn;
        x = xn;
        f = fn;
        cost = cn;
        mu = std::max(mu / 3, 1e-300);
        accepted = true;
        if (rs <= step_tol || fall <= rel_tol * cost) done = true;
      } else {
        mu *= 4;
        if (mu > 1e300 || !std::isfinite(mu)) {  // no step lowers the sum: a minimum to working precision
          done = true;
          break;
        }
      }
    }
    if (limit) break;
    if (!jacobian()) return user_failed(name), nullptr;
  }
  if (ls.failed) return user_failed(name), nullptr;
  T *xr = result_array<T>(o, n);
  if (!xr) return no_memory(name), nullptr;
  for (std::size_t j = 0; j < un; ++j) xr[j] = static_cast<T>(x[j]);
  if (T *w = address<T>(o, IMSL_FVEC_USER))
    for (std::size_t i = 0; i < um; ++i) w[i] = static_cast<T>(f[i]);
  if (T *w = address<T>(o, IMSL_FJAC_USER))
    for (std::size_t k = 0; k < um * un; ++k) w[k] = static_cast<T>(J[k]);
  int *rank = address<int>(o, IMSL_RANK);
  T *jtj = address<T>(o, IMSL_JTJ_INVERSE_USER);
  if (rank || jtj) {
    // J = U S V': rank from S, (J'J)^+ = V S^-2 V' over the rank.
    gsl_matrix *U = gsl_matrix_alloc(um, un), *V = gsl_matrix_alloc(un, un);
    gsl_vector *S = gsl_vector_alloc(un), *work = gsl_vector_alloc(un);
    if (!U || !V || !S || !work) {
      gsl_matrix_free(U), gsl_matrix_free(V), gsl_vector_free(S), gsl_vector_free(work);
      return no_memory(name), xr;
    }
    for (std::size_t k = 0; k < um * un; ++k) U->data[(k / un) * U->tda + k % un] = J[k];
    gsl_linalg_SV_decomp(U, V, S, work);
    const double smax = gsl_vector_get(S, 0);
    int r = 0;
    for (std::size_t j = 0; j < un; ++j)
      if (gsl_vector_get(S, j) > rank_tol * smax && gsl_vector_get(S, j) > 0) ++r;
    if (rank) *rank = r;
    if (jtj)
      for (std::size_t i = 0; i < un; ++i)
        for (std::size_t c = 0; c < un; ++c) {
          double s = 0;
          for (int l = 0; l < r; ++l) {
            const double sv = gsl_vector_get(S, static_cast<std::size_t>(l));
            s += gsl_matrix_get(V, i, l) * gsl_matrix_get(V, c, l) / (sv * sv);
          }
          jtj[i * un + c] = static_cast<T>(s);
        }
    gsl_matrix_free(U), gsl_matrix_free(V), gsl_vector_free(S), gsl_vector_free(work);
  }
  if (limit)
    report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, name,
           "An iteration or evaluation limit was reached before convergence; the last point is returned.");
  return xr;
}

}  // namespace
}  // namespace imslx

float *imsl_f_lin_prog(int m, int n, const float *a, const float *b, const float *c, imslx::OptionList options) {
  return imslx::lin_prog<float>("imsl_f_lin_prog", m, n, a, b, c, options);
}
double *imsl_d_lin_prog(int m, int n, const double *a, const double *b, const double *c,
                        imslx::OptionList options) {
  return imslx::lin_prog<double>("imsl_d_lin_prog", m, n, a, b, c, options);
}
float *imsl_f_quadratic_prog(int m, int n, int meq, const float *a, const float *b, const float *g, const float *h,
                             imslx::OptionList options) {
  return imslx::quadratic_prog<float>("imsl_f_quadratic_prog", m, n, meq, a, b, g, h, options);
}
double *imsl_d_quadratic_prog(int m, int n, int meq, const double *a, const double *b, const double *g,
                              const double *h, imslx::OptionList options) {
  return imslx::quadratic_prog<double>("imsl_d_quadratic_prog", m, n, meq, a, b, g, h, options);
}
float *imsl_f_min_con_gen_lin(void (*fcn)(int, float *, float *), int nvar, int ncon, int neq, const float *a,
                              const float *b, const float *xlb, const float *xub, imslx::OptionList options) {
  return imslx::min_con_gen_lin<float>("imsl_f_min_con_gen_lin", fcn, nvar, ncon, neq, a, b, xlb, xub, options);
}
double *imsl_d_min_con_gen_lin(void (*fcn)(int, double *, double *), int nvar, int ncon, int neq, const double *a,
                               const double *b, const double *xlb, const double *xub, imslx::OptionList options) {
  return imslx::min_con_gen_lin<double>("imsl_d_min_con_gen_lin", fcn, nvar, ncon, neq, a, b, xlb, xub, options);
}
float *imsl_f_constrained_nlp(void (*fcn)(int, float *, int, float *, int *), int m, int meq, int n, int ibtype,
                              const float *xlb, const float *xub, imslx::OptionList options) {
  return imslx::constrained_nlp<float>("imsl_f_constrained_nlp", fcn, m, meq, n, ibtype, xlb, xub, options);
}
double *imsl_d_constrained_nlp(void (*fcn)(int, double *, int, double *, int *), int m, int meq, int n, int ibtype,
                               const double *xlb, const double *xub, imslx::OptionList options) {
  return imslx::constrained_nlp<double>("imsl_d_constrained_nlp", fcn, m, meq, n, ibtype, xlb, xub, options);
}
float *imsl_f_nonlin_least_squares(void (*fcn)(int, int, float *, float *), int m, int n, imslx::OptionList options) {
  return imslx::least_squares<float>("imsl_f_nonlin_least_squares", fcn, m, n, 0, nullptr, nullptr, false, options);
}
double *imsl_d_nonlin_least_squares(void (*fcn)(int, int, double *, double *), int m, int n,
                                    imslx::OptionList options) {
  return imslx::least_squares<double>("imsl_d_nonlin_least_squares", fcn, m, n, 0, nullptr, nullptr, false, options);
}
float *imsl_f_bounded_least_squares(void (*fcn)(int, int, float *, float *), int m, int n, int ibtype,
                                    const float *xlb, const float *xub, imslx::OptionList options) {
  return imslx::least_squares<float>("imsl_f_bounded_least_squares", fcn, m, n, ibtype, xlb, xub, true, options);
}
double *imsl_d_bounded_least_squares(void (*fcn)(int, int, double *, double *), int m, int n, int ibtype,
                                     const double *xlb, const double *xub, imslx::OptionList options) {
  return imslx::least_squares<double>("imsl_d_bounded_least_squares", fcn, m, n, ibtype, xlb, xub, true, options);
}
