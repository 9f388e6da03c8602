// The grid and data checks made before ecCodes walks a message's grid or
// decodes its values (see grib_geometry.h). Each family of grids that
// ecCodes can walk (lat/lon and Gaussian grids, regular or reduced, rotated
// and stretched ones among them; spherical harmonics; the projections) has
// its check of the whole geometry, made in the order that reads only keys
// already known to be sound; the point and value counts are then checked
// against each other, against the bitmap and the data section, and against
// what a message of the message's size can describe.
#include "grib_geometry.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kwo_grib {
namespace {

const char *const kRows = "its grid has more points than its rows hold";
const char *const kRowsOver = "its rows hold more points than its grid has";
const char *const kBothLengths = "its rows have both one length and a list of lengths";
const char *const kNoLengths = "its rows have neither one length nor a list of lengths";
const char *const kLengthCount = "its list of row lengths does not have one length for each row";
const char *const kEmptyRow = "a row of its Gaussian grid has fewer than two points";
const char *const kGauss = "its Gaussian grid has more than 16384 parallels between a pole and the equator";
const char *const kNoParallels = "its Gaussian grid has no parallels";
const char *const kTooManyRows = "its grid has more rows than its Gaussian grid has parallels";
const char *const kLatRange = "its latitudes lie outside -90 to 90 degrees";
const char *const kLonRange = "its longitudes lie beyond a million degrees";
const char *const kLatOrder = "its first and last latitudes run against its scanning mode";
const char *const kFirstLat = "its first latitude is not one of its Gaussian latitudes";
const char *const kLastLat = "its last latitude is not one of its Gaussian latitudes";
const char *const kLatRows = "its rows do not run from its first latitude to its last";
const char *const kEarth = "its earth has no positive size";
const char *const kUnknown = "its grid is of a type that ecCodes has no definition of";
const char *const kProjection = "its projection's parameters cannot be projected";
const char *const kTruncation = "its spherical harmonics truncation does not match its values";
const char *const kSpectralBitmap = "its spherical harmonics have a bitmap";
const char *const kTooMany = "it declares more values than its grid has points";
const char *const kTooFew = "it declares fewer values than its grid has points";
const char *const kBitmap = "its bitmap has fewer bits than its grid has points";
const char *const kData = "its data section holds fewer values than it declares";
const char *const kTooLarge = "its grid has more points than a message of its size can describe";

// Gaussian grids of more parallels than any model uses: ecCodes computes
// their latitudes (in time growing with the square of the count) for every
// walk of the grid, and would not return.
constexpr long kMaxGaussianN = 16384;
// A walk holds a few numbers (up to 40 bytes) for each point of the grid,
// so the points a message may describe are bounded by its size: 4096 for
// each of its bytes (a field of data codes each point in a value or a
// bitmap bit; a constant field codes none, and the densest, on a reduced
// Gaussian grid, describes about 2600 points for each byte of its row
// lengths), and 2^21 (a global grid of a quarter of a degree) for any
// size: a walk of such a grid takes seconds already.
constexpr long kPointsPerByte = 4096;
constexpr long kSmallMessagePoints = 1L << 21;
// ecCodes finds a Gaussian grid's first latitude among its Gaussian
// latitudes to within 0.001 degree.
constexpr double kLatitudeTolerance = 0.0009;
// ecCodes brings a longitude into range by steps of 360 degrees: one of
// more than a million degrees (or one that is missing, -1e100) keeps it
// stepping.
constexpr double kMostDegrees = 1e6;

// The keys of one message.
struct Keys {
  grib_handle *h;
  bool get(const char *key, long *v) const { return grib_get_long(h, key, v) == 0; }
  bool get(const char *key, double *v) const { return grib_get_double(h, key, v) == 0; }
  long get_or(const char *key, long fallback) const {
    long v = fallback;
    return get(key, &v) ? v : fallback;
  }
  bool missing(const char *key) const {
    int err = 0;
    int m = grib_is_missing(h, key, &err);
    return err != 0 || m != 0;
  }
  // A count that must be present: false when it is missing or below 1.
  bool count(const char *key, long *v) const { return !missing(key) && get(key, v) && *v >= 1; }
};

// How ecCodes walks a grid, as its definitions choose the iterator: rows of
// latitudes and longitudes (lat/lon and Gaussian grids, regular or with a
// length for each row), spherical harmonics (no points, only values), a
// projection onto Nx by Ny points, or nothing it can walk; or a grid type
// it has no definition of (its keys are then read from bytes laid out for
// another type).
enum class Walk { kNone, kLatLon, kGaussian, kSpectral, kProjected, kUnknown };
// The projections whose iterators check their parameters only after they
// have allocated for the grid's points (and then lose those arrays).
enum class Projection { kOther, kLambert, kMercator, kSpaceView };
struct Family {
  Walk walk = Walk::kNone;
  bool reduced = false;
  const char *nx = "Nx", *ny = "Ny";  // the counts of a projection
  Projection projection = Projection::kOther;
};

Family family_of(const Keys &k) {
  Family f;
  long edition = k.get_or("editionNumber", 0), t = -1;
  if (edition == 1 && k.get("dataRepresentationType", &t)) {
    const long centre = k.get_or("centre", 0);
    switch (t) {
      case 0: case 10: case 20: case 30: f.walk = Walk::kLatLon; break;
      case 192: break;
      case 193: if (centre == 98) f.walk = Walk::kLatLon; break;
      case 4: case 14: case 24: case 34: f.walk = Walk::kGaussian; break;
      case 50: case 60: case 70: case 80: f.walk = Walk::kSpectral; break;
      case 1: f = {Walk::kProjected, false, "Ni", "Nj", Projection::kMercator}; break;
      case 3: case 8: case 13: f = {Walk::kProjected, false, "Nx", "Ny", Projection::kLambert}; break;
      case 5: f.walk = Walk::kProjected; break;
      case 90: f = {Walk::kProjected, false, "Nx", "Ny", Projection::kSpaceView}; break;
      default: f.walk = Walk::kUnknown; break;
    }
  } else if (edition == 2 && k.get("gridDefinitionTemplateNumber", &t)) {
    switch (t) {
      case 0: case 1: case 2: case 3: f.walk = Walk::kLatLon; break;
      case 40: case 41: case 42: case 43: f.walk = Walk::kGaussian; break;
      case 50: case 51: case 52: case 53: f.walk = Walk::kSpectral; break;
      case 10: case 13: f = {Walk::kProjected, false, "Ni", "Nj", Projection::kMercator}; break;
      case 30: case 33: f = {Walk::kProjected, false, "Nx", "Ny", Projection::kLambert}; break;
      case 90: f = {Walk::kProjected, false, "Nx", "Ny", Projection::kSpaceView}; break;
      case 20: case 23: case 140: f.walk = Walk::kProjected; break;
      // Templates ecCodes describes but does not walk.
      case 4: case 5: case 12: case 31: case 61: case 62: case 63: case 100: case 101: case 110: case 120:
      case 130: case 1000: case 1100: case 1200: break;
      default: f.walk = Walk::kUnknown; break;
    }
  }
  // Edition 1 reads rows of their own lengths wherever Ni is missing,
  // edition 2 only where the lengths are present too.
  if (f.walk == Walk::kLatLon || f.walk == Walk::kGaussian)
    f.reduced = k.missing("Ni") && (edition == 1 || k.get_or("PLPresent", 0) == 1);
  return f;
}

// The Gaussian latitudes of N parallels between a pole and the equator,
// north to south; the last set asked for is kept (computing them takes
// time growing with the square of N).
const std::vector<double> &gaussian_latitudes(long n) {
  static long kept_n = 0;
  static std::vector<double> kept;
  if (n != kept_n) {
    kept.assign(static_cast<size_t>(2 * n), 0.0);
    kept_n = grib_get_gaussian_latitudes(n, kept.data()) == 0 ? n : 0;
    if (!kept_n) kept.clear();
  }
  return kept;
}

// The index of the Gaussian latitude a latitude stands for, or -1.
long gaussian_row(const std::vector<double> &lats, double lat) {
  for (size_t i = 0; i < lats.size(); ++i)
    if (std::fabs(lats[i] - lat) < kLatitudeTolerance) return static_cast<long>(i);
  return -1;
}

// The most points a message of n bytes can describe.
long most_points(size_t n) {
  return std::max(kSmallMessagePoints, static_cast<long>(std::min<size_t>(n, size_t{1} << 40)) * kPointsPerByte);
}

// a times b, or a count beyond any grid's when that is larger.
constexpr long kBeyondAnyGrid = 1L << 62;
long product(long a, long b) { return b > 0 && a > kBeyondAnyGrid / b ? kBeyondAnyGrid : a * b; }

// The rows of a lat/lon or Gaussian grid: Nj of them, of Ni points each or
// of the lengths listed in pl; `points` receives the points they hold.
std::string check_rows(const Keys &k, const Family &f, long nj, long *points) {
  const bool lengths = k.get_or("PLPresent", 0) != 0;
  if (!f.reduced) {
    long ni = 0;
    if (!k.count("Ni", &ni)) return kRows;
    if (lengths) return kBothLengths;
    *points = product(ni, nj);
    return {};
  }
  if (!lengths) return kNoLengths;
  size_t n = 0;
  if (grib_get_size(k.h, "pl", &n) != 0 || n == 0) return kNoLengths;
  // The lengths are read from the grid section, as many as Nj says (of 2
  // bytes each in edition 1, of the width section 3 gives in edition 2).
  const bool edition2 = k.get_or("editionNumber", 0) == 2;
  const long width = edition2 ? k.get_or("numberOfOctectsForNumberOfPoints", 0) : 2;
  long section = 0;
  if (n != static_cast<size_t>(nj) || width < 1 || !k.get(edition2 ? "section3Length" : "section2Length", &section) ||
      static_cast<long>(n) > section / width)
    return kLengthCount;
  std::vector<long> pl(n);
  if (grib_get_long_array(k.h, "pl", pl.data(), &n) != 0 || n != pl.size()) return kNoLengths;
  long total = 0;
  for (long p : pl) {
    // ecCodes counts the points of a Gaussian sub-area row by row, and
    // would not return from a row of no points (and asserts on one point).
    if (p < (f.walk == Walk::kGaussian ? 2 : 0)) return p < 0 ? kRows : kEmptyRow;
    total += std::min(p, kBeyondAnyGrid / (1L << 32));  // no overflow: at most 2^32 rows
  }
  *points = total;
  return {};
}

// The first and last latitudes of a lat/lon or Gaussian grid: within the
// globe and in the order the scanning mode says.
std::string check_latitudes(const Keys &k, long nj) {
  double first = 0, last = 0, lon_first = 0, lon_last = 0;
  if (!k.get("latitudeOfFirstGridPointInDegrees", &first) || !k.get("latitudeOfLastGridPointInDegrees", &last))
    return kLatRange;
  if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > 90 || std::fabs(last) > 90) return kLatRange;
  if (!k.get("longitudeOfFirstGridPointInDegrees", &lon_first) ||
      !k.get("longitudeOfLastGridPointInDegrees", &lon_last) || !(std::fabs(lon_first) <= kMostDegrees) ||
      !(std::fabs(lon_last) <= kMostDegrees))
    return kLonRange;
  const bool north = k.get_or("jScansPositively", 0) != 0;
  if (nj > 1 && (north ? first > last : first < last)) return kLatOrder;
  return {};
}

