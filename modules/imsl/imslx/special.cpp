// Special functions and distribution functions over GSL, Boost.Math and Arb.
// Every kernel computes in double precision and reports its own errors (an
// argument out of the domain or an overflow: type 5; an underflow to zero:
// type 2; a result short of accuracy: type 3); the single-precision entry
// points round the double result.
#include "special.h"

#include <acb.h>
#include <acb_hypgeom.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_airy.h>
#include <gsl/gsl_sf_bessel.h>
#include <gsl/gsl_sf_ellint.h>
#include <gsl/gsl_sf_gamma.h>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/owens_t.hpp>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace imslx {
namespace {

// Returned where no value can be given. Comparisons with NaN are false, so the kernels write their
// range tests as !(x >= 0) rather than x < 0; the negated form also turns a NaN argument away.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// Where a kernel reports: its half and its name.
struct Fn {
  // Selects the family of error codes in code() and is passed on to report(), so a Math kernel and
  // a Stat kernel can share one set of reporting methods.
  Half half;
  // Only the pointer is held, so the text must outlive the Fn. The callers here pass string
  // literals.
  const char *name;
  int code(int math, int stat) const { return half == Half::Math ? math : stat; }
  // why: the condition the arguments break, or null.
  double domain(const char *why) const {
    // The two halves number the same condition differently, hence the pair. The NaN comes back as
    // the return value, so a kernel can report and leave in a single return statement.
    const int c = code(code::MATH_ARG_OUT_OF_DOMAIN, code::STAT_ARG_OUT_OF_DOMAIN);
    if (why)
      report(half, TERMINAL, c, name, "The arguments lie outside the domain of %s: %s.", name, why);
    else
      report(half, TERMINAL, c, name, "The arguments lie outside the domain of %s.", name);
    return kNaN;
  }
  // The caller chooses v, usually an infinity with the sign of the true limit. It is returned
  // unchanged after the report.
  double overflow(double v) const {
    report(half, TERMINAL, code(code::MATH_OVERFLOW, code::STAT_OVERFLOW), name,
           "The value of %s is too large to be represented.", name);
    return v;
  }
  // Reported as ALERT rather than TERMINAL, since zero is a usable result here.
  double underflow() const {
    report(half, ALERT, code(code::MATH_UNDERFLOW, code::STAT_UNDERFLOW), name,
           "The value of %s underflows; zero is returned.", name);
    return 0.0;
  }
  // For a computation that broke down although the arguments passed the kernel's own tests;
  // boosted() uses it when Boost throws.
  double unevaluated() const {
    report(half, TERMINAL, code(code::MATH_PRECISION_LOST, code::STAT_PRECISION_LOST), name,
           "The value of %s cannot be computed for these arguments.", name);
    return kNaN;
  }
  // The value is still handed back, with a WARNING, so the caller can decide whether to use it.
  double inaccurate(double v) const {
    report(half, WARNING, code(code::MATH_PRECISION_LOST, code::STAT_PRECISION_LOST), name,
           "The value of %s may be inaccurate.", name);
    return v;
  }
};

// Boost.Math errors set errno and return a quiet value instead of throwing.
using namespace boost::math::policies;
using Pol = policy<domain_error<errno_on_error>, pole_error<errno_on_error>, overflow_error<errno_on_error>,
                   evaluation_error<errno_on_error>, rounding_error<errno_on_error>,
                   indeterminate_result_error<errno_on_error>, underflow_error<ignore_error>,
                   denorm_error<ignore_error>>;

// Some Boost.Math routines throw through their inner default policies
// (an index that does not fit an int, a root bracket that fails): such a
// failure is the kernel's error, never the end of the session.
template <typename F>
double boosted(const Fn &fn, F f) {
  // The policies only ever set errno and do not reset it, so a value left by some earlier library
  // call would be read as a failure of this one.
  errno = 0;
  double v;
  try {
    v = f();
  } catch (const std::exception &) {
    return fn.unevaluated();
  }
  // EDOM is tested first because such a result is usually NaN and would otherwise be reported by a
  // later test. ERANGE counts only together with an infinite value; with a finite one the result
  // is kept. The infinity keeps its sign on the way through overflow().
  if (errno == EDOM) return fn.domain(nullptr);
  if (errno == ERANGE && std::isinf(v)) return fn.overflow(v);
  // Catches a NaN that arrived without errno being set, so that it does not leave unreported.
  if (std::isnan(v)) return fn.domain(nullptr);
  return v;
}

// Turns a GSL status into a report and a return value. GSL's default error handler aborts the
// program, so a failing status gets here only while that handler is replaced or switched off.
double gsl_value(const Fn &fn, int status, const gsl_sf_result &r) {
  switch (status) {
    case GSL_SUCCESS: return r.val;
    case GSL_EDOM: return fn.domain(nullptr);
    // The sign is taken from GSL's result, so a function that overflows downwards gives minus
    // infinity.
    case GSL_EOVRFLW: return fn.overflow(r.val < 0 ? -HUGE_VAL : HUGE_VAL);
    case GSL_EUNDRFLW: return fn.underflow();
    // Any other status, such as a loss of precision or too many iterations, keeps GSL's best value
    // and adds a warning.
    default: return fn.inaccurate(r.val);
  }
}

// Works for any GSL function of the form f(arguments..., result *), whatever the number of
// arguments. The arguments must have the types GSL declares or convert to them.
template <typename G, typename... A>
double gsl_call(const Fn &fn, G g, A... a) {
  gsl_sf_result r{};
  const int status = g(a..., &r);
  return gsl_value(fn, status, r);
}

// The same for the GSL functions that take a mode argument between the last number and the result
// pointer, as the Airy and Carlson functions do.
template <typename G, typename... A>
double gsl_call_prec(const Fn &fn, G g, A... a) {
  gsl_sf_result r{};
  const int status = g(a..., GSL_PREC_DOUBLE, &r);
  return gsl_value(fn, status, r);
}

// Arb: an evaluation repeated at rising precision until the value is good
// to double precision.
class Acb {
 public:
  // Ties acb_init and acb_clear to scope, so the early exits and nested lambdas below release
  // their numbers. A copy would share the same limbs and clear them twice, so copying is deleted.
  Acb() { acb_init(v); }
  ~Acb() { acb_clear(v); }
  Acb(const Acb &) = delete;
  Acb &operator=(const Acb &) = delete;
  acb_t v;
};

// f(r, prec) must write its value into r and may be called several times, so it has to start
// afresh from its inputs on each call.
template <typename F>
std::complex<double> arb_eval(const Fn &fn, F f, bool *ok) {
  Acb r;
  // Tries 80, 160, 320, 640, 1280 and 2560 bits. A double carries 53 bits, so 55 good bits leave a
  // small margin for the final rounding. Cancellation at large arguments is what drives the
  // precision up.
  for (slong prec = 80; prec <= 2560; prec *= 2) {
    f(r.v, prec);
    if (acb_is_finite(r.v) && acb_rel_accuracy_bits(r.v) >= 55) break;
  }
  *ok = true;
  // After the last attempt a value with 8 to 54 good bits is still accepted without a report. A
  // non-finite or poorer one is reported through overflow(), and the result is a pair of NaNs with
  // *ok set to false.
  if (!acb_is_finite(r.v) || acb_rel_accuracy_bits(r.v) < 8) {
    *ok = false;
    fn.overflow(HUGE_VAL);
    return {kNaN, kNaN};
  }
  // Only the midpoints of the two balls are returned; the radii have already served their purpose
  // in the accuracy test.
  return {arf_get_d(arb_midref(acb_realref(r.v)), ARF_RND_NEAR), arf_get_d(arb_midref(acb_imagref(r.v)), ARF_RND_NEAR)};
}

// x e^(i pi t) with x real.
void rotated(acb_t w, double x, double t, slong prec) {
  // t is 0.25 or 0.75 in the calls from kelvin(). Both are exact in binary, so the angle brings in
  // no error of its own and the result sharpens as prec grows.
  Acb e;
  acb_set_d(e.v, t);
  acb_exp_pi_i(e.v, e.v, prec);
  arb_t xa;
  arb_init(xa);
  arb_set_d(xa, x);
  acb_mul_arb(w, e.v, xa, prec);
  arb_clear(xa);
}

// J_nu(x e^(3 pi i/4)) (ber, bei) or K_nu(x e^(pi i/4)) (ker, kei), times
// -e^(i pi t) for the derivatives (nu = 1).
std::complex<double> kelvin(const Fn &fn, double x, bool k_kind, bool derivative) {
  bool ok;
  // The angle is both the rotation of the argument and the factor of the derivative, so the two
  // must come from the same t.
  const double t = k_kind ? 0.25 : 0.75;
  return arb_eval(
      fn,
      [&](acb_t r, slong prec) {
        Acb w, nu;
        rotated(w.v, x, t, prec);
        acb_set_si(nu.v, derivative ? 1 : 0);
        if (k_kind)
          acb_hypgeom_bessel_k(r, nu.v, w.v, prec);
        else
          acb_hypgeom_bessel_j(r, nu.v, w.v, prec);
        // Since J0' = -J1 and K0' = -K1, the chain rule gives d/dx F0(c x) = -c F1(c x) with c =
        // e^(i pi t). F1 is already in r, so multiplying by c and negating finishes the
        // derivative.
        if (derivative) {
          Acb e;
          acb_set_d(e.v, t);
          acb_exp_pi_i(e.v, e.v, prec);
          acb_mul(r, r, e.v, prec);
          acb_neg(r, r);
        }
      },
      &ok);
}

// ber, bei are even and their derivatives odd; ker, kei exist for x > 0.
double kelvin_be(const char *name, double x, bool imag, bool derivative) {
  const Fn fn{Half::Math, name};
  if (std::isnan(x)) return fn.domain(nullptr);
  // Evaluates at |x| and restores the sign afterwards. For x = -2, ber0 returns the value at 2,
  // while its derivative returns minus the derivative at 2.
  const std::complex<double> v = kelvin(fn, std::fabs(x), false, derivative);
  const double r = imag ? v.imag() : v.real();
  return derivative && x < 0 ? -r : r;
}
double kelvin_ke(const char *name, double x, bool imag, bool derivative) {
  const Fn fn{Half::Math, name};
  if (!(x >= 0)) return fn.domain("x must not be negative");
  // K0 has a logarithmic singularity at zero, so the limits are given directly: ker rises to plus
  // infinity and its derivative falls to minus infinity, both reported as overflow, while kei
  // tends to -pi/4 with slope 0.
  if (x == 0) {
    if (!imag) return fn.overflow(derivative ? -HUGE_VAL : HUGE_VAL);
    return derivative ? 0.0 : -kPi / 4;
  }
  const std::complex<double> v = kelvin(fn, x, true, derivative);
  return imag ? v.imag() : v.real();
}

double fresnel(double x, bool sine) {
  const Fn fn{Half::Math, sine ? "fresnel_integral_S" : "fresnel_integral_C"};
  if (std::isnan(x)) return fn.domain(nullptr);
  bool ok;
  const std::complex<double> v = arb_eval(
      fn,
      [&](acb_t r, slong prec) {
        Acb s, c, z;
        acb_set_d(z.v, x);
        // The flag 1 selects the normalised integrals, with sin(pi t^2 / 2) and cos(pi t^2 / 2) in
        // the integrand, which tend to 1/2 for large x. One call yields both, and sine picks the
        // one to keep.
        acb_hypgeom_fresnel(s.v, c.v, z.v, 1, prec);
        acb_set(r, sine ? s.v : c.v);
      },
      &ok);
  return v.real();
}

// m is the parameter, the square of the modulus k. Negative values are accepted, since 1 - m is
// then simply greater than 1.
double ellint_complete(double m, bool second) {
  const Fn fn{Half::Math, second ? "elliptic_integral_E" : "elliptic_integral_K"};
  if (!(m <= 1)) return fn.domain("the parameter must not exceed 1");
  // At m = 1 the second argument of the Carlson forms would be zero like the first, where they
  // diverge. E has the finite limit 1 there; K is infinite.
  if (m == 1) return second ? 1.0 : fn.overflow(HUGE_VAL);
  // K(m) = RF(0, 1 - m, 1) and E(m) = K(m) - (m / 3) RD(0, 1 - m, 1). At m = 0 the second term
  // vanishes and both give pi/2.
  const double rf = gsl_call_prec(fn, gsl_sf_ellint_RF_e, 0.0, 1.0 - m, 1.0);
  if (!second) return rf;
  return rf - m / 3 * gsl_call_prec(fn, gsl_sf_ellint_RD_e, 0.0, 1.0 - m, 1.0);
}

// erfc keeps the digits of the lower tail. Written as (1 + erf) / 2 it would cancel: at x = -10
// the result is about 7.6e-24, which that form would round to zero.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Owen's formula through T(h, a).
double bivariate_normal(double h, double k, double r) {
  const Fn fn{Half::Stat, "bivariate_normal_cdf"};
  if (std::isnan(h) || std::isnan(k) || !(r >= -1 && r <= 1)) return fn.domain("rho must lie in [-1, 1]");
  // With r = 1 both variables are the same X, so the smaller limit decides. With r = -1 the event
  // is -k <= X <= h, which is empty when the difference is negative. Both cases must leave before
  // the division by s, which is zero for them.
  if (r == 1) return normal_cdf(std::fmin(h, k));
  if (r == -1) return std::fmax(0.0, normal_cdf(h) + normal_cdf(k) - 1);
  // The general formula has no ratio to work with when both limits are zero. The arcsine law
  // replaces it: r = 0.5 gives 1/4 + (pi/6) / (2 pi) = 1/3.
  if (h == 0 && k == 0) return 0.25 + std::asin(r) / (2 * kPi);
  const double s = std::sqrt(1 - r * r);
  auto t = [&](double a, double b) {
    // For a = 0 the ratio is infinite and T(0, +-infinity) is +-1/4. The sign chosen here goes
    // with the h + k >= 0 test in beta; change one and the other must follow.
    if (a == 0) return b > 0 ? 0.25 : b < 0 ? -0.25 : 0.0;
    return boost::math::owens_t(a, (b - r * a) / (a * s), Pol());
  };
  // The correction applies when the limits have opposite signs, or one is zero and the other
  // negative. For h = 1, k = -1, r = 0 the halves sum to 0.5, each T is about -0.0667 and beta is
  // 0.5, leaving 0.1335, which is the product of the two normal probabilities.
  const double beta = (h * k > 0 || (h * k == 0 && h + k >= 0)) ? 0.0 : 0.5;
  const double v = 0.5 * normal_cdf(h) + 0.5 * normal_cdf(k) - t(h, k) - t(k, h) - beta;
  // Rounding in the sum can push the result slightly outside [0, 1].
  return std::fmin(1.0, std::fmax(0.0, v));
}

template <typename Dist>
double cdf_of(const Fn &fn, const Dist &d, double x) {
  return boosted(fn, [&] { return boost::math::cdf(d, x); });
}
template <typename Dist>
double quantile_of(const Fn &fn, const Dist &d, double p) {
  // The endpoints 0 and 1 are let through. Where the quantile there is infinite, Boost signals
  // ERANGE and boosted() reports an overflow carrying the sign of the infinity.
  if (!(p >= 0 && p <= 1)) return fn.domain("the probability must lie in [0, 1]");
  return boosted(fn, [&] { return boost::math::quantile(d, p); });
}

// Kernels, double precision.
double d_bessel_exp_K0(double x) {
  // The scaled functions carry the factor e^x for K and e^-|x| for I, so large arguments neither
  // underflow nor overflow as the plain functions would.
  return gsl_call(Fn{Half::Math, "bessel_exp_K0"}, gsl_sf_bessel_K0_scaled_e, x);
}
double d_bessel_exp_K1(double x) {
  return gsl_call(Fn{Half::Math, "bessel_exp_K1"}, gsl_sf_bessel_K1_scaled_e, x);
}
double d_bessel_exp_I0(double x) {
  return gsl_call(Fn{Half::Math, "bessel_exp_I0"}, gsl_sf_bessel_I0_scaled_e, x);
}
double d_bessel_exp_I1(double x) {
  return gsl_call(Fn{Half::Math, "bessel_exp_I1"}, gsl_sf_bessel_I1_scaled_e, x);
}
double d_fresnel_integral_S(double x) { return fresnel(x, true); }
double d_fresnel_integral_C(double x) { return fresnel(x, false); }
// The Carlson forms test nothing here: GSL checks the arguments, and its status becomes the
// report.
double d_elliptic_integral_RF(double x, double y, double z) {
  return gsl_call_prec(Fn{Half::Math, "elliptic_integral_RF"}, gsl_sf_ellint_RF_e, x, y, z);
}
double d_elliptic_integral_RD(double x, double y, double z) {
  return gsl_call_prec(Fn{Half::Math, "elliptic_integral_RD"}, gsl_sf_ellint_RD_e, x, y, z);
}
double d_elliptic_integral_RC(double x, double y) {
  return gsl_call_prec(Fn{Half::Math, "elliptic_integral_RC"}, gsl_sf_ellint_RC_e, x, y);
}
double d_elliptic_integral_RJ(double x, double y, double z, double p) {
  return gsl_call_prec(Fn{Half::Math, "elliptic_integral_RJ"}, gsl_sf_ellint_RJ_e, x, y, z, p);
}
double d_elliptic_integral_E(double m) { return ellint_complete(m, true); }
double d_elliptic_integral_K(double m) { return ellint_complete(m, false); }
double d_kelvin_ber0(double x) { return kelvin_be("kelvin_ber0", x, false, false); }
double d_kelvin_bei0(double x) { return kelvin_be("kelvin_bei0", x, true, false); }
double d_kelvin_ber0_derivative(double x) { return kelvin_be("kelvin_ber0_derivative", x, false, true); }
double d_kelvin_bei0_derivative(double x) { return kelvin_be("kelvin_bei0_derivative", x, true, true); }
double d_kelvin_ker0(double x) { return kelvin_ke("kelvin_ker0", x, false, false); }
double d_kelvin_kei0(double x) { return kelvin_ke("kelvin_kei0", x, true, false); }
double d_kelvin_ker0_derivative(double x) { return kelvin_ke("kelvin_ker0_derivative", x, false, true); }
double d_kelvin_kei0_derivative(double x) { return kelvin_ke("kelvin_kei0_derivative", x, true, true); }
double d_airy_Ai(double x) { return gsl_call_prec(Fn{Half::Math, "airy_Ai"}, gsl_sf_airy_Ai_e, x); }
double d_airy_Bi(double x) { return gsl_call_prec(Fn{Half::Math, "airy_Bi"}, gsl_sf_airy_Bi_e, x); }
double d_airy_Ai_derivative(double x) {
  return gsl_call_prec(Fn{Half::Math, "airy_Ai_derivative"}, gsl_sf_airy_Ai_deriv_e, x);
}
double d_airy_Bi_derivative(double x) {
  return gsl_call_prec(Fn{Half::Math, "airy_Bi_derivative"}, gsl_sf_airy_Bi_deriv_e, x);
}
double d_erf(double x) { return std::erf(x); }
double d_erfc(double x) { return std::erfc(x); }
double d_erf_inverse(double x) {
  const Fn fn{Half::Math, "erf_inverse"};
  // The endpoints are refused as outside the domain, although the inverse has infinite limits
  // there, so they do not end up as an overflow.
  if (!(x > -1 && x < 1)) return fn.domain("the argument must lie in (-1, 1)");
  return boosted(fn, [&] { return boost::math::erf_inv(x, Pol()); });
}
double d_erfc_inverse(double x) {
  const Fn fn{Half::Math, "erfc_inverse"};
  // Taking the complement as argument lets values near zero keep their digits: 1e-20 is a valid
  // argument here, while 1 - 1e-20 rounds to 1 in d_erf_inverse and is refused.
  if (!(x > 0 && x < 2)) return fn.domain("the argument must lie in (0, 2)");
  return boosted(fn, [&] { return boost::math::erfc_inv(x, Pol()); });
}
double d_gamma(double x) { return gsl_call(Fn{Half::Math, "gamma"}, gsl_sf_gamma_e, x); }
// GSL returns the logarithm of |gamma(x)|, so for negative x the sign of gamma is not part of the
// result.
double d_log_gamma(double x) { return gsl_call(Fn{Half::Math, "log_gamma"}, gsl_sf_lngamma_e, x); }
double d_beta(double a, double b) { return gsl_call(Fn{Half::Math, "beta"}, gsl_sf_beta_e, a, b); }
double d_log_beta(double a, double b) { return gsl_call(Fn{Half::Math, "log_beta"}, gsl_sf_lnbeta_e, a, b); }
double d_gamma_incomplete(double a, double x) {
  const Fn fn{Half::Math, "gamma_incomplete"};
  if (!(a > 0 && x >= 0)) return fn.domain("a must be positive and x not negative");
  // The lower incomplete integral itself, not divided by gamma(a). For a = 3 and large x it tends
  // to 2, where s_gamma_cdf tends to 1.
  return boosted(fn, [&] { return boost::math::tgamma_lower(a, x, Pol()); });
}
double d_beta_incomplete(double x, double a, double b) {
  const Fn fn{Half::Math, "beta_incomplete"};
  if (!(x >= 0 && x <= 1 && a > 0 && b > 0)) return fn.domain("x must lie in [0, 1], a and b be positive");
  // ibeta is the regularised ratio, the same function s_beta_cdf uses, and it takes x last. The
  // two kernels differ outside [0, 1]: this one reports an error, the distribution function
  // returns 0 or 1.
  return boosted(fn, [&] { return boost::math::ibeta(a, b, x, Pol()); });
}

double s_normal_cdf(double x) {
  if (std::isnan(x)) return Fn{Half::Stat, "normal_cdf"}.domain(nullptr);
  return normal_cdf(x);
}
double s_normal_inverse_cdf(double p) {
  const Fn fn{Half::Stat, "normal_inverse_cdf"};
  return quantile_of(fn, boost::math::normal_distribution<double, Pol>(), p);
}
double s_chi_squared_cdf(double x, double df) {
  const Fn fn{Half::Stat, "chi_squared_cdf"};
  if (!(df > 0) || std::isnan(x)) return fn.domain("the degrees of freedom must be positive");
  // No probability lies at or below zero, so the answer is known. Boost would treat a negative x
  // as a domain error instead. The other distributions on the positive axis use the same shortcut.
  if (x <= 0) return 0.0;
  return cdf_of(fn, boost::math::chi_squared_distribution<double, Pol>(df), x);
}
double s_chi_squared_inverse_cdf(double p, double df) {
  const Fn fn{Half::Stat, "chi_squared_inverse_cdf"};
  if (!(df > 0)) return fn.domain("the degrees of freedom must be positive");
  return quantile_of(fn, boost::math::chi_squared_distribution<double, Pol>(df), p);
}
// Beyond this non-centrality Boost's series starts from a Poisson index
// that no longer fits an int and never ends; Sankaran's approximation takes
// over, which there agrees with the series to about 1e-15.
constexpr double kHugeNonCentrality = 1e9;

// Sankaran's normalising power of a non-central chi-squared variable: x
// maps to (x / (df + delta))^h, whose mean and standard deviation these are.
struct Sankaran {
  double h, mean, sd;
  Sankaran(double df, double delta) {
    // The three sums enter only as ratios. When delta is much larger than df, s1/s2 tends to 1/2
    // and s3/s2 to 3/2, so h tends to 1 - 2 * 0.75 / 3 = 1/2, a square root.
    const double s1 = df + delta, s2 = df + 2 * delta, s3 = df + 3 * delta;
    h = 1 - 2 * (s1 / s2) * (s3 / s2) / 3;
    // p is s2 / s1^2, divided in two steps because the square of s1 would overflow from about
    // 1e154. For dominant delta p is near 2 / delta and sd near 1 / sqrt(delta), so delta = 4e10
    // gives an sd of about 5e-6.
    const double p = (s2 / s1) / s1, m = (h - 1) * (1 - 3 * h);
    mean = 1 + h * p * (h - 1 - 0.5 * (2 - h) * m * p);
    sd = h * std::sqrt(2 * p) * (1 + 0.5 * m * p);
  }
};

double s_non_central_chi_sq(double x, double df, double delta) {
  const Fn fn{Half::Stat, "non_central_chi_sq"};
  if (!(df > 0 && delta >= 0) || std::isnan(x)) return fn.domain("df must be positive and delta not negative");
  if (x <= 0) return 0.0;
  // The comparison is strict, so exactly 1e9 still uses the series. Infinite parameters are kept
  // out, since the ratios in Sankaran would become NaN; they go on to Boost.
  if (delta > kHugeNonCentrality && std::isfinite(delta) && std::isfinite(df)) {
    const Sankaran s(df, delta);
    // The transformed variable is close to normal, so it is standardised with its own mean and sd
    // and looked up in the normal distribution.
    return normal_cdf((std::pow(x / (df + delta), s.h) - s.mean) / s.sd);
  }
  return cdf_of(fn, boost::math::non_central_chi_squared_distribution<double, Pol>(df, delta), x);
}
double s_non_central_chi_sq_inv(double p, double df, double delta) {
  const Fn fn{Half::Stat, "non_central_chi_sq_inv"};
  if (!(df > 0 && delta >= 0)) return fn.domain("df must be positive and delta not negative");
  // p is tested as part of the condition so that a bad p falls through to quantile_of, which
  // reports it.
  if (delta > kHugeNonCentrality && std::isfinite(delta) && std::isfinite(df) && p >= 0 && p <= 1) {
    // The ends are settled first, because the normal quantile is infinite there.
    if (p == 0) return 0.0;
    if (p == 1) return fn.overflow(HUGE_VAL);
    const Sankaran s(df, delta);
    // Undoes s_non_central_chi_sq step by step with the same Sankaran values, so the two stay
    // inverses of each other. Both must switch method at the same delta.
    const double y = s.mean + boost::math::quantile(boost::math::normal_distribution<double, Pol>(), p) * s.sd;
    // A y at or below zero has no real preimage under the power, and the variable cannot be
    // negative, so the quantile is zero.
    return y > 0 ? (df + delta) * std::pow(y, 1 / s.h) : 0.0;
  }
  return quantile_of(fn, boost::math::non_central_chi_squared_distribution<double, Pol>(df, delta), p);
}
double s_t_cdf(double t, double df) {
  const Fn fn{Half::Stat, "t_cdf"};
  if (!(df > 0) || std::isnan(t)) return fn.domain("the degrees of freedom must be positive");
  // Student's t covers the whole axis, so there is no shortcut for negative t as in the one-sided
  // distributions.
  return cdf_of(fn, boost::math::students_t_distribution<double, Pol>(df), t);
}
double s_t_inverse_cdf(double p, double df) {
  const Fn fn{Half::Stat, "t_inverse_cdf"};
  if (!(df > 0)) return fn.domain("the degrees of freedom must be positive");
  return quantile_of(fn, boost::math::students_t_distribution<double, Pol>(df), p);
}
double s_gamma_cdf(double x, double a) {
  const Fn fn{Half::Stat, "gamma_cdf"};
  if (!(a > 0) || std::isnan(x)) return fn.domain("the shape must be positive");
  if (x <= 0) return 0.0;
  // The distribution has unit scale: gamma_p is the lower integral divided by gamma(a).
  return boosted(fn, [&] { return boost::math::gamma_p(a, x, Pol()); });
}
double s_F_cdf(double f, double d1, double d2) {
  const Fn fn{Half::Stat, "F_cdf"};
  if (!(d1 > 0 && d2 > 0) || std::isnan(f)) return fn.domain("the degrees of freedom must be positive");
  if (f <= 0) return 0.0;
  return cdf_of(fn, boost::math::fisher_f_distribution<double, Pol>(d1, d2), f);
}
double s_F_inverse_cdf(double p, double d1, double d2) {
  const Fn fn{Half::Stat, "F_inverse_cdf"};
  if (!(d1 > 0 && d2 > 0)) return fn.domain("the degrees of freedom must be positive");
  return quantile_of(fn, boost::math::fisher_f_distribution<double, Pol>(d1, d2), p);
}
double s_beta_cdf(double x, double a, double b) {
  const Fn fn{Half::Stat, "beta_cdf"};
  if (!(a > 0 && b > 0) || std::isnan(x)) return fn.domain("a and b must be positive");
  if (x <= 0) return 0.0;
  // Beyond the support the answers are exact, and ibeta receives only x strictly between 0 and 1.
  if (x >= 1) return 1.0;
  return boosted(fn, [&] { return boost::math::ibeta(a, b, x, Pol()); });
}
double s_beta_inverse_cdf(double p, double a, double b) {
  const Fn fn{Half::Stat, "beta_inverse_cdf"};
  if (!(a > 0 && b > 0)) return fn.domain("a and b must be positive");
  return quantile_of(fn, boost::math::beta_distribution<double, Pol>(a, b), p);
}
double s_bivariate_normal_cdf(double x, double y, double rho) { return bivariate_normal(x, y, rho); }

double s_binomial_cdf(int k, int n, double p) {
  const Fn fn{Half::Stat, "binomial_cdf"};
  if (!(n >= 0 && p >= 0 && p <= 1)) return fn.domain("n must not be negative and p lie in [0, 1]");
  // Counts outside 0..n are legitimate questions with known answers, while Boost rejects them.
  // After these two lines k lies in 0..n-1, so n is at least 1.
  if (k < 0) return 0.0;
  if (k >= n) return 1.0;
  return cdf_of(fn, boost::math::binomial_distribution<double, Pol>(n, p), k);
}
double s_hypergeometric_cdf(int k, int n, int m, int l) {
  const Fn fn{Half::Stat, "hypergeometric_cdf"};
  if (!(l >= 0 && n >= 0 && m >= 0 && n <= l && m <= l))
    return fn.domain("the sample and the marked items must lie within the lot");
  // The possible numbers of marked items in the sample. With n = 5 drawn from l = 10 of which m =
  // 8 are marked, at least 5 + 8 - 10 = 3 and at most 5 are marked: k = 2 gives 0, k = 5 gives 1,
  // and only 3 and 4 reach Boost.
  const int lo = std::max(0, n + m - l), hi = std::min(n, m);
  if (k < lo) return 0.0;
  if (k >= hi) return 1.0;
  // Calls boosted directly because cdf_of would pass k as a double. The constructor takes the
  // marked items first, then the sample, then the lot, unlike this function's own order. The casts
  // keep their values, since k is at least lo and the others were checked.
  return boosted(fn, [&] {
    return boost::math::cdf(
        boost::math::hypergeometric_distribution<double, Pol>(static_cast<unsigned>(m), static_cast<unsigned>(n),
                                                               static_cast<unsigned>(l)),
        static_cast<unsigned>(k));
  });
}
double s_poisson_cdf(int k, double theta) {
  const Fn fn{Half::Stat, "poisson_cdf"};
  if (!(theta >= 0)) return fn.domain("theta must not be negative");
  if (k < 0) return 0.0;
  // With mean zero the whole probability sits at 0, so each k that is not negative gives 1.
  if (theta == 0) return 1.0;
  return cdf_of(fn, boost::math::poisson_distribution<double, Pol>(theta), k);
}
double s_non_central_t_cdf(double t, int df, double delta) {
  const Fn fn{Half::Stat, "non_central_t_cdf"};
  if (!(df > 0) || std::isnan(t) || std::isnan(delta)) return fn.domain("the degrees of freedom must be positive");
  // Either sign of t and of delta is valid, so only NaN and the degrees of freedom are tested.
  return cdf_of(fn, boost::math::non_central_t_distribution<double, Pol>(df, delta), t);
}
double s_non_central_t_inv_cdf(double p, int df, double delta) {
  const Fn fn{Half::Stat, "non_central_t_inv_cdf"};
  if (!(df > 0) || std::isnan(delta)) return fn.domain("the degrees of freedom must be positive");
  return quantile_of(fn, boost::math::non_central_t_distribution<double, Pol>(df, delta), p);
}

// A double value in single precision; beyond FLOAT's range is an overflow.
float narrow(Half half, const char *name, double v) {
  // Only a finite double is reported here: gamma(40) is about 2e46, fine in double but beyond
  // FLT_MAX, about 3.4e38. An infinity or NaN was already reported by the kernel, and a second
  // report would repeat it.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) Fn{half, name}.overflow(v);
  return static_cast<float>(v);
}

// Fills out[j] with the function of order + j at the same z, for j = 0 to n - 1, and returns the
// array. It calls begin() itself, so the entry points generated for it do not. A null return means
// bad options, a bad n or no memory.
template <typename T>
std::complex<T> *bessel_sequence(const char *name, int kind, double order, std::complex<double> z, int n,
                                 OptionList options) {
  const Fn fn{Half::Math, name};
  begin(Half::Math);
  const OptionSpec table[] = {{IMSL_RETURN_USER, "a"}};
  Options o(Half::Math, name, table, 1, options);
  if (!o.ok()) return nullptr;
  if (n < 1) {
    fn.domain("the number of orders must be positive");
    return nullptr;
  }
  std::complex<T> *out;
  if (const Word *w = o.find(IMSL_RETURN_USER)) {
    // The caller's array must have room for n complex values of type T. It is returned as it is,
    // and ownership stays with the caller.
    out = static_cast<std::complex<T> *>(w->p);
  } else {
    // The result comes from malloc and passes to the caller, so it must be released to match, not
    // with delete.
    out = static_cast<std::complex<T> *>(std::malloc(sizeof(std::complex<T>) * static_cast<size_t>(n)));
    if (!out) return nullptr;
  }
  // Each order is evaluated on its own rather than by recurrence, so errors do not build up along
  // the sequence. An order that fails stores NaNs after its report and the loop goes on.
  for (int j = 0; j < n; ++j) {
    bool ok;
    const std::complex<double> v = arb_eval(
        fn,
        [&](acb_t r, slong prec) {
          Acb nu, zz;
          acb_set_d(nu.v, order);
          // j is added in Arb at the working precision, so order + j is not rounded to a double
          // first: 0.1 + 3 keeps the digits of the given 0.1.
          acb_add_si(nu.v, nu.v, j, prec);
          acb_set_d_d(zz.v, z.real(), z.imag());
          switch (kind) {
            case 'I': acb_hypgeom_bessel_i(r, nu.v, zz.v, prec); break;
            case 'J': acb_hypgeom_bessel_j(r, nu.v, zz.v, prec); break;
            case 'K': acb_hypgeom_bessel_k(r, nu.v, zz.v, prec); break;
            default: acb_hypgeom_bessel_y(r, nu.v, zz.v, prec); break;
          }
        },
        &ok);
    // Real and imaginary parts are narrowed separately, so each can raise its own overflow report.
    if constexpr (std::is_same_v<T, float>)
      out[j] = std::complex<T>(narrow(Half::Math, name, v.real()), narrow(Half::Math, name, v.imag()));
    else
      out[j] = v;
  }
  return out;
}

}  // namespace
}  // namespace imslx

