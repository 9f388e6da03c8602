// The MESA device: the software renderer drawing each object-graphics
// window's picture into memory (BGRA rows bottom-up, rows of a pitch of the
// width rounded up to four pixels), handed to the screen as it is. The
// window itself is the window model's (ds_window.cpp).
//
// One OpenGL context is current per thread: binding goes through the
// destination context stack, and a picture is never freed while its
// context still draws into it.
#include <cstdio>
#include <cstring>

#include "ddevices/win_present.h"
#include "ddevices/win_toolkit.h"
#include "devservices/ds_internal.h"
#include "devservices/ds_offscreen.h"
#include "devservices/ds_window_int.h"
#include "kwo/og_dest.h"
#include "kwo/prefs.h"
#include "swrender/swr_table.h"

namespace {

// The device takes over the software renderer's table and replaces the slots that deal with
// windows. Creating a drawable only records size, place and state; the pixel memory and the
// software context are made when the window is first made current. Making it current binds them
// and pushes the device on the destination stack, releasing pops it, and presenting marks the
// picture valid and notifies the window. The renderer's own destroy routine is kept here because
// the replacement still has to call it last.
KWO_DS_DestroyContext_fn g_renderer_destroy = nullptr;
KWO_DS_WINCONTEXT *g_current = nullptr;  // the window whose context was made current last

namespace off = kwo_ds::offscreen;
const KwoGL &gl() { return *kwo_gl_mesa(); }
KWO_DS_WINCONTEXT *win(KWO_DS_CONTEXT *dev) { return KWO_DsWinContextOf(dev); }

const char *identification() { return "[Window Mesa Device][1.0][Orvane, Inc.][]"; }

// The window noted here and the off-screen layer's binding are dropped together, so neither goes
// on referring to a picture about to be freed.
void unbind_if_current(KWO_DS_WINCONTEXT *w) {
  if (g_current == w) g_current = nullptr;
  off::unbind_if_current(w->osmesa);
}

// g_current changes only after the bind succeeded, so a failure leaves the previous window noted.
int bind(KWO_DS_WINCONTEXT *w) {
  if (!off::bind(w->osmesa, w->pixels, w->width, w->height, w->pitch)) return 0;
  g_current = w;
  return 1;
}

// Passed along when a context is pushed, as the way to bind this device again. It neither creates
// a picture nor pushes anything, so attach must have run before.
int reactivate(KWO_DS_CONTEXT *dev) {
  KWO_DS_WINCONTEXT *w = win(dev);
  return w ? bind(w) : 0;
}

// The picture and the software context at the client size (made when
// missing): 1, or 0 after the message went out.
int attach(KWO_DS_CONTEXT *dev, KWO_DS_WINCONTEXT *w, int action, KWO_MSG_ERRSTATE *errstate) {
  // An existing picture is kept without comparing sizes. A changed clientRect therefore takes
  // effect here only once drop_picture has cleared the old picture.
  if (w->osmesa && w->pixels) return 1;
  const int32_t width = w->clientRect[2], height = w->clientRect[3];
  const auto *r = reinterpret_cast<const KWO_DS_RENDERER_DIST *>(dev->dist);
  if (r && (width > r->maxViewport[0] || height > r->maxViewport[1])) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRESIZE, 0, 0, action, errstate, r->maxViewport[0], r->maxViewport[1]);
    return 0;
  }
  if (width <= 0 || height <= 0) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  kwo_dswin::drop_picture(w);
  w->width = width;
  w->height = height;
  // The pitch counts pixels, not bytes: a width of 801 gives 804, and 800 stays 800.
  w->pitch = (width + 3) & ~3;
  // The product is made in size_t because 32768 by 32768 pixels of 4 bytes is 2^32 bytes, too
  // large for 32 bits.
  const size_t bytes = static_cast<size_t>(w->pitch) * static_cast<size_t>(height) * 4;
  // The allocation reports into a local record, so the caller's record receives just the one
  // message issued below.
  KWO_MSG_ERRSTATE local{};
  w->pixels = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, "WMesa Context", MSG_SUPPRESS, &local));
  if (w->pixels) std::memset(w->pixels, 0, bytes);
  if (w->pixels) w->osmesa = off::create(OSMESA_BGRA);
  // This one test covers both failures: drop_picture left osmesa null, and it stays null when the
  // pixels were refused.
  if (!w->osmesa) {
    kwo_dswin::drop_picture(w);
    KWO_MesaForgetCurrent();
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  // The zeroed memory does not count as a picture until present has run.
  w->pictureValid = 0;
  return 1;
}

