// Shared by the renderer's table, view and state parts: their slot
// installers, the feedback markers and the point-to-pixel scale.
#pragma once
#include "swrender/swr.h"

// Installers of the parts built here; KWO_DS_MesaInit calls them in turn.
void swr_install_view(DIST *t);   // matrices, viewport, scissor, depth buffer
void swr_install_state(DIST *t);  // colour, depth, line and fill state, clip planes

// Feedback marker tokens that the vector writer reads.
enum SwrMarker {
  kSwrMarkThickness = 700,
  kSwrMarkLineStyle = 701,
  kSwrMarkPickProjection = 704,
  kSwrMarkProjectionIdentity = 705,
  kSwrMarkClear = 706,
  kSwrMarkDepthFunc = 707,
};
// In feedback mode: the token, then the n values. Nothing otherwise.
void swr_marker(KWO_DS_CONTEXT *ctx, SwrMarker token, const float *values, int n);
// The token followed by the four floats of the OpenGL viewport.
void swr_marker_viewport(KWO_DS_CONTEXT *ctx, SwrMarker token, const float *extra, int n);

// Device pixels per point, at least 1 (resolution is in thousandths of a
// centimetre per pixel; 35.2777... is 72 dots per inch).
double swr_pixels_per_point(const KWO_DS_CONTEXT *ctx);
constexpr double kSwrPointRes = 35.27777777777778;

// Pushes identity on both matrix stacks and sets a pixel-exact orthographic
// view of the context's viewport; swr_pixel_view_end pops them (model-view
// left current). The caller pushes and pops the attributes it changes.
void swr_pixel_view_begin(KWO_DS_CONTEXT *ctx);
void swr_pixel_view_end();

// The colour a colour index sends on this renderer, which has no colour-index
// contexts: the index through the context's index map (false: nothing to
// send), then its entry of the destination's colour table.
bool swr_index_color(KWO_DS_CONTEXT *ctx, int index, UCHAR rgb[3]);
