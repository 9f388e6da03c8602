// The library's framework: spheroids, packed degrees-minutes-seconds, the two
// init dispatchers, error reporting and the helpers the projections share.
#include "gctp.h"

#include <cmath>
#include <cstdint>

namespace kwo::gctp {

namespace {

// Turns a projection code and its parameter array into a ready transform. Both init entry points
// go through dispatch, which looks up the spheroid, finds the member for the code, decodes packed
// angles and plain values into a GctpArgs, runs the member's init and stores the matching
// transform in the caller's table. The other functions are numerical helpers: angle conversions,
// ellipsoid functions and the iterations that invert them. A failure travels as a status number
// plus a report to the hook held here, the file's only mutable global; while it is null, reports
// are dropped.
ErrorHook g_hook = nullptr;

constexpr double kSecToRad = 4.848136811095359e-6;  // radians per arc-second
constexpr double kIntMax = 2147483647.0;

struct SpheroidRow {
  double a, b;
};
// The spheroid code is the index, so rows must keep their places. Row 0 also serves codes above 19
// and a negative code that gives only a second parameter.
constexpr SpheroidRow kSpheroids[20] = {
    {6378206.4, 6356583.8},       {6378249.145, 6356514.86955}, {6377397.155, 6356078.96284},
    {6378157.5, 6356772.2},       {6378388.0, 6356911.94613},   {6378135.0, 6356750.519915},
    {6377276.3452, 6356075.4133}, {6378145.0, 6356759.769356},  {6378137.0, 6356752.31414},
    {6377563.396, 6356256.91},    {6377304.063, 6356103.039},   {6377340.189, 6356034.448},
    {6378137.0, 6356752.314245},  {6378155.0, 6356773.3205},    {6378160.0, 6356774.719},
    {6378245.0, 6356863.0188},    {6378270.0, 6356794.343479},  {6378166.0, 6356784.283666},
    {6378150.0, 6356768.337303},  {6370997.0, 6370997.0}};
constexpr double kSphereRadius = 6370997.0;

// Where a code's angle parameters go, in decoding order: the element of the
// parameter array and the argument field it fills.
struct AngleSlot {
  // A negative element ends a list; the null field beside it is never dereferenced.
  int element;
  double GctpArgs::*field;
};

}  // namespace

void GctpSetErrorHook(ErrorHook hook) { g_hook = hook; }

void GctpReportError(const char *message, const char *routine) {
  if (g_hook) g_hook(message, routine);
}

int64_t GctpTrunc(double v, int64_t fail) {
  // The bounds lie just inside the 64-bit range, and the negated test also catches NaN, so the
  // cast below is always defined: -2.7 gives -2, while 1e19 gives fail.
  if (!(v > -9.2e18 && v < 9.2e18)) return fail;
  return static_cast<int64_t>(v);
}

// A negative code takes the axes from the first two parameters, signs ignored; any other code
// picks a table row. Only a negative code makes r follow the major axis; table codes get the fixed
// sphere radius.
void GctpSpheroid(int32_t code, const double *parms, double *a, double *b, double *r) {
  if (code < 0) {
    const double A = std::fabs(parms[0]), B = std::fabs(parms[1]);
    if (A > 0) {
      *a = *r = A;
      // The size of the second parameter tells its meaning: above 1 it is the semi-minor axis,
      // above 0 and up to 1 the squared eccentricity, and 0 makes a sphere. With 6378137 and
      // 0.00669438, b is 6378137 * sqrt(0.99330562), about 6356752.3.
      if (B > 1)
        *b = B;
      else if (B > 0)
        *b = A * std::sqrt(1.0 - B);
      else
        *b = A;
    } else if (B > 0) {
      *a = *r = kSpheroids[0].a;
      *b = kSpheroids[0].b;
    } else {
      *a = *r = *b = kSphereRadius;
    }
    return;
  }
  // This is reported but sets no status, so the init carries on with row 0.
  if (code > 19) {
    GctpReportError("Invalid spheroid selection", "INFORMATIONAL");
    GctpReportError("Reset to 0", "INFORMATIONAL");
    code = 0;
  }
  *a = kSpheroids[code].a;
  *b = kSpheroids[code].b;
  *r = kSphereRadius;
}

// Splits DDDMMMSSS.SS: 45030015.5 is 45 degrees, 30 minutes and 15.5 seconds, giving 163815.5 /
// 3600, about 45.5043 degrees. The sign is taken off first and applied to the whole result. A
// failure returns -1.0, which is also a valid angle, so callers must test the status.
double GctpUnpackDms(double value, int32_t *status) {
  *status = 0;
  const double s = value < 0 ? -1.0 : 1.0;
  const double v = std::fabs(value);
  const char *bad = nullptr;
  double deg = std::trunc(v / 1000000.0), min = 0, sec = 0;
  // NaN fails like an out-of-range field.
  if (!(deg <= 360)) {
    bad = "paksz-deg";
  } else {
    min = std::trunc((v - deg * 1000000.0) / 1000.0);
    // Exactly 60 passes for minutes and seconds, as 360 does for degrees.
    if (!(min <= 60)) {
      bad = "paksz-min";
    } else {
      sec = v - deg * 1000000.0 - min * 1000.0;
      if (!(sec <= 60.0)) bad = "paksz-sec";
    }
  }
  if (bad) {
    GctpReportError("Illegal DMS field", bad);
    *status = 1116;
    return -1.0;
  }
  return s * (deg * 3600.0 + min * 60.0 + sec) / 3600.0;
}

// Widens DDDMMSS.SS to the three-digit fields GctpUnpackDms reads: 453015.5 splits into 45, 30 and
// 15.5 and becomes 45030015.5. The fields are not range-checked here.
double GctpDmsToPacked(double value) {
  const double s = value < 0 ? -1.0 : 1.0;
  double v = std::fabs(value);
  // The 0.001 keeps a value a rounding error below a whole degree, such as 449999.99999, from
  // dropping to 44; the seconds then come out very slightly negative instead.
  const double deg = std::floor(v / 10000.0 + 0.001);
  v -= deg * 10000.0;
  const double min = std::floor(v / 100.0 + 0.001);
  const double sec = v - min * 100.0;
  return s * (deg * 1000000.0 + min * 1000.0 + sec);
}

// Removes whole turns until x lies within -pi to pi. One pass may not be enough: 10 is 1.59 turns,
// so the first pass leaves 3.717 and the second gives -2.566.
double GctpAdjustLon(double x) {
  // Each truncation is compared in double first, so a huge or NaN value
  // never reaches an integer conversion.
  const double big = kIntMax * kTwoPi;  // 13493037698.238832
  const double huge = 2.897607777935765e19;
  // The pass limit guarantees an end: NaN fails every comparison and comes back as NaN, and an
  // extremely large value can come back still out of range.
  for (int pass = 0; pass < 5; pass++) {
    if (std::fabs(x) <= kPi) break;
    if (std::fabs(x / kPi) < 2)
      x -= GctpSign(x) * kTwoPi;
    else if (std::fabs(x / kTwoPi) < kIntMax)
      x -= std::trunc(x / kTwoPi) * kTwoPi;
    else if (std::fabs(x / big) < kIntMax)
      x -= std::trunc(x / big) * big;
    else if (std::fabs(x / huge) < kIntMax)
      x -= std::trunc(x / huge) * huge;
    else
      x -= GctpSign(x) * kTwoPi;
  }
  return x;
}

// Zones are 6 degrees wide and count from 1 at longitude -180: -75 gives 105 / 6 + 1 = 18.5,
// truncated to 18.
int32_t GctpUtmZone(double lon_deg) {
  const double z = (lon_deg + 180.0) / 6.0 + 1.0;
  // Out of every zone (and NaN): a zone the UTM init rejects.
  if (!(std::fabs(z) < 1e6)) return 0;
  return static_cast<int32_t>(z);
}

// GctpE0 to GctpE3 take the squared eccentricity, GctpE4 the eccentricity itself. The first four
// are the coefficients for GctpMeridianDistance; at es = 0 they are 1, 0, 0 and 0, and the
// distance is simply phi.
double GctpE0(double es) { return 1.0 - 0.25 * es * (1.0 + es / 16.0 * (3.0 + 1.25 * es)); }
double GctpE1(double es) { return 0.375 * es * (1.0 + 0.25 * es * (1.0 + 0.46875 * es)); }
double GctpE2(double es) { return 0.05859375 * es * es * (1.0 + 0.75 * es); }
double GctpE3(double es) { return es * es * es * (35.0 / 3072.0); }
double GctpE4(double e) { return std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e)); }

