// Projections of the library that work on the sphere (apart from the Lambert
// azimuthal equal-area, the vertical perspective and the geostationary grid,
// which use the ellipsoid): azimuthal, perspective, world and interrupted
// projections. Constants per direction: [0] forward, [1] inverse.
#include <cmath>
#include <cstdio>

#include "gctp.h"

namespace kwo::gctp {

namespace {

// Radius, centre and false origin of a sphere member.
struct Sph {
  // Until set() has run the radius is 0, and the inverse formulas divide by it, so a direction
  // must be initialised before points go through it. The sine and cosine of lat0 are stored here
  // because the azimuthal and oblated formulas need them for each point.
  double r = 0, lon0 = 0, lat0 = 0, lat1 = 0, fe = 0, fn = 0, sinp = 0, cosp = 1;
  void set(const GctpArgs &g) {
    r = g.r;
    lon0 = g.lon0;
    lat0 = g.lat0;
    lat1 = g.lat1;
    fe = g.fe;
    fn = g.fn;
    sinp = std::sin(lat0);
    cosp = std::cos(lat0);
  }
};

// ---- azimuthal projections on the sphere (10, 12, 13, 14) ----
enum AzKind { kStereo, kAzEqd, kGnomonic, kOrtho };
// Indexed by kind, then direction. Setting up the inverse of one projection leaves its forward,
// and the other three projections, as they were.
Sph g_az[4][2];

int az_init(AzKind k, const GctpArgs &g, int dir) {
  g_az[k][dir].set(g);
  return 0;
}

// The four projections differ only in ksp, the factor that turns the direction cosines into plane
// distance; g is the cosine of the angular distance from the centre. Stereographic example: centre
// on the equator, point on the equator 90 degrees east, so g = 0, ksp = 2 and x = 2r plus the
// false easting. A refused point returns its code before x and y are written.
int az_forward(AzKind k, double lon, double lat, double *x, double *y) {
  const Sph &s = g_az[k][0];
  const double dl = GctpAdjustLon(lon - s.lon0), sp = std::sin(lat), cp = std::cos(lat), cl = std::cos(dl);
  const double g = s.sinp * sp + s.cosp * cp * cl;
  double ksp = 1;
  switch (k) {
    case kStereo:
      // At the point opposite the centre g is -1 and the divisor 1 + g vanishes.
      if (std::fabs(1.0 + g) <= kEps) {
        GctpReportError("Point projects into infinity", "ster-for");
        return 103;
      }
      ksp = 2.0 / (1.0 + g);
      break;
    case kAzEqd:
      // Both ends of the range need care, because z / sin(z) is 0/0 at the centre and unbounded at
      // the opposite point.
      if (std::fabs(std::fabs(g) - 1.0) < kEps) {
        // The opposite point is drawn as a whole circle of radius pi times r, so no single x, y
        // exists; the message gives that radius.
        if (g < 0) {
          char msg[96];
          std::snprintf(msg, sizeof msg, "Point projects into a circle of radius = %12.2lf", kPi * s.r);
          GctpReportError(msg, "azim-for");
          return 123;
        }
        // The limit of z / sin(z) as z goes to 0.
        ksp = 1;
      } else {
        const double z = std::acos(g);
        ksp = z / std::sin(z);
      }
      break;
    case kGnomonic:
      // A ray from the sphere's centre meets the tangent plane only for points less than 90
      // degrees from the projection centre, that is for g above 0.
      if (g <= 0) {
        GctpReportError("Point projects into infinity", "gnomfor-conv");
        return 133;
      }
      ksp = 1.0 / g;
      break;
    case kOrtho:
      // The far hemisphere is refused, while the horizon itself is kept within kEps. A NaN g fails
      // both inner tests and is refused as well. ksp stays 1 for accepted points.
      if (!(g > 0 || std::fabs(g) <= kEps)) {
        GctpReportError("Point can not be projected", "orth-for");
        return 143;
      }
      break;
  }
  *x = s.r * ksp * cp * std::sin(dl) + s.fe;
  *y = s.r * ksp * (s.cosp * sp - s.sinp * cp * cl) + s.fn;
  return 0;
}

// Turns the plane distance rho into the angular distance z by the rule of the kind, then solves
// the same spherical triangle for all four. It undoes the forward example: stereographic rho = 2r
// gives z = 2 atan(1), which is 90 degrees. Stereographic and gnomonic need no range test, since
// atan accepts any rho.
int az_inverse(AzKind k, double x, double y, double *lon, double *lat) {
  const Sph &s = g_az[k][1];
  x -= s.fe;
  y -= s.fn;
  const double rho = std::sqrt(x * x + y * y);
  double z = 0;
  switch (k) {
    case kStereo: z = 2.0 * std::atan(rho / (2.0 * s.r)); break;
    case kAzEqd:
      // The whole sphere fits in a circle of radius pi times r, so nothing lies beyond it.
      if (rho > kPi * s.r) {
        GctpReportError("Input data error", "azim-inv");
        return 125;
      }
      z = rho / s.r;
      break;
    case kGnomonic: z = std::atan(rho / s.r); break;
    case kOrtho:
      // The map ends at the radius. The small slack lets points on the rim through despite
      // rounding, and the clamped arc sine then has to take a ratio just above 1.
      if (rho > s.r + 1e-7) {
        GctpReportError("Input data error", "orth-inv");
        return 145;
      }
      z = GctpClampedAsin(rho / s.r);
      break;
  }
  const double sz = std::sin(z), cz = std::cos(z);
  *lon = s.lon0;
  // At the centre the bearing is undefined and the next formula would divide by rho. The centre
  // itself is the answer, with the longitude already set to lon0.
  if (rho <= kEps) {
    *lat = s.lat0;
    return 0;
  }
  const double arg = cz * s.sinp + y * sz * s.cosp / rho;
  *lat = k == kStereo ? std::asin(arg) : GctpClampedAsin(arg);
  // With the centre at a pole the bearing in the plane is the longitude difference itself. The
  // general formula below multiplies both atan2 arguments by quantities that vanish with cosp, so
  // it can't be used here.
  if (std::fabs(std::fabs(s.lat0) - kHalfPi) <= kEps) {
    *lon = s.lat0 >= 0 ? GctpAdjustLon(s.lon0 + std::atan2(x, -y)) : GctpAdjustLon(s.lon0 - std::atan2(-x, y));
    return 0;
  }
  // c is cos(lat0) cos(lat) cos(dl). When it and x are both about 0 the angle has no meaning, and
  // the longitude keeps the lon0 stored above.
  const double c = cz - s.sinp * std::sin(*lat);
  if (std::fabs(c) < kEps && std::fabs(x) < kEps) return 0;
  *lon = GctpAdjustLon(s.lon0 + std::atan2(x * sz * s.cosp, c * rho));
  return 0;
}

// ---- Lambert azimuthal equal-area on the ellipsoid (11) ----
struct Laea {
  // qp is the authalic q at the pole, sinb1 and cosb1 belong to the authalic latitude of the
  // centre, rq is the radius of the sphere of equal area, and d balances the scale between x and y
  // at the centre.
  double a = 0, es = 0, e = 0, fe = 0, fn = 0, lon0 = 0, qp = 0, sinb1 = 0, cosb1 = 0, rq = 0, d = 0;
  int polar = 0;  // 1 north, -1 south, 0 oblique
};
Laea g_laea[2];

// Series in the squared eccentricity that takes an authalic latitude back to the geodetic one.
// With es = 0 the added terms vanish and beta is returned unchanged.
double authalic_lat(double es, double beta) {
  const double e4 = es * es, e6 = e4 * es;
  return beta + (es / 3.0 + 31.0 * e4 / 180.0 + 517.0 * e6 / 5040.0) * std::sin(2.0 * beta) +
         (23.0 * e4 / 360.0 + 251.0 * e6 / 3780.0) * std::sin(4.0 * beta) + (761.0 * e6 / 45360.0) * std::sin(6.0 * beta);
}

// Reduces the ellipsoid to a sphere of equal area: the ratio of q at the centre to q at the pole
// is the sine of the centre's authalic latitude, from which the remaining constants follow.
int laea_init(const GctpArgs &g, int dir) {
  Laea &s = g_laea[dir];
  s.a = g.a;
  const double t = g.b / g.a;
  s.es = 1.0 - t * t;
  s.e = std::sqrt(s.es);
  s.fe = g.fe;
  s.fn = g.fn;
  s.lon0 = g.lon0;
  s.qp = GctpQsfn(s.e, 1.0);
  const double sp1 = std::sin(g.lat0);
  double sb = GctpQsfn(s.e, sp1) / s.qp;
  // Rounding can carry the ratio just past 1, and the square root for cosb1 would then be NaN.
  if (sb > 1) sb = 1;
  if (sb < -1) sb = -1;
  s.sinb1 = sb;
  s.cosb1 = std::sqrt(1.0 - sb * sb);
  s.rq = s.a * std::sqrt(s.qp / 2.0);
  // At a pole cosb1 is 0 and the quotient has no value. The 0 stored instead is harmless there
  // because the polar branches of both directions don't read d.
  s.d = s.cosb1 != 0 ? GctpMsfn(s.e, sp1, std::cos(g.lat0)) / s.cosb1 : 0.0;
  // The comparison is exact: the sine of the double nearest to 90 degrees rounds to 1. A centre
  // slightly off the pole whose sine is below 1 goes through the oblique formulas.
  s.polar = sp1 == 1.0 ? 1 : (sp1 == -1.0 ? -1 : 0);
  return 0;
}

// Polar centres use the distance from the pole directly; oblique ones go through the authalic
// latitude, with sb and cb as its sine and cosine.
int laea_for(double lon, double lat, double *x, double *y) {
  const Laea &s = g_laea[0];
  const double dl = GctpAdjustLon(lon - s.lon0), q = GctpQsfn(s.e, std::sin(lat));
  if (s.polar) {
    const double v = s.qp - s.polar * q;
    // At the pole itself q equals qp, and rounding may leave v a little below 0; it then counts as
    // the pole.
    const double rho = v > 0 ? s.a * std::sqrt(v) : 0.0;
    *x = rho * std::sin(dl) + s.fe;
    *y = -s.polar * rho * std::cos(dl) + s.fn;
    return 0;
  }
  const double sb = q / s.qp, cb = std::sqrt(std::fmax(0.0, 1.0 - sb * sb));
  // bp is 1 plus the cosine of the angular distance from the centre on the authalic sphere, so it
  // runs from 2 at the centre down to 0 at the opposite point.
  const double bp = 1.0 + s.sinb1 * sb + s.cosb1 * cb * std::cos(dl);
  // The opposite point corresponds to a whole circle. One point due east of the centre, at
  // distance 2a, stands for it, and the call succeeds instead of reporting an error.
  if (bp <= 0) {
    *x = 2.0 * s.a + s.fe;
    *y = s.fn;
    return 0;
  }
  const double f = std::sqrt(2.0 / bp);
  *x = s.a * f * s.d * cb * std::sin(dl) + s.fe;
  *y = (s.rq * s.rq / s.a) * f / s.d * (s.cosb1 * sb - s.sinb1 * cb * std::cos(dl)) + s.fn;
  return 0;
}

// Recovers the authalic latitude beta first and converts it to the geodetic latitude at the end.
// The two early returns of the polar case set the latitude themselves, since they need no
// conversion.
int laea_inv(double x, double y, double *lon, double *lat) {
  const Laea &s = g_laea[1];
  x -= s.fe;
  y -= s.fn;
  double beta;
  if (s.polar) {
    // At the pole atan2 would be given two zeros, so the longitude is fixed to lon0.
    if (x == 0 && y == 0) {
      *lon = s.lon0;
      *lat = s.polar * kHalfPi;
      return 0;
    }
    const double rho2 = x * x + y * y;
    // The ellipsoidal expression below divides by 2e, which is 0/0 on a sphere, hence the separate
    // formula for a tiny eccentricity.
    if (s.e <= 1e-7) {
      // Sphere: rho = 2a sin((pi/2 -+ lat)/2).
      *lat = s.polar * (kHalfPi - 2.0 * GctpClampedAsin(std::sqrt(rho2) / (2.0 * s.a)));
      *lon = GctpAdjustLon(std::atan2(x, -s.polar * y) + s.lon0);
      return 0;
    }
    // The bracket with the logarithm is qp written out, so this solves the forward's rho squared =
    // a squared times (qp minus q), with q's sign turned for the south pole.
    beta = s.polar * GctpClampedAsin(
                         1.0 - rho2 / (s.a * s.a * (1.0 - (1.0 - s.es) * std::log((1.0 - s.e) / (1.0 + s.e)) / (2.0 * s.e))));
    *lon = GctpAdjustLon(std::atan2(x, -s.polar * y) + s.lon0);
  } else {
    // The forward's D carries the factor Rq/a into x and out of y; the
    // inverse undoes both with D·a/Rq, so the point comes back.
    const double dd = s.d * s.a / s.rq;
    const double xx = x / dd, yy = dd * y, rho = std::sqrt(xx * xx + yy * yy);
    // The formulas inside divide by rho; at the centre beta is simply the centre's authalic
    // latitude.
    if (rho != 0) {
      // The forward distance is a chord, 2 rq sin(c/2), so c is the angular distance from the
      // centre.
      const double c = 2.0 * GctpClampedAsin(rho / (2.0 * s.rq)), sc = std::sin(c), cc = std::cos(c);
      beta = GctpClampedAsin(cc * s.sinb1 + yy * sc * s.cosb1 / rho);
      *lon = GctpAdjustLon(std::atan2(xx * sc, rho * s.cosb1 * cc - yy * s.sinb1 * sc) + s.lon0);
    } else {
      beta = std::asin(s.sinb1);
      *lon = s.lon0;
    }
  }
  *lat = authalic_lat(s.es, beta);
  return 0;
}

// ---- general vertical near-side perspective on the ellipsoid (15) ----
struct Gvnsp {
  // p is the distance of the perspective point from the ellipsoid's centre in units of a; b and d
  // are its parts along the vertical of the projection centre and along the meridian there. h
  // keeps the unit of a.
  double a = 0, es = 0, h = 0, lon0 = 0, lat1 = 0, fe = 0, fn = 0, p = 0, b = 0, d = 0, sinp1 = 0, cosp1 = 0;
};
Gvnsp g_gv[2];

// Finds p and the geocentric latitude phig of the perspective point by repeated substitution,
// because each depends on the other. The latitude of the centre comes from lat0 and is kept as
// lat1.
int gvnsp_init(const GctpArgs &g, int dir) {
  Gvnsp &s = g_gv[dir];
  s.a = g.a;
  const double t = g.b / g.a;
  s.es = 1.0 - t * t;
  s.h = g.h;
  s.lon0 = g.lon0;
  s.lat1 = g.lat0;
  s.fe = g.fe;
  s.fn = g.fn;
  s.sinp1 = std::sin(s.lat1);
  s.cosp1 = std::cos(s.lat1);
  // Radius of curvature in the prime vertical at the centre; on a sphere it is a.
  const double n1 = s.a / std::sqrt(1.0 - s.es * s.sinp1 * s.sinp1);
  double phig = s.lat1, prev = 1.0, p = 1.0;
  // On a sphere phig stays at lat1, so the first pass already gives p = 1 + h/a and the second
  // confirms it. If 20 passes don't settle, the last value is used without an error.
  for (int i = 0; i < 20; i++) {
    p = (s.cosp1 / std::cos(phig)) * (n1 + s.h) / s.a;
    phig = s.lat1 - std::asin(n1 * s.es * s.sinp1 * s.cosp1 / (p * s.a));
    if (std::fabs(p - prev) < kEps) break;
    prev = p;
  }
  s.p = p;
  s.b = p * std::cos(s.lat1 - phig);
  s.d = p * std::sin(s.lat1 - phig);
  return 0;
}

// The ray from the perspective point through the plane point (x, y) meets
// the ellipsoid where the point is; 0 when it misses.
int gvnsp_solve(const Gvnsp &s, double x, double y, double *lon, double *lat) {
  // Frame of the centre: u up, e east, v north, in units of a.
  const double su = s.b, sv = -s.d, du = -1.0, de = x / s.h, dv = y / s.h;
  // Turns the starting point and the direction of the ray from the local frame to Earth axes: x
  // through the equator at the central meridian, z through the north pole. The start has no y part
  // because the perspective point lies in the plane of the central meridian.
  const double ox = s.cosp1 * su - s.sinp1 * sv, oz = s.sinp1 * su + s.cosp1 * sv;
  const double dx = s.cosp1 * du - s.sinp1 * dv, dy = de, dz = s.sinp1 * du + s.cosp1 * dv;
  // w is the squared axis ratio a/b, which makes the surface x² + y² + w z² = 1. Putting the ray
  // into it gives the quadratic in t whose coefficients follow, with qb as half the linear one.
  const double w = 1.0 / (1.0 - s.es);
  const double qa = dx * dx + dy * dy + w * dz * dz, qb = ox * dx + w * oz * dz, qc = ox * ox + w * oz * oz - 1.0;
  const double disc = qb * qb - qa * qc;
  // No real root means that the ray passes beside the ellipsoid. lon and lat are left unwritten.
  if (disc < 0) return 0;
  // The smaller root is the first hit, on the side facing the perspective point. Sphere with h =
  // a, centre on the equator, x = y = 0: the start is 2, qa = 1, qb = -2, qc = 3, so t = 1 and the
  // hit is at 1, on the surface below.
  const double t = (-qb - std::sqrt(disc)) / qa;
  const double px = ox + t * dx, py = t * dy, pz = oz + t * dz;
  *lat = std::atan2(w * pz, std::sqrt(px * px + py * py));
  *lon = GctpAdjustLon(s.lon0 + std::atan2(py, px));
  return 1;
}

// Takes the constants as an argument and works without the false origin until the end, because
// gvnsp_solve expects plane coordinates measured from the centre.
int gvnsp_forward_with(const Gvnsp &s, double lon, double lat, double *x, double *y) {
  const double dl = GctpAdjustLon(lon - s.lon0), sp = std::sin(lat), cp = std::cos(lat), cl = std::cos(dl);
  const double n = s.a / std::sqrt(1.0 - s.es * sp * sp);
  // c and ap are the point's height above the equator plane and its distance from the axis, in
  // units of a.
  const double c = (n / s.a) * (1.0 - s.es) * sp, ap = (n / s.a) * cp;
  // The divisor is the depth of the point below the perspective point, measured along the vertical
  // of the centre; dividing h by it scales the offsets onto the plane.
  const double k = s.h / (s.b - s.sinp1 * c - s.cosp1 * ap * cl);
  const double xx = k * ap * std::sin(dl), yy = k * (s.cosp1 * c + s.d - s.sinp1 * ap * cl);
  // Exact horizon test for a sphere: the cosine of the angular distance must reach 1/p. With h =
  // a, p is 2 and points up to 60 degrees from the centre are seen.
  bool ok = 1.0 / s.p <= s.cosp1 * cp * cl + s.sinp1 * sp;
  // On the ellipsoid the spherical test can refuse points near the rim that are in view. Such a
  // point is accepted if the ray through its image comes back to the same longitude and latitude;
  // for a hidden point the ray hits the near side first and answers a different place.
  if (!ok && s.es != 0) {
    double lo, la;
    ok = gvnsp_solve(s, xx, yy, &lo, &la) && std::fabs(GctpAdjustLon(lo - lon)) <= kEps && std::fabs(la - lat) <= kEps;
  }
  if (!ok) {
    GctpReportError("Point cannot be projected", "gvnsp-for");
    return 153;
  }
  *x = xx + s.fe;
  *y = yy + s.fn;
  return 0;
}

int gvnsp_for(double lon, double lat, double *x, double *y) { return gvnsp_forward_with(g_gv[0], lon, lat, x, y); }

// Removes the false origin before the ray is solved; lon and lat stay unwritten when it misses.
int gvnsp_inv(double x, double y, double *lon, double *lat) {
  const Gvnsp &s = g_gv[1];
  if (!gvnsp_solve(s, x - s.fe, y - s.fn, lon, lat)) {
    GctpReportError("Point cannot be projected", "gvnsp-inv");
    return 155;
  }
  return 0;
}

// ---- geostationary fixed grid (33) ----
struct Geos {
  // hh is the distance of the viewpoint from the Earth's centre, ab2 and ba2 are the squared axis
  // ratios a/b and b/a, and es is the squared eccentricity.
  double a = 0, h = 0, hh = 0, ab2 = 0, ba2 = 0, es = 0, b = 0, lon0 = 0, fe = 0, fn = 0;
};
Geos g_geos[2];

int geos_init(const GctpArgs &g, int dir) {
  Geos &s = g_geos[dir];
  s.a = g.a;
  s.b = g.b;
  s.h = g.h;
  // The height is counted from the surface at the equator, so the equatorial radius is added.
  s.hh = g.a + g.h;
  s.ab2 = (g.a / g.b) * (g.a / g.b);
  s.ba2 = (g.b / g.a) * (g.b / g.a);
  s.es = 1.0 - s.ba2;
  s.lon0 = g.lon0;
  s.fe = g.fe;
  s.fn = g.fn;
  return 0;
}

// Builds the vector from the viewpoint to the surface point and answers its two viewing angles. x
// and y are therefore radians, not lengths, and the false origin is added in the same unit.
int geos_for(double lon, double lat, double *x, double *y) {
  const Geos &s = g_geos[0];
  // pc is the geocentric latitude; rc on the next line is the distance from the Earth's centre at
  // that latitude, equal to a on the equator.
  const double dl = GctpAdjustLon(lon - s.lon0), pc = std::atan(s.ba2 * std::tan(lat)), cpc = std::cos(pc);
  const double rc = s.b / std::sqrt(1.0 - s.es * cpc * cpc);
  const double sx = s.hh - rc * cpc * std::cos(dl), sy = -rc * cpc * std::sin(dl), sz = rc * std::sin(pc);
  // Refuses points behind the horizon. On the equator below the viewpoint sx = h, and hh times a
  // is not below 0, so it passes; on the far side sx = hh + a, the left side is -hh times a, and
  // it is refused.
  if (s.hh * (s.hh - sx) < sy * sy + s.ab2 * sz * sz) {
    GctpReportError("Point cannot be projected", "goesr-for");
    return 1;
  }
  *x = std::asin(-sy / std::sqrt(sx * sx + sy * sy + sz * sz)) + s.fe;
  *y = std::atan2(sz, sx) + s.fn;
  return 0;
}

// Follows the line of sight given by the two angles until it meets the ellipsoid, a quadratic in
// the distance rs.
int geos_inv(double x, double y, double *lon, double *lat) {
  const Geos &s = g_geos[1];
  const double X = x - s.fe, Y = y - s.fn, cx = std::cos(X), sxx = std::sin(X), cy = std::cos(Y), syy = std::sin(Y);
  const double A = sxx * sxx + cx * cx * (cy * cy + s.ab2 * syy * syy);
  const double B = -2.0 * s.hh * cx * cy, C = s.hh * s.hh - s.a * s.a;
  const double disc = B * B - 4.0 * A * C;
  if (disc < 0) {
    GctpReportError("Point cannot be projected", "gvnsp-inv");
    return 1;
  }
  // The smaller root is the near side. Looking straight down, A = 1, B = -2 hh and the root of
  // disc is 2a, so rs = hh - a = h.
  const double rs = (-B - std::sqrt(disc)) / (2.0 * A);
  const double sx = rs * cx * cy, sy = -rs * sxx, sz = rs * cx * syy;
  *lat = std::atan2(s.ab2 * sz, std::sqrt((s.hh - sx) * (s.hh - sx) + sy * sy));
  *lon = GctpAdjustLon(s.lon0 - std::atan2(sy, s.hh - sx));
  return 0;
}

// ---- world projections on the sphere ----
Sph g_sin[2], g_equi[2], g_mill[2], g_vdg[2], g_moll[2], g_ham[2], g_wiv[2], g_wvii[2];

constexpr double kMollX = 0.900316316158, kMollY = 1.4142135623731;

// θ of θ + sin θ = c·sin φ by Newton steps from θ = φ; false after
// `limit` steps without a step below ε.
bool newton_theta(double lat, double c, int limit, double *theta) {
  // Callers use half of the result, as theta is twice the auxiliary angle in which the inverse
  // functions work. At latitude 0 the first step is 0 and the answer is 0 at once.
  double t = lat;
  const double target = c * std::sin(lat);
  for (int i = 0; i < limit; i++) {
    // The divisor tends to 0 as t nears pi, which is where Mollweide's pole lies, so the steps
    // shrink slowly there. That is why callers give a limit and treat running out of steps as an
    // error; theta is then not written.
    const double d = -(t + std::sin(t) - target) / (1.0 + std::cos(t));
    t += d;
    if (std::fabs(d) < kEps) {
      *theta = t;
      return true;
    }
  }
  return false;
}

int sin_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_sin[0];
  *x = s.r * GctpAdjustLon(lon - s.lon0) * std::cos(lat) + s.fe;
  *y = s.r * lat + s.fn;
  return 0;
}

// The latitude comes from y alone. At a pole the parallel has shrunk to a point and cos(phi) can't
// be a divisor, so the central meridian is answered.
int sin_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_sin[1];
  const double phi = (y - s.fn) / s.r;
  // This limit has no tolerance, unlike the one in equi_inv.
  if (std::fabs(phi) > kHalfPi) {
    GctpReportError("Input data error", "sinusoidal-inverse");
    return 164;
  }
  *lat = phi;
  *lon = std::fabs(std::fabs(phi) - kHalfPi) <= kEps ? s.lon0
                                                      : GctpAdjustLon(s.lon0 + (x - s.fe) / (s.r * std::cos(phi)));
  return 0;
}

