// Polygon and polyline caches drawn from buffer objects: the common caches
// stay as they are, and the buffer part of each lives beside it, keyed by
// the cache, until the cache is destroyed. A draw that cannot take the
// buffered path, or whose buffers cannot be made, is the common immediate
// draw, which gives the same picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gl_draw.h"
#include "kwo.h"
#include "kwo/ds_services.h"
#include "swrender/swr.h"

namespace {

KWO_DS_DrawPolygon_fn g_draw_polygon = nullptr;
KWO_DS_DestroyPolygonCache_fn g_destroy_polygon = nullptr;
KWO_DS_DrawPolyline_fn g_draw_polyline = nullptr;
KWO_DS_DestroyPolylineCache_fn g_destroy_polyline = nullptr;
KWO_DS_UpdatePolylineCache_fn g_update_polyline = nullptr;

// Interpreter thread only.
template <typename B> std::unordered_map<const void *, B> &side() {
  static auto *m = new std::unordered_map<const void *, B>;
  return *m;
}


// Index-mode colours stay with the common draw.
bool common_only(const KWO_DS_CONTEXT *ctx) { return ctx->colorModel == 1; }

// Frees the buffer part of a cache with its context current when it can be.
template <typename B, typename Release>
void release_side(KWO_DS_CONTEXT *ctx, const void *cache, Release release) {
  auto &m = side<B>();
  auto it = m.find(cache);
  if (it == m.end()) return;
  KwoGLCard *card = gl_card_of(ctx);
  bool made = false;
  const bool gl = card && gl_card_gl_begin(ctx, &made);
  // Without the context's card (gone before its caches) the records are
  // still freed; the GL names went with the context.
  static KwoGLCard none{};
  release(card ? card : &none, &it->second, gl);
  gl_card_gl_end(ctx, made);
  m.erase(it);
}

void destroy_polygon(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  release_side<KwoGLPolygonBuffers>(ctx, cache, gl_card_release_polygon_buffers);
  g_destroy_polygon(ctx, cache, action, errstate);
}

void material(const KwoGL &gl, GLenum face, GLenum what, uint32_t word, float alpha) {
  UCHAR rgb[4];
  std::memcpy(rgb, &word, 4);
  const float v[4] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, alpha};
  gl.Materialfv(face, what, v);
}

// The material a lit fill is drawn with, as the immediate draw sets it:
// colours feed ambient and diffuse, else the graphic's colour does.
void set_materials(const KWO_DS_CONTEXT *ctx, bool colours) {
  const KwoGL &gl = swr_gl();
  const bool bottom = (ctx->flags & KWO_DS_BOTTOMCOLOR) != 0;
  if (colours) {
    gl.ColorMaterial(bottom ? GL_FRONT : GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Enable(GL_COLOR_MATERIAL);
  } else {
    gl.Disable(GL_COLOR_MATERIAL);
    uint32_t word = 0;
    std::memcpy(&word, ctx->color, 3);
    material(gl, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, word, ctx->alpha);
  }
  if (bottom) material(gl, GL_BACK, GL_AMBIENT_AND_DIFFUSE, ctx->bottomColor, ctx->alpha);
  struct {
    uint32_t flag, color;
    GLenum what;
    bool fallback;
    uint32_t otherwise;
  } const mats[4] = {{KWO_DS_AMBIENT, ctx->ambient, GL_AMBIENT, false, 0},
                     {KWO_DS_DIFFUSE, ctx->diffuse, GL_DIFFUSE, false, 0},
                     {KWO_DS_SPECULAR, ctx->specular, GL_SPECULAR, true, 0xFFFFFF},
                     {KWO_DS_EMISSION, ctx->emission, GL_EMISSION, true, 0}};
  for (const auto &m : mats) {
    const bool set = (ctx->flags & m.flag) != 0;
    if (set && (m.fallback || (m.color & 0xFFFFFF)))
      material(gl, GL_FRONT_AND_BACK, m.what, m.color, ctx->alpha);
    else if (m.fallback)
      material(gl, GL_FRONT_AND_BACK, m.what, m.otherwise, ctx->alpha);
  }
  gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, ctx->shininess);
  gl.Enable(GL_NORMALIZE);
}

