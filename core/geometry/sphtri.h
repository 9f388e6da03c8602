// Spherical Delaunay triangulation of unit vectors: incremental insertion
// into per-node neighbour lists, written out as the IADJ / IEND layout
// (1-based node numbers, a 0 closing a boundary node's list).
#ifndef KWO_GEOMETRY_SPHTRI_H
#define KWO_GEOMETRY_SPHTRI_H

#include <cstdint>

#include "kwo.h"

namespace kwo_geometry {

// Builds the triangulation of nodes 1..n (x, y, z of n doubles) into iadj
// (6n entries) and iend (n entries). Status 0 success, 1 fewer than three
// nodes or a node that cannot be placed, 2 the first three nodes on one
// great circle. Inconsistencies long-jump with KWO_M_SPHERTRIANGFAIL, a
// locator that keeps restarting with KWO_M_POINTS_COLINEAR.
int sph_triangulate(int32_t n, const double *x, const double *y, const double *z, KWO_LONG *iadj, KWO_LONG *iend);

// Locates the unit vector p in a finished triangulation of n nodes, starting
// at node nst: (i1, i2, i3) the triangle holding it with unnormalised barycentric
// coordinates b1..b3; i3 = 0 when p is outside the triangulated region (i1
// .. i2 the boundary chain it sees); all 0 when every node lies on one
// great circle.
void sph_locate(int32_t n, int32_t nst, const double p[3], const double *x, const double *y, const double *z,
                const KWO_LONG *iadj, const KWO_LONG *iend, double *b1, double *b2, double *b3, int32_t *i1,
                int32_t *i2, int32_t *i3);

}  // namespace kwo_geometry

#endif