// lat1 is the parallel drawn at true scale; its cosine squeezes the longitudes by the same factor
// at any latitude.
int equi_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_equi[0];
  *x = s.r * GctpAdjustLon(lon - s.lon0) * std::cos(s.lat1) + s.fe;
  *y = s.r * lat + s.fn;
  return 0;
}

int equi_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_equi[1];
  double phi = (y - s.fn) / s.r;
  if (std::fabs(phi) > kHalfPi + kEps) {
    GctpReportError("Input data error", "equi-inv");
    return 174;
  }
  // A y within kEps past the pole counts as rounding and is pulled back to exactly 90 degrees.
  if (std::fabs(phi) > kHalfPi) phi = GctpSign(phi) * kHalfPi;
  *lat = phi;
  *lon = GctpAdjustLon(s.lon0 + (x - s.fe) / (s.r * std::cos(s.lat1)));
  return 0;
}

// Mercator's formula at 0.8 of the latitude, stretched back by 1.25, which keeps the poles finite:
// at 90 degrees the tangent is that of 81 degrees, about 6.314, so y is about 2.303 r.
int mill_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_mill[0];
  *x = s.r * GctpAdjustLon(lon - s.lon0) + s.fe;
  *y = 1.25 * s.r * std::log(std::tan(kPi / 4.0 + lat / 2.5)) + s.fn;
  return 0;
}