// The first and last latitudes of a Gaussian grid: two of its latitudes,
// Nj rows apart (checked once its counts are known to be sound).
std::string check_gaussian_rows(const Keys &k) {
  long n = 0, nj = 0;
  double first = 0, last = 0;
  k.get("N", &n);
  k.get("Nj", &nj);
  k.get("latitudeOfFirstGridPointInDegrees", &first);
  k.get("latitudeOfLastGridPointInDegrees", &last);
  const std::vector<double> &lats = gaussian_latitudes(n);
  const long a = gaussian_row(lats, first), b = gaussian_row(lats, last);
  if (a < 0) return kFirstLat;
  if (b < 0) return kLastLat;
  if (std::labs(b - a) + 1 != nj) return kLatRows;
  return {};
}

// A lat/lon or Gaussian grid; `points` receives the points its rows hold.
std::string check_rows_grid(const Keys &k, const Family &f, long *points) {
  long n = 0;
  if (f.walk == Walk::kGaussian) {
    if (k.missing("N") || !k.get("N", &n) || n < 1) return kNoParallels;
    if (n > kMaxGaussianN) return kGauss;
  }
  long nj = 0;
  if (!k.count("Nj", &nj)) return kRows;
  if (f.walk == Walk::kGaussian && nj > 2 * n) return kTooManyRows;
  std::string why = check_rows(k, f, nj, points);
  if (why.empty()) why = check_latitudes(k, nj);
  return why;
}

