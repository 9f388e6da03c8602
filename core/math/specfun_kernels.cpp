// Element kernels of the error-function and gamma families, in double
// precision: Cody's rational approximations for erf, erfc and erfcx, for the
// gamma function and for its logarithm; the Lanczos complex gamma; the
// regularised incomplete gamma function by series and continued fraction,
// real and complex; the complex error functions.
#include <cmath>
#include <complex>
#include <limits>

#include "kwo.h"
#include "math/specfun_int.h"

namespace {

using cd = std::complex<double>;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kLnSqrt2Pi = 0.91893853320467274178;
const double kPi = 3.14159265358979323846;

// ---- error functions ----
const double kErfA[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                         3.20937758913846947e03, 1.85777706184603153e-1};
// Both polynomials are evaluated by Horner's rule with the leading coefficient held apart: the
// numerator's sits in the last element of kErfA, kErfC and kErfP, while the denominator's is an
// implied 1. The loops in KWO_CalErf rely on this unusual order, so the elements cannot be sorted
// by degree.
const double kErfB[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                         2.84423683343917062e03};
const double kErfC[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                         2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                         2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
const double kErfD[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                         1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                         3.43936767414372164e03, 1.23033935480374942e03};
const double kErfP[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                         1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
const double kErfQ[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                         6.05183413124413191e-2, 2.33520497626869185e-3};
const double kSqrPi = 5.6418958354775628695e-1;  // 1/sqrt(pi)

// exp(-t*t) for t = k/16, k = 0 .. 431 (t*t is exact, so the table holds the
// very values the library function gives).
struct ExpSqTable {
  // The last entry is for t = 431/16, just under 27. KWO_CalErf asks for exp_neg_sq only below y =
  // 26.543, which gives k = 424 at most, so it stays inside the table.
  double v[432];
  ExpSqTable() {
    for (int k = 0; k < 432; k++) v[k] = std::exp(-(static_cast<double>(k) * k) / 256.0);
  }
};
const ExpSqTable kExpSq;

// exp(-y*y) formed from a part exact in 1/16 steps and a small remainder.
inline double exp_neg_sq(double y) {
  // The rounding error of y * y would become a relative error of the same size in the exponential,
  // so y * y is split into t * t, which is exact, and (y - t)(y + t). For y = 1.3, t is 20/16 =
  // 1.25 and del is 0.05 * 2.55 = 0.1275, and 1.5625 + 0.1275 gives back 1.69.
  double t = std::trunc(y * 16.0) / 16.0;
  double del = (y - t) * (y + t);
  double k = t * 16.0;
  double e = k < 432 ? kExpSq.v[static_cast<int>(k)] : std::exp(-t * t);
  return e * std::exp(-del);
}

// ---- gamma ----
const double kGamP[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                         -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                         8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                         -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
const double kGamQ[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                         -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                         2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                         -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
// Stirling correction in powers of 1/y^2. Evaluation starts from element 6, the highest power, and
// then runs through 0 to 5, so element 5, which is 1/12, ends up as the leading term.
const double kStirC[7] = {-1.910444077728e-03,          8.4171387781295e-04,
                          -5.952379913043012e-04,       7.93650793500350248e-04,
                          -2.777777777777681622553e-03, 8.333333333333333331554247e-02,
                          5.7083835261e-03};

// ---- log gamma ----
const double kLgD1 = -5.772156649015328605195174e-1;
const double kLgP1[8] = {4.945235359296727046734888e0, 2.018112620856775083915565e2, 2.290838373831346393026739e3,
                         1.131967205903380828685045e4, 2.855724635671635335736389e4, 3.848496228443793359990269e4,
                         2.637748787624195437963534e4, 7.225813979700288197698961e3};
const double kLgQ1[8] = {6.748212550303777196073036e1, 1.113332393857199323513008e3, 7.738757056935398733233834e3,
                         2.763987074403340708898585e4, 5.499310206226157329794414e4, 6.161122180066002127833352e4,
                         3.635127591501940507276287e4, 8.785536302431013170870835e3};
const double kLgD2 = 4.227843350984671393993777e-1;
const double kLgP2[8] = {4.974607845568932035012064e0, 5.424138599891070494101986e2, 1.550693864978364947665077e4,
                         1.847932904445632425417223e5, 1.088204769468828767498470e6, 3.338152967987029735917223e6,
                         5.106661678927352456275255e6, 3.074109054850539556250927e6};
const double kLgQ2[8] = {1.830328399370592604055942e2, 7.765049321445005871323047e3, 1.331903827966074194402448e5,
                         1.136705821321969608938755e6, 5.267964117437946917577538e6, 1.346701454311101692290052e7,
                         1.782736530353274213975932e7, 9.533095591844353613395747e6};
// This is ln 6, the value of ln gamma at 4, the point about which the range from 4 to 12 is
// expanded.
const double kLgD4 = 1.791759469228055000094023e0;
const double kLgP4[8] = {1.474502166059939948905062e4, 2.426813369486704502836312e6, 1.214755574045093227939592e8,
                         2.663432449630976949898078e9, 2.940378956634553899906876e10, 1.702665737765398868392998e11,
                         4.926125793377430887588120e11, 5.606251856223951465078242e11};
const double kLgQ4[8] = {2.690530175870899333379843e3, 6.393885654300092398984238e5, 4.135599930241388052042842e7,
                         1.120872109616147941376570e9, 1.488613728678813811542398e10, 1.016803586272438228077304e11,
                         3.417476345507377132798597e11, 4.463158187419713286462081e11};

// ---- Lanczos, g = 607/128 ----
const double kLanczos0 = 0.999999999999997092;
const double kLanczos[14] = {57.156235665862923517,      -59.597960355475491248,    14.136097974741747174,
                             -0.49191381609762019978,    0.33994649984811888699e-4, 0.46523628927048575665e-4,
                             -0.98374475304879564677e-4, 0.15808870322491248884e-3, -0.21026444172410488319e-3,
                             0.21743961811521264320e-3,  -0.16431810653676389022e-3, 0.84418223983852743293e-4,
                             -0.26190838401581408670e-4, 0.36899182659531622704e-5};

// A zero ibeta is taken to mean that KWO_MacharDouble has not been filled in yet; the compiler's
// own epsilon stands in until then.
double eps_d() { return KWO_MacharDouble.ibeta ? KWO_MacharDouble.eps : std::numeric_limits<double>::epsilon(); }

// Iterations counted in passes of eight, never beyond itmax.
inline int clamp_pass(int n, int itmax) { return n + 8 <= itmax ? 8 : itmax - n; }

cd clgamma(cd z);

// Complex log gamma (or gamma) by Lanczos for Re z >= 0.
cd lanczos_log(cd z) {
  // The first term divides by z itself, so z = 0 must not get here. cgamma_full returns at the
  // poles beforehand, and its reflection passes 1 - z, whose real part is above 1.
  cd s = kLanczos0;
  for (int k = 0; k < 14; k++) s += kLanczos[k] / (z + static_cast<double>(k));
  // The shift is g - 1/2 = 607/128 - 0.5 = 4.2421875; it belongs to this set of coefficients and
  // cannot be changed without them.
  cd zz = z + 4.2421875;
  cd t = (z - 0.5) * std::log(zz) - zz + kLnSqrt2Pi;
  return std::log(s) + t;
}

// Gives gamma(z), or its logarithm when want_log is set. The right half-plane uses the Lanczos sum
// directly; the left half-plane goes through gamma(z) = pi / (gamma(1 - z) sin(pi z)).
cd cgamma_full(cd z, bool want_log) {
  if (std::isnan(z.real()) || std::isnan(z.imag())) return cd(kNaN, kNaN);
  // Zero and the negative integers are poles, and infinity is returned for both gamma and its
  // logarithm. The test must come before the Lanczos sum, which would divide by zero at z = 0.
  if (z.imag() == 0 && z.real() <= 0 && z.real() == std::floor(z.real())) return cd(kInf, 0);
  if (z.real() >= 0) {
    if (want_log) return lanczos_log(z);
    cd s = kLanczos0;
    for (int k = 0; k < 14; k++) s += kLanczos[k] / (z + static_cast<double>(k));
    cd zz = z + 4.2421875;
    cd t = (z - 0.5) * std::log(zz) - zz + kLnSqrt2Pi;
    return std::exp(t) * s;
  }
  cd u = 1.0 - z;
  const double y = z.imag();
  // |sin(pi z)| grows like exp(pi |y|) / 2 and a double overflows near exp(709.8), so the
  // logarithmic form takes over with some margin, at |y| of about 223.
  if (kPi * std::fabs(y) > 700) {
    // sin(pi z) would overflow: its logarithm is pi |y| - ln 2 + i pi (1/2 - x)
    // for y > 0 and the conjugate for y < 0 (the rest is below e^-1400), with
    // the imaginary part in (-pi, pi] as the principal logarithm has it.
    double ph = std::fmod(0.5 - z.real(), 2.0);
    // Brings the phase back by a full turn. For a real part of -3.3, 0.5 + 3.3 = 3.8 leaves 1.8
    // after fmod, which becomes -0.2.
    if (ph > 1) ph -= 2;
    else if (ph <= -1) ph += 2;
    const cd lsn(kPi * std::fabs(y) - 0.69314718055994531, y > 0 ? kPi * ph : -kPi * ph);
    // The constant is ln pi; this is the reflection formula written in logarithms.
    const cd lg = 1.1447298858494002 - lanczos_log(u) - lsn;
    return want_log ? lg : std::exp(lg);
  }
  cd sn = std::sin(kPi * z);
  if (want_log) return 1.1447298858494002 - lanczos_log(u) - std::log(sn);
  // The recursion is one level deep, because u = 1 - z has a real part above 1 and takes the
  // direct branch.
  return kPi / (cgamma_full(u, false) * sn);
}

cd clgamma(cd z) { return cgamma_full(z, true); }

// Complex series for P(a, x): the sum times the prefactor.
cd cgamma_series(cd a, cd x, double eps, int itmax, int *status) {
  cd term = 1.0 / a, sum = term;
  int n = 0;
  bool done = false;
  const double eps2 = eps * eps;
  while (n < itmax && !done) {
    int pass = clamp_pass(n, itmax);
    for (int j = 0; j < pass; j++) {
      ++n;
      term *= x / (a + static_cast<double>(n));
      sum += term;
      // Compares squared magnitudes, which is the test |term| < eps |sum| without the square
      // roots.
      if (eps2 * std::norm(sum) > std::norm(term)) {
        done = true;
        break;
      }
    }
  }
  // Without convergence the partial sum is still used for the result, unlike in
  // KWO_GammaIncSeries, so a caller that needs to know has to pass status and look at it.
  if (status) *status = done ? n : KWO_M_BADCONVERGE;
  // P(a, 0) is 0; without this return the prefactor would take the logarithm of zero.
  if (x == 0.0) return cd(0, 0);
  return std::exp(a * std::log(x) - x - clgamma(a)) * sum;
}

// The continued fraction of Q(a, x) = 1 - P(a, x) without its prefactor.
cd cgamma_cf_sum(cd a, cd x, double eps, int itmax, int *status) {
  const double tiny = 1e-150;
  // Modified Lentz evaluation: c and d carry the ratios of successive numerators and denominators,
  // and h is the running product of their corrections. The starting b must not be 0, which holds
  // for cigamma_cb because it comes here only with |a + 1| < |x| and Re x >= 0.
  cd b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  int i = 0;
  bool done = false;
  const double eps2 = eps * eps;
  while (i < itmax && !done) {
    int pass = clamp_pass(i, itmax);
    for (int j = 0; j < pass; j++) {
      ++i;
      cd an = -static_cast<double>(i) * (static_cast<double>(i) - a);
      b += 2.0;
      d = an * d + b;
      // std::norm is the squared magnitude, so 1e-300 corresponds to |d| < tiny. Replacing a
      // vanishing d or c keeps the divisions that follow finite.
      if (std::norm(d) < 1e-300) d = tiny;
      c = b + an / c;
      if (std::norm(c) < 1e-300) c = tiny;
      d = 1.0 / d;
      cd del = d * c;
      h *= del;
      if (std::norm(del - 1.0) < eps2) {
        done = true;
        break;
      }
    }
  }
  if (status) *status = done ? i : KWO_M_BADCONVERGE;
  return h;
}

// Complex continued fraction for Q(a, x) = 1 - P(a, x).
cd cgamma_cf(cd a, cd x, double eps, int itmax, int *status) {
  cd h = cgamma_cf_sum(a, x, eps, itmax, status);
  return std::exp(a * std::log(x) - x - clgamma(a)) * h;
}

// Whether erf of a + ib (b not 0) comes from the continued fraction: then
// erf = +-(1 - Q(1/2, z*z)) and erfc, erfcx are formed from Q itself, as
// 1 - erf would cancel all of Q's digits once Q is small.
bool cerf_by_cf(double a, double b, cd *w) {
  *w = a == 0 ? cd(-b * b, 0) : cd(a, b) * cd(a, b);
  // Amounts to |z|^2 > 1.5 together with |a| >= |b|. For 2 + i, w is 3 + 4i and the fraction is
  // used; for 1 + 2i, w is -3 + 4i and the series is. a = 0 makes w negative, so callers may take
  // a as nonzero after true. The condition must stay the opposite of the one in cerf.
  return !(std::norm(*w) <= 2.25 || w->real() < 0);
}

cd cerf(double a, double b) {
  if (b == 0) return cd(KWO_CalErf(a, 0), 0);
  if (std::isnan(a) || std::isnan(b)) return cd(kNaN, kNaN);
  // For a = 0 the imaginary part is set to +0 by hand. The product could give -0 for negative b,
  // which would put the logarithm of w on the other side of its cut and flip the sign of the root
  // that the code below assumes.
  cd w = a == 0 ? cd(-b * b, 0) : cd(a, b) * cd(a, b);
  cd r;
  if (std::norm(w) <= 2.25 || w.real() < 0)
    r = cgamma_series(0.5, w, 3e-12, 100000, nullptr);
  else
    r = 1.0 - cgamma_cf(0.5, w, 3e-12, 100000, nullptr);
  // P(1/2, z*z) is erf of the root of z*z with positive real part (positive
  // imaginary part when the real part is 0); erf is odd.
  if (a < 0 || (a == 0 && b < 0)) r = -r;
  if (a == 0) r.real(0.0);  // erf of an imaginary number is imaginary
  return r;
}

}  // namespace

extern "C" {

// mode 0 gives erf, 1 gives erfc and 2 gives exp(x*x) erfc(x). Up to 0.46875 erf is computed
// directly with the sign of x; above that the code first finds erfc, scaled or not, for y = |x|,
// and the end of the function adjusts it for the mode and the sign.
double KWO_CalErf(double x, int mode) {
  if (std::isnan(x)) return x;
  double y = std::fabs(x), result;
  if (y <= 0.46875) {
    // Below 1.11e-16 the square cannot affect the result and could underflow, so it is taken as 0;
    // what remains is x * kErfA[3] / kErfB[3], about 1.12838 x, which is 2x/sqrt(pi).
    double ysq = y > 1.11e-16 ? y * y : 0.0;
    double xnum = kErfA[4] * ysq, xden = ysq;
    for (int i = 0; i < 3; i++) {
      xnum = (xnum + kErfA[i]) * ysq;
      xden = (xden + kErfB[i]) * ysq;
    }
    result = x * (xnum + kErfA[3]) / (xden + kErfB[3]);
    // The sign of x is still in result, so this holds for negative x as well: erf(-0.4) = -0.42839
    // gives erfc = 1.42839.
    if (mode != 0) result = 1.0 - result;
    if (mode == 2) result = std::exp(ysq) * result;
    return result;
  }
  if (y <= 4.0) {
    double xnum = kErfC[8] * y, xden = y;
    for (int i = 0; i < 7; i++) {
      xnum = (xnum + kErfC[i]) * y;
      xden = (xden + kErfD[i]) * y;
    }
    // The quotient approximates exp(y*y) erfc(y), so mode 2 keeps it as it is and the other modes
    // multiply by exp(-y*y).
    result = (xnum + kErfC[7]) / (xden + kErfD[7]);
    if (mode != 2) result *= exp_neg_sq(y);
  } else {
    result = 0.0;
    bool skip = false;
    // From here on erfc is too small for a normal double and is left at 0, so that erf ends as 1
    // or -1 and erfc of a negative x as 2. The scaled mode still has a value, and above 6.71e7 its
    // leading term 1/(y sqrt(pi)) is enough.
    if (y >= 26.543) {
      if (mode != 2 || y >= std::numeric_limits<double>::max())
        skip = true;
      else if (y >= 6.71e7) {
        result = kSqrPi / y;
        skip = true;
      }
    }
    if (!skip) {
      double ysq = 1.0 / (y * y);
      double xnum = kErfP[5] * ysq, xden = ysq;
      for (int i = 0; i < 4; i++) {
        xnum = (xnum + kErfP[i]) * ysq;
        xden = (xden + kErfQ[i]) * ysq;
      }
      result = ysq * (xnum + kErfP[4]) / (xden + kErfQ[4]);
      result = (kSqrPi - result) / y;
      if (mode != 2) result *= exp_neg_sq(y);
    }
  }
  if (mode == 0) {
    // result holds erfc(|x|) at this point; erf is 1 minus that, with the sign of x put back since
    // erf is odd.
    result = (0.5 - result) + 0.5;
    if (x < 0) result = -result;
  } else if (mode == 1) {
    if (x < 0) result = 2.0 - result;
  } else if (x < 0) {
    // The result is about 2 exp(x*x), and the factor 2 counts: 26.628^2 = 709.05, plus ln 2 =
    // 0.69, makes 709.74, just below the overflow limit near 709.78.
    if (x < -26.628) {
      result = kInf;
    } else {
      // The same splitting of the square as in exp_neg_sq, with a positive exponent, for exp(x*x)
      // erfc(x) = 2 exp(x*x) - exp(x*x) erfc(|x|).
      double t = std::trunc(x * 16.0) / 16.0;
      double del = (x - t) * (x + t);
      double e = std::exp(t * t) * std::exp(del);
      result = (e + e) - result;
    }
  }
  return result;
}

double KWO_MathErf(double x) { return KWO_CalErf(x, 0); }

double KWO_MathGamma(double x) {
  if (std::isnan(x)) return x;
  if (x == kInf) return kInf;
  if (x == -kInf) return kNaN;
  bool parity = false;
  double fact = 1.0, y = x, res;
  bool reflect = false;
  if (y <= 0) {
    y = -x;
    double y1 = std::trunc(y);
    double r = y - y1;
    // Zero and the negative integers are poles; leaving here also keeps the sine below from being
    // 0.
    if (r == 0) return kInf;
    // True when the integer part is odd: for 3, trunc(1.5) * 2 = 2 differs from 3. The sine is
    // taken of the fraction r alone, which keeps it accurate for large |x|, so the sign lost with
    // the integer part has to be carried separately.
    if (y1 != std::trunc(y1 * 0.5) * 2.0) parity = true;
    fact = -kPi / std::sin(kPi * r);
    reflect = true;
    y = y + 1.0;
  }
  // Near 0 gamma(y) is 1/y to full precision. Reflected arguments are at least 1 here, so the
  // early return of infinity cannot bypass the reflection step.
  if (y < eps_d()) {
    if (y >= 2.23e-308)
      res = 1.0 / y;
    else
      return kInf;
  } else if (y < 12.0) {
    double y1 = y, z;
    int n = 0;
    if (y < 1.0) {
      z = y;
      y = y + 1.0;
    } else {
      // Reduces the argument to [1, 2), where the approximation holds. 5.3 gives n = 4 and y =
      // 1.3, and the loop further down multiplies by 1.3, 2.3, 3.3 and 4.3 to climb back.
      n = static_cast<int>(y) - 1;
      y = y - static_cast<double>(n);
      z = y - 1.0;
    }
    double xnum = 0.0, xden = 1.0;
    for (int i = 0; i < 8; i++) {
      xnum = (xnum + kGamP[i]) * z;
      xden = xden * z + kGamQ[i];
    }
    res = xnum / xden + 1.0;
    // An argument below 1 was raised by 1, so gamma(y) = gamma(y + 1) / y undoes it: for 0.5,
    // 0.886227 / 0.5 = 1.772454.
    if (y1 < y) {
      res = res / y1;
    } else if (y1 > y) {
      for (int i = 0; i < n; i++) {
        res = res * y;
        y = y + 1.0;
      }
    }
  } else if (y <= 171.624) {
    double ysq = y * y, sum = kStirC[6];
    for (int i = 0; i < 6; i++) sum = sum / ysq + kStirC[i];
    sum = sum / y - y + kLnSqrt2Pi;
    sum = sum + (y - 0.5) * std::log(y);
    res = std::exp(sum);
  } else {
    // Overflow; under reflection the value is the factor over infinity, a zero.
    res = kInf;
  }
  // The sign must be applied before the reflection divides by res. For x = -1.5 the integer part 1
  // is odd, fact is -pi and gamma(2.5) = 1.32934, so the result is -pi / -1.32934 = 2.36327.
  if (parity) res = -res;
  if (reflect) res = fact / res;
  return res;
}

double KWO_MathLnGamma(double x) {
  if (std::isnan(x)) return x;
  double y = x, res;
  // Zero and negative arguments return infinity everywhere, not just at the poles, so callers with
  // a negative argument need KWO_MathGamma instead, as KWO_GammaIncSeries does.
  if (!(y > 0 && y <= 2.55e305)) return kInf;
  if (y <= eps_d()) return -std::log(y);
  if (y <= 1.5) {
    double corr, xm1;
    // Small arguments are handled as ln gamma(y + 1) - ln y: corr holds the logarithm, and xm1 = y
    // is the distance of y + 1 from 1.
    if (y < 0.6796875) {
      corr = -std::log(y);
      xm1 = y;
    } else {
      corr = 0.0;
      xm1 = (y - 0.5) - 0.5;
    }
    if (y <= 0.5 || y >= 0.6796875) {
      double xden = 1.0, xnum = 0.0;
      for (int i = 0; i < 8; i++) {
        xnum = xnum * xm1 + kLgP1[i];
        xden = xden * xm1 + kLgQ1[i];
      }
      res = corr + (xm1 * (kLgD1 + xm1 * (xnum / xden)));
    } else {
      // Here y + 1 lies between 1.5 and 1.68, nearer to 2, so the expansion about 2 is used with
      // xm2 = (y + 1) - 2. For y = 0.6, corr = 0.51083 and ln gamma(1.6) = -0.11259 add up to
      // 0.39823.
      double xm2 = (y - 0.5) - 0.5, xden = 1.0, xnum = 0.0;
      for (int i = 0; i < 8; i++) {
        xnum = xnum * xm2 + kLgP2[i];
        xden = xden * xm2 + kLgQ2[i];
      }
      res = corr + xm2 * (kLgD2 + xm2 * (xnum / xden));
    }
  } else if (y <= 4.0) {
    double xm2 = y - 2.0, xden = 1.0, xnum = 0.0;
    for (int i = 0; i < 8; i++) {
      xnum = xnum * xm2 + kLgP2[i];
      xden = xden * xm2 + kLgQ2[i];
    }
    // The factor xm2 makes the result exactly 0 at y = 2 and keeps relative accuracy around that
    // zero.
    res = xm2 * (kLgD2 + xm2 * (xnum / xden));
  } else if (y <= 12.0) {
    // The denominator starts from -1, not 1 as in the other ranges, because its leading
    // coefficient is -1 with the signs used in kLgQ4.
    double xm4 = y - 4.0, xden = -1.0, xnum = 0.0;
    for (int i = 0; i < 8; i++) {
      xnum = xnum * xm4 + kLgP4[i];
      xden = xden * xm4 + kLgQ4[i];
    }
    res = kLgD4 + xm4 * (xnum / xden);
  } else {
    res = 0.0;
    // For larger y the correction, about 1/(12 y), is lost in the rounding of the sum, so it is
    // left at 0.
    if (y <= 2.25e76) {
      res = kStirC[6];
      double ysq = y * y;
      for (int i = 0; i < 6; i++) res = res / ysq + kStirC[i];
    }
    res = res / y;
    double corr = std::log(y);
    res = res + kLnSqrt2Pi - 0.5 * corr;
    res = res + y * (corr - 1.0);
  }
  return res;
}

KWO_DCOMPLEX KWO_ComplexGamma(KWO_DCOMPLEX z, int log_flag) {
  cd r = cgamma_full(cd(z.r, z.i), log_flag != 0);
  return KWO_DCOMPLEX{r.real(), r.imag()};
}

// Sums x^n / (a (a+1) ... (a+n)) and multiplies by x^a e^-x / gamma(a). For a = x = 1 the terms 1,
// 1/2, 1/6 and so on add up to e - 1, and the factor 1/e gives 0.632. status gets the number of
// terms, or the error code together with a result of 0.
double KWO_GammaIncSeries(double a, double x, double eps, int itmax, int *status) {
  double term = 1.0 / a, sum = term;
  int n = 0;
  bool done = false;
  while (n < itmax && !done) {
    int pass = clamp_pass(n, itmax);
    for (int j = 0; j < pass; j++) {
      ++n;
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * eps) {
        done = true;
        break;
      }
    }
  }
  *status = done ? n : KWO_M_BADCONVERGE;
  if (!done) return 0.0;
  // The logarithm keeps a large a from overflowing gamma. It exists only for positive a, so for
  // negative a the signed gamma value is divided out instead.
  if (a > 0) return std::exp(a * std::log(x) - x - KWO_MathLnGamma(a)) * sum;
  return std::exp(a * std::log(x) - x) / KWO_MathGamma(a) * sum;
}

// Returns Q(a, x) = 1 - P(a, x), not P. It needs a > 0, since the prefactor uses KWO_MathLnGamma;
// igamma_cb also ensures x > a + 1, which makes the starting b larger than 2.
double KWO_GammaIncCF(double a, double x, double eps, int itmax, int *status) {
  const double tiny = 1e-150;
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  int i = 0;
  bool done = false;
  while (i < itmax && !done) {
    int pass = clamp_pass(i, itmax);
    for (int j = 0; j < pass; j++) {
      ++i;
      double an = -i * (i - a);
      b += 2.0;
      d = an * d + b;
      if (std::fabs(d) < tiny) d = tiny;
      c = b + an / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1.0 / d;
      double del = d * c;
      h *= del;
      if (std::fabs(del - 1.0) < eps) {
        done = true;
        break;
      }
    }
  }
  *status = done ? i : KWO_M_BADCONVERGE;
  if (!done) return 0.0;
  return std::exp(a * std::log(x) - x - KWO_MathLnGamma(a)) * h;
}

KWO_DCOMPLEX KWO_ComplexGammaIncSeries(KWO_DCOMPLEX a, KWO_DCOMPLEX x, double eps, int itmax, int *status) {
  cd r = cgamma_series(cd(a.r, a.i), cd(x.r, x.i), eps, itmax, status);
  return KWO_DCOMPLEX{r.real(), r.imag()};
}

// Gives Q, so the caller subtracts from 1 to get P. Without convergence the value is the
// unfinished fraction, not 0 as in the real version.
KWO_DCOMPLEX KWO_ComplexGammaIncCF(KWO_DCOMPLEX a, KWO_DCOMPLEX x, double eps, int itmax, int *status) {
  cd r = cgamma_cf(cd(a.r, a.i), cd(x.r, x.i), eps, itmax, status);
  return KWO_DCOMPLEX{r.real(), r.imag()};
}

}  // extern "C"

// ---- element callbacks of the routines ----
namespace kwo_specfun {

double erf_cb(double x) { return KWO_CalErf(x, 0); }
double erfc_cb(double x) { return KWO_CalErf(x, 1); }
double erfcx_cb(double x) { return KWO_CalErf(x, 2); }

void cerf_cb(double *res, double a, double b) {
  cd r = cerf(a, b);
  res[0] = r.real();
  res[1] = r.imag();
}
void cerfc_cb(double *res, double a, double b) {
  if (b == 0) {
    res[0] = KWO_CalErf(a, 1);
    res[1] = 0;
    return;
  }
  cd w, r;
  if (!std::isnan(a) && !std::isnan(b) && cerf_by_cf(a, b, &w)) {
    // erf = 1 - Q for a > 0 and Q - 1 for a < 0 (a is not 0 on this branch).
    const cd q = cgamma_cf(0.5, w, 3e-12, 100000, nullptr);
    // The fraction belongs to the root of w with positive real part; for a < 0 that root is -z,
    // and erfc(z) = 2 - erfc(-z).
    r = a > 0 ? q : 2.0 - q;
  } else {
    r = 1.0 - cerf(a, b);
  }
  res[0] = r.real();
  res[1] = r.imag();
}
void cerfcx_cb(double *res, double a, double b) {
  if (b == 0) {
    res[0] = KWO_CalErf(a, 2);
    res[1] = 0;
    return;
  }
  cd z(a, b), w, r;
  if (!std::isnan(a) && !std::isnan(b) && cerf_by_cf(a, b, &w)) {
    // exp(z*z) Q(1/2, z*z) with the exponentials cancelled, so that neither
    // overflows nor underflows for large z; Q's prefactor is then
    // exp(ln(z*z) / 2 - ln gamma(1/2)).
    const cd h = cgamma_cf_sum(0.5, w, 3e-12, 100000, nullptr);
    const cd eq = std::exp(0.5 * std::log(w) - clgamma(0.5)) * h;
    r = a > 0 ? eq : 2.0 * std::exp(w) - eq;
  } else {
    r = std::exp(z * z) * (1.0 - cerf(a, b));
  }
  res[0] = r.real();
  res[1] = r.imag();
}

// The standard normal distribution function: 0 gives 0.5 and 1 gives about 0.8413. gaussint2_cb is
// the product of two of these.
double gaussint1_cb(double x) { return (KWO_MathErf(x / 1.4142135623730951) + 1.0) / 2.0; }
double gaussint2_cb(double x, double y) {
  return (KWO_MathErf(x / 1.4142135623730951) + 1.0) * (KWO_MathErf(y / 1.4142135623730951) + 1.0) / 4.0;
}

double gamma_cb(double x) { return KWO_MathGamma(x); }
double lngamma_cb(double x) { return KWO_MathLnGamma(x); }
void cgamma_cb(double *res, double a, double b) {
  KWO_DCOMPLEX r = KWO_ComplexGamma(KWO_DCOMPLEX{a, b}, 0);
  res[0] = r.r;
  res[1] = r.i;
}
void clngamma_cb(double *res, double a, double b) {
  KWO_DCOMPLEX r = KWO_ComplexGamma(KWO_DCOMPLEX{a, b}, 1);
  res[0] = r.r;
  res[1] = r.i;
}

double igamma_cb(double a, double x, double eps, int itmax, int *status) {
  *status = 0;
  if (std::isnan(a) || std::isnan(x)) return kNaN;
  if (x < 0) {
    *status = KWO_M_ARG2_NONNEG;
    return 0.0;
  }
  if (x == 0) return 0.0;
  // Must follow the test for x = 0, which gives 0 for every a. gamma has a pole at these a, so
  // they are answered here and do not reach the series, whose terms would divide by zero.
  if (a <= 0 && a == std::floor(a)) return 1.0;
  if (x == kInf) return 1.0;
  if (a == kInf) return 0.0;
  // The series converges quickly for x up to about a + 1 and the fraction beyond: with a = 2, x =
  // 3 takes the series and x = 3.5 the fraction. Nonpositive a always takes the series, because
  // the fraction's prefactor needs ln gamma(a).
  if (x <= a + 1.0 || a <= 0) return KWO_GammaIncSeries(a, x, eps, itmax, status);
  double q = KWO_GammaIncCF(a, x, eps, itmax, status);
  // A failed fraction returns 0, which would otherwise come out as a plausible 1.
  return *status < 0 ? 0.0 : 1.0 - q;
}

void cigamma_cb(double *res, double ar, double ai, double xr, double xi, double eps, int itmax, int *status) {
  cd a(ar, ai), x(xr, xi), r;
  if (std::isnan(ar) || std::isnan(ai) || std::isnan(xr) || std::isnan(xi)) {
    *status = 0;
    res[0] = res[1] = kNaN;
    return;
  }
  // Picks the series when |a + 1| >= |x|, and also throughout the left half-plane, which keeps the
  // fraction away from the negative real axis. x = 0 therefore lands in the series, which handles
  // it.
  if (std::norm(a + 1.0) >= std::norm(x) || x.real() < 0)
    r = cgamma_series(a, x, eps, itmax, status);
  else
    r = 1.0 - cgamma_cf(a, x, eps, itmax, status);
  res[0] = r.real();
  res[1] = r.imag();
}

}  // namespace kwo_specfun

// Element loops of the one-operand real callbacks with the kernel inlined,
// for operands that advance per element.
namespace kwo_specfun {

namespace {
template <class E, class F>
void run_inline(const E *a, E *r, KWO_MEMINT n, F f) {
  // The kernel runs in double for FLOAT elements too and the result is narrowed on storing. Each
  // element is read before its result is written, so r may be the same array as a.
  for (KWO_MEMINT i = 0; i < n; i++) r[i] = static_cast<E>(f(static_cast<double>(a[i])));
}

template <class E>
bool fast_loop_t(void (*cb)(void), const E *a, E *r, KWO_MEMINT n) {
  // The pointer is converted back only to be compared with the known callbacks, never called. Each
  // match passes its own lambda, so run_inline is instantiated per kernel and the compiler can see
  // the kernel's body in the loop.
  typedef double (*R1)(double);
  R1 f = reinterpret_cast<R1>(cb);
  if (f == erf_cb) run_inline(a, r, n, [](double x) { return KWO_CalErf(x, 0); });
  else if (f == erfc_cb) run_inline(a, r, n, [](double x) { return KWO_CalErf(x, 1); });
  else if (f == erfcx_cb) run_inline(a, r, n, [](double x) { return KWO_CalErf(x, 2); });
  else if (f == gamma_cb) run_inline(a, r, n, [](double x) { return KWO_MathGamma(x); });
  else if (f == lngamma_cb) run_inline(a, r, n, [](double x) { return KWO_MathLnGamma(x); });
  else return false;
  return true;
}
}  // namespace

// On false nothing has been written to r, so the caller can still run its general loop over the
// same operands.
bool fast_loop(void (*cb)(void), int type, const void *a, void *r, KWO_MEMINT n) {
  if (type == TYP_DOUBLE) return fast_loop_t(cb, static_cast<const double *>(a), static_cast<double *>(r), n);
  if (type == TYP_FLOAT) return fast_loop_t(cb, static_cast<const float *>(a), static_cast<float *>(r), n);
  return false;
}

}  // namespace kwo_specfun
