/* Edge-list scan conversion of closed polygons in plane coordinates: the
 * boundary pixels of every edge and the interior spans of each row, into a
 * byte mask or span by span to the region fill of direct graphics. */
#ifndef KWO_ROI_EDGE_H
#define KWO_ROI_EDGE_H

#include <stdint.h>

#include "kwo/types.h"

KWO_BEGIN_DECLS

enum {
  KWO_AN_EDGE_HOLE = 0x0001,
  KWO_AN_EDGE_SWAPPED = 0x0002,
  KWO_AN_EDGE_HORIZ_RL = 0x0010,
  KWO_AN_EDGE_HORIZ_LR = 0x0020,
  KWO_AN_EDGE_PIXEL = 0x0040,
  KWO_AN_EDGE_ROW = 0x0070
};

typedef struct KWO_AN_EDGE_s {
  float x0, y0, z0;
  float x1, y1, z1;
  int64_t ix0, iy0, ix1, iy1;
  float dxdy, dzdy;
  int64_t x;
  int32_t polygon;
  uint16_t flags;
  struct KWO_AN_EDGE_s *next;
} KWO_AN_EDGE;

typedef struct {
  int64_t xmin, ymin, xmax, ymax; /* inclusive */
} KWO_AN_CLIP;

typedef struct {
  int64_t width, height;
  void *data;              /* output 0: mask bytes; output 1: the fill record */
  unsigned char *boundary; /* one row of boundary marks, or null */
  int32_t rule;            /* 0 boundary, 1 interior, 2 both */
  int32_t output;          /* 0 bytes, 1 spans */
  float originX, originY;  /* plane position of the centre of pixel (0, 0) */
  int32_t singleRow;
} KWO_AN_RASTER;

KWO_EXPORT KWO_AN_EDGE *KWO_anMakeEdge(KWO_AN_EDGE *rec, int32_t keepHorizontal, int32_t keepPixel, float x0, float y0,
                                       float z0, float x1, float y1, float z1, uint16_t *flagsOut, int64_t *rowOut,
                                       const KWO_AN_RASTER *raster, KWO_AN_EDGE *list);
KWO_EXPORT KWO_AN_EDGE *KWO_anPrepEdgeListFloat(int32_t polygon, const float *v, int64_t n, const double offset[3],
                                                const double *matrix, int32_t hole, KWO_AN_RASTER *raster);
KWO_EXPORT KWO_AN_EDGE *KWO_anPrepEdgeListDouble(int32_t polygon, const double *v, int64_t n, const double offset[3],
                                                 const double *matrix, int32_t hole, KWO_AN_RASTER *raster);
KWO_EXPORT void KWO_anUpdateActiveEdges(KWO_AN_EDGE **list, int64_t row, KWO_AN_EDGE **active, KWO_AN_EDGE **rowEdges,
                                        const KWO_AN_RASTER *raster);
KWO_EXPORT int64_t KWO_anActiveEdgesSetX(KWO_AN_EDGE **active, int64_t row, const KWO_AN_RASTER *raster);
KWO_EXPORT void KWO_anDrawEdge(KWO_AN_EDGE *e, int32_t singleRow, int64_t row, const KWO_AN_CLIP *clip,
                               unsigned char *mask, unsigned char *boundary, const KWO_AN_RASTER *raster);
KWO_EXPORT void KWO_anFillActiveEdges(int64_t row, const KWO_AN_CLIP *clip, KWO_AN_EDGE *first,
                                      const KWO_AN_RASTER *raster);
KWO_EXPORT void KWO_anFreeInactiveEdges(KWO_AN_EDGE **active, int64_t row, KWO_AN_EDGE **ended);

/* Internal to the core: the integer-vertex form of the direct-graphics fill
 * and the purge of edges that end above a row. */
KWO_AN_EDGE *KWO_anMaskScanConvert(int32_t polygon, const int32_t *xs, const int32_t *ys, int32_t n, int32_t hole,
                                   KWO_AN_RASTER *raster);
void KWO_anPurgeEndedEdges(KWO_AN_EDGE **list, int32_t keepEnding, int64_t row, KWO_AN_EDGE **ended);
/* Frees every edge of a list and empties it. */
void KWO_anFreeEdgeList(KWO_AN_EDGE **list);
/* Runs the row loop over rows first..last with n edge lists (emptied on
 * return): row_mask gives the mask pointer for a row (null: none), after_fill
 * runs once a row is filled (run encoding), both may be null. */
typedef unsigned char *(*KWO_AN_ROWMASK)(void *ctx, int64_t row);
typedef void (*KWO_AN_ROWDONE)(void *ctx, int64_t row);
void KWO_anScanRows(KWO_AN_EDGE **lists, int n, KWO_AN_RASTER *raster, int64_t first, int64_t last,
                    KWO_AN_ROWMASK row_mask, KWO_AN_ROWDONE after_fill, void *ctx);
/* The same loop within a clip rectangle of its own (the boundary row holds
 * its width), drawing only the rows that are multiples of step. */
void KWO_anScanRowsClip(KWO_AN_EDGE **lists, int n, KWO_AN_RASTER *raster, const KWO_AN_CLIP *clip, int64_t step,
                        int64_t first, int64_t last, KWO_AN_ROWMASK row_mask, KWO_AN_ROWDONE after_fill, void *ctx);

KWO_END_DECLS

#endif
