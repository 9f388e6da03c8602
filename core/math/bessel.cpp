// Element callbacks of BESELI, BESELJ, BESELK and BESELY (argument checks,
// order handling and the order sequence), of EXPINT and of VOIGT.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "kwo.h"
#include "math/specfun_int.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kEulerGamma = 0.57721566490153286061;

enum Kind { kI, kJ, kK, kY };

[[noreturn]] void error_x() { KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "X"); throw 0; }
[[noreturn]] void error_order() {
  KWO_Message(KWO_M_BADARGVAL2, MSG_LONGJMP, "Order", "Negative orders must be integers");
  throw 0;
}

double xmin_d() {
  return KWO_MacharDouble.ibeta ? KWO_MacharDouble.xmin : std::numeric_limits<double>::min();
}
double xmax_d() {
  return KWO_MacharDouble.ibeta ? KWO_MacharDouble.xmax : std::numeric_limits<double>::max();
}

// K of a subnormal argument, which the library does not evaluate: the
// leading terms of the series about 0 (terms of relative order x*x vanish).
// For 0 < nu < 1, K = pi / (2 sin(nu pi)) ((x/2)^-nu / G(1 - nu) - (x/2)^nu / G(1 + nu)),
// formed as exp(lead) (1 - ratio) so that small orders keep their accuracy.
double k_tiny(double nu, double x) {
  const double L = std::log(x) - 0.69314718055994530942;  // ln(x/2)
  if (nu == 0) return -(L + kEulerGamma);
  if (nu >= 1) return std::exp(std::lgamma(nu) - 0.69314718055994530942 - nu * L);
  const double pi = 3.14159265358979323846;
  // ln G(1 - nu) - ln G(1 + nu): its odd series for small orders, where the
  // difference of the two values would lose the leading digits.
  double d;
  if (nu < 0.01) {
    const double n2 = nu * nu;
    d = 2 * nu *
        (kEulerGamma + n2 * (1.2020569031595943 / 3 + n2 * (1.0369277551433699 / 5 + n2 * (1.0083492773819228 / 7))));
  } else {
    d = std::lgamma(1 - nu) - std::lgamma(1 + nu);
  }
  const double lead = std::log(pi / (2 * std::sin(nu * pi))) - std::lgamma(1 - nu) - nu * L;
  return std::exp(lead) * -std::expm1(2 * nu * L + d);
}

// One value of a Bessel function of real order nu >= 0 and argument x > 0;
// NaN when the evaluation fails.
double bessel_value(Kind k, double nu, double x) {
  try {
    switch (k) {
      case kI: return std::cyl_bessel_i(nu, x);
      case kJ: return std::cyl_bessel_j(nu, x);
      case kK:
        if (x < std::numeric_limits<double>::min()) return k_tiny(nu, x);
        // Orders below 2 (the only ones asked for here at large arguments) fall
        // below the smallest double from 745 on; the library gives NaN far out.
        if (x > 750 && nu < 2) return 0.0;
        return std::cyl_bessel_k(nu, x);
      default: return std::cyl_neumann(nu, x);
    }
  } catch (const std::exception &) {
    return kNaN;
  }
}

// Orders 0 and 1 for x > 0 (J0 and I0 also for x < 0).
double bessel01(Kind k, int order, double x) {
  switch (k) {
    case kJ: return order ? ::j1(x) : ::j0(x);
    case kY:
      // The value would overflow. Tested as a product: the quotient 2 / xmax
      // is subnormal and would raise the underflow flag at every call.
      if (order == 1 && x < 1.0 && x * xmax_d() < 2.0) return -kInf;
      return order ? ::y1(x) : ::y0(x);
    case kK:
      if (order == 1 && x < 2.0 * xmin_d()) return kInf;
      return bessel_value(kK, order, x);
    default: return bessel_value(kI, order, std::fabs(x));  // I0 is even; I1 comes here with |x|
  }
}

