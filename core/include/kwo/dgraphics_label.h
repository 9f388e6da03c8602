/* Line labels and region fills of direct graphics: the arc-length walker
 * over a polyline and the span callback of the region scan converter. */
#ifndef KWO_DGRAPHICS_LABEL_H
#define KWO_DGRAPHICS_LABEL_H

#include "kwo/dgraphics.h"

KWO_BEGIN_DECLS

/* A polyline: n vertices taken (through index when given) from x, y and z
 * with their strides (0 repeats one value; no z: zconst). */
typedef struct {
  const double *x, *y, *z;
  KWO_MEMINT sx, sy, sz;
  double zconst;
  const KWO_MEMINT *index;
  KWO_MEMINT n;
} KWO_PATH_SOURCE;

/* Walker state: the current segment p0-p1 (device floating coordinates),
 * its length and the length walked on it, the next vertex, and the steps
 * of the first and the following outputs. Zero it, then set first, step. */
typedef struct {
  KWO_GR_PT_DBL p0, p1;
  double seg, at;
  int loaded, started;
  KWO_MEMINT next;
  double first, step;
} KWO_PATH_WALK;

/* 1 with the next point along the line, 0 when the line ends first. */
KWO_EXPORT int KWO_GraphPathWalk(const KWO_PATH_SOURCE *src, KWO_PATH_WALK *w, int coord, int map, KWO_GR_ATTR *attr,
                                 KWO_GR_PT_DBL *out);
/* One span from xs to xe on row y with depths zs, ze; skip -1 draws nothing. */
KWO_EXPORT void KWO_anFillSpan(KWO_LONG64 xs, KWO_LONG64 xe, float zs, float ze, KWO_LONG y, KWO_GR_FILL *fill,
                               short skip);

/* DRAW_ROI's fill routine for the vertex engine: the region's edge list is
 * collected for the joint fill. */
KWO_EXPORT void KWO_GraphRoiCollectEdges(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill);
/* Fills every collected region with the even-odd rule through fill. */
KWO_EXPORT void KWO_GraphRoiGroupFill(KWO_GR_FILL *fill);

KWO_END_DECLS

#endif
