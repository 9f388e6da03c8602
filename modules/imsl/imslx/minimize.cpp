// Minimisation of a function of one variable: a downhill walk that brackets
// a minimum, then GSL's Brent minimiser; with a derivative, bisection with
// secant steps on the derivative.
#include "minimize.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_multimin.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace imslx {
namespace {

// Runs three minimisers in double around user callbacks in float or double. Each one reads its
// options, falling back to defaults, rejects bad ones, searches, and converts the result to the
// caller's precision. The callbacks sit in small wrapper structs that count calls and hold a
// failed flag, and GSL reaches them through a void pointer. Once a value is not finite the flag
// stays set, GSL is fed NaN without calling the user again, and the solver frees its storage,
// reports the error and returns NaN or null. Running out of evaluations only warns, and a point is
// still returned.
double real_or(const Options &o, int code, double dflt) {
  const Word *w = o.find(code);
  return w ? w->r : dflt;
}

// Returns void so that callers can write it before a comma in a return statement, reporting and
// giving back NaN or null at once.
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
  // Nothing resets this, so a later finite value cannot hide an earlier failure.
  bool failed = false;
  // The argument is rounded to T before the call, so with float two close double points can reach
  // the user function as the same x.
  double operator()(double x) {
    ++calls;
    const double v = static_cast<double>(f(static_cast<T>(x)));
    if (!std::isfinite(v)) failed = true;
    return v;
  }
};