int mill_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_mill[1];
  *lon = GctpAdjustLon(s.lon0 + (x - s.fe) / s.r);
  *lat = 2.5 * (std::atan(std::exp((y - s.fn) / (1.25 * s.r))) - kPi / 4.0);
  return 0;
}

// The general formula breaks down on the equator, on the central meridian and at the poles, so
// those are settled first.
int vdg_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_vdg[0];
  const double dl = GctpAdjustLon(lon - s.lon0);
  // On the equator theta is 0 and 2 / st would divide by 0; x is simply the arc length.
  if (std::fabs(lat) <= kEps) {
    *x = s.r * dl + s.fe;
    *y = s.fn;
    return 0;
  }
  const double theta = GctpClampedAsin(2.0 * std::fabs(lat / kPi));
  // On the central meridian pi / dl has no value, and at the poles g becomes 0/0. For a pole theta
  // is 90 degrees, so y is pi times r, the top of the bounding circle.
  if (std::fabs(dl) <= kEps || std::fabs(std::fabs(lat) - kHalfPi) <= kEps) {
    *x = s.fe;
    *y = s.fn + GctpSign(lat) * kPi * s.r * std::tan(theta / 2.0);
    return 0;
  }
  const double al = 0.5 * std::fabs(kPi / dl - dl / kPi), asq = al * al;
  const double st = std::sin(theta), ct = std::cos(theta);
  const double g = ct / (st + ct - 1.0), p = g * (2.0 / st - 1.0), psq = p * p;
  // con is the size of x without its sign, taken from the intersection of the meridian and
  // parallel circles; the sign comes back from dl.
  const double con = kPi * s.r * (al * (g - psq) + std::sqrt(asq * (g - psq) * (g - psq) - (psq + asq) * (g * g - psq))) /
                     (psq + asq);
  *x = GctpSign(dl) * con + s.fe;
  // y follows from the meridian's circle at this x. Rounding can make the radicand slightly
  // negative near the equator, so it is held at 0.
  const double cy = std::fabs(con / (kPi * s.r));
  *y = GctpSign(lat) * kPi * s.r * std::sqrt(std::fmax(0.0, 1.0 - cy * cy - 2.0 * al * cy)) + s.fn;
  return 0;
}

