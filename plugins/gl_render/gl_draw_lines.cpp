// DrawPolyline of the GL plug-in. At line quality 1 every line of two pixels
// or more is stroked: drawn as the common stroker's polygons, whatever its
// length and whatever widths the GL lines could take, with the line style
// as a 16-texel alpha texture repeating along the stroke (the geometry is
// never cut into dashes, so a change of style alone keeps it; it is rebuilt
// for a new width, view scale or window size). Every other
// line goes to the buffered draw and then to plain GL lines, which send
// the current program's vertex attributes with every vertex; the common
// renderer's own rule for stroking is not used here.
//
// KWO_GL_TEST_REPORT=1 names on stderr each stroked draw, each rebuilt
// stroke geometry and each line-style texture made (tests count them).
// KWO_GL_TEST_STROKE_FAULT=geometry or =texture makes that part of the
// stroke fail as an allocation would (read on every draw).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gl_draw.h"
#include "kwo.h"
#include "kwo/ds_image.h"
#include "swrender/swr.h"
#include "swrender/swr_polyline.h"
#include "swrender/swr_stroke.h"
#include "swrender/swr_table.h"

namespace {

KWO_DS_DrawPolyline_fn g_not_stroked = nullptr;

void report(const char *what) {
  char line[64];
  std::snprintf(line, sizeof line, "stroke %s", what);
  gl_test_report(line);
}

bool test_fault(const char *part) {
  const char *v = std::getenv("KWO_GL_TEST_STROKE_FAULT");
  return v && std::strcmp(v, part) == 0;
}

bool solid(uint32_t style) { return style == 0 || (style & 0xFFFF) == 0xFFFF; }

// The variable is looked up on every draw: its presence alone switches
// stroking off.
bool stroke_wanted(const KWO_DS_CONTEXT *ctx) {
  return ctx->lineQuality == 1 && ctx->lineWidth >= 2 && !std::getenv("KWO_DISABLE_STROKED_LINES");
}

// The view the geometry is built for: GL's matrices (with the renderer's own
// transform of the raw vertices in front when it has one) and their product.
struct StrokeView {
  double P[16], M[16], C[16];
  GLint viewport[4];
};

void read_view(const KWO_DS_CONTEXT *ctx, StrokeView *v) {
  const KwoGL &gl = swr_gl();
  gl.GetDoublev(GL_PROJECTION_MATRIX, v->P);
  gl.GetDoublev(GL_MODELVIEW_MATRIX, v->M);
  gl.GetIntegerv(GL_VIEWPORT, v->viewport);
  const KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
  if ((ctx->flags & KWO_DS_MMMODELVIEW) && mm) {
    if (mm->projection.top) KWO_MMMatMult_d(mm->projection.top->m, v->P, v->P);
    if (mm->modelView.top) KWO_MMMatMult_d(mm->modelView.top->m, v->M, v->M);
  }
  KWO_MMMatMult_d(v->M, v->P, v->C);
}

// Within 10 per cent of the squared axis length the geometry is kept; a NaN
// or a vanished axis counts as a change.
bool scale_moved(double then, double now) { return !(std::fabs(1.0 - then / now) <= 0.1); }

// Marks the geometry stale when the view, the scale of either axis or the
// width moved past what it was built for. Translations of the window alone
// (the viewport) keep it.
void note_changes(const KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, const double *C) {
  bool moved = false;
  for (int i = 0; i < 4; ++i) moved = moved || !(C[8 + i] == c->stroke_matrix[i]);
  if (moved) {
    c->stroke_dirty = 1;
    std::memcpy(c->stroke_matrix, C + 8, sizeof c->stroke_matrix);
  }
  const double sx = C[0] * C[0] + C[1] * C[1] + C[2] * C[2], sy = C[4] * C[4] + C[5] * C[5] + C[6] * C[6];
  if (scale_moved(c->stroke_scale[0], sx) || scale_moved(c->stroke_scale[1], sy)) {
    c->stroke_dirty = 1;
    c->stroke_scale[0] = sx;
    c->stroke_scale[1] = sy;
  }
  const float width = static_cast<float>(ctx->lineWidth);
  if (c->stroke_thickness != width) {
    c->stroke_dirty = 1;
    c->stroke_thickness = width;
  }
}

// What the plug-in keeps of a cache beyond the common record: the
// graphic's vertex-attribute list, and the window size its stroke was built
// for. Interpreter thread only; gone with the cache.
struct LineExtras {
  KWO_HVID attribs = 0;
  int32_t strokeSize[2] = {0, 0};
};
std::unordered_map<const void *, LineExtras> &extras() {
  static auto *m = new std::unordered_map<const void *, LineExtras>;
  return *m;
}

// The stroke's width in pixels depends on the window's size too: a resized
// window rebuilds it (a moved viewport alone does not).
void note_size(KWO_DS_POLYLINE_CACHE *c, const GLint *viewport) {
  int32_t *size = extras()[c].strokeSize;
  if (size[0] == viewport[2] && size[1] == viewport[3]) return;
  c->stroke_dirty = 1;
  size[0] = viewport[2];
  size[1] = viewport[3];
}

// A new style replaces the texture only: its texels go with it.
void note_style(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  if (c->stroke_style == ctx->lineStyle) return;
  if (c->stroke_texture && ctx->dist->DestroyTexture)
    ctx->dist->DestroyTexture(ctx, static_cast<KWO_DS_TEXTURE *>(c->stroke_texture), action, es);
  c->stroke_texture = nullptr;
  c->stroke_style = ctx->lineStyle;
}

// The geometry for this view: kept, or rebuilt (a failed build leaves none,
// and the next draw tries again).
void build_geometry(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, StrokeView *v, int action,
                    KWO_MSG_ERRSTATE *es) {
  if (c->stroke_mesh && !c->stroke_dirty) return;
  if (c->stroke_mesh) swr_stroke_drop_mesh(ctx, c, action, es);
  // Dashes come from the texture only: none in the geometry, scale 1.
  swr_stroke_build_mesh(ctx, c, v->M, v->P, v->viewport, 0, 1.0, action, es);
  if (c->stroke_mesh && test_fault("geometry")) swr_stroke_drop_mesh(ctx, c, action, es);
  c->stroke_dirty = 0;
  if (c->stroke_mesh) report("geometry");
}

// Pixels along the stroke per repeat of the 16-bit pattern: each bit covers
// factor x (device pixels per point, at least 1) pixels, as glLineStipple
// with that factor would; single precision as GL's own stipple factor.
float pattern_length(uint32_t style, double resolution) {
  const uint32_t f = (style >> 16) ? (style >> 16) : 1;
  const double per_point = resolution > 0 ? kSwrPointRes / resolution : 1.0;
  const float m16 = static_cast<float>(std::max(per_point, 1.0) * 16.0);
  return std::floor(static_cast<float>(f) * m16);
}

void draw_stroked(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  DIST *dist = ctx->dist;
  StrokeView v;
  read_view(ctx, &v);
  note_changes(ctx, c, v.C);
  note_size(c, v.viewport);
  note_style(ctx, c, action, es);
  build_geometry(ctx, c, &v, action, es);
  const bool styled = !solid(ctx->lineStyle);
  if (styled && !c->stroke_texture && !test_fault("texture")) {
    if (swr_stroke_make_texture(ctx, c, ctx->lineStyle, action, es)) report("texture");
  }
  // Without its geometry, or a styled line without its texture (it would
  // come out solid), nothing is drawn this time.
  if (!c->stroke_mesh || (styled && !c->stroke_texture)) return;
  const KwoGL &gl = swr_gl();
  const KWO_DS_BIND_ARGS bind = {nullptr, 0, 1, 0, 0, 0, 0};
  dist->SetTexture(ctx, styled ? static_cast<KWO_DS_TEXTURE *>(c->stroke_texture) : nullptr, &bind);
  gl.MatrixMode(GL_TEXTURE);
  gl.PushMatrix();
  gl.Scaled(1.0, static_cast<double>(1.0f / pattern_length(ctx->lineStyle, ctx->resolution[0])), 1.0);
  swr_stroke_fill_mesh(ctx, c, action, es);
  gl.MatrixMode(GL_TEXTURE);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  // The lines and polygons drawn next are not textured by the line style.
  if (styled) dist->SetTexture(ctx, nullptr, nullptr);
  report("polylines");
}

bool can_stroke(const KWO_DS_CONTEXT *ctx) {
  const DIST *d = ctx->dist;
  return d && d->CreatePolygonCache && d->DestroyPolygonCache && d->DrawPolygon && d->CreateTexture &&
         d->DestroyTexture && d->SetTexture;
}

void draw_polyline(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(cache);
  if (ctx && c && stroke_wanted(ctx) && can_stroke(ctx)) {
    draw_stroked(ctx, c, action, errstate);
    return;
  }
  g_not_stroked(ctx, cache, action, errstate);
}

// ---- plain GL lines, with the current program's vertex attributes

KWO_DS_CreatePolylineCache_fn g_create = nullptr;
KWO_DS_DestroyPolylineCache_fn g_destroy = nullptr;


void *create_cache(KWO_DS_CONTEXT *ctx, const void *desc, int32_t owns, int action, KWO_MSG_ERRSTATE *errstate) {
  void *c = g_create(ctx, desc, owns, action, errstate);
  const auto *d = static_cast<const igPolylineCacheDesc *>(desc);
  if (c && d && d->vertex_attribute_list) extras()[c].attribs = static_cast<KWO_HVID>(d->vertex_attribute_list);
  return c;
}

void destroy_cache(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  extras().erase(cache);
  g_destroy(ctx, cache, action, errstate);
}

void send_attributes(void *card, int64_t vertex) {
  gl_card_send_vertex_attribs(static_cast<KwoGLCard *>(card), vertex);
}

void draw_lines(KWO_DS_CONTEXT *ctx, void *cache, int, KWO_MSG_ERRSTATE *) {
  KwoGLCard *card = ctx ? gl_card_of(ctx) : nullptr;
  if (!cache || !card || !gl_card_has_attribs(card)) {
    swr_polyline_draw_lines(ctx, static_cast<KWO_DS_POLYLINE_CACHE *>(cache));
    return;
  }
  // Attributes without data of the graphic's take the program's defaults.
  auto &kept = extras();
  auto it = kept.find(cache);
  gl_card_bind_attrib_data(card, it == kept.end() ? 0 : it->second.attribs);
  const swr_pline::VertexHook hook{send_attributes, card};
  swr_polyline_draw_lines(ctx, static_cast<KWO_DS_POLYLINE_CACHE *>(cache), &hook);
}

}  // namespace

void gl_install_plain_lines(DIST *t) {
  g_create = t->CreatePolylineCache;
  g_destroy = t->DestroyPolylineCache;
  t->CreatePolylineCache = create_cache;
  t->DestroyPolylineCache = destroy_cache;
  t->DrawPolyline = draw_lines;
}

void gl_install_stroked_lines(DIST *t) {
  g_not_stroked = t->DrawPolyline;
  t->DrawPolyline = draw_polyline;
}