// Arc length from the equator to phi for a semi-major axis of 1, negative for southern latitudes.
// GctpPhi3 inverts it.
double GctpMeridianDistance(double e0, double e1, double e2, double e3, double phi) {
  return e0 * phi - e1 * std::sin(2.0 * phi) + e2 * std::sin(4.0 * phi) - e3 * std::sin(6.0 * phi);
}

// Radius of the parallel as a fraction of the semi-major axis; with e = 0 it is just cosphi.
double GctpMsfn(double e, double sinphi, double cosphi) {
  const double con = e * sinphi;
  return cosphi / std::sqrt(1.0 - con * con);
}

double GctpQsfn(double e, double sinphi) {
  // The logarithm term divides by e and has no value at e = 0, so near-spheres use its limit, 2
  // sin phi.
  if (e > 1.0e-7) {
    const double con = e * sinphi;
    return (1.0 - e * e) * (sinphi / (1.0 - con * con) - (0.5 / e) * std::log((1.0 - con) / (1.0 + con)));
  }
  return 2.0 * sinphi;
}

// Equals 1 at the equator, shrinks toward 0 at the north pole and grows without bound toward the
// south pole. GctpPhi2 recovers phi from it.
double GctpTsfn(double e, double phi, double sinphi) {
  const double con = e * sinphi;
  return std::tan(0.5 * (kHalfPi - phi)) / std::pow((1.0 - con) / (1.0 + con), 0.5 * e);
}