// p must point to a Counted of the same T. After a failure the user function is left alone and GSL
// gets NaN.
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
  // Epsilon follows the caller's type although the arithmetic is double, because the function
  // values are only as precise as T. The default tolerance is about 3.5e-4 for float and 1.5e-8
  // for double.
  const double a = a_, b = b_, eps = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const double err_abs = real_or(o, IMSL_ERR_ABS, std::sqrt(eps));
  // The sign of the step chooses which way the walk tries first; a negative one starts towards a.
  double step = real_or(o, IMSL_STEP, (b - a) / 10);
  const Word *mf = o.find(IMSL_MAX_FCN);
  const long max_fcn = mf ? mf->i : 1000;
  double x = real_or(o, IMSL_MIN_XGUESS, a + (b - a) / 2);
  // The comparisons are negated so that NaN limits or tolerances fail them as well.
  if (!(a < b) || !std::isfinite(a) || !std::isfinite(b) || !(err_abs > 0) || !std::isfinite(step) ||
      max_fcn < 3) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The interval must have a < b, the tolerance must be positive and at least 3 evaluations allowed.");
    return nan;
  }
  // A guess outside the interval moves to the nearer end, and a NaN guess becomes a, because fmax
  // ignores NaN.
  x = std::fmin(b, std::fmax(a, x));
  if (step == 0) step = (b - a) / 10;
  Counted<T> fc{f};
  // Walk downhill from x: lo < mid < hi with f(mid) below both ends.
  double fx = fc(x);
  if (fc.failed) return not_finite(name), nan;
  // f one step on from x; an end of the interval stops the walk there.
  auto probe = [&](double from, double by, double &to) {
    // A step past an end is cut to the end, so f is evaluated there: from 9 by 3 in [0, 10] gives
    // 10. If from is already that end, the infinite answer reads as a rise and costs no call.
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
    // Equal values keep the walk going, so a plateau is crossed. For (x - 8)^2 on [0, 10] from x =
    // 5 with step 1, it visits 6, 8, then 10 (cut from 12), where f rises from 0 to 4, leaving the
    // bracket 6, 8, 10.
    while (fy <= fx) {
      // The end test comes first in effect: a walk that lands on an end with its last evaluation
      // returns that end without a warning.
      if ((y == a || y == b) || fc.calls >= max_fcn) {
        if (fc.calls >= max_fcn && y != a && y != b) too_many(name, max_fcn);
        return static_cast<T>(y);  // a minimum at an end of the interval
      }
      // Shifts the last three points along, so that on leaving the loop prev and y lie on either
      // side of x.
      prev = x, fprev = fx, x = y, fx = fy;
      step *= 2;
      fy = probe(x, step, y);
      if (fc.failed) return not_finite(name), nan;
    }
  } else {  // f rises on both sides of x
    // Here step is already reversed, so y is the point on the second side tried; the first side
    // has to be evaluated again because its value was overwritten.
    if (y == x) return static_cast<T>(x);  // x is an end, and f rises from it
    fprev = probe(x, -step, prev);
    if (fc.failed) return not_finite(name), nan;
    if (prev == x) return static_cast<T>(x);  // x is an end, and f rises from it
  }
  // The walk may have gone downwards, in which case y is the lower end; the function values must
  // swap along with the points.
  double lo = std::fmin(prev, y), hi = std::fmax(prev, y);
  double flo = prev < y ? fprev : fy, fhi = prev < y ? fy : fprev;
  // GSL needs the middle strictly below both ends and treats a tie as an invalid bracket. A tie
  // arises when the walk crossed equal values before f rose.
  if (!(fx < flo && fx < fhi)) return static_cast<T>(x);  // flat: x is as low as its neighbours
  // F and fc are kept by address inside the minimiser, so both must outlive it.
  gsl_function F{&gsl_trampoline<T>, &fc};
  gsl_min_fminimizer *s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
  if (!s) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory.");
    return nan;
  }
  // Passes on the three values already known, which saves evaluating f at those points again.
  gsl_min_fminimizer_set_with_values(s, &F, x, fx, lo, flo, hi, fhi);
  bool done = false;
  // The count includes the calls spent on the walk, so a long walk leaves fewer for narrowing the
  // bracket.
  while (!done && !fc.failed && fc.calls < max_fcn) {
    if (gsl_min_fminimizer_iterate(s) != GSL_SUCCESS) break;
    // Brent keeps its trial points sqrt(eps) |x| apart: a narrower bracket
    // is never reached.
    const double floor = 4 * std::sqrt(eps) * std::fmax(1.0, std::fabs(gsl_min_fminimizer_x_minimum(s)));
    done = gsl_min_fminimizer_x_upper(s) - gsl_min_fminimizer_x_lower(s) <= std::fmax(err_abs, floor);
  }
  // The result is read before the minimiser is freed, and the failure test comes after, so each
  // path from here releases it.
  x = gsl_min_fminimizer_x_minimum(s);
  gsl_min_fminimizer_free(s);
  if (fc.failed) return not_finite(name), nan;
  // Ending because GSL could not iterate further gives no warning unless the evaluations had also
  // run out.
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
  // Only calls of g count against the limit; f is called once at the end through its own counter.
  Counted<T> gc{g};
  const double ga = gc(a), gb = gc(b);
  if (gc.failed) return not_finite(name), nan;
  double gx = 0;
  bool exceeded = false;
  // If f does not fall going in from a, then a is a local minimum, and likewise b when g(b) <= 0.
  // If both hold, a is chosen. The guess is not used in either case, and gx may be far from zero.
  if (ga >= 0) {
    x = a, gx = ga;
  } else if (gb <= 0) {
    x = b, gx = gb;
  } else {
    // g(lo) < 0 < g(hi) throughout.
    double lo = a, hi = b, glo = ga, ghi = gb;
    gx = gc(x);
    // Since grad_tol is not negative, a zero gx always ends the loop, so inside it gx has a
    // definite sign and replaces the end with that sign.
    while (!gc.failed && std::fabs(gx) > grad_tol && hi - lo > err_rel * std::fmax(1.0, std::fabs(x))) {
      // The two calls at the ends count as well. Leaving here keeps x and gx a matching pair,
      // which the outputs below rely on.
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
      // With lo = 0, hi = 4, slopes -1 and 3, the secant gives 1, inside (0.2, 3.8), and is kept.
      // Slopes -0.01 and 3.99 give 0.01, and the middle, 2, is used instead. So each step removes
      // at least a twentieth of the bracket, and as the slopes have opposite signs the division is
      // never by zero.
      if (!(s > lo + 0.05 * w && s < hi - 0.05 * w)) s = lo + w / 2;
      x = s;
      gx = gc(x);
    }
    if (gc.failed) return not_finite(name), nan;
  }
  Counted<T> fc{f};
  const double fx = fc(x);
  if (fc.failed) return not_finite(name), nan;
  // The outputs are written only once f and g have both proved finite; after a failure the
  // caller's variables keep their old contents.
  if (const Word *w = o.find(IMSL_FVALUE)) *static_cast<T *>(w->p) = static_cast<T>(fx);
  if (const Word *w = o.find(IMSL_GVALUE)) *static_cast<T *>(w->p) = static_cast<T>(gx);
  if (exceeded) too_many(name, max_fcn);
  return static_cast<T>(x);
}

// ---- Several variables ----

