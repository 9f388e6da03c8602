// The WINDOW device: object-graphics windows drawn by the OpenGL plug-in
// gl_render.so, looked for beside the core library. The plug-in answers the
// rendering slots and the window-system words; the window itself (its
// number, size, title, cursor, the picture the screen paints) is the window
// model's, as for MESA, whose drawable routines serve here unchanged.
//
// A machine without the plug-in or without the GL libraries has no WINDOW
// device, silently, and every window destination draws through MESA. A
// plug-in that is there but will not load, or cannot start its GL, says so
// like any device that failed to start.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ddevices/plugin_path.h"
#include "ddevices/win_present.h"
#include "devservices/ds_internal.h"
#include "devservices/ds_window_int.h"
#include "kwo.h"
#include "kwo/ds_window.h"
#include "kwo/ds_window_gl.h"
#include "kwo/og_dest.h"

namespace {

const char *const kTableUse = "device table";
const char *const kPictureUse = "WMesa Context";  // the model frees every picture under this name

DIST *g_table = nullptr;
KWO_DS_Present_fn g_plugin_present = nullptr;
KWO_DS_CONTEXT *g_bound = nullptr;  // the window whose GL context we made current last

KWO_DS_WGL_OPS &ops() { return *KWO_DS_WGL_OPS_OF(g_table); }
KWO_DS_DestroyContext_fn plugin_destroy() {
  return reinterpret_cast<KWO_DS_WINDOW_DIST *>(g_table)->rendererDestroyContext;
}
KWO_DS_WINCONTEXT *win(KWO_DS_CONTEXT *dev) { return KWO_DsWinContextOf(dev); }

// The drawable routines are the window model's, shared with MESA.
DIST *mesa() { return KWO_GraphDeviceLookup("MESA"); }

const char *identification() { return "[Window OpenGL Device][1.0][Orvane, Inc.][]"; }

// What the off-screen devices call before binding their own context.
void release_gl() {
  if (!g_table) return;
  if (ops().GetCurrentWindowContext()) ops().MakeWindowCurrent(nullptr, nullptr);
  g_bound = nullptr;
}

int bind(KWO_DS_CONTEXT *dev) {
  if (!dev->glDC || !dev->glRC) return 0;
  if (!ops().MakeWindowCurrent(dev->glDC, dev->glRC)) return 0;
  g_bound = dev;
  if (dev->swapRequested != -1 && dev->swapRequested != dev->swapApplied) {
    dev->swapApplied = dev->swapRequested;
    ops().SetWindowSwapInterval(dev, dev->swapRequested);
  }
  return 1;
}

int reactivate(KWO_DS_CONTEXT *dev) { return bind(dev); }

// The picture the screen paints, at the client size: BGRA rows bottom-up.
bool make_picture(KWO_DS_WINCONTEXT *w, int32_t width, int32_t height) {
  if (w->pixels && w->width == width && w->height == height) return true;
  kwo_dswin::drop_picture(w);
  const int32_t pitch = (width + 3) & ~3;
  const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height) * 4;
  KWO_MSG_ERRSTATE local{};
  w->pixels = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, kPictureUse, MSG_SUPPRESS, &local));
  if (!w->pixels) return false;
  std::memset(w->pixels, 0, bytes);
  w->width = width;
  w->height = height;
  w->pitch = pitch;
  w->pictureValid = 0;
  return true;
}

const KWO_WIN_PRESENTER *child_presenter() {
  const KWO_WIN_PRESENTER *p = kwo_win::presenter();
  return p && p->gl_child ? p : nullptr;
}

// The window stops drawing into its native child (it goes with the
// presenter's frame): its surface is let go first, and it draws off the
// screen from then on.
void leave_screen(KWO_DS_CONTEXT *dev, KWO_DS_WINCONTEXT *w) {
  if (!dev->glChild) return;
  if (g_bound == dev) release_gl();
  dev->glChild = 0;
  ops().ResizeWindowContext(dev, 0, 0);  // no child and 0 x 0: no surface
  if (w && w->shown)
    if (const KWO_WIN_PRESENTER *p = child_presenter()) {
      kwo_win::FpKeep keep;
      p->gl_child(KWO_GUI_OG_BIT | static_cast<uint32_t>(w->index), 0);
    }
}

// A new size gets a new context, as a new window would: the graphics
// cache was purged with the size, and no state of the old frames stays.
// The new context's drawable gets the swap interval again.
void drop_gl_context(KWO_DS_CONTEXT *dev) {
  if (!dev->glRC) return;
  if (g_bound == dev) g_bound = nullptr;
  ops().DestroyWindowContext(dev->glRC);
  dev->glRC = nullptr;
  dev->swapApplied = -1;
}

