// Text and fill patterns on the GL plug-in: the common routines with the
// few steps in which a window's context differs. Text always draws its
// glyphs (no window context is captured for a vector file, so the capture
// flag plays no part), and text drawn as a texture is clamped to its edge
// texels only where the context has OpenGL 1.2. A bit-mask fill pattern goes
// to the polygon stipple as it is, read least significant bit first.
#include "gl_draw.h"
#include "kwo/oprimitives.h"
#include "swrender/swr.h"
#include "swrender/swr_table.h"

namespace {

KWO_DS_DrawText_fn g_draw_text = nullptr;
KWO_DS_SetFillPattern_fn g_set_fill_pattern = nullptr;

GLint text_wrap(const KWO_DS_CONTEXT *ctx) {
  const auto *caps = static_cast<const KWO_GL_CAPS *>(ctx->glCaps);
  return caps && caps->hasGL12 ? GL_CLAMP_TO_EDGE : GL_CLAMP;
}

void draw_text(KWO_DS_CONTEXT *ctx, void *layout, int32_t action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx) return;
  const uint32_t captured = ctx->flags & KWO_DS_FEEDBACK;
  ctx->flags &= ~KWO_DS_FEEDBACK;
  g_draw_text(ctx, layout, action, errstate);
  ctx->flags |= captured;
}

void set_fill_pattern(KWO_DS_CONTEXT *ctx, const void *record) {
  const auto *f = static_cast<const igFillPattern *>(record);
  const double scale = kSwrPointRes / std::max(ctx->resolution[0], ctx->resolution[1]);
  if ((ctx->flags & KWO_DS_FEEDBACK) || !f || f->style != 2 || !(scale < 2.0)) {
    g_set_fill_pattern(ctx, record);
    return;
  }
  const KwoGL &gl = swr_gl();
  GLint lsb_first = 0;
  gl.GetIntegerv(GL_UNPACK_LSB_FIRST, &lsb_first);
  gl.PixelStorei(GL_UNPACK_LSB_FIRST, 1);
  gl.PolygonStipple(f->mask);
  gl.PixelStorei(GL_UNPACK_LSB_FIRST, lsb_first);
  gl.Enable(GL_POLYGON_STIPPLE);
}

}  // namespace

void gl_install_text_and_patterns(DIST *t) {
  g_draw_text = t->DrawText;
  t->DrawText = draw_text;
  g_set_fill_pattern = t->SetFillPattern;
  t->SetFillPattern = set_fill_pattern;
  swr_text_set_wrap(text_wrap);
}