template <typename T>
struct Multivar {
  T (*f)(int, T *);
  // Null means that no gradient was given and differences of f are used.
  void (*grad)(int, T *, T *);
  int n;
  std::vector<T> xt, gt;  // x and the gradient in the caller's precision
  // Its reciprocal is the size below which a coordinate counts as small, both in the difference
  // step and in the stopping tests.
  std::vector<double> xscale;
  double eta = 0;  // relative difference step
  long fcalls = 0, gcalls = 0;
  bool failed = false;

  // x is copied to xt on each call, for the precision and because the user function takes a
  // pointer it may write through: changes it makes there do not reach GSL's vector.
  double value(const gsl_vector *x) {
    if (failed) return GSL_NAN;
    for (int i = 0; i < n; ++i) xt[i] = static_cast<T>(gsl_vector_get(x, i));
    ++fcalls;
    const double v = static_cast<double>(f(n, xt.data()));
    if (!std::isfinite(v)) failed = true;
    return v;
  }
  void gradient(const gsl_vector *x, gsl_vector *g) {
    // g is still filled, so GSL does not go on to read stale components.
    if (failed) return gsl_vector_set_all(g, GSL_NAN);
    if (grad) {
      for (int i = 0; i < n; ++i) xt[i] = static_cast<T>(gsl_vector_get(x, i));
      ++gcalls;
      grad(n, xt.data(), gt.data());
      for (int i = 0; i < n; ++i) {
        const double gi = static_cast<double>(gt[i]);
        if (!std::isfinite(gi)) failed = true;
        gsl_vector_set(g, i, gi);
      }
      return;
    }
    // Central differences, each step a representable distance.
    gsl_vector *y = gsl_vector_alloc(static_cast<std::size_t>(n));
    if (!y) {
      failed = true;
      return gsl_vector_set_all(g, GSL_NAN);
    }
    gsl_vector_memcpy(y, x);
    for (int i = 0; i < n && !failed; ++i) {
      const double xi = gsl_vector_get(x, i);
      // The step is relative to x but does not shrink to nothing at x = 0, where it is eta /
      // xscale.
      double h = eta * std::fmax(std::fabs(xi), 1 / xscale[i]);
      // The volatile store keeps the compiler from simplifying (xi + h) - xi back to h. The
      // divisor below then matches the distance really moved.
      volatile double up = xi + h;
      h = up - xi;
      gsl_vector_set(y, i, xi + h);
      // Differences go through value, so one gradient adds up to 2n calls to fcalls and uses up
      // the function limit.
      const double fp = value(y);
      gsl_vector_set(y, i, xi - h);
      const double fm = value(y);
      // Restores the coordinate so that the next pass differs from x in one place only.
      gsl_vector_set(y, i, xi);
      gsl_vector_set(g, i, (fp - fm) / (2 * h));
    }
    gsl_vector_free(y);
  }
  static double gsl_f(const gsl_vector *x, void *p) { return static_cast<Multivar *>(p)->value(x); }
  static void gsl_df(const gsl_vector *x, void *p, gsl_vector *g) { static_cast<Multivar *>(p)->gradient(x, g); }
  // Value first, then gradient: if the value is not finite, the gradient call sees the flag and
  // skips the user's functions.
  static void gsl_fdf(const gsl_vector *x, void *p, double *v, gsl_vector *g) {
    *v = gsl_f(x, p);
    gsl_df(x, p, g);
  }
};

