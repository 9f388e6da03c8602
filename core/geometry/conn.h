// Polygon connectivity lists inside the geometry routines: the fan-triangle
// walk over lists of any length and the closedness test.
#ifndef KWO_GEOMETRY_CONN_H
#define KWO_GEOMETRY_CONN_H

#include <cstdint>

#include "kwo.h"

namespace kwo_geometry {

// Walks the fan triangles of list[0 .. count-1]; f(a, b, c) answers false to
// stop. A bad count reports KWO_M_CLIP_BADCONN (return action) and stops.
template <class F> void conn_walk(const KWO_LONG *list, KWO_MEMINT count, F &&f) {
  KWO_MEMINT p = 0;
  while (p < count) {
    const KWO_LONG n = list[p];
    if (n == -1) return;
    if (n < -1 || p + n >= count) {
      KWO_Message(KWO_M_CLIP_BADCONN, MSG_RET);
      return;
    }
    for (KWO_LONG k = 1; k <= n - 2; k++)
      if (!f(list[p + 1], list[p + 1 + k], list[p + 2 + k])) return;
    p += static_cast<KWO_MEMINT>(n) + 1;
  }
}

// Number of fan triangles of a list.
KWO_MEMINT conn_count(const KWO_LONG *list, KWO_MEMINT count);

// 1 when the triangle count is even and not zero and every undirected edge
// is used by an even number of triangles; 0 otherwise.
int mesh_is_closed(const KWO_LONG *list, KWO_MEMINT count);

// The argument converted to LONG (a temporary to free when it differs), after
// the array check.
KWO_VARIABLE *conn_arg(KWO_VARIABLE *v);

}  // namespace kwo_geometry

#endif
