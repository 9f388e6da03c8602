// Quadrature (GSL's QUADPACK) and numerical derivatives (Richardson
// extrapolation of central differences).
#include "quad.h"

#include "faure.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <cubature.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace imslx {
namespace {

// A user function seen by GSL: counts the evaluations and turns a value
// that is not finite into 0 with a mark, so GSL ends on its own and the
// layer reports the value afterwards.
template <typename T>
struct Integrand {
  // Exactly one of the two pointers is set by each integrator that uses this struct: f goes with
  // the callback one, f2 with the callback two. The callbacks call the pointer without testing it,
  // so it must be set before GSL runs.
  T (*f)(T) = nullptr;
  T (*f2)(T, T) = nullptr;
  double y_of = 0;  // the outer variable of a two-dimensional integrand
  long evals = 0;
  bool bad = false;
  // Does the counting and the finiteness test for both callbacks. In the two-dimensional
  // integrator the limits g(x) and h(x) pass through here as well, so they count as evaluations
  // and a limit that is not finite also sets the mark.
  double take(double v) {
    ++evals;
    if (std::isfinite(v)) return v;
    bad = true;
    return 0;
  }
  static double one(double x, void *p) {
    auto *s = static_cast<Integrand *>(p);
    // Once the mark is set the user function is not called again. The remaining nodes all answer
    // 0, which lets GSL's error estimate shrink and its loop end, and evals stops at the call that
    // failed.
    return s->bad ? 0 : s->take(static_cast<double>(s->f(static_cast<T>(x))));
  }
  static double two(double y, void *p) {
    auto *s = static_cast<Integrand *>(p);
    return s->bad ? 0 : s->take(static_cast<double>(s->f2(static_cast<T>(s->y_of), static_cast<T>(y))));
  }
  // The gsl_function keeps a pointer to this object, so the Integrand must stay at its address
  // until the GSL call has returned.
  gsl_function gsl() { return gsl_function{&Integrand::one, this}; }
};

// Deleter for the owning pointer, so that every return path of an integrator, including the
// refusals, releases the workspace.
struct WorkspaceFree {
  void operator()(gsl_integration_workspace *w) const { gsl_integration_workspace_free(w); }
};
using Workspace = std::unique_ptr<gsl_integration_workspace, WorkspaceFree>;

// The settings every integrator reads from its options.
template <typename T>
struct Settings {
  const char *name;
  Options o;
  // Both tolerances default to the square root of the machine epsilon of T, about 3.5e-4 for float
  // and 1.5e-8 for double. GSL itself works in double in either case, so a float caller simply
  // asks for less.
  double epsabs, epsrel;
  long limit = 500;
  Settings(const char *fn, const OptionSpec *table, std::size_t n, OptionList list)
      : name(fn), o(Half::Math, fn, table, n, list) {
    const double eps = std::sqrt(sizeof(T) == 4 ? double(FLT_EPSILON) : DBL_EPSILON);
    const Word *w = o.find(IMSL_ERR_ABS);
    epsabs = w ? w->r : eps;
    w = o.find(IMSL_ERR_REL);
    epsrel = w ? w->r : eps;
    if ((w = o.find(IMSL_MAX_SUBINTER))) limit = w->i;
  }
  // Checks the settings; reports and answers false when they cannot serve.
  bool ok() {
    if (!o.ok()) return false;
    // Written as a negated comparison so that a NaN tolerance is refused too. Two zero tolerances
    // pass here, but the adaptive GSL routines reject that pair with GSL_EBADTOL, which finish()
    // reports.
    if (!(epsabs >= 0 && epsrel >= 0) || limit < 1) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "The error tolerances must not be negative and the number of subintervals must be positive.");
      return false;
    }
    return true;
  }
  // Allocates room for limit subintervals, so ok() must have accepted the limit first: a negative
  // value would turn into a huge size in the cast.
  Workspace workspace() const { return Workspace(gsl_integration_workspace_alloc(static_cast<std::size_t>(limit))); }
  // Stores the outputs asked for and reports what GSL's status says.
  T finish(int status, double result, double abserr, const Integrand<T> &in, long subintervals) const {
    // A value that is not finite leaves every output as it was.
    if (in.bad) {
      report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The user function returned a value that is not finite.");
      return std::numeric_limits<T>::quiet_NaN();
    }
    if (const Word *w = o.find(IMSL_ERR_EST)) *static_cast<T *>(w->p) = static_cast<T>(abserr);
    // The count comes from the Integrand rather than from GSL, because it then includes only real
    // calls of the user functions and works alike for the routines that report no count of their
    // own.
    if (const Word *w = o.find(IMSL_N_EVALS)) *static_cast<int *>(w->p) = static_cast<int>(in.evals);
    if (const Word *w = o.find(IMSL_N_SUBINTER)) *static_cast<int *>(w->p) = static_cast<int>(subintervals);
    // The warning cases still deliver the best value GSL reached, and the outputs above are
    // already stored by then. The caller tells a doubtful result from a good one by the reported
    // error and the estimate, not by the return value.
    switch (status) {
      case GSL_SUCCESS: break;
      case GSL_EMAXITER:
        report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, name,
               "The maximum number of subintervals, %ld, was reached before the accuracy asked for; the error "
               "estimate is %g.", limit, abserr);
        break;
      case GSL_EROUND:
        report(Half::Math, WARNING, code::MATH_PRECISION_LOST, name,
               "Roundoff error prevents the accuracy asked for; the error estimate is %g.", abserr);
        break;
      case GSL_ESING:
      case GSL_EDIVERGE:
        report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name, "%s; the error estimate is %g.",
               status == GSL_ESING ? "The integrand behaves too badly for the accuracy asked for"
                                   : "The integral is probably divergent or converges too slowly",
               abserr);
        break;
      case GSL_EBADTOL:
      case GSL_EINVAL:
      case GSL_EDOM:
        report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "The integration cannot start: %s.",
               gsl_strerror(status));
        break;
      default:
        report(Half::Math, FATAL, code::MATH_NO_CONVERGENCE, name, "The integration failed: %s.",
               gsl_strerror(status));
    }
    return static_cast<T>(result);
  }
};