// The size of the earth a projection is drawn on.
std::string check_earth(const Keys &k) {
  double r = 0;
  if (k.get_or("earthIsOblate", 0)) {
    double major = 0, minor = 0;
    if (k.get("earthMajorAxis", &major) && k.get("earthMinorAxis", &minor) &&
        !(std::isfinite(major) && std::isfinite(minor) && major > 0 && minor > 0))
      return kEarth;
  } else if (k.get("radius", &r) && !(std::isfinite(r) && r > 0)) {
    return kEarth;
  }
  return {};
}

// The parameters ecCodes' Lambert conformal, Mercator and space view
// iterators refuse once they have allocated for the points: standard
// parallels that are one latitude on both sides of the equator; a grid
// reaching a pole of the Mercator projection; a camera within the earth or
// an earth of no apparent size.
std::string check_projected_parameters(const Keys &k, const Family &f) {
  double a = 0, b = 0;
  switch (f.projection) {
    case Projection::kLambert:
      if (k.get("Latin1InDegrees", &a) && k.get("Latin2InDegrees", &b) &&
          !(std::isfinite(a) && std::isfinite(b) && std::fabs(a) <= 90 && std::fabs(b) <= 90 &&
            std::fabs(a + b) > 1e-9))
        return kProjection;
      break;
    case Projection::kMercator:
      for (const char *key : {"latitudeOfFirstGridPointInDegrees", "latitudeOfLastGridPointInDegrees", "LaDInDegrees"})
        if (k.get(key, &a) && !(std::fabs(a) < 90)) return kProjection;
      break;
    case Projection::kSpaceView:
      // The camera's distance from the earth's centre, in earth radii, and
      // the apparent size of the earth's diameter, in grid lengths.
      if (k.missing("Nr") || !k.get("NrInRadiusOfEarth", &a) || !(std::isfinite(a) && a > 1)) return kProjection;
      if (k.get("dx", &a) && k.get("dy", &b) && !(std::isfinite(a) && std::isfinite(b) && a > 0 && b > 0))
        return kProjection;
      break;
    case Projection::kOther: break;
  }
  return {};
}

