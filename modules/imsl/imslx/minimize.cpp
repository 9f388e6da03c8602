// Minimisation of a function of one variable: a downhill walk that brackets
// a minimum, then GSL's Brent minimiser; with a derivative, bisection with
// secant steps on the derivative.
#include "minimize.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>

#include <cfloat>
#include <cmath>

namespace imslx {
namespace {

double real_or(const Options &o, int code, double dflt) {
  const Word *w = o.find(code);
  return w ? w->r : dflt;
}

void not_finite(const char *function) {
  report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, function,
         "The user function returned a value that is not finite.");
}

void too_many(const char *function, long max_fcn) {
  report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, function,
         "The maximum number of function evaluations, %ld, has been exceeded; the best point found is returned.",
         max_fcn);
}

// f in the chosen precision, counted; the first value that is not finite
// stops everything.
template <typename T>
struct Counted {
  T (*f)(T);
  long calls = 0;
  bool failed = false;
  double operator()(double x) {
    ++calls;
    const double v = static_cast<double>(f(static_cast<T>(x)));
    if (!std::isfinite(v)) failed = true;
    return v;
  }
};

template <typename T>
double gsl_trampoline(double x, void *p) {
  Counted<T> &c = *static_cast<Counted<T> *>(p);
  if (c.failed) return GSL_NAN;
  return c(x);
}

template <typename T>
T min_uncon(const char *name, T (*f)(T), T a_, T b_, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {
      {IMSL_MIN_XGUESS, "r"}, {IMSL_STEP, "r"}, {IMSL_ERR_ABS, "r"}, {IMSL_MAX_FCN, "i"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  const T nan = static_cast<T>(NAN);
  if (!o.ok()) return nan;
  const double a = a_, b = b_, eps = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const double err_abs = real_or(o, IMSL_ERR_ABS, std::sqrt(eps));
  double step = real_or(o, IMSL_STEP, (b - a) / 10);
  const Word *mf = o.find(IMSL_MAX_FCN);
  const long max_fcn = mf ? mf->i : 1000;
  double x = real_or(o, IMSL_MIN_XGUESS, a + (b - a) / 2);
  if (!(a < b) || !std::isfinite(a) || !std::isfinite(b) || !(err_abs > 0) || !std::isfinite(step) ||
      max_fcn < 3) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The interval must have a < b, the tolerance must be positive and at least 3 evaluations allowed.");
    return nan;
  }
  x = std::fmin(b, std::fmax(a, x));
  if (step == 0) step = (b - a) / 10;
  Counted<T> fc{f};
  // Walk downhill from x: lo < mid < hi with f(mid) below both ends.
  double fx = fc(x);
  if (fc.failed) return not_finite(name), nan;
  // f one step on from x; an end of the interval stops the walk there.
  auto probe = [&](double from, double by, double &to) {
    to = std::fmin(b, std::fmax(a, from + by));
    return to == from ? HUGE_VAL : fc(to);
  };
  double y, fy = probe(x, step, y);
  if (fc.failed) return not_finite(name), nan;
  if (fy > fx) {  // downhill the other way
    step = -step;
    fy = probe(x, step, y);
    if (fc.failed) return not_finite(name), nan;
  }
  double prev = x, fprev = fx;
  if (fy <= fx) {
    while (fy <= fx) {
      if ((y == a || y == b) || fc.calls >= max_fcn) {
        if (fc.calls >= max_fcn && y != a && y != b) too_many(name, max_fcn);
        return static_cast<T>(y);  // a minimum at an end of the interval
      }
      prev = x, fprev = fx, x = y, fx = fy;
      step *= 2;
      fy = probe(x, step, y);
      if (fc.failed) return not_finite(name), nan;
    }
  } else {  // f rises on both sides of x
    if (y == x) return static_cast<T>(x);  // x is an end, and f rises from it
    fprev = probe(x, -step, prev);
    if (fc.failed) return not_finite(name), nan;
    if (prev == x) return static_cast<T>(x);  // x is an end, and f rises from it
  }
  double lo = std::fmin(prev, y), hi = std::fmax(prev, y);
  double flo = prev < y ? fprev : fy, fhi = prev < y ? fy : fprev;
  if (!(fx < flo && fx < fhi)) return static_cast<T>(x);  // flat: x is as low as its neighbours
  gsl_function F{&gsl_trampoline<T>, &fc};
  gsl_min_fminimizer *s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
  if (!s) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory.");
    return nan;
  }
  gsl_min_fminimizer_set_with_values(s, &F, x, fx, lo, flo, hi, fhi);
  bool done = false;
  while (!done && !fc.failed && fc.calls < max_fcn) {
    if (gsl_min_fminimizer_iterate(s) != GSL_SUCCESS) break;
    // Brent keeps its trial points sqrt(eps) |x| apart: a narrower bracket
    // is never reached.
    const double floor = 4 * std::sqrt(eps) * std::fmax(1.0, std::fabs(gsl_min_fminimizer_x_minimum(s)));
    done = gsl_min_fminimizer_x_upper(s) - gsl_min_fminimizer_x_lower(s) <= std::fmax(err_abs, floor);
  }
  x = gsl_min_fminimizer_x_minimum(s);
  gsl_min_fminimizer_free(s);
  if (fc.failed) return not_finite(name), nan;
  if (!done && fc.calls >= max_fcn) too_many(name, max_fcn);
  return static_cast<T>(x);
}

