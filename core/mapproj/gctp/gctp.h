// The cartographic transformation library (GCTP): projection codes 1 to 33
// between geographic coordinates (radians) and projected coordinates in the
// unit of the spheroid's axes. The host reaches it through the error hook and
// the two init dispatchers; a dispatcher stores the projection's transform in
// the caller's table. Everything here runs on the interpreter thread only.
#pragma once

#include <cstdint>

namespace kwo::gctp {

using ForwardFn = int (*)(double lon, double lat, double *x, double *y);
using InverseFn = int (*)(double x, double y, double *lon, double *lat);
using ErrorHook = void (*)(const char *message, const char *routine);

// Entry points of the library.
void GctpSetErrorHook(ErrorHook hook);
void GctpReportError(const char *message, const char *routine);
void GctpForInit(int32_t code, int32_t zone, const double *parms, int32_t spheroid, const char *file27,
                 const char *file83, int32_t *status, ForwardFn *table);
void GctpInvInit(int32_t code, int32_t zone, const double *parms, int32_t spheroid, const char *file27,
                 const char *file83, int32_t *status, InverseFn *table);

// Parameters of one init, decoded by the dispatcher (angles in radians).
struct GctpArgs {
  int32_t zone = 0;
  int32_t spheroid = 0;
  double a = 0, b = 0, r = 0;  // semi-axes and sphere radius of the spheroid lookup
  double fe = 0, fn = 0;       // false easting and northing
  double k0 = 0;               // scale factor
  double lon0 = 0, lat0 = 0;   // central meridian (centre longitude), origin latitude
  double lat1 = 0, lat2 = 0;   // standard parallels, latitude of true scale (lat1)
  double h = 0;                // perspective height
  double azimuth = 0;          // oblique Mercator, azimuth form
  double plon1 = 0, plat1 = 0, plon2 = 0, plat2 = 0;  // oblique Mercator, two-point form
  int mode = 0;                // element 12 non-zero, or code 8's element 8 non-zero
  double sat = 0, path = 0, alf = 0, lona = 0, period = 0, ratio = 0;
  int start = 0;
  double m = 0, n = 0, theta = 0;  // oblated equal-area
  double nzone = 0, jflag = 0;     // integerized sinusoidal
};

// One projection member: inits per direction (0 forward, 1 inverse) and the
// two transforms.
struct Member {
  int (*init)(const GctpArgs &args, int dir);
  ForwardFn forward;
  InverseFn inverse;
};
const Member *GctpMember(int32_t code);  // null for a code without a member

// Shared helpers.
constexpr double kPi = 3.141592653589793238;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;
constexpr double kEps = 1e-10;
constexpr double kD2R = 0.01745329251994328;

void GctpSpheroid(int32_t code, const double *parms, double *a, double *b, double *r);
double GctpUnpackDms(double value, int32_t *status);
double GctpDmsToPacked(double value);
double GctpAdjustLon(double x);
int32_t GctpUtmZone(double lon_deg);
// Truncates toward zero to an integer after checking, in double, that the
// value fits: NaN and out-of-range values give `fail` instead.
int64_t GctpTrunc(double v, int64_t fail);
double GctpE0(double es);
double GctpE1(double es);
double GctpE2(double es);
double GctpE3(double es);
double GctpE4(double e);
double GctpMeridianDistance(double e0, double e1, double e2, double e3, double phi);
double GctpMsfn(double e, double sinphi, double cosphi);
double GctpQsfn(double e, double sinphi);
double GctpTsfn(double e, double phi, double sinphi);
double GctpClampedAsin(double x);
inline double GctpSign(double x) { return x < 0 ? -1.0 : 1.0; }
double GctpPhi1(double e, double q, int32_t *status);
double GctpPhi2(double e, double t, int32_t *status);
double GctpPhi3(double m, double e0, double e1, double e2, double e3, int32_t *status);
int32_t GctpPhi4(double es, double e0, double e1, double e2, double e3, double a, double b, double *c, double *phi);

// Members by family.
extern const Member kUtm, kTm, kAlbers, kLambertCc, kMercator, kPolarStereo, kPolyconic, kEquidistantConic,
    kObliqueMercator, kSpaceObliqueMercator, kAlaskaConformal, kCylEqualArea;
extern const Member kStereographic, kLambertAzimuthal, kAzimuthalEquidistant, kGnomonicMember, kOrthographic,
    kVerticalPerspective, kSinusoidal, kEquirectangular, kMiller, kVanDerGrinten, kRobinson, kGoode, kMollweide,
    kInterruptedMollweide, kHammer, kWagnerIV, kWagnerVII, kOblatedEqualArea, kGeostationary,
    kIntegerizedSinusoidal, kStatePlane;

// State-plane zone lookup: the zone's projection type (1 to 4) with a, e²
// and P1..P7 in values, or an error status (reported).
int32_t GctpStatePlaneLookup(int32_t zone, int32_t datum, double *values);

}  // namespace kwo::gctp
