// Integerized sinusoidal (code 31): a sinusoidal grid on the sphere whose
// latitude rows each hold a whole number of equal columns. Each direction
// keeps an allocated handle, guarded by a key, behind the wrapper routines
// the dispatcher calls.
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "gctp.h"

namespace kwo::gctp {

namespace {

// Converts between longitude and latitude and grid x and y on a sphere cut into latitude rows. The
// init of a direction frees that direction's previous handle, checks the parameters and builds a
// new handle with a row table for one hemisphere. Each transform reads only its own direction's
// handle, so each direction needs its own init first. Both pick a row by latitude and scale the
// longitude, as a fraction of a turn, by that row's column count.
constexpr int32_t kIsinKey = 0x15d0c0de;

struct IsinRow {
  int32_t ncol, icol_cen;
  double ncol_inv;
};

struct IsinHandle {
  double false_east = 0, false_north = 0, sphere = 0, sphere_inv = 0, ang_size_inv = 0;
  int32_t nrow = 0, nrow_half = 0;
  double lon_cen_mer = 0, ref_lon = 0;
  int32_t ijustify = 0;
  double col_dist = 0, col_dist_inv = 0;
  // Row 0 touches the pole and the last row touches the equator.
  std::vector<IsinRow> row;
  int32_t key = 0;
};

// Indexed by direction, 0 forward and 1 inverse. Each slot owns its handle until the next init of
// that direction.
IsinHandle *g_isin[2] = {nullptr, nullptr};

int isin_error(const char *message, const char *routine) {
  GctpReportError(message, routine);
  return -1;
}

IsinHandle *isin_init(double sphere, double lon_cen, double fe, double fn, int32_t nrow, int32_t ijustify,
                      const char *routine) {
  if (sphere < 1e-10 || !(lon_cen >= -kTwoPi && lon_cen <= kTwoPi)) {
    isin_error("invalid parameter", routine);
    return nullptr;
  }
  // Together the two steps wrap the longitude into -pi up to but not including pi: -4 becomes
  // 2.283, while -1 goes to 5.283 and back to -1.
  if (lon_cen < kPi) lon_cen += kTwoPi;
  if (lon_cen >= kPi) lon_cen -= kTwoPi;
  if (nrow < 2 || nrow > 1296000 || nrow % 2 != 0 || ijustify < 0 || ijustify > 2) {
    isin_error("invalid parameter", routine);
    return nullptr;
  }
  std::unique_ptr<IsinHandle> h(new (std::nothrow) IsinHandle);
  if (!h) {
    isin_error("memory allocation", routine);
    return nullptr;
  }
  h->false_east = fe;
  h->false_north = fn;
  h->sphere = sphere;
  h->sphere_inv = 1.0 / sphere;
  h->ang_size_inv = nrow / kPi;
  h->nrow = nrow;
  h->nrow_half = nrow / 2;
  h->lon_cen_mer = lon_cen;
  // The grid's left edge, half a turn west of the central meridian, where the transforms' fraction
  // f is 0.
  h->ref_lon = lon_cen - kPi;
  if (h->ref_lon < -kPi) h->ref_lon += kTwoPi;
  h->ijustify = ijustify;
  try {
    h->row.resize(static_cast<size_t>(h->nrow_half));
  } catch (const std::bad_alloc &) {
    isin_error("memory allocation", routine);
    return nullptr;
  }
  for (int32_t i = 0; i < h->nrow_half; i++) {
    // Cosine of the row's middle latitude. With nrow = 4 the rows centre on 67.5 and 22.5 degrees
    // and get 3 and 7 columns; ijustify 2 rounds half the count and doubles it, giving 4 and 8, so
    // the count is always even.
    const double clat = std::cos((1.0 - (i + 0.5) / h->nrow_half) * kHalfPi);
    int32_t n = ijustify < 2 ? static_cast<int32_t>(2.0 * clat * nrow + 0.5)
                             : 2 * static_cast<int32_t>(clat * nrow + 0.5);
    if (n < 1) n = 1;
    h->row[i].ncol = n;
    h->row[i].ncol_inv = 1.0 / n;
    // For an odd count the centre column depends on ijustify: 7 columns give 4 for ijustify 1 and
    // 3 for 0.
    h->row[i].icol_cen = ijustify == 1 ? (n + 1) / 2 : n / 2;
  }
  // The column width is set by the row next to the equator and used for all rows.
  h->col_dist = kTwoPi * sphere / h->row[h->nrow_half - 1].ncol;
  h->col_dist_inv = 1.0 / h->col_dist;
  h->key = kIsinKey;
  return h.release();
}

// The row of a latitude; the southern hemisphere mirrors the northern.
int32_t isin_row(const IsinHandle &h, double lat) {
  int32_t row = static_cast<int32_t>((kHalfPi - lat) * h.ang_size_inv);
  // Mirrors southern rows: with nrow = 4, row 2 becomes 1. The south pole itself gives row 4, then
  // -1, which the next line raises to 0.
  if (row >= h.nrow_half) row = h.nrow - 1 - row;
  if (row < 0) row = 0;
  return row;
}

int isin_wrapper_init(const GctpArgs &g, int dir) {
  const char *name = dir ? "isinusinvinit" : "isinusforinit";
  IsinHandle *&slot = g_isin[dir];
  // The old handle goes before the new parameters are checked, so a failed init leaves the slot
  // empty.
  if (slot) {
    // A handle with a wrong key is dropped without being deleted, and this init fails; the next
    // one finds an empty slot.
    if (slot->key != kIsinKey) {
      isin_error("invalid key", dir ? "Isin_inv_free" : "Isin_for_free");
      slot = nullptr;
      return isin_error(name, dir ? "bad return from Isin_inv_free" : "bad return from Isin_for_free");
    }
    slot->key = 0;
    delete slot;
    slot = nullptr;
  }
  const double zones = g.nzone, just = g.jflag;
  if (g.r <= 0) return isin_error(name, "bad parameter; sphere radius invalid");
  if (!(g.lon0 >= -kTwoPi && g.lon0 <= kTwoPi))
    return isin_error(name, "bad parameter; longitude of central meridian invalid");
  if (!(zones >= 1.99 && zones <= 1296000.01)) return isin_error(name, "bad parameter; nzone out of range");
  // Allows a hundredth of error either way: 179.995 becomes 180, while 180.5 is rejected below.
  const int32_t nzone = static_cast<int32_t>(zones + 0.01);
  if (std::fabs(nzone - zones) > 0.01) return isin_error(name, "bad parameter; nzone not near an integer value");
  if (nzone % 2 != 0) return isin_error(name, "bad parameter; nzone not multiple of two");
  if (!(just >= -0.01 && just <= 2.01)) return isin_error(name, "bad parameter; ijustify out of range");
  // Truncation toward zero: -0.005 is accepted as 0.
  const int32_t ijustify = static_cast<int32_t>(just + 0.01);
  if (std::fabs(ijustify - just) > 0.01) return isin_error(name, "bad parameter; ijustify not near an integer value");
  IsinHandle *h = isin_init(g.r, g.lon0, g.fe, g.fn, nzone, ijustify, dir ? "Isin_inv_init" : "Isin_for_init");
  if (!h) {
    if (dir) return isin_error("isinusinvinit", "bad return from Isin_inv_init");
    return isin_error("Isin_for_init", "bad return from Isin_for_init");
  }
  slot = h;
  return 0;
}

// Handle checks of a transform; false after reporting.
bool isin_handle_ok(const IsinHandle *h, const char *routine) {
  if (!h) {
    isin_error("invalid handle", routine);
    return false;
  }
  if (h->key != kIsinKey) {
    isin_error("invalid key", routine);
    return false;
  }
  return true;
}

int isin_for(double lon, double lat, double *x, double *y) {
  *x = 0;
  *y = 0;
  const IsinHandle *h = g_isin[0];
  if (!isin_handle_ok(h, "Isin_fwd") || !(lon >= -kTwoPi && lon <= kTwoPi) || !(lat >= -kHalfPi && lat <= kHalfPi))
    return isin_error("isinusfor", "bad return from Isin_fwd");
  *y = lat * h->sphere + h->false_north;
  const IsinRow &r = h->row[static_cast<size_t>(isin_row(*h, lat))];
  double f = (lon - h->ref_lon) / kTwoPi;
  // Wraps into 0 to 1: -0.25 and -1.25 both become 0.75. Exactly 1 is kept, so the right edge
  // stays apart from the left.
  if (f < 0) f += 1.0 - std::trunc(f);
  if (f > 1) f -= std::trunc(f);
  *x = (r.ncol * f - r.icol_cen) * h->col_dist + h->false_east;
  return 0;
}

int isin_inv(double x, double y, double *lon, double *lat) {
  *lon = 0;
  *lat = 0;
  const IsinHandle *h = g_isin[1];
  bool ok = isin_handle_ok(h, "Isin_inv");
  double f = 0;
  // Latitude must come first, because it selects the row needed to undo x.
  if (ok) {
    *lat = (y - h->false_north) * h->sphere_inv;
    ok = *lat >= -kHalfPi && *lat <= kHalfPi;
    if (ok) {
      const IsinRow &r = h->row[static_cast<size_t>(isin_row(*h, *lat))];
      f = ((x - h->false_east) * h->col_dist_inv + r.icol_cen) / r.ncol;
      // A fraction outside 0 to 1 means x lies beyond the ends of this row.
      ok = f >= 0 && f <= 1;
    }
  }
  // The latitude may already be written, so it is cleared to make a failure return zeros.
  if (!ok) {
    *lat = 0;
    return isin_error("isinusinv", "bad return from Isin_inv");
  }
  double l = f * kTwoPi + h->ref_lon;
  if (l >= kPi) l -= kTwoPi;
  if (l < -kPi) l += kTwoPi;
  *lon = l;
  return 0;
}

}  // namespace

const Member kIntegerizedSinusoidal = {isin_wrapper_init, isin_for, isin_inv};

}  // namespace kwo::gctp