using imslx::Half;

// Defines the float and double entry points of a one-argument function. begin() must run before
// the kernel, as the kernel may report. The float version computes in double and narrows last,
// with #name giving the report the public name without prefix.
#define IMSLX_DEF_1(pre, half, name, kernel)                                                    \
  float pre##_f_##name(float x) {                                                               \
    imslx::begin(half);                                                                         \
    return imslx::narrow(half, #name, imslx::kernel(x));                                        \
  }                                                                                             \
  double pre##_d_##name(double x) {                                                             \
    imslx::begin(half);                                                                         \
    return imslx::kernel(x);                                                                    \
  }
#define IMSLX_DEF_2(pre, half, name, kernel)                                                    \
  float pre##_f_##name(float x, float y) {                                                      \
    imslx::begin(half);                                                                         \
    return imslx::narrow(half, #name, imslx::kernel(x, y));                                     \
  }                                                                                             \
  double pre##_d_##name(double x, double y) {                                                   \
    imslx::begin(half);                                                                         \
    return imslx::kernel(x, y);                                                                 \
  }
// The arguments go to the kernel in the order given, so a kernel's parameter order is also the
// public one.
#define IMSLX_DEF_3(pre, half, name, kernel)                                                    \
  float pre##_f_##name(float x, float y, float z) {                                             \
    imslx::begin(half);                                                                         \
    return imslx::narrow(half, #name, imslx::kernel(x, y, z));                                  \
  }                                                                                             \
  double pre##_d_##name(double x, double y, double z) {                                         \
    imslx::begin(half);                                                                         \
    return imslx::kernel(x, y, z);                                                              \
  }
