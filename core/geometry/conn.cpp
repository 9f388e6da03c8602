// Polygon connectivity lists: the fan-triangle walker, the triangle counter
// and the closedness test shared by the mesh routines.
#include "geometry/conn.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kwo/geometry.h"

namespace kwo_geometry {

KWO_MEMINT conn_count(const KWO_LONG *list, KWO_MEMINT count) {
  KWO_MEMINT t = 0;
  conn_walk(list, count, [&t](KWO_LONG, KWO_LONG, KWO_LONG) {
    t++;
    return true;
  });
  return t;
}

int mesh_is_closed(const KWO_LONG *list, KWO_MEMINT count) {
  const KWO_MEMINT t = conn_count(list, count);
  // Each triangle adds three edge uses, so if every edge is used an even number of times 3t is
  // even, and t with it. An odd count can be refused before the edge list is built.
  if (t == 0 || t % 2 != 0) return 0;
  std::vector<std::pair<KWO_LONG, KWO_LONG>> edges;
  edges.reserve(static_cast<size_t>(3 * t));
  // Larger number first, so both directions compare equal: 2 to 5 and 5 to 2 are both stored as
  // (5, 2).
  auto put = [&edges](KWO_LONG a, KWO_LONG b) { edges.emplace_back(std::max(a, b), std::min(a, b)); };
  conn_walk(list, count, [&put](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    put(a, b);
    put(b, c);
    put(c, a);
    return true;
  });
  std::sort(edges.begin(), edges.end());
  // After the sort equal edges stand together, and j - i is the length of one run.
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) j++;
    if ((j - i) % 2 != 0) return 0;
    i = j;
  }
  return 1;
}

KWO_VARIABLE *conn_arg(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  return KWO_VarTypeConvert(v, TYP_LONG);
}

}  // namespace kwo_geometry

extern "C" void KWO_ConnTriangleWalk(const KWO_LONG *list, KWO_LONG count, KWO_CONN_TRIANGLE_CB callback,
                                     void *user_data) {
  // One record serves the whole walk; its corners are overwritten before each call.
  KWO_CONN_TRIANGLE rec;
  kwo_geometry::conn_walk(list, count, [&](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    rec.v[0] = a;
    rec.v[1] = b;
    rec.v[2] = c;
    return callback(&rec, user_data) != 0;
  });
}

// A callback for KWO_ConnTriangleWalk: user_data must point to an int the caller has set to its
// starting value.
extern "C" int KWO_ConnTriangleCount(const KWO_CONN_TRIANGLE *, void *user_data) {
  ++*static_cast<int *>(user_data);
  return 1;
}
