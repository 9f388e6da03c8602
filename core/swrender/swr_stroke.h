// The line stroker: polylines turned into a mesh of flat polygons of the
// line's width in pixels, built in window coordinates and carried back into
// the primitive's coordinates, with texture coordinates along the line.
#pragma once
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"

struct SwrStrokeInput {
  const void *vertices;
  int32_t vertex_count;
  const void *extra_vertices;
  const int32_t *connectivity;
  int32_t connectivity_length;
  int32_t strip;
  int32_t value_type; // 1 double, else float
  int32_t values_per_vertex;
  float thickness; // pixels
  const int32_t *part_index;
  int32_t hide_count;
  const UCHAR *hide;
  const igColor *vertex_colors; // or NULL
  const igColor *part_colors;   // or NULL
  const igColor *extra_vertex_colors;
  int32_t smooth;
  igColor *out_colors; // receives the mesh colours when colours are given
  const double *model_view;
  const double *projection;
  const int32_t *viewport;
  uint32_t line_style; // non-zero: dashes cut into the geometry
  double pixel_scale;  // pixels per point
  int action;
  KWO_MSG_ERRSTATE *errstate;
};

// Fills desc with the stroke mesh (arrays allocated here, to be owned by the
// polygon cache made from it; colours owned by out_colors, bit 0x4) and
// returns it; NULL after a failed allocation reported with the action given.
KWO_DS_POLYGON *mesaStrokePolylines(KWO_DS_POLYGON *desc, const SwrStrokeInput &in);
// Angle at b between b - a and b - c (x and y only): pi straight on.
double mesaStrokeJointAngle(const double *a, const double *b, const double *c);

// The pieces of the stroked path that the GL plug-in shares.
// Builds c->stroke_mesh from the cache's lines for this view (dashes: a line
// style cut into the geometry, 0 none; pixel_scale: pixels per point for
// them); false after a failure reported with the action (no mesh then), true
// with no mesh when nothing of the line shows.
bool swr_stroke_build_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, const double *mv, const double *proj,
                           const int32_t *vp, uint32_t dashes, double pixel_scale, int action,
                           KWO_MSG_ERRSTATE *errstate);
// Destroys the mesh and frees the colours the stroker made for it.
void swr_stroke_drop_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *errstate);
// The 1 x 16 luminance-alpha texture of a 16-bit pattern into
// c->stroke_texture (which owns its texels); false when it could not be made.
bool swr_stroke_make_texture(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, uint32_t pattern, int action,
                             KWO_MSG_ERRSTATE *errstate);

// Draws c->stroke_mesh as filled polygons of the context's polygon draw.
void swr_stroke_fill_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *errstate);

// Whether DrawPolyline strokes this draw: line quality 1, and a styled line
// long against the drawable or one wider than OpenGL's widest line.
bool swr_stroke_wanted(const KWO_DS_CONTEXT *ctx, const KWO_DS_POLYLINE_CACHE *cache);
// The stroked path of DrawPolyline: false when the table cannot stroke.
bool swr_stroke_draw(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *cache, int action, KWO_MSG_ERRSTATE *errstate);