// The kernel is found by pasting a prefix to the public name: MATH_1(erf) makes imsl_f_erf and
// imsl_d_erf, both calling imslx::d_erf. The STAT forms use imsls and s_ instead, so a kernel must
// be named to match.
#define MATH_1(name) IMSLX_DEF_1(imsl, Half::Math, name, d_##name)
#define MATH_2(name) IMSLX_DEF_2(imsl, Half::Math, name, d_##name)
#define MATH_3(name) IMSLX_DEF_3(imsl, Half::Math, name, d_##name)
#define STAT_1(name) IMSLX_DEF_1(imsls, Half::Stat, name, s_##name)
#define STAT_2(name) IMSLX_DEF_2(imsls, Half::Stat, name, s_##name)
#define STAT_3(name) IMSLX_DEF_3(imsls, Half::Stat, name, s_##name)

// A new function needs its kernel above and one line here, with the macro's number equal to its
// number of arguments. The lines take no semicolon, since each expands to complete function
// definitions.
MATH_1(bessel_exp_K0)
MATH_1(bessel_exp_K1)
MATH_1(bessel_exp_I0)
MATH_1(bessel_exp_I1)
MATH_1(fresnel_integral_S)
MATH_1(fresnel_integral_C)
MATH_3(elliptic_integral_RF)
MATH_3(elliptic_integral_RD)
MATH_2(elliptic_integral_RC)
MATH_1(elliptic_integral_E)
MATH_1(elliptic_integral_K)
MATH_1(kelvin_bei0)
MATH_1(kelvin_ber0)
MATH_1(kelvin_kei0)
MATH_1(kelvin_ker0)
MATH_1(kelvin_bei0_derivative)
MATH_1(kelvin_ber0_derivative)
MATH_1(kelvin_kei0_derivative)
MATH_1(kelvin_ker0_derivative)
MATH_1(airy_Ai)
MATH_1(airy_Bi)
MATH_1(airy_Ai_derivative)
MATH_1(airy_Bi_derivative)
MATH_1(erf)
MATH_1(erfc)
MATH_1(erf_inverse)
MATH_1(erfc_inverse)
MATH_1(gamma)
MATH_1(log_gamma)
MATH_2(beta)
MATH_2(log_beta)
MATH_2(gamma_incomplete)
MATH_3(beta_incomplete)
STAT_1(normal_cdf)
STAT_1(normal_inverse_cdf)
STAT_2(chi_squared_cdf)
STAT_2(chi_squared_inverse_cdf)
STAT_3(non_central_chi_sq)
STAT_3(non_central_chi_sq_inv)
STAT_2(t_cdf)
STAT_2(t_inverse_cdf)
STAT_2(gamma_cdf)
STAT_3(F_cdf)
STAT_3(F_inverse_cdf)
STAT_3(beta_cdf)
STAT_3(beta_inverse_cdf)
STAT_3(bivariate_normal_cdf)

