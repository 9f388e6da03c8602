// Nonlinear regression (see nlregress.h): Levenberg-Marquardt steps
// (J'J + lambda diag(J'J)) delta = J'r inside a trust region of scaled
// length, in double precision whatever the element type.
#include "nlregress.h"
#include "stat_common.h"

#include <glpk.h>
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using imslx::Half;
using imslx::Word;
namespace nl = imslx::nlregress;

namespace {

using imslx::stat::address;
using imslx::stat::domain;
using imslx::stat::result_array;
using imslx::stat::householder_r;
using imslx::stat::rank_of_r;
using imslx::stat::out_of_memory;
using imslx::stat::spd_solve;

// A model or derivative function answered NaN (after a failure of the
// caller's function the caller raises its own error instead).
bool nan_answer(const char *name) {
  imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                "The model or its derivatives answered NaN; the fit stops.");
  // The value carries nothing: callers write "return nan_answer(name), nullptr", so the report
  // comes first and the comma expression then yields the null result.
  return false;
}

// Fits theta by minimising the unweighted sum of squared residuals. Each outer iteration builds
// the normal equations from the current Jacobian; an inner loop then retries damped steps until
// one lowers SSE. Theta, residuals and SSE change together on acceptance, so a rejected step
// leaves the last good point intact. Outputs are written only after the final Jacobian has been
// factored.
template <typename T>
T *nonlinear_regression(const char *name, T (*fcn)(int, const T *, int, const T *), int p, int nind, int n,
                        const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  // The letters give the kind of argument behind each option and so the Word member to read: "a"
  // an address (p), "i" an integer (i), "f" a function (f).
  static const imslx::OptionSpec table[] = {
      {nl::RETURN_USER, "a"},  {nl::THETA_GUESS, "a"},     {nl::THETA_SCALE, "a"},  {nl::GRADIENT_EPS, "a"},
      {nl::STEP_EPS, "a"},     {nl::SSE_REL_EPS, "a"},     {nl::SSE_ABS_EPS, "a"},  {nl::MAX_STEP, "a"},
      {nl::INITIAL_TRUST_REGION, "a"}, {nl::TOLERANCE, "a"}, {nl::MAX_ITERATIONS, "i"},
      {nl::MAX_JACOBIAN_EVALUATIONS, "i"}, {nl::MAX_SSE_EVALUATIONS, "i"}, {nl::GOOD_DIGIT, "i"},
      {nl::DF, "a"},           {nl::R_RANK, "a"},          {nl::R_USER, "a"},       {nl::SSE, "a"},
      {nl::PREDICTED, "a"},    {nl::RESIDUAL, "a"},        {nl::JACOBIAN, "f"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (p < 1 || nind < 0 || n < 1 || !fcn || !x || !y)
    return domain(name, "The numbers of parameters and observations must be positive."), nullptr;
  using Jac = void (*)(int, const T *, int, const T *, T *);
  const Word *wj = o.find(nl::JACOBIAN);
  // The option holds a generic function pointer, and nothing here can check its real type. The
  // caller must pass a function of exactly this signature, with the same element type T.
  Jac jac = wj ? reinterpret_cast<Jac>(wj[0].f) : nullptr;
  // Taken from T, not from double: although the arithmetic is double, the model answers in T, and
  // tolerances below its resolution could not be met. For float the default gradient tolerance is
  // about 0.0049 and the step tolerance about 2.4e-5.
  const double eps = std::numeric_limits<T>::epsilon();
  auto value = [&](int code, double dflt) {
    const T *v = address<const T>(o, code);
    return v ? static_cast<double>(*v) : dflt;
  };
  auto count = [&](int code, long dflt) { return o.find(code) ? o.find(code)[0].i : dflt; };
  const double geps = value(nl::GRADIENT_EPS, std::cbrt(eps)), seps = value(nl::STEP_EPS, std::pow(eps, 2.0 / 3));
  const double reps = value(nl::SSE_REL_EPS, std::pow(eps, 2.0 / 3)), aeps = value(nl::SSE_ABS_EPS, eps * eps);
  const double tol = value(nl::TOLERANCE, 100 * eps);
  const long maxit = count(nl::MAX_ITERATIONS, 100), maxjac = count(nl::MAX_JACOBIAN_EVALUATIONS, 400);
  // -1 marks the option as not given, so the difference step falls back to the square root of eps.
  const long maxsse = count(nl::MAX_SSE_EVALUATIONS, 400), digits = count(nl::GOOD_DIGIT, -1);
  // Written as !(v >= 0) rather than v < 0 so that a NaN tolerance is refused as well.
  if (!(geps >= 0) || !(seps >= 0) || !(reps >= 0) || !(aeps >= 0) || !(tol >= 0 && tol < 1) || maxit < 1 ||
      maxjac < 1 || maxsse < 1)
    return domain(name, "The tolerances must not be negative and the limits must be positive."), nullptr;
  std::vector<double> th(p, 0.0), sc(p, 1.0);
  if (const T *g = address<const T>(o, nl::THETA_GUESS)) th.assign(g, g + p);
  if (const T *s = address<const T>(o, nl::THETA_SCALE)) sc.assign(s, s + p);
  // The scales are used as 1 / sc[j] further down, so zero must be refused here, not just negative
  // values.
  for (double s : sc)
    if (!(s > 0) || !std::isfinite(s)) return domain(name, "The scales must be positive and finite."), nullptr;
  // Half the good digits go to the step and half to the difference of the model values: 6 digits
  // give h = 1e-3.
  const double h = digits > 0 ? std::pow(10.0, -digits / 2.0) : std::sqrt(eps);
  std::vector<T> tt(p), fj(p), xi(std::max(nind, 1));
  long nsse = 0, njac = 0;
  // The residuals at theta; false when the model failed (NaN).
  auto residuals = [&](const std::vector<double> &t, std::vector<double> &r, double *sse) {
    // Counts a whole pass over the n observations as one evaluation. Model calls made for finite
    // differences are not counted here.
    ++nsse;
    for (long j = 0; j < p; ++j) tt[j] = static_cast<T>(t[j]);
    r.resize(n);
    *sse = 0;
    for (long i = 0; i < n; ++i) {
      const double f = fcn(nind, x + i * nind, p, tt.data());
      // Leaves r and *sse partly filled; the callers end the fit on false and do not read them.
      if (std::isnan(f)) return false;
      r[i] = static_cast<double>(y[i]) - f;
      *sse += r[i] * r[i];
    }
    return true;
  };
  // The n x p Jacobian of the model at theta.
  auto jacobian = [&](const std::vector<double> &t, const std::vector<double> &r, std::vector<double> &J) {
    ++njac;
    J.resize(static_cast<std::size_t>(n) * p);
    for (long j = 0; j < p; ++j) tt[j] = static_cast<T>(t[j]);
    for (long i = 0; i < n; ++i) {
      if (jac) {
        // The callback returns derivatives of the model, not of the residual y - f. J'r is
        // therefore minus half the gradient of SSE, which is why it serves directly as the
        // right-hand side of the step.
        jac(nind, x + i * nind, p, tt.data(), fj.data());
        for (long j = 0; j < p; ++j) {
          if (std::isnan(static_cast<double>(fj[j]))) return false;
          J[i * p + j] = fj[j];
        }
        continue;
      }
      // Recovers the model value from the residual instead of calling the model again. This holds
      // only if r was computed at this same t, so residuals() must run before jacobian().
      const double f0 = static_cast<double>(y[i]) - r[i];
      for (long j = 0; j < p; ++j) {
        // Relative to the parameter, but at least h / sc[j], so a parameter at 0 still moves. With
        // h = 1e-3 and scale 1, t = 50 gives a step of 0.05 and t = 0 gives 0.001.
        const double step = h * std::max(std::fabs(t[j]), 1 / sc[j]);
        const T keep = tt[j];
        tt[j] = static_cast<T>(t[j] + step);
        const double f1 = fcn(nind, x + i * nind, p, tt.data());
        tt[j] = keep;
        if (std::isnan(f1)) return false;
        // Divides by the step as rounded to T, not by the one asked for; in float the two can
        // differ noticeably for a small step on a large parameter.
        J[i * p + j] = (f1 - f0) / (static_cast<double>(static_cast<T>(t[j] + step)) - t[j]);
      }
    }
    return true;
  };
  // Length of v in scaled units, the measure for the radius and the step limit. Scales (1, 2) and
  // v = (3, 2) give hypot(3, 4) = 5. Using hypot avoids overflow in the squares.
  auto dnorm = [&](const std::vector<double> &v) {
    double s = 0;
    for (long j = 0; j < p; ++j) s = std::hypot(s, sc[j] * v[j]);
    return s;
  };
  std::vector<double> r, J, rn, tn(p), jtj(static_cast<std::size_t>(p) * p), g(p), delta(p);
  double sse = 0, sse_new = 0;
  if (!residuals(th, r, &sse) || !jacobian(th, r, J)) return nan_answer(name), nullptr;
  // A negative radius means "not set yet"; the first computed step then supplies it.
  double radius = value(nl::INITIAL_TRUST_REGION, -1);
  const double maxstep = value(nl::MAX_STEP, 1000 * std::max(1.0, dnorm(th)));
  double lambda = 1e-3;
  long it = 0;
  // A start that already fits within the absolute tolerance skips the loop, but the Jacobian and
  // its rank are still computed at the end.
  bool converged = sse <= aeps;
  while (!converged && it < maxit && nsse < maxsse && njac < maxjac) {
    ++it;
    // Forms g = J'r and J'J from the Jacobian at the accepted point. Only the lower triangle is
    // summed and then mirrored, as the matrix is symmetric.
    for (long a = 0; a < p; ++a) {
      g[a] = 0;
      for (long i = 0; i < n; ++i) g[a] += J[i * p + a] * r[i];
      for (long b = 0; b <= a; ++b) {
        double s = 0;
        for (long i = 0; i < n; ++i) s += J[i * p + a] * J[i * p + b];
        jtj[a * p + b] = jtj[b * p + a] = s;
      }
    }
    // The scaled gradient: the relative change of SSE per relative change
    // of each parameter.
    double gmax = 0;
    // With g = 0.5, theta = 4, scale 1 and SSE = 2 this is |2 * 0.5| * 4 / 2 = 2. The floor of
    // 1e-300 keeps a zero SSE from dividing by zero.
    for (long j = 0; j < p; ++j) gmax = std::max(gmax, std::fabs(2 * g[j]) * std::max(std::fabs(th[j]), 1 / sc[j]) / std::max(sse, 1e-300));
    if (gmax <= geps) {
      converged = true;
      break;
    }
    bool accepted = false;
    // Each retry reuses J'J and g, since theta has not moved; only lambda and the radius differ,
    // so a rejected step costs one SSE evaluation and no Jacobian.
    while (!accepted && nsse < maxsse) {
      // A fresh copy for each try: the damping must not pile up from one try to the next, and the
      // undamped jtj is needed below for the predicted reduction.
      std::vector<double> a(jtj);
      double dmax = 0;
      for (long j = 0; j < p; ++j) dmax = std::max(dmax, jtj[j * p + j]);
      // Damping in proportion to the diagonal makes the step independent of the parameters' units.
      // The floor, 1e-12 of the largest diagonal entry, gives a parameter with no effect on the
      // model a positive pivot too.
      for (long j = 0; j < p; ++j) a[j * p + j] += lambda * std::max(jtj[j * p + j], 1e-12 * std::max(dmax, 1e-300));
      // spd_solve takes the right-hand side in delta and leaves the solution there.
      delta = g;
      if (!spd_solve(a, p, delta)) {
        // A failed factorisation costs no model evaluation, so nsse does not bound these retries;
        // the limit of 1e30 on lambda does. Leaving that way sets neither accepted nor converged,
        // which ends the outer loop with the warning.
        lambda = std::max(lambda * 10, 1e-8);
        if (lambda > 1e30) break;
        continue;
      }
      double len = dnorm(delta);
      // Without an initial radius the first step is taken at full length, up to maxstep.
      if (radius < 0) radius = std::min(len, maxstep);
      const double limit = std::min(radius, maxstep);
      if (len > limit) {
        // A step that is too long is shortened along its own direction, not solved again with a
        // larger lambda.
        for (double &d : delta) d *= limit / len;
        len = limit;
      }
      for (long j = 0; j < p; ++j) tn[j] = th[j] + delta[j];
      if (!residuals(tn, rn, &sse_new)) return nan_answer(name), nullptr;
      // The reduction the linear model predicts: 2 delta'g - delta'J'J delta.
      double pred = 0;
      for (long a2 = 0; a2 < p; ++a2) {
        pred += 2 * delta[a2] * g[a2];
        for (long b = 0; b < p; ++b) pred -= delta[a2] * jtj[a2 * p + b] * delta[b];
      }
      // Actual over predicted reduction, 1 when the model is exactly linear. SSE falling from 10
      // to 7 where 4 was predicted gives 0.75. A prediction that is not positive counts as -1, a
      // poor model.
      const double rho = pred > 0 ? (sse - sse_new) / pred : -1;
      // Any decrease is accepted, however small; rho only steers lambda and the radius. An
      // infinite SSE at the trial point fails this test and is treated as a rejected step.
      if (sse_new < sse) {
        accepted = true;
        const double rel = (sse - sse_new) / std::max(sse, 1e-300);
        double step = 0;
        // The largest relative move over the parameters, with 1 / sc[j] standing in for values
        // near zero. It and rel must be computed before the next line overwrites the old point.
        for (long j = 0; j < p; ++j) step = std::max(step, std::fabs(delta[j]) / std::max(std::fabs(tn[j]), 1 / sc[j]));
        th = tn, r = rn, sse = sse_new;
        // Good agreement brings the method nearer to Gauss-Newton: lambda drops to a third and the
        // radius doubles. Between 0.25 and 0.75 both stay as they are.
        if (rho > 0.75) lambda = std::max(lambda / 3, 1e-12), radius = std::min(2 * std::max(radius, len), maxstep);
        if (rho < 0.25) radius = std::max(len / 2, 1e-300);
        if (sse <= aeps || rel <= reps || step <= seps) converged = true;
        // Skipped on convergence, because the Jacobian at the final theta is computed after the
        // loop in any case.
        if (!converged && !jacobian(th, r, J)) return nan_answer(name), nullptr;
      } else {
        // The step did not lower SSE: theta and J stay, lambda grows fourfold and the radius falls
        // to a quarter of the step just tried, so the next try must be shorter.
        lambda *= 4;
        radius = std::max(len / 4, 1e-300);
        if (len <= seps * std::max(1.0, dnorm(th))) {  // the steps cannot shrink further: a minimum
          converged = true;
          break;
        }
      }
    }
    // Reached when the inner loop ran out of SSE evaluations or lambda passed its limit; another
    // iteration would start from the same point.
    if (!accepted && !converged) break;
  }
  if (!converged)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The fit did not converge within the limits (%ld iterations, %ld SSE and %ld Jacobian "
                  "evaluations); the last estimates are returned.",
                  it, nsse, njac);
  // The R of J's QR at the fit, and its rank.
  if (!jacobian(th, r, J)) return nan_answer(name), nullptr;
  // J was recomputed at the final theta just above, so R and the rank describe the returned
  // estimates and not the last trial step.
  const std::vector<double> R = householder_r(J, n, p);
  const long rank = rank_of_r(R, p, tol);
  // The result array comes before the optional outputs; when it is null none of them is written.
  T *out = result_array<T>(name, o, nl::RETURN_USER, p);
  if (!out) return nullptr;
  for (long j = 0; j < p; ++j) out[j] = static_cast<T>(th[j]);
  // Uses the rank, not p, so parameters the data cannot separate are not charged: 10 observations,
  // 3 parameters and rank 2 leave 8 degrees of freedom.
  if (T *v = address<T>(o, nl::DF)) *v = static_cast<T>(n - rank);
  if (int *v = address<int>(o, nl::R_RANK)) *v = static_cast<int>(rank);
  if (T *v = address<T>(o, nl::R_USER))
    for (long k = 0; k < p * p; ++k) v[k] = static_cast<T>(R[k]);
  if (T *v = address<T>(o, nl::SSE)) *v = static_cast<T>(sse);
  if (T *v = address<T>(o, nl::PREDICTED))
    for (long i = 0; i < n; ++i) v[i] = static_cast<T>(static_cast<double>(y[i]) - r[i]);
  if (T *v = address<T>(o, nl::RESIDUAL))
    for (long i = 0; i < n; ++i) v[i] = static_cast<T>(r[i]);
  return out;
}

}  // namespace

float *imsls_f_nonlinear_regression(float (*fcn)(int, const float *, int, const float *), int p, int nind, int n,
                                    const float *x, const float *y, imslx::OptionList options) {
  return nonlinear_regression<float>("imsls_f_nonlinear_regression", fcn, p, nind, n, x, y, options);
}
double *imsls_d_nonlinear_regression(double (*fcn)(int, const double *, int, const double *), int p, int nind, int n,
                                     const double *x, const double *y, imslx::OptionList options) {
  return nonlinear_regression<double>("imsls_d_nonlinear_regression", fcn, p, nind, n, x, y, options);
}

// ---- Lp-norm regression ----

namespace {

namespace ln = imslx::lnorm;

// Solves min c'z subject to rows lo <= A z <= hi (A dense, m x nz, row-major)
// with the column bounds given; answers false when GLPK finds no optimum.
bool linear_program(const std::vector<double> &cost, const std::vector<double> &a, long m,
                    const std::vector<std::pair<double, double>> &rows, const std::vector<int> &col_kind,
                    std::vector<double> &z, int *iterations) {
  // Builds the problem, runs the simplex method and copies out the solution. On failure z is all
  // zeros, and the GLPK problem is freed on both outcomes.
  const long nz = static_cast<long>(cost.size());
  glp_prob *lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  glp_add_rows(lp, static_cast<int>(m));
  glp_add_cols(lp, static_cast<int>(nz));
  for (long i = 0; i < m; ++i) {
    const auto &r = rows[i];
    // GLPK numbers rows and columns from 1. Equal limits make a fixed row, as in the LAV problem;
    // an LMV row has an infinite upper limit and becomes a lower bound, for which GLPK ignores the
    // upper value.
    glp_set_row_bnds(lp, static_cast<int>(i + 1), r.first == r.second ? GLP_FX : (std::isinf(r.first) ? GLP_UP : GLP_LO),
                     r.first, r.second);
  }
  for (long j = 0; j < nz; ++j) {
    // Both bounds are passed as 0: a GLP_LO column is then non-negative, and a GLP_FR column
    // ignores them.
    glp_set_col_bnds(lp, static_cast<int>(j + 1), col_kind[j], 0.0, 0.0);
    glp_set_obj_coef(lp, static_cast<int>(j + 1), cost[j]);
  }
  // GLPK reads these arrays from index 1, so each starts with an unused element and the count
  // passed on is the size less one.
  std::vector<int> ia(1), ja(1);
  std::vector<double> ar(1);
  for (long i = 0; i < m; ++i)
    for (long j = 0; j < nz; ++j)
      if (a[i * nz + j] != 0) ia.push_back(static_cast<int>(i + 1)), ja.push_back(static_cast<int>(j + 1)), ar.push_back(a[i * nz + j]);
  glp_load_matrix(lp, static_cast<int>(ia.size() - 1), ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  const int rc = glp_simplex(lp, &parm);
  // Both tests are needed: without the presolver a return code of 0 says just that the simplex
  // method ran to an end, which can also mean an infeasible or unbounded problem.
  const bool ok = rc == 0 && glp_get_status(lp) == GLP_OPT;
  z.assign(nz, 0.0);
  for (long j = 0; ok && j < nz; ++j) z[j] = glp_get_col_prim(lp, static_cast<int>(j + 1));
  *iterations = glp_get_it_cnt(lp);
  glp_delete_prob(lp);
  return ok;
}

// Fits linear coefficients by least absolute values (the default), a general p-norm or the
// smallest maximum residual. The first and last are solved as linear programs, the p-norm by
// repeated weighted least squares. All three then share the same residual, rank and output code.
template <typename T>
T *lnorm_regression(const char *name, int n, int nind, const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {ln::METHOD_LAV, ""},  {ln::METHOD_LLP, "r"}, {ln::METHOD_LMV, ""},     {ln::RETURN_USER, "a"},
      {ln::TOLERANCE, "r"},  {ln::EPS, "r"},        {ln::WEIGHTS, "a"},       {ln::FREQUENCIES, "a"},
      {ln::NO_INTERCEPT, ""}, {ln::RANK, "a"},      {ln::ITERATIONS, "a"},    {ln::N_ROWS_MISSING, "a"},
      {ln::SEA, "a"},        {ln::MAX_RESIDUAL, "a"}, {ln::CRITERION, "a"},   {ln::R_USER, "a"},
      {ln::DEGREES_OF_FREEDOM, "a"}, {ln::RESIDUAL, "a"}, {ln::SCALE, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const int methods = (o.find(ln::METHOD_LAV) != nullptr) + (o.find(ln::METHOD_LLP) != nullptr) + (o.find(ln::METHOD_LMV) != nullptr);
  if (methods > 1) return domain(name, "Choose one method."), nullptr;
  const bool lmv = o.find(ln::METHOD_LMV) != nullptr, llp = o.find(ln::METHOD_LLP) != nullptr;
  // LAV is the case p = 1, so the criterion and scale formulas below serve it unchanged.
  const double p = llp ? o.find(ln::METHOD_LLP)[0].r : 1.0;
  const double eps = std::numeric_limits<T>::epsilon();
  const double tol = o.find(ln::TOLERANCE) ? o.find(ln::TOLERANCE)[0].r : 100 * eps;
  const double zeps = o.find(ln::EPS) ? o.find(ln::EPS)[0].r : 100 * eps;
  if (!(p >= 1) || !std::isfinite(p)) return domain(name, "The power p must be at least 1."), nullptr;
  if (!(tol > 0) || !(zeps > 0)) return domain(name, "The tolerance and eps must be positive."), nullptr;
  const bool icp = !o.find(ln::NO_INTERCEPT);
  // Number of coefficients; with an intercept it is coefficient 0 and the variables follow from 1.
  const long d = nind + (icp ? 1 : 0);
  if (n < 1 || nind < 0 || d < 1 || !x || !y) return domain(name, "There must be observations and coefficients."), nullptr;
  const T *wt = address<const T>(o, ln::WEIGHTS), *fr = address<const T>(o, ln::FREQUENCIES);
  // The rows used, their weight times frequency and the design.
  std::vector<long> rows;
  std::vector<double> rw;
  long missing = 0;
  for (long i = 0; i < n; ++i) {
    bool miss = std::isnan(static_cast<double>(y[i]));
    for (long j = 0; j < nind; ++j) miss = miss || std::isnan(static_cast<double>(x[i * nind + j]));
    const double w = wt ? static_cast<double>(wt[i]) : 1.0, f = fr ? static_cast<double>(fr[i]) : 1.0;
    // A row with a NaN is counted and skipped before its weight and frequency are checked, so bad
    // values there do not stop the fit.
    if (miss) {
      ++missing;
      continue;
    }
    if (!(w >= 0) || !std::isfinite(w) || !(f >= 0) || f != std::floor(f))
      return domain(name, "Weights must be finite and frequencies whole, neither negative."), nullptr;
    // A row of zero weight or frequency leaves the fit but does not count as missing.
    if (w * f == 0) continue;
    // Repeating an observation does not change a maximum, so LMV leaves the frequency out. Weight
    // 2 and frequency 3 give 6 for the sums of LAV and Lp but 2 for LMV.
    rows.push_back(i), rw.push_back(lmv ? w : w * f);
  }
  const long m = static_cast<long>(rows.size());
  if (m < d) return domain(name, "There are fewer observations than coefficients."), nullptr;
  // Element (k, j) of the design, k counting the rows used: column 0 is the constant 1 when there
  // is an intercept, which shifts the variables by one.
  auto xrow = [&](long k, long j) { return icp ? (j == 0 ? 1.0 : static_cast<double>(x[rows[k] * nind + j - 1])) : static_cast<double>(x[rows[k] * nind + j]); };
  std::vector<double> beta(d, 0.0);
  int iters = 0;
  if (!llp || p == 1) {
    // LAV: z = (beta, u, v), min sum w (u + v), X beta + u - v = y.
    // LMV: z = (beta, t), min t, -t <= w (y - X beta) <= t.
    const long nz = lmv ? d + 1 : d + 2 * m;
    // For 10 rows and 2 coefficients LAV needs 10 constraints on 22 columns, LMV 20 constraints on
    // 3 columns. The matrix is dense here; linear_program drops its zeros.
    std::vector<double> cost(nz, 0.0), a(static_cast<std::size_t>(lmv ? 2 * m : m) * nz, 0.0), z;
    std::vector<std::pair<double, double>> bounds;
    std::vector<int> kind(nz, GLP_LO);
    // Coefficients may take either sign; u, v and t keep the lower bound 0.
    for (long j = 0; j < d; ++j) kind[j] = GLP_FR;
    if (lmv) {
      cost[d] = 1;
      for (long k = 0; k < m; ++k) {
        const double yk = y[rows[k]] * rw[k];
        // Two rows per observation express the absolute value. With y = 3 and weight 2 they read 2
        // X b + t >= 6 and -2 X b + t >= -6, that is |2 (3 - X b)| <= t.
        for (long j = 0; j < d; ++j) a[(2 * k) * nz + j] = rw[k] * xrow(k, j), a[(2 * k + 1) * nz + j] = -rw[k] * xrow(k, j);
        a[(2 * k) * nz + d] = 1, a[(2 * k + 1) * nz + d] = 1;
        bounds.emplace_back(yk, HUGE_VAL), bounds.emplace_back(-yk, HUGE_VAL);  // X b + t >= y, -X b + t >= -y
      }
    } else {
      for (long k = 0; k < m; ++k) {
        for (long j = 0; j < d; ++j) a[k * nz + j] = xrow(k, j);
        // u and v are the positive and negative parts of the residual. Since the weights are
        // positive, an optimum has no use for both at once: a residual of -2 becomes u = 0, v = 2
        // and costs 2 w.
        a[k * nz + d + k] = 1, a[k * nz + d + m + k] = -1;
        cost[d + k] = cost[d + m + k] = rw[k];
        bounds.emplace_back(static_cast<double>(y[rows[k]]), static_cast<double>(y[rows[k]]));
      }
    }
    if (!linear_program(cost, a, lmv ? 2 * m : m, bounds, kind, z, &iters)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name, "The linear program found no optimum.");
      return nullptr;
    }
    // The coefficients come first in z; the auxiliary variables are dropped, and the residuals are
    // recomputed from beta below.
    beta.assign(z.begin(), z.begin() + d);
  }
  // Stays at 1 for the linear programs, so the weighted design for R further down needs no
  // separate case.
  std::vector<double> irw(m, 1.0);  // the final reweighting (Lp)
  if (llp && p > 1) {
    // Iteratively reweighted least squares from the least-squares fit:
    // weights w |r|^(p-2), |r| kept above eps times the largest.
    double prev = HUGE_VAL;
    // With irw still 1 the first pass is the plain weighted least-squares fit. At least two passes
    // are made, as prev starts infinite.
    for (iters = 1; iters <= 500; ++iters) {
      std::vector<double> ata(static_cast<std::size_t>(d) * d, 0.0), atb(d, 0.0);
      for (long k = 0; k < m; ++k) {
        const double wk = rw[k] * irw[k];
        for (long a2 = 0; a2 < d; ++a2) {
          atb[a2] += wk * xrow(k, a2) * y[rows[k]];
          for (long b = 0; b < d; ++b) ata[a2 * d + b] += wk * xrow(k, a2) * xrow(k, b);
        }
      }
      // atb goes in as the right-hand side and comes back as the coefficients.
      if (!spd_solve(ata, d, atb)) {
        imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name, "The design matrix is singular.");
        return nullptr;
      }
      beta = atb;
      double crit = 0, rmax = 0;
      std::vector<double> r(m);
      for (long k = 0; k < m; ++k) {
        double f = 0;
        for (long j = 0; j < d; ++j) f += xrow(k, j) * beta[j];
        r[k] = std::fabs(y[rows[k]] - f), rmax = std::max(rmax, r[k]);
        crit += rw[k] * std::pow(r[k], p);
      }
      // For p = 4 residuals 1 and 3 get weights 1 and 9; for p = 1.5 a residual of 4 gets 0.5.
      // Below p = 2 the exponent is negative, so without the floor a residual of 0 would get an
      // infinite weight.
      for (long k = 0; k < m; ++k) irw[k] = std::pow(std::max(r[k], zeps * std::max(rmax, 1e-300)), p - 2);
      // Tested after irw is updated, so the weights kept for R belong to the final coefficients.
      if (std::fabs(prev - crit) <= tol * std::max(crit, 1e-300)) break;
      prev = crit;
    }
    // The counter stands at 501 when the loop ends without a break; it is set back to the passes
    // really made. The last coefficients are still returned, with a warning.
    if (iters > 500) {
      iters = 500;
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The reweighting did not converge in 500 iterations.");
    }
  }
  // Residuals and summaries.
  std::vector<double> res(n, std::numeric_limits<double>::quiet_NaN());
  // sea and crit carry the weights, while rmax is the largest plain |r|.
  double sea = 0, rmax = 0, crit = 0;
  for (long k = 0; k < m; ++k) {
    double f = 0;
    for (long j = 0; j < d; ++j) f += xrow(k, j) * beta[j];
    const double r = y[rows[k]] - f;
    res[rows[k]] = r;
    sea += rw[k] * std::fabs(r), rmax = std::max(rmax, std::fabs(r)), crit += rw[k] * std::pow(std::fabs(r), p);
  }
  // What is still NaN here was left out of the fit. Rows with a NaN in x or y keep NaN as their
  // residual.
  for (long i = 0; i < n; ++i)
    if (std::isnan(res[i]) && !std::isnan(static_cast<double>(y[i]))) {
      bool miss = false;
      for (long j = 0; j < nind; ++j) miss = miss || std::isnan(static_cast<double>(x[i * nind + j]));
      if (!miss) {
        double f = icp ? beta[0] : 0;
        for (long j = 0; j < nind; ++j) f += beta[j + (icp ? 1 : 0)] * x[i * nind + j];
        res[i] = y[i] - f;  // a row of weight 0 still gets its residual
      }
    }
  if (lmv) crit = rmax;
  // R of the weighted design's QR (final weights for Lp).
  std::vector<double> A(static_cast<std::size_t>(m) * d);
  // The square root makes A'A equal to X'WX, so R is the Cholesky factor of the weighted normal
  // matrix up to signs.
  for (long k = 0; k < m; ++k)
    for (long j = 0; j < d; ++j) A[k * d + j] = std::sqrt(rw[k] * irw[k]) * xrow(k, j);
  const std::vector<double> R = householder_r(A, m, d);
  const long rank = rank_of_r(R, d, 100 * eps);
  double nobs = 0;
  // Frequencies count as repeated observations, weights do not: frequencies 2, 3 and 1 with rank 2
  // give 6 - 2 = 4 degrees of freedom.
  for (long k = 0; k < m; ++k) nobs += fr ? static_cast<double>(fr[rows[k]]) : 1.0;
  const double df = nobs - rank;
  T *out = result_array<T>(name, o, ln::RETURN_USER, d);
  if (!out) return nullptr;
  for (long j = 0; j < d; ++j) out[j] = static_cast<T>(beta[j]);
  if (int *v = address<int>(o, ln::RANK)) *v = static_cast<int>(rank);
  if (int *v = address<int>(o, ln::ITERATIONS)) *v = iters;
  if (int *v = address<int>(o, ln::N_ROWS_MISSING)) *v = static_cast<int>(missing);
  if (T *v = address<T>(o, ln::SEA)) *v = static_cast<T>(sea);
  if (T *v = address<T>(o, ln::MAX_RESIDUAL)) *v = static_cast<T>(rmax);
  if (T *v = address<T>(o, ln::CRITERION)) *v = static_cast<T>(crit);
  if (T *v = address<T>(o, ln::R_USER))
    for (long k = 0; k < d * d; ++k) v[k] = static_cast<T>(R[k]);
  if (T *v = address<T>(o, ln::DEGREES_OF_FREEDOM)) *v = static_cast<T>(df);
  if (T *v = address<T>(o, ln::RESIDUAL))
    for (long i = 0; i < n; ++i) v[i] = static_cast<T>(res[i]);
  // For p = 2 this is the usual root mean square: a criterion of 12 on 3 degrees of freedom gives
  // 2. With no degrees of freedom left it is NaN; LMV reports the largest residual instead.
  if (T *v = address<T>(o, ln::SCALE)) *v = static_cast<T>(lmv ? rmax : (df > 0 ? std::pow(crit / df, 1 / p) : std::numeric_limits<double>::quiet_NaN()));
  return out;
}

}  // namespace

float *imsls_f_Lnorm_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options) {
  return lnorm_regression<float>("imsls_f_Lnorm_regression", n, nind, x, y, options);
}
double *imsls_d_Lnorm_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options) {
  return lnorm_regression<double>("imsls_d_Lnorm_regression", n, nind, x, y, options);
}