// A projection: Nx by Ny points (Ni by Nj for Mercator), no row lengths.
std::string check_projection(const Keys &k, const Family &f, long *points) {
  long nx = 0, ny = 0;
  if (!k.count(f.nx, &nx) || !k.count(f.ny, &ny)) return kRows;
  if (k.get_or("PLPresent", 0) != 0) return kBothLengths;
  double lat = 0, lon = 0;
  if (k.get("latitudeOfFirstGridPointInDegrees", &lat) && !(std::isfinite(lat) && std::fabs(lat) <= 90))
    return kLatRange;
  if (k.get("longitudeOfFirstGridPointInDegrees", &lon) && !(std::fabs(lon) <= kMostDegrees)) return kLonRange;
  *points = product(nx, ny);
  std::string why = check_earth(k);
  if (why.empty()) why = check_projected_parameters(k, f);
  return why;
}

// The coefficients of a spherical harmonics field of truncation J, K, M:
// for each zonal wave number m up to M, the total wave numbers from m up to
// J + m and at most K, each a complex number (two values).
long spectral_values(long j, long kk, long m) {
  long count = 0;
  for (long i = 0; i <= m; ++i) count += std::max(0L, std::min(j + i, kk) - i + 1);
  return 2 * count;
}

// Complex packing (ecCodes' only packing of spherical harmonics that is not
// simple) takes triangular truncations alone, and a triangular subset of
// the field within them.
std::string check_spectral(const Keys &k) {
  long j = -1, kk = -1, m = -1;
  if (!k.get("J", &j) || !k.get("K", &kk) || !k.get("M", &m) || j < 0 || kk < 0 || m < 0 ||
      std::max({j, kk, m}) > 65535)
    return kTruncation;
  char packing[32];
  size_t len = sizeof packing;
  if (grib_get_string(k.h, "packingType", packing, &len) == 0 &&
      std::strncmp(packing, "spectral_complex", sizeof packing) == 0) {
    // So is the subset of the field that is not packed.
    long js = -1, ks = -1, ms = -1;
    if (!(j == kk && j == m) || !k.get("JS", &js) || !k.get("KS", &ks) || !k.get("MS", &ms) ||
        !(js == ks && js == ms && js >= 0 && js <= j))
      return kTruncation;
  }
  // Every coefficient is coded: a bitmap (which ecCodes adds on request)
  // would have it read fewer coefficients than the truncation holds.
  long indicator = 255;
  if (k.get_or("editionNumber", 0) == 2 ? k.get("bitMapIndicator", &indicator) && indicator != 255
                                         : k.get_or("bitmapPresent", 0) != 0)
    return kSpectralBitmap;
  size_t values = 0;
  long coded = 0;
  const long expected = spectral_values(j, kk, m);
  if (grib_get_size(k.h, "values", &values) != 0 || static_cast<long>(values) != expected ||
      (k.get("numberOfCodedValues", &coded) && coded != expected))
    return kTruncation;
  return {};
}