// The latitude is a root of a cubic, found by the trigonometric method, and the longitude then
// follows from a quadratic. Coordinates are first scaled so that the bounding circle has radius 1.
int vdg_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_vdg[1];
  const double xx = (x - s.fe) / (kPi * s.r), yy = (y - s.fn) / (kPi * s.r), xys = xx * xx + yy * yy;
  const double c1 = -std::fabs(yy) * (1.0 + xys), c2 = c1 - 2.0 * yy * yy + xx * xx;
  const double c3 = -2.0 * c1 + 1.0 + 2.0 * yy * yy + xys * xys;
  const double d = yy * yy / c3 + (2.0 * c2 * c2 * c2 / (c3 * c3 * c3) - 9.0 * c1 * c2 / (c3 * c3)) / 27.0;
  const double a1 = (c1 - c2 * c2 / (3.0 * c3)) / c3, m1 = 2.0 * std::sqrt(std::fmax(0.0, -a1 / 3.0));
  // At the map's centre a1 and m1 are both 0; con = 0 avoids the 0/0, and the latitude still comes
  // out as 0 because it is multiplied by m1 and c2.
  double con = m1 != 0 ? 3.0 * d / (a1 * m1) : 0.0;
  // Rounding past 1 would make the arc cosine NaN.
  if (con > 1) con = 1;
  if (con < -1) con = -1;
  const double th1 = std::acos(con) / 3.0;
  *lat = GctpSign(yy) * kPi * (-m1 * std::cos(th1 + kPi / 3.0) - c2 / (3.0 * c3));
  // The longitude formula divides by xx, so the central meridian is answered directly.
  if (std::fabs(xx) < kEps) {
    *lon = s.lon0;
    return 0;
  }
  *lon = GctpAdjustLon(
      s.lon0 + kPi * (xys - 1.0 + std::sqrt(1.0 + 2.0 * (xx * xx - yy * yy) + xys * xys)) / (2.0 * xx));
  return 0;
}