// What an integrator's GSL call answers when the layer refused it first.
constexpr int kRefused = -1000;

// The letter after each option is the kind of its argument: "r" is read from the Word as a real,
// "i" as an integer, and "a" as an address that results are written through. An output address
// must point to the matching type, T for the error estimate and int for the counts.
const OptionSpec kCommon[] = {{IMSL_ERR_ABS, "r"},   {IMSL_ERR_REL, "r"}, {IMSL_MAX_SUBINTER, "i"},
                              {IMSL_N_SUBINTER, "a"}, {IMSL_N_EVALS, "a"}, {IMSL_ERR_EST, "a"}};
const OptionSpec kWithRule[] = {{IMSL_ERR_ABS, "r"},    {IMSL_ERR_REL, "r"}, {IMSL_MAX_SUBINTER, "i"},
                                {IMSL_N_SUBINTER, "a"}, {IMSL_N_EVALS, "a"}, {IMSL_ERR_EST, "a"},
                                {IMSL_RULE, "i"}};
// The smooth integrator uses fixed rules on the whole interval, so it takes no subinterval
// options.
const OptionSpec kSmooth[] = {{IMSL_ERR_ABS, "r"}, {IMSL_ERR_REL, "r"}, {IMSL_ERR_EST, "a"}};
// There is no relative tolerance here because GSL's QAWF accepts only an absolute one. It must be
// greater than 0: a zero passes Settings::ok() and is then refused by GSL.
const OptionSpec kFourier[] = {{IMSL_ERR_LIST, "a"},     {IMSL_MAX_CYCLES, "i"}, {IMSL_MAX_MOMENTS, "i"},
                               {IMSL_ERR_ABS, "r"},      {IMSL_MAX_SUBINTER, "i"}, {IMSL_N_EVALS, "a"},
                               {IMSL_ERR_EST, "a"}};
constexpr std::size_t kNCommon = sizeof kCommon / sizeof kCommon[0];

void bad_argument(const char *name, const char *text) {
  report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "%s", text);
}

// The plain adaptive integrators: GSL's call with the workspace.
template <typename T, typename Call>
T adaptive(const char *name, T (*f)(T), OptionList options, Call call, const OptionSpec *table = kCommon,
           std::size_t n_table = kNCommon) {
  // Comes before the options are read, as in every integrator here, so that what Settings reports
  // belongs to this call.
  begin(Half::Math);
  Settings<T> s(name, table, n_table, options);
  if (!s.ok()) return 0;
  Workspace w = s.workspace();
  Integrand<T> in;
  in.f = f;
  gsl_function F = in.gsl();
  double r = 0, e = 0;
  // The callable gets the settings, the wrapped function and the workspace, and answers a GSL
  // status. It does its own argument checks, so these run after the option checks but before any
  // evaluation of the user function.
  const int st = call(s, &F, w.get(), &r, &e);
  // kRefused is far from the status codes GSL uses, so it cannot be mistaken for one. Passing it
  // on to finish() would report a second error on top of the one already given.
  if (st == kRefused) return 0;  // refused before integrating (reported)
  // The size field of a GSL workspace is the number of subintervals in use when the routine ended,
  // which is what IMSL_N_SUBINTER hands out.
  return s.finish(st, r, e, in, static_cast<long>(w->size));
}

// QAGS bisects the worst subinterval and extrapolates the sequence of sums, which is what lets it
// cope with integrable singularities that plain bisection would approach slowly. The other
// integrators below differ from this one mainly in their argument checks and the GSL routine they
// call.
template <typename T>
T int_fcn_sing(T (*f)(T), T a, T b, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    return gsl_integration_qags(F, a, b, s.epsabs, s.epsrel, w->limit, w, r, e);
  });
}

template <typename T>
T int_fcn(T (*f)(T), T a, T b, OptionList options, const char *name) {
  return adaptive<T>(
      name, f, options,
      [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
        const Word *rw = s.o.find(IMSL_RULE);
        // The numbers 1 to 6 are GSL's own keys for the Gauss-Kronrod rules with 15, 21, 31, 41,
        // 51 and 61 points, so the default of 2 is the 21-point rule. GSL moves a key outside this
        // range to the nearest valid one without an error, hence the explicit check.
        const long rule = rw ? rw->i : 2;
        if (rule < 1 || rule > 6) {
          bad_argument(name, "The rule must be 1 to 6.");
          return kRefused;
        }
        return gsl_integration_qag(F, a, b, s.epsabs, s.epsrel, w->limit, static_cast<int>(rule), w, r, e);
      },
      kWithRule, sizeof kWithRule / sizeof kWithRule[0]);
}

