// Zeros of functions (Muller's method), polynomials (Laguerre's method or
// the companion matrix, GSL) and systems (GSL's hybrid solvers).
#include "zeros.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multiroots.h>
#include <gsl/gsl_poly.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace imslx {
namespace {

// Gives the caller's own array when one was passed, else a malloc block that the caller of the
// public function has to release with free. A count of 0 still asks for one element.
template <typename T>
T *result_buffer(const Options &o, std::size_t n) {
  if (const Word *w = o.find(IMSL_RETURN_USER)) return static_cast<T *>(w->p);
  return static_cast<T *>(std::malloc(sizeof(T) * (n ? n : 1)));
}

// The option holds the address of a T, not a number, so T must be the precision of the public
// function: reading a float through a double pointer would give a wrong value.
template <typename T>
double real_option(const Options &o, int code, double dflt) {
  const Word *w = o.find(code);
  return w ? static_cast<double>(*static_cast<const T *>(w->p)) : dflt;
}

void not_finite(const char *function) {
  report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, function,
         "The user function returned a value that is not finite.");
}

// ---- Muller ----

template <typename T>
T *zeros_fcn(const char *name, T (*f)(T), OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_NUM_ROOTS, "i"}, {IMSL_ERR_REL_ADR, "a"},
                                     {IMSL_ERR_ABS_ADR, "a"}, {IMSL_EPS_ADR, "a"},   {IMSL_ETA_ADR, "a"},
                                     {IMSL_MAX_ITN, "i"},     {IMSL_XGUESS, "a"},    {IMSL_INFO, "a"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  // The default tolerances follow the precision of T: the square root of epsilon is about 3.5e-4
  // for float and 1.5e-8 for double.
  const double eps_m = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const Word *nr = o.find(IMSL_NUM_ROOTS), *mi = o.find(IMSL_MAX_ITN);
  const long nroots = nr ? nr->i : 1, max_itn = mi ? mi->i : 100;
  const double err_abs = real_option<T>(o, IMSL_ERR_ABS_ADR, std::sqrt(eps_m));
  const double err_rel = real_option<T>(o, IMSL_ERR_REL_ADR, std::sqrt(eps_m));
  const double eps = real_option<T>(o, IMSL_EPS_ADR, 1e-5), eta = real_option<T>(o, IMSL_ETA_ADR, 1e-2);
  // The tolerances are tested by negating "all are >= 0", which also turns away NaN, since any
  // comparison with NaN is false.
  if (nroots < 1 || max_itn < 1 || !(err_abs >= 0 && err_rel >= 0 && eps >= 0 && eta >= 0)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The number of zeros and of iterations must be positive and the tolerances not negative.");
    return nullptr;
  }
  const Word *xg = o.find(IMSL_XGUESS), *info = o.find(IMSL_INFO);
  T *out = result_buffer<T>(o, static_cast<std::size_t>(nroots));
  if (!out) return nullptr;
  // Zeros are kept here in double for the deflation, apart from the copies in the result that are
  // rounded to T.
  std::vector<double> found;
  bool failed = false;
  // f deflated by the zeros found so far; a point within eps of one of them
  // is moved away by eta first.
  auto value = [&](double &x, double &raw) {
    for (double z : found)
      if (std::fabs(x - z) < eps) x = z + eta;
    // The function sees x rounded to T. The value before deflation goes out through raw, because
    // convergence is judged on the user's function and not on the deflated one.
    raw = static_cast<double>(f(static_cast<T>(x)));
    if (!std::isfinite(raw)) {
      failed = true;
      return raw;
    }
    // Dividing by the distances to known zeros removes them: for (x - 1)(x - 2) with 1 already
    // found, x = 4 has raw = 6 and g = 6 / 3 = 2, the value of x - 2.
    double g = raw;
    for (double z : found) g /= (x - z);
    return g;
  };
  for (long k = 0; k < nroots && !failed; ++k) {
    // The guess array is read once for each zero, so it must hold as many entries as zeros are
    // requested.
    const double guess = xg ? static_cast<double>(static_cast<const T *>(xg->p)[k]) : 0.0;
    const double s = std::fmax(0.5, 0.1 * std::fabs(guess));
    // The guess goes last because p[2] is the point each step starts from. A guess of 0 gives
    // -0.5, 0.5, 0; a guess of 20 has s = 2 and gives 18, 22, 20.
    double p[3] = {guess - s, guess + s, guess}, raw = 0, g[3];
    for (int i = 0; i < 3 && !failed; ++i) g[i] = value(p[i], raw);
    long it = 0;
    bool done = false;
    while (!failed && !done && it < max_itn) {
      ++it;
      const double h1 = p[1] - p[0], h2 = p[2] - p[1];
      double h;
      // Coinciding points would divide by zero in the differences below, so a fixed step
      // proportional to eta is taken instead.
      if (h1 == 0 || h2 == 0 || h1 + h2 == 0) {
        h = eta * std::fmax(1.0, std::fabs(p[2]));
      } else {
        // These are the divided differences of the parabola through the three points; a is its
        // curvature term and b its slope at p[2]. For x^2 - 2 from guess 0, d1 = 0, d2 = 0.5, a =
        // 1 and b = 0, so disc = 2.828 and the step leads to -1.414.
        const double d1 = (g[1] - g[0]) / h1, d2 = (g[2] - g[1]) / h2;
        const double a = (d2 - d1) / (h2 + h1), b = d2 + h2 * a;
        // A parabola without real zeros has a negative discriminant; replacing it by 0 keeps the
        // iteration on the real line.
        const double disc = std::sqrt(std::fmax(0.0, b * b - 4 * g[2] * a));
        // The denominator of larger magnitude avoids cancellation and picks the parabola's zero
        // nearer to p[2].
        const double e = std::fabs(b - disc) < std::fabs(b + disc) ? b + disc : b - disc;
        h = e != 0 ? -2 * g[2] / e : eta * std::fmax(1.0, std::fabs(p[2]));
      }
      double x = p[2] + h;
      // This call may move x away from a known zero, so the tests and the shift below use the
      // point really evaluated.
      const double gx = value(x, raw);
      if (failed) break;
      // Either a small value of the user's function or a small relative step is enough. The step
      // has to be measured before p[2] is overwritten.
      done = std::fabs(raw) <= err_abs || std::fabs(x - p[2]) <= err_rel * std::fabs(x);
      // The window slides on the final step too, so p[2] is the accepted point after the loop. The
      // break above skips this, leaving p[2] at the last point with a finite value.
      p[0] = p[1], g[0] = g[1], p[1] = p[2], g[1] = g[2], p[2] = x, g[2] = gx;
    }
    // A zero that did not converge is also divided out of the later searches; it costs a warning
    // and the search goes on.
    found.push_back(p[2]);
    out[k] = static_cast<T>(p[2]);
    if (info) static_cast<int *>(info->p)[k] = static_cast<int>(it);
    if (!done && !failed)
      report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name,
             "Zero %ld did not converge within %ld iterations; the last iterate is returned.", k + 1, max_itn);
  }
  if (failed) not_finite(name);
  return out;
}