// A window whose frame the presenter shows draws straight into a native
// child of the configuration's visual, except in retain 2 (drawn off the
// screen). Draw widgets and given windows show their picture.
bool draws_on_screen(const KWO_DS_CONTEXT *dev, const KWO_DS_WINCONTEXT *w) {
  return dev->glRetain != 2 && w->shown && !(w->state & (KWO_DSWIN_WIDGET | KWO_DSWIN_GIVEN)) && child_presenter();
}

// The configuration, and on the screen the child of its visual; without a
// child the window draws off the screen.
int choose_format(KWO_DS_CONTEXT *dev, KWO_DS_WINCONTEXT *w) {
  if (draws_on_screen(dev, w)) {
    if (!ops().SetWindowPixelFormat(dev, nullptr, KWO_DS_PFD_WINDOW)) return 0;
    if (dev->glVisual && !dev->glChild) {
      kwo_win::FpKeep keep;
      dev->glChild = child_presenter()->gl_child(KWO_GUI_OG_BIT | static_cast<uint32_t>(w->index), dev->glVisual);
    }
    if (dev->glVisual && dev->glChild) return 1;
  }
  leave_screen(dev, w);
  return ops().SetWindowPixelFormat(dev, nullptr, KWO_DS_PFD_BITMAP);
}

// The window's configuration, context and surface at its client size:
// 1, or 0 after the message went out with the caller's action.
int attach(KWO_DS_CONTEXT *dev, KWO_DS_WINCONTEXT *w, int action, KWO_MSG_ERRSTATE *errstate) {
  const int32_t width = w->clientRect[2], height = w->clientRect[3];
  dev->drawableRect[2] = width;
  dev->drawableRect[3] = height;
  if (width <= 0 || height <= 0) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  if (!w->pixels || w->width != width || w->height != height) drop_gl_context(dev);
  if (!dev->glDC || !dev->glRC) {
    if (!choose_format(dev, w)) {
      KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
      return 0;
    }
    if (!ops().CreateWindowContext(dev, action, errstate)) return 0;
  }
  if (!ops().ResizeWindowContext(dev, width, height) || !make_picture(w, width, height)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  return 1;
}

KWO_DS_CONTEXT *create_context(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *dev = kwo_ds::create_context(color_model, action, errstate);
  if (!dev) return nullptr;
  dev->resolution[0] = dev->resolution[1] = 2540.0 / 72.0;
  dev->shading = 1;
  dev->primitiveClass = 0;
  dev->drawBuffer = 2;
  dev->colorModel = color_model ? 1 : 0;
  dev->swapRequested = dev->swapApplied = -1;
  KWO_DS_WINCONTEXT *w = kwo_dswin::create(dev);
  w->software = 0;
  w->retainMode = 0;
  return dev;
}

void destroy_context(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!dev) return;
  leave_screen(dev, win(dev));
  if (DIST *m = mesa()) m->DestroyDrawable(dev, action, errstate);
  if (KWO_DS_WINCONTEXT *w = win(dev)) kwo_dswin::destroy(w);
  if (g_bound == dev) g_bound = nullptr;
  // The plug-in frees the window's GL objects with its own context current.
  plugin_destroy()(dev, action, errstate);
}