template <typename T>
T int_fcn_sing_pts(T (*f)(T), T a, T b, int npoints, const T *points, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    // A null points array is accepted when npoints is 0; the call then has just the two limits as
    // its break points.
    if (npoints < 0 || (npoints > 0 && !points)) {
      bad_argument(name, "The number of singular points must not be negative.");
      return kRefused;
    }
    const double lo = std::min<double>(a, b), hi = std::max<double>(a, b);
    // QAGP wants one ordered array that starts and ends with the limits of integration. For a = 0,
    // b = 1 and points 0.7 and 0.3 it becomes 0, 0.3, 0.7, 1, which is three starting
    // subintervals.
    std::vector<double> pts{static_cast<double>(a)};
    for (int i = 0; i < npoints; ++i) {
      const double p = points[i];
      // The strict comparison refuses a point equal to a limit, which is in the array already, and
      // the negation refuses NaN as well.
      if (!(p > lo && p < hi)) {
        bad_argument(name, "Each singular point must lie strictly between the limits.");
        return kRefused;
      }
      pts.push_back(p);
    }
    if (a <= b) std::sort(pts.begin() + 1, pts.end());
    else std::sort(pts.begin() + 1, pts.end(), std::greater<double>());
    pts.push_back(static_cast<double>(b));
    if (static_cast<long>(pts.size()) - 1 > static_cast<long>(w->limit)) {
      bad_argument(name, "There are more singular points than subintervals allowed.");
      return kRefused;
    }
    return gsl_integration_qagp(F, pts.data(), pts.size(), s.epsabs, s.epsrel, w->limit, w, r, e);
  });
}

template <typename T>
T int_fcn_alg_log(T (*f)(T), T a, T b, int weight, T alpha, T beta, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    // Exponents of -1 or less would make the weight itself not integrable at its end of the
    // interval. The limits must be in increasing order because the weight is built from the
    // distances x - a and b - x, and GSL refuses an empty or reversed interval.
    if (weight < IMSL_ALG || weight > IMSL_ALG_LOG || !(alpha > -1 && beta > -1) || !(a < b)) {
      bad_argument(name, "The weight must be 1 to 4, both exponents greater than -1 and the lower limit below the upper.");
      return kRefused;
    }
    // mu and nu switch on the factors log(x - a) and log(b - x) of the weight (x - a)^alpha (b -
    // x)^beta. IMSL_ALG_LOG sets both, IMSL_ALG neither, and the other two set one each.
    const int mu = weight == IMSL_ALG_LEFT_LOG || weight == IMSL_ALG_LOG;
    const int nu = weight == IMSL_ALG_RIGHT_LOG || weight == IMSL_ALG_LOG;
    gsl_integration_qaws_table *t = gsl_integration_qaws_table_alloc(alpha, beta, mu, nu);
    if (!t) {
      bad_argument(name, "The weight cannot be built.");
      return kRefused;
    }
    const int st = gsl_integration_qaws(F, a, b, t, s.epsabs, s.epsrel, w->limit, w, r, e);
    // The table is a plain GSL allocation without an owner, so it must be freed before the status
    // is returned, whatever the status is.
    gsl_integration_qaws_table_free(t);
    return st;
  });
}

template <typename T>
T int_fcn_inf(T (*f)(T), T bound, int interval, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    // GSL maps each infinite range onto (0, 1] and integrates there. The bound is ignored for
    // IMSL_INF_INF.
    switch (interval) {
      case IMSL_BOUND_INF: return gsl_integration_qagiu(F, bound, s.epsabs, s.epsrel, w->limit, w, r, e);
      case IMSL_INF_BOUND: return gsl_integration_qagil(F, bound, s.epsabs, s.epsrel, w->limit, w, r, e);
      case IMSL_INF_INF: return gsl_integration_qagi(F, s.epsabs, s.epsrel, w->limit, w, r, e);
      default: bad_argument(name, "The interval must be 5, 6 or 7."); return kRefused;
    }
  });
}

template <typename T>
T int_fcn_trig(T (*f)(T), T a, T b, int weight, T omega, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    if ((weight != IMSL_COS && weight != IMSL_SIN) || !std::isfinite(static_cast<double>(omega))) {
      bad_argument(name, "The weight must be 8 (cosine) or 9 (sine) and the frequency finite.");
      return kRefused;
    }
    // QAWO takes the upper limit from the length stored in its table, not from an argument, so the
    // table has to be built for exactly this interval. With a = 3 and b = 1 the length is 2, the
    // start is 1 and the sign is turned afterwards.
    const double len = static_cast<double>(b) - a;
    // The last argument is the number of bisection levels for which the table holds Chebyshev
    // moments. With 21 levels, subintervals down to the length divided by 2^21 are covered; going
    // deeper makes GSL answer a table error, which finish() reports as a failed integration.
    gsl_integration_qawo_table *t = gsl_integration_qawo_table_alloc(
        omega, std::fabs(len), weight == IMSL_COS ? GSL_INTEG_COSINE : GSL_INTEG_SINE, 21);
    if (!t) {
      bad_argument(name, "The weight cannot be built.");
      return kRefused;
    }
    // QAWO integrates upward from a: a downward interval is the negated
    // integral over [b, a].
    int st = gsl_integration_qawo(F, std::min<double>(a, b), s.epsabs, s.epsrel, w->limit, w, t, r, e);
    if (len < 0) *r = -*r;
    gsl_integration_qawo_table_free(t);
    return st;
  });
}