// ---- Polynomials ----

using zc = std::complex<double>;

// Laguerre's method from x on the polynomial a[0..m].
zc laguerre(const std::vector<zc> &a, zc x, int max_it = 200) {
  // Coefficients ascend, a[0] being the constant term, so the size is one more than the degree.
  const int m = static_cast<int>(a.size()) - 1;
  for (int it = 1; it <= max_it; ++it) {
    // One Horner pass computes b, the value, d, the first derivative, and f, half the second
    // derivative. In the loop f, d and b must be updated in that order, as each uses the previous
    // value of the next.
    zc b = a[m], d = 0, f = 0;
    double err = std::abs(b);
    const double ax = std::abs(x);
    for (int j = m - 1; j >= 0; --j) {
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[j];
      err = std::abs(b) + ax * err;
    }
    // The sum err estimates how much rounding can disturb b. Once the value is below that level it
    // carries no more information, so x is accepted. This exit also keeps an exact zero out of the
    // divisions by b that follow.
    if (std::abs(b) <= err * DBL_EPSILON) return x;
    const zc g = d / b, g2 = g * g, h = g2 - 2.0 * f / b;
    // With degree 1 the root vanishes and the step becomes b / d, which solves a linear polynomial
    // exactly. For t^2 + 1 from 0, g = 0 and h = -2, so the root is 2i, dx = -i and x1 = i is a
    // zero at once.
    const zc sq = std::sqrt(static_cast<double>(m - 1) * (static_cast<double>(m) * h - g2));
    zc gp = g + sq, gm = g - sq;
    const double abp = std::abs(gp), abm = std::abs(gm);
    // The larger denominator gives the smaller step, towards the nearer zero.
    if (abp < abm) gp = gm;
    // Both denominators can vanish, as for t^3 + 1 at 0, where both derivatives are 0. The step is
    // then of length 1 + |x| in a direction that turns with the iteration number.
    const zc dx = std::max(abp, abm) > 0 ? static_cast<double>(m) / gp
                                          : std::polar(1 + ax, static_cast<double>(it));
    const zc x1 = x - dx;
    // A step too small to change x cannot improve it.
    if (x == x1) return x;
    // A fractional step now and then breaks limit cycles.
    x = (it % 10) ? x1 : x - dx * (0.5 + 0.05 * (it / 10));
  }
  // Running out of iterations is not signalled; the caller gets the last iterate.
  return x;
}