int make_current(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w || w->index < 0 || (w->state & KWO_DSWIN_DESTROYED)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  if (!attach(dev, w, action, errstate)) return 0;
  if (!bind(dev)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  return KWO_igSrcDestPushContext(dev, reactivate);
}

void release_current(KWO_DS_CONTEXT *dev, int, KWO_MSG_ERRSTATE *) {
  KWO_igSrcDestPopContext();
  if (igSrcDestContextDepth() != 0) return;
  release_gl();
  // A size the screen reported while drawing is taken now.
  KWO_DS_WINCONTEXT *w = win(dev);
  if (w && w->pendingSize[0] > 0) kwo_dswin::take_size(w, w->pendingSize[0], w->pendingSize[1]);
}

int create_drawable(KWO_DS_CONTEXT *dev, const int32_t *rect, int32_t a, int32_t b, void *argp, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  DIST *m = mesa();
  return m ? m->CreateDrawable(dev, rect, a, b, argp, action, errstate) : 0;
}

void destroy_drawable(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  leave_screen(dev, win(dev));
  if (DIST *m = mesa()) m->DestroyDrawable(dev, action, errstate);
}

void get_max_drawable(KWO_DS_CONTEXT *dev, int32_t *out) {
  if (DIST *m = mesa()) m->GetMaxDrawableSize(dev, out);
}

void get_drawable_rect(KWO_DS_CONTEXT *dev, int32_t *out) {
  if (DIST *m = mesa()) m->GetDrawableRect(dev, out);
}

int set_drawable_size(KWO_DS_CONTEXT *dev, const int32_t *rect, int action, KWO_MSG_ERRSTATE *errstate) {
  // A window that is drawing keeps its picture and surface until released.
  if (rect && rect[2] > 0 && rect[3] > 0 && g_bound == dev && igSrcDestContextDepth() > 0) return 0;
  DIST *m = mesa();
  return m ? m->SetDrawableSize(dev, rect, action, errstate) : 0;
}

// The frame is done: the plug-in puts it where the screen takes it from.
void present(KWO_DS_CONTEXT *dev) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w || !w->pixels) return;
  g_plugin_present(dev);
  // Retain 0 on the screen keeps no picture: a lost part asks for a frame.
  w->pictureValid = dev->glChild && dev->glRetain == 0 ? 0 : 1;
  w->presented++;
  kwo_dswin::notify(w, KWO_VW_DAMAGED);
}

// The display is always true colour; the window stays the plug-in's.
void update_color_count(KWO_DS_CONTEXT *dev) { dev->nColors = 256; }

// The plug-in of this installation, opened once; null when it is not here
// (*installed false) or will not load (*installed true).
void *open_plugin(bool *installed) {
  const std::string path = kwo_win::plugin_path_beside_core("gl_render.so");
  *installed = !path.empty() && access(path.c_str(), F_OK) == 0;
  if (!*installed) return nullptr;
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  return lib ? lib : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

namespace kwo_dswin {

bool gl_drawing(const KWO_DS_WINCONTEXT *w) { return w && g_bound == w->dev && igSrcDestContextDepth() > 0; }

// The graphics cache goes with this window's context current (when nothing
// else draws), so that its GL objects leave the right context; then the
// context itself.
void gl_drop_for_size(KWO_DS_WINCONTEXT *w) {
  KWO_DS_CONTEXT *dev = w->dev;
  const bool bound = g_table && dev->glRC && igSrcDestContextDepth() == 0 && bind(dev);
  drop_picture(w);
  if (KWO_HEAPVAR *obj = igSrcDestFindByDevice(dev)) igSrcDestCachePurge(obj);
  if (bound) release_gl();
  if (g_table) drop_gl_context(dev);
}

}  // namespace kwo_dswin

extern "C" DIST *KWO_GrWindowDeviceInit(DIST *table) {
  if (!table) return nullptr;
  bool installed = false;
  void *plugin = open_plugin(&installed);
  if (!plugin) {
    // Not installed: nothing to say. Installed but not loadable: reported.
    KWO_MemFreeErrstate(table, kTableUse);
    if (!installed) kwo_ds::device_absent_quietly();
    return nullptr;
  }
  auto init = reinterpret_cast<KWO_WGL_INIT_FN>(dlsym(plugin, "KWO_WGL_Init"));
  if (!init) {
    KWO_MemFreeErrstate(table, kTableUse);
    return nullptr;  // not our plug-in: reported as a device that did not start
  }
  // The plug-in stays loaded for the rest of the run: its table holds its
  // routines. Without GL libraries it says so itself (quietly).
  table->flags |= KWO_DS_FLAG_WINEXT;
  DIST *t = init(table, 0);
  if (!t) return nullptr;
  g_table = t;
  auto *wt = reinterpret_cast<KWO_DS_WINDOW_DIST *>(t);
  wt->rendererDestroyContext = t->DestroyContext;
  g_plugin_present = t->Present;
  t->GetIdentification = identification;
  t->CreateContext = create_context;
  t->DestroyContext = destroy_context;
  t->MakeCurrent = make_current;
  t->ReleaseCurrent = release_current;
  t->CreateDrawable = create_drawable;
  t->DestroyDrawable = destroy_drawable;
  t->GetMaxDrawableSize = get_max_drawable;
  t->GetDrawableRect = get_drawable_rect;
  t->SetDrawableSize = set_drawable_size;
  t->Present = present;
  kwo_dswin::install_window_ext(t, update_color_count);
  KWO_GuiOgWinActions = KWO_DsWinActions;
  kwo_ds::release_window_gl = release_gl;
  return t;
}