bool usable(double v) { return std::isfinite(v) && v != 0.0; }
// K only grows with the order, so a K that underflows to zero is its true value.
bool usable(Kind k, double v) { return k == kK ? std::isfinite(v) : usable(v); }

// x reduced by the nearest multiple of 2 pi, with 2 pi split in three parts
// (the first, 6.28125, exact in few bits) so that the reduction stays exact
// to the last bit up to the largest arguments accepted.
double reduce_2pi(double x) {
  double k = std::nearbyint(x / 6.283185307179586);
  double r = std::fma(-k, 6.28125, x);
  r = std::fma(-k, 0.001935307179586477, r);
  return std::fma(-k, -1.0033115225336665e-19, r);
}

// J and Y of order nu (0 <= nu < 2) for x > 25 by Hankel's asymptotic
// expansion, summed while its terms decrease.
void hankel(double nu, double x, double *j, double *y) {
  const double mu = 4 * nu * nu;
  double p = 1, q = 0, t = 1;
  for (int k = 1; k < 60; k++) {
    double odd = 2.0 * k - 1;
    double next = t * (mu - odd * odd) / (k * 8.0 * x);
    if (std::fabs(next) >= std::fabs(t) && k > 1) break;
    t = next;
    int m = k % 4;  // signs +Q, -P, -Q, +P for k = 1, 2, 3, 4 mod 4
    if (m == 1) q += t;
    else if (m == 2) p -= t;
    else if (m == 3) q -= t;
    else p += t;
    if (std::fabs(t) < 1e-17 * std::fabs(p)) break;
  }
  const double pi = 3.14159265358979323846;
  double chi = reduce_2pi(x) - (nu / 2 + 0.25) * pi;
  double s = std::sqrt(2 / (pi * x)), c = std::cos(chi), sn = std::sin(chi);
  *j = s * (p * c - q * sn);
  *y = s * (p * sn + q * c);
}

// J (upward only while the order stays below x) and Y of large arguments:
// the asymptotic expansion for the first two orders, then forward recurrence.
int sequence_upward(Kind k, double x, double alpha, int nb, double *last) {
  double j0, y0, j1, y1;
  hankel(alpha, x, &j0, &y0);
  double a = k == kJ ? j0 : y0;
  *last = a;
  if (!usable(a)) return 0;
  if (nb == 1) return 1;
  hankel(alpha + 1, x, &j1, &y1);
  double b = k == kJ ? j1 : y1;
  *last = b;
  if (!usable(b)) return 1;
  for (int i = 2; i < nb; i++) {
    double c = 2 * (alpha + i - 1) / x * b - a;
    if (!usable(c)) return i;
    a = b;
    b = c;
    *last = c;
  }
  return nb;
}

// Forward recurrence in the order for Y and K (stable for both) from the
// values a, b of orders alpha and alpha + 1, both times exp(logscale); the
// scale grows as the values do, so a start that would underflow and an end
// that overflows are both seen. Stops at the first order that overflows.
int forward_seq(Kind k, double x, double alpha, int nb, double a, double b, double logscale, double *last) {
  const double lmax = std::log(xmax_d());
  auto value = [&](double v) {
    double m = std::exp(std::log(std::fabs(v)) + logscale);
    return v < 0 ? -m : m;
  };
  auto over = [&](double v) { return v != 0 && std::log(std::fabs(v)) + logscale > lmax; };
  if (!std::isfinite(a) || over(a)) return 0;
  *last = value(a);
  if (nb == 1) return 1;
  if (!std::isfinite(b) || over(b)) return 1;
  *last = value(b);
  const double sgn = k == kK ? 1.0 : -1.0;
  for (int i = 2; i < nb; i++) {
    double c = 2 * (alpha + i - 1) / x * b + sgn * a;
    if (std::fabs(c) > 1e250) {
      c *= 1e-250;
      b *= 1e-250;
      logscale += 250 * 2.302585092994046;
    }
    a = b;
    b = c;
    if (over(b)) return i;
    *last = value(b);
  }
  return nb;
}

