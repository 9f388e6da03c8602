// Projections of the library on the ellipsoid: transverse Mercator and UTM,
// Albers, Lambert conformal conic, Mercator, polar stereographic, polyconic,
// equidistant conic, Hotine oblique Mercator, Alaska conformal and cylindrical
// equal-area (formulas of Snyder, Map Projections — A Working Manual). Each
// member keeps its constants per direction: [0] forward, [1] inverse.
#include <cmath>

#include "gctp.h"

namespace kwo::gctp {

namespace {

// Eccentricity terms every ellipsoid member needs.
struct Ellipsoid {
  // e0 to e3 feed the meridian distance series, while fe and fn are offsets that forward code adds
  // last and inverse code removes first.
  double a = 0, es = 0, e = 0, e0 = 0, e1 = 0, e2 = 0, e3 = 0, fe = 0, fn = 0;
  // Derives every term from the two semi-axes, so it needs 0 < g.b <= g.a for a real e. With a =
  // 6378137 and b = 6356752.314, t is about 0.996647 and es about 0.006694; equal axes give es =
  // 0, a sphere.
  void set(const GctpArgs &g) {
    a = g.a;
    const double t = g.b / g.a;
    es = 1.0 - t * t;
    e = std::sqrt(es);
    e0 = GctpE0(es);
    e1 = GctpE1(es);
    e2 = GctpE2(es);
    e3 = GctpE3(es);
    fe = g.fe;
    fn = g.fn;
  }
  // The result is for a semi-major axis of 1, so callers multiply by a to get a length.
  double mlfn(double phi) const { return GctpMeridianDistance(e0, e1, e2, e3, phi); }
  double msfn(double phi) const { return GctpMsfn(e, std::sin(phi), std::cos(phi)); }
  double tsfn(double phi) const { return GctpTsfn(e, phi, std::sin(phi)); }
  double qsfn(double phi) const { return GctpQsfn(e, std::sin(phi)); }
};

// ---- transverse Mercator (code 9) and UTM (code 1) ----
struct Tm : Ellipsoid {
  // ml0 is the meridian distance of lat0 already multiplied by a, and esp is es / (1 - es), which
  // the series terms use.
  double k0 = 0, lon0 = 0, lat0 = 0, ml0 = 0, esp = 0;
  bool sphere = false, utm = false;
};
// Transverse Mercator and UTM share their code but not their slots, so setting up one leaves the
// other's constants alone. A second init for the same slot replaces what later calls read.
Tm g_tm[2], g_utm[2];

// The offsets and the origin come in as parameters because UTM derives its own from the zone. The
// scale k0 is still read from g in both cases, so the caller must supply it for UTM too.
void tm_setup(Tm &s, const GctpArgs &g, double lon0, double lat0, double fe, double fn, bool utm) {
  s.set(g);
  // These must follow set(), which has just stored g.fe and g.fn.
  s.fe = fe;
  s.fn = fn;
  s.k0 = g.k0;
  s.lon0 = lon0;
  s.lat0 = lat0;
  s.utm = utm;
  s.ml0 = s.a * s.mlfn(lat0);
  s.esp = s.es / (1.0 - s.es);
  // A nearly round ellipsoid takes the closed spherical formulas instead of the series; an es near
  // 0.0067 is far above this limit.
  s.sphere = s.es < 0.00001;
}

int tm_forward(const Tm &s, double lon, double lat, double *x, double *y) {
  // Wrapping the difference keeps points across the 180 degree meridian close to lon0, which
  // matters because the series below is in powers of this angle.
  const double dl = GctpAdjustLon(lon - s.lon0);
  const double sp = std::sin(lat), cp = std::cos(lat);
  if (s.sphere) {
    const double b = cp * std::sin(dl);
    // b reaches 1 or -1 on the equator 90 degrees from the central meridian. There the logarithm
    // below diverges and the square root in the divisor becomes zero.
    if (std::fabs(std::fabs(b) - 1.0) < 1e-10) {
      GctpReportError("Point projects into infinity", s.utm ? "utm-for" : "tm-for");
      return 93;
    }
    *x = 0.5 * s.a * s.k0 * std::log((1.0 + b) / (1.0 - b)) + s.fe;
    double c = std::acos(cp * std::cos(dl) / std::sqrt(1.0 - b * b));
    // acos yields 0 to pi and so loses the hemisphere; the sign of the latitude restores it.
    if (lat < 0) c = -c;
    *y = s.a * s.k0 * (c - s.lat0) + s.fn;
    return 0;
  }
  // al is the longitude difference shortened by cos(lat), and both coordinates are series in it,
  // so accuracy falls off away from the central meridian.
  const double al = cp * dl, als = al * al, c = s.esp * cp * cp, tq = std::tan(lat), t = tq * tq;
  const double n = s.a / std::sqrt(1.0 - s.es * sp * sp), ml = s.a * s.mlfn(lat);
  *x = s.k0 * n * al * (1.0 + als / 6.0 * (1.0 - t + c + als / 20.0 * (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * s.esp))) +
       s.fe;
  *y = s.k0 * (ml - s.ml0 +
               n * tq * (als * (0.5 + als / 24.0 *
                                          (5.0 - t + 9.0 * c + 4.0 * c * c +
                                           als / 30.0 * (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * s.esp))))) +
       s.fn;
  return 0;
}

int tm_inverse(const Tm &s, double x, double y, double *lon, double *lat) {
  x -= s.fe;
  y -= s.fn;
  if (s.sphere) {
    const double f = std::exp(x / (s.a * s.k0)), g = 0.5 * (f - 1.0 / f);
    const double temp = s.lat0 + y / (s.a * s.k0), h = std::cos(temp);
    double phi = GctpClampedAsin(std::sqrt((1.0 - h * h) / (1.0 + g * g)));
    // The square root above is non-negative, so the sign has to be taken from temp, the latitude
    // reached along the central meridian.
    if (temp < 0) phi = -phi;
    *lat = phi;
    *lon = (g == 0 && h == 0) ? s.lon0 : GctpAdjustLon(std::atan2(g, h) + s.lon0);
    return 0;
  }
  // mu is the meridian distance from the equator to the point's footpoint on the central meridian,
  // with the scale removed and in units of a.
  const double mu = (s.ml0 + y / s.k0) / s.a;
  double phi = mu;
  // Solves the meridian distance series for the footpoint latitude by fixed-point steps, starting
  // from mu. At most seven corrections are made; if the seventh still exceeds 1e-10 the call
  // returns 95 with lon and lat unwritten.
  for (int i = 0;; i++) {
    const double d =
        (mu + s.e1 * std::sin(2.0 * phi) - s.e2 * std::sin(4.0 * phi) + s.e3 * std::sin(6.0 * phi)) / s.e0 - phi;
    phi += d;
    if (std::fabs(d) <= 1e-10) break;
    if (i >= 6) {
      GctpReportError("Latitude failed to converge", s.utm ? "UTM-INVERSE" : "TM-INVERSE");
      return 95;
    }
  }
  // At or beyond a pole the tangent and 1 / cos(phi) below are unusable, so the other branch
  // returns the pole on the side given by y, with lon0 as its longitude.
  if (std::fabs(phi) < kHalfPi) {
    const double sp = std::sin(phi), cp = std::cos(phi), tp = std::tan(phi);
    const double c = s.esp * cp * cp, t = tp * tp, con = 1.0 - s.es * sp * sp;
    // n and r are the radii of curvature across and along the meridian at the footpoint; d is the
    // easting as an angle on n.
    const double n = s.a / std::sqrt(con), r = n * (1.0 - s.es) / con;
    const double d = x / (n * s.k0), ds = d * d;
    *lat = phi - (n * tp * ds / r) *
                     (0.5 - ds / 24.0 *
                                (5.0 + 3.0 * t + 10.0 * c - 4.0 * c * c - 9.0 * s.esp -
                                 ds / 30.0 * (61.0 + 90.0 * t + 298.0 * c + 45.0 * t * t - 252.0 * s.esp - 3.0 * c * c)));
    *lon = GctpAdjustLon(
        s.lon0 + d * (1.0 - ds / 6.0 * (1.0 + 2.0 * t + c - ds / 20.0 * (5.0 - 2.0 * c + 28.0 * t - 3.0 * c * c + 8.0 * s.esp + 24.0 * t * t))) / cp);
  } else {
    *lat = kHalfPi * GctpSign(y);
    *lon = s.lon0;
  }
  return 0;
}

int tm_init(const GctpArgs &g, int dir) {
  tm_setup(g_tm[dir], g, g.lon0, g.lat0, g.fe, g.fn, false);
  return 0;
}

int utm_init(const GctpArgs &g, int dir) {
  // Widening before abs lets the lowest 32-bit value be tested without overflow. Past this check
  // the magnitude is between 1 and 60, so the plain abs below is well defined.
  if (std::abs(static_cast<long long>(g.zone)) < 1 || std::abs(static_cast<long long>(g.zone)) > 60) {
    GctpReportError("Illegal zone number", dir ? "utm-invint" : "utm-forint");
    return 11;
  }
  const int z = std::abs(g.zone);
  // Zone 33 gives 6 * 33 - 183 = 15 degrees as central meridian. Zone -33 has the same meridian
  // but a northing offset of 10000000, which keeps southern northings positive.
  tm_setup(g_utm[dir], g, (6.0 * z - 183.0) * kD2R, 0.0, 500000.0, g.zone < 0 ? 10000000.0 : 0.0, true);
  return 0;
}

// ---- conics: Albers (3), Lambert conformal (4), equidistant (8) ----
// Radius and angle of a conic's inverse, with the sign rule for n < 0.
void conic_polar(double n, double rh0, double x, double y, double *rho, double *theta, bool include_zero_n) {
  double r = std::sqrt(x * x + (rh0 - y) * (rh0 - y)), con = 1.0;
  // For n < 0 the radius is negative, and both atan2 arguments must flip with it. With rh0 = -100
  // and x = y = 0, the flip gives atan2(0, 100) = 0 instead of a half turn. The flag extends the
  // rule to n == 0, as lcc_inv asks.
  if (n < 0 || (include_zero_n && n == 0)) {
    r = -r;
    con = -1.0;
  }
  *rho = r;
  *theta = r != 0 ? std::atan2(con * x, con * (rh0 - y)) : 0.0;
}

struct Albers : Ellipsoid {
  // ns0 is the cone constant, c the constant of the radius formula, and rh the radius of the
  // parallel through the origin latitude.
  double lon0 = 0, ns0 = 0, c = 0, rh = 0;
};
Albers g_alb[2];

int albers_init(const GctpArgs &g, int dir) {
  // Parallels mirrored about the equator make ns0 zero, and it is a divisor below. The test comes
  // before the slot is touched, so a refused init leaves the earlier constants in place.
  if (std::fabs(g.lat1 + g.lat2) < kEps) {
    if (dir == 0)
      GctpReportError("Equal latitudes for St. Parallels on opposite sides of equator", "alber-forinit");
    else
      GctpReportError("Equal latitudes for Standard Parallels on opposite sides of equator", "alber-invinit");
    return 31;
  }
  Albers &s = g_alb[dir];
  s.set(g);
  s.lon0 = g.lon0;
  const double ms1 = s.msfn(g.lat1), qs1 = s.qsfn(g.lat1), ms2 = s.msfn(g.lat2), qs2 = s.qsfn(g.lat2);
  const double qs0 = s.qsfn(g.lat0);
  // When the two parallels coincide the quotient becomes 0 / 0, so its limit sin(lat1) is used,
  // which is the one-parallel cone.
  s.ns0 = std::fabs(g.lat1 - g.lat2) > kEps ? (ms1 * ms1 - ms2 * ms2) / (qs2 - qs1) : std::sin(g.lat1);
  s.c = ms1 * ms1 + s.ns0 * qs1;
  s.rh = s.a * std::sqrt(s.c - s.ns0 * qs0) / s.ns0;
  return 0;
}

int albers_for(double lon, double lat, double *x, double *y) {
  const Albers &s = g_alb[0];
  // rho carries the sign of ns0, negative for a cone opening towards the south, which is why the
  // inverse goes through conic_polar.
  const double rho = s.a * std::sqrt(s.c - s.ns0 * s.qsfn(lat)) / s.ns0;
  const double theta = s.ns0 * GctpAdjustLon(lon - s.lon0);
  *x = rho * std::sin(theta) + s.fe;
  *y = s.rh - rho * std::cos(theta) + s.fn;
  return 0;
}

int albers_inv(double x, double y, double *lon, double *lat) {
  const Albers &s = g_alb[1];
  double rho, theta;
  conic_polar(s.ns0, s.rh, x - s.fe, y - s.fn, &rho, &theta, false);
  const double con = rho * s.ns0 / s.a;
  // Undoes the forward radius formula: con * con equals c - ns0 * q, which leaves q to be turned
  // into a latitude.
  const double q = (s.c - con * con) / s.ns0;
  int32_t st = 0;
  // The long expression is q at the pole. A match sets the latitude to a pole directly instead of
  // iterating there. The test on e comes first because the expression divides by e.
  if (s.e >= 1e-10 &&
      std::fabs(std::fabs(1.0 - (1.0 - s.es) * std::log((1.0 - s.e) / (1.0 + s.e)) / (2.0 * s.e)) - std::fabs(q)) <=
          kEps) {
    *lat = q >= 0 ? kHalfPi : -kHalfPi;
  } else {
    *lat = GctpPhi1(s.e, q, &st);
    // lat has already been assigned when the status is tested, so on failure it holds an unusable
    // value and lon is untouched.
    if (st != 0) return st;
  }
  *lon = GctpAdjustLon(theta / s.ns0 + s.lon0);
  return 0;
}

struct Lcc : Ellipsoid {
  // ns is the cone constant, f0 the radius factor for a unit axis, and rh the radius of the origin
  // parallel in output units.
  double lon0 = 0, ns = 0, f0 = 0, rh = 0;
};
Lcc g_lcc[2];

int lcc_init(const GctpArgs &g, int dir) {
  // Mirrored parallels have equal msfn values, so log(ms1 / ms2) and with it ns would be zero, and
  // f0 divides by ns.
  if (std::fabs(g.lat1 + g.lat2) < kEps) {
    GctpReportError("Equal Latitudes for St. Parallels on opposite sides of equator", dir ? "lamcc-inv" : "lamcc-for");
    return 41;
  }
  Lcc &s = g_lcc[dir];
  s.set(g);
  s.lon0 = g.lon0;
  const double ms1 = s.msfn(g.lat1), ts1 = s.tsfn(g.lat1), ms2 = s.msfn(g.lat2), ts2 = s.tsfn(g.lat2);
  const double ts0 = s.tsfn(g.lat0);
  // Equal parallels would give log(1) / log(1), which is 0 / 0; sin(lat1) is the limit.
  s.ns = std::fabs(g.lat1 - g.lat2) > kEps ? std::log(ms1 / ms2) / std::log(ts1 / ts2) : std::sin(g.lat1);
  s.f0 = ms1 / (s.ns * std::pow(ts1, s.ns));
  s.rh = s.a * s.f0 * std::pow(ts0, s.ns);
  return 0;
}

int lcc_for(double lon, double lat, double *x, double *y) {
  const Lcc &s = g_lcc[0];
  double rho;
  // tsfn tends to zero at the north pole and to infinity at the south pole, so both are settled
  // without calling pow.
  if (std::fabs(std::fabs(lat) - kHalfPi) > kEps) {
    rho = s.a * s.f0 * std::pow(s.tsfn(lat), s.ns);
  } else {
    // The pole on the cone's side is the apex, with radius 0; the opposite one lies at infinity.
    // With ns = 0.7, latitude +90 passes and -90 returns 44.
    if (lat * s.ns <= 0) {
      GctpReportError("Point can not be projected", "lamcc-for");
      return 44;
    }
    rho = 0;
  }
  const double theta = s.ns * GctpAdjustLon(lon - s.lon0);
  *x = rho * std::sin(theta) + s.fe;
  *y = s.rh - rho * std::cos(theta) + s.fn;
  return 0;
}

int lcc_inv(double x, double y, double *lon, double *lat) {
  const Lcc &s = g_lcc[1];
  double rho, theta;
  conic_polar(s.ns, s.rh, x - s.fe, y - s.fn, &rho, &theta, true);
  // With ns < 0, rho and f0 are both negative, so the base of pow stays positive. A zero radius
  // with ns > 0 gives t = 0, but with ns < 0 the exponent is negative and pow would be infinite,
  // hence the direct answer of the south pole.
  if (rho != 0 || s.ns > 0) {
    const double t = std::pow(rho / (s.a * s.f0), 1.0 / s.ns);
    int32_t st = 0;
    *lat = GctpPhi2(s.e, t, &st);
    if (st != 0) return st;
  } else {
    *lat = -kHalfPi;
    theta = 0;
  }
  *lon = GctpAdjustLon(theta / s.ns + s.lon0);
  return 0;
}

struct Eqdc : Ellipsoid {
  // g is the cone's radius constant, not the argument pack of the same name in eqdc_init; for a
  // unit axis, a parallel's radius is g minus its meridian distance.
  double lon0 = 0, ns = 0, g = 0, rh = 0;
};
Eqdc g_eqdc[2];

int eqdc_init(const GctpArgs &g, int dir) {
  Eqdc &s = g_eqdc[dir];
  // Works in a temporary so that a refused pair of parallels leaves the slot as it was.
  Eqdc t;
  t.set(g);
  const double ms1 = t.msfn(g.lat1), ml1 = t.mlfn(g.lat1);
  double ns;
  // A nonzero mode means two standard parallels; otherwise lat2 is ignored and the cone touches at
  // lat1.
  if (g.mode) {
    if (std::fabs(g.lat1 + g.lat2) < kEps) {
      GctpReportError("Standard Parallels on opposite sides of equator", dir ? "eqcon-for" : "eqcon_for");
      return 81;
    }
    // The cone constant is the change in parallel radius per unit of meridian distance; equal
    // parallels would give 0 / 0.
    ns = std::fabs(g.lat1 - g.lat2) >= kEps ? (ms1 - t.msfn(g.lat2)) / (t.mlfn(g.lat2) - ml1) : std::sin(g.lat1);
  } else {
    ns = std::sin(g.lat1);
  }
  s = t;
  s.lon0 = g.lon0;
  s.ns = ns;
  // Chosen so that the radius at lat1 comes out as ms1 / ns, which makes that parallel true to
  // scale.
  s.g = ms1 / ns + ml1;
  s.rh = s.a * (s.g - s.mlfn(g.lat0));
  return 0;
}

int eqdc_for(double lon, double lat, double *x, double *y) {
  const Eqdc &s = g_eqdc[0];
  const double rho = s.a * (s.g - s.mlfn(lat)), theta = s.ns * GctpAdjustLon(lon - s.lon0);
  *x = rho * std::sin(theta) + s.fe;
  *y = s.rh - rho * std::cos(theta) + s.fn;
  return 0;
}

int eqdc_inv(double x, double y, double *lon, double *lat) {
  const Eqdc &s = g_eqdc[1];
  double rho, theta;
  conic_polar(s.ns, s.rh, x - s.fe, y - s.fn, &rho, &theta, false);
  int32_t st = 0;
  *lat = GctpPhi3(s.g - rho / s.a, s.e0, s.e1, s.e2, s.e3, &st);
  // The radius is linear in meridian distance, so the latitude came from inverting g - rho / a. As
  // in albers_inv, lat is already assigned here.
  if (st != 0) return st;
  *lon = GctpAdjustLon(s.lon0 + theta / s.ns);
  return 0;
}

// ---- Mercator (5) ----
struct Merc : Ellipsoid {
  double lon0 = 0, m1 = 0;
};
Merc g_merc[2];

int merc_init(const GctpArgs &g, int dir) {
  Merc &s = g_merc[dir];
  s.set(g);
  s.lon0 = g.lon0;
  const double sp = std::sin(g.lat1);
  // m1 scales the whole map so that lat1 is true to scale: lat1 = 0 gives 1, and 60 degrees on a
  // sphere gives 0.5.
  s.m1 = std::cos(g.lat1) / std::sqrt(1.0 - s.es * sp * sp);
  return 0;
}

int merc_for(double lon, double lat, double *x, double *y) {
  const Merc &s = g_merc[0];
  // The logarithm of tsfn diverges at both poles, so they are refused within kEps.
  if (std::fabs(std::fabs(lat) - kHalfPi) <= kEps) {
    GctpReportError("Transformation cannot be computed at the poles", "mer-forward");
    return 53;
  }
  *x = s.a * s.m1 * GctpAdjustLon(lon - s.lon0) + s.fe;
  *y = s.fn - s.a * s.m1 * std::log(s.tsfn(lat));
  return 0;
}

int merc_inv(double x, double y, double *lon, double *lat) {
  const Merc &s = g_merc[1];
  // The exponential in the next statement recovers tsfn from the northing: y equal to fn gives t =
  // 1, the equator.
  int32_t st = 0;
  *lat = GctpPhi2(s.e, std::exp(-(y - s.fn) / (s.a * s.m1)), &st);
  if (st != 0) return st;
  *lon = GctpAdjustLon(s.lon0 + (x - s.fe) / (s.a * s.m1));
  return 0;
}

// ---- polar stereographic (6) ----
struct Ps : Ellipsoid {
  // sgn mirrors the southern aspect onto the northern formulas. mc and tc are set when the
  // true-scale latitude is not a pole, k when it is, and pole tells the other functions which to
  // read.
  double lon0 = 0, sgn = 1, mc = 1, tc = 1, k = 0;
  bool pole = false;
};
Ps g_ps[2];

int ps_init(const GctpArgs &g, int dir) {
  Ps &s = g_ps[dir];
  s.set(g);
  s.lon0 = g.lon0;
  s.sgn = g.lat1 < 0 ? -1.0 : 1.0;
  s.pole = !(std::fabs(std::fabs(g.lat1) - kHalfPi) > kEps);
  // At a pole mc and tc both tend to zero and their quotient is lost, so the limiting constant k
  // replaces it.
  if (!s.pole) {
    s.mc = s.msfn(s.sgn * g.lat1);
    s.tc = s.tsfn(s.sgn * g.lat1);
  } else {
    s.k = GctpE4(s.e);
  }
  return 0;
}

int ps_for(double lon, double lat, double *x, double *y) {
  const Ps &s = g_ps[0];
  // Multiplying by sgn turns a southern latitude into its northern mirror. The projection's own
  // pole then has t near 0 and lands on fe, fn.
  const double t = s.tsfn(s.sgn * lat);
  const double rho = s.pole ? 2.0 * s.a * t / s.k : s.a * s.mc * t / s.tc;
  const double beta = s.sgn * GctpAdjustLon(lon - s.lon0);
  *x = s.sgn * rho * std::sin(beta) + s.fe;
  *y = s.fn - s.sgn * rho * std::cos(beta);
  return 0;
}

int ps_inv(double x, double y, double *lon, double *lat) {
  const Ps &s = g_ps[1];
  // Applies the same mirroring to the plane coordinates before the radius and angle are taken.
  const double xx = s.sgn * (x - s.fe), yy = s.sgn * (y - s.fn), rho = std::sqrt(xx * xx + yy * yy);
  const double t = s.pole ? rho * s.k / (2.0 * s.a) : rho * s.tc / (s.a * s.mc);
  int32_t st = 0;
  const double phi = GctpPhi2(s.e, t, &st);
  // At radius zero the angle has no meaning, so the longitude set below is built from lon0 alone.
  if (st != 0) return st;
  *lat = s.sgn * phi;
  *lon = rho != 0 ? GctpAdjustLon(s.sgn * std::atan2(xx, -yy) + s.lon0) : s.sgn * s.lon0;
  return 0;
}

// ---- polyconic (7) ----
struct Poly : Ellipsoid {
  // ml0 is kept for a unit axis here, unlike the one in Tm, so it is added and subtracted before
  // multiplying by a.
  double lon0 = 0, ml0 = 0;
};
Poly g_poly[2];

int poly_init(const GctpArgs &g, int dir) {
  Poly &s = g_poly[dir];
  s.set(g);
  s.lon0 = g.lon0;
  s.ml0 = s.mlfn(g.lat0);
  return 0;
}

int poly_for(double lon, double lat, double *x, double *y) {
  const Poly &s = g_poly[0];
  const double dl = GctpAdjustLon(lon - s.lon0);
  // The general formula divides by sin(lat). Within 1e-7 radians, about 0.64 m on the Earth, the
  // parallel is treated as the straight equator.
  if (std::fabs(lat) <= 1e-7) {
    *x = s.a * dl + s.fe;
    *y = s.fn - s.a * s.ml0;
    return 0;
  }
  // ms is the parallel's arc radius for a unit axis, and e is the angle along that arc, not the
  // eccentricity s.e.
  const double sp = std::sin(lat), ms = s.msfn(lat) / sp, e = dl * sp;
  *x = s.a * ms * std::sin(e) + s.fe;
  *y = s.a * (s.mlfn(lat) - s.ml0 + ms * (1.0 - std::cos(e))) + s.fn;
  return 0;
}

int poly_inv(double x, double y, double *lon, double *lat) {
  const Poly &s = g_poly[1];
  // Adding ml0 measures Y from the equator instead of the origin latitude, which is what makes the
  // next test one for the equator.
  const double X = (x - s.fe) / s.a, Y = (y - s.fn) / s.a + s.ml0;
  if (std::fabs(Y) <= 1e-7) {
    *lon = X + s.lon0;
    *lat = 0;
    return 0;
  }
  double c = 0, phi = 0;
  // Yields the latitude and the factor c together. c * X stands for sin(e) of poly_for, so the
  // arcsine divided by sin(phi) gives the longitude difference.
  const int32_t st = GctpPhi4(s.es, s.e0, s.e1, s.e2, s.e3, Y, X * X + Y * Y, &c, &phi);
  *lat = phi;
  if (st != 0) return st;
  *lon = GctpAdjustLon(GctpClampedAsin(c * X) / std::sin(phi) + s.lon0);
  return 0;
}

// ---- Hotine oblique Mercator (20) ----
struct Omerc : Ellipsoid {
  // bl, al and el are the constants of the intermediate surface, gamma0 is the line's angle where
  // it crosses that surface's equator at lon0, and alpha is the angle used to rotate the plane
  // axes.
  double lon0 = 0, bl = 0, al = 0, el = 0, gamma0 = 0, alpha = 0, singam = 0, cosgam = 0, sinaz = 0, cosaz = 0;
};
Omerc g_om[2];

int omerc_init(const GctpArgs &g, int dir) {
  // Built in a local and copied to the slot at the end, so the error returns leave the earlier
  // constants in place.
  Omerc s;
  s.set(g);
  const double lat0 = g.lat0, sp0 = std::sin(lat0), cp0 = std::cos(lat0), con = 1.0 - s.es * sp0 * sp0;
  s.bl = std::sqrt(1.0 + s.es * cp0 * cp0 * cp0 * cp0 / (1.0 - s.es));
  s.al = s.a * s.bl * g.k0 * std::sqrt(1.0 - s.es) / con;
  double d = 1, f = 1;
  // On the equator tsfn is 1 and d works out as 1, so d, f and el keep their exact values.
  if (std::fabs(lat0) < kEps) {
    s.el = 1;
  } else {
    d = s.bl * std::sqrt(1.0 - s.es) / (cp0 * std::sqrt(con));
    // d * d may round to just under 1, where the square root would be NaN.
    const double dd = d * d > 1 ? std::sqrt(d * d - 1.0) : 0.0;
    // The two roots are reciprocals of each other, and the hemisphere of lat0 picks one.
    f = lat0 >= 0 ? d + dd : d - dd;
    s.el = f * std::pow(s.tsfn(lat0), s.bl);
  }
  // A nonzero mode defines the centre line by a point and an azimuth; otherwise it runs through
  // two given points.
  if (g.mode) {
    s.gamma0 = GctpClampedAsin(std::sin(g.azimuth) / d);
    s.lon0 = g.lon0 - GctpClampedAsin(0.5 * (f - 1.0 / f) * std::tan(s.gamma0)) / s.bl;
    s.alpha = g.azimuth;
    if (!(std::fabs(lat0) > kEps && std::fabs(std::fabs(lat0) - kHalfPi) > kEps)) {
      GctpReportError("Input data error", "omer-init");
      return 201;
    }
  } else {
    const double lon1 = g.plon1, lat1 = g.plat1, lat2 = g.plat2;
    double lon2 = g.plon2;
    const double h = std::pow(s.tsfn(lat1), s.bl), l = std::pow(s.tsfn(lat2), s.bl);
    const double ff = s.el / h, gg = 0.5 * (ff - 1.0 / ff);
    const double j = (s.el * s.el - l * h) / (s.el * s.el + l * h), p = (l - h) / (l + h);
    double dlon = lon1 - lon2;
    // Brings the points within half a turn. Longitudes -170 and 170 differ by -340, so lon2
    // becomes -190, the difference 20 and the midpoint -180.
    if (dlon < -kPi) lon2 -= kTwoPi;
    if (dlon > kPi) lon2 += kTwoPi;
    dlon = lon1 - lon2;
    s.lon0 = 0.5 * (lon1 + lon2) - std::atan(j * std::tan(0.5 * s.bl * dlon) / p) / s.bl;
    s.gamma0 = std::atan(std::sin(s.bl * GctpAdjustLon(lon1 - s.lon0)) / gg);
    s.alpha = GctpClampedAsin(d * std::sin(s.gamma0));
    // Tested after the arithmetic: equal latitudes make p zero above, but the resulting values
    // stay in the local that this return drops.
    if (std::fabs(lat1 - lat2) <= kEps || std::fabs(lat1) <= kEps || std::fabs(std::fabs(lat1) - kHalfPi) <= kEps ||
        std::fabs(std::fabs(lat0) - kHalfPi) <= kEps) {
      GctpReportError("Input data error", "omer-init");
      return 202;
    }
  }
  s.singam = std::sin(s.gamma0);
  s.cosgam = std::cos(s.gamma0);
  s.sinaz = std::sin(s.alpha);
  s.cosaz = std::cos(s.alpha);
  g_om[dir] = s;
  return 0;
}

int omerc_for(double lon, double lat, double *x, double *y) {
  const Omerc &s = g_om[0];
  const double dl = GctpAdjustLon(lon - s.lon0), vl = std::sin(s.bl * dl);
  double ul, us;
  if (std::fabs(std::fabs(lat) - kHalfPi) > kEps) {
    // ss and ts are the hyperbolic sine and cosine of log(q).
    const double q = s.el / std::pow(s.tsfn(lat), s.bl), ss = 0.5 * (q - 1.0 / q), ts = 0.5 * (q + 1.0 / q);
    ul = (ss * s.singam - vl * s.cosgam) / ts;
    const double c = std::cos(s.bl * dl);
    if (std::fabs(c) < 1e-7) {
      us = s.al * s.bl * dl;
    } else {
      us = s.al * std::atan((ss * s.cosgam + vl * s.singam) / c) / s.bl;
      // atan covers a quarter turn either way, so a negative cosine needs half a turn added, as a
      // length along the line.
      if (c < 0) us += kPi * s.al / s.bl;
    }
  } else {
    // At the poles q is zero or infinite, so the limits of ul and us are written out.
    ul = lat >= 0 ? s.singam : -s.singam;
    us = s.al * lat / s.bl;
  }
  // The logarithm below is infinite at both limits.
  if (std::fabs(std::fabs(ul) - 1.0) <= kEps) {
    GctpReportError("Point projects into infinity", "omer-for");
    return 205;
  }
  // vs is the distance across the centre line and us the distance along it; the rotation by alpha
  // then turns them into x and y.
  const double vs = 0.5 * s.al * std::log((1.0 - ul) / (1.0 + ul)) / s.bl;
  *x = vs * s.cosaz + us * s.sinaz + s.fe;
  *y = us * s.cosaz - vs * s.sinaz + s.fn;
  return 0;
}

int omerc_inv(double x, double y, double *lon, double *lat) {
  const Omerc &s = g_om[1];
  x -= s.fe;
  y -= s.fn;
  // The reverse of the rotation that ends omerc_for, done after the offsets are removed.
  const double vs = x * s.cosaz - y * s.sinaz, us = y * s.cosaz + x * s.sinaz;
  const double q = std::exp(-s.bl * vs / s.al), ss = 0.5 * (q - 1.0 / q), ts = 0.5 * (q + 1.0 / q);
  const double vl = std::sin(s.bl * us / s.al), ul = (vl * s.cosgam + ss * s.singam) / ts;
  // ul at either limit means a pole, where longitude is undefined and lon0 is returned; the
  // quotient below would be zero or infinite.
  if (std::fabs(std::fabs(ul) - 1.0) <= kEps) {
    *lon = s.lon0;
    *lat = ul >= 0 ? kHalfPi : -kHalfPi;
    return 0;
  }
  // Recovers q from ul and then solves q = el / t^bl for t.
  const double t = std::pow(s.el / std::sqrt((1.0 + ul) / (1.0 - ul)), 1.0 / s.bl);
  int32_t st = 0;
  *lat = GctpPhi2(s.e, t, &st);
  if (st != 0) return st;
  *lon = GctpAdjustLon(s.lon0 - std::atan2(ss * s.cosgam - vl * s.singam, std::cos(s.bl * us / s.al)) / s.bl);
  return 0;
}

// ---- Alaska conformal (23) ----
struct Alaska {
  double a = 0, fe = 0, fn = 0, sinchio = 0, coschio = 0;
};
Alaska g_al[2];
// Centre and eccentricity are fixed, in radians -152 and 64 degrees for the centre. alaska_init
// therefore reads just the axis a and the offsets, and g.b has no effect.
constexpr double kAlLon0 = -2.652900463031379, kAlLat0 = 1.11701072127637, kAlE = 0.08227185422300323;
constexpr double kAlA[6] = {0.9945303, 0.0052083, 0.0072721, -0.0151089, 0.0642675, 0.3582802};
constexpr double kAlB[6] = {0.0, -0.0027404, 0.0048181, -0.1932526, -0.1381226, -0.2884586};

int alaska_init(const GctpArgs &g, int dir) {
  Alaska &s = g_al[dir];
  s.a = g.a;
  s.fe = g.fe;
  s.fn = g.fn;
  const double sp = std::sin(kAlLat0), con = kAlE * sp;
  // Conformal latitude of the centre, which lets the ellipsoid be handled as a sphere in the steps
  // that follow.
  const double chi =
      2.0 * std::atan(std::tan((kHalfPi + kAlLat0) / 2.0) * std::pow((1.0 - con) / (1.0 + con), kAlE / 2.0)) - kHalfPi;
  s.sinchio = std::sin(chi);
  s.coschio = std::cos(chi);
  return 0;
}

// z = sum (A_j + i B_j) w^j for j = 1..6, and its derivative, by Horner's rule.
void alaska_poly(double wr, double wi, double *zr, double *zi, double *dr, double *di) {
  // Index j holds the coefficient of power j + 1, so the sum starts from the sixth-power term.
  double pr = kAlA[5], pi = kAlB[5], qr = 6 * kAlA[5], qi = 6 * kAlB[5];
  for (int j = 4; j >= 0; j--) {
    // The new parts go into temporaries because each needs both old ones.
    const double nr = pr * wr - pi * wi + kAlA[j], ni = pr * wi + pi * wr + kAlB[j];
    pr = nr;
    pi = ni;
    const double mr = qr * wr - qi * wi + (j + 1) * kAlA[j], mi = qr * wi + qi * wr + (j + 1) * kAlB[j];
    qr = mr;
    qi = mi;
  }
  *zr = pr * wr - pi * wi;
  *zi = pr * wi + pi * wr;
  // The value took one last multiplication by w because the series has no constant term; the
  // derivative needs none. Passing null for dr skips both derivative outputs.
  if (dr) {
    *dr = qr;
    *di = qi;
  }
}

int alaska_for(double lon, double lat, double *x, double *y) {
  const Alaska &s = g_al[0];
  const double dl = GctpAdjustLon(lon - kAlLon0), sp = std::sin(lat), con = kAlE * sp;
  const double chi =
      2.0 * std::atan(std::tan((kHalfPi + lat) / 2.0) * std::pow((1.0 - con) / (1.0 + con), kAlE / 2.0)) - kHalfPi;
  const double sc = std::sin(chi), cc = std::cos(chi), cl = std::cos(dl);
  // An oblique stereographic projection on the unit sphere gives x1 and y1, which the polynomial
  // then adjusts.
  const double k = 2.0 / (1.0 + s.sinchio * sc + s.coschio * cc * cl);
  const double x1 = k * cc * std::sin(dl), y1 = k * (s.coschio * sc - s.sinchio * cc * cl);
  double zr, zi;
  alaska_poly(x1, y1, &zr, &zi, nullptr, nullptr);
  *x = s.a * zr + s.fe;
  *y = s.a * zi + s.fn;
  return 0;
}

int alaska_inv(double x, double y, double *lon, double *lat) {
  const Alaska &s = g_al[1];
  const double tr = (x - s.fe) / s.a, ti = (y - s.fn) / s.a;
  // The leading coefficient is close to 1, so the target itself is a good first guess for w.
  double x1 = tr, y1 = ti;
  bool ok = false;
  for (int n = 0; n < 20; n++) {
    double zr, zi, dr, di;
    alaska_poly(x1, y1, &zr, &zi, &dr, &di);
    // Newton step: w -= (z - target) / z'.
    const double fr = zr - tr, fi = zi - ti, den = dr * dr + di * di;
    // Complex division, done by multiplying with the conjugate of the derivative.
    const double dx = (fr * dr + fi * di) / den, dy = (fi * dr - fr * di) / den;
    x1 -= dx;
    y1 -= dy;
    if (std::fabs(dx) + std::fabs(dy) <= kEps) {
      ok = true;
      break;
    }
  }
  if (!ok) {
    GctpReportError("Too many iterations in inverse", "alcon-inv");
    return 235;
  }
  const double rh = std::sqrt(x1 * x1 + y1 * y1), z = 2.0 * std::atan(rh / 2.0), sz = std::sin(z), cz = std::cos(z);
  // At the centre the formulas below would divide by rh = 0.
  if (std::fabs(rh) <= kEps) {
    *lon = kAlLon0;
    *lat = kAlLat0;
    return 0;
  }
  const double chi = GctpClampedAsin(cz * s.sinchio + y1 * sz * s.coschio / rh);
  double phi = chi;
  // Turns the conformal latitude back into a geodetic one. chi stays fixed while phi feeds the
  // eccentricity factor, for up to 20 rounds; code 236 tells this failure from the Newton loop's
  // 235, and neither writes lon or lat.
  for (int n = 0;; n++) {
    const double esphi = kAlE * std::sin(phi);
    const double next =
        2.0 * std::atan(std::tan((kHalfPi + chi) / 2.0) * std::pow((1.0 + esphi) / (1.0 - esphi), kAlE / 2.0)) - kHalfPi;
    const double d = std::fabs(next - phi);
    phi = next;
    if (d <= kEps) break;
    if (n >= 19) {
      GctpReportError("Too many iterations in inverse", "alcon-inv");
      return 236;
    }
  }
  *lat = phi;
  *lon = GctpAdjustLon(kAlLon0 + std::atan2(x1 * sz, rh * s.coschio * cz - y1 * s.sinchio * sz));
  return 0;
}

// ---- cylindrical equal-area (32) ----
struct Cea : Ellipsoid {
  // k0 is computed from lat1 rather than read from g.k0, and qp is q at the pole, used to
  // normalise the inverse.
  double lon0 = 0, k0 = 0, qp = 0;
};
Cea g_cea[2];

int cea_init(const GctpArgs &g, int dir) {
  Cea &s = g_cea[dir];
  s.set(g);
  s.lon0 = g.lon0;
  const double sp = std::sin(g.lat1);
  s.k0 = std::cos(g.lat1) / std::sqrt(1.0 - s.es * sp * sp);
  s.qp = s.qsfn(kHalfPi);
  return 0;
}

int cea_for(double lon, double lat, double *x, double *y) {
  // Easting is multiplied by k0 and northing divided by it, so areas do not depend on k0. q is
  // finite at the poles, so no latitude is refused.
  const Cea &s = g_cea[0];
  *x = s.a * s.k0 * GctpAdjustLon(lon - s.lon0) + s.fe;
  *y = s.a * s.qsfn(lat) / (2.0 * s.k0) + s.fn;
  return 0;
}

int cea_inv(double x, double y, double *lon, double *lat) {
  const Cea &s = g_cea[1];
  *lon = GctpAdjustLon((x - s.fe) / (s.a * s.k0) + s.lon0);
  // The ratio is q / qp, the sine of the authalic latitude beta.
  const double beta = GctpClampedAsin(2.0 * (y - s.fn) * s.k0 / (s.a * s.qp));
  // These are powers of es; the local e2 is not the meridian coefficient s.e2. The closed series
  // replaces an iteration, so there is no convergence status to pass on.
  const double e2 = s.es, e4 = e2 * e2, e6 = e4 * e2;
  *lat = beta + (e2 / 3.0 + 31.0 * e4 / 180.0 + 517.0 * e6 / 5040.0) * std::sin(2.0 * beta) +
         (23.0 * e4 / 360.0 + 251.0 * e6 / 3780.0) * std::sin(4.0 * beta) + (761.0 * e6 / 45360.0) * std::sin(6.0 * beta);
  return 0;
}

}  // namespace

// Each entry lists init, forward and inverse. The init must have run with direction 0 before
// forward and 1 before inverse; the lambdas bind the shared code to the g_tm slots, and those of
// kUtm to g_utm.
const Member kTm = {tm_init, [](double lo, double la, double *x, double *y) { return tm_forward(g_tm[0], lo, la, x, y); },
                    [](double x, double y, double *lo, double *la) { return tm_inverse(g_tm[1], x, y, lo, la); }};
const Member kUtm = {utm_init,
                     [](double lo, double la, double *x, double *y) { return tm_forward(g_utm[0], lo, la, x, y); },
                     [](double x, double y, double *lo, double *la) { return tm_inverse(g_utm[1], x, y, lo, la); }};
const Member kAlbers = {albers_init, albers_for, albers_inv};
const Member kLambertCc = {lcc_init, lcc_for, lcc_inv};
const Member kMercator = {merc_init, merc_for, merc_inv};
const Member kPolarStereo = {ps_init, ps_for, ps_inv};
const Member kPolyconic = {poly_init, poly_for, poly_inv};
const Member kEquidistantConic = {eqdc_init, eqdc_for, eqdc_inv};
const Member kObliqueMercator = {omerc_init, omerc_for, omerc_inv};
const Member kAlaskaConformal = {alaska_init, alaska_for, alaska_inv};
const Member kCylEqualArea = {cea_init, cea_for, cea_inv};

}  // namespace kwo::gctp