template <typename T>
T int_fcn_fourier(T (*f)(T), T a, int weight, T omega, OptionList options, const char *name) {
  return adaptive<T>(
      name, f, options,
      [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
        const Word *mc = s.o.find(IMSL_MAX_CYCLES), *mm = s.o.find(IMSL_MAX_MOMENTS);
        const long cycles = mc ? mc->i : 50, moments = mm ? mm->i : 21;
        if ((weight != IMSL_COS && weight != IMSL_SIN) || cycles < 3 || moments < 1 ||
            !std::isfinite(static_cast<double>(omega))) {
          bad_argument(name, "The weight must be 8 or 9, the cycles at least 3 and the moments at least 1.");
          return kRefused;
        }
        // QAWF sums the integral over successive cycles and extrapolates the partial sums, so it
        // needs room for the cycles in addition to the workspace that adaptive() made. Fewer than
        // 3 cycles give the extrapolation too little to work on.
        Workspace cw(gsl_integration_workspace_alloc(static_cast<std::size_t>(cycles)));
        // The length of 1.0 is only a placeholder: QAWF sets the table's length itself to suit the
        // cycle it integrates.
        gsl_integration_qawo_table *t = gsl_integration_qawo_table_alloc(
            omega, 1.0, weight == IMSL_COS ? GSL_INTEG_COSINE : GSL_INTEG_SINE, static_cast<std::size_t>(moments));
        if (!t || !cw) {
          if (t) gsl_integration_qawo_table_free(t);
          bad_argument(name, "The weight cannot be built.");
          return kRefused;
        }
        // GSL's first workspace holds the cycles, its second the
        // subintervals of each cycle.
        const int st = gsl_integration_qawf(F, a, s.epsabs, cw->limit, cw.get(), w, t, r, e);
        if (const Word *el = s.o.find(IMSL_ERR_LIST)) {
          // The caller's array must hold as many values of type T as the cycles allowed, 50 by
          // default, because the entries past the cycles actually used are written too, as 0.
          T *out = static_cast<T *>(el->p);
          for (long i = 0; i < cycles; ++i)
            out[i] = static_cast<T>(i < static_cast<long>(cw->size) ? cw->elist[i] : 0.0);
        }
        gsl_integration_qawo_table_free(t);
        return st;
      },
      kFourier, sizeof kFourier / sizeof kFourier[0]);
}

template <typename T>
T int_fcn_cauchy(T (*f)(T), T a, T b, T c, OptionList options, const char *name) {
  return adaptive<T>(name, f, options, [&](Settings<T> &s, gsl_function *F, gsl_integration_workspace *w, double *r, double *e) {
    // The weight is 1/(x - c) and the result is the principal value, which does not exist when the
    // pole sits on a limit. A point c outside the interval is accepted.
    if (c == a || c == b) {
      bad_argument(name, "The point of the Cauchy weight must differ from both limits.");
      return kRefused;
    }
    return gsl_integration_qawc(F, a, b, c, s.epsabs, s.epsrel, w->limit, w, r, e);
  });
}

template <typename T>
T int_fcn_smooth(T (*f)(T), T a, T b, OptionList options, const char *name) {
  begin(Half::Math);
  Settings<T> s(name, kSmooth, sizeof kSmooth / sizeof kSmooth[0], options);
  if (!s.ok()) return 0;
  Integrand<T> in;
  in.f = f;
  gsl_function F = in.gsl();
  double r = 0, e = 0;
  std::size_t neval = 0;
  // QNG applies nested rules of growing size to the whole interval, up to 87 points, and needs no
  // workspace. It cannot subdivide, so it suits smooth integrands only.
  const int st = gsl_integration_qng(&F, a, b, s.epsabs, s.epsrel, &r, &e, &neval);
  // GSL_ETOL means that even the largest rule missed the tolerance. It is turned into GSL_EMAXITER
  // so that finish() gives a warning and the value, instead of the fatal error of its default
  // case.
  return s.finish(st == GSL_ETOL ? GSL_EMAXITER : st, r, e, in, 1);
}

