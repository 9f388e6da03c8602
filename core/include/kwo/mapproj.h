/* Map projections: entry points of the cartographic library's glue that the
   point transforms of the map record use. */
#ifndef KWO_MAPPROJ_H
#define KWO_MAPPROJ_H

#include "kwo/types.h"
#include "kwo/dgraphics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Body of the four GCTP init routines: forward 1 for the forward direction,
   report 1 to raise the library's reports as messages. Returns the status. */
KWO_EXPORT int KWO_MapGctpInit(int argc, KWO_VARIABLE *argv[], int forward, int report);
/* One point through the library: code 0 means the direction's current code.
   Returns 1 on success, 0 when the library refuses the point. */
KWO_EXPORT int KWO_MapGctpTransform(double x, double y, double *out_x, double *out_y, int code, int inverse);

/* The polygon (longitude, latitude, a value per point) through the clip
   stages of a map record (NULL: !MAP); piece gets each projected piece. */
KWO_EXPORT void KWO_MapClipLines(const double *x, const double *y, const double *v, int n,
                                 void (*piece)(const double *x, const double *y, const double *v, int n),
                                 void *map_record);
/* A segment (longitude, latitude, z) drawn on the current map: 1 drawn or
   clipped away, 0 when an end does not project. */
KWO_EXPORT int KWO_MapDrawSegment(const double *p1, const double *p2, KWO_GR_ATTR *attr);
/* A polyline in longitude and latitude through the current map's clip
   stages (great-circle steps of SEGMENT_LENGTH): out gets each projected
   piece in map coordinates (u, v). */
KWO_EXPORT void KWO_MapDrawLine(const double *lon, const double *lat, int n,
                                void (*out)(const double *u, const double *v, int n, void *user), void *user);
/* A polygon in longitude and latitude filled on the current map. */
KWO_EXPORT void KWO_MapClipPolygons(const double *lon, const double *lat, double z, int n, KWO_GR_FILL *fill,
                                    KWO_GR_POLYFILL routine);
/* Polygons (polygons 1) or polylines (0) of k values a point, x and y
   first, projected through the map structure map and cut at its boundary.
   argv holds one [k, n] array or two arrays x and y (argc 1 or 2); conn is
   their connectivity list, or NULL for one piece of all the points; radians
   1 reads them in radians. Returns a new [2, m] DOUBLE temporary and stores
   the new LONG connectivity into out_conn, or returns a DOUBLE scalar 0 and
   leaves out_conn when nothing is left. The caller frees both. */
KWO_EXPORT KWO_VARIABLE *KWO_MapProjectPolys(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *map, int polygons,
                                             KWO_VARIABLE *out_conn, KWO_VARIABLE *conn, int radians, int k);
/* One point forward through !MAP, or projected back: 1 on success, NaN
   results otherwise. */
KWO_EXPORT int KWO_MapForwardCurrent(double lon, double lat, double *u, double *v);
KWO_EXPORT int KWO_MapInverseCurrent(double u, double v, double *lon, double *lat);

#ifdef __cplusplus
}
#endif

#endif
