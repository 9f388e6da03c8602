// What the polyline parts of the renderer share: the drawer choice, the
// drawers themselves and the point transforms the other renderers use too.
#pragma once
#include "kwo/ds_polyline.h"
#include "swrender/swr.h"

namespace swr_pline {

// Called before each vertex a plain drawer sends, with the vertex's index
// (the GL plug-in sends the current program's vertex attributes); set only
// for the length of one draw.
struct VertexHook {
  void (*send)(void *data, int64_t vertex);
  void *data;
};
extern VertexHook g_vertex_hook;

// Sets cache->draw for this draw (the thick-line drawer or one of the 24
// plain ones) from the context and the cache.
void select_drawer(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *cache);

// The plain drawer for explicit choices (tests compare them with each other).
enum ColorMode { kNone = 0, kPerPolyline = 1, kPerVertex = 2 };
KWO_DS_POLYLINE_DRAWER plain_drawer(bool transform, ColorMode colors, bool doubles, bool two_values);
KWO_DS_POLYLINE_DRAWER thick_drawer();

}  // namespace swr_pline

// DrawPolyline's plain path: the cache as OpenGL lines, never stroked; hook
// (or null) before each vertex.
void swr_polyline_draw_lines(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *cache,
                             const swr_pline::VertexHook *hook = nullptr);

// Point transforms by an OpenGL-order 4 x 4 double matrix, with the
// perspective division (a point at w = 0 is left undivided).
void mesaTransformPoint2D_d(const double *point, double *out, const double *m);
void mesaTransformPoint3D_d(const double *point, double *out, const double *m);
// A float triple (a normal) by the upper 3 x 3 block taken row by row.
void mesaTransformDirection(const float *in, float *out, const double *m);
// Float twins of the point transforms.
void swrTransformPoint2D(const float *point, float *out, const double *m);
void swrTransformPoint3D(const float *point, float *out, const double *m);