// The point and value counts: no more values than points; as many values
// as points where there is no bitmap, and no more points than the bitmap
// has bits where there is one; no more simply packed values than the data
// section's bits hold; no more points than the message can describe; and
// for a grid of rows, as many points as its rows hold (a reduced Gaussian
// grid over part of the globe may hold fewer, as its longitudes cut them).
std::string check_counts(const Keys &k, const Family &f, long row_points, size_t message_length) {
  long points = 0, coded = 0;
  size_t values = 0;
  if (!k.get("numberOfDataPoints", &points) || grib_get_size(k.h, "values", &values) != 0)
    return f.walk == Walk::kNone || f.walk == Walk::kSpectral ? std::string() : kRows;
  if (!k.get("numberOfCodedValues", &coded)) coded = 0;
  if (points < 0 || coded < 0 || values > static_cast<size_t>(points) || coded > points) return kTooMany;
  const long edition = k.get_or("editionNumber", 0);
  long section_length = 0;
  bool bitmap = false;
  if (edition == 2) {
    long indicator = 255;
    bitmap = k.get("bitMapIndicator", &indicator) && indicator != 255;
    if (bitmap && indicator == 0 && k.get("section6Length", &section_length) &&
        (section_length < 6 || points > (section_length - 6) * 8))
      return kBitmap;
  } else {
    bitmap = k.get_or("bitmapPresent", 0) != 0;
  }
  if (f.walk != Walk::kNone && f.walk != Walk::kSpectral) {
    const bool subarea = f.walk == Walk::kGaussian && f.reduced;
    if (points > row_points) return kRows;
    if (points < row_points && !subarea) return kRowsOver;
  }
  if (!bitmap && f.walk != Walk::kNone && f.walk != Walk::kSpectral && coded < points) return kTooFew;
  // Simple packing stores each coded value in bitsPerValue bits.
  char packing[32];
  size_t len = sizeof packing;
  long bits = 0;
  if (edition == 2 && grib_get_string(k.h, "packingType", packing, &len) == 0 &&
      std::strncmp(packing, "grid_simple", sizeof packing) == 0 && k.get("bitsPerValue", &bits) && bits > 0 &&
      k.get("section7Length", &section_length) && (section_length < 5 || coded > (section_length - 5) * 8 / bits))
    return kData;
  if (points > most_points(message_length)) return kTooLarge;
  return {};
}

std::string check_geometry(const Keys &k, size_t message_length) {
  const Family f = family_of(k);
  long row_points = 0;
  std::string why;
  switch (f.walk) {
    case Walk::kLatLon:
    case Walk::kGaussian: why = check_rows_grid(k, f, &row_points); break;
    case Walk::kProjected: why = check_projection(k, f, &row_points); break;
    case Walk::kSpectral: why = check_spectral(k); break;
    case Walk::kUnknown: return kUnknown;
    case Walk::kNone: break;
  }
  if (why.empty()) why = check_counts(k, f, row_points, message_length);
  if (why.empty() && f.walk == Walk::kGaussian) why = check_gaussian_rows(k);
  return why;
}

}  // namespace

std::string geometry_problem(grib_handle *h) {
  const void *data = nullptr;
  size_t len = 0;
  if (grib_get_message(h, &data, &len) != 0) len = 0;
  return check_geometry(Keys{h}, len);
}

size_t most_values(grib_handle *h) {
  const void *data = nullptr;
  size_t len = 0;
  if (grib_get_message(h, &data, &len) != 0) len = 0;
  return static_cast<size_t>(most_points(len));
}

