// Configurations, window surfaces and presentation. The picture a window
// keeps is the window model's (BGRA rows bottom-up, a pitch a row). A window
// on the screen draws into the presenter's native child and swaps; retain 1
// first reads the frame into the kept picture, from which the presenter
// repaints it. Off the screen (EGL, retain 2, no child) every frame is read
// back into the picture, and the presenter paints it from there.
#include <algorithm>
#include <cstring>

#include "gl_int.h"
#include "kwo.h"
#include "kwo/ds_window.h"
#include "swrender/swr.h"

// A configuration for the window (flags 0x38: a picture kept off the
// screen; 0x25: on the screen, when one has a visual, which the context then
// names for the presenter's child). No configuration: the message, and 0,
// so that the caller stops before making a context.
int KWO_WGLSetPixelFormat(KWO_DS_CONTEXT *ctx, void *, int32_t flags) {
  GlDC *dc = gl_dc_of(ctx);
  if (!dc || !dc->be || !dc->be->choose_config(dc, flags)) {
    if (ctx) ctx->glVisual = 0;
    KWO_Message(KWO_M_INTERR, MSG_RET, "Unable to choose pixel format");
    return 0;
  }
  ctx->glVisual = dc->bitmap ? 0 : dc->visual;
  return 1;
}

// The window's surface at its client size: 1, or 0 when none can be made.
int KWO_WGLSetBitmapSize(KWO_DS_CONTEXT *ctx, int32_t width, int32_t height) {
  auto *dc = ctx ? static_cast<GlDC *>(ctx->glDC) : nullptr;
  if (!dc || !dc->be) return 0;
  dc->child = ctx->glChild;
  return dc->be->size_surface(dc, width, height);
}

// The presenter paints the kept picture itself: 1 when there is one.
int KWO_WGLBlitToWindow(KWO_DS_CONTEXT *ctx, void *, const int32_t *) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(ctx);
  return w && w->pixels ? 1 : 0;
}

// No colour-index configuration exists: nothing to realise.
int KWO_WGLSetDIBColorTable(KWO_DS_CONTEXT *) { return 1; }

// Rows of width pixels of bytes 3 or 4 (source rows padded to 4 bytes) into
// the kept picture, never past its width or height.
int KWO_WGLWritePixelRows(KWO_DS_CONTEXT *ctx, int32_t width, int32_t rows, int32_t bytes, int32_t dib_width,
                          const UCHAR *src) {
  if (rows == 0) return 1;
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(ctx);
  if (!w || !w->pixels || !src || rows < 0 || width <= 0 || (bytes != 3 && bytes != 4)) return 0;
  const int64_t src_stride = (static_cast<int64_t>(width) * bytes + 3) & ~int64_t{3};
  const int32_t n_rows = std::min(rows, w->height);
  const int32_t n_cols = std::min({width, dib_width > 0 ? dib_width : width, w->width});
  for (int32_t r = 0; r < n_rows; ++r) {
    const UCHAR *s = src + r * src_stride;
    UCHAR *d = w->pixels + static_cast<int64_t>(r) * w->pitch * 4;
    for (int32_t c = 0; c < n_cols; ++c, s += bytes, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = bytes == 4 ? s[3] : 255;
    }
  }
  return 1;
}

// A finished frame: swapped on the screen (retain 0 with a window surface),
// and read into the kept picture wherever the picture is what is shown.
void KWO_WGLPresent(KWO_DS_CONTEXT *ctx) {
  auto *dc = ctx ? static_cast<GlDC *>(ctx->glDC) : nullptr;
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(ctx);
  if (!dc || !ctx->glRC || gl_current_dc() != dc) return;
  const KwoGL &gl = swr_gl();
  gl.Flush();
  // A window on the screen keeps its picture in retain 1 only; the others
  // are shown from the picture.
  const bool on_screen = dc->drawn != 0;
  if (w && w->pixels && dc->surface && (!on_screen || ctx->glRetain == 1)) {
    const int32_t width = std::min(w->width, dc->width), height = std::min(w->height, dc->height);
    GLint row = 0, align = 0, buffer = 0;
    gl.GetIntegerv(GL_PACK_ROW_LENGTH, &row);
    gl.GetIntegerv(GL_PACK_ALIGNMENT, &align);
    gl.GetIntegerv(GL_READ_BUFFER, &buffer);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, w->pitch);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, w->pixels);
    gl.ReadBuffer(static_cast<GLenum>(buffer));
    gl.PixelStorei(GL_PACK_ROW_LENGTH, row);
    gl.PixelStorei(GL_PACK_ALIGNMENT, align);
  }
  if (on_screen) dc->be->swap(dc);
}