// Checked before either solver runs, since a NaN or infinity would spread through all the zeros.
bool all_finite(const std::vector<zc> &a) {
  for (const zc &c : a)
    if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) return false;
  return true;
}

// Zeros in the order found: deflation by each zero, then polishing on the
// full polynomial.
std::vector<zc> laguerre_zeros(const std::vector<zc> &coef) {
  const int n = static_cast<int>(coef.size()) - 1;
  std::vector<zc> a = coef, z(static_cast<size_t>(n));
  // Here j is the degree still left in a, falling by one with each zero taken out.
  for (int j = n; j >= 1; --j) {
    // Starting from 0 tends to find zeros of small magnitude first, which keeps this deflation
    // from the leading coefficient downwards numerically stable.
    zc x = laguerre(a, 0.0);
    // An imaginary part at rounding level is dropped, so that a real zero does not carry a
    // spurious one into the quotient.
    if (std::fabs(x.imag()) <= 2 * DBL_EPSILON * std::fabs(x.real())) x = x.real();
    // The slots fill from the last to the first as j falls.
    z[static_cast<size_t>(j - 1)] = x;
    // a / (t - x): the quotient and, left in b, the remainder.
    std::vector<zc> q(static_cast<size_t>(j));
    // Synthetic division: for t^2 - 3t + 2 and x = 1, b starts at 1, q[1] = 1, b = -2, q[0] = -2
    // and b ends at 0, leaving t - 2.
    zc b = a[static_cast<size_t>(j)];
    for (int i = j - 1; i >= 0; --i) {
      q[static_cast<size_t>(i)] = b;
      b = a[static_cast<size_t>(i)] + x * b;
    }
    a.swap(q);
  }
  // Each deflation adds rounding error to the coefficients that follow. Restarting from every zero
  // on the untouched coefficients removes what was inherited that way.
  for (zc &x : z) x = laguerre(coef, x);
  return z;
}

// C is the complex type of the result and In the type of the coefficients; real_coef must be true
// only when In is real, because the companion matrix path keeps just the real parts.
template <typename C, typename In>
C *zeros_poly(const char *name, int ndeg, const In *coef, OptionList options, bool real_coef) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_JENKINS_TRAUB, ""}};
  Options o(Half::Math, name, table, 2, options);
  if (!o.ok()) return nullptr;
  if (ndeg < 1) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The degree %d must be at least 1.", ndeg);
    return nullptr;
  }
  // Everything is computed in double precision complex, whatever the types of input and result.
  // The input must hold ndeg + 1 coefficients in ascending order.
  std::vector<zc> a(static_cast<size_t>(ndeg) + 1);
  for (int i = 0; i <= ndeg; ++i) a[static_cast<size_t>(i)] = zc(coef[i]);
  if (!all_finite(a)) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The coefficients must be finite.");
    return nullptr;
  }
  // Both methods divide by the leading coefficient, and a zero there would mean a lower degree
  // with fewer zeros than the result has room for.
  if (a[static_cast<size_t>(ndeg)] == zc(0)) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
           "The leading coefficient of the polynomial of degree %d is zero.", ndeg);
    return nullptr;
  }
  std::vector<zc> z;
  // The option selects GSL's companion matrix solver. With complex coefficients it is accepted but
  // has no effect, and Laguerre's method runs.
  if (real_coef && o.find(IMSL_JENKINS_TRAUB)) {
    std::vector<double> ar(a.size()), packed(2 * static_cast<size_t>(ndeg));
    for (size_t i = 0; i < a.size(); ++i) ar[i] = a[i].real();
    // A linear polynomial needs no eigenvalue solver: 2t + 6 gives -6 / 2 = -3 directly.
    if (ndeg == 1) {
      z.push_back(-ar[0] / ar[1]);
    } else {
      // GSL sizes the workspace by the number of coefficients, ndeg + 1, not by the degree.
      gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(ar.size());
      const int status = gsl_poly_complex_solve(ar.data(), ar.size(), w, packed.data());
      gsl_poly_complex_workspace_free(w);
      if (status != GSL_SUCCESS) {
        report(Half::Math, FATAL, code::MATH_NO_CONVERGENCE, name, "The companion matrix's QR iteration failed.");
        return nullptr;
      }
      // GSL packs the zeros as alternating real and imaginary parts, two doubles for each zero.
      for (int i = 0; i < ndeg; ++i) z.push_back(zc(packed[2 * static_cast<size_t>(i)], packed[2 * static_cast<size_t>(i) + 1]));
    }
  } else {
    z = laguerre_zeros(a);
  }
  // The result is obtained only after the solver has succeeded, so the error returns above have no
  // block to release.
  C *out = result_buffer<C>(o, static_cast<std::size_t>(ndeg));
  if (!out) return nullptr;
  for (int i = 0; i < ndeg; ++i) out[i] = C(z[static_cast<size_t>(i)]);
  return out;
}

