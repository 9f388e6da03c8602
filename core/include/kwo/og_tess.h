/* Tessellator class of object graphics and its export for native callers:
 * one polygon (given as vertices or as a connectivity list over them) cut
 * into triangles under the odd winding rule. */
#ifndef KWO_OG_TESS_H
#define KWO_OG_TESS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* verts: *count FLOAT triples (x, y, z). conn: a connectivity list of
 * conn_len elements, or null for the vertices in order. Answers the triangle
 * list [3, i, j, k, ...] (its length in *list_length) or null; when the
 * tessellator made vertices, *new_verts is a buffer of the given vertices
 * followed by the made ones and *count grows by their number. Both results
 * are freed by the caller with KWO_MemFree. Errors go out with the action
 * (and errstate when the action suppresses them). */
KWO_EXPORT KWO_LONG *KWO_igTessTriangulatePolygon(const float *verts, KWO_LONG *count, const KWO_LONG *conn,
                                                  KWO_LONG conn_len, KWO_LONG *list_length, float **new_verts,
                                                  int action, KWO_MSG_ERRSTATE *errstate);

KWO_END_DECLS

#endif
