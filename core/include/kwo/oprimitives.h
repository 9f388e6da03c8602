/* Object graphics primitives: the helpers the data-bearing atoms share
 * (connectivity lists, line styles and fill patterns, strip hints, mesh
 * normals and data ranges) and the polygon description the renderer's
 * polygon cache is built from. */
#ifndef KWO_OPRIMITIVES_H
#define KWO_OPRIMITIVES_H

#include "kwo/ds_polygon.h"
#include "kwo/devservices.h"
#include "kwo/geometry.h"
#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* ---- Connectivity lists: [n, i1 .. in, n', ...] ended by -1 or the end ---- */

/* KWO_GrPolyMakeConnArrValid (kwo/geometry.h, defined in this subsystem):
 * stop mode answers 0 at the first bad entry; repair mode ends the list at a
 * bad count and zeroes an entry with a bad index. Each bad entry prints -819. */
/* The same in repair mode on the LONG array a pointer heap variable holds. */
KWO_EXPORT void igPolyMakeConnVarValid(KWO_HVID id, int64_t nverts, int64_t *npolys);

/* ---- Line styles and fill patterns ---- */

/* Sends the stipple of a line-style word (0..6 predefined, a word with bits
 * above the low 16 a factor and pattern) to SetLineStyle; answers whether
 * lines drawn with it are visible. */
KWO_EXPORT int KWO_GrSetLineStyleMask(int32_t style, DIST *dist, KWO_DS_CONTEXT *dev);
/* The LINESTYLE keyword of any atom: converts the value into *word (1), or
 * records the refusal in the call and leaves *word alone (0). */
KWO_EXPORT int igLineStyleFromValue(KWO_VARIABLE *value, int32_t *word, KWO_OG_CALL *call);
/* The LINESTYLE answer: a LONG scalar below 0x10000, else [factor, pattern]. */
KWO_EXPORT KWO_VARIABLE *igLineStyleToValue(int32_t word);

/* What SetFillPattern receives. */
typedef struct {
  int32_t style; /* 0 solid, 1 line hatch, 2 bit mask */
  UCHAR mask[128];
  float spacing;
  float orientation;
  float thickness;
} igFillPattern;

/* Sets the fill of a KWOgrPattern id on the device (0 switches it off; not
 * set while selecting). Answers 0 when the fill would draw nothing (style 2
 * with an empty mask), else 1. */
KWO_EXPORT int igPatternApply(KWO_HVID pattern, DIST *dist, KWO_DS_CONTEXT *dev);

/* Strip hint codes at the count words of a connectivity list. */
enum {
  IG_HINT_ALONE = 0, IG_HINT_QSTRIP_FIRST, IG_HINT_QSTRIP_NEXT, IG_HINT_TSTRIP_FIRST, IG_HINT_TSTRIP_NEXT,
  IG_HINT_TFAN_FIRST, IG_HINT_TFAN_NEXT
};

/* Marks the polygons that continue a strip or fan (one byte per list word,
 * allocated when the description has none: *owns |= 0x20). 0 when the
 * allocation failed, else 1. */
KWO_EXPORT int igPolyCacheBuildHints(KWO_DS_POLYGON *poly, int32_t *owns, int action, KWO_MSG_ERRSTATE *errstate);

/* ---- Mesh normals and data ranges ---- */

/* Vertex normals (3 x n floats, zeroed and accumulated as
 * KWO_DSComputePolyNormals does) with the work split over up to threads
 * workers; the result does not depend on the split. conn must be valid. */
KWO_EXPORT void igMeshVertexNormals(const float *v, int64_t n, const int32_t *conn, int64_t len, float *out,
                                    int threads);
/* Scales every triple to unit length (zero stays zero). */
KWO_EXPORT void igMeshUnitNormals(float *normals, int64_t n, int threads);

/* Recomputes XRANGE/YRANGE/ZRANGE and PRECISION of a polygon or polyline
 * whose shared data changed, and clears its data-dirty bit. */
KWO_EXPORT void igGraphicUpdateDataRange(KWO_HEAPVAR *graphic);

/* ---- Polygon ---- */

/* igPolygonFlags bits of POLYGONFLAGS. */
enum {
  IG_POLY_REJECT_MASK = 0x3, IG_POLY_TEXTURE_INTERP = 0x4, IG_POLY_HIDDEN_LINES = 0x8, IG_POLY_AUTO_NORMALS = 0x10,
  IG_POLY_ZERO_OPACITY_DRAW = 0x20
};

/* Drops normals the draw computed (flag 0x10), marking the polygon dirty. */
KWO_EXPORT void igPolygonDropAutoNormals(KWO_HEAPVAR *polygon);
/* The class's steps: INIT (nargs positional data arguments) and
 * SETPROPERTY (init 1 inside INIT) collect refusals in the call and raise
 * them with the action (none with MSG_SUPPRESS); 1, or 0 after a refusal.
 * RESTORE (mode 1 while cleaning up) and CLEANUP answer 1, or 0. */
KWO_EXPORT int igPolygonInit(KWO_HEAPVAR *polygon, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action);
KWO_EXPORT int igPolygonSetProperty(KWO_HEAPVAR *polygon, KWO_OG_CALL *call, int init, int action);
KWO_EXPORT int igPolygonRestore(KWO_HEAPVAR *polygon, int mode, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int igPolygonCleanup(KWO_HEAPVAR *polygon, int action, KWO_MSG_ERRSTATE *errstate);
/* DRAWSELF on a destination whose device context is current: the polygon
 * cache of that destination (built or rebuilt as needed), the device state,
 * DrawPolygon, and the shared state put back. */
KWO_EXPORT void igPolygonDrawSelf(KWO_HEAPVAR *polygon, KWO_HEAPVAR *dest);
/* Pre-free routine of polygon and texture cache entries: frees the entry's
 * palette reference; 1, or 0 when the free failed. */
KWO_EXPORT int igCacheEntryFreePaletteRef(igCacheEntry *entry, int action, KWO_MSG_ERRSTATE *errstate);

/* ---- Vertex arrays from data arguments ---- */

/* One [2, n] or [3, n] array, or X, Y[, Z] read flat, made into a new FLOAT
 * (precision 0) or DOUBLE (1) [k, n] temporary with the range of each
 * coordinate (z 0 for k = 2). reject: non-finite values fail. A failure is
 * recorded in errstate (a pending one printed first), sets *flag and answers
 * null; argc outside 1..3 answers null untouched. */
KWO_EXPORT KWO_VARIABLE *KWO_GraphMakeVertexArray(int argc, KWO_VARIABLE *argv[], double mn[3], double mx[3],
                                                  int precision, int reject, int *flag, KWO_MSG_ERRSTATE *errstate);

KWO_END_DECLS

#endif