// ---- Systems ----

template <typename T>
struct SysCall {
  // Called with n, the point and the array that receives the n function values.
  void (*f)(int, T *, T *);
  // Same arguments, but the last array receives n x n derivatives by rows: element i * n + k is
  // that of function i by variable k. Null selects forward differences.
  void (*jac)(int, T *, T *);
  int n;
  // With these sized beforehand the callbacks need no allocation of their own, so std::bad_alloc
  // does not arise inside a callback and cross GSL's C code.
  std::vector<T> x, fx, jx, f0, f1, xs;  // sized before the solver starts
  // Set by a callback that meets a value that is not finite. It is kept apart from GSL's status,
  // so that this cause can be told from a solver that has stalled.
  bool failed = false;
};

template <typename T>
int sys_f(const gsl_vector *x, void *params, gsl_vector *fx) {
  auto *c = static_cast<SysCall<T> *>(params);
  // The solver works in double, but the user's function receives the point rounded to T.
  for (int i = 0; i < c->n; ++i) c->x[static_cast<size_t>(i)] = static_cast<T>(gsl_vector_get(x, static_cast<size_t>(i)));
  c->f(c->n, c->x.data(), c->fx.data());
  for (int i = 0; i < c->n; ++i) {
    const double v = static_cast<double>(c->fx[static_cast<size_t>(i)]);
    if (!std::isfinite(v)) {
      c->failed = true;
      // The error code tells GSL that the evaluation failed.
      return GSL_EBADFUNC;
    }
    gsl_vector_set(fx, static_cast<size_t>(i), v);
  }
  return GSL_SUCCESS;
}

// The Jacobian: the user's, or forward differences with a step suited to
// the precision the function computes in.
template <typename T>
int sys_df(const gsl_vector *x, void *params, gsl_matrix *j) {
  auto *c = static_cast<SysCall<T> *>(params);
  const size_t n = static_cast<size_t>(c->n);
  for (size_t i = 0; i < n; ++i) c->x[i] = static_cast<T>(gsl_vector_get(x, i));
  if (c->jac) {
    c->jac(c->n, c->x.data(), c->jx.data());
  } else {
    std::vector<T> &f0 = c->f0, &f1 = c->f1, &xs = c->xs;
    // The differences perturb a copy, one coordinate at a time, and leave c->x at the point
    // itself.
    xs = c->x;
    // This callback is not handed the function values, so the base point is evaluated again; a
    // Jacobian by differences costs n + 1 calls.
    c->f(c->n, xs.data(), f0.data());
    const double root_eps = std::sqrt(sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON);
    for (size_t k = 0; k < n; ++k) {
      const T xk = xs[k];
      // The step scales with the coordinate but not below magnitude 1: in double, about 1.5e-8 at
      // 0 and 1.5e-6 at 100.
      const T step = static_cast<T>(root_eps * std::fmax(1.0, std::fabs(static_cast<double>(xk))));
      xs[k] = xk + step;
      // Rounding in T makes the real displacement differ from step, so the quotient uses the one
      // that was actually applied.
      const double h = static_cast<double>(xs[k]) - static_cast<double>(xk);
      c->f(c->n, xs.data(), f1.data());
      // Restored before the next column, or the differences would mix several variables.
      xs[k] = xk;
      for (size_t i = 0; i < n; ++i)
        c->jx[i * n + k] = static_cast<T>((static_cast<double>(f1[i]) - static_cast<double>(f0[i])) / h);
    }
  }
  // Row and column come back from the flat index: with n = 3, k = 5 is row 1, column 2. A bad
  // value from either source of derivatives is caught here.
  for (size_t k = 0; k < c->jx.size(); ++k) {
    const double v = static_cast<double>(c->jx[k]);
    if (!std::isfinite(v)) {
      c->failed = true;
      return GSL_EBADFUNC;
    }
    gsl_matrix_set(j, k / n, k % n, v);
  }
  return GSL_SUCCESS;
}

