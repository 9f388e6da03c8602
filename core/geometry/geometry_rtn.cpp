// Geometry, gridding and meshes: routine-table rows.
#include "kwo.h"
#include "kwo/geometry.h"
#include "runtime/areas.h"

namespace {

// The cast gives entry points with different signatures one common pointer type, so the compiler
// no longer checks a row against its function. A nonzero kw adds the keyword flag to the builtin
// flag that every row gets.
#define RTN(entry, name, lo, hi, kw)                                                                    \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi,                                          \
   (kw ? KWO_SYSFUN_DEF_F_KEYWORDS : 0) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
// Numbers are the least and greatest argument counts. They can be looser than the routine: GRID3
// admits 4 to 7 here, while KWO_grid3 itself rejects 5 and 6. MESH_MERGE and MESH_VALIDATE share
// one entry point and differ in their counts, 4 and 2.
KWO_SYSFUN_DEF2 g_geometry_functions[] = {
    RTN(KWO_grid3, "GRID3", 4, 7, 1),
    RTN(KWO_mesh_clip, "MESH_CLIP", 5, 5, 1),
    RTN(KWO_mesh_decimate, "MESH_DECIMATE", 3, 3, 1),
    RTN(KWO_mesh_issolid, "MESH_ISSOLID", 1, 1, 0),
    RTN(KWO_mesh_merge_validate, "MESH_MERGE", 4, 4, 1),
    RTN(KWO_mesh_numtriangles, "MESH_NUMTRIANGLES", 1, 1, 0),
    RTN(KWO_mesh_smooth, "MESH_SMOOTH", 2, 4, 1),
    RTN(KWO_mesh_surfacearea, "MESH_SURFACEAREA", 2, 2, 1),
    RTN(KWO_mesh_merge_validate, "MESH_VALIDATE", 2, 2, 1),
    RTN(KWO_mesh_volume, "MESH_VOLUME", 2, 2, 1),
    RTN(KWO_polyfillv, "POLYFILLV", 4, 5, 0),
    RTN(KWO_tetra_clip, "TETRA_CLIP", 5, 5, 1),
    RTN(KWO_tetra_surface, "TETRA_SURFACE", 2, 2, 0),
    RTN(KWO_tetra_volume, "TETRA_VOLUME", 2, 2, 1),
    RTN(KWO_grid, "TRIGRID", 3, 6, 1),
};
KWO_SYSFUN_DEF2 g_geometry_procedures[] = {
    RTN(KWO_interval_volume, "INTERVAL_VOLUME", 5, 5, 1),
    RTN(KWO_isosurface, "ISOSURFACE", 4, 4, 1),
    RTN(KWO_particle_trace, "PARTICLE_TRACE", 1, 5, 1),
    RTN(KWO_shade_volume, "SHADE_VOLUME", 4, 4, 1),
    RTN(KWO_triangulate, "TRIANGULATE", 2, 4, 1),
};
#undef RTN

}  // namespace

void kwo_register_geometry_routines(void) {
  // The second argument is 1 for the function table and 0 for the procedure table. Row counts come
  // from sizeof, so a new row needs no other edit.
  KWO_SysRtnAdd(g_geometry_functions, 1,
                static_cast<int>(sizeof g_geometry_functions / sizeof g_geometry_functions[0]));
  KWO_SysRtnAdd(g_geometry_procedures, 0,
                static_cast<int>(sizeof g_geometry_procedures / sizeof g_geometry_procedures[0]));
}