template <typename T>
T int_fcn_2d(T (*f)(T, T), T a, T b, T (*g)(T), T (*h)(T), OptionList options, const char *name) {
  begin(Half::Math);
  Settings<T> s(name, kCommon, kNCommon, options);
  if (!s.ok()) return 0;
  // Two workspaces are needed because each inner integral runs while the outer one is under way; a
  // shared one would overwrite the outer list of subintervals.
  Workspace outer_w = s.workspace(), inner_w = s.workspace();
  Integrand<T> in;
  in.f2 = f;
  int worst = GSL_SUCCESS;
  double inner_err = 0;
  // The outer integrand must be a plain function pointer for GSL, so its lambda cannot capture
  // anything. This struct carries what it needs through the void pointer instead, and every
  // address in it refers to a local that outlives the outer call.
  struct Outer {
    Integrand<T> *in;
    T (*g)(T), (*h)(T);
    Settings<T> *s;
    gsl_integration_workspace *w;
    int *worst;
    double *inner_err;
  } outer{&in, g, h, &s, inner_w.get(), &worst, &inner_err};
  gsl_function G{[](double x, void *p) -> double {
                   auto *o = static_cast<Outer *>(p);
                   if (o->in->bad) return 0;
                   const double lo = o->in->take(static_cast<double>(o->g(static_cast<T>(x))));
                   const double hi = o->in->take(static_cast<double>(o->h(static_cast<T>(x))));
                   // Tested again before the inner integral, since a limit that was not finite has
                   // been replaced by 0 and would give a meaningless range.
                   if (o->in->bad) return 0;
                   // Fixes x for the whole inner integral and must be set before the inner GSL
                   // call, because Integrand::two passes it as the first argument of f. With f =
                   // 1, g = 0 and h = x the inner result is x, and over [0, 1] the outer integral
                   // gives 0.5.
                   o->in->y_of = x;
                   gsl_function F{&Integrand<T>::two, o->in};
                   double r = 0, e = 0;
                   const int st = gsl_integration_qags(&F, lo, hi, o->s->epsabs, o->s->epsrel, o->w->limit, o->w, &r, &e);
                   // Keeps the first inner failure only; later ones do not replace it. The outer
                   // integration goes on with the inner value as it is.
                   if (st != GSL_SUCCESS && *o->worst == GSL_SUCCESS) *o->worst = st;
                   *o->inner_err = std::max(*o->inner_err, e);
                   return r;
                 },
                 &outer};
  double r = 0, e = 0;
  int st = gsl_integration_qags(&G, a, b, s.epsabs, s.epsrel, outer_w->limit, outer_w.get(), &r, &e);
  // An outer failure takes precedence. An inner one is reported only when the outer integral
  // succeeded, since otherwise a result built on poor inner values would look exact.
  if (st == GSL_SUCCESS) st = worst;
  return s.finish(st, r, e, in, static_cast<long>(outer_w->size));
}

const OptionSpec kDerivative[] = {{IMSL_ORDER, "i"}, {IMSL_INITIAL_STEPSIZE, "r"}, {IMSL_RELATIVE_ERROR, "r"}};

template <typename T>
T fcn_derivative(T (*f)(T), T x0, OptionList options, const char *name) {
  begin(Half::Math);
  Options o(Half::Math, name, kDerivative, sizeof kDerivative / sizeof kDerivative[0], options);
  if (!o.ok()) return 0;
  const double x = x0;
  const Word *w = o.find(IMSL_ORDER);
  const long order = w ? w->i : 1;
  w = o.find(IMSL_INITIAL_STEPSIZE);
  // The first step grows with the size of x, for example 0.01 at x = 0.5 and 5 at x = 500, so that
  // x + h stays distinct from x. It is deliberately large: the extrapolation below shrinks it and
  // removes the error it causes.
  double step = w ? w->r : 0.01 * std::max(1.0, std::fabs(x));
  w = o.find(IMSL_RELATIVE_ERROR);
  const double relerr = w ? w->r : std::sqrt(sizeof(T) == 4 ? double(FLT_EPSILON) : DBL_EPSILON);
  // A negative step is allowed because the central differences give the same value for h and -h.
  if (order < 1 || order > 3 || !(step != 0 && std::isfinite(step)) || !(relerr >= 0)) {
    bad_argument(name, "The order must be 1 to 3, the step nonzero and finite and the relative error not negative.");
    return 0;
  }
  bool bad = false;
  // Evaluates f in the precision T. After the first value that is not finite it answers 0 without
  // calling f, and the loop below stops on the mark.
  auto at = [&](double t) {
    if (bad) return 0.0;
    const double v = static_cast<double>(f(static_cast<T>(t)));
    if (!std::isfinite(v)) bad = true;
    return v;
  };
  // Only the second difference uses the middle value. It does not depend on the step, so it is
  // computed once and shared by all steps.
  const double f0 = order == 2 ? at(x) : 0.0;
  // Central differences whose error is a series in even powers of the step.
  auto difference = [&](double hh) {
    // The step as the precision represents it, so x + h - x is h exactly.
    const T xt = static_cast<T>(x);
    hh = static_cast<double>(static_cast<T>(xt + static_cast<T>(hh)) - xt);
    // The default case is order 3 and needs four points. For f = x^3 at 0 with h = 1 it gives (8 -
    // 2 - 2 + 8) / 2 = 6, the exact third derivative.
    switch (order) {
      case 1: return (at(x + hh) - at(x - hh)) / (2 * hh);
      case 2: return (at(x + hh) - 2 * f0 + at(x - hh)) / (hh * hh);
      default: return (at(x + 2 * hh) - 2 * at(x + hh) + 2 * at(x - hh) - at(x - 2 * hh)) / (2 * hh * hh * hh);
    }
  };
  constexpr int kTab = 10;
  constexpr double kCon = 1.4, kCon2 = kCon * kCon, kSafe = 2.0;
  // Column i belongs to the i-th step and row j to the number of error terms removed. Each entry
  // combines two of the row before it, one from the current and one from the previous step, so
  // columns must be filled from left to right.
  double tab[kTab][kTab];
  double err = HUGE_VAL, ans = 0;
  tab[0][0] = ans = difference(step);
  for (int i = 1; i < kTab && !bad; ++i) {
    step /= kCon;
    tab[0][i] = difference(step);
    // The step shrinks by 1.4, so the h^2 error term shrinks by 1.96 and each further even power
    // by another 1.96. For the first derivative of x^3 at 1 the steps 0.1 and 0.1/1.4 give 3.01
    // and 3.005102, and (3.005102 * 1.96 - 3.01) / 0.96 = 3.
    double fac = kCon2;
    for (int j = 1; j <= i; ++j) {
      tab[j][i] = (tab[j - 1][i] * fac - tab[j - 1][i - 1]) / (fac - 1);
      fac *= kCon2;
      // The error of an entry is estimated by its larger distance from the two entries it was made
      // of. The answer is the entry with the smallest estimate so far, which need not be the last
      // one computed.
      const double errt = std::max(std::fabs(tab[j][i] - tab[j - 1][i]), std::fabs(tab[j][i] - tab[j - 1][i - 1]));
      if (errt <= err) err = errt, ans = tab[j][i];
    }
    // When the newest diagonal entry moves by at least twice the best error, smaller steps are
    // only adding roundoff, so the loop keeps the answer it has.
    if (std::fabs(tab[i][i] - tab[i - 1][i - 1]) >= kSafe * err) break;
    if (err <= relerr * std::fabs(ans)) break;
  }
  if (bad) {
    report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The user function returned a value that is not finite.");
    return 0;
  }
  // The second test takes the tolerance as absolute. Without it a derivative that is 0 would draw
  // the warning for the slightest roundoff, since the relative bound is then 0 too. A NaN estimate
  // fails both tests and is reported.
  if (!(err <= relerr * std::fabs(ans)) && !(err <= relerr))
    report(Half::Math, WARNING, code::MATH_PRECISION_LOST, name,
           "The relative error asked for was not reached; the error estimate is %g.", err);
  return static_cast<T>(ans);
}

