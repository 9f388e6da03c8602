// The point transforms of map projections 1 to 20 on a sphere of radius A
// (projections 15 and 18 on the ellipsoid E2), forward and inverse.
#include "map_transform.h"

#include <cmath>
#include <limits>

#include "kwo.h"
#include "kwo/mapproj.h"

namespace kwo::mapproj {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kD2R = 0.017453292519943295;
constexpr double kR2D = 57.29577951308232;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reduces a to the range -b to b in whatever unit b has; radians with kPi and degrees with 180 are
// both used here. Both ends are kept as given, so -180 is not turned into 180. With b = 180, 190
// becomes -170 by the single shift, and 400 goes through fmod(580, 360) - 180 = 40.
double wrap(double a, double b) {
  if (std::fabs(a) <= b) return a;
  if (std::fabs(a) <= 2 * b) return a > 0 ? a - 2 * b : a + 2 * b;
  const double s = a > 0 ? 1.0 : -1.0;
  return std::fmod(a + b * s, 2 * b) - b * s;
}

// Guards asin and acos against a sine or cosine that rounding has pushed just past 1, which would
// otherwise give NaN.
double clamp1(double v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

// Angular distance c of a point from a centre and the (east, north)
// direction to it.
struct Azimuth {
  double cosc, sinc, e, n;
};
// sin0 and cos0 must be the sine and cosine of phi0: the first formula uses the pair and the
// near-centre one also uses phi0 itself. The result (e, n) is a unit vector, so callers multiply
// it by whatever radius their projection gives to c.
Azimuth azimuth(double dl, double phi, double sin0, double cos0, double phi0) {
  Azimuth r;
  const double sp = std::sin(phi), cp = std::cos(phi);
  r.cosc = sp * sin0 + cp * cos0 * std::cos(dl);
  // Close to the centre the cosine is rebuilt from half-angle sines, which keep small differences
  // that a cosine near 1 barely shows.
  if (r.cosc > 0.98) {
    const double a = std::sin(dl / 2), b = std::sin((phi - phi0) / 2);
    r.cosc = 1 - 2 * (cp * cos0 * a * a + b * b);
  }
  // Rounding can leave cosc slightly above 1; fmax keeps the root from turning into NaN.
  r.sinc = std::sqrt(std::fmax(0.0, 1 - r.cosc * r.cosc));
  if (r.sinc > 1e-8) {
    r.e = cp * std::sin(dl) / r.sinc;
    r.n = (sp * cos0 - cp * sin0 * std::cos(dl)) / r.sinc;
  } else {
    // Both the centre and its antipode land here, because sinc is near zero at either. No
    // direction is defined there, so north is used; unrotated, projection 4 therefore draws the
    // antipode at (0, 2A), one point of its rim.
    r.e = 0;
    r.n = 1;
  }
  return r;
}

// Turns the point clockwise for a positive angle whose cosine and sine are cosr and sinr. Both
// results are computed before either is stored, since each needs the old x and the old y.
void rotate(const MapParams &m, double *x, double *y) {
  if (m.rotation == 0) return;
  const double u = m.cosr * *x + m.sinr * *y, v = m.cosr * *y - m.sinr * *x;
  *x = u;
  *y = v;
}

// The transpose of the matrix in rotate, hence its exact inverse. The inverse transforms apply it
// before reading an angle from x and y; lengths such as rho are unaffected and may be taken
// earlier.
void unrotate(const MapParams &m, double *x, double *y) {
  if (m.rotation == 0) return;
  const double u = m.cosr * *x - m.sinr * *y, v = m.cosr * *y + m.sinr * *x;
  *x = u;
  *y = v;
}

// (λ', sin φ', cos φ') of the normal or oblique cylindrical aspect.
void cyl_aspect(const MapParams &m, double lam, double phi, double *lp, double *s, double *k) {
  // The normal aspect needs only a shift of the central meridian; sine and cosine of latitude are
  // taken directly.
  if (m.simple != 0) {
    *lp = wrap(lam - m.u0, kPi);
    *s = std::sin(phi);
    *k = std::cos(phi);
    return;
  }
  // In the oblique aspect the distance c from the pole is the colatitude, so cos c serves as sin
  // φ' and sin c as cos φ'. The pole array holds longitude, latitude, and the sine and cosine of
  // that latitude. The longitude λ' is measured from east towards north, less the offset p[0], and
  // is set to 0 at the pole itself.
  const Azimuth z = azimuth(lam - m.pole[0], phi, m.pole[2], m.pole[3], m.pole[1]);
  *k = z.sinc;
  *s = z.cosc;
  *lp = z.sinc < 1e-8 ? 0.0 : wrap(std::atan2(z.n, z.e) - m.p[0], kPi);
}

// Undoes cyl_aspect. theta is the colatitude in the projection's own aspect, 0 at its pole, so
// callers pass π/2 minus the latitude. The longitude may leave the ±π range here; MapInverse wraps
// it at its end.
void unrotate_cyl(const MapParams &m, double lp, double theta, double *lam, double *phi) {
  if (m.simple != 0) {
    *lam = lp + m.u0;
    *phi = kHalfPi - theta;
    return;
  }
  const double a = lp + m.p[0], st = std::sin(theta), ct = std::cos(theta);
  *phi = std::asin(clamp1(ct * m.pole[2] + st * m.pole[3] * std::sin(a)));
  *lam = std::atan2(st * std::cos(a), ct * m.pole[3] - st * m.pole[2] * std::sin(a)) + m.pole[0];
}

// Entry i of both tables belongs to latitude 5·i degrees, and entry 18 to 90. Entry 19 repeats
// entry 18 so that interpolation at exactly 90 degrees, with i = 18 and f = 0, can still read i +
// 1.
constexpr double kRobY[20] = {0.0,   0.084, 0.167, 0.251, 0.334, 0.418, 0.502, 0.586, 0.669, 0.752,
                              0.833, 0.913, 0.991, 1.066, 1.138, 1.206, 1.267, 1.317, 1.349, 1.349};
constexpr double kRobX[20] = {2.628, 2.625, 2.616, 2.602, 2.582, 2.557, 2.532, 2.478, 2.422, 2.356,
                              2.281, 2.195, 2.099, 1.997, 1.889, 1.769, 1.633, 1.504, 1.399, 1.399};

// Meridian distance of the transverse Mercator series, in units of A.
double tm_mlfn(double e2, double phi) {
  const double e4 = e2 * e2, e6 = e4 * e2;
  return (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi - (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
         (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) - (35 * e6 / 3072) * std::sin(6 * phi);
}

// Aspect rotation of Aitoff and Hammer: (sin φ', cos φ', sin λ', cos λ').
void aitoff_aspect(const MapParams &m, double dl, double phi, double dsign, double *sp, double *cp, double *sl,
                   double *cl) {
  // The factor sg cancels out: it enters sl and cl once and is removed by the sign flip at the
  // end, while in sp it appears squared. What decides the direction is dsign, +1 to go from the
  // globe to the aspect and -1 to come back.
  const double sg = m.p0lat >= 0 ? 1.0 : -1.0, d = dsign * sg * m.sino;
  const double sph = std::sin(phi), cph = std::cos(phi);
  *sp = m.coso * sph - d * cph * sg * std::cos(dl);
  *cp = std::sqrt(std::fmax(0.0, 1 - *sp * *sp));
  // At a pole of the aspect the longitude is undefined and the division would be by zero, so a
  // fixed direction is used. The forward multiplies x by cp, so the choice has no effect there.
  if (*cp > 0) {
    *sl = cph * sg * std::sin(dl) / *cp;
    *cl = clamp1((m.coso * cph * sg * std::cos(dl) + d * sph) / *cp);
  } else {
    *sl = 0;
    *cl = 1;
  }
  if (m.p0lat < 0) {
    *sl = -*sl;
    *cl = -*cl;
  }
}

// Goode's regions: central meridian (also the x offset) and form.
// The southern bounds are the stored 12-digit radians; each lies just beyond
// the exact angle, on the side of the region the forward gives a point on
// that meridian, so the point keeps its region through the round trip. In the north a longitude
// of exactly -40 degrees is western: the forward splits at the exact angle,
// and the inverse ranges lean outward on both sides (the stored 0.698131700798
// for the east, 0.698131700797 for the west) to absorb the rounding.
constexpr double kGB = 0.710987989993, kG40 = 40 * kD2R, kG40E = 0.698131700798, kG40W = 0.698131700797,
                 kG100 = 1.74532925199, kG20 = 0.349065850399, kG80 = 1.3962634016, kGEdge = 3.141592653689793;
struct GoodeRegion {
  double lc;
  bool moll;
  double lo, hi;
};
// goode_region returns indices into this table, so the order of the rows and the numbers there
// must change together. lo and hi bound the longitude, relative to m.u0, that the inverse accepts
// for the region.
const GoodeRegion kGoode[12] = {
    {-100 * kD2R, true, -kGEdge, -kG40W}, {-100 * kD2R, false, -kGEdge, -kG40W}, {30 * kD2R, true, -kG40E, kGEdge},
    {30 * kD2R, false, -kG40E, kGEdge},   {-160 * kD2R, false, -kGEdge, -kG100}, {-60 * kD2R, false, -kG100, -kG20},
    {-160 * kD2R, true, -kGEdge, -kG100}, {-60 * kD2R, true, -kG100, -kG20},     {20 * kD2R, false, -kG20, kG80},
    {140 * kD2R, false, kG80, kGEdge},    {20 * kD2R, true, -kG20, kG80},        {140 * kD2R, true, kG80, kGEdge}};

// Region of a point from its latitude and longitude (or projected
// coordinates scaled back by A).
int goode_region(double dl, double phi) {
  // The forms change at latitude kGB. Exactly +kGB already takes the Mollweide form, while exactly
  // -kGB still takes the sinusoidal one, because the southern test is strict.
  if (phi >= kGB) return dl <= -kG40 ? 0 : 2;
  if (phi >= 0) return dl <= -kG40 ? 1 : 3;
  // The south has four lobes, cut at -100, -20 and 80 degrees. base names the sinusoidal row and
  // the next line swaps it for the Mollweide row of the same lobe: a longitude of 0 gives 8, or 10
  // below -kGB.
  const int base = dl <= -kG100 ? 4 : (dl <= -kG20 ? 5 : (dl <= kG80 ? 8 : 9));
  if (phi < -kGB) return base == 4 ? 6 : (base == 5 ? 7 : (base == 8 ? 10 : 11));
  return base;
}

// Stores NaN in both outputs and returns false, so a caller can leave with one return statement
// and no stale coordinates remain.
bool fail(double *x, double *y) {
  *x = *y = kNaN;
  return false;
}

}  // namespace

bool MapForward(const MapParams &m, double lon, double lat, double *xo, double *yo) {
  if (lat > 90) lat = 90;
  if (lat < -90) lat = -90;
  const int proj = m.projection;
  // Index 21 passes this test, has no case of its own, and ends in the default branch with NaN
  // outputs.
  if (proj < 1 || proj > 21) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Projection index");
  // Here the map coordinates are the degrees themselves. A longitude west of the box moves up one
  // turn if that keeps it at or below the eastern limit: with limits 170 and 190, -175 becomes
  // 185. The inverse repeats the rule.
  if (proj == 20 && m.simple == 0) {
    if (lon < m.ll_box[1] && m.ll_box[1] != m.ll_box[3] && lon + 360 <= m.ll_box[3]) lon += 360;
    *xo = lon;
    *yo = lat;
    return true;
  }
  const double lam = lon * kD2R, phi = lat * kD2R, A = m.a;
  double x = 0, y = 0;
  switch (proj) {
    case 1: case 2: case 4: case 5: case 6: {
      const Azimuth z = azimuth(lam - m.u0, phi, m.sino, m.coso, m.v0);
      double rho;
      switch (proj) {
        case 1:
          if (z.cosc < -0.99999999) return fail(xo, yo);
          // This is 2·tan(c/2), written with the values at hand; the small-angle branch avoids 0/0
          // at the centre. The antipode, where the radius would be infinite, has been refused just
          // before.
          rho = z.sinc <= 1e-8 ? z.sinc : 2 * (1 - z.cosc) / z.sinc;
          break;
        case 2:
          if (z.cosc <= -1e-10) return fail(xo, yo);
          rho = z.sinc;
          break;
        case 4: rho = 2 * std::sqrt((1 - z.cosc) / 2); break;
        case 5:
          if (z.cosc < 1e-8) return fail(xo, yo);
          rho = z.sinc / z.cosc;
          break;
        default:
          if (z.cosc < -0.99999999) return fail(xo, yo);
          rho = std::acos(clamp1(z.cosc));
          break;
      }
      // Only the unit direction is rotated; the radius rho, in units of A, is applied afterwards.
      x = z.e;
      y = z.n;
      rotate(m, &x, &y);
      x *= A * rho;
      y *= A * rho;
      break;
    }
    case 3: case 14: case 18: {
      // The longitude difference is wrapped before the multiplication by n, so the cut in the cone
      // lies opposite the central meridian. Wrapping the product instead would join the two edges
      // wrongly whenever n is not 1.
      const double n = m.p[0], th = n * wrap(lam - m.u0, kPi);
      double st = std::sin(th), ct = std::cos(th);
      // Replaces θ by θ minus the rotation, using the angle difference formulas. The turn is
      // therefore about the apex of the cone and not about the map origin.
      if (m.rotation != 0) {
        const double s2 = st * m.cosr - ct * m.sinr, c2 = ct * m.cosr + st * m.sinr;
        st = s2;
        ct = c2;
      }
      // On the ellipsoid p[2] is already a length, so unlike in the other two conics it is not
      // multiplied by A. The inverse likewise leaves x and y undivided for projection 18.
      if (proj == 18) {
        const double e = std::sqrt(m.e2), es = e * std::sin(phi);
        const double t = std::tan(kPi / 4 - phi / 2) / std::pow((1 - es) / (1 + es), e / 2);
        if (std::fabs(t) < 1e-8) return fail(xo, yo);
        const double rho = A * m.p[1] * std::pow(t, n);
        x = rho * st;
        y = m.p[2] - rho * ct;
        break;
      }
      double rho;
      if (proj == 3) {
        if (std::fabs(kHalfPi - std::fabs(phi)) < 1e-8) return fail(xo, yo);
        rho = m.p[1] / std::pow(std::tan(kPi / 4 + phi / 2), n);
      } else {
        // A negative radicand, for a latitude the cone cannot show, yields NaN and is caught by
        // the test after x and y. rho takes the sign of n, so a cone with negative n has a
        // negative radius.
        rho = std::sqrt(m.p[1] - 2 * n * std::sin(phi)) / n;
      }
      x = A * rho * st;
      y = A * (m.p[2] - rho * ct);
      if (std::isnan(x) || std::isnan(y)) return fail(xo, yo);
      break;
    }
    case 7: {
      const double P = m.p[0];
      const Azimuth z = azimuth(lam - m.u0, phi, m.sino, m.coso, m.v0);
      // P is the viewer's distance from the sphere's centre in radii, and cos c = 1/P is the
      // horizon. For P = 2 the points up to 60 degrees from the centre are visible.
      if (z.cosc < 1 / P) return fail(xo, yo);
      x = z.sinc * z.e;
      y = z.sinc * z.n;
      rotate(m, &x, &y);
      const double k = (P - 1) * A / (P - z.cosc);
      x *= k;
      y *= k;
      if (m.p[1] != 0) {
        // Perspective division for a tilted view, with p[1] as the switch. Where d nears zero the
        // point runs off to infinity, and where it differs in sign from p[3] it would come back
        // mirrored, so both are refused.
        const double d = y * m.p[2] / ((P - 1) * A) + m.p[3];
        if (std::fabs(d) < 1e-6 || m.p[3] * d < 0) return fail(xo, yo);
        x = x * m.p[3] / d;
        y = y / d;
      }
      break;
    }
    case 8: case 9: case 10: case 11: case 16: case 17: {
      double lp, s, k;
      cyl_aspect(m, lam, phi, &lp, &s, &k);
      switch (proj) {
        case 8: x = lp * A; y = std::asin(clamp1(s)) * A; break;
        case 9:
          if (k < 1e-8) return fail(xo, yo);
          x = lp * A;
          y = 0.5 * std::log((1 + s) / (1 - s)) * A;
          break;
        case 10: {
          // Solves th + sin(th) = π·s by Newton steps, where th is twice the usual Mollweide
          // angle; hence the th/2 below. Near the poles the derivative 1 + cos(th) tends to zero
          // and convergence slows.
          double th = std::asin(clamp1(s));
          for (int i = 0; i < 1000; i++) {  // bounded: each step shrinks by at least a third
            const double d = -(th + std::sin(th) - kPi * s) / (1 + std::cos(th));
            // At a pole the step can become 0/0; leaving before the addition keeps the last good
            // th.
            if (std::isnan(d)) break;
            th += d;
            if (!(std::fabs(d) > 1e-8)) break;
          }
          x = lp * std::cos(th / 2) * 0.9003163161571062 * A;
          y = std::sin(th / 2) * 1.4142135623730951 * A;
          break;
        }
        case 11: x = lp * k * A; y = std::asin(clamp1(s)) * A; break;
        case 16: {
          // The factor 0.4 keeps the tangent finite at the poles: latitude 90 gives tan(81°), and
          // y is about 2.303 A.
          const double pp = kHalfPi - std::acos(clamp1(s));
          x = lp * A;
          y = std::log(std::tan(0.4 * pp + kPi / 4)) / 0.8 * A;
          break;
        }
        default: {
          // Linear interpolation between 5-degree rows, with the sign of the latitude put back at
          // the end. Latitude 42 gives i = 8 and f = 0.4, so y = 0.669 + 0.4·0.083 = 0.7022, times
          // A.
          const double F = std::fabs(std::asin(clamp1(s))) * kR2D;
          int i = static_cast<int>(F / 5);
          if (i > 18) i = 18;
          const double f = (F - 5 * i) / 5;
          const double yy = (kRobY[i] + f * (kRobY[i + 1] - kRobY[i])) * A;
          y = s < 0 ? -yy : yy;
          x = (kRobX[i] + f * (kRobX[i + 1] - kRobX[i])) * (lp / kPi) * A;
          break;
        }
      }
      rotate(m, &x, &y);
      break;
    }
    case 12: case 13: {
      const double dl = wrap(lam - m.u0, kPi);
      double sp, cp, sl, cl;
      aitoff_aspect(m, dl, phi, 1.0, &sp, &cp, &sl, &cl);
      // h and g are the sine and cosine of half the aspect longitude, from the half-angle
      // formulas. The root loses the sign of h, so it is taken from dl; the aspect rotation does
      // not change the sign of the sine of the longitude.
      double h = std::sqrt((1 - cl) / 2);
      if (dl < 0) h = -h;
      const double g = std::sqrt((1 + cl) / 2);
      if (proj == 12) {
        const double ca = cp * g, sa = std::sqrt(std::fmax(0.0, 1 - ca * ca));
        // sa is zero only at the map centre, where al/sa would be 0/0 although its limit is 1.
        if (sa == 0) {
          x = y = 0;
        } else {
          const double al = std::acos(clamp1(ca));
          x = 2 * al * cp * h / sa * A;
          y = al * sp / sa * A;
        }
      } else {
        const double D = std::sqrt(1 + cp * g);
        if (D == 0) {
          x = y = 0;
        } else {
          x = 2.8284271247461903 * cp * h / D * A;
          y = 1.4142135623730951 * sp / D * A;
        }
      }
      rotate(m, &x, &y);
      break;
    }
    case 15: {
      const double cph = std::cos(phi);
      // The tangent of the latitude grows without bound at the poles, so they are refused.
      if (std::fabs(cph) < 1e-10) return fail(xo, yo);
      const double k0 = m.p[0], ep2 = m.p[1], m0 = m.p[3], e2 = m.e2, sph = std::sin(phi), tph = std::tan(phi);
      const double N = A / std::sqrt(1 - e2 * sph * sph), T = tph * tph, C = ep2 * cph * cph;
      const double Q = wrap(lam - m.u0, kPi) * cph, Q2 = Q * Q;
      x = k0 * N * (Q + (1 - T + C) * Q * Q2 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * Q * Q2 * Q2 / 120);
      y = k0 * (A * tm_mlfn(e2, phi) - m0 +
                N * tph * (Q2 / 2 + (5 - T + 9 * C + 4 * C * C) * Q2 * Q2 / 24 +
                           (61 - 58 * T + T * T + 600 * C - 330 * ep2) * Q2 * Q2 * Q2 / 720));
      // The series is a power expansion in Q and is useful only near the central meridian. Results
      // beyond one radius are rejected, and this is tested before the rotation so that the limit
      // follows the projection's own axes.
      if (std::fabs(x) > A || std::fabs(y) > A) return fail(xo, yo);
      rotate(m, &x, &y);
      break;
    }
    case 19: {
      const double dl = wrap(lam - m.u0, kPi);
      const GoodeRegion &r = kGoode[goode_region(dl, phi)];
      if (!r.moll) {
        // Each lobe is shrunk about its own meridian and then put back at that meridian's offset.
        // For longitude 0 and latitude 30 with u0 = 0, the lobe meridian is 30, so x is -30·0.866
        // + 30 = 4.02 degrees in radians, times A.
        x = (wrap(dl - r.lc, kPi) * std::cos(phi) + r.lc) * A;
        y = phi * A;
      } else {
        double th = phi;
        bool settled = false;
        for (int i = 0; i < 51; i++) {
          const double d = -(th + std::sin(th) - kPi * std::sin(phi)) / (1 + std::cos(th));
          th += d;
          if (std::fabs(d) < 1e-10) {
            settled = true;
            break;
          }
        }
        if (!settled) {
          KWO_Message(KWO_M_INTERR, MSG_RET, "Iteration failed to converge", "goode-forward");
          return fail(xo, yo);
        }
        // The poles are put exactly on the lobe's meridian, where the tiny cosine would otherwise
        // leave a residue in x.
        const double L = std::fabs(kHalfPi - std::fabs(phi)) < 1e-10 ? 0.0 : wrap(dl - r.lc, kPi);
        x = (0.900316316158 * L * std::cos(th / 2) + r.lc) * A;
        // The constant shifts the Mollweide caps towards the equator so that they meet the
        // sinusoidal band at kGB.
        y = (1.4142135623731 * std::sin(th / 2) - (phi >= 0 ? 1.0 : -1.0) * 0.0528035274542) * A;
      }
      break;
    }
    case 20:
      if (!KWO_MapGctpTransform(lam, phi, &x, &y, m.simple, 0)) return fail(xo, yo);
      break;
    default:
      return fail(xo, yo);
  }
  *xo = x;
  *yo = y;
  return true;
}

bool MapInverse(const MapParams &m, double x, double y, double *lon, double *lat) {
  const int proj = m.projection;
  if (proj < 1 || proj > 21) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Projection index");
  const double A = m.a;
  double lam = 0, phi = 0;
  switch (proj) {
    case 1: case 2: case 4: case 5: case 6: {
      x /= A;
      y /= A;
      const double rho = std::sqrt(x * x + y * y);
      double c;
      switch (proj) {
        // Each branch turns the radius back into the distance c and refuses radii outside its
        // range. The limit 2 means c = 90 degrees in projection 1, but the antipode in projection
        // 4.
        case 1: if (rho > 2) return fail(lon, lat); c = 2 * std::atan(rho / 2); break;
        case 2: if (rho > 1) return fail(lon, lat); c = std::asin(rho); break;
        case 4: if (rho > 2) return fail(lon, lat); c = 2 * std::asin(rho / 2); break;
        // The limit is a square on the map axes, not a circle, and is applied before unrotating.
        case 5: if (std::fabs(x) > 2 || std::fabs(y) > 2) return fail(lon, lat); c = std::atan(rho); break;
        default: if (rho > kPi) return fail(lon, lat); c = rho; break;
      }
      // The divisions by rho below would be 0/0 at the centre.
      if (rho == 0) {
        lam = m.u0;
        phi = m.v0;
        break;
      }
      unrotate(m, &x, &y);
      const double sc = std::sin(c), cc = std::cos(c);
      phi = std::asin(clamp1(cc * m.sino + (y / rho) * sc * m.coso));
      lam = m.u0 + std::atan2((x / rho) * sc, m.coso * cc - m.sino * (y / rho) * sc);
      break;
    }
    case 7: {
      x /= A;
      y /= A;
      const double P = m.p[0];
      // Solves the forward's tilt division for the untilted x and y; it must come before rho,
      // which is the radius in the untilted plane.
      if (m.p[1] != 0) {
        const double g = (P - 1) - y * m.p[2];
        x = x * (P - 1) / g;
        y = y * (P - 1) * m.p[3] / g;
      }
      const double rho = std::sqrt(x * x + y * y);
      if (rho < 1e-6) {
        lam = m.u0;
        phi = m.v0;
        break;
      }
      unrotate(m, &x, &y);
      // q reaches zero at the horizon and is negative outside it. For P = 2 that radius is
      // sqrt(1/3) = 0.577, the value the forward gives at 60 degrees.
      const double q = 1 - rho * rho * (P + 1) / (P - 1);
      if (q < 0) return fail(lon, lat);
      const double sc = (P - std::sqrt(q)) / (rho / (P - 1) + (P - 1) / rho);
      if (std::fabs(sc) > 1) return fail(lon, lat);
      const double cc = std::sqrt(1 - sc * sc);
      phi = std::asin(clamp1(cc * m.sino + (y / rho) * sc * m.coso));
      lam = m.u0 + std::atan2((x / rho) * sc, m.coso * cc - m.sino * (y / rho) * sc);
      break;
    }
    case 3: case 14: case 18: {
      const double n = m.p[0];
      if (proj != 18) {
        x /= A;
        y /= A;
      }
      double rho = std::sqrt(x * x + (m.p[2] - y) * (m.p[2] - y));
      // The map turns about the apex: the vector from the apex (x, y - P[2])
      // is unrotated, which undoes the forward's angle θ - rotation (the
      // direction (x, P[2] - y) itself would turn the other way).
      double dx = rho != 0 ? x / rho : 0, dy = rho != 0 ? (y - m.p[2]) / rho : -1;
      unrotate(m, &dx, &dy);
      dy = -dy;
      // With negative n the apex lies on the other side of the map, so the direction is reversed
      // before the angle is read.
      if (proj == 18 ? n <= 0 : n < 0) {
        dx = -dx;
        dy = -dy;
      }
      lam = std::atan2(dx, dy) / n + m.u0;
      if (proj == 14) {
        const double s = (m.p[1] - rho * rho * n * n) / (2 * n);
        if (std::fabs(s) > 1) return fail(lon, lat);
        phi = std::asin(s);
      } else if (proj == 3) {
        if (rho < 1e-8) {
          phi = n >= 0 ? kHalfPi : -kHalfPi;
        } else {
          // The sign of rho has to match that of p[1], or pow would get a negative base and return
          // NaN. So p[1] must carry the sign of n, here and in projection 18.
          if (n < 0) rho = -rho;
          phi = 2 * std::atan(std::pow(m.p[1] / rho, 1 / n)) - kHalfPi;
        }
      } else {
        if (n < 0) rho = -rho;
        const double e = std::sqrt(m.e2), t = std::pow(rho / (m.p[1] * A), 1 / n);
        // The spherical formula gives the first guess; the loop then puts each latitude back into
        // the eccentricity term until it moves by less than 1e-8.
        phi = kHalfPi - 2 * std::atan(t);
        // Bounded: a point that does not settle (NaN) fails.
        bool settled = false;
        for (int i = 0; i < 100; i++) {
          const double es = e * std::sin(phi);
          const double next = kHalfPi - 2 * std::atan(t * std::pow((1 - es) / (1 + es), e / 2));
          const double d = std::fabs(next - phi);
          phi = next;
          if (d < 1e-8) {
            settled = true;
            break;
          }
        }
        if (!settled) return fail(lon, lat);
      }
      break;
    }
    case 8: case 9: case 10: case 11: case 16: case 17: {
      x /= A;
      y /= A;
      unrotate(m, &x, &y);
      double lp = x, theta;
      switch (proj) {
        case 8:
          if (std::fabs(x) > kPi || std::fabs(y) > kHalfPi) return fail(lon, lat);
          theta = kHalfPi - y;
          break;
        case 9:
          if (std::fabs(x) > kPi) return fail(lon, lat);
          theta = 2 * std::atan(std::exp(-y));
          break;
        case 16:
          if (std::fabs(x) > kPi) return fail(lon, lat);
          theta = kHalfPi - (2.5 * std::atan(std::exp(0.8 * y)) - 1.9634954084936207);
          if (theta < 0 || theta > kPi) return fail(lon, lat);
          break;
        case 10: {
          const double v = y / 1.4142135623730951;
          if (std::fabs(v) > 1) return fail(lon, lat);
          lp = x / (0.9003163161571062 * std::sqrt(1 - v * v));
          if (std::fabs(lp) > kPi) return fail(lon, lat);
          // Here t is half of the forward's th, so the relation reads 2t + sin(2t) = π·sin φ and
          // needs no iteration.
          const double t = std::asin(v);
          theta = kHalfPi - std::asin(clamp1((2 * t + std::sin(2 * t)) / kPi));
          break;
        }
        case 11: {
          if (std::fabs(y) > kHalfPi) return fail(lon, lat);
          theta = kHalfPi - y;
          const double st = std::sin(theta);
          // The map narrows with the cosine of the latitude, so the limit on x is taken at this y;
          // the pole admits only x = 0.
          if (std::fabs(x) > kPi * st) return fail(lon, lat);
          lp = st == 0 ? 0 : x / st;
          break;
        }
        default: {
          const double ay = std::fabs(y);
          if (ay > 1.349) return fail(lon, lat);
          // The search keeps kRobY[lo] <= ay and ends with lo at most 17. The repeated last row is
          // thus not used as a divisor, and ay = 1.349 gives i = 17 with f = 1, which is 90
          // degrees.
          int lo = 0, hi = 18;
          while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (kRobY[mid] <= ay) lo = mid; else hi = mid;
          }
          const int i = lo;
          const double f = (ay - kRobY[i]) / (kRobY[i + 1] - kRobY[i]);
          const double ph = (y < 0 ? -1 : 1) * (i + f) * 0.08726646259971647;
          const double X = kRobX[i] + f * (kRobX[i + 1] - kRobX[i]);
          if (std::fabs(x) > X) return fail(lon, lat);
          lp = x * kPi / X;
          theta = kHalfPi - ph;
          break;
        }
      }
      unrotate_cyl(m, lp, theta, &lam, &phi);
      break;
    }
    case 12: case 13: {
      x /= A;
      y /= A;
      unrotate(m, &x, &y);
      // Halving x turns the elliptical outline into a circle, so a single radius tests the whole
      // boundary: π/2 for projection 12 and the square root of 2 for 13.
      const double xx = x / 2, rho = std::sqrt(xx * xx + y * y);
      double lp = 0, pp = 0;
      if (proj == 12) {
        if (rho > kHalfPi) return fail(lon, lat);
        if (rho == 0) {
          lam = m.u0;
          phi = m.v0;
          break;
        }
        lp = 2 * std::atan2(xx * std::sin(rho) / rho, std::cos(rho));
        pp = std::asin(clamp1(y * std::sin(rho) / rho));
      } else {
        if (rho > 1.4142135623730951) return fail(lon, lat);
        if (rho != 0) {
          const double z = 2 * std::asin(rho / 2);
          pp = std::asin(clamp1(y * std::sin(z) / rho));
          lp = 2 * std::atan2(xx * std::sin(z), rho * std::cos(z));
        }
      }
      double sp, cp, sl, cl;
      aitoff_aspect(m, lp, pp, -1.0, &sp, &cp, &sl, &cl);
      lam = std::atan2(sl, cl) + m.u0;
      phi = std::asin(clamp1(sp));
      break;
    }
    case 15: {
      unrotate(m, &x, &y);
      const double k0 = m.p[0], ep2 = m.p[1], m0 = m.p[3], e2 = m.e2, e4 = e2 * e2, e6 = e4 * e2;
      // mu is the latitude that a uniform meridian scale would give for this y. The series after
      // it turns mu into the latitude on the central meridian with the same meridian distance, and
      // the terms in D correct for the distance from that meridian.
      const double mu = (y / k0 + m0) / (A * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256));
      const double se = std::sqrt(1 - e2), e1 = (1 - se) / (1 + se);
      const double p1 = mu + (3 * e1 / 2 - 27 * e1 * e1 * e1 / 32) * std::sin(2 * mu) +
                        (21 * e1 * e1 / 16 - 55 * e1 * e1 * e1 * e1 / 32) * std::sin(4 * mu) +
                        (151 * e1 * e1 * e1 / 96) * std::sin(6 * mu) + (1097 * e1 * e1 * e1 * e1 / 512) * std::sin(8 * mu);
      const double s1 = std::sin(p1), c1 = std::cos(p1), t1 = std::tan(p1);
      const double C1 = ep2 * c1 * c1, T1 = t1 * t1, N1 = A / std::sqrt(1 - e2 * s1 * s1);
      const double R1 = A * (1 - e2) / std::pow(1 - e2 * s1 * s1, 1.5), D = x / (N1 * k0), D2 = D * D;
      phi = p1 - (N1 * t1 / R1) * (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D2 * D2 / 24 +
                                    (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D2 * D2 * D2 / 720);
      lam = m.u0 + (D - (1 + 2 * T1 + C1) * D * D2 / 6 +
                    (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D * D2 * D2 / 120) / c1;
      // Written as negated comparisons so that NaN fails as well.
      if (!(std::fabs(lam) <= 2 * kPi) || !(std::fabs(phi) <= kHalfPi)) return fail(lon, lat);
      break;
    }
    case 19: {
      // x/A can stand in for the longitude because the scaling towards a lobe's meridian cannot
      // move a point out of its lobe. For the latitude any value from the right band will do, so
      // one is picked by comparing y/A with kGB. Points in the gaps between lobes get a region
      // here and are refused by the lo and hi test.
      const int reg = goode_region(x / A, y / A >= kGB ? kGB : (y / A >= 0 ? 0.0 : (y / A < -kGB ? -kHalfPi : -kGB / 2)));
      const GoodeRegion &r = kGoode[reg];
      const double dx = x - A * r.lc;
      if (!r.moll) {
        phi = y / A;
        if (std::fabs(phi) > kHalfPi) return fail(lon, lat);
        lam = std::fabs(std::fabs(phi) - kHalfPi) < 1e-10 ? r.lc : wrap(dx / (A * std::cos(phi)) + r.lc, kPi);
      } else {
        const double arg = (y + (y >= 0 ? 1.0 : -1.0) * A * 0.0528035274542) / (A * 1.4142135623731);
        if (std::fabs(arg) > 1) return fail(lon, lat);
        const double th = std::asin(arg);
        lam = dx / (A * 0.900316316158 * std::cos(th)) + r.lc;
        if (lam < -kGEdge) return fail(lon, lat);
        const double a2 = (2 * th + std::sin(2 * th)) / kPi;
        if (std::fabs(a2) > 1) return fail(lon, lat);
        phi = std::asin(a2);
      }
      // At ±180 degrees both signs name the same meridian; the sign is made to agree with the side
      // of the lobe the point lies on, or the range test would reject an edge point.
      if ((std::fabs(lam - kPi) < 1e-10 && dx < 0) || (std::fabs(lam + kPi) < 1e-10 && dx > 0)) lam = -lam;
      if (lam < r.lo || lam > r.hi) return fail(lon, lat);
      lam += m.u0;
      break;
    }
    case 20: {
      double lo2, la2;
      if (!KWO_MapGctpTransform(x, y, &lo2, &la2, m.simple, 1)) return fail(lon, lat);
      lam = lo2;
      phi = la2;
      // With simple equal to 0 the result is in degrees already, so it must leave before the
      // conversion from radians below.
      if (m.simple == 0) {  // degrees pass through
        lam = wrap(lam, 180);
        if (lam < m.ll_box[1] && m.ll_box[1] != m.ll_box[3] && lam + 360 <= m.ll_box[3]) lam += 360;
        *lon = lam;
        *lat = phi;
        return true;
      }
      break;
    }
    default:
      return fail(lon, lat);
  }
  // The cases may return a longitude outside ±π after adding the central meridian; it is brought
  // into ±180 once, here.
  double lo = wrap(lam * kR2D, 180);
  if (proj == 20 && lo < m.ll_box[1] && m.ll_box[1] != m.ll_box[3] && lo + 360 <= m.ll_box[3]) lo += 360;
  *lon = lo;
  *lat = phi * kR2D;
  return true;
}

}  // namespace kwo::mapproj
