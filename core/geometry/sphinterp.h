// Smooth interpolation on the sphere from values at the nodes of a
// spherical triangulation: gradient estimates at the nodes and a C1 blend of
// cubic Hermite interpolants along arcs, extrapolated beyond the boundary.
#ifndef KWO_GEOMETRY_SPHINTERP_H
#define KWO_GEOMETRY_SPHINTERP_H

#include <cstdint>

#include "kwo.h"

namespace kwo_geometry {

struct SphMesh {
  int32_t n;
  const double *x, *y, *z;
  const KWO_LONG *iadj, *iend;
};

// Gradient of the data w at node k (1-based) into g[3]; status as in the
// description of the estimate: >= 0 success, -1 bad n or k, -2 ill-conditioned.
int sph_gradient(const SphMesh &m, int32_t k, const double *w, double g[3]);

// Value at (lat, lon) in radians with the node gradients grad (3 per node),
// or, when grad is null, with gradients estimated on demand for the nodes the
// value needs (n >= 7; a failed estimate gives -2); ist is the 1-based start node, carried over between calls. Status 0
// inside, 1 extrapolated, -1 bad arguments, -2 all nodes on one great
// circle, -3 no boundary arc or node found; value untouched when negative.
int sph_interpolate(const SphMesh &m, double lat, double lon, const double *w, const double *grad, int32_t *ist,
                    double *value);

}  // namespace kwo_geometry

#endif