bool polygons_buffered(KWO_DS_CONTEXT *ctx, const KWO_DS_POLYGON_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  KwoGLCard *card = gl_card_of(ctx);
  if (common_only(ctx) || !gl_card_polygons_take_buffers(ctx, card, c, gl_polygon_extra_units(ctx, card, c)))
    return false;
  const bool fill = ctx->primitiveClass == 2;
  // Points and lines under a bound texture (a text's outline pass) keep the
  // immediate draw's state handling.
  if (!fill && ctx->currentTexture) return false;
  // Points and lines are drawn unlit; the buffered draw ends by switching
  // lighting back on when the context has it.
  const bool unlit = (ctx->flags & KWO_DS_LIGHTING) != 0 && !fill;
  KWO_DS_CRAYON vcol{}, pcol{};
  KwoGLPolyDraw draw{};
  // As the immediate fill: the bound texture maps where the cache has coordinates.
  draw.textured = fill && ctx->currentTexture && ctx->quality != 0 && c->texture_coords;
  if (c->has_vertex_colors) {
    if (!KWO_DSPrepareCrayons(&vcol, ctx, &c->vertex_colors, MSG_SUPPRESS, nullptr)) return false;
    draw.vertexColours = &vcol;
  } else if (c->has_part_colors) {
    if (!KWO_DSPrepareCrayons(&pcol, ctx, &c->part_colors, MSG_SUPPRESS, nullptr)) return false;
    draw.polygonColours = &pcol;
  }
  const KwoGL &gl = swr_gl();
  if (unlit) gl.Disable(GL_LIGHTING);
  // As the immediate draw: a program may read the material unlit too.
  const bool program = card->glsl && card->current && card->current->program;
  if (fill && ((ctx->flags & KWO_DS_LIGHTING) || program))
    set_materials(ctx, draw.vertexColours || draw.polygonColours);
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (fill && ctx->depthOffset != 0) {
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(1.0f, static_cast<float>(ctx->depthOffset));
  }
  KwoGLPolygonBuffers &b = side<KwoGLPolygonBuffers>()[c];
  // Graphics of one data object share its positions (once buffers exist the
  // key is the buffered draw's to keep or drop).
  if (!b.buffersFilled && !b.positionBuffer) b.sharedVertexKey = gl_polygon_data_key(c);
  if (gl_card_draw_polygons_buffered(ctx, card, c, &b, &draw, action, es)) {
    gl_test_report("buffered polygons");
    return true;
  }
  if (unlit) gl.Enable(GL_LIGHTING);
  gl.Disable(GL_COLOR_MATERIAL);
  gl.Disable(GL_NORMALIZE);
  if (ctx->depthOffset != 0) gl.Disable(GL_POLYGON_OFFSET_FILL);
  return false;
}

void draw_polygon(KWO_DS_CONTEXT *ctx, void *cache, int32_t action, KWO_MSG_ERRSTATE *errstate) {
  if (ctx && cache && polygons_buffered(ctx, static_cast<const KWO_DS_POLYGON_CACHE *>(cache), action, errstate))
    return;
  g_draw_polygon(ctx, cache, action, errstate);
}

void destroy_polyline(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  release_side<KwoGLPolylineBuffers>(ctx, cache, gl_card_release_polyline_buffers);
  g_destroy_polyline(ctx, cache, action, errstate);
}

void update_polyline(KWO_DS_CONTEXT *ctx, void *cache, const void *desc) {
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(cache);
  const int32_t count = c ? c->vertex_count : 0, length = c ? c->connectivity_length : 0;
  const int32_t *conn = c ? c->connectivity : nullptr;
  g_update_polyline(ctx, cache, desc);
  auto &m = side<KwoGLPolylineBuffers>();
  auto it = c ? m.find(c) : m.end();
  if (it == m.end()) return;
  // A list refilled in place may keep its address and length: with a
  // connectivity list every update counts as a new shape.
  const bool shape = c->vertex_count != count || c->connectivity_length != length || c->connectivity != conn ||
                     c->connectivity != nullptr;
  KwoGLCard *card = gl_card_of(ctx);
  bool made = false;
  const bool gl = card && gl_card_gl_begin(ctx, &made);
  gl_card_polyline_updated(card, &it->second, gl, shape);
  gl_card_gl_end(ctx, made);
}

bool lines_buffered(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  KwoGLCard *card = gl_card_of(ctx);
  // Stroked lines never get here: the stroked draw in front takes them.
  if (common_only(ctx) || ctx->antialias) return false;
  // Hide flags of a list without connectivity are the common draw's.
  if (!c->connectivity && c->hide_count > 0) return false;
  if (!gl_card_lines_take_buffers(ctx, card, c)) return false;
  KwoGLPolylineBuffers &b = side<KwoGLPolylineBuffers>()[c];
  if (!gl_card_draw_lines_buffered(ctx, card, c, &b, action, es)) return false;
  gl_test_report("buffered polylines");
  return true;
}

void draw_polyline(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  if (ctx && cache && lines_buffered(ctx, static_cast<KWO_DS_POLYLINE_CACHE *>(cache), action, errstate)) return;
  g_draw_polyline(ctx, cache, action, errstate);
}

}  // namespace

void gl_install_buffered_draws(DIST *t) {
  g_draw_polygon = t->DrawPolygon;
  g_destroy_polygon = t->DestroyPolygonCache;
  g_draw_polyline = t->DrawPolyline;
  g_destroy_polyline = t->DestroyPolylineCache;
  g_update_polyline = t->UpdatePolylineCache;
  t->DrawPolygon = draw_polygon;
  t->DestroyPolygonCache = destroy_polygon;
  t->DrawPolyline = draw_polyline;
  t->DestroyPolylineCache = destroy_polyline;
  t->UpdatePolylineCache = update_polyline;
}