// K of large arguments: the asymptotic expansion of exp(x) K for the first
// two orders, forward recurrence on scaled values whose scale is kept as a
// logarithm, so that neither the start nor the end underflows on the way.
int sequence_k_large(double x, double alpha, int nb, double *last) {
  auto scaled = [x](double nu) {
    const double mu = 4 * nu * nu;
    double sum = 1, t = 1;
    for (int k = 1; k < 60; k++) {
      double odd = 2.0 * k - 1;
      double next = t * (mu - odd * odd) / (k * 8.0 * x);
      if (std::fabs(next) >= std::fabs(t) && k > 1) break;
      t = next;
      sum += t;
      if (std::fabs(t) < 1e-17 * sum) break;
    }
    return sum;
  };
  const double base = 0.5 * std::log(3.14159265358979323846 / (2 * x)) - x;
  return forward_seq(kK, x, alpha, nb, scaled(alpha), nb > 1 ? scaled(alpha + 1) : 0, base, last);
}

// J of orders above a large argument: backward recurrence (Miller) from an
// order well above the last, normalised by the value at the order just below
// x from the upward sequence. Returns ncalc; the run is repeated once to find
// the first order whose value underflows when the last one does.
int sequence_j_above(double x, double alpha, int nb, bool clamped, double *last) {
  const int m = static_cast<int>(std::trunc(x));  // alpha + m <= x
  double jm = 0;
  if (sequence_upward(kJ, x, alpha, m + 1, &jm) != m + 1) return 0;
  const int top = nb - 1;
  const int64_t start = top + 30 + static_cast<int64_t>(std::sqrt(40.0 * top));
  // One backward run: log |f| at order top and at order m, and the scale.
  auto run = [&](double *ftop, double *ltop, double *lm, double cutoff, int *first_bad) {
    double fp = 0, f = 1e-30, lg = 0;
    *ftop = 0;
    *ltop = 0;
    for (int64_t k = start; k > m; k--) {
      if (k == top) {
        *ftop = f;
        *ltop = lg;
      }
      if (first_bad && std::log(std::fabs(f)) + lg >= cutoff && *first_bad < 0) *first_bad = static_cast<int>(k + 1);
      double fm = 2 * (alpha + k) / x * f - fp;
      fp = f;
      f = fm;
      if (std::fabs(f) > 1e250) {
        f *= 1e-250;
        fp *= 1e-250;
        lg += 250 * 2.302585092994046;
      }
    }
    if (m == top) {
      *ftop = f;
      *ltop = lg;
    }
    *lm = std::log(std::fabs(f)) + lg;
    return f;
  };
  double ftop, ltop, lm;
  double fm = run(&ftop, &ltop, &lm, 0, nullptr);
  double norm = std::log(std::fabs(jm)) - lm;  // log of jm / f_m
  double sign = (fm < 0) != (jm < 0) ? -1.0 : 1.0;
  double lv = std::log(std::fabs(ftop)) + ltop + norm;
  const double lmin = std::log(xmin_d());
  if (!clamped && ftop != 0 && lv >= lmin) {
    *last = sign * (ftop < 0 ? -1.0 : 1.0) * std::exp(lv);
    return nb;
  }
  *last = 0;
  int first_bad = -1;
  run(&ftop, &ltop, &lm, lmin - norm, &first_bad);
  // first_bad is the lowest order above which every value underflows.
  return first_bad < 0 ? m + 1 : first_bad;
}