// ---- n variables ----

const OptionSpec kHyper[] = {{IMSL_ERR_REL_ADR, "a"}, {IMSL_ERR_ABS_ADR, "a"}, {IMSL_MAX_EVALS, "a"},
                             {IMSL_ERR_EST, "a"}};
// All options of the n-variable integrators pass addresses, also for inputs: the tolerances are
// read through a pointer to T and the integers through a pointer to int.
const OptionSpec kQmc[] = {{IMSL_ERR_REL_ADR, "a"}, {IMSL_ERR_ABS_ADR, "a"}, {IMSL_MAX_EVALS, "a"},
                           {IMSL_ERR_EST, "a"},     {IMSL_QMC_BASE, "a"},    {IMSL_QMC_SKIP, "a"}};

// What both n-variable integrators read: the tolerances, the evaluation
// limit and the point passed to the user function in the precision.
template <typename T>
struct Hyper {
  const char *name;
  Options o;
  double epsabs, epsrel;
  long max_evals;
  long evals = 0;
  bool bad = false;
  T (*f)(int, T *);
  // The buffer the user function receives. Its size doubles as the number of variables in at(),
  // and it has at least one element so that the constructor works for an n that ok() has yet to
  // refuse.
  std::vector<T> x;
  Hyper(const char *fn, const OptionSpec *table, std::size_t n_table, OptionList list, T (*fcn)(int, T *), int n,
        long default_max)
      : name(fn), o(Half::Math, fn, table, n_table, list), f(fcn), x(n > 0 ? n : 1) {
    const double eps = std::sqrt(sizeof(T) == 4 ? double(FLT_EPSILON) : DBL_EPSILON);
    const Word *w = o.find(IMSL_ERR_ABS_ADR);
    epsabs = w ? static_cast<double>(*static_cast<const T *>(w->p)) : eps;
    w = o.find(IMSL_ERR_REL_ADR);
    epsrel = w ? static_cast<double>(*static_cast<const T *>(w->p)) : eps;
    w = o.find(IMSL_MAX_EVALS);
    max_evals = w ? *static_cast<const int *>(w->p) : default_max;
  }
  // Must be called before any integration. The number of variables is checked before the loop
  // reads a and b, and infinite limits are refused because both methods scale their points to a
  // finite box.
  bool ok(int n, const T *a, const T *b) {
    if (!o.ok()) return false;
    if (n < 1 || !(epsabs >= 0 && epsrel >= 0) || max_evals < 0) {
      bad_argument(name, "The number of variables must be positive, the tolerances and the evaluation limit not "
                         "negative.");
      return false;
    }
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(static_cast<double>(a[i])) || !std::isfinite(static_cast<double>(b[i]))) {
        bad_argument(name, "The limits must be finite.");
        return false;
      }
    return true;
  }
  // f at the point p (n doubles); 0 with a mark for a value not finite.
  double at(const double *p) {
    if (bad) return 0;
    // The whole point is copied anew for each call, so changes the user function makes to its
    // argument do not reach the integrator.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<T>(p[i]);
    ++evals;
    const double v = static_cast<double>(f(static_cast<int>(x.size()), x.data()));
    if (std::isfinite(v)) return v;
    bad = true;
    return 0;
  }
  T finish(double value, double err, bool converged) {
    if (bad) {
      report(Half::Math, FATAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The user function returned a value that is not finite.");
      return std::numeric_limits<T>::quiet_NaN();
    }
    if (const Word *w = o.find(IMSL_ERR_EST)) *static_cast<T *>(w->p) = static_cast<T>(err);
    if (!converged)
      report(Half::Math, WARNING, code::MATH_MAX_EVALS_EXCEEDED, name,
             "The maximum number of evaluations, %ld, was reached before the accuracy asked for; the error "
             "estimate is %g.", max_evals, err);
    return static_cast<T>(value);
  }
};

