// Inside the GL plug-in: the back ends (EGL, GLX), the drawable record the
// window-system words call a "DC", the capability record of a window and
// the routines the plug-in's parts share. Interpreter thread only.
#pragma once
#include <cstdint>
#include <string>

#include "kwo/devservices.h"
#include "kwo/ds_window_gl.h"
#include "swrender/kwo_gl.h"
#ifdef KWO_GL_HAVE_EXT
#include "gl_ext.h"
#endif

struct GlBackEnd;

// A window's drawable: its configuration and, once sized, its surface.
struct GlDC {
  const GlBackEnd *be;
  void *display;
  void *config;    // EGLConfig or GLXFBConfig
  void *surface;   // EGLSurface or GLXDrawable (as a pointer), null until sized
  int32_t width, height;
  int32_t samples; // of the configuration
  int32_t bitmap;  // asked for an off-screen picture (flags 0x38)
  uint64_t visual; // X visual of a window configuration, 0 none
  uint64_t child;  // the presenter's native child to draw into, 0 none (a pbuffer serves)
  uint64_t drawn;  // the child the surface was made on, 0 when it is a pbuffer
};

// What a window's GL offers, read once from its first context.
struct KWO_GL_CAPS {
  int32_t extensionsLoaded;
  float glVersion;
  float glslVersion;
  int32_t unset;  // never set: GetDeviceInfo query 6 answers it
  int32_t hasFramebufferObject, hasSwapControl, hasFloatTexture, hasGL12, hasMultitexture, hasBufferObjects,
      hasShaders;
  // Copies of the GL strings: a pointer from glGetString is only good while
  // its context lives.
  std::string renderer, version, vendor, glsl;
#ifdef KWO_GL_HAVE_EXT
  KwoGLExt ext;
#endif
};

// One back end: the window-system calls behind words 143 to 152 and 157.
struct GlBackEnd {
  const char *name;  // "EGL" or "GLX"
  void *(*get_proc)(const char *name);
  // Picks a configuration into dc (flags as the pixel-format request): 1 or 0.
  int (*choose_config)(GlDC *dc, int32_t flags);
  // Makes (or remakes) the surface of dc at this size: 1 or 0.
  int (*size_surface)(GlDC *dc, int32_t width, int32_t height);
  void (*drop_surface)(GlDC *dc);
  void *(*create_context)(GlDC *dc);
  int (*destroy_context)(void *rc);
  int (*make_current)(GlDC *dc, void *rc);  // dc and rc null: release
  void *(*current_context)();
  void (*swap)(GlDC *dc);
  int (*swap_interval)(GlDC *dc, int32_t interval);
  // Whether the back end can set a swap interval at all.
  int (*has_swap_control)(GlDC *dc);
};

// The back end chosen when the WINDOW device was built, or null.
const GlBackEnd *gl_backend();
// Opens the back end's libraries and display and fills the GL entry table:
// 1 ready, 0 the libraries are missing (nothing to say), -1 they are there
// but would not start.
int gl_backend_open();
const GlBackEnd *gl_egl_backend(int *state);
const GlBackEnd *gl_glx_backend(int *state);

// The names of the GL libraries; a test switch names ones that do not exist.
const char *gl_library_name(const char *real);
bool gl_test_fault(const char *which);

#ifdef KWO_GL_HAVE_EXT
// Puts every loaded entry of the card's table behind the floating-point
// guard, as the back end's and the GL table's are.
void gl_guard_ext(KwoGLExt *ext);
#endif

// The DC of the thread's current context (null when none of ours).
GlDC *gl_current_dc();

// The window's DC, made on first use (null when it cannot be).
GlDC *gl_dc_of(KWO_DS_CONTEXT *ctx);
KWO_GL_CAPS *gl_caps_of(KWO_DS_CONTEXT *ctx);

// Window-system words and the plug-in's parts.
int gl_make_window_current(void *dc, void *rc);
void gl_fill_window_ops(KWO_DS_WGL_OPS *ops);
void gl_install_state(DIST *t);      // the small state routines that differ from the common ones
void gl_install_context(DIST *t);    // GetDeviceInfo, DestroyContext
void gl_install_lights(DIST *t);     // lights that ask for one of OpenGL's eight
void KWO_WGLPresent(KWO_DS_CONTEXT *ctx);
int KWO_WGLSetSwapInterval(KWO_DS_CONTEXT *ctx, int32_t interval);
int KWO_WGLSetPixelFormat(KWO_DS_CONTEXT *ctx, void *dc, int32_t flags);
int KWO_WGLSetBitmapSize(KWO_DS_CONTEXT *ctx, int32_t width, int32_t height);
int KWO_WGLBlitToWindow(KWO_DS_CONTEXT *ctx, void *target, const int32_t *rect);
int KWO_WGLSetDIBColorTable(KWO_DS_CONTEXT *ctx);
int KWO_WGLWritePixelRows(KWO_DS_CONTEXT *ctx, int32_t width, int32_t rows, int32_t bytes, int32_t dib_width,
                          const UCHAR *src);

// Version "M.m..." as the decimal M.m (minor digits after the point), 0 when
// the text does not start with two numbers and a point.
float gl_parse_version(const char *text);
// Whether name is a whole word of the space-separated list.
bool gl_has_extension(const char *list, const char *name);
