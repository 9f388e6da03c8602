// Drawable regions: the pick frame shared by PICKVERTEX and PICKREGION and
// the pick workers (vertices and segments against a window point).
#pragma once

#include <cstdint>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"

namespace roi_draw {

// A pick: the destination, the view, the point in window pixels, the alias
// path and the view's viewport (x, y, width, height).
struct PickFrame {
  KWO_HEAPVAR *dest = nullptr, *view = nullptr;
  float px = 0, py = 0;
  std::vector<KWO_HVID> path;
  float vp[4] = {0, 0, 0, 0};
};
// Checks the destination, view and point arguments (plain[1..3]) and PATH
// (long jumps); false when the point lies outside the viewport.
bool read_pick(KWO_VARIABLE *plain[], KWO_OG_CALL *call, PickFrame &f);
// The keywords of PICKVERTEX and PICKREGION: DISTANCE (output), PATH.
extern const KWO_OG_PROP kPickProps[];
// The object's transform to normalised device coordinates.
void pick_transform(KWO_HEAPVAR *obj, const PickFrame &f, double T[16]);

}  // namespace roi_draw

// The pick workers: one point against one region in window pixels; T is
// the 4x4 transform (rows are points) to normalised device coordinates.
// The nearest vertex (-1 without vertices) and the end vertex of the
// nearest segment (-1 without a segment); the first of equals wins.
extern "C" {
KWO_EXPORT int64_t igPickNearestVertexFloat(const float *v, int64_t n, const float pt[2], const float T[16], const float vp[4],
                                 double *dist);
KWO_EXPORT int64_t igPickNearestVertexDouble(const double *v, int64_t n, const float pt[2], const double T[16],
                                  const float vp[4], double *dist);
KWO_EXPORT int64_t igPickNearestSegmentFloat(const float *v, int64_t n, const float pt[2], int closed, const float T[16],
                                  const float vp[4], double *dist);
KWO_EXPORT int64_t igPickNearestSegmentDouble(const double *v, int64_t n, const float pt[2], int closed, const double T[16],
                                   const float vp[4], double *dist);
}
