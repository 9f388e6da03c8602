/* KWOgrSurface geometry: the node classification, the grid mesh lists, the
 * lego bars and the skirt that a surface hands to the renderer's polygon
 * cache, computed from a plain view of its node array. */
#ifndef KWO_OP_SURFACE_H
#define KWO_OP_SURFACE_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* SURFACEFLAGS bits. */
enum {
  IG_SURF_SHOW_SKIRT = 0x1, IG_SURF_TEXTURE_INTERP = 0x2, IG_SURF_XY_GIVEN = 0x4, IG_SURF_HIDDEN_LINES = 0x8,
  IG_SURF_MAX_SET = 0x10, IG_SURF_MIN_SET = 0x20, IG_SURF_ZERO_OPACITY_DRAW = 0x40, IG_SURF_EXTENDED_LEGO = 0x80,
  IG_SURF_USE_TRIANGLES = 0x100
};

/* Node classification bits. */
enum {
  IG_NODE_VALID = 0x1, IG_NODE_NEXT_COL = 0x2, IG_NODE_NEXT_ROW = 0x4, IG_NODE_CELL = 0x8,
  IG_NODE_BOUNDARY_ROW = 0x10, IG_NODE_BOUNDARY_COL = 0x20
};

/* A read-only view of a node array [3, nx, ny]: node (i, j) at index i*nx+j. */
typedef struct {
  const void *nodes;
  int32_t is_double; /* 0 float, 1 double */
  int32_t nx, ny;
  int32_t style;  /* 0 points .. 6 lego filled */
  int32_t flags;  /* SURFACEFLAGS */
  double minvalue, maxvalue;
  double skirt;
} igSurfaceGrid;

/* One byte per node (nx*ny); the smallest and largest z of the valid nodes
 * (+/- the largest double when none is valid). */
KWO_EXPORT void igSurfaceNodeFlags(const igSurfaceGrid *g, UCHAR *out, double *zmin, double *zmax);

/* Words the polygon list of a non-lego style may need. */
KWO_EXPORT int64_t igSurfaceMeshCapacity(const igSurfaceGrid *g);
/* The polygon list and its hint bytes (one per word, capacity zeroed by the
 * caller); answers the length including the closing -1. */
KWO_EXPORT int32_t igSurfaceMeshConn(const igSurfaceGrid *g, const UCHAR *flags, int32_t *conn, UCHAR *hints);
/* The polylines of the line styles (capacity 3*nx*ny+1); the length. */
KWO_EXPORT int32_t igSurfaceLineConn(const igSurfaceGrid *g, const UCHAR *flags, int32_t *conn);

/* Lego: blocks of nx*ny vertices (6, or 9 with EXTENDED_LEGO). */
KWO_EXPORT int32_t igSurfaceLegoBlocks(const igSurfaceGrid *g);
/* Fills the vertex list (blocks*nx*ny*3 values of the grid's type) and the
 * connectivity (30*nx*ny+1 words); answers the connectivity length. */
KWO_EXPORT int32_t igSurfaceBuildLego(const igSurfaceGrid *g, const UCHAR *flags, double bottom, void *verts,
                                      int32_t *conn);

/* Skirt: twist mode is USE_TRIANGLES with the filled style. */
KWO_EXPORT int32_t igSurfaceSkirtTwist(const igSurfaceGrid *g);
/* Vertices: 4*(nx+ny), 6 in twist mode; words: 10*(nx+ny)+1, 16 in twist. */
KWO_EXPORT int64_t igSurfaceSkirtVertexCount(const igSurfaceGrid *g);
KWO_EXPORT int64_t igSurfaceSkirtCapacity(const igSurfaceGrid *g);
/* Fills the vertex list (zeroed by the caller), the connectivity and its
 * hints (zeroed); answers the connectivity length. */
KWO_EXPORT int32_t igSurfaceBuildSkirt(const igSurfaceGrid *g, const UCHAR *flags, void *verts, int32_t *conn,
                                       UCHAR *hints);

/* Implicit texture coordinates: the fraction of its power-of-two texture an
 * image side of n texels fills, and (s, t) per node, s growing from 0 by
 * s_max/(nx-1) per column and t by t_max/(ny-1) per row, summed in single
 * precision (out: 2*nx*ny floats). */
KWO_EXPORT double igSurfaceTexFraction(int64_t n);
KWO_EXPORT void igSurfaceImplicitTexCoords(int32_t nx, int32_t ny, double s_max, double t_max, float *out);

KWO_END_DECLS

#endif