template <typename T>
T *min_uncon_multivar(const char *name, T (*f)(int, T *), int n, OptionList options) {
  begin(Half::Math);
  static const OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"},     {IMSL_MIN_XGUESS, "a"},   {IMSL_XSCALE, "a"},          {IMSL_GRAD_TOL_ADR, "a"},
      {IMSL_STEP_TOL_ADR, "a"},    {IMSL_REL_FCN_TOL_ADR, "a"}, {IMSL_MAX_STEP_ADR, "a"}, {IMSL_FSCALE_ADR, "a"},
      {IMSL_GOOD_DIGIT, "i"},      {IMSL_MIN_MAX_ITN, "i"},  {IMSL_MAX_GRAD, "i"},        {IMSL_MAX_FCN, "i"},
      {IMSL_INIT_HESSIAN, "i"},    {IMSL_FVALUE, "a"},       {IMSL_GRAD, "f"}};
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  auto real_at = [&](int code, double dflt) {
    // These options carry the address of a real, which must be of type T; reading a float through
    // a double pointer would give a meaningless number.
    const Word *w = o.find(code);
    return w ? static_cast<double>(*static_cast<const T *>(w->p)) : dflt;
  };
  auto int_or = [&](int code, long dflt) {
    const Word *w = o.find(code);
    return w ? w->i : dflt;
  };
  const double eps = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
  const long digits = int_or(IMSL_GOOD_DIGIT, sizeof(T) == 4 ? 6 : 15);
  const double grad_tol = real_at(IMSL_GRAD_TOL_ADR, std::sqrt(eps));
  const double step_tol = real_at(IMSL_STEP_TOL_ADR, std::pow(eps, 2.0 / 3));
  const double rel_fcn_tol = real_at(IMSL_REL_FCN_TOL_ADR, eps);
  const double fscale = real_at(IMSL_FSCALE_ADR, 1);
  const long max_itn = int_or(IMSL_MIN_MAX_ITN, 100), max_fcn = int_or(IMSL_MAX_FCN, 400);
  const long max_grad = int_or(IMSL_MAX_GRAD, 400), init_hessian = int_or(IMSL_INIT_HESSIAN, 0);
  Multivar<T> m{f, nullptr, n};
  // The option holds an untyped function pointer, so the caller must supply a gradient taking
  // pointers to T.
  if (const Word *w = o.find(IMSL_GRAD)) m.grad = reinterpret_cast<void (*)(int, T *, T *)>(w->f);
  bool bad = n < 1 || digits < 1 || !(grad_tol >= 0 && step_tol >= 0 && rel_fcn_tol >= 0 && fscale > 0) ||
             max_itn < 1 || max_fcn < 1 || max_grad < 1 || init_hessian < 0 || init_hessian > 1;
  // The scales are handled only after n is known to be positive, since a negative n would turn
  // into a huge size.
  if (!bad) {
    m.xscale.assign(static_cast<std::size_t>(n), 1.0);
    if (const Word *w = o.find(IMSL_XSCALE))
      for (int i = 0; i < n; ++i) m.xscale[i] = static_cast<const T *>(w->p)[i];
    for (double v : m.xscale) bad = bad || !(v > 0 && std::isfinite(v));
  }
  if (bad) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "n, the limits, the digits and the scales must be positive, the tolerances not negative and the "
           "initial Hessian 0 or 1.");
    return nullptr;
  }
  const std::size_t un = static_cast<std::size_t>(n);
  m.xt.resize(un);
  m.gt.resize(un);
  // For central differences the cube root of the relative error in f balances rounding against
  // truncation. With 15 digits eta is 1e-5, with 6 digits 1e-2; the floor at eps ignores digits T
  // cannot hold.
  m.eta = std::cbrt(std::fmax(eps, std::pow(10.0, -static_cast<double>(digits))));
  // Zeroed, so the start is the origin unless a guess is given.
  gsl_vector *x = gsl_vector_calloc(un);
  if (!x) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory.");
    return nullptr;
  }
  if (const Word *w = o.find(IMSL_MIN_XGUESS))
    for (int i = 0; i < n; ++i) gsl_vector_set(x, i, static_cast<const T *>(w->p)[i]);
  double size0 = 0, scale0 = 0;
  for (int i = 0; i < n; ++i) {
    size0 += std::pow(m.xscale[i] * gsl_vector_get(x, i), 2);
    scale0 += m.xscale[i] * m.xscale[i];
  }
  // With x0 = (3, 4) and unit scales the norms are 5 and about 1.41, so the default is 5000.
  const double max_step = real_at(IMSL_MAX_STEP_ADR, 1000 * std::fmax(std::sqrt(size0), std::sqrt(scale0)));
  gsl_multimin_function_fdf F{&Multivar<T>::gsl_f, &Multivar<T>::gsl_df, &Multivar<T>::gsl_fdf, un, &m};
  gsl_multimin_fdfminimizer *s = gsl_multimin_fdfminimizer_alloc(gsl_multimin_fdfminimizer_vector_bfgs2, un);
  if (!s) {
    gsl_vector_free(x);
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory.");
    return nullptr;
  }
  // The first step is the Newton step of the initial Hessian: the identity,
  // or the identity times max(|f(x0)|, fscale).
  gsl_vector *g0 = gsl_vector_alloc(un);
  const double f0 = m.value(x);
  double gnorm = 1;
  if (g0) {
    m.gradient(x, g0);
    gnorm = gsl_blas_dnrm2(g0);
    gsl_vector_free(g0);
  }
  // With a gradient norm of 10, f0 = 4 and fscale 1, the first step is 10 for the identity and 10
  // / 4 = 2.5 for the scaled Hessian.
  double step = init_hessian == 1 ? gnorm / std::fmax(std::fabs(f0), fscale) : gnorm;
  // A zero or non-finite length is replaced by 1 before the cap is applied.
  step = std::fmin(max_step, step > 0 && std::isfinite(step) ? step : 1.0);
  bool done = false, limit = false;
  if (!m.failed) {
    gsl_multimin_fdfminimizer_set(s, &F, x, step, 0.1);
    double fprev = f0;
    for (long it = 0; !done && !m.failed; ++it) {
      // Scaled gradient: the relative change of f per relative change of x.
      const gsl_vector *xc = gsl_multimin_fdfminimizer_x(s), *gc = gsl_multimin_fdfminimizer_gradient(s);
      const double fc = gsl_multimin_fdfminimizer_minimum(s);
      double sg = 0;
      // A component of 0.002 at x = 100 with f = 50 counts as 0.002 * 100 / 50 = 0.004. The floors
      // 1 / xscale and fscale keep the measure meaningful when x or f is near zero.
      for (int i = 0; i < n; ++i)
        sg = std::fmax(sg, std::fabs(gsl_vector_get(gc, i)) * std::fmax(std::fabs(gsl_vector_get(xc, i)), 1 / m.xscale[i]) /
                               std::fmax(std::fabs(fc), fscale));
      // Tested before the limits, so a point that is already good enough, the start included,
      // gives no warning.
      if (sg <= grad_tol) {
        done = true;
        break;
      }
      // The limits are looked at between iterations only, so the line search of one iteration can
      // carry the counts past them.
      if (it >= max_itn || m.fcalls >= max_fcn || (m.grad && m.gcalls >= max_grad)) {
        limit = true;
        break;
      }
      // Leaves limit unset, so the point reached is returned without a warning.
      if (gsl_multimin_fdfminimizer_iterate(s) != GSL_SUCCESS) break;  // no further progress possible
      const gsl_vector *dx = gsl_multimin_fdfminimizer_dx(s);
      xc = gsl_multimin_fdfminimizer_x(s);
      double rs = 0;
      for (int i = 0; i < n; ++i)
        rs = std::fmax(rs, std::fabs(gsl_vector_get(dx, i)) / std::fmax(std::fabs(gsl_vector_get(xc, i)), 1 / m.xscale[i]));
      const double fn = gsl_multimin_fdfminimizer_minimum(s);
      // Either a small step or a small change of f is enough. The change is measured against the
      // previous iterate, so fprev must be updated after this test.
      done = rs <= step_tol || std::fabs(fprev - fn) <= rel_fcn_tol * std::fmax(std::fabs(fn), fscale);
      fprev = fn;
    }
  }
  T *out = nullptr;
  if (!m.failed) {
    const Word *ru = o.find(IMSL_RETURN_USER);
    // The caller owns a result from malloc; with IMSL_RETURN_USER the returned pointer is the
    // caller's own array.
    out = ru ? static_cast<T *>(ru->p) : static_cast<T *>(std::malloc(sizeof(T) * un));
    // xm belongs to the minimiser, so the copy has to happen before the release below.
    const gsl_vector *xm = gsl_multimin_fdfminimizer_x(s);
    if (out)
      for (int i = 0; i < n; ++i) out[i] = static_cast<T>(gsl_vector_get(xm, i));
    if (const Word *w = o.find(IMSL_FVALUE))
      *static_cast<T *>(w->p) = static_cast<T>(gsl_multimin_fdfminimizer_minimum(s));
  }
  gsl_multimin_fdfminimizer_free(s);
  gsl_vector_free(x);
  // When the callbacks failed, out is still null and no output was written, so nothing remains to
  // be freed.
  if (m.failed) return not_finite(name), nullptr;
  if (limit)
    report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, name,
           "An iteration or evaluation limit was reached before the gradient was small; the last point is returned.");
  return out;
}

}  // namespace
}  // namespace imslx

// The public functions only fix T and pass their own name, which appears in the reports.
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
float *imsl_f_min_uncon_multivar(float (*f)(int, float *), int n, imslx::OptionList options) {
  return imslx::min_uncon_multivar<float>("imsl_f_min_uncon_multivar", f, n, options);
}
double *imsl_d_min_uncon_multivar(double (*f)(int, double *), int n, imslx::OptionList options) {
  return imslx::min_uncon_multivar<double>("imsl_d_min_uncon_multivar", f, n, options);
}