// The sequence of orders alpha .. alpha + nb - 1 at x: answers ncalc, the
// number of leading orders computed to full accuracy (negative for a refused
// argument), and the value of the last order in *last. Values of these
// functions fail by underflow or overflow monotonically in the order, so the
// first failing order is found by bisection.
int bessel_sequence(Kind k, double x, double alpha, int nb, double *last) {
  if (nb < 1 || !(alpha >= 0 && alpha < 1)) return -1;
  switch (k) {
    case kI:
      if (x > 709) return -1;
      break;
    case kJ:
      if (x > 1e8) return -1;
      break;
    case kK:
      if (!(x > 0) || x > xmax_d()) return -1;
      if (alpha < std::sqrt(xmin_d())) alpha = 0;
      break;
    case kY:
      if (x < xmin_d() || x > 1e8) return -1;
      break;
  }
  if (x > 25) {
    if (k == kY || (k == kJ && nb <= std::trunc(x) + 1)) return sequence_upward(k, x, alpha, nb, last);
    if (k == kK) return sequence_k_large(x, alpha, nb, last);
  }
  if (k == kY || k == kK) {
    double a = bessel_value(k, alpha, x), b = nb > 1 ? bessel_value(k, alpha + 1, x) : 0;
    return forward_seq(k, x, alpha, nb, a, b, 0, last);
  }
  // I and J fall with the order beyond x: past the order where the bound
  // (x/2)^nu exp(x) / gamma(nu + 1) underflows the value surely does, and the
  // orders searched below stop there.
  int top = nb - 1;
  auto lbound = [x](double nu) { return nu * std::log(x / 2) + x - std::lgamma(nu + 1); };
  const double lcut = std::log(xmin_d()) - 10;
  bool clamped = false;
  if (alpha + top > x && lbound(alpha + top) < lcut) {
    int lo = static_cast<int>(std::min<double>(top, std::trunc(x) + 1)), hi = top;
    while (hi - lo > 1) {
      int mid = lo + (hi - lo) / 2;
      if (lbound(alpha + mid) < lcut)
        hi = mid;
      else
        lo = mid;
    }
    top = hi;  // an order whose value underflows
    clamped = true;
  }
  if (k == kJ && x > 25) {
    int ncalc = sequence_j_above(x, alpha, top + 1, clamped, last);
    if (clamped) *last = kNaN;
    return ncalc;
  }
  if (clamped) {
    *last = kNaN;
  } else {
    double v = bessel_value(k, alpha + top, x);
    *last = v;
    if (usable(k, v)) return nb;
  }
  if (!usable(k, bessel_value(k, alpha, x))) return 0;
  int lo = 0, hi = top;  // order lo usable, order hi not
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (usable(k, bessel_value(k, alpha + mid, x)))
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

double bessel_cb(Kind k, double x, double n, int *status) {
  if (std::isnan(x) || std::isnan(n)) return kNaN;
  if (x == 0) {
    switch (k) {
      case kI:
      case kJ: return n == 0 ? 1.0 : 0.0;
      case kK: return kInf;
      default: return -kInf;
    }
  }
  double ax = std::fabs(x);
  switch (k) {
    case kI:
      if (ax > 709) error_x();
      break;
    case kJ:
      if (ax > 1e8) error_x();
      break;
    case kK:
      if (x < 0 || ax > xmax_d()) error_x();
      break;
    case kY:
      if (x < 0 || ax > 1e8) error_x();
      break;
  }
  // Orders whose whole part does not fit 32 bits cannot be stepped through.
  if (!(std::fabs(n) < 2147483647.0)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Order");
  if (n == 0) return bessel01(k, 0, x);
  bool negx = false, negn = false;
  if (x < 0 || n < 0) {
    if (n != static_cast<double>(static_cast<KWO_LONG>(n))) error_order();
    negx = x < 0;
    negn = n < 0;
    x = std::fabs(x);
    n = std::fabs(n);
  }
  if (n == 1) {
    double v = bessel01(k, 1, x);
    switch (k) {
      case kI: return negx ? -v : v;
      case kJ:
        if (negn) v = -v;
        return negx ? -v : v;
      case kK: return v;
      default: return negn ? -v : v;
    }
  }
  double whole = std::trunc(n);
  int nb = static_cast<int>(whole) + 1;
  double alpha = n - whole;
  double last = kNaN;
  int ncalc = bessel_sequence(k, x, alpha, nb, &last);
  *status = ncalc < 1 ? KWO_M_BADCONVERGE : ncalc - 1;
  double v = ncalc == nb ? last : kNaN;
  bool odd = static_cast<int>(whole) % 2 != 0;
  switch (k) {
    case kI:
      if (negx && odd) v = -v;
      break;
    case kJ:
      if (negn && odd) v = -v;
      if (negx && odd) v = -v;
      break;
    case kK: break;
    case kY:
      if (negn && odd) v = -v;
      break;
  }
  return v;
}

// Dawson's function F(u) for 0 <= u <= 5 as the odd Chebyshev series
// sum d_k T_(2k+1)(u/5), summed by Clenshaw's recurrence in J = 4 (u/5)^2 - 2.
const double kDawson[34] = {
    0.19999999999722198,     -0.18400000000299946,    0.15583999999650247,     -0.12166400000439878,
    0.087708159994038928,    -0.058514124808690678,   0.036215730162391366,    -0.020849765439803741,
    0.01119601163462697,     -0.005623189616711077,   0.0026487634172262511,   -0.0011732670757706224,
    0.00048995199780892899,  -0.00019336308015263908, 7.2287744678760477e-05,  -2.5655512497720519e-05,
    8.6620736842399715e-06,  -2.7876379720293716e-06, 8.5668736264722602e-07,  -2.5184337862953837e-07,
    7.093602197858008e-08,   -1.9173225699050261e-08, 4.9801257009462087e-09,  -1.2447730969430171e-09,
    2.9977776098695584e-10,  -6.9645016096107949e-11, 1.5626337344588002e-11,  -3.3895862539671786e-12,
    7.1177786475741043e-13,  -1.4465458083410979e-13, 2.8677738757859196e-14,  -5.2617723521640094e-15,
    1.0676628719049687e-15,  -1.1579431882792853e-16};

// The ten positive nodes and their weights of the 20-point Gauss-Hermite rule.
const double kHermT[10] = {0.24534070830090124, 0.73747372854539439, 1.2340762153953231, 1.7385377121165861,
                           2.2549740020892757,  2.7888060584281305,  3.3478545673832163, 3.9447640401156252,
                           4.6036824495507442,  5.3874808900112328};
const double kHermW[10] = {0.46224366960061009,    0.28667550536283415,    0.10901720602002329,
                           0.024810520887463643,   0.0032437733422378567,  0.00022833863601635365,
                           7.8025564785320599e-06, 1.0860693707692782e-07, 4.3993409922731747e-10,
                           2.2293936455341447e-13};
const double kTwoOverSqrtPi = 1.1283791670955125739;
const double kOneOverPi = 0.31830988618379067154;

}  // namespace

namespace kwo_specfun {

double beseli_cb(double x, double n, double, int, int *status) { return bessel_cb(kI, x, n, status); }
double beselj_cb(double x, double n, double, int, int *status) { return bessel_cb(kJ, x, n, status); }
double beselk_cb(double x, double n, double, int, int *status) { return bessel_cb(kK, x, n, status); }
double besely_cb(double x, double n, double, int, int *status) { return bessel_cb(kY, x, n, status); }

double expint_cb(double n, double x, double eps, int itmax, int *status) {
  *status = 0;
  if (std::isnan(n) || std::isnan(x)) return kNaN;
  if (n < 0 || x < 0) {
    *status = KWO_M_ARGS_NONNEG;
    return 0.0;
  }
  if (x == 0) return n <= 1 ? kInf : 1.0 / (n - 1);
  if (x == kInf || n == kInf) return 0.0;
  if (n == 0) return std::exp(-x) / x;
  int it = 0;
  bool done = false;
  if (x > 1 || n != std::floor(n)) {
    double b = x + n, c = 1e243, d = b == 0 ? 1e243 : 1.0 / b, h = d;
    while (it < itmax && !done) {
      int pass = it + 8 <= itmax ? 8 : itmax - it;
      for (int j = 0; j < pass; j++) {
        ++it;
        double an = -it * (n - 1 + it);
        b += 2.0;
        d = 1.0 / (an * d + b);
        c = b + an / c;
        double del = c * d;
        h *= del;
        if (std::fabs(del - 1.0) < eps) {
          done = true;
          break;
        }
      }
    }
    *status = done ? it : KWO_M_BADCONVERGE;
    return done ? h * std::exp(-x) : 0.0;
  }
  double nm1 = n - 1;
  double sum = nm1 != 0 ? 1.0 / nm1 : -std::log(x) - kEulerGamma;
  double fact = 1.0;
  while (it < itmax && !done) {
    int pass = it + 8 <= itmax ? 8 : itmax - it;
    for (int j = 0; j < pass; j++) {
      ++it;
      fact *= -x / it;
      double del;
      if (it != nm1) {
        del = -fact / (it - nm1);
      } else {
        double psi = -kEulerGamma;
        for (int m = 1; m <= nm1; m++) psi += 1.0 / m;
        del = fact * (-std::log(x) + psi);
      }
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * eps) {
        done = true;
        break;
      }
    }
  }
  *status = done ? it : KWO_M_BADCONVERGE;
  return done ? sum : 0.0;
}

double voigt_cb(double a, double u) {
  if (std::isnan(a) || std::isnan(u)) return kNaN;
  double s = a >= 0 ? 1.0 : -1.0;
  a = std::fabs(a);
  u = std::fabs(u);
  if (u == kInf || a == kInf) return 0.0;
  double y2 = a * a;
  if ((a < 1 && u < 4) || a < 1.8 / (u + 1)) {
    double u1 = u * u - y2 <= 100 ? std::exp(y2 - u * u) * std::cos(2 * u * a) : 0.0;
    double c0, c1;
    if (u <= 5) {
      double t = u / 5, J = 4 * t * t - 2;
      double b1 = 0, b2 = 0;
      for (int k = 33; k >= 1; k--) {
        double b0 = kDawson[k] + J * b1 - b2;
        b2 = b1;
        b1 = b0;
      }
      c0 = (kDawson[0] + (J - 1) * b1 - b2) * t;
      c1 = 1 - 2 * u * c0;
    } else {
      double h = 1 / (2 * u * u);
      c1 = -h * (1 + 3 * h * (1 + 5 * h * (1 + 7 * h * (1 + 9 * h * (1 + 11 * h * (1 + 13 * h))))));
      c0 = (1 - c1) / (2 * u);
    }
    double sum = c1 * a;
    if (a > 1e-8) {
      double cm2 = c0, cm1 = c1, apow = a, sign = -1.0;
      for (int k = 2; k <= 49; k++) {
        double ck = -2 * (u * cm1 + cm2) / k;
        cm2 = cm1;
        cm1 = ck;
        apow *= a;
        if (k % 2 == 1) {
          double term = sign * ck * apow;
          sign = -sign;
          sum += term;
          if (std::fabs(term) <= 1e-8 * std::fabs(sum)) break;
        }
      }
    }
    return s * (u1 - kTwoOverSqrtPi * sum);
  }
  double total = 0;
  if (a < 2.5 && u < 4) {
    for (int k = 0; k < 10; k++) {
      double t = kHermT[k], tp = t + u, tm = t - u;
      total += kHermW[k] * (4 * t * t - 2) *
               (tp * std::atan(tp / a) + tm * std::atan(tm / a) -
                (a / 2) * (std::log(tp * tp + y2) + std::log(tm * tm + y2)));
    }
    return s * kOneOverPi * total;
  }
  for (int k = 0; k < 10; k++) {
    double t = kHermT[k];
    total += kHermW[k] * (1 / ((u - t) * (u - t) + y2) + 1 / ((u + t) * (u + t) + y2));
  }
  return s * kOneOverPi * a * total;
}

}  // namespace kwo_specfun