// Builds on the shared default context, then sets the window defaults and attaches a window
// record. No drawable exists yet, so the context cannot be made current until create_drawable has
// run.
KWO_DS_CONTEXT *create_context(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *dev = kwo_ds::create_context(color_model, action, errstate);
  if (!dev) return nullptr;
  dev->resolution[0] = dev->resolution[1] = 2540.0 / 72.0;
  dev->shading = 1;
  dev->primitiveClass = 0;
  dev->drawBuffer = 2;
  dev->colorModel = color_model ? 1 : 0;
  KWO_DS_WINCONTEXT *w = kwo_dswin::create(dev);
  w->software = 1;
  w->retainMode = 0;
  return dev;
}

void destroy_drawable(KWO_DS_CONTEXT *dev, int, KWO_MSG_ERRSTATE *) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w) return;
  kwo_dswin::drop_picture(w);
  kwo_dswin::hide_from_screen(w);
  // The device and its window record remain after this. The flag makes make_current refuse until
  // create_drawable sets a new state.
  if (w->index >= 0) w->state |= KWO_DSWIN_DESTROYED;
}

// The order matters: the picture and screen window go first, then the window record, and the
// renderer's routine comes last because the earlier steps still reach the window through dev.
void destroy_context(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!dev) return;
  destroy_drawable(dev, action, errstate);
  if (KWO_DS_WINCONTEXT *w = win(dev)) kwo_dswin::destroy(w);
  g_renderer_destroy(dev, action, errstate);
}

int make_current(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w || w->index < 0 || (w->state & KWO_DSWIN_DESTROYED)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  // attach has already reported its failure, so no second message is sent.
  if (!attach(dev, w, action, errstate)) return 0;
  KWO_MesaForgetCurrent();
  if (!bind(w)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  // The push comes after a successful bind, so every failure above leaves the destination stack
  // unchanged. release_current is the matching pop.
  return KWO_igSrcDestPushContext(dev, reactivate);
}

void release_current(KWO_DS_CONTEXT *dev, int, KWO_MSG_ERRSTATE *) {
  if (off::pop_context()) {
    // Cleared before the pending size is taken, so that drawing() no longer answers true for this
    // window.
    g_current = nullptr;
    // A size the screen reported while drawing is taken now.
    KWO_DS_WINCONTEXT *w = win(dev);
    if (w && w->pendingSize[0] > 0) kwo_dswin::take_size(w, w->pendingSize[0], w->pendingSize[1]);
  }
}

void get_max_drawable(KWO_DS_CONTEXT *, int32_t *out) {
  if (!out) return;
  const kwo_win::Display &d = kwo_win::display();
  out[0] = out[1] = 0;
  out[2] = d.width;
  out[3] = d.height;
}

// With the screen preference set, each side is half the display's, so 1920 by 1080 gives 960 by
// 540. Otherwise the preferred width and height are used.
int32_t default_size(bool height) {
  const kwo_win::Display &d = kwo_win::display();
  if (KWO_PrefValueKWO_GR_WIN_QSCREEN()) return height ? d.height / 2 : d.width / 2;
  return height ? KWO_PrefValueKWO_GR_WIN_HEIGHT() : KWO_PrefValueKWO_GR_WIN_WIDTH();
}

int create_drawable(KWO_DS_CONTEXT *dev, const int32_t *rect, int32_t, int32_t, void *argp, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w) return 0;
  const auto *args = static_cast<const KWO_DS_WIN_DRAWABLE_ARGS *>(argp);
  int32_t width = rect ? rect[2] : 0, height = rect ? rect[3] : 0;
  // If either side is missing or not positive, both are replaced, so a given width is not combined
  // with a default height.
  if (width <= 0 || height <= 0) {
    width = default_size(false);
    height = default_size(true);
  }
  if (width > 32768) width = 32768;
  if (height > 32768) height = 32768;
  const uint64_t given = args ? args->externalWindow : 0;
  if (given) {
    // Another client's window: only a display can show into it.
    const KWO_WIN_PRESENTER *p = kwo_win::presenter();
    int gw = 0, gh = 0;
    if (!p || !p->adopt) {
      KWO_MessageSyscode2(KWO_M_MSWIN_ERR, 0, 0, action, errstate, "Handle is not a window");
      return 0;
    }
    // The index must exist before adoption because it is part of the identifier passed to adopt.
    // If adoption fails it becomes -1, which make_current refuses.
    if (w->index < 0) w->index = kwo_dswin::new_index();
    if (!p->adopt(KWO_GUI_OG_BIT | w->index, given, &gw, &gh)) {
      w->index = -1;
      KWO_MessageSyscode2(KWO_M_MSWIN_ERR, 0, 0, action, errstate, "Handle is not a window");
      return 0;
    }
    w->state = KWO_DSWIN_WIDGET | KWO_DSWIN_GIVEN;
    w->external = given;
    w->shown = 1;
    // The adopted window's real size wins over the requested one, side by side, wherever it is
    // positive.
    width = gw > 0 ? gw : width;
    height = gh > 0 ? gh : height;
  } else {
    if (w->index < 0) w->index = kwo_dswin::new_index();
    // Assigning the whole state also clears the destroyed flag, so a window can be made again on
    // the same device.
    w->state = KWO_DSWIN_MADE;
    w->visible = 1;
  }
  w->retainMode = dev->drawBuffer == 1 ? 0 : w->retainMode;
  // The client rectangle always starts at 0, 0; the position on the screen is kept apart in
  // location.
  w->clientRect[0] = w->clientRect[1] = 0;
  w->clientRect[2] = width;
  w->clientRect[3] = height;
  if (rect) {
    w->location[0] = rect[0];
    w->location[1] = rect[1];
  }
  dev->drawableRect[0] = dev->drawableRect[1] = 0;
  dev->drawableRect[2] = width;
  dev->drawableRect[3] = height;
  // A title too long for the field is cut and still terminated, and a missing one becomes an empty
  // string.
  std::snprintf(w->title, sizeof w->title, "%s", args && args->title ? args->title : "");
  // A draw widget's window is shown by its widget, never as a frame.
  if (!given && !(args && args->widget)) kwo_dswin::show_on_screen(w);
  return 1;
}

