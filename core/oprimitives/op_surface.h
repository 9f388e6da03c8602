// The surface class's steps shared by its property, geometry and drawing files.
#pragma once

#include "kwo/ds_polygon.h"
#include "kwo/og_dest.h"
#include "kwo/op_surface.h"
#include "kwo/oprimitives.h"

extern "C" {
// INIT (nargs positional Z, X, Y) and SETPROPERTY (init 1 inside INIT)
// collect refusals in the call and raise them with the action; 1, or 0.
int igSurfaceInit(KWO_HEAPVAR *surface, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action);
int igSurfaceSetProperty(KWO_HEAPVAR *surface, KWO_OG_CALL *call, int init, int action);
// RESTORE (mode 1 while cleaning up) and CLEANUP: 1, or 0.
int igSurfaceRestore(KWO_HEAPVAR *surface, int mode, int action, KWO_MSG_ERRSTATE *errstate);
int igSurfaceCleanup(KWO_HEAPVAR *surface, int action, KWO_MSG_ERRSTATE *errstate);
// Drops cached normals, marking the surface dirty when there were some.
void igSurfaceFreeNormals(KWO_HEAPVAR *surface);
// X, Y and Z ranges of the valid nodes (all 0 without data or valid node).
void igSurfaceDataRange(KWO_HEAPVAR *surface, double mn[3], double mx[3]);
// DRAWSELF on a destination whose device context is current.
KWO_EXPORT void igSurfaceDrawSelf(KWO_HEAPVAR *surface, KWO_HEAPVAR *dest);
}

namespace op_surf {

// The grid view of a surface's node array d (read by d's own type).
igSurfaceGrid grid_of(KWO_HEAPVAR *s, KWO_VARIABLE *d);
// Ranges of the valid nodes; ext counts the extra lego row and column.
void range_of(const igSurfaceGrid *g, bool ext, double mn[3], double mx[3]);
// Part tags of a surface's cache entries (user[1]): 0 the untiled mesh,
// -1 the skirt, 1 + c + tx * r the mesh of texture piece (c, r).
inline int tile_tag(int c, int r, int tx) { return 1 + c + tx * r; }
// The mesh caches of a surface whose texture is split into tx x ty pieces
// (whole: the description of the unclipped mesh), entered on dest and linked
// in piece order through user[0]; the first one, or null when none was made.
igCacheEntry *build_tiled_caches(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev,
                                 const KWO_DS_POLYGON &whole, int tx, int ty);
// KWOGRSURFACE::DRAWSELF.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace op_surf