template <typename T>
int sys_fdf(const gsl_vector *x, void *params, gsl_vector *fx, gsl_matrix *j) {
  // The values come first, and the Jacobian is not attempted when they fail.
  const int s = sys_f<T>(x, params, fx);
  return s != GSL_SUCCESS ? s : sys_df<T>(x, params, j);
}

template <typename T>
T *zeros_sys(const char *name, void (*f)(int, T *, T *), int n, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_ERR_REL_ADR, "a"}, {IMSL_MAX_ITN, "i"},
                                     {IMSL_XGUESS, "a"},      {IMSL_FNORM, "a"},       {IMSL_JACOBIAN, "f"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const double eps_m = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const double err_rel = real_option<T>(o, IMSL_ERR_REL_ADR, std::sqrt(eps_m));
  const Word *mi = o.find(IMSL_MAX_ITN), *xg = o.find(IMSL_XGUESS), *fn = o.find(IMSL_FNORM),
             *jw = o.find(IMSL_JACOBIAN);
  const long max_itn = mi ? mi->i : 200;
  if (n < 1 || max_itn < 1 || !(err_rel >= 0)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The number of equations and of iterations must be positive and the tolerance not negative.");
    return nullptr;
  }
  // The option stores a generic function pointer, so the user's Jacobian must really have this
  // signature for the cast back to be valid.
  SysCall<T> c{f, jw ? reinterpret_cast<void (*)(int, T *, T *)>(jw->f) : nullptr, n};
  c.x.resize(static_cast<size_t>(n));
  c.fx.resize(static_cast<size_t>(n));
  c.jx.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
  c.f0.resize(static_cast<size_t>(n));
  c.f1.resize(static_cast<size_t>(n));
  c.xs.resize(static_cast<size_t>(n));
  gsl_vector *x0 = gsl_vector_alloc(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    gsl_vector_set(x0, static_cast<size_t>(i), xg ? static_cast<double>(static_cast<const T *>(xg->p)[i]) : 0.0);
  // The solver keeps a pointer to this record, and the record one to c, so both have to live until
  // the last iteration.
  gsl_multiroot_function_fdf mdf{&sys_f<T>, &sys_df<T>, &sys_fdf<T>, static_cast<size_t>(n), &c};
  gsl_multiroot_fdfsolver *ds = gsl_multiroot_fdfsolver_alloc(gsl_multiroot_fdfsolver_hybridsj, static_cast<size_t>(n));
  // GSL evaluates the system at the starting point here, so c.failed may already be set before the
  // first iteration.
  int status = gsl_multiroot_fdfsolver_set(ds, &mdf, x0);
  // The solver has copied the starting point into its own vector.
  gsl_vector_free(x0);
  long it = 0;
  // Every component exactly zero is a zero (the solver's residual test is
  // strict, so a bound of 0 never passes), and one more step from there
  // would divide by the vanished norm: the starting point is tested too.
  bool converged = status == GSL_SUCCESS && gsl_vector_isnull(ds->f);
  while (!converged && status == GSL_SUCCESS && it < max_itn) {
    ++it;
    status = gsl_multiroot_fdfsolver_iterate(ds);
    // Leaving with the status unchanged lets the report below quote GSL's reason.
    if (status != GSL_SUCCESS) break;
    // Converged when the function vanishes or a step taken is below
    // err_rel relative to the iterate (absolute for components near zero).
    // A rejected step leaves dx zero: it says nothing about convergence.
    const bool stepped = !gsl_vector_isnull(ds->dx);
    if (gsl_vector_isnull(ds->f) ||
        (stepped && gsl_multiroot_test_delta(ds->dx, ds->x, err_rel, err_rel) == GSL_SUCCESS)) {
      converged = true;
      break;
    }
  }
  // Both vectors belong to the solver, so the results must be copied before it is freed.
  const gsl_vector *xx = ds->x, *ff = ds->f;
  // A value that was not finite gives a null result; the other outcomes, converged or not, hand
  // back the last iterate.
  T *out = c.failed ? nullptr : result_buffer<T>(o, static_cast<std::size_t>(n));
  if (out) {
    double norm = 0;
    for (int i = 0; i < n; ++i) {
      out[i] = static_cast<T>(gsl_vector_get(xx, static_cast<size_t>(i)));
      norm += gsl_vector_get(ff, static_cast<size_t>(i)) * gsl_vector_get(ff, static_cast<size_t>(i));
    }
    // The value delivered is the sum of squares without a root: residuals 3 and 4 give 25.
    if (fn) *static_cast<T *>(fn->p) = static_cast<T>(norm);
  }
  gsl_multiroot_fdfsolver_free(ds);
  // The order of the tests separates the causes: a bad function value first, then the iteration
  // limit with GSL still content, then an error from GSL itself.
  if (c.failed) {
    not_finite(name);
  } else if (!converged && status == GSL_SUCCESS) {
    report(Half::Math, FATAL, code::MATH_MAX_EVALS_EXCEEDED, name,
           "No zero was found within %ld iterations; the last iterate is returned.", max_itn);
  } else if (!converged) {
    report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name,
           "The iteration is not making progress (%s); the last iterate is returned.", gsl_strerror(status));
  }
  return out;
}

}  // namespace
}  // namespace imslx

