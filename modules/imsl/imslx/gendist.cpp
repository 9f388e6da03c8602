// General distributions (see gendist.h).
#include "gendist.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_sf_gamma.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "random.h"

using imslx::Half;

namespace imslx::gendist {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The false result lets a bool function report and return in one statement; others discard it with
// a comma or a cast to void.
bool fail(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return false;
}

double unif() { return imslx::random::uniform(); }

// Checks a continuous table: x increasing, F non-decreasing within [0, 1].
bool table_ok(const char *function, int ndata, const double *t) {
  if (ndata < 2) return fail(function, "The table needs at least two rows.");
  for (int i = 0; i < ndata; ++i) {
    // A row is five doubles: x, F and the three cubic coefficients that continuous_table writes
    // and general_continuous reads.
    const double x = t[5 * i], f = t[5 * i + 1];
    if (!std::isfinite(x) || !(f >= 0 && f <= 1)) return fail(function, "The table's x must be finite and its F in [0, 1].");
    if (i > 0 && !(x > t[5 * (i - 1)])) return fail(function, "The table's x must increase.");
    if (i > 0 && f < t[5 * (i - 1) + 1]) return fail(function, "The table's F must not decrease.");
  }
  // A table whose F is constant has no interval to invert. After this check at least one interval
  // has a positive rise.
  if (!(t[5 * (ndata - 1) + 1] > t[1])) return fail(function, "The table's F must increase over the table.");
  return true;
}

}  // namespace

// Draws by thinning: candidates arrive at the constant rate tmax, and each is kept with
// probability theta(t) / tmax. Returns the number of times written, which is 0 when an argument is
// refused.
int npp(const char *function, double tbegin, double tend, Fn theta, void *context, double tmin, double tmax, int neub,
        double *times) {
  imslx::begin(Half::Stat);
  if (!(tend > tbegin) || !std::isfinite(tbegin) || !std::isfinite(tend))
    return fail(function, "The end of the interval must lie after its beginning."), 0;
  if (!(tmax > 0) || !std::isfinite(tmax) || !(tmin >= 0 && tmin <= tmax))
    return fail(function, "The intensity bounds must satisfy 0 <= minimum <= maximum, maximum positive."), 0;
  if (neub < 0) return fail(function, "The number of events kept must not be negative."), 0;
  // The product is the expected number of candidates, which bounds the work however few are kept.
  if ((tend - tbegin) * tmax > 1e9) return fail(function, "The process would have too many events to draw."), 0;
  int ne = 0;
  for (double t = tbegin;;) {
    t += gsl_ran_exponential(imslx::random::rng(), 1 / tmax);
    if (t > tend) break;
    const double u = unif() * tmax;
    // A draw not above tmin is accepted without calling theta, since the intensity is declared to
    // be at least tmin. With bounds 4 and 10, about 40 percent of the candidates save the call.
    if (u > tmin) {
      const double th = theta(t, context);
      // NaN means the callback has had its own error, so nothing more is reported and the events
      // so far are kept.
      if (std::isnan(th)) return ne;
      // The slight slack lets an intensity equal to the maximum pass despite rounding.
      if (th < 0 || th > tmax * (1 + 1e-12)) {
        imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                      "The intensity at %g is %g, outside the bounds [%g, %g].", t, th, tmin, tmax);
        return ne;
      }
      if (u > th) continue;
    }
    // Tested only after a further event has been accepted, so exactly neub events bring no
    // warning.
    if (ne == neub) {
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                    "More than %d events occurred; the first %d are kept.", neub, neub);
      break;
    }
    times[ne++] = t;
  }
  return ne;
}