// Rounding can push a computed sine just past 1, where asin would give NaN; clamping yields pi/2
// instead.
double GctpClampedAsin(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::asin(x);
}

// Newton's method for the latitude whose GctpQsfn value is q, starting from the spherical answer
// asin(q / 2), which is already exact when e is practically 0. The -1.0 returned on failure could
// be a latitude, so only the status tells.
double GctpPhi1(double e, double q, int32_t *status) {
  *status = 0;
  double phi = GctpClampedAsin(0.5 * q);
  if (e < kEps) return phi;
  const double es = e * e;
  for (int i = 0; i < 25; i++) {
    const double s = std::sin(phi), c = std::cos(phi), con = e * s, com = 1.0 - con * con;
    const double d = 0.5 * com * com / c * (q / (1.0 - es) - s / com + 0.5 / e * std::log((1.0 - con) / (1.0 + con)));
    phi += d;
    if (std::fabs(d) <= 1e-7) return phi;
  }
  GctpReportError("Convergence error", "phi1z-conv");
  *status = 1;
  return -1.0;
}

// Fixed-point iteration: each pass puts the last latitude into the eccentricity term and solves
// again. The first guess is the spherical solution, so t = 1 gives 0 and t = 0 gives pi/2 on the
// first pass.
double GctpPhi2(double e, double t, int32_t *status) {
  *status = 0;
  const double eh = 0.5 * e;
  double phi = kHalfPi - 2.0 * std::atan(t);
  for (int i = 0; i < 100; i++) {
    const double con = e * std::sin(phi);
    const double d = kHalfPi - 2.0 * std::atan(t * std::pow((1.0 - con) / (1.0 + con), eh)) - phi;
    phi += d;
    if (std::fabs(d) <= 1e-10) return phi;
  }
  GctpReportError("Convergence error", "phi2z-conv");
  *status = 2;
  return 2.0;
}

// Solves GctpMeridianDistance for phi by moving the sine terms to the other side and iterating
// from phi = m. With coefficients from GctpE0 to GctpE3, m must already be divided by the
// semi-major axis.
double GctpPhi3(double m, double e0, double e1, double e2, double e3, int32_t *status) {
  double phi = m;
  for (int i = 0; i < 15; i++) {
    const double d =
        (m + e1 * std::sin(2.0 * phi) - e2 * std::sin(4.0 * phi) + e3 * std::sin(6.0 * phi)) / e0 - phi;
    phi += d;
    if (std::fabs(d) <= 1e-10) {
      *status = 0;
      return phi;
    }
  }
  GctpReportError("Latitude failed to converge after 15 iterations", "PHI3Z-CONV");
  *status = 3;
  return 3.0;
}

// The starting latitude a must not be 0: sin 2phi and c would both vanish, the step would become
// NaN, and the loop would run out and return 4. Callers have to treat the equator separately.
int32_t GctpPhi4(double es, double e0, double e1, double e2, double e3, double a, double b, double *c,
                 double *phi) {
  // Newton's method on the polyconic inverse equations for the ellipsoid.
  *phi = a;
  for (int i = 0; i < 15; i++) {
    const double s = std::sin(*phi), tn = std::tan(*phi);
    *c = tn * std::sqrt(1.0 - es * s * s);
    const double s2 = std::sin(2.0 * *phi);
    const double ml = e0 * *phi - e1 * s2 + e2 * std::sin(4.0 * *phi) - e3 * std::sin(6.0 * *phi);
    const double mlp = e0 - 2.0 * e1 * std::cos(2.0 * *phi) + 4.0 * e2 * std::cos(4.0 * *phi) -
                       6.0 * e3 * std::cos(6.0 * *phi);
    const double con1 = 2.0 * ml + *c * (ml * ml + b) - 2.0 * a * (*c * ml + 1.0);
    const double con2 = es * s2 * (ml * ml + b - 2.0 * a * ml) / (2.0 * *c);
    const double con3 = 2.0 * (a - ml) * (*c * mlp - 2.0 / s2) - 2.0 * mlp;
    const double d = con1 / (con2 + con3);
    *phi += d;
    // On return c belongs to the latitude before this last correction, so it lags phi by at most
    // 1e-10.
    if (std::fabs(d) <= 1e-10) return 0;
  }
  GctpReportError("Latitude failed to converge", "phi4z-conv");
  return 4;
}

