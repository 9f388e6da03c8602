// The GLX back end, on the X display the presenter uses: the plug-in's own
// connection to it and a configuration from glXChooseFBConfig. A window on
// the screen draws into the presenter's native child of the configuration's
// visual (a GLX window, swapped); every other window into a GLX pbuffer of
// its size, read into the kept picture that the presenter paints.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "gl_int.h"

namespace {

struct Glx {
#define KWO_GLX_FUNCTIONS(X)                                                                                    \
  X(glXGetProcAddressARB) X(glXQueryExtension) X(glXQueryVersion) X(glXQueryExtensionsString)                  \
  X(glXChooseFBConfig) X(glXGetFBConfigAttrib) X(glXCreatePbuffer) X(glXDestroyPbuffer) X(glXCreateNewContext) \
  X(glXDestroyContext) X(glXMakeContextCurrent) X(glXGetCurrentContext) X(glXSwapBuffers)                     \
  X(glXCreateWindow) X(glXDestroyWindow) X(glXGetVisualFromFBConfig)
#define KWO_X11_FUNCTIONS(X) \
  X(XOpenDisplay) X(XFree) X(XSync) X(XSetErrorHandler) X(XDefaultScreen) X(XDefaultDepth)
#define KWO_GLX_SLOT(n) decltype(&::n) n;
  KWO_GLX_FUNCTIONS(KWO_GLX_SLOT)
  KWO_X11_FUNCTIONS(KWO_GLX_SLOT)
#undef KWO_GLX_SLOT
  void (*SwapIntervalEXT)(Display *, GLXDrawable, int);
  int (*SwapIntervalMESA)(unsigned);
  // Optional: a library without them leaves Xlib's ending of the process.
  decltype(&::XSetIOErrorHandler) SetIOErrorHandler;
  decltype(&::XSetIOErrorExitHandler) SetIOErrorExitHandler;
};

Glx g_glx{};
Display *g_display = nullptr;
int g_screen = 0;
bool g_swap_control = false;

// The server went away (or our connection to it broke): from then on no
// request goes out on the connection, and every window-system call fails
// as when GL cannot be had, so that the renderer's windows stop drawing
// with the device-context message and the session goes on.
bool g_lost = false;

// Xlib's IO error handler serves every connection of the process (the
// presenter has one of its own): ours marks our loss and passes the
// others' on to the handler it found.
XIOErrorHandler g_next_io_error = nullptr;
int on_io_error(Display *d) {
  if (d == g_display) {
    g_lost = true;
    return 0;
  }
  return g_next_io_error ? g_next_io_error(d) : 0;
}

// Xlib would end the process after the handler; returning makes the call
// in progress fail instead.
void on_io_exit(Display *, void *) { g_lost = true; }

void watch_connection(Display *d) {
  if (!g_glx.SetIOErrorExitHandler) return;
  g_glx.SetIOErrorExitHandler(d, on_io_exit, nullptr);
  if (g_glx.SetIOErrorHandler) {
    XIOErrorHandler was = g_glx.SetIOErrorHandler(on_io_error);
    if (was != on_io_error) g_next_io_error = was;
  }
}

// X errors of our own requests (a pbuffer too large, say) are caught and
// answered as failures instead of ending the process.
int g_x_error = 0;
int on_x_error(Display *, XErrorEvent *e) {
  g_x_error = e ? e->error_code : 1;
  return 0;
}
struct TrapX {
  int (*old)(Display *, XErrorEvent *);
  TrapX() : old(g_glx.XSetErrorHandler(on_x_error)) { g_x_error = 0; }
  ~TrapX() {
    if (!g_lost) g_glx.XSync(g_display, False);
    g_glx.XSetErrorHandler(old);
  }
  bool failed() {
    if (!g_lost) g_glx.XSync(g_display, False);
    return g_lost || g_x_error != 0;
  }
};

void *get_proc(const char *name) {
  return reinterpret_cast<void *>(g_glx.glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

int attrib(GLXFBConfig c, int which) {
  int v = 0;
  return g_glx.glXGetFBConfigAttrib(g_display, c, which, &v) == Success ? v : 0;
}

// The first configuration of the list with 8-bit red, green and blue and
// exactly the samples asked for; on the screen its visual must also have
// the screen's depth (a child of another depth has no defined pixels in
// its parent's image).
GLXFBConfig pick(const int *want, int samples, bool on_screen, uint64_t *visual) {
  int n = 0;
  GLXFBConfig *list = g_glx.glXChooseFBConfig(g_display, g_screen, want, &n);
  if (!list) return nullptr;
  GLXFBConfig chosen = nullptr;
  const int depth = g_glx.XDefaultDepth(g_display, g_screen);
  for (int i = 0; i < n && !chosen; ++i) {
    if (attrib(list[i], GLX_RED_SIZE) != 8 || attrib(list[i], GLX_GREEN_SIZE) != 8 ||
        attrib(list[i], GLX_BLUE_SIZE) != 8 || attrib(list[i], GLX_SAMPLES) != samples)
      continue;
    if (!on_screen) {
      chosen = list[i];
      continue;
    }
    XVisualInfo *vi = g_glx.glXGetVisualFromFBConfig(g_display, list[i]);
    if (vi && vi->depth == depth) {
      chosen = list[i];
      *visual = vi->visualid;
    }
    if (vi) g_glx.XFree(vi);
  }
  g_glx.XFree(list);
  return chosen;
}

// A window on the screen (flags 0x25): a double-buffered configuration that
// draws into windows and pbuffers alike, with 8 samples, else 4, else none.
// Off the screen (0x38): 8-bit RGBA, depth 24, a stencil and no samples (the
// pictures then equal the software renderer's), as a pbuffer with a back
// buffer (the renderer draws and reads GL_BACK). No window configuration:
// the pbuffer one, and the window draws off the screen.
int choose_config(GlDC *dc, int32_t flags) {
  if (gl_test_fault("noconfig") || g_lost) return 0;
  dc->bitmap = (flags & KWO_DS_PFD_BITMAP) == KWO_DS_PFD_BITMAP;
  dc->visual = 0;
  GLXFBConfig chosen = nullptr;
  int samples = 0;
  if (!dc->bitmap) {
    for (int s : {8, 4, 0}) {
      const int want[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT | GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                          GLX_X_RENDERABLE, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                          GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 1, GLX_SAMPLE_BUFFERS, s ? 1 : 0, GLX_SAMPLES, s,
                          GLX_DOUBLEBUFFER, True, None};
      if ((chosen = pick(want, s, true, &dc->visual))) {
        samples = s;
        break;
      }
    }
    if (!chosen) dc->bitmap = 1;
  }
  if (!chosen) {
    const int want[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                        GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                        GLX_STENCIL_SIZE, 1, GLX_SAMPLE_BUFFERS, 0, GLX_DOUBLEBUFFER, True, None};
    chosen = pick(want, 0, false, &dc->visual);
  }
  if (!chosen) return 0;
  dc->config = chosen;
  dc->samples = samples;
  dc->display = g_display;
  return 1;
}

GLXDrawable drawable_of(const GlDC *dc) { return static_cast<GLXDrawable>(reinterpret_cast<uintptr_t>(dc->surface)); }

// Without the connection a surface is only forgotten.
void forget_surface(GlDC *dc) {
  dc->surface = nullptr;
  dc->drawn = 0;
  dc->width = dc->height = 0;
}

void drop_surface(GlDC *dc) {
  if (!dc->surface) return;
  if (g_lost) return forget_surface(dc);
  TrapX trap;
  if (g_glx.glXGetCurrentContext() && gl_current_dc() == dc) g_glx.glXMakeContextCurrent(g_display, None, None, nullptr);
  if (dc->drawn) g_glx.glXDestroyWindow(g_display, drawable_of(dc));
  else g_glx.glXDestroyPbuffer(g_display, drawable_of(dc));
  forget_surface(dc);
}

// The surface at this size: a GLX window on the presenter's child (its size
// is the child's), else a pbuffer made again for each new size.
int size_surface(GlDC *dc, int32_t width, int32_t height) {
  if (g_lost) {
    forget_surface(dc);
    return 0;
  }
  const uint64_t child = dc->bitmap ? 0 : dc->child;
  if (dc->surface && dc->drawn == child && (child || (dc->width == width && dc->height == height))) {
    dc->width = width;
    dc->height = height;
    return 1;
  }
  drop_surface(dc);
  if (!dc->config || width <= 0 || height <= 0) return 0;
  TrapX trap;
  GLXDrawable d = None;
  if (child) {
    d = g_glx.glXCreateWindow(g_display, static_cast<GLXFBConfig>(dc->config), static_cast<Window>(child), nullptr);
  } else {
    const int size[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True, None};
    d = g_glx.glXCreatePbuffer(g_display, static_cast<GLXFBConfig>(dc->config), size);
  }
  if (trap.failed() || !d) return 0;
  dc->surface = reinterpret_cast<void *>(static_cast<uintptr_t>(d));
  dc->drawn = child;
  dc->width = width;
  dc->height = height;
  return 1;
}

void *create_context(GlDC *dc) {
  if (!dc->config || g_lost) return nullptr;
  TrapX trap;
  GLXContext c = g_glx.glXCreateNewContext(g_display, static_cast<GLXFBConfig>(dc->config), GLX_RGBA_TYPE, nullptr,
                                            True);
  if (trap.failed()) {
    if (c) g_glx.glXDestroyContext(g_display, c);
    return nullptr;
  }
  return c;
}

int destroy_context(void *rc) {
  if (!rc) return 0;
  if (g_lost) return 1;  // it went with the server
  TrapX trap;
  if (g_glx.glXGetCurrentContext() == rc) g_glx.glXMakeContextCurrent(g_display, None, None, nullptr);
  g_glx.glXDestroyContext(g_display, static_cast<GLXContext>(rc));
  return 1;
}

// A context without its surface yet gets one now (GLX 1.3 makes a context
// current only on a drawable): the child's window, or off the screen a
// 1 x 1 pbuffer of the configuration that stands in to read its limits.
int make_current(GlDC *dc, void *rc) {
  if (g_lost) return !dc && !rc ? 1 : 0;
  TrapX trap;
  if (!dc || !rc) return g_glx.glXMakeContextCurrent(g_display, None, None, nullptr) ? 1 : 0;
  if (!dc->surface && !size_surface(dc, 1, 1)) return 0;
  const GLXDrawable d = drawable_of(dc);
  const bool ok = g_glx.glXMakeContextCurrent(g_display, d, d, static_cast<GLXContext>(rc));
  return ok && !trap.failed() ? 1 : 0;
}

// None after the loss: nothing of ours is to be released then.
void *current_context() { return g_lost ? nullptr : g_glx.glXGetCurrentContext(); }

// A pbuffer has no front buffer to swap to; a window shows its back buffer.
// The driver's floating-point flags are not the program's.
void swap(GlDC *dc) {
  if (!dc->surface || !dc->drawn || g_lost) return;
  TrapX trap;
  g_glx.glXSwapBuffers(g_display, drawable_of(dc));
}

int swap_interval(GlDC *dc, int32_t interval) {
  if (!g_swap_control || !dc || g_lost) return 0;
  TrapX trap;
  // The interval belongs to the drawable swapped: a pbuffer has none.
  if (!dc->surface || !dc->drawn) return 0;
  if (g_glx.SwapIntervalEXT) g_glx.SwapIntervalEXT(g_display, drawable_of(dc), interval);
  else if (g_glx.SwapIntervalMESA) g_glx.SwapIntervalMESA(static_cast<unsigned>(interval < 0 ? 0 : interval));
  return trap.failed() ? 0 : 1;
}
int has_swap_control(GlDC *) { return g_swap_control ? 1 : 0; }

const GlBackEnd kGlx = {"GLX",          get_proc,        choose_config, size_surface, drop_surface,
                        create_context, destroy_context, make_current,  current_context, swap,
                        swap_interval,  has_swap_control};

}  // namespace

// 1 ready, 0 no GL or X library (or no X display named), -1 they are there
// but the display has no usable GLX.
const GlBackEnd *gl_glx_backend(int *state) {
  static bool tried = false;
  static int result = 0;
  if (!tried) {
    tried = true;
    const char *name = std::getenv("DISPLAY");
    void *gl = name && *name ? dlopen(gl_library_name("libGL.so.1"), RTLD_NOW | RTLD_LOCAL) : nullptr;
    void *x11 = gl ? dlopen(gl_library_name("libX11.so.6"), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (gl && x11) {
      bool ok = true;
#define KWO_GLX_LOAD(lib, n)                                   \
  g_glx.n = reinterpret_cast<decltype(g_glx.n)>(dlsym(lib, #n)); \
  if (!g_glx.n) ok = false;
#define KWO_GLX_FROM_GL(n) KWO_GLX_LOAD(gl, n)
#define KWO_GLX_FROM_X11(n) KWO_GLX_LOAD(x11, n)
      KWO_GLX_FUNCTIONS(KWO_GLX_FROM_GL)
      KWO_X11_FUNCTIONS(KWO_GLX_FROM_X11)
#undef KWO_GLX_FROM_X11
#undef KWO_GLX_FROM_GL
#undef KWO_GLX_LOAD
      g_glx.SetIOErrorHandler = reinterpret_cast<decltype(g_glx.SetIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
      g_glx.SetIOErrorExitHandler =
          reinterpret_cast<decltype(g_glx.SetIOErrorExitHandler)>(dlsym(x11, "XSetIOErrorExitHandler"));
      if (ok && !gl_test_fault("nostart")) g_display = g_glx.XOpenDisplay(name);
      if (g_display) watch_connection(g_display);
      int err = 0, ev = 0, major = 0, minor = 0;
      ok = ok && g_display && g_glx.glXQueryExtension(g_display, &err, &ev) &&
           g_glx.glXQueryVersion(g_display, &major, &minor) && (major > 1 || minor >= 3);
      if (ok) {
        g_screen = g_glx.XDefaultScreen(g_display);
        // Swap control from the window system's extension list; an entry
        // point that GLX answers proves nothing by itself.
        const char *ext = g_glx.glXQueryExtensionsString(g_display, g_screen);
        if (gl_has_extension(ext, "GLX_EXT_swap_control"))
          g_glx.SwapIntervalEXT = reinterpret_cast<decltype(g_glx.SwapIntervalEXT)>(get_proc("glXSwapIntervalEXT"));
        if (gl_has_extension(ext, "GLX_MESA_swap_control"))
          g_glx.SwapIntervalMESA = reinterpret_cast<decltype(g_glx.SwapIntervalMESA)>(get_proc("glXSwapIntervalMESA"));
        g_swap_control = g_glx.SwapIntervalEXT || g_glx.SwapIntervalMESA;
      }
      result = ok ? 1 : -1;
    }
  }
  *state = result;
  return result > 0 ? &kGlx : nullptr;
}