template <typename T>
T int_fcn_hyper_rect(T (*f)(int, T *), int n, const T *a, const T *b, OptionList options, const char *name) {
  begin(Half::Math);
  Hyper<T> h(name, kHyper, sizeof kHyper / sizeof kHyper[0], options, f, n, 1000000);
  if (!h.ok(n, a, b)) return 0;
  std::vector<double> lo(a, a + n), hi(b, b + n);
  double val = 0, err = 0;
  auto fn = [](unsigned, const double *x, void *p, unsigned, double *fval) -> int {
    auto *s = static_cast<Hyper<T> *>(p);
    // After a value that is not finite every value is 0, so the error
    // estimates vanish and cubature ends on its own; its stop answer is not
    // used because cubature 1.0.4 then leaks its region heap.
    fval[0] = s->at(x);
    return 0;
  };
  // A limit of 0 evaluations means no limit to cubature. The error norm makes no difference with a
  // single integrand.
  const int st = hcubature(1, fn, &h, static_cast<unsigned>(n), lo.data(), hi.data(),
                           static_cast<std::size_t>(h.max_evals), h.epsabs, h.epsrel, ERROR_INDIVIDUAL, &val, &err);
  // The callback never answers a failure, so a status other than 0 comes from cubature itself.
  if (st != 0) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "The integration could not get its working storage.");
    return 0;
  }
  // hcubature also answers 0 when it stops at the evaluation limit, so convergence has to be
  // judged here from the error estimate, by the larger of the absolute and the relative bound.
  const bool converged = err <= std::max(h.epsabs, h.epsrel * std::fabs(val));
  return h.finish(val, err, converged);
}

template <typename T>
T int_fcn_qmc(T (*f)(int, T *), int n, const T *a, const T *b, OptionList options, const char *name) {
  begin(Half::Math);
  Hyper<T> h(name, kQmc, sizeof kQmc / sizeof kQmc[0], options, f, n, 1000000);
  if (!h.ok(n, a, b)) return 0;
  const Word *bw = h.o.find(IMSL_QMC_BASE), *sw = h.o.find(IMSL_QMC_SKIP);
  const long base = bw ? *static_cast<const int *>(bw->p) : imslx_faure_base(n);
  bool prime = base >= 2;
  // Trial division up to the square root. For 9 the divisor 3 ends it with false; for 2 and 3 the
  // loop body never runs and they stay prime.
  for (long d = 2; prime && d * d <= base; ++d) prime = base % d != 0;
  if (!prime || base < n || (sw && *static_cast<const int *>(sw->p) < 0)) {
    bad_argument(name, "The base must be a prime not below the number of variables and the skip not negative.");
    return 0;
  }
  std::vector<Word> fw{Word::integer(IMSLS_BASE), Word::integer(base)};
  // The skip is passed on only when the caller gave one, so that otherwise the sequence applies
  // its own default.
  if (sw) {
    fw.push_back(Word::integer(IMSLS_SKIP));
    fw.push_back(Word::integer(*static_cast<const int *>(sw->p)));
  }
  struct FaureFree {
    void operator()(Imsls_faure *s) const { imsls_faure_sequence_free(s); }
  };
  std::unique_ptr<Imsls_faure, FaureFree> seq(imsls_faure_sequence_init(n, {fw.data(), fw.size()}));
  if (!seq) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "The Faure sequence could not be started.");
    return 0;
  }
  double volume = 1;
  // The factors keep their sign, so a reversed pair of limits negates the integral as in one
  // dimension. The box [0, 2] by [1, 4] has volume 6.
  for (int i = 0; i < n; ++i) volume *= static_cast<double>(b[i]) - a[i];
  std::vector<double> u(n), p(n);
  // Running sum (Kahan), estimates after batches of 100, 200, 400, ...
  // points; two successive estimates that agree end the sum.
  double sum = 0, comp = 0, prev = 0, err = HUGE_VAL, est = 0;
  long done = 0, next = 100;
  bool converged = false, have_prev = false;
  // Unlike in the cubature version, a limit of 0 means the default number of points here, since
  // this loop needs an end.
  const long limit = h.max_evals > 0 ? h.max_evals : 1000000;
  while (done < limit && !h.bad) {
    const Word uw[] = {Word::integer(IMSLS_RETURN_USER), Word::address(u.data())};
    imsls_d_faure_next_point(seq.get(), {uw, 2});
    // The sequence is always asked for double values, also for float, and its point in the unit
    // cube is scaled to the box; at() does the rounding to T.
    for (int i = 0; i < n; ++i) p[i] = a[i] + u[i] * (static_cast<double>(b[i]) - a[i]);
    const double y = h.at(p.data()) - comp;
    const double t = sum + y;
    // Recovers the low-order part that was lost in sum + y and takes it off the next value. It
    // must be computed while sum still holds the old total, and an optimiser allowed to
    // reassociate floating point would reduce it to 0.
    comp = (t - sum) - y;
    sum = t;
    // The limit also forces an estimate, so a limit of 250 compares the means after 100, 200 and
    // 250 points. With a limit of 100 or less there is only one estimate; err then stays at
    // HUGE_VAL and the result comes with the warning.
    if (++done == next || done == limit) {
      est = volume * sum / static_cast<double>(done);
      if (have_prev) {
        err = std::fabs(est - prev);
        if (err <= std::max(h.epsabs, h.epsrel * std::fabs(est))) {
          converged = true;
          break;
        }
      }
      prev = est, have_prev = true, next *= 2;
    }
  }
  if (!have_prev) est = done ? volume * sum / static_cast<double>(done) : 0;
  return h.finish(est, err, converged);
}

}  // namespace
}  // namespace imslx