// ---- Nonlinear fits under constraints ----

namespace {

namespace no = imslx::nlopt_fit;

// The least-squares objective in the form NLopt needs: the optimiser gets a pointer to this object
// as its data and calls sse() through it. The object must therefore stay in place while the
// optimiser runs, and tt, fj and rw must be sized beforehand.
template <typename T>
struct ConstrainedFit {
  T (*fcn)(int, const T *, int, const T *);
  // Null selects forward differences in sse().
  void (*jac)(int, const T *, int, const T *, T *);
  long p, nind, n;
  const T *x, *y;
  std::vector<double> rw;  // weight times frequency
  std::vector<T> tt, fj;
  // r holds the residuals of the latest sse() call, which the gradient part of that call and the
  // outputs after the fit read.
  std::vector<double> r, grad;
  bool failed = false;
  nlopt_opt opt = nullptr;
  // SSE at theta and its gradient (when g is not null).
  double sse(const double *th, double *g) {
    for (long j = 0; j < p; ++j) tt[j] = static_cast<T>(th[j]);
    // Filled before the gradient is formed, since that part needs both the residuals and the model
    // values recovered from them.
    r.assign(n, 0.0);
    double s = 0;
    for (long i = 0; i < n; ++i) {
      if (rw[i] == 0) continue;
      const double f = fcn(static_cast<int>(nind), x + i * nind, static_cast<int>(p), tt.data());
      if (std::isnan(f)) return stop();
      r[i] = static_cast<double>(y[i]) - f;
      s += rw[i] * r[i] * r[i];
    }
    if (!g) return s;
    std::fill(g, g + p, 0.0);
    const double h = std::sqrt(std::numeric_limits<T>::epsilon());
    for (long i = 0; i < n; ++i) {
      if (rw[i] == 0) continue;
      const T *xi = x + i * nind;
      if (jac) {
        jac(static_cast<int>(nind), xi, static_cast<int>(p), tt.data(), fj.data());
      } else {
        const double f0 = static_cast<double>(y[i]) - r[i];
        for (long j = 0; j < p; ++j) {
          const T keep = tt[j];
          const double step = h * std::max(1.0, std::fabs(th[j]));
          tt[j] = static_cast<T>(th[j] + step);
          const double f1 = fcn(static_cast<int>(nind), xi, static_cast<int>(p), tt.data());
          // The step after rounding to T, which is the distance the model really saw.
          const double dt = static_cast<double>(tt[j]) - th[j];
          tt[j] = keep;
          fj[j] = static_cast<T>((f1 - f0) / dt);
        }
      }
      for (long j = 0; j < p; ++j) {
        if (std::isnan(static_cast<double>(fj[j]))) return stop();
        // The derivative of w r^2 with r = y - f is -2 w r df/dtheta: w = 1, r = 0.5 and a model
        // derivative of 3 add -3.
        g[j] += -2 * rw[i] * r[i] * fj[j];
      }
    }
    return s;
  }
  // An exception or error code cannot be returned through the objective's value, so the failure is
  // kept in the flag, NLopt is told to stop and an infinite SSE is handed back.
  double stop() {
    failed = true;
    nlopt_force_stop(opt);
    return HUGE_VAL;
  }
};

// One linear constraint a'theta against b. The coefficients are borrowed from the caller's matrix
// copy, which must outlive the optimisation.
struct LinearRow {
  const double *a;
  double b;
  long p;
};

// Gives a'theta - b, which NLopt holds at 0 for an equality and at or below 0 for an inequality.
// With a = (1, 2), b = 4 and theta = (3, 1) it is 1, a violation. NLopt passes a null g when it
// wants no gradient.
double linear_row(unsigned p, const double *th, double *g, void *data) {
  const auto *row = static_cast<const LinearRow *>(data);
  double s = -row->b;
  for (unsigned j = 0; j < p; ++j) s += row->a[j] * th[j];
  if (g)
    for (unsigned j = 0; j < p; ++j) g[j] = row->a[j];
  return s;
}

// Weighted least squares under bounds and linear constraints, solved by NLopt's SLSQP. After the
// optimiser returns, the objective is evaluated once more so that SSE, residuals and gradient
// belong to the returned theta.
template <typename T>
T *nonlinear_optimization(const char *name, T (*fcn)(int, const T *, int, const T *), int p, int nind, int n,
                          const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  // An option with several arguments has one letter for each: "iiaa" is read below as w[0].i,
  // w[1].i, w[2].p and w[3].p.
  static const imslx::OptionSpec table[] = {
      {no::RETURN_USER, "a"}, {no::THETA_GUESS, "a"}, {no::LOWER_BOUNDS, "a"}, {no::UPPER_BOUNDS, "a"},
      {no::FREQUENCIES, "a"}, {no::WEIGHTS, "a"},     {no::ACC, "a"},          {no::MAX_SSE_EVALUATIONS, "i"},
      {no::SSE, "a"},         {no::PREDICTED, "a"},   {no::RESIDUAL, "a"},     {no::JACOBIAN, "f"},
      {no::LINEAR_CONSTRAINTS, "iiaa"}, {no::GRADIENT, "a"}, {no::ACTIVE_CONSTRAINTS, "aaa"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (p < 1 || nind < 0 || n < 1 || !fcn || !x || !y)
    return domain(name, "The numbers of parameters and observations must be positive."), nullptr;
  using Jac = void (*)(int, const T *, int, const T *, T *);
  ConstrainedFit<T> cf;
  cf.fcn = fcn;
  cf.jac = o.find(no::JACOBIAN) ? reinterpret_cast<Jac>(o.find(no::JACOBIAN)[0].f) : nullptr;
  cf.p = p, cf.nind = nind, cf.n = n, cf.x = x, cf.y = y;
  cf.tt.resize(p), cf.fj.resize(p), cf.rw.assign(n, 1.0);
  const T *wt = address<const T>(o, no::WEIGHTS), *fr = address<const T>(o, no::FREQUENCIES);
  for (long i = 0; i < n; ++i) {
    const double w = wt ? static_cast<double>(wt[i]) : 1.0, f = fr ? static_cast<double>(fr[i]) : 1.0;
    if (!(w >= 0) || !std::isfinite(w) || !(f >= 0) || f != std::floor(f))
      return domain(name, "Weights must be finite and frequencies whole, neither negative."), nullptr;
    cf.rw[i] = w * f;
  }
  std::vector<double> lo(p, -HUGE_VAL), hi(p, HUGE_VAL), th(p, 0.0);
  if (const T *v = address<const T>(o, no::LOWER_BOUNDS)) lo.assign(v, v + p);
  if (const T *v = address<const T>(o, no::UPPER_BOUNDS)) hi.assign(v, v + p);
  if (const T *v = address<const T>(o, no::THETA_GUESS)) th.assign(v, v + p);
  for (long j = 0; j < p; ++j) {
    // The negated comparison also refuses a NaN bound. Equal bounds are allowed and fix the
    // parameter.
    if (!(lo[j] <= hi[j])) return domain(name, "A lower bound lies above its upper bound."), nullptr;
    // Moves the start into the bounds, as NLopt refuses a starting point outside them.
    th[j] = std::min(std::max(th[j], lo[j]), hi[j]);
  }
  const double acc = address<const T>(o, no::ACC) ? static_cast<double>(*address<const T>(o, no::ACC))
                                                   : std::sqrt(std::numeric_limits<T>::epsilon());
  const long maxeval = o.find(no::MAX_SSE_EVALUATIONS) ? o.find(no::MAX_SSE_EVALUATIONS)[0].i : 400;
  if (!(acc > 0) || maxeval < 1) return domain(name, "The accuracy and the evaluation limit must be positive."), nullptr;
  long m = 0, me = 0;
  const T *amat = nullptr, *bvec = nullptr;
  if (const Word *w = o.find(no::LINEAR_CONSTRAINTS)) {
    m = w[0].i, me = w[1].i, amat = static_cast<const T *>(w[2].p), bvec = static_cast<const T *>(w[3].p);
    // The first me of the m rows are equalities, the rest are inequalities a'theta <= b.
    if (m < 0 || me < 0 || me > m || me > p) return domain(name, "The constraint counts are not valid."), nullptr;
  }
  // Copies the matrix to double for linear_row; without constraints both ends are null and the
  // vector is empty.
  std::vector<double> a(amat ? amat : static_cast<const T *>(nullptr), amat ? amat + m * p : static_cast<const T *>(nullptr));
  // Sized once before the loop, because NLopt keeps the addresses of its elements and a
  // reallocation would leave them dangling.
  std::vector<LinearRow> rows(m);
  cf.opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(p));
  // A lambda without captures converts to the C function pointer NLopt expects; the object travels
  // in the data argument.
  nlopt_set_min_objective(
      cf.opt, [](unsigned, const double *t, double *g, void *d) { return static_cast<ConstrainedFit<T> *>(d)->sse(t, g); }, &cf);
  for (long k = 0; k < m; ++k) {
    rows[k] = {a.data() + k * p, static_cast<double>(bvec[k]), p};
    if (k < me) nlopt_add_equality_constraint(cf.opt, linear_row, &rows[k], 1e-12);
    else nlopt_add_inequality_constraint(cf.opt, linear_row, &rows[k], 1e-12);
  }
  nlopt_set_lower_bounds(cf.opt, lo.data());
  nlopt_set_upper_bounds(cf.opt, hi.data());
  nlopt_set_xtol_rel(cf.opt, acc);
  nlopt_set_maxeval(cf.opt, static_cast<int>(maxeval));
  double best = 0;
  // th is the start on entry and the solution on return.
  const nlopt_result rc = nlopt_optimize(cf.opt, th.data(), &best);
  nlopt_destroy(cf.opt);
  // Checked before rc: a forced stop also gives a negative code and would otherwise be reported as
  // inconsistent constraints.
  if (cf.failed) return nan_answer(name), nullptr;
  if (rc < 0) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The constrained fit failed (the constraints may be inconsistent).");
    return nullptr;
  }
  // Reaching the limit is a positive code in NLopt, so the estimates are kept and a warning is
  // enough.
  if (rc == NLOPT_MAXEVAL_REACHED)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The fit stopped after %ld evaluations of SSE; the last estimates are returned.", maxeval);
  std::vector<double> g(p);
  // The optimiser's last evaluation need not be at the point it returns, so cf.r cannot be taken
  // from that run.
  const double sse = cf.sse(th.data(), g.data());
  if (cf.failed) return nan_answer(name), nullptr;
  T *out = result_array<T>(name, o, no::RETURN_USER, p);
  if (!out) return nullptr;
  for (long j = 0; j < p; ++j) out[j] = static_cast<T>(th[j]);
  if (T *v = address<T>(o, no::SSE)) *v = static_cast<T>(sse);
  if (T *v = address<T>(o, no::PREDICTED))
    for (long i = 0; i < n; ++i) v[i] = static_cast<T>(static_cast<double>(y[i]) - cf.r[i]);
  if (T *v = address<T>(o, no::RESIDUAL))
    for (long i = 0; i < n; ++i) v[i] = static_cast<T>(cf.r[i]);
  if (T *v = address<T>(o, no::GRADIENT))
    for (long j = 0; j < p; ++j) v[j] = static_cast<T>(g[j]);
  if (const Word *w = o.find(no::ACTIVE_CONSTRAINTS)) {
    // The active rows, and multipliers lambda with grad + A_act' lambda = 0
    // in the least-squares sense.
    std::vector<long> act;
    for (long k = 0; k < m; ++k) {
      // scale sums the magnitudes of the terms, so the test for activity allows for cancellation
      // between large terms.
      double s = 0, scale = std::fabs(rows[k].b);
      for (long j = 0; j < p; ++j) s += rows[k].a[j] * th[j], scale += std::fabs(rows[k].a[j] * th[j]);
      // Equalities are listed whatever their residual. In double, with the default accuracy of
      // about 1.5e-8, an inequality counts as active within about 1.5e-5 times the scale.
      if (k < me || std::fabs(s - rows[k].b) <= 1e3 * acc * std::max(1.0, scale)) act.push_back(k);
    }
    const long na = static_cast<long>(act.size());
    std::vector<double> nrm(static_cast<std::size_t>(na) * na, 0.0), rhs(na, 0.0);
    // Normal equations (A A') lambda = -A grad over the active rows. A single row a = 1 with
    // gradient -2 gives lambda = 2, positive where the constraint holds the fit back from a lower
    // SSE.
    for (long u = 0; u < na; ++u) {
      for (long j = 0; j < p; ++j) rhs[u] -= rows[act[u]].a[j] * g[j];
      for (long v = 0; v < na; ++v)
        for (long j = 0; j < p; ++j) nrm[u * na + v] += rows[act[u]].a[j] * rows[act[v]].a[j];
    }
    // Linearly dependent active rows have no unique multipliers; these then become NaN, while the
    // count and the indices are still reported.
    if (na > 0 && !spd_solve(nrm, na, rhs)) rhs.assign(na, std::numeric_limits<double>::quiet_NaN());
    *static_cast<int *>(w[0].p) = static_cast<int>(na);
    int *idx = static_cast<int *>(w[1].p);
    T *mult = static_cast<T *>(w[2].p);
    // Row indices are 0-based. Both arrays must have room for the active rows, which can be as
    // many as m.
    for (long u = 0; u < na; ++u) idx[u] = static_cast<int>(act[u]), mult[u] = static_cast<T>(rhs[u]);
  }
  return out;
}

}  // namespace

float *imsls_f_nonlinear_optimization(float (*fcn)(int, const float *, int, const float *), int p, int nind, int n,
                                      const float *x, const float *y, imslx::OptionList options) {
  return nonlinear_optimization<float>("imsls_f_nonlinear_optimization", fcn, p, nind, n, x, y, options);
}
double *imsls_d_nonlinear_optimization(double (*fcn)(int, const double *, int, const double *), int p, int nind,
                                       int n, const double *x, const double *y, imslx::OptionList options) {
  return nonlinear_optimization<double>("imsls_d_nonlinear_optimization", fcn, p, nind, n, x, y, options);
}