namespace {
// A key's name without its namespace ("statistics.max" is "max").
std::string key_name(const std::string &key) {
  const size_t dot = key.rfind('.');
  return dot == std::string::npos ? key : key.substr(dot + 1);
}
}  // namespace

// Found by evaluating every key of every sample after edits of its grid:
// the data values and their statistics, the coordinates, the counts ecCodes
// derives from the grid (a Gaussian grid's count runs over its rows and
// longitudes), and the row lengths (as many as Nj says, read from the
// message whatever its length), under their own names and their aliases.
bool walks_grid(const std::string &key) {
  static const char *const keys[] = {
      "values", "codedValues", "packedValues", "unpackedValues", "latitudes", "longitudes", "distinctLatitudes",
      "distinctLongitudes", "latLonValues", "latitudeLongitudeValues", "global", "numberOfDataPoints",
      "numberOfPoints", "numberOfDataPointsExpected", "legacyGaussSubarea", "numberOfValues", "numberOfCodedValues",
      "numberOfEffectiveValues", "getNumberOfValues", "numberOfMissing", "numberOfMissingValues", "isOctahedral",
      "gaussianGridName", "gridName", "average", "avg", "maximum", "max", "minimum", "min", "standardDeviation", "sd",
      "skewness", "skew", "kurtosis", "kurt", "isConstant", "const", "energyNorm", "enorm", "computeStatistics",
      "pl"};
  const std::string name = key_name(key);
  return std::find(std::begin(keys), std::end(keys), name) != std::end(keys);
}

bool set_walks_grid(const std::string &key) {
  static const char *const keys[] = {"gridType", "typeOfGrid", "gridDefinitionTemplateNumber", "dataRepresentationType",
                                     "PLPresent", "bitmapPresent", "scaleValuesBy", "offsetValuesBy", "bitsPerValueAndRepack",
                                     "setBitsPerValue",
                                     "packingType", "swapScanningX", "swapScanningY", "swapScanningLat",
                                     "swapScanningLon", "changeDecimalPrecision", "decimalPrecision",
                                     "setDecimalPrecision"};
  const std::string name = key_name(key);
  return std::find(std::begin(keys), std::end(keys), name) != std::end(keys);
}

namespace {

// The largest magnitude a data value may have: edition 1 codes its
// reference value as an IBM single precision number, edition 2 as an IEEE
// one.
double largest_value(grib_handle *h) {
  long edition = 0;
  grib_get_long(h, "editionNumber", &edition);
  return edition == 1 ? 7.2e75 : 3.4e38;
}

bool is_values_key(const std::string &name) {
  return name == "values" || name == "codedValues" || name == "packedValues" || name == "unpackedValues";
}

}  // namespace

bool takes_values(grib_handle *h, const std::string &key, const double *v, size_t n) {
  const std::string name = key_name(key);
  const bool coordinate = name.find("atitude") != std::string::npos || name.find("ongitude") != std::string::npos ||
                          name == "xFirst" || name == "xLast" || name == "yFirst" || name == "yLast";
  const double most = is_values_key(name) ? largest_value(h) : coordinate ? kMostDegrees : HUGE_VAL;
  for (size_t i = 0; i < n; ++i)
    if (std::fabs(v[i]) > most || (coordinate && !std::isfinite(v[i]))) return false;
  return true;
}

bool template_defined(grib_handle *h, const std::string &key, long number) {
  const std::string name = key_name(key);
  const std::string n = std::to_string(number);
  std::vector<std::string> files;
  if (name == "gridDefinitionTemplateNumber") files = {"grib2/template.3." + n + ".def"};
  else if (name == "productDefinitionTemplateNumber") files = {"grib2/template.4." + n + ".def"};
  else if (name == "dataRepresentationTemplateNumber") files = {"grib2/template.5." + n + ".def"};
  else if (name == "dataRepresentationType") {
    long centre = 0;
    grib_get_long(h, "centre", &centre);
    files = {"grib1/grid_definition_" + n + ".def", "grib1/grid_definition_" + n + "." + std::to_string(centre) + ".def"};
  } else {
    return true;
  }
  // The definitions' directories, as ecCodes searches them.
  const char *path = grib_definition_path(grib_context_get_default());
  const std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    for (const std::string &f : files)
      if (end > at && access((dirs.substr(at, end - at) + "/" + f).c_str(), R_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace kwo_grib
