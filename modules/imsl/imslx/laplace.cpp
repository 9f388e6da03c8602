// The inverse Laplace transform by de Hoog, Knight and Stokes' accelerated
// Fourier series.
#include "laplace.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace imslx {
namespace {

using cd = std::complex<double>;

// The value letters decide which union member may be read from a found word: 'r' words are read as
// w->r, 'i' as w->i and 'a' as w->p below without another check.
const OptionSpec table[] = {
    {IMSL_RETURN_USER, "a"},        {IMSL_LAPLACE_RELERR, "r"},  {IMSL_LAPLACE_SIGMA, "r"},
    {IMSL_LAPLACE_BVALUE, "r"},     {IMSL_LAPLACE_TERMS, "i"},   {IMSL_LAPLACE_ERROR, "a"},
    {IMSL_LAPLACE_GAMMA, "a"},      {IMSL_LAPLACE_PERIOD, "a"},  {IMSL_LAPLACE_EVALS, "a"},
    {IMSL_LAPLACE_LARGEST, "a"},    {IMSL_LAPLACE_ROUNDOFF, "a"}, {IMSL_LAPLACE_DISCRETIZATION, "a"},
    {IMSL_LAPLACE_FACTOR, "a"},     {IMSL_LAPLACE_STATUS, "a"}};

// The sum of the continued fraction with coefficients d at z, with and
// without the last term's remainder correction.
void continued_fraction(const std::vector<cd> &d, cd z, cd &with, cd &without) {
  // d has 2 m + 1 entries with m at least 2, so the indices m2 - 1 and m2 used for the remainder
  // exist.
  const size_t m2 = d.size() - 1;
  std::vector<cd> A(m2 + 2), B(m2 + 2);  // A[n + 1] holds A_n
  // The shift by one leaves room for the starting values A_-1 = 0 and B_-1 = 1. With m2 = 2 the
  // recurrence gives d0 / (1 + d1 z / (1 + d2 z)).
  A[0] = 0.0, A[1] = d[0], B[0] = 1.0, B[1] = 1.0;
  for (size_t n = 1; n <= m2; ++n) {
    A[n + 1] = A[n] + d[n] * z * A[n - 1];
    B[n + 1] = B[n] + d[n] * z * B[n - 1];
  }
  without = A[m2 + 1] / B[m2 + 1];
  // The remainder r replaces the last term d[m2] z by an estimate of the whole unevaluated tail,
  // as if the later coefficients repeated the last two. That is why the sum restarts from A_(m2-1)
  // and A_(m2-2).
  const cd h = 0.5 * (1.0 + (d[m2 - 1] - d[m2]) * z);
  const cd r = -h * (1.0 - std::sqrt(1.0 + d[m2] * z / (h * h)));
  with = (A[m2] + r * A[m2 - 1]) / (B[m2] + r * B[m2 - 1]);
}

// The continued-fraction coefficients of the power series with
// coefficients a (2 m + 1 of them) by the quotient-difference algorithm;
// false when a division by zero ends it.
bool qd(const std::vector<cd> &a, std::vector<cd> &d) {
  // The table shrinks as it goes: for m = 2 (five coefficients) q starts with 4 entries, e_next
  // has 3, q then 2, and the last e_next has 1.
  const size_t m2 = a.size() - 1, m = m2 / 2;
  std::vector<cd> e(m2 + 1, 0.0), q(m2), e_next(m2 + 1);
  for (size_t i = 0; i < m2; ++i) {
    if (a[i] == 0.0) return false;
    q[i] = a[i + 1] / a[i];
  }
  d.assign(m2 + 1, 0.0);
  d[0] = a[0];
  for (size_t r = 1; r <= m; ++r) {
    // e still holds the previous round's column here, all zero in the first round. The swap at the
    // end of the round keeps that true.
    for (size_t i = 0; i + 2 * r <= m2; ++i) e_next[i] = q[i + 1] - q[i] + e[i + 1];
    d[2 * r - 1] = -q[0];
    d[2 * r] = -e_next[0];
    // The last round needs no further q column, so a zero in its e_next does no harm and is not
    // tested.
    if (r < m) {
      for (size_t i = 0; i + 2 * r + 1 <= m2; ++i) {
        if (e_next[i] == 0.0) return false;
        // Updating in place works because i ascends: q[i + 1] is still the old column's value when
        // q[i] is replaced.
        q[i] = q[i + 1] * e_next[i + 1] / e_next[i];
      }
    }
    e.swap(e_next);
  }
  return true;
}

// Each point has its own period T, so nothing is shared between points and fcn is called 2 m + 1
// times per point, 41 by default in double precision and 25 in single.
template <typename T>
T *inverse_laplace(const char *name, std::complex<T> (*fcn)(std::complex<T>), T sigma0, int n, const T *t,
                   OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const bool single = std::is_same_v<T, float>;
  const Word *w;
  const double relerr = (w = o.find(IMSL_LAPLACE_RELERR)) ? w->r : (single ? 1e-4 : 1e-8);
  // Minus infinity never exceeds sigma0, so a missing option takes the same path as a sigma that
  // is too small.
  const double sigma = (w = o.find(IMSL_LAPLACE_SIGMA)) ? w->r : -std::numeric_limits<double>::infinity();
  const double bvalue = (w = o.find(IMSL_LAPLACE_BVALUE)) ? w->r : 2.0;
  const long m = (w = o.find(IMSL_LAPLACE_TERMS)) ? w->i : (single ? 12 : 20);
  const double s0 = static_cast<double>(sigma0);
  // The ranges are written as negated conditions so that a NaN fails them too.
  if (n < 0 || !(relerr > 0 && relerr < 1) || !(bvalue >= 1) || !std::isfinite(bvalue) || m < 2 || m > 100 ||
      !std::isfinite(s0) || std::isnan(sigma)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The relative error must lie in (0, 1), the period factor be at least 1, the number of terms 2 to 100 "
           "and sigma0 finite.");
    return nullptr;
  }
  auto out_of = [&](int code) { const Word *v = o.find(code); return v ? static_cast<T *>(v->p) : nullptr; };
  T *err = out_of(IMSL_LAPLACE_ERROR), *gam = out_of(IMSL_LAPLACE_GAMMA), *per = out_of(IMSL_LAPLACE_PERIOD);
  T *evals = out_of(IMSL_LAPLACE_EVALS), *large = out_of(IMSL_LAPLACE_LARGEST), *round = out_of(IMSL_LAPLACE_ROUNDOFF);
  T *disc = out_of(IMSL_LAPLACE_DISCRETIZATION), *fact = out_of(IMSL_LAPLACE_FACTOR);
  int **status_out = (w = o.find(IMSL_LAPLACE_STATUS)) ? static_cast<int **>(w->p) : nullptr;
  // Cleared before the allocations, so that running out of memory leaves the caller a null pointer
  // and not a stale one.
  if (status_out) *status_out = nullptr;
  const size_t N = static_cast<size_t>(n);
  // malloc(0) may answer null, which would look like a lack of memory when n is 0; at least one
  // element is therefore asked for.
  int *status = static_cast<int *>(std::malloc(sizeof(int) * (N ? N : 1)));
  const Word *ru = o.find(IMSL_RETURN_USER);
  T *out = ru ? static_cast<T *>(ru->p) : static_cast<T *>(std::malloc(sizeof(T) * (N ? N : 1)));
  if (!status || !out) {
    std::free(status);
    if (!ru) std::free(out);
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d points.", n);
    return nullptr;
  }
  const size_t m2 = static_cast<size_t>(2 * m);
  std::vector<cd> a(m2 + 1), d;
  // Once set this holds for all later points: fcn is not called again, and they get NaN and status
  // 4.
  bool stopped = false;
  auto put = [](T *p, size_t i, double v) {
    if (p) p[i] = static_cast<T>(v);
  };
  for (size_t i = 0; i < N; ++i) {
    const double ti = static_cast<double>(t[i]);
    double value = 0, e = 0, g = 0, big = 0, tt = 0, factor = 0, evals_i = 0;
    int st = 0;
    if (stopped) {
      st = 4;
      value = std::numeric_limits<double>::quiet_NaN();
    } else if (!(ti > 0) || !std::isfinite(ti)) {
      st = 2;
    } else {
      tt = bvalue * ti / 2;
      // With relerr = 1e-8, T = 1 and sigma0 = 0 this gives gamma = 18.42 / 2 = 9.21. A smaller T
      // moves the abscissa further right.
      g = sigma > s0 ? sigma : s0 - std::log(relerr) / (2 * tt);
      factor = std::exp(g * ti) / tt;
      for (size_t k = 0; k <= m2 && !stopped; ++k) {
        const std::complex<T> s(static_cast<T>(g), static_cast<T>(M_PI * static_cast<double>(k) / tt));
        const std::complex<T> fv = fcn(s);
        a[k] = cd(static_cast<double>(fv.real()), static_cast<double>(fv.imag()));
        ++evals_i;
        if (!std::isfinite(a[k].real()) || !std::isfinite(a[k].imag())) {
          stopped = true;
          report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
                 "The transform returned a value that is not finite at s = (%g, %g).", static_cast<double>(s.real()),
                 static_cast<double>(s.imag()));
        }
        big = std::fmax(big, std::abs(a[k]));
      }
      if (stopped) {
        st = 4;
        value = std::numeric_limits<double>::quiet_NaN();
      } else if (!std::isfinite(factor)) {
        st = 3;
        value = std::numeric_limits<double>::quiet_NaN();
      } else {
        // The constant term of the Fourier series counts half. This comes after `big` is taken, so
        // the largest |F| reported is that of the unhalved value.
        a[0] *= 0.5;
        cd with = a[0], without = a[0];
        // With the default period factor T equals t_i, so z = exp(i pi) = -1 and the series
        // alternates.
        if (qd(a, d)) continued_fraction(d, std::exp(cd(0, M_PI * ti / tt)), with, without);
        value = factor * with.real();
        e = factor * std::abs(with.real() - without.real());
        // The inner fmax puts a floor under the relative test: for values below relerr the error
        // is compared with relerr squared, so a result near zero can still count as accurate.
        if (!std::isfinite(value)) st = 3;
        else if (e > relerr * std::fmax(std::fabs(value), relerr)) st = 1;
      }
    }
    status[i] = st;
    out[i] = static_cast<T>(value);
    put(err, i, e);
    put(gam, i, g);
    put(per, i, tt);
    put(evals, i, evals_i);
    put(large, i, big);
    put(round, i, factor * big * std::numeric_limits<T>::epsilon());
    // With the default gamma the second exponential equals relerr, so the bound is relerr *
    // e^(gamma t). Points that were not evaluated have T = 0 and get 0.
    put(disc, i, tt > 0 ? std::exp(g * ti - 2 * tt * (g - s0)) : 0.0);
    put(fact, i, factor);
  }
  // Ownership of the codes passes to the caller when asked for; otherwise they served this call
  // alone.
  if (status_out) *status_out = status;
  else std::free(status);
  return out;
}

}  // namespace
}  // namespace imslx

using namespace imslx;

// fcn receives arguments rounded to float, but the series and the continued fraction are still
// summed in double.
float *imsl_f_inverse_laplace(std::complex<float> (*fcn)(std::complex<float>), float sigma0, int n, const float *t,
                              OptionList options) {
  return inverse_laplace("imsl_f_inverse_laplace", fcn, sigma0, n, t, options);
}
double *imsl_d_inverse_laplace(std::complex<double> (*fcn)(std::complex<double>), double sigma0, int n,
                               const double *t, OptionList options) {
  return inverse_laplace("imsl_d_inverse_laplace", fcn, sigma0, n, t, options);
}
