// The small state routines in which the plug-in differs from the common
// renderer: no vector capture runs on a window's GL context, antialiasing is
// the configuration's multisampling, and a window drawn off the screen
// (retain 2) samples its pixels a quarter pixel further up.
#include "gl_int.h"
#include "swrender/swr.h"

namespace {

// The cached line width survives a frame: SetThickness skips a width it
// applied last on this context.
int begin_use(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  ctx->shininess = 25.0f;
  ctx->alpha = 1.0f;
  return 1;
}

void load_projection_identity(KWO_DS_CONTEXT *) {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
}

// The ranges shifted by a quarter of a pixel for retain 2.
void shift_for_retain(const KWO_DS_CONTEXT *ctx, double &a, double &b, double &c, double &d) {
  if (ctx->glRetain != 2 || ctx->viewport[2] == 0.0f || ctx->viewport[3] == 0.0f) return;
  const double dx = (b - a) / ctx->viewport[2] * 0.25, dy = (c - d) / ctx->viewport[3] * 0.25;
  a -= dx;
  b -= dx;
  c -= dy;
  d -= dy;
}

// Callers pass top before bottom; OpenGL takes bottom first.
void set_frustum(KWO_DS_CONTEXT *ctx, double l, double r, double t, double b, double n, double f) {
  shift_for_retain(ctx, l, r, t, b);
  swr_gl().Frustum(l, r, b, t, n, f);
}
void set_ortho(KWO_DS_CONTEXT *ctx, double l, double r, double t, double b, double n, double f) {
  shift_for_retain(ctx, l, r, t, b);
  swr_gl().Ortho(l, r, b, t, n, f);
}

void set_antialias(KWO_DS_CONTEXT *ctx, int32_t value) {
  ctx->antialias = value;
  if (value) swr_gl().Enable(GL_MULTISAMPLE);
  else swr_gl().Disable(GL_MULTISAMPLE);
}

}  // namespace

void gl_install_state(DIST *t) {
  t->BeginUse = begin_use;
  t->BeginProjection = load_projection_identity;
  t->ResetProjection = load_projection_identity;
  t->SetFrustum = set_frustum;
  t->SetOrtho = set_ortho;
  t->SetAntialias = set_antialias;
}