template <typename T>
T min_uncon_deriv(const char *name, T (*f)(T), T (*g)(T), T a_, T b_, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {{IMSL_MIN_XGUESS, "r"}, {IMSL_ERR_REL, "r"}, {IMSL_GRAD_TOL, "r"},
                                     {IMSL_MAX_FCN, "i"},    {IMSL_FVALUE, "a"},  {IMSL_GVALUE, "a"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  const T nan = static_cast<T>(NAN);
  if (!o.ok()) return nan;
  const double a = a_, b = b_, eps = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const double err_rel = real_or(o, IMSL_ERR_REL, std::sqrt(eps));
  const double grad_tol = real_or(o, IMSL_GRAD_TOL, std::sqrt(eps));
  const Word *mf = o.find(IMSL_MAX_FCN);
  const long max_fcn = mf ? mf->i : 1000;
  double x = real_or(o, IMSL_MIN_XGUESS, a + (b - a) / 2);
  if (!(a < b) || !std::isfinite(a) || !std::isfinite(b) || !(err_rel > 0) || !(grad_tol >= 0) || max_fcn < 3) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The interval must have a < b, the tolerances must be positive and at least 3 evaluations allowed.");
    return nan;
  }
  x = std::fmin(b, std::fmax(a, x));
  Counted<T> gc{g};
  const double ga = gc(a), gb = gc(b);
  if (gc.failed) return not_finite(name), nan;
  double gx = 0;
  bool exceeded = false;
  if (ga >= 0) {
    x = a, gx = ga;
  } else if (gb <= 0) {
    x = b, gx = gb;
  } else {
    // g(lo) < 0 < g(hi) throughout.
    double lo = a, hi = b, glo = ga, ghi = gb;
    gx = gc(x);
    while (!gc.failed && std::fabs(gx) > grad_tol && hi - lo > err_rel * std::fmax(1.0, std::fabs(x))) {
      if (gc.calls >= max_fcn) {
        exceeded = true;
        break;
      }
      if (gx < 0) lo = x, glo = gx;
      else hi = x, ghi = gx;
      // The secant point of the bracket, or its middle when the secant
      // falls too near an end (slow convergence there).
      double s = lo - glo * (hi - lo) / (ghi - glo);
      const double w = hi - lo;
      if (!(s > lo + 0.05 * w && s < hi - 0.05 * w)) s = lo + w / 2;
      x = s;
      gx = gc(x);
    }
    if (gc.failed) return not_finite(name), nan;
  }
  Counted<T> fc{f};
  const double fx = fc(x);
  if (fc.failed) return not_finite(name), nan;
  if (const Word *w = o.find(IMSL_FVALUE)) *static_cast<T *>(w->p) = static_cast<T>(fx);
  if (const Word *w = o.find(IMSL_GVALUE)) *static_cast<T *>(w->p) = static_cast<T>(gx);
  if (exceeded) too_many(name, max_fcn);
  return static_cast<T>(x);
}

}  // namespace
}  // namespace imslx

float imsl_f_min_uncon(float (*f)(float), float a, float b, imslx::OptionList options) {
  return imslx::min_uncon<float>("imsl_f_min_uncon", f, a, b, options);
}
double imsl_d_min_uncon(double (*f)(double), double a, double b, imslx::OptionList options) {
  return imslx::min_uncon<double>("imsl_d_min_uncon", f, a, b, options);
}
float imsl_f_min_uncon_deriv(float (*f)(float), float (*g)(float), float a, float b, imslx::OptionList options) {
  return imslx::min_uncon_deriv<float>("imsl_f_min_uncon_deriv", f, g, a, b, options);
}
double imsl_d_min_uncon_deriv(double (*f)(double), double (*g)(double), double a, double b,
                              imslx::OptionList options) {
  return imslx::min_uncon_deriv<double>("imsl_d_min_uncon_deriv", f, g, a, b, options);
}
