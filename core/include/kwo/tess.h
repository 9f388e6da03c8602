/* Polygon tessellation over the GLU tessellator: contours in, independent
 * triangles out as a connectivity list [3, a, b, c, ...], plus the vertices
 * the tessellator creates where edges cross (x, y, z and k interpolated
 * auxiliary values each). */
#ifndef KWO_TESS_H
#define KWO_TESS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_EXPORT void *KWO_MesaTessInit(int quiet);
KWO_EXPORT void KWO_MesaTessBegin(void *tess);
KWO_EXPORT void KWO_MesaTessContour(void *tess, const float *verts, const KWO_LONG *conn, KWO_LONG count,
                                    KWO_LONG base);
KWO_EXPORT void KWO_MesaTessContour_d(void *tess, const double *verts, const KWO_LONG *conn, KWO_LONG count,
                                      KWO_LONG base);
/* The triangle list (free with KWO_MemFree) and its length in words, or NULL
 * when memory ran out or GLU reported an error (recorded in errstate as
 * KWO_M_GR2_TESS_ERROR, unprinted for a quiet tessellator). */
KWO_EXPORT KWO_LONG *KWO_MesaTessEnd(void *tess, KWO_LONG first_new_id, KWO_LONG *list_length, double **new_vertices,
                                     KWO_LONG *new_vertex_count, const double *aux_data, KWO_LONG aux_per_vertex,
                                     int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_MesaTessCleanup(void *tess);

KWO_END_DECLS

#endif