// A new projection needs a case here and, if it reads parameters of its own, in decode_angles and
// decode_plain.
const Member *GctpMember(int32_t code) {
  switch (code) {
    case 1: return &kUtm;
    case 2: return &kStatePlane;
    case 3: return &kAlbers;
    case 4: return &kLambertCc;
    case 5: return &kMercator;
    case 6: return &kPolarStereo;
    case 7: return &kPolyconic;
    case 8: return &kEquidistantConic;
    case 9: return &kTm;
    case 10: return &kStereographic;
    case 11: return &kLambertAzimuthal;
    case 12: return &kAzimuthalEquidistant;
    case 13: return &kGnomonicMember;
    case 14: return &kOrthographic;
    case 15: return &kVerticalPerspective;
    case 16: return &kSinusoidal;
    case 17: return &kEquirectangular;
    case 18: return &kMiller;
    case 19: return &kVanDerGrinten;
    case 20: return &kObliqueMercator;
    case 21: return &kRobinson;
    case 22: return &kSpaceObliqueMercator;
    case 23: return &kAlaskaConformal;
    case 24: return &kGoode;
    case 25: return &kMollweide;
    case 26: return &kInterruptedMollweide;
    case 27: return &kHammer;
    case 28: return &kWagnerIV;
    case 29: return &kWagnerVII;
    case 30: return &kOblatedEqualArea;
    case 31: return &kIntegerizedSinusoidal;
    case 32: return &kCylEqualArea;
    case 33: return &kGeostationary;
    default: return nullptr;
  }
}