namespace imslx {
namespace {
// Working storage that cannot be had is reported, never thrown.
template <typename F>
auto no_throw(const char *name, F &&f) -> decltype(f()) {
  // F must return a pointer, since the failure path returns null through the same type. Only
  // std::bad_alloc is caught; other exceptions pass on to the caller.
  try {
    return f();
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "There is not enough memory for the working storage.");
    return nullptr;
  }
}
}  // namespace
}  // namespace imslx

// The public functions fix the precision and pass their own name twice, once for a memory report
// and once for the reports made inside the solver.
float *imsl_f_zeros_fcn(float (*f)(float), imslx::OptionList options) {
  return imslx::no_throw("imsl_f_zeros_fcn", [&] { return imslx::zeros_fcn<float>("imsl_f_zeros_fcn", f, options); });
}
double *imsl_d_zeros_fcn(double (*f)(double), imslx::OptionList options) {
  return imslx::no_throw("imsl_d_zeros_fcn", [&] { return imslx::zeros_fcn<double>("imsl_d_zeros_fcn", f, options); });
}
// The last argument marks the coefficients as real, which makes the companion matrix option
// available.
std::complex<float> *imsl_f_zeros_poly(int ndeg, const float *coef, imslx::OptionList options) {
  return imslx::no_throw("imsl_f_zeros_poly", [&] {
    return imslx::zeros_poly<std::complex<float>>("imsl_f_zeros_poly", ndeg, coef, options, true);
  });
}
std::complex<double> *imsl_d_zeros_poly(int ndeg, const double *coef, imslx::OptionList options) {
  return imslx::no_throw("imsl_d_zeros_poly", [&] {
    return imslx::zeros_poly<std::complex<double>>("imsl_d_zeros_poly", ndeg, coef, options, true);
  });
}
// Complex coefficients pass false, so these two entry points use Laguerre's method whatever the
// options say.
std::complex<float> *imsl_c_zeros_poly(int ndeg, const std::complex<float> *coef, imslx::OptionList options) {
  return imslx::no_throw("imsl_c_zeros_poly", [&] {
    return imslx::zeros_poly<std::complex<float>>("imsl_c_zeros_poly", ndeg, coef, options, false);
  });
}
std::complex<double> *imsl_z_zeros_poly(int ndeg, const std::complex<double> *coef, imslx::OptionList options) {
  return imslx::no_throw("imsl_z_zeros_poly", [&] {
    return imslx::zeros_poly<std::complex<double>>("imsl_z_zeros_poly", ndeg, coef, options, false);
  });
}
float *imsl_f_zeros_sys_eqn(void (*f)(int, float *, float *), int n, imslx::OptionList options) {
  return imslx::no_throw("imsl_f_zeros_sys_eqn",
                         [&] { return imslx::zeros_sys<float>("imsl_f_zeros_sys_eqn", f, n, options); });
}
double *imsl_d_zeros_sys_eqn(void (*f)(int, double *, double *), int n, imslx::OptionList options) {
  return imslx::no_throw("imsl_d_zeros_sys_eqn",
                         [&] { return imslx::zeros_sys<double>("imsl_d_zeros_sys_eqn", f, n, options); });
}