float imsl_f_elliptic_integral_RJ(float x, float y, float z, float p) {
  // Written out because it is the only function here with four floating-point arguments; the steps
  // are those of the macros.
  imslx::begin(Half::Math);
  return imslx::narrow(Half::Math, "elliptic_integral_RJ", imslx::d_elliptic_integral_RJ(x, y, z, p));
}
double imsl_d_elliptic_integral_RJ(double x, double y, double z, double p) {
  imslx::begin(Half::Math);
  return imslx::d_elliptic_integral_RJ(x, y, z, p);
}

// For functions that mix int and floating-point parameters. Both signatures and the argument list
// are passed in parentheses, so their commas do not split them into separate macro arguments.
#define IMSLX_STAT_INT(name, sig_f, sig_d, call)                       \
  float imsls_f_##name sig_f {                                         \
    imslx::begin(Half::Stat);                                          \
    return imslx::narrow(Half::Stat, #name, imslx::s_##name call);     \
  }                                                                    \
  double imsls_d_##name sig_d {                                        \
    imslx::begin(Half::Stat);                                          \
    return imslx::s_##name call;                                       \
  }
// The last group is pasted straight after the kernel's name, giving imslx::s_binomial_cdf (k, n,
// p). Its names must therefore match those in both signatures.
IMSLX_STAT_INT(binomial_cdf, (int k, int n, float p), (int k, int n, double p), (k, n, p))
IMSLX_STAT_INT(hypergeometric_cdf, (int k, int n, int m, int l), (int k, int n, int m, int l), (k, n, m, l))
IMSLX_STAT_INT(poisson_cdf, (int k, float theta), (int k, double theta), (k, theta))
IMSLX_STAT_INT(non_central_t_cdf, (float t, int df, float delta), (double t, int df, double delta), (t, df, delta))
IMSLX_STAT_INT(non_central_t_inv_cdf, (float p, int df, float delta), (double p, int df, double delta),
               (p, df, delta))

#define IMSLX_BESSEL_DEF(L, K)                                                                                      \
  std::complex<float> *imsl_c_bessel_##L##x_adr(const float *order, const std::complex<float> *z, int n,          \
                                                  imslx::OptionList options) {                                    \
    return imslx::bessel_sequence<float>("imsl_c_bessel_" #L "x_adr", K, *order, std::complex<double>(*z), n,      \
                                         options);                                                                \
  }                                                                                                               \
  std::complex<double> *imsl_z_bessel_##L##x_adr(const double *order, const std::complex<double> *z, int n,       \
                                                   imslx::OptionList options) {                                   \
    return imslx::bessel_sequence<double>("imsl_z_bessel_" #L "x_adr", K, *order, *z, n, options);                 \
  }
IMSLX_BESSEL_DEF(I, 'I')
IMSLX_BESSEL_DEF(J, 'J')
IMSLX_BESSEL_DEF(K, 'K')
IMSLX_BESSEL_DEF(Y, 'Y')
