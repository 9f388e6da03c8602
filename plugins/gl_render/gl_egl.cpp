// The EGL back end: Mesa's surfaceless platform, needing no display. Every
// window draws into a pbuffer of its own size; presenting reads it back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include "gl_int.h"

namespace {

// One list drives both the slots here and the dlsym lookups in gl_egl_backend, so a name added to
// it gets its pointer declared and loaded together. decltype takes the type from the EGL header
// without calling the function, which leaves libEGL a run-time dependency only.
struct Egl {
#define KWO_EGL_FUNCTIONS(X)                                                                                   \
  X(GetProcAddress) X(GetPlatformDisplay) X(Initialize) X(Terminate) X(ChooseConfig) X(GetConfigAttrib)        \
  X(CreatePbufferSurface) X(DestroySurface) X(CreateContext) X(DestroyContext) X(MakeCurrent)                  \
  X(GetCurrentContext) X(GetCurrentSurface) X(BindAPI) X(SwapInterval) X(SwapBuffers) X(QueryString) X(GetError)
#define KWO_EGL_SLOT(n) decltype(&::egl##n) n;
  KWO_EGL_FUNCTIONS(KWO_EGL_SLOT)
#undef KWO_EGL_SLOT
};

Egl g_egl{};
EGLDisplay g_display = EGL_NO_DISPLAY;

void *get_proc(const char *name) { return reinterpret_cast<void *>(g_egl.GetProcAddress(name)); }

// A failed query reads as 0, which the exact colour tests in choose_config then reject.
EGLint attrib(EGLConfig c, EGLint which) {
  EGLint v = 0;
  return g_egl.GetConfigAttrib(g_display, c, which, &v) ? v : 0;
}

// 8-bit red, green, blue and alpha, depth 24, a stencil, the sample count
// asked for (0: none): the pictures then equal the software renderer's.
int choose_config(GlDC *dc, int32_t flags) {
  if (gl_test_fault("noconfig")) return 0;
  const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                         EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                         EGL_STENCIL_SIZE, 1, EGL_NONE};
  EGLConfig configs[64];
  EGLint n = 0;
  if (!g_egl.ChooseConfig(g_display, want, configs, 64, &n) || n <= 0) return 0;
  // EGL treats the requested sizes as minimums and sorts deeper colour first, so a config with
  // 16-bit red can come ahead of one with 8. The loop therefore takes the first whose red, green
  // and blue are exactly 8.
  for (EGLint i = 0; i < n; ++i) {
    EGLConfig c = configs[i];
    if (attrib(c, EGL_RED_SIZE) != 8 || attrib(c, EGL_GREEN_SIZE) != 8 || attrib(c, EGL_BLUE_SIZE) != 8 ||
        attrib(c, EGL_SAMPLES) != 0)
      continue;
    dc->config = c;
    dc->samples = 0;
    dc->display = g_display;
    dc->bitmap = (flags & KWO_DS_PFD_BITMAP) == KWO_DS_PFD_BITMAP;
    return 1;
  }
  return 0;
}

// EGL puts off destroying a surface that is still current, so it is unbound first. That releases
// the context too: GL calls need make_current again afterwards.
void drop_surface(GlDC *dc) {
  if (!dc->surface) return;
  if (g_egl.GetCurrentSurface(EGL_DRAW) == dc->surface)
    g_egl.MakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  g_egl.DestroySurface(g_display, static_cast<EGLSurface>(dc->surface));
  dc->surface = nullptr;
  dc->width = dc->height = 0;
}

// A pbuffer has a fixed size, so a new size means a new surface, which the caller still has to
// make current. The old one goes before the checks: 800x600 followed by 0x600 returns 0 and leaves
// no surface.
int size_surface(GlDC *dc, int32_t width, int32_t height) {
  if (dc->surface && dc->width == width && dc->height == height) return 1;
  drop_surface(dc);
  if (!dc->config || width <= 0 || height <= 0) return 0;
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface s = g_egl.CreatePbufferSurface(g_display, static_cast<EGLConfig>(dc->config), size);
  if (s == EGL_NO_SURFACE) return 0;
  dc->surface = s;
  dc->width = width;
  dc->height = height;
  return 1;
}

