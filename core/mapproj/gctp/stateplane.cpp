// State-plane coordinates (code 2): a zone number and a datum select a zone
// record, whose projection member (transverse Mercator, Lambert conformal
// conic, polyconic or oblique Mercator) is initialised with its parameters.
#include <cmath>
#include <cstdio>

#include "gctp.h"
#include "stateplane.h"

namespace kwo::gctp {

namespace {

int g_type[2] = {0, 0};  // projection type of the zone last initialised, per direction

int32_t report(const char *message, const char *routine, int32_t status) {
  GctpReportError(message, routine);
  return status;
}

// Member code of a zone's projection type.
int32_t member_code(int type) {
  static const int32_t codes[5] = {0, 9, 4, 7, 20};
  return codes[type];
}

int32_t state_plane_init(const GctpArgs &g, int dir) {
  double v[9];
  const int32_t type = GctpStatePlaneLookup(g.zone, g.spheroid, v);
  if (type < 1 || type > 4) return type;
  g_type[dir] = type;
  GctpArgs m;
  m.a = v[0];
  m.b = v[0] * std::sqrt(1.0 - v[1]);
  m.r = g.r;
  // Angles: ±DDDMMSS.SS to packed, decoded, to radians.
  int32_t status = 0;
  auto angle = [&](double stored, double *out) {
    const double deg = GctpUnpackDms(GctpDmsToPacked(stored), &status);
    *out = deg * kD2R;
    return status == 0;
  };
  const double *p = v + 2;  // P1..P7
  switch (type) {
    case 1:
      m.k0 = p[1];
      if (!angle(p[0], &m.lon0) || !angle(p[4], &m.lat0)) return status;
      m.fe = p[5];
      m.fn = p[6];
      break;
    case 2:
      if (!angle(p[3], &m.lat1) || !angle(p[2], &m.lat2) || !angle(p[0], &m.lon0) || !angle(p[4], &m.lat0))
        return status;
      m.fe = p[5];
      m.fn = p[6];
      break;
    case 3:
      if (!angle(p[0], &m.lon0) || !angle(p[1], &m.lat0)) return status;
      m.fe = p[2];
      m.fn = p[3];
      break;
    default:
      m.k0 = p[1];
      m.mode = 1;
      if (!angle(p[3], &m.azimuth) || !angle(p[0], &m.lon0) || !angle(p[4], &m.lat0)) return status;
      m.fe = p[5];
      m.fn = p[6];
      break;
  }
  // The member's own status is not passed on.
  GctpMember(member_code(type))->init(m, dir);
  return 0;
}

int state_plane_forward(double lon, double lat, double *x, double *y) {
  if (g_type[0] == 0) return 0;
  return GctpMember(member_code(g_type[0]))->forward(lon, lat, x, y);
}

int state_plane_inverse(double x, double y, double *lon, double *lat) {
  if (g_type[1] == 0) return 0;
  return GctpMember(member_code(g_type[1]))->inverse(x, y, lon, lat);
}

}  // namespace

int32_t GctpStatePlaneLookup(int32_t zone, int32_t datum, double *values) {
  char msg[96];
  if (datum != 0 && datum != 8) {
    std::snprintf(msg, sizeof msg, "Illegal spheroid #%4d", datum);
    return report(msg, "state-spheroid", 23);
  }
  const StatePlaneZone *records = datum == 0 ? kStatePlaneNAD27 : kStatePlaneNAD83;
  const int32_t *codes = datum == 0 ? kStatePlaneCodesNAD27 : kStatePlaneCodesNAD83;
  int slot = -1;
  for (int i = 0; i < kStatePlaneZones && slot < 0; i++)
    if (codes[i] == zone) slot = i;
  std::snprintf(msg, sizeof msg, "Illegal zone #%4d  for spheroid #%4d", zone, datum);
  if (slot < 0) return report(msg, "state-init", 21);
  const StatePlaneZone &r = records[slot];
  if (r.zone != zone)
    return report(datum == 0 ? "Illegal zone number in NAD1927" : "Illegal zone number in NAD1983", "stplnparams", 11);
  for (int i = 0; i < 9; i++) values[i] = r.values[i];
  if (r.type <= 0) return report(msg, "state-init", 21);
  return r.type;
}

const Member kStatePlane = {state_plane_init, state_plane_forward, state_plane_inverse};

}  // namespace kwo::gctp