// With iopt 1 the F column is filled from cdf first; otherwise it must already be there. The
// coefficients written are for x as a function of F, the direction the sampling needs.
void continuous_table(const char *function, Fn cdf, void *context, int iopt, int ndata, double *t) {
  imslx::begin(Half::Stat);
  if (ndata < 2) return (void)fail(function, "The table needs at least two rows.");
  if (iopt == 1)
    for (int i = 0; i < ndata; ++i) {
      const double f = cdf(t[5 * i], context);
      if (std::isnan(f)) return;
      t[5 * i + 1] = f;
    }
  if (!table_ok(function, ndata, t)) return;
  // Fritsch and Carlson's monotone slopes of x over F (PCHIP weights); an
  // interval where F stays put is never entered by the inversion.
  std::vector<double> h(static_cast<size_t>(ndata) - 1), del(h.size()), m(static_cast<size_t>(ndata), 0.0);
  for (int i = 0; i + 1 < ndata; ++i) {
    h[i] = t[5 * (i + 1) + 1] - t[5 * i + 1];
    del[i] = h[i] > 0 ? (t[5 * (i + 1)] - t[5 * i]) / h[i] : 0;
  }
  for (int i = 0; i < ndata; ++i) {
    // A side counts only if F rises there. Next to a flat stretch or an end of the table the slope
    // comes from the other side alone.
    const bool left = i > 0 && h[i - 1] > 0, right = i + 1 < ndata && h[i] > 0;
    if (left && right) {
      const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
      // A weighted harmonic mean, pulled towards the smaller slope so that the cubic does not
      // overshoot. Equal steps with slopes 1 and 3 give 1.5. The divisions are sound because x
      // strictly increases, which makes both slopes positive.
      m[i] = (w1 + w2) / (w1 / del[i - 1] + w2 / del[i]);
    } else if (left) {
      m[i] = del[i - 1];
    } else if (right) {
      m[i] = del[i];
    }
  }
  for (int i = 0; i < ndata; ++i) {
    double *c = t + 5 * i + 2;
    c[0] = c[1] = c[2] = 0;
    if (i + 1 < ndata && h[i] > 0) {
      // Hermite coefficients in d = F - F[i]: the cubic starts at x[i] with slope m[i] and reaches
      // x[i + 1] with slope m[i + 1] at d = h[i]. Flat intervals and the last row keep zeros.
      c[0] = m[i];
      c[1] = (3 * del[i] - 2 * m[i] - m[i + 1]) / h[i];
      c[2] = (m[i] + m[i + 1] - 2 * del[i]) / (h[i] * h[i]);
    }
  }
}

void general_continuous(const char *function, int n, int ndata, const double *t, double *out) {
  imslx::begin(Half::Stat);
  if (n < 0) return (void)fail(function, "The number of deviates must not be negative.");
  if (!table_ok(function, ndata, t)) return;
  const double f0 = t[1], f1 = t[5 * (ndata - 1) + 1];
  for (int r = 0; r < n; ++r) {
    const double u = unif();
    // Probability outside the table's range of F collects at its ends: if F starts at 0.1, about a
    // tenth of the deviates equal the first x.
    if (u <= f0) {
      out[r] = t[0];
      continue;
    }
    if (u >= f1) {
      out[r] = t[5 * (ndata - 1)];
      continue;
    }
    int lo = 0, hi = ndata - 1;  // F[lo] < u <= F[hi]
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      (t[5 * mid + 1] < u ? lo : hi) = mid;
    }
    const double d = u - t[5 * lo + 1], *c = t + 5 * lo + 2;
    // The clamp keeps rounding in the cubic from leaving the interval.
    out[r] = std::min(t[5 * hi], std::max(t[5 * lo], t[5 * lo] + d * (c[0] + d * (c[1] + d * c[2]))));
  }
}

// Tabulates normalised cumulative probabilities, followed by nndx search starts for
// general_discrete. The table argument is replaced only on success.
bool discrete_table(const char *function, double (*prob)(long, void *), void *context, double del, int nndx, int imin,
                    int *nmass, long max_mass, std::vector<double> &table) {
  imslx::begin(Half::Stat);
  if (nndx < 0) return fail(function, "The index length must not be negative.");
  // A count of 0 or less on entry asks for the number of points to be found, adding them until the
  // sum reaches 1 - del; nmass then receives it.
  const bool count = *nmass <= 0;
  if (count && !(del > 0 && del < 1)) return fail(function, "The tolerance must lie in (0, 1).");
  std::vector<double> cum;
  double sum = 0;
  for (long k = 0;; ++k) {
    // The finishing tests come before the room test, so a table that fills its room exactly is
    // accepted.
    if (!count && k == *nmass) break;
    if (count && sum >= 1 - del) break;
    if (k >= max_mass)
      return fail(function, count ? "The probabilities do not reach 1 - tolerance within the table's room."
                                  : "The table has no room for the mass points.");
    const double p = prob(static_cast<long>(imin) + k, context);
    if (std::isnan(p)) return false;
    if (p < 0 || !std::isfinite(p)) return fail(function, "The probability function answered a negative or infinite value.");
    sum += p;
    cum.push_back(sum);
  }
  if (!(sum > 0)) return fail(function, "The probabilities sum to 0.");
  for (double &c : cum) c /= sum;
  // Set exactly, since a cumulative table has to end at 1.
  cum.back() = 1;
  *nmass = static_cast<int>(cum.size());
  table = cum;
  // Entry k is the 1-based position of the first cumulative value not below k / nndx. For 0.2,
  // 0.5, 1 and four entries that is 1, 2, 2, 3. As the levels rise, j never has to go back.
  size_t j = 0;
  for (int k = 0; k < nndx; ++k) {
    const double level = static_cast<double>(k) / nndx;
    while (j + 1 < cum.size() && cum[j] < level) ++j;
    table.push_back(static_cast<double>(j + 1));
  }
  return true;
}