// Combines the screen position with the client size, or gives four zeros when the device has no
// window record.
void get_drawable_rect(KWO_DS_CONTEXT *dev, int32_t *out) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!out) return;
  if (!w) {
    std::memset(out, 0, 4 * sizeof *out);
    return;
  }
  out[0] = w->location[0];
  out[1] = w->location[1];
  out[2] = w->clientRect[2];
  out[3] = w->clientRect[3];
}

int set_drawable_size(KWO_DS_CONTEXT *dev, const int32_t *rect, int, KWO_MSG_ERRSTATE *) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w || !rect) return 0;
  w->location[0] = rect[0];
  w->location[1] = rect[1];
  // A width or height that is not positive means a move alone. While the window is drawing, a
  // resize answers 0 with the new location already stored and no notification sent.
  if (rect[2] > 0 && rect[3] > 0) {
    // A context that is drawing keeps its picture until released.
    if (kwo_dswin::drawing(w)) return 0;
    kwo_dswin::sync_size(w, rect[2], rect[3]);
  }
  kwo_dswin::notify(w, KWO_VW_MOVED);
  return 1;
}

// The picture is complete: the screen shows it from memory from now on.
void present(KWO_DS_CONTEXT *dev) {
  KWO_DS_WINCONTEXT *w = win(dev);
  if (!w || !w->pixels) return;
  // Finish acts on the current context, so it is called only when that is this window's. It must
  // come before the picture is marked valid, or pending drawing could be missing from it.
  if (g_current == w) gl().Finish();
  w->pictureValid = 1;
  w->presented++;
  kwo_dswin::notify(w, KWO_VW_DAMAGED);
}

}  // namespace

namespace kwo_dswin {

// Both conditions are needed: g_current names the last window bound, and the depth shows that some
// context is still pushed.
bool drawing(const KWO_DS_WINCONTEXT *w) { return g_current == w && igSrcDestContextDepth() > 0; }

// The order is unbind, destroy the context, then free the pixels, because the context draws into
// that memory. Clearing the pointers makes the next attach build a new picture.
void drop_picture(KWO_DS_WINCONTEXT *w) {
  unbind_if_current(w);
  off::destroy(w->osmesa);
  w->osmesa = nullptr;
  if (w->pixels) KWO_MemFreeErrstate(w->pixels, "WMesa Context");
  w->pixels = nullptr;
  w->width = w->height = w->pitch = 0;
  w->pictureValid = 0;
}

}  // namespace kwo_dswin

extern "C" DIST *KWO_GrMesaDeviceInit(DIST *table) {
  if (!table) return nullptr;
  table->flags |= KWO_DS_FLAG_WINEXT;
  DIST *t = KWO_DS_MesaInit(table);
  if (!t) return nullptr;
  // The renderer's routine must be saved before its slot is replaced below; otherwise
  // destroy_context would end up calling itself.
  g_renderer_destroy = t->DestroyContext;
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
  kwo_dswin::install_instances(t);
  kwo_dswin::install_window_ext(t, kwo_dswin::update_color_count);
  KWO_GuiOgWinActions = KWO_DsWinActions;
  return t;
}