namespace {

using A = GctpArgs;

// Decodes the packed angles of `code` in the library's order into args;
// a decoding failure is copied to the status and stops the decoding.
bool decode_angles(int32_t code, bool inverse, const double *p, GctpArgs &args, int32_t *status) {
  static const AngleSlot none[] = {{-1, nullptr}};
  // c3f and c3i fill the same fields and differ only in the order of elements 5 and 4. Decoding
  // stops at the first bad angle, so the order decides which of two bad angles is reported.
  static const AngleSlot c3f[] = {{2, &A::lat1}, {3, &A::lat2}, {5, &A::lat0}, {4, &A::lon0}, {-1, nullptr}};
  static const AngleSlot c3i[] = {{2, &A::lat1}, {3, &A::lat2}, {4, &A::lon0}, {5, &A::lat0}, {-1, nullptr}};
  static const AngleSlot c48[] = {{2, &A::lat1}, {3, &A::lat2}, {4, &A::lon0}, {5, &A::lat0}, {-1, nullptr}};
  static const AngleSlot c5[] = {{4, &A::lon0}, {5, &A::lat1}, {-1, nullptr}};
  static const AngleSlot c7[] = {{4, &A::lon0}, {5, &A::lat0}, {-1, nullptr}};
  static const AngleSlot c45[] = {{4, &A::lon0}, {5, &A::lat0}, {-1, nullptr}};
  static const AngleSlot c4[] = {{4, &A::lon0}, {-1, nullptr}};
  static const AngleSlot c17[] = {{4, &A::lon0}, {5, &A::lat1}, {-1, nullptr}};
  static const AngleSlot c20a[] = {{5, &A::lat0}, {3, &A::azimuth}, {4, &A::lon0}, {-1, nullptr}};
  static const AngleSlot c20b[] = {{5, &A::lat0},   {8, &A::plon1},  {9, &A::plat1},
                                   {10, &A::plon2}, {11, &A::plat2}, {-1, nullptr}};
  static const AngleSlot c22[] = {{3, &A::alf}, {4, &A::lona}, {-1, nullptr}};
  static const AngleSlot c30[] = {{4, &A::lon0}, {5, &A::lat0}, {8, &A::theta}, {-1, nullptr}};
  static const AngleSlot c32[] = {{2, &A::lat1}, {4, &A::lon0}, {-1, nullptr}};
  const AngleSlot *slots = none;
  switch (code) {
    case 3: slots = inverse ? c3i : c3f; break;
    case 4: case 8: slots = c48; break;
    case 5: slots = c5; break;
    case 6: slots = c5; break;  // longitude below the pole, latitude of true scale
    case 7: case 9: slots = c7; break;
    case 10: case 11: case 12: case 13: case 14: case 15: case 33: slots = c45; break;
    case 16: case 18: case 19: case 21: case 25: case 27: case 28: case 29: case 31: slots = c4; break;
    case 17: slots = c17; break;
    // Element 12 selects the azimuth form when non-zero and the two-point form otherwise, so the
    // array must reach that far for this code.
    case 20: slots = p[12] != 0 ? c20a : c20b; break;
    case 22: if (p[12] == 0) slots = c22; break;
    case 30: slots = c30; break;
    case 32: slots = c32; break;
    default: break;
  }
  for (const AngleSlot *s = slots; s->element >= 0; s++) {
    // Degrees go through arc-seconds to radians: 45 becomes 162000 and then about 0.785398.
    const double deg = GctpUnpackDms(p[s->element], status);
    if (*status != 0) return false;
    args.*(s->field) = deg * 3600.0 * kSecToRad;
  }
  return true;
}

// The plain (not packed) parameters of a code.
void decode_plain(int32_t code, const double *p, GctpArgs &args) {
  switch (code) {
    case 8: args.mode = p[8] != 0; break;
    case 9: case 20: args.k0 = p[2]; args.mode = p[12] != 0; break;
    case 15: case 33: args.h = p[2]; break;
    case 22:
      args.mode = p[12] != 0;
      // Fractions are dropped, so 4.9 becomes 4; NaN or an oversized value becomes 0.
      args.sat = static_cast<double>(GctpTrunc(p[2], 0));
      args.path = static_cast<double>(GctpTrunc(p[3], 0));
      args.period = p[8];
      args.ratio = p[9];
      args.start = static_cast<int>(GctpTrunc(p[10], 0) != 0);
      break;
    case 30: args.m = p[2]; args.n = p[3]; break;
    case 31: args.nzone = p[8]; args.jflag = p[10]; break;
    default: break;
  }
  // UTM's scale factor is fixed by definition and is not read from the array.
  if (code == 1) args.k0 = 0.9996;
}

// Forward and inverse transforms share one signature, so one table type
// serves both directions.
void dispatch(int32_t code, int32_t zone, const double *parms, int32_t spheroid, int32_t *status, ForwardFn *table,
              bool inverse) {
  GctpArgs args;
  // This comes before the member lookup, so a bad spheroid code is reported even for an unknown
  // projection.
  GctpSpheroid(spheroid, parms, &args.a, &args.b, &args.r);
  const Member *m = GctpMember(code);
  // The early returns, here and below, leave the table entry as it was; this one leaves the status
  // untouched too.
  if (!m) return;
  args.spheroid = spheroid;
  args.zone = zone;
  args.fe = parms[6];
  args.fn = parms[7];
  // Zone 0 asks for the zone of a point, given as packed longitude and latitude. For -75000000 and
  // -30000000 the zone is 18, stored as -18 because the sign marks the southern hemisphere.
  if (code == 1 && zone == 0) {
    const double lon = GctpUnpackDms(parms[0], status);
    if (*status != 0) return;
    const double lat = GctpUnpackDms(parms[1], status);
    if (*status != 0) return;
    args.zone = GctpUtmZone(lon * 3600.0 * kSecToRad * 57.2957795131);
    if (lat < 0) args.zone = -args.zone;
  }
  if (!decode_angles(code, inverse, parms, args, status)) return;
  decode_plain(code, parms, args);
  *status = m->init(args, inverse ? 1 : 0);
  // Only a successful init leaves usable constants: a failed one clears the
  // slot, so a later transform of this code reports it as not initialised.
  table[code] = *status == 0 ? (inverse ? m->inverse : m->forward) : nullptr;
}

}  // namespace

// The two file names are ignored. The code itself indexes the table, so it needs at least 34
// entries.
void GctpForInit(int32_t code, int32_t zone, const double *parms, int32_t spheroid, const char *, const char *,
                 int32_t *status, ForwardFn *table) {
  dispatch(code, zone, parms, spheroid, status, table, false);
}

void GctpInvInit(int32_t code, int32_t zone, const double *parms, int32_t spheroid, const char *, const char *,
                 int32_t *status, InverseFn *table) {
  dispatch(code, zone, parms, spheroid, status, table, true);
}

}  // namespace kwo::gctp
