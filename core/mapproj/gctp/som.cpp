// Space oblique Mercator on the ellipsoid (code 22), after Snyder's
// equations for a satellite ground track: the series coefficients of x and
// y are integrated over the orbit in the init with Simpson's rule.
#include <cmath>

#include "gctp.h"

namespace kwo::gctp {

namespace {

// Converts between longitude/latitude and plane coordinates laid along a satellite ground track.
// The init reduces the orbit to a few ellipsoid constants and integrates five series coefficients
// once, so that the transforms need only short sine series. Both transforms iterate for λ'', the
// position along the orbit, because the Earth turns under the satellite while it advances. The
// init of a direction has to run before its transform, which reads the record left in g_som.
struct Som {
  double a = 0, es = 0, fe = 0, fn = 0, lon0 = 0, p21 = 0, sa = 0, ca = 0, w = 0, q = 0, t = 0, u = 0, xj = 0;
  double b = 0, a2 = 0, a4 = 0, c1 = 0, c3 = 0, ratio = 0;
  int start = 0;
};
// Slot 0 serves som_for and slot 1 som_inv, so the two directions can hold different orbits at the
// same time.
Som g_som[2];

// Rounded to ten decimals: 90 degrees becomes 1.570796325, so a finer constant would move the last
// digits of the coefficients.
constexpr double kSomD2R = 0.0174532925;

// Integrands of the series coefficients at λ'' = dlam degrees.
void series(const Som &s, double dlam, double *fb, double *fa2, double *fa4, double *fc1, double *fc3) {
  dlam *= kSomD2R;
  const double sd = std::sin(dlam), sdsq = sd * sd;
  // The transforms repeat this expression for S; all three must stay alike or the coefficients no
  // longer fit them.
  const double sv = s.p21 * s.sa * std::cos(dlam) * std::sqrt((1.0 + s.t * sdsq) / ((1.0 + s.w * sdsq) * (1.0 + s.q * sdsq)));
  const double d1 = 1.0 + s.q * sdsq;
  const double h = std::sqrt((1.0 + s.q * sdsq) / (1.0 + s.w * sdsq)) * ((1.0 + s.w * sdsq) / (d1 * d1) - s.p21 * s.ca);
  const double sq = std::sqrt(s.xj * s.xj + sv * sv);
  *fb = (h * s.xj - sv * sv) / sq;
  *fa2 = *fb * std::cos(2.0 * dlam);
  *fa4 = *fb * std::cos(4.0 * dlam);
  const double fc = sv * (h + s.xj) / sq;
  *fc1 = fc * std::cos(dlam);
  *fc3 = fc * std::cos(3.0 * dlam);
}

int som_init(const GctpArgs &g, int dir) {
  Som s;
  s.a = g.a;
  const double r = g.b / g.a;
  s.es = 1.0 - r * r;
  s.fe = g.fe;
  s.fn = g.fn;
  double alf;
  // Here only g.sat and g.path describe the orbit; otherwise angle, period, ratio and start come
  // from the caller.
  if (g.mode) {
    if (g.sat > 3) {
      alf = 98.2 * kD2R;
      // Orbital period over the 1440 minutes of a day, about 0.0687: the Earth's turn per unit of
      // λ''.
      s.p21 = 98.8841202 / 1440.0;
      // Paths lie 360/233 = 1.545 degrees apart, so path 1 gives 129.30 - 1.545 = 127.755 degrees.
      s.lon0 = (129.30 - (360.0 / 233.0) * g.path) * kD2R;
    } else {
      alf = 99.092 * kD2R;
      s.p21 = 103.2669323 / 1440.0;
      s.lon0 = (128.87 - (360.0 / 251.0) * g.path) * kD2R;
    }
    s.ratio = 0.5201613;
    s.start = 0;
  } else {
    alf = g.alf;
    s.lon0 = g.lona;
    s.p21 = g.period / 1440.0;
    s.ratio = g.ratio;
    s.start = g.start;
  }
  s.ca = std::cos(alf);
  if (std::fabs(s.ca) < 1e-9) s.ca = 1e-9;
  s.sa = std::sin(alf);
  const double e2c = s.es * s.ca * s.ca, e2s = s.es * s.sa * s.sa, one = 1.0 - s.es;
  // On a sphere es is 0, which makes w, q, t and u 0 and xj 1.
  s.w = (1.0 - e2c) / one;
  s.w = s.w * s.w - 1.0;
  s.q = e2s / one;
  s.t = e2s * (2.0 - s.es) / (one * one);
  s.u = e2c / one;
  s.xj = one * one * one;
  // Simpson's rule over 0, 9, ..., 90 degrees.
  double sb = 0, sa2 = 0, sa4 = 0, sc1 = 0, sc3 = 0;
  for (int i = 0; i <= 10; i++) {
    const double wgt = (i == 0 || i == 10) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    double fb, fa2, fa4, fc1, fc3;
    series(s, 9.0 * i, &fb, &fa2, &fa4, &fc1, &fc3);
    sb += wgt * fb;
    sa2 += wgt * fa2;
    sa4 += wgt * fa4;
    sc1 += wgt * fc1;
    sc3 += wgt * fc3;
  }
  // The weights add up to 30, so sb / 30 is a mean over the quarter orbit. A harmonic k needs
  // twice its mean, divided by k from the integration: hence 30 for a2, 60 for a4, 15 for c1 and
  // 45 for c3.
  s.b = sb / 30.0;
  s.a2 = sa2 / 30.0;
  s.a4 = sa4 / 60.0;
  s.c1 = sc1 / 15.0;
  s.c3 = sc3 / 45.0;
  g_som[dir] = s;
  return 0;
}

// The branch of atan(num / den) in the 2π window about `centre`.
double branch_near(double num, double den, double centre) {
  double v = std::atan2(num, den);
  // Whole turns are added until v is within π of the centre: -3.0 near 4.71 becomes 3.283.
  v += kTwoPi * std::round((centre - v) / kTwoPi);
  return v;
}

int som_for(double lon, double lat, double *x, double *y) {
  const Som &s = g_som[0];
  constexpr double conv = 1e-7;
  // Stops just short of the pole, where the tangent is still finite, about 3 million.
  if (lat > 1.570796) lat = 1.570796;
  if (lat < -1.570796) lat = -1.570796;
  // First guess: 90 degrees in the north, or 450 with start set, and 270 in the south.
  double lampp = lat >= 0 ? (s.start ? 2.5 * kPi : kHalfPi) : 1.5 * kPi;
  const double tanlat = std::tan(lat), dlon = lon - s.lon0;
  // λ'' is wanted in one turn from ratio·π; with 0.5201613 that runs from 93.6 to 453.6 degrees.
  const double lo = s.ratio * kPi, hi = lo + kTwoPi;
  double lamdp = lampp;
  for (int pass = 0; pass < 3; pass++) {
    double sav = lampp;
    bool done = false;
    for (int l = 0; l < 51; l++) {
      double lamt = dlon + s.p21 * sav;
      if (std::fabs(std::cos(lamt)) < conv) lamt -= conv;
      lamdp = branch_near((1.0 - s.es) * tanlat * s.sa + std::sin(lamt) * s.ca, std::cos(lamt), lampp);
      if (std::fabs(std::fabs(sav) - std::fabs(lamdp)) < conv) {
        done = true;
        break;
      }
      sav = lamdp;
    }
    if (!done) {
      GctpReportError("50 iterations without conv\n", "som-forward");
      return 214;
    }
    if (lamdp > lo && lamdp < hi) break;
    // Outside the window the search restarts a revolution away: from 450 degrees if too low, from
    // 90 if too high.
    lampp = lamdp <= lo ? 2.5 * kPi : kHalfPi;
  }
  // Transformed latitude and the coordinates along and across the track.
  const double sl = std::sin(lat);
  const double lamt = dlon + s.p21 * lamdp;
  const double phidp = GctpClampedAsin(((1.0 - s.es) * s.ca * sl - s.sa * std::cos(lat) * std::sin(lamt)) /
                                       std::sqrt(1.0 - s.es * sl * sl));
  const double tanph = std::log(std::tan(kPi / 4.0 + phidp / 2.0));
  const double sd = std::sin(lamdp), sdsq = sd * sd;
  const double sv = s.p21 * s.sa * std::cos(lamdp) * std::sqrt((1.0 + s.t * sdsq) / ((1.0 + s.w * sdsq) * (1.0 + s.q * sdsq)));
  const double d = std::sqrt(s.xj * s.xj + sv * sv);
  *x = s.b * lamdp + s.a2 * std::sin(2.0 * lamdp) + s.a4 * std::sin(4.0 * lamdp) - tanph * sv / d;
  *x = s.a * *x + s.fe;
  *y = s.c1 * sd + s.c3 * std::sin(3.0 * lamdp) + tanph * s.xj / d;
  *y = s.a * *y + s.fn;
  return 0;
}

int som_inv(double x, double y, double *lon, double *lat) {
  const Som &s = g_som[1];
  const double tx = (x - s.fe) / s.a, ty = (y - s.fn) / s.a;
  double lamdp = tx / s.b, sv = 0;
  bool ok = false;
  for (int n = 0; n < 50; n++) {
    const double sav = lamdp, sd = std::sin(lamdp), sdsq = sd * sd;
    sv = s.p21 * s.sa * std::cos(lamdp) * std::sqrt((1.0 + s.t * sdsq) / ((1.0 + s.w * sdsq) * (1.0 + s.q * sdsq)));
    // The y series gives the cross-track term as (ty - C series) / J; putting that into the x
    // series leaves λ'' alone on the left, apart from the slowly varying terms taken from the last
    // round.
    lamdp = tx + ty * sv / s.xj - s.a2 * std::sin(2.0 * lamdp) - s.a4 * std::sin(4.0 * lamdp) -
            (sv / s.xj) * (s.c1 * std::sin(lamdp) + s.c3 * std::sin(3.0 * lamdp));
    lamdp /= s.b;
    if (std::fabs(lamdp - sav) < 1e-9) {
      ok = true;
      break;
    }
  }
  if (!ok) {
    GctpReportError("50 iterations without convergence", "som-inverse");
    return 214;
  }
  const double sl = std::sin(lamdp), sdsq = sl * sl;
  sv = s.p21 * s.sa * std::cos(lamdp) * std::sqrt((1.0 + s.t * sdsq) / ((1.0 + s.w * sdsq) * (1.0 + s.q * sdsq)));
  // φ'' from ln tan(π/4 + φ''/2) = (1 + S²/J²)^½ (y - C1 sin λ'' - C3 sin 3λ'').
  const double phidp =
      2.0 * std::atan(std::exp(std::sqrt(1.0 + sv * sv / (s.xj * s.xj)) * (ty - s.c1 * sl - s.c3 * std::sin(3.0 * lamdp)))) -
      kHalfPi;
  // Steps off odd quarter turns, where tan λ'' below has no finite value.
  if (std::fabs(std::cos(lamdp)) < 1e-7) lamdp -= 1e-7;
  const double dd = std::sin(lamdp) * std::sin(lamdp);
  const double spp = std::sin(phidp), sppsq = spp * spp;
  // tan λt as a quotient whose denominator carries the sign of cos λ'',
  // which puts λt in its quadrant.
  const double num = (1.0 - sppsq / (1.0 - s.es)) * std::sin(lamdp) * s.ca -
                     spp * s.sa * std::sqrt((1.0 + s.q * dd) * (1.0 - sppsq) - sppsq * s.u);
  const double lamt = std::atan2(num, (1.0 - sppsq * (1.0 + s.u)) * std::cos(lamdp));
  *lon = GctpAdjustLon(lamt - s.p21 * lamdp + s.lon0);
  // The general latitude formula divides by sa, so an orbit close to the equator takes latitude
  // from φ'' alone.
  if (std::fabs(s.sa) < 1e-7)
    *lat = GctpClampedAsin(spp / std::sqrt((1.0 - s.es) * (1.0 - s.es) + s.es * sppsq));
  else
    *lat = std::atan((std::tan(lamdp) * std::cos(lamt) - s.ca * std::sin(lamt)) / ((1.0 - s.es) * s.sa));
  return 0;
}

}  // namespace

const Member kSpaceObliqueMercator = {som_init, som_for, som_inv};

}  // namespace kwo::gctp