void *create_context(GlDC *dc) {
  // The bound API is per-thread state and starts as OpenGL ES, so desktop OpenGL must be bound
  // before the context is created.
  if (!dc->config || !g_egl.BindAPI(EGL_OPENGL_API)) return nullptr;
  const EGLint attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext c = g_egl.CreateContext(g_display, static_cast<EGLConfig>(dc->config), EGL_NO_CONTEXT, attrs);
  return c == EGL_NO_CONTEXT ? nullptr : c;
}

int destroy_context(void *rc) {
  if (!rc) return 0;
  // Only the calling thread's binding is released; a context current elsewhere is destroyed by EGL
  // once it is let go there.
  if (g_egl.GetCurrentContext() == rc) g_egl.MakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return g_egl.DestroyContext(g_display, static_cast<EGLContext>(rc)) ? 1 : 0;
}

// A context without a surface yet is made current surfacelessly (to read
// its limits before the surface is made).
int make_current(GlDC *dc, void *rc) {
  if (!dc || !rc) return g_egl.MakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) ? 1 : 0;
  EGLSurface s = dc->surface ? static_cast<EGLSurface>(dc->surface) : EGL_NO_SURFACE;
  return g_egl.MakeCurrent(g_display, s, s, static_cast<EGLContext>(rc)) ? 1 : 0;
}

void *current_context() {
  EGLContext c = g_egl.GetCurrentContext();
  return c == EGL_NO_CONTEXT ? nullptr : c;
}

// EGL defines a swap of a pbuffer as having no effect.
void swap(GlDC *dc) {
  if (dc && dc->surface) g_egl.SwapBuffers(g_display, static_cast<EGLSurface>(dc->surface));
}

// EGL applies the interval through the calling thread's current context, so the GlDC is not
// consulted.
int swap_interval(GlDC *, int32_t interval) { return g_egl.SwapInterval(g_display, interval) ? 1 : 0; }
int has_swap_control(GlDC *) { return 1; }

// The initialiser is positional: its order must follow the members of GlBackEnd.
const GlBackEnd kEgl = {"EGL",          get_proc,        choose_config, size_surface, drop_surface,
                        create_context, destroy_context, make_current,  current_context, swap,
                        swap_interval,  has_swap_control};

}  // namespace

// 1 ready, 0 no EGL library, -1 EGL there but no usable display.
const GlBackEnd *gl_egl_backend(int *state) {
  // The outcome, failure included, is kept for the life of the process. The library stays open
  // because g_egl points into it.
  static bool tried = false;
  static int result = 0;
  if (!tried) {
    tried = true;
    void *lib = dlopen(gl_library_name("libEGL.so.1"), RTLD_NOW | RTLD_LOCAL);
    if (lib) {
      bool ok = true;
#define KWO_EGL_LOAD(n)                                                \
  g_egl.n = reinterpret_cast<decltype(g_egl.n)>(dlsym(lib, "egl" #n)); \
  if (!g_egl.n) ok = false;
      KWO_EGL_FUNCTIONS(KWO_EGL_LOAD)
#undef KWO_EGL_LOAD
      if (ok && !gl_test_fault("nostart")) g_display = g_egl.GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      EGLint major = 0, minor = 0;
      // The chain stops at the first failure, so with a missing entry point nothing is called
      // through a null slot.
      result = ok && g_display != EGL_NO_DISPLAY && g_egl.Initialize(g_display, &major, &minor) &&
                       g_egl.BindAPI(EGL_OPENGL_API)
                   ? 1
                   : -1;
    }
  }
  *state = result;
  // Null covers both failures; only the state tells 0 from -1.
  return result > 0 ? &kEgl : nullptr;
}