int moll_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_moll[0];
  double dl = GctpAdjustLon(lon - s.lon0), theta;
  if (!newton_theta(lat, kPi, 51, &theta)) {
    GctpReportError("Iteration failed to converge", "Mollweide-forward");
    return 241;
  }
  // Meridians meet at the poles, so x is put exactly on the centre there, whatever small error the
  // iteration leaves in theta.
  if (kHalfPi - std::fabs(lat) < kEps) dl = 0;
  *x = kMollX * s.r * dl * std::cos(theta / 2.0) + s.fe;
  *y = kMollY * s.r * std::sin(theta / 2.0) + s.fn;
  return 0;
}

int moll_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_moll[1];
  double arg = (y - s.fn) / (kMollY * s.r);
  // Keeps theta short of 90 degrees, so the division by cos(theta) on the line after stays finite.
  // A y beyond the map is drawn in to the pole by the same step.
  if (std::fabs(arg) > 0.999999999999) arg = GctpSign(arg) * 0.999999999999;
  const double theta = std::asin(arg);
  double l = GctpAdjustLon(s.lon0 + (x - s.fe) / (kMollX * s.r * std::cos(theta)));
  if (l < -kPi) l = -kPi;
  if (l > kPi) l = kPi;
  *lon = l;
  double a2 = (2.0 * theta + std::sin(2.0 * theta)) / kPi;
  // At the limit the sum divided by pi may pass 1 by rounding, which the plain arc sine would not
  // take.
  if (std::fabs(a2) > 1) a2 = GctpSign(a2);
  *lat = std::asin(a2);
  return 0;
}

// Lambert's equal-area formula at half the longitude, with x doubled afterwards so that the whole
// sphere fits. On the equator at 180 degrees the cosine is 0, f is 1.414213562 r and x is about
// 2.828 r.
int ham_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_ham[0];
  const double dl = GctpAdjustLon(lon - s.lon0), cp = std::cos(lat);
  const double f = 1.414213562 * s.r / std::sqrt(1.0 + cp * std::cos(dl / 2.0));
  *x = 2.0 * f * cp * std::sin(dl / 2.0) + s.fe;
  *y = f * std::sin(lat) + s.fn;
  return 0;
}

int ham_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_ham[1];
  x -= s.fe;
  y -= s.fn;
  // z is 0 for points outside the bounding ellipse, where the radicand would be negative. For the
  // forward's example, x of 2.828 r, the atan2 arguments are 2 r² and 0, which gives 90 degrees,
  // doubled to 180.
  const double r2 = s.r * s.r, z = std::sqrt(std::fmax(0.0, 4.0 * r2 - x * x / 4.0 - y * y));
  *lon = GctpAdjustLon(s.lon0 + 2.0 * std::atan2(x * z / 2.0, 2.0 * r2 - x * x / 4.0 - y * y));
  *lat = GctpClampedAsin(y * z / (2.0 * r2));
  return 0;
}

// The same iteration as Mollweide's but with another constant, which changes how the parallels are
// spaced and leaves the poles as lines.
int wiv_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_wiv[0];
  double theta;
  if (!newton_theta(lat, 2.9604205062, 31, &theta)) {
    GctpReportError("Iteration failed to converge", "wagneriv-forward");
    return 281;
  }
  *x = 0.8631 * s.r * GctpAdjustLon(lon - s.lon0) * std::cos(theta / 2.0) + s.fe;
  *y = 1.56548 * s.r * std::sin(theta / 2.0) + s.fn;
  return 0;
}

// No iteration is needed in this direction: theta, here half of the forward's, comes straight from
// y, and the latitude from theta.
int wiv_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_wiv[1];
  const double theta = std::asin((y - s.fn) / (1.56548 * s.r));
  *lon = GctpAdjustLon(s.lon0 + (x - s.fe) / (0.8631 * s.r * std::cos(theta)));
  *lat = std::asin((2.0 * theta + std::sin(2.0 * theta)) / 2.9604205062);
  return 0;
}

// Works on an auxiliary sphere where the longitude is a third and the sine of the latitude is
// scaled by 0.90631. c0 therefore stays above 0.42 even at the poles, which become curved lines
// rather than points.
int wvii_for(double lon, double lat, double *x, double *y) {
  const Sph &s = g_wvii[0];
  const double dl = GctpAdjustLon(lon - s.lon0), sv = 0.90631 * std::sin(lat), c0 = std::sqrt(1.0 - sv * sv);
  const double c1 = std::sqrt(2.0 / (1.0 + c0 * std::cos(dl / 3.0)));
  *x = 2.66723 * s.r * c0 * c1 * std::sin(dl / 3.0) + s.fe;
  *y = 1.24104 * s.r * sv * c1 + s.fn;
  return 0;
}

