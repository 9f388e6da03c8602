// The plug-in's back end: chosen once when the WINDOW device is built, it
// fills the renderer's GL entry table (label "GL") from its own lookup, and
// the window-system words 143 to 147 forward to it.
#include <cstdlib>
#include <cstring>

#include "devservices/ds_internal.h"
#include "swrender/gl_fp_guard.h"
#include "gl_int.h"
#include "swrender/swr.h"

namespace {

KwoGL g_gl{};
const GlBackEnd *g_be = nullptr;
GlDC *g_current_dc = nullptr;

// The chosen back end's calls, each behind the floating-point guard.
const GlBackEnd *guarded(const GlBackEnd *be) {
  static GlBackEnd g{};
  g = *be;
  gl_guard_entry<&GlBackEnd::get_proc>(g);
  gl_guard_entry<&GlBackEnd::choose_config>(g);
  gl_guard_entry<&GlBackEnd::size_surface>(g);
  gl_guard_entry<&GlBackEnd::drop_surface>(g);
  gl_guard_entry<&GlBackEnd::create_context>(g);
  gl_guard_entry<&GlBackEnd::destroy_context>(g);
  gl_guard_entry<&GlBackEnd::make_current>(g);
  gl_guard_entry<&GlBackEnd::current_context>(g);
  gl_guard_entry<&GlBackEnd::swap>(g);
  gl_guard_entry<&GlBackEnd::swap_interval>(g);
  gl_guard_entry<&GlBackEnd::has_swap_control>(g);
  return &g;
}

int open_backend() {
  GlFpGuard guard;  // opening the libraries and the display starts the driver
  // GLX on the presenter's X display, EGL without one (or when the display
  // has no GLX).
  int glx = 0, state = 0;
  g_be = gl_glx_backend(&glx);
  if (!g_be) g_be = gl_egl_backend(&state);
  if (!g_be) return glx < 0 ? -1 : state;
  g_be = guarded(g_be);
#define KWO_GL_FROM_BACKEND(n)                                                    \
  g_gl.n = reinterpret_cast<decltype(g_gl.n)>(g_be->get_proc("gl" #n));           \
  if (!g_gl.n) {                                                                   \
    g_be = nullptr;                                                                \
    return -1;                                                                     \
  }                                                                                \
  gl_guard_entry<&KwoGL::n>(g_gl);
  KWO_GL_FUNCTIONS(KWO_GL_FROM_BACKEND)
#undef KWO_GL_FROM_BACKEND
  g_gl.label = "GL";
  return 1;
}

void *current_window_context() { return g_be ? g_be->current_context() : nullptr; }
void *current_window_dc() { return g_current_dc; }
int destroy_window_context(void *rc) {
  if (!g_be || !rc) return 0;
  if (g_be->current_context() == rc) g_current_dc = nullptr;
  return g_be->destroy_context(rc);
}
void set_draw_buffer(uint32_t buffer) { g_gl.DrawBuffer(buffer); }

}  // namespace

#ifdef KWO_GL_HAVE_EXT
void gl_guard_ext(KwoGLExt *ext) {
#define KWO_GLEXT_GUARD(type, name) gl_guard_entry<&KwoGLExt::name>(*ext);
  KWO_GLEXT_FUNCTIONS(KWO_GLEXT_GUARD)
#undef KWO_GLEXT_GUARD
}
#endif

const KwoGL &swr_gl() { return g_gl; }

const GlBackEnd *gl_backend() { return g_be; }

int gl_backend_open() {
  static int state = 2;  // not tried
  if (state == 2) state = open_backend();
  return state;
}

// Test switches: KWO_GL_TEST_FAULT=nolib makes the plug-in find no GL
// library at all, =nostart finds them but starts no display, =noconfig
// finds no configuration for a window.
bool gl_test_fault(const char *which) {
  const char *f = std::getenv("KWO_GL_TEST_FAULT");
  return f && std::strcmp(f, which) == 0;
}

const char *gl_library_name(const char *real) {
  return gl_test_fault("nolib") ? "libkwo-test-absent-gl.so.1" : real;
}

GlDC *gl_current_dc() { return g_current_dc; }

// Mesa's EGL, GLX and OSMesa share one dispatch: the software context of the
// core is released before one of ours is bound.
int gl_make_window_current(void *dc, void *rc) {
  if (!g_be) return 0;
  auto *d = static_cast<GlDC *>(dc);
  if (!d || !rc) {
    g_current_dc = nullptr;
    return g_be->current_context() ? g_be->make_current(nullptr, nullptr) : 1;
  }
  if (const KwoGL *mesa = kwo_gl_mesa()) {
    // (Its entries are behind libkwo's own floating-point guard.)
    if (mesa->OSMesaGetCurrentContext()) mesa->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    KWO_MesaForgetCurrent();
  }
  // Bound again even when it is ours: another back end may have taken the
  // shared dispatch since.
  if (g_be->current_context() == rc) g_be->make_current(nullptr, nullptr);
  const int ok = g_be->make_current(d, rc);
  g_current_dc = ok ? d : nullptr;
  return ok;
}

void gl_fill_window_ops(KWO_DS_WGL_OPS *ops) {
  ops->MakeWindowCurrent = gl_make_window_current;
  ops->GetCurrentWindowContext = current_window_context;
  ops->GetCurrentWindowDC = current_window_dc;
  ops->DestroyWindowContext = destroy_window_context;
  ops->SetDrawBuffer = set_draw_buffer;
  ops->CreateWindowContext = KWO_WGLCreateGLContext;
  ops->ResizeWindowContext = KWO_WGLSetBitmapSize;
  ops->BlitToWindow = KWO_WGLBlitToWindow;
  ops->SetWindowPixelFormat = KWO_WGLSetPixelFormat;
  ops->RealizeContextPalette = KWO_WGLSetDIBColorTable;
  ops->WritePixelRows = KWO_WGLWritePixelRows;
  ops->SetWindowSwapInterval = KWO_WGLSetSwapInterval;
}
