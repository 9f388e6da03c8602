// The clip machinery of map drawing: the stage list of a map record
// (PIPELINE), the point records of the clipper, the stage runners for
// polylines, single segments and polygons, and the output they feed.
//
// Geometry given in longitude and latitude is cut on the unit sphere (x toward
// (0, 0), y toward (90 E, 0), z north) before it is projected, so clipping is
// exact along great and small circles and nothing is cut where projections
// tear. All state is static: one map drawing runs at a time, on the
// interpreter's thread.
#pragma once

#include "kwo.h"
#include "kwo/dgraphics.h"
#include "map_transform.h"

namespace kwo::mapproj {

enum { PIPELINE_END = 0, PIPELINE_SPLIT = 1, PIPELINE_PLANE = 2, PIPELINE_TRANS = 3, PIPELINE_UVBOX = 4 };
constexpr int kMaxStages = 11;  // a code-0 row always follows the last
constexpr double kCutOffset = 2.5e-6;

enum : unsigned {
  MP_LONLAT = 0x1,
  MP_XYZ = 0x2,
  MP_PROJECTED = 0x4,
  MP_POOLED = 0x8,
  MP_CROSSING = 0x10,
  MP_INSIDE = 0x20,
  MP_REFSIDE = 0x40
};

struct MapPoint {
  unsigned flags = 0;
  MapPoint *next = nullptr, *prev = nullptr;    // polygon ring
  MapPoint *bnext = nullptr, *bprev = nullptr;  // boundary list of crossings
  float value = 0;
  double lon = 0, lat = 0;  // on crossings lon holds the angle along the boundary
  double x = 0, y = 0, z = 0;
};

// The map a drawing works on: its record (for PIPELINE and UV) and params.
struct MapContext {
  KWO_VARIABLE *record = nullptr;
  MapParams params;
  double *pipeline = nullptr;  // 12 rows of 8
  double *uv = nullptr;
  double segment_length = 0;
  int fill_method = 0;
};
void MapContextLoad(MapContext &c, KWO_VARIABLE *record);

// Output of the runners: polylines and polygon rings in projected (u, v).
using MapLineOut = void (*)(const double *x, const double *y, int n, void *user);
using MapPolyOut = void (*)(const double *x, const double *y, const double *values, int n, void *user);

struct ClipState {
  double step = 0.05;  // SEGMENT_LENGTH, or 0.05 when that is 0
  bool carry = false;  // values travel with the points
  bool fill_mode = false;
  MapLineOut line_out = nullptr;
  MapPolyOut poly_out = nullptr;
  void *user = nullptr;
  KWO_GR_FILL *fill = nullptr;
  KWO_GR_POLYFILL fill_routine = nullptr;
  double z = 0;                      // constant z of drawn pieces
  KWO_GR_ATTR *attr = nullptr;       // line attribute of drawn segments
};
ClipState &clip_state();

// Stage list.
double *MapFindStage(int code, MapContext &m);
double *MapClipSetStage(MapContext &m);
inline int stage_code(const double *row) { return static_cast<int>(row[0]); }
bool map_has_stages(const MapContext &m);

// Points.
void MapPointSync(MapPoint *p, int request);  // 4 lon/lat, 8 unit vector
// A point of the sphere from degrees, its unit vector made valid.
MapPoint MapPointAt(double lon, double lat);
// Scales the point's (x, y, z) to unit length (a zero vector stays).
void MapPointNormalize(MapPoint *p);
MapPoint *MapPointAlloc(const MapPoint *model);
void MapPoolReset(MapPoint *spare, int nspare);
void MapPointFree(MapPoint *p);  // back to the free list when pooled

// Runners. stage is the row index to start from.
void MapPolylineStages(MapPoint *p, int n, int stage, MapContext &m);
void MapSegmentStages(MapPoint p1, MapPoint p2, int stage, MapContext &m);
void MapPolygonPipeline(const double *x, const double *y, const float *xf, const float *yf, const double *values,
                        int n, MapContext &m);

// Drivers for the rest of the system.
int MapDrawSegment(double lon1, double lat1, double z1, double lon2, double lat2, double z2, KWO_GR_ATTR *attr,
                   MapContext &m);
void MapDrawLine(const double *lon, const double *lat, int n, MapLineOut out, void *user, KWO_GR_ATTR *attr,
                 MapContext &m);
void MapClipPolygons(const double *lon, const double *lat, int n, double z, KWO_GR_FILL *fill,
                     KWO_GR_POLYFILL routine);
void MapClipPolygonToCallback(const double *lon, const double *lat, const double *values, int n, MapPolyOut out,
                              void *user, MapContext &m);
void MapGreatCircleInterp(double lon1, double lat1, double lon2, double lat2, double t, double *lon, double *lat);

}  // namespace kwo::mapproj