// Defines the public functions for one precision: T is the type and P the letter in the name. The
// same letter builds the name used in error reports, a string literal, so the settings can keep
// the bare pointer. A line comment inside the macro would swallow the lines joined to it by the
// backslashes.
#define IMSLX_QUAD_DEFINE(T, P)                                                                                  \
  T imsl_##P##_int_fcn_sing(T (*f)(T), T a, T b, imslx::OptionList o) {                                          \
    return imslx::int_fcn_sing<T>(f, a, b, o, "imsl_" #P "_int_fcn_sing");                                       \
  }                                                                                                             \
  T imsl_##P##_int_fcn(T (*f)(T), T a, T b, imslx::OptionList o) {                                               \
    return imslx::int_fcn<T>(f, a, b, o, "imsl_" #P "_int_fcn");                                                 \
  }                                                                                                             \
  T imsl_##P##_int_fcn_sing_pts(T (*f)(T), T a, T b, int np, const T *pts, imslx::OptionList o) {                \
    return imslx::int_fcn_sing_pts<T>(f, a, b, np, pts, o, "imsl_" #P "_int_fcn_sing_pts");                      \
  }                                                                                                             \
  T imsl_##P##_int_fcn_alg_log(T (*f)(T), T a, T b, int wt, T al, T be, imslx::OptionList o) {                   \
    return imslx::int_fcn_alg_log<T>(f, a, b, wt, al, be, o, "imsl_" #P "_int_fcn_alg_log");                     \
  }                                                                                                             \
  T imsl_##P##_int_fcn_inf(T (*f)(T), T bound, int interval, imslx::OptionList o) {                              \
    return imslx::int_fcn_inf<T>(f, bound, interval, o, "imsl_" #P "_int_fcn_inf");                              \
  }                                                                                                             \
  T imsl_##P##_int_fcn_trig(T (*f)(T), T a, T b, int wt, T om, imslx::OptionList o) {                            \
    return imslx::int_fcn_trig<T>(f, a, b, wt, om, o, "imsl_" #P "_int_fcn_trig");                               \
  }                                                                                                             \
  T imsl_##P##_int_fcn_fourier(T (*f)(T), T a, int wt, T om, imslx::OptionList o) {                              \
    return imslx::int_fcn_fourier<T>(f, a, wt, om, o, "imsl_" #P "_int_fcn_fourier");                            \
  }                                                                                                             \
  T imsl_##P##_int_fcn_cauchy(T (*f)(T), T a, T b, T c, imslx::OptionList o) {                                   \
    return imslx::int_fcn_cauchy<T>(f, a, b, c, o, "imsl_" #P "_int_fcn_cauchy");                                \
  }                                                                                                             \
  T imsl_##P##_int_fcn_smooth(T (*f)(T), T a, T b, imslx::OptionList o) {                                        \
    return imslx::int_fcn_smooth<T>(f, a, b, o, "imsl_" #P "_int_fcn_smooth");                                   \
  }                                                                                                             \
  T imsl_##P##_int_fcn_2d(T (*f)(T, T), T a, T b, T (*g)(T), T (*h)(T), imslx::OptionList o) {                   \
    return imslx::int_fcn_2d<T>(f, a, b, g, h, o, "imsl_" #P "_int_fcn_2d");                                     \
  }                                                                                                             \
  T imsl_##P##_fcn_derivative(T (*f)(T), T x, imslx::OptionList o) {                                             \
    return imslx::fcn_derivative<T>(f, x, o, "imsl_" #P "_fcn_derivative");                                     \
  }                                                                                                             \
  T imsl_##P##_int_fcn_hyper_rect(T (*f)(int, T *), int n, const T *a, const T *b, imslx::OptionList o) {        \
    return imslx::int_fcn_hyper_rect<T>(f, n, a, b, o, "imsl_" #P "_int_fcn_hyper_rect");                        \
  }                                                                                                             \
  T imsl_##P##_int_fcn_qmc(T (*f)(int, T *), int n, const T *a, const T *b, imslx::OptionList o) {               \
    return imslx::int_fcn_qmc<T>(f, n, a, b, o, "imsl_" #P "_int_fcn_qmc");                                      \
  }

// These two lines are what instantiates the templates above, so a new integrator needs an entry in
// the macro to exist in both precisions.
IMSLX_QUAD_DEFINE(float, f)
IMSLX_QUAD_DEFINE(double, d)