int wvii_inv(double x, double y, double *lon, double *lat) {
  const Sph &s = g_wvii[1];
  x -= s.fe;
  y -= s.fn;
  const double p = std::sqrt((y / 1.24104) * (y / 1.24104) + (x / 2.66723) * (x / 2.66723));
  if (p == 0) {  // the centre: the formula's quotient is 0/0 there
    *lat = 0;
    *lon = s.lon0;
    return 0;
  }
  // The plane distance is a chord, so this is the angular distance on the auxiliary sphere; the
  // longitude found there is multiplied by 3.
  const double c = 2.0 * GctpClampedAsin(p / (2.0 * s.r));
  *lat = GctpClampedAsin(std::sin(c) * y / (1.24104 * 0.90631 * p));
  *lon = GctpAdjustLon(s.lon0 + 3.0 * std::atan2(x * std::tan(c), 2.66723 * p));
  return 0;
}

// ---- Robinson (21) ----
struct Robin : Sph {
  double tx[21] = {}, ty[21] = {};  // entries 1..20: latitudes -5, 0, 5, ..., 90
};
// The tables are filled by rob_init per direction, so they hold zeros until it has run.
Robin g_rob[2];
constexpr double kRobX[19] = {1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600, 0.9427, 0.9216, 0.8962,
                              0.8679, 0.8350, 0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kRobY[19] = {0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720, 0.4340, 0.4958, 0.5571,
                              0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0000};
constexpr double kRobD2R = 0.01745329252;

int rob_init(const GctpArgs &g, int dir) {
  Robin &s = g_rob[dir];
  s.set(g);
  // The row for -5 degrees mirrors the one for 5: the parallel's length is even about the equator,
  // its height odd. It gives the interpolation at the equator a neighbour on both sides.
  s.tx[1] = 0.9986 * 0.9858;
  s.ty[1] = -0.062;
  for (int i = 0; i < 19; i++) {
    s.tx[i + 2] = kRobX[i] * 0.9858;
    s.ty[i + 2] = kRobY[i];
  }
  return 0;
}

// Stirling's interpolation in table f about entry i + 2 at parameter p.
double stirling(const double *f, int i, double p) {
  // A parabola through three neighbouring rows: p = 0 gives f[i + 2] and p = 1 gives f[i + 3]. The
  // largest i used is 17, so f[20] is the last entry read.
  return f[i + 2] + p * (f[i + 3] - f[i + 1]) / 2.0 + p * p * (f[i + 3] - 2.0 * f[i + 2] + f[i + 1]) / 2.0;
}

int rob_for(double lon, double lat, double *x, double *y) {
  const Robin &s = g_rob[0];
  // Latitude counted in table steps of 5 degrees.
  double p = std::fabs(lat) / (5.0 * kRobD2R);
  // The table covers 0 to 90 degrees; a NaN or out-of-range latitude clamps.
  if (!(p <= 18.0)) p = std::isnan(p) ? 0.0 : 18.0;
  // Taking off kEps puts a latitude on a table row at the end of the interval below. At 90 degrees
  // i is 17 and p is 1, which stays inside the table. At 45 degrees i is 8, p is 1, and y is
  // 0.5571 times 90 degrees in radians times r.
  int i = static_cast<int>(p - kEps);
  if (i < 0) i = 0;
  p -= i;
  *x = s.r * stirling(s.tx, i, p) * GctpAdjustLon(lon - s.lon0) + s.fe;
  const double yy = s.r * stirling(s.ty, i, p) * kHalfPi;
  *y = (lat < 0 ? -yy : yy) + s.fn;
  return 0;
}

// Works on the absolute height: a first guess from the table interval, then Newton steps on the
// same interpolation as the forward, and last the longitude from the table of lengths at the
// latitude found.
int rob_inv(double x, double y, double *lon, double *lat) {
  const Robin &s = g_rob[1];
  x -= s.fe;
  y -= s.fn;
  const double yy = 2.0 * y / (kPi * s.r), ay = std::fabs(yy);
  const double fi = ay * 90.0 / 5.0 - kEps;
  // Heights past the pole are refused, and so is NaN, which fails the comparison. It also bounds i
  // to 17, so that the table reads below stay in range.
  if (!(fi < 18.0)) {
    GctpReportError("Too many iterations in inverse", "robinv-conv");
    return 234;
  }
  // The guess assumes evenly spaced parallels and can be too high. A height of 0.5571 gives fi of
  // about 10.03, so i = 10; that row, 0.6176, lies above, t is negative, and the loop steps down
  // to 9, where t is about 0 and the latitude 45 degrees.
  int i = static_cast<int>(fi);
  if (i < 1) i = 1;
  double t = 0;
  // Bracket: step down until the quadratic's parameter is not negative.
  for (;;) {
    const double a = (s.ty[i + 3] - 2.0 * s.ty[i + 2] + s.ty[i + 1]) / 2.0, b = (s.ty[i + 3] - s.ty[i + 1]) / 2.0;
    const double c = s.ty[i + 2] - ay;
    // Where the table rows are evenly spaced the second difference vanishes and the quadratic
    // formula would divide by 0; the straight line is solved instead.
    if (std::fabs(a) > 1e-12) {
      const double disc = std::fmax(0.0, b * b - 4.0 * a * c);
      t = (-b + std::sqrt(disc)) / (2.0 * a);
    } else {
      t = -c / b;
    }
    if (t >= 0 || i <= 1) break;
    i--;
  }
  double deg = 5.0 * (i + t);
  // Newton steps on the forward y.
  for (int n = 0;; n++) {
    double p = deg / 5.0;
    if (p < 0) p = 0;
    if (p > 18) p = 18;
    // Splits the latitude into interval and fraction just as rob_for does, so that both directions
    // interpolate from the same three rows.
    int k = static_cast<int>(p - kEps);
    if (k < 0) k = 0;
    p -= k;
    const double f = stirling(s.ty, k, p) - ay;
    // The tolerance is on the scaled height, where the pole is 1, not on the latitude.
    if (std::fabs(f) <= 1e-5) break;
    if (n >= 75) {
      GctpReportError("Too many iterations in inverse", "robinv-conv");
      return 234;
    }
    // Derivative of the interpolation by p, divided by 5 because deg counts degrees and p counts
    // steps.
    const double df = ((s.ty[k + 3] - s.ty[k + 1]) / 2.0 + p * (s.ty[k + 3] - 2.0 * s.ty[k + 2] + s.ty[k + 1])) / 5.0;
    deg -= f / df;
  }
  double p = std::fabs(deg) / 5.0;
  if (p > 18) p = 18;
  int k = static_cast<int>(p - kEps);
  if (k < 0) k = 0;
  p -= k;
  *lat = (y < 0 ? -deg : deg) * kRobD2R;
  *lon = GctpAdjustLon(s.lon0 + x / (s.r * stirling(s.tx, k, p)));
  return 0;
}

// ---- Goode's homolosine (24) and interrupted Mollweide (26) ----
Sph g_goode[2], g_imoll[2];
// The sinusoidal and Mollweide parts meet at latitude kGoodePhiB. The shift moves the Mollweide
// part towards the equator so that the heights agree: at that latitude its own height is about
// 0.764 r, less 0.053 r gives the sinusoidal 0.711 r.
constexpr double kGoodePhiB = 0.710987989993, kGoodeShift = 0.0528035274542;
constexpr double kL40 = 0.698131700798, kL100 = 1.74532925199, kL20 = 0.349065850399, kL80 = 1.3962634016;
// Central meridians of lobes 1..12 (index 0 unused).
constexpr double kGoodeLc[13] = {0, -1.74532925199, -1.74532925199, 0.523598775598, 0.523598775598,
                                 -2.79252680319, -1.0471975512, -2.79252680319, -1.0471975512,
                                 0.349065850399, 2.44346095279, 0.349065850399, 2.44346095279};
// Tells which formula a lobe uses: true for Mollweide, in the lobes nearer the poles, false for
// sinusoidal.
constexpr bool kGoodeMoll[13] = {false, true, false, true, false, false, false, true, true, false, false, true, true};

// A longitude exactly on a cut belongs to the lobe west of it, so -40 degrees in the north gives
// lobe 1 or 2. In the south the polar lobe is the number of its equatorial neighbour plus 2: 5 and
// 7, 6 and 8, 9 and 11, 10 and 12.
int goode_lobe(double lon, double lat) {
  if (lat >= kGoodePhiB) return lon <= -kL40 ? 1 : 3;
  if (lat >= 0) return lon <= -kL40 ? 2 : 4;
  const bool moll = lat < -kGoodePhiB;
  int base;
  if (lon <= -kL100)
    base = 5;
  else if (lon <= -kL20)
    base = 6;
  else if (lon <= kL80)
    base = 9;
  else
    base = 10;
  return moll ? base + 2 : base;
}

// Only the radius is read from the stored constants; the lobes bring their own central meridians,
// so lon0 and the false origin have no effect. Each lobe is placed at r times its meridian, which
// makes the equator continuous.
int goode_for(double lon, double lat, double *x, double *y) {
  const double r = g_goode[0].r;
  const int lobe = goode_lobe(lon, lat);
  const double lc = kGoodeLc[lobe];
  if (!kGoodeMoll[lobe]) {
    *x = r * GctpAdjustLon(lon - lc) * std::cos(lat) + r * lc;
    *y = r * lat;
    return 0;
  }
  double theta;
  if (!newton_theta(lat, kPi, 51, &theta)) {
    GctpReportError("Iteration failed to converge", "goode-forward");
    return 251;
  }
  const double dl = kHalfPi - std::fabs(lat) < kEps ? 0.0 : GctpAdjustLon(lon - lc);
  *x = kMollX * r * dl * std::cos(theta / 2.0) + r * lc;
  *y = r * (kMollY * std::sin(theta / 2.0) - kGoodeShift * GctpSign(lat));
  return 0;
}

// Picks the lobe from the plane position with the forward's limits multiplied by r, inverts it,
// then checks that the longitude belongs to that lobe. The answer -2 marks a point in a gap
// between lobes or off the map; unlike 252 it is given without an error message.
int goode_inv(double x, double y, double *lon, double *lat) {
  const double r = g_goode[1].r;
  int lobe;
  if (y >= r * kGoodePhiB)
    lobe = x <= -r * kL40 ? 1 : 3;
  else if (y >= 0)
    lobe = x <= -r * kL40 ? 2 : 4;
  else {
    const int base = x <= -r * kL100 ? 5 : (x <= -r * kL20 ? 6 : (x <= r * kL80 ? 9 : 10));
    lobe = y < -r * kGoodePhiB ? base + 2 : base;
  }
  const double lc = kGoodeLc[lobe];
  double l, phi;
  if (kGoodeMoll[lobe]) {
    // Takes back the shift before Mollweide's inverse is applied.
    const double sv = (y + kGoodeShift * r * GctpSign(y)) / (kMollY * r);
    if (std::fabs(sv) > 1) return -2;
    const double theta = std::asin(sv);
    l = lc + (x - r * lc) / (kMollX * r * std::cos(theta));
    if (l < -(kPi + kEps)) return -2;
    const double a2 = (2.0 * theta + std::sin(2.0 * theta)) / kPi;
    if (std::fabs(a2) > 1) return -2;
    phi = std::asin(a2);
  } else {
    phi = y / r;
    if (std::fabs(phi) > kHalfPi) {
      GctpReportError("Input data error", "goode-inverse");
      return 252;
    }
    l = std::fabs(std::fabs(phi) - kHalfPi) <= kEps ? lc : GctpAdjustLon(lc + (x - r * lc) / (r * std::cos(phi)));
  }
  // Longitude 180 degrees lies on both edges of the map. The sign of x decides which one is meant,
  // as otherwise a point on the east edge could come out as -180 and fail the band test.
  if ((std::fabs(l - kPi) <= kEps && x < 0) || (std::fabs(l + kPi) <= kEps && x > 0)) l = -l;
  // The longitude bands of the lobes, widened at the map's edges.
  const double west = -(kPi + kEps), east = kPi + kEps;
  // Lobes at the map's edge keep one of these widened limits, so rounding at 180 degrees does not
  // reject them.
  double lo = west, hi = east;
  switch (lobe) {
    case 1: case 2: hi = -kL40; break;
    case 3: case 4: lo = -kL40; break;
    case 5: case 7: hi = -kL100; break;
    case 6: case 8: lo = -kL100; hi = -kL20; break;
    case 9: case 11: lo = -kL20; hi = kL80; break;
    default: lo = kL80; break;
  }
  if (l < lo || l > hi) return -2;
  *lon = l;
  *lat = phi;
  return 0;
}

struct ImollLobe {
  // Central meridian in radians, and the offset of the lobe's centre line in units of the radius.
  double lc, x0;
};
constexpr double kD = kD2R;
constexpr ImollLobe kImoll[7] = {{0, 0},
                                 {60 * kD, -2.19988776387},
                                 {-170 * kD, -0.15713484},
                                 {-30 * kD, 2.04275292359},
                                 {90 * kD, -1.72848324304},
                                 {-140 * kD, 0.31426968},
                                 {-20 * kD, 2.19988776387}};

// Chooses the lobe from the longitude, applies Mollweide's formula about the lobe's meridian and
// moves the result by the lobe's offset. As in goode_for, only the radius is taken from the stored
// constants.
int imoll_for(double lon, double lat, double *x, double *y) {
  const double r = g_imoll[0].r;
  int lobe;
  // Lobes 2 and 5 run across the 180 degree meridian, so their ranges are joined with "or". The
  // lower limits are inclusive here: 20 degrees falls in lobe 1 and 110 in lobe 2.
  if (lat >= 0)
    lobe = (lon >= 20 * kD && lon < 110 * kD) ? 1 : ((lon >= 110 * kD || lon < -100 * kD) ? 2 : 3);
  else
    lobe = (lon >= 20 * kD && lon < 140 * kD) ? 4 : ((lon >= 140 * kD || lon < -70 * kD) ? 5 : 6);
  double theta;
  if (!newton_theta(lat, kPi, 51, &theta)) {
    GctpReportError("Iteration failed to converge", "IntMoll-forward");
    return 261;
  }
  const double dl = kHalfPi - std::fabs(lat) < kEps ? 0.0 : GctpAdjustLon(lon - kImoll[lobe].lc);
  *x = kMollX * r * dl * std::cos(theta / 2.0) + kImoll[lobe].x0 * r;
  *y = kMollY * r * std::sin(theta / 2.0);
  return 0;
}

int imoll_inv(double x, double y, double *lon, double *lat) {
  const double r = g_imoll[1].r;
  int lobe;
  if (y >= 0)
    lobe = x <= -1.41421356248 * r ? 1 : (x <= 0.942809042 * r ? 2 : 3);
  else
    lobe = x <= -0.942809042 * r ? 4 : (x <= 1.41421356248 * r ? 5 : 6);
  const double theta = std::asin(y / (kMollY * r));
  const double l = GctpAdjustLon((x - kImoll[lobe].x0 * r) / (kMollX * r * std::cos(theta)) + kImoll[lobe].lc);
  const double phi = std::asin((2.0 * theta + std::sin(2.0 * theta)) / kPi);
  // The plane limits only choose a candidate lobe; a point in a gap gets a longitude outside that
  // lobe's band. Both ends are inclusive, so a cut meridian is accepted from the lobe on either
  // side.
  bool in;
  switch (lobe) {
    case 1: in = l >= 20 * kD && l <= 110 * kD; break;
    case 2: in = l >= 110 * kD || l <= -100 * kD; break;
    case 3: in = l >= -100 * kD && l <= 20 * kD; break;
    case 4: in = l >= 20 * kD && l <= 140 * kD; break;
    case 5: in = l >= 140 * kD || l <= -70 * kD; break;
    default: in = l >= -70 * kD && l <= 20 * kD; break;
  }
  // The NaN test catches heights beyond the map, where the arc sine has no value.
  if (!in || std::isnan(phi)) return -2;
  *lon = l;
  *lat = phi;
  return 0;
}

// ---- oblated equal-area (30) ----
struct Oea : Sph {
  // m and n shape the oval along x and y, and theta turns it about the centre.
  double m = 0, n = 0, theta = 0;
};
Oea g_oea[2];

int oea_init(const GctpArgs &g, int dir) {
  Oea &s = g_oea[dir];
  s.set(g);
  s.m = g.m;
  s.n = g.n;
  s.theta = g.theta;
  return 0;
}

// Goes from the sphere to Lambert's equal-area plane (xp, yp) turned by theta, and from there
// through the angles M and N to the oval. Both steps keep areas.
int oea_for(double lon, double lat, double *x, double *y) {
  const Oea &s = g_oea[0];
  // The difference needs no wrapping, as it is used only in forms that repeat after a full turn,
  // including the squared sine of its half.
  const double dl = lon - s.lon0, sp = std::sin(lat), cp = std::cos(lat), cl = std::cos(dl);
  // The angular distance from the centre in the haversine form, exact near
  // the centre where the arc cosine of a value near 1 loses half the digits.
  const double sh = std::sin((lat - s.lat0) / 2.0), sl = std::sin(dl / 2.0);
  const double z = 2.0 * GctpClampedAsin(std::sqrt(sh * sh + s.cosp * cp * sl * sl));
  const double az = std::atan2(cp * std::sin(dl), s.cosp * sp - s.sinp * cp * cl) + s.theta;
  const double xp = 2.0 * std::sin(z / 2.0) * std::sin(az), yp = 2.0 * std::sin(z / 2.0) * std::cos(az);
  const double M = std::asin(xp / 2.0), N = std::asin((yp / 2.0) * std::cos(M) / std::cos(2.0 * M / s.m));
  *x = s.m * s.r * std::sin(2.0 * M / s.m) * std::cos(N) / std::cos(2.0 * N / s.n) + s.fe;
  *y = s.n * s.r * std::sin(2.0 * N / s.n) + s.fn;
  return 0;
}

// Runs the forward backwards. N must come first, because y depends on N alone while x depends on
// both angles.
int oea_inv(double x, double y, double *lon, double *lat) {
  const Oea &s = g_oea[1];
  x -= s.fe;
  y -= s.fn;
  const double N = (s.n / 2.0) * std::asin(y / (s.n * s.r));
  const double M = (s.m / 2.0) * std::asin(std::cos(2.0 * N / s.n) * x / (s.m * s.r * std::cos(N)));
  const double xp = 2.0 * std::sin(M), yp = 2.0 * std::sin(N) * std::cos(2.0 * M / s.m) / std::cos(M);
  // xp and yp form a chord of length 2 sin(z/2), which gives the angular distance z; their
  // direction is the azimuth, still turned by theta until it is subtracted below.
  const double z = 2.0 * std::asin(std::sqrt(xp * xp + yp * yp) / 2.0), az = std::atan2(xp, yp);
  const double sz = std::sin(z), cz = std::cos(z), ca = std::cos(az - s.theta);
  *lat = std::asin(s.cosp * sz * ca + s.sinp * cz);
  *lon = GctpAdjustLon(s.lon0 + std::atan2(std::sin(az - s.theta) * sz, s.cosp * cz - s.sinp * sz * ca));
  return 0;
}

// The array is a template argument, so a projection that needs just the common constants gets its
// own init function bound to its own state, with the same signature as the hand-written ones.
template <Sph (&S)[2]>
int sph_init(const GctpArgs &g, int dir) {
  S[dir].set(g);
  return 0;
}

}  // namespace