void general_discrete(const char *function, int n, int imin, int nmass, const double *p, bool cumulative, int nndx,
                      int *out) {
  imslx::begin(Half::Stat);
  if (n < 0 || nmass < 1) return (void)fail(function, "There must be at least one mass point.");
  if (cumulative) {
    for (int i = 0; i < nmass; ++i)
      if (!(p[i] >= 0 && p[i] <= 1 + 1e-9) || (i > 0 && p[i] < p[i - 1]))
        return (void)fail(function, "The cumulative probabilities must not decrease and must lie in [0, 1].");
    if (std::fabs(p[nmass - 1] - 1) > 1e-6) return (void)fail(function, "The cumulative probabilities must end at 1.");
    // These entries are used as array positions below, so each must lie in 1 to nmass before any
    // draw.
    for (int i = 0; i < nndx; ++i)
      if (!(p[nmass + i] >= 1 && p[nmass + i] <= nmass)) return (void)fail(function, "The table's index is damaged.");
    for (int r = 0; r < n; ++r) {
      const double u = unif();
      size_t j;
      if (nndx > 0) {
        // The slot's start never lies beyond the answer, so stepping forward is enough. With 0.2,
        // 0.5, 1 and four slots, u = 0.6 uses slot 2, starts at j = 1 and moves to 2.
        j = static_cast<size_t>(p[nmass + std::min(nndx - 1, static_cast<int>(u * nndx))]) - 1;
        while (j + 1 < static_cast<size_t>(nmass) && p[j] < u) ++j;
      } else {
        // The last point is left out of the search and is the answer when no earlier one fits, so
        // j stays below nmass.
        j = static_cast<size_t>(std::lower_bound(p, p + nmass - 1, u) - p);
      }
      out[r] = imin + static_cast<int>(j);
    }
    return;
  }
  double sum = 0;
  for (int i = 0; i < nmass; ++i) {
    if (!(p[i] >= 0) || !std::isfinite(p[i])) return (void)fail(function, "The probabilities must be finite and not negative.");
    sum += p[i];
  }
  if (!(sum > 0)) return (void)fail(function, "The probabilities sum to 0.");
  // GSL scales the weights itself, so they need not sum to 1. The lookup is built once for all n
  // draws and must be freed after them.
  gsl_ran_discrete_t *g = gsl_ran_discrete_preproc(static_cast<size_t>(nmass), p);
  for (int r = 0; r < n; ++r) out[r] = imin + static_cast<int>(gsl_ran_discrete(imslx::random::rng(), g));
  gsl_ran_discrete_free(g);
}

double binomial_pdf(const char *function, int k, int n, double p) {
  imslx::begin(Half::Stat);
  if (n < 0 || !(p >= 0 && p <= 1)) return fail(function, "The number of trials must not be negative and p must lie in [0, 1]."), kNaN;
  // Handled before the casts, which would turn a negative k into a huge unsigned number.
  if (k < 0 || k > n) return 0;
  return gsl_ran_binomial_pdf(static_cast<unsigned>(k), p, static_cast<unsigned>(n));
}

double binomial_coefficient(const char *function, int n, int m) {
  imslx::begin(Half::Stat);
  if (n < 0 || m < 0 || m > n) return fail(function, "The binomial coefficient needs 0 <= m <= n."), kNaN;
  gsl_sf_result r;
  // The _e form returns a status, which lets an overflow be reported and answered with NaN.
  if (gsl_sf_choose_e(static_cast<unsigned>(n), static_cast<unsigned>(m), &r) != GSL_SUCCESS) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_OVERFLOW, function,
                  "The binomial coefficient of %d and %d is too large to represent.", n, m);
    return kNaN;
  }
  return r.val;
}

}  // namespace imslx::gendist
