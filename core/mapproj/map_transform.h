// Point transforms of the map record: the numeric fields of a "!MAP" record
// copied into a plain record (so pool threads read it without touching the
// interpreter's data), and the forward and inverse transform of one point.
#pragma once

#include "kwo.h"

namespace kwo::mapproj {

struct MapParams {
  int projection = 0, simple = 0;
  double p0lat = 0, u0 = 0, v0 = 0, sino = 0, coso = 1, rotation = 0, sinr = 0, cosr = 1, a = 1, e2 = 0;
  double pole[7] = {};
  double ll_box[4] = {};
  double p[16] = {};
};

// One point, degrees in and out (radians inside); false with a NaN pair when
// the point does not project or invert. Projections 20 and 21 (the library
// and the user's function) belong to the calling thread.
bool MapForward(const MapParams &m, double lon, double lat, double *x, double *y);
bool MapInverse(const MapParams &m, double x, double y, double *lon, double *lat);

// The tags of the "!MAP" record that the core reads or writes.
enum MapTag {
  MAP_PROJECTION,
  MAP_SIMPLE,
  MAP_FILL_METHOD,
  MAP_UP_NAME,
  MAP_P0LAT,
  MAP_U0,
  MAP_V0,
  MAP_SINO,
  MAP_COSO,
  MAP_ROTATION,
  MAP_SINR,
  MAP_COSR,
  MAP_A,
  MAP_E2,
  MAP_UV,
  MAP_POLE,
  MAP_LL_BOX,
  MAP_SEGMENT_LENGTH,
  MAP_P,
  MAP_PIPELINE,
  MAP_TAG_COUNT
};

// The "!MAP" record a routine works on: the MAP_STRUCTURE value, checked for
// its definition, or the system variable itself.
KWO_VARIABLE *MapRecordVariable(KWO_VARIABLE *map_structure);
// A field of that record, in place.
char *MapRecordField(KWO_VARIABLE *mv, MapTag tag);
// The record's numeric fields; refuses a projection index outside 1..21 and
// sets up the call of the user's function for projection 21.
void MapRecordParams(KWO_VARIABLE *mv, MapParams &m);
// One point forward in degrees, the user's function (21) included; the
// calling thread must be the interpreter's for 20 and 21.
bool MapForwardPoint(const MapParams &m, double lon, double lat, double *x, double *y);
bool MapInversePoint(const MapParams &m, double u, double v, double *lon, double *lat);

// MAP_PROJ_FORWARD with POLYGONS (polygons 1) or POLYLINES: the pieces that
// the clip stages leave, as a [2, m] DOUBLE array, their connectivity stored
// into out_conn; fill tessellates polygons into triangles.
KWO_VARIABLE *MapProjectPolys(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *mv, int polygons, KWO_VARIABLE *out_conn,
                              KWO_VARIABLE *conn, bool radians, int k, bool fill);

}  // namespace kwo::mapproj