// The lambdas capture nothing; the kind is pasted in by the macro. The four projections thus share
// one set of functions while their members take the same arguments as the others.
#define KWO_GCTP_AZ(name, kind)                                                                               \
  const Member name = {[](const GctpArgs &g, int dir) { return az_init(kind, g, dir); },                     \
                       [](double lo, double la, double *x, double *y) { return az_forward(kind, lo, la, x, y); }, \
                       [](double x, double y, double *lo, double *la) { return az_inverse(kind, x, y, lo, la); }};
KWO_GCTP_AZ(kStereographic, kStereo)
KWO_GCTP_AZ(kAzimuthalEquidistant, kAzEqd)
KWO_GCTP_AZ(kGnomonicMember, kGnomonic)
KWO_GCTP_AZ(kOrthographic, kOrtho)
#undef KWO_GCTP_AZ

const Member kLambertAzimuthal = {laea_init, laea_for, laea_inv};
// The order in a member is init, forward, inverse. The init has to be called with the matching
// direction, 0 or 1, before forward or inverse is used.
const Member kVerticalPerspective = {gvnsp_init, gvnsp_for, gvnsp_inv};
const Member kGeostationary = {geos_init, geos_for, geos_inv};
const Member kSinusoidal = {sph_init<g_sin>, sin_for, sin_inv};
const Member kEquirectangular = {sph_init<g_equi>, equi_for, equi_inv};
const Member kMiller = {sph_init<g_mill>, mill_for, mill_inv};
const Member kVanDerGrinten = {sph_init<g_vdg>, vdg_for, vdg_inv};
const Member kRobinson = {rob_init, rob_for, rob_inv};
const Member kGoode = {sph_init<g_goode>, goode_for, goode_inv};
const Member kMollweide = {sph_init<g_moll>, moll_for, moll_inv};
const Member kInterruptedMollweide = {sph_init<g_imoll>, imoll_for, imoll_inv};
const Member kHammer = {sph_init<g_ham>, ham_for, ham_inv};
const Member kWagnerIV = {sph_init<g_wiv>, wiv_for, wiv_inv};
const Member kWagnerVII = {sph_init<g_wvii>, wvii_for, wvii_inv};
const Member kOblatedEqualArea = {oea_init, oea_for, oea_inv};

}  // namespace kwo::gctp
