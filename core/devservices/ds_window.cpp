// The window model of the object-graphics window devices: the window
// contexts, what the screen is told of them, cursors, tool-window event
// masks and timers, and the actions the screen (or a test) sends in. The
// MESA device (ds_mesa.cpp) fills the device slots over it.
#include "devservices/ds_window_int.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ddevices/win_present.h"
#include "ddevices/win_toolkit.h"
#include "kwo/ds_vector.h"
#include "kwo/exec.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "widgets/gui_present.h"
#include "wintoolkit/gview_dnd.h"

extern "C" int KWO_GrWinTranslateActionKey(const KWO_GUI_ACTION *a, int *ch, int *modifiers);

namespace {

KWO_DS_WINCONTEXT *g_list = nullptr;
KWO_DS_WIN_EVENT_SINK g_sink = nullptr;

void event(KWO_DS_WINCONTEXT *w, int type, std::initializer_list<int32_t> args) {
  if (g_sink) g_sink(w, type, args.begin(), static_cast<int>(args.size()));
}

bool wants(const KWO_DS_WINCONTEXT *w, uint32_t bit) { return (w->eventMask & bit) != 0; }

// The message number hosts know a typed character by.
constexpr unsigned kHostCharMessage = 0x102;

// Modifier bits of tool-window events: 1 Shift, 2 Ctrl, 4 Caps Lock, 8 Alt.
int32_t modifiers_of(int ga) {
  return ((ga & KWO_GA_MOD_SHIFT) ? 1 : 0) | ((ga & KWO_GA_MOD_CTRL) ? 2 : 0) | ((ga & KWO_GA_MOD_LOCK) ? 4 : 0) |
         ((ga & KWO_GA_MOD_ALT) ? 8 : 0);
}

// The screen's cursor of a standard cursor code: the arrow (kind 0), a
// theme cursor by name (kind 4), the up arrow of the cursor font (kind 2)
// or the library's crosshair (kind 1).
void standard_cursor(uint32_t code, int *kind, int *id) {
  *id = 0;
  switch (code) {
    case 0x4:
    case 0x80: *kind = 0; return;
    case 0x200: *kind = 2, *id = 22; return;  // center_ptr
    case 0x100:
    case 0x800: *id = KWO_GUI_NAMED_TEXT; break;
    case 0x400: *id = KWO_GUI_NAMED_MOVE; break;
    case 0x1000:
    case 0x2000: *id = KWO_GUI_NAMED_NWSE; break;
    case 0x4000:
    case 0x8000: *id = KWO_GUI_NAMED_NESW; break;
    case 0x10000: *id = KWO_GUI_NAMED_EW; break;
    case 0x20000: *id = KWO_GUI_NAMED_NS; break;
    default: *kind = 1; return;
  }
  *kind = 4;
}

// Registered cursors by name identifier.
// Never destroyed: the toolkit's exit clean-up frees the cursors after the
// static destructors may have run.
std::map<int64_t, kwo_win::Cursor> &registered() {
  static auto *m = new std::map<int64_t, kwo_win::Cursor>();
  return *m;
}

// The screen's cursor of an object-graphics cursor image: column c is bit c
// of a row (the direct-graphics images put column 0 in the top bit), a
// clear mask bit is transparent, else a set image bit is black and a clear
// one white. Without a mask the image is the mask.
kwo_win::Cursor *cursor_of(const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y) {
  uint16_t im[16], mk[16];
  for (int r = 0; r < 16; ++r) {
    const uint16_t m = mask ? mask[r] : image[r];
    uint16_t ri = 0, rm = 0;
    for (int c = 0; c < 16; ++c) {
      if ((image[r] & m) >> c & 1) ri |= static_cast<uint16_t>(1u << (15 - c));
      if (m >> c & 1) rm |= static_cast<uint16_t>(1u << (15 - c));
    }
    im[r] = ri;
    mk[r] = rm;
  }
  return KWO_WinCursorFromImage(im, mk, hot_x, hot_y);
}

// The index the presenter knows the window by.
int screen_index(const KWO_DS_WINCONTEXT *w) { return static_cast<int>(KWO_GUI_OG_BIT | static_cast<uint32_t>(w->index)); }

void show_cursor(KWO_DS_WINCONTEXT *w) {
  if (!w->shown) return;
  const KWO_WIN_PRESENTER *p = kwo_win::presenter();
  if (!p || !p->set_cursor) return;
  int kind = w->cursorKind, id = w->cursorId;
  if (w->cursorState & 0x40) kind = 4, id = KWO_GUI_NAMED_WAIT;
  p->set_cursor(screen_index(w), kind, id, w->cursorImage, w->cursorHot[0], w->cursorHot[1]);
}

}  // namespace

namespace kwo_dswin {

// Timer ticks are timeouts of the main loop: their callback only queues
// (at most one waiting timer event), the event loop dispatches.
gboolean on_tick(gpointer data) {
  const int index = GPOINTER_TO_INT(data);
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextFind(KWO_GUI_OG_WINDOW(index));
  if (!w) return G_SOURCE_REMOVE;
  KWO_DsWinTimerTick(w);
  if (w->timerArmed) return G_SOURCE_CONTINUE;
  w->timerSource = 0;
  return G_SOURCE_REMOVE;
}

void stop_timer(KWO_DS_WINCONTEXT *w) {
  if (w->timerSource) g_source_remove(w->timerSource);
  w->timerSource = 0;
  w->timerArmed = 0;
}

void start_timer(KWO_DS_WINCONTEXT *w) {
  if (w->timerSource) g_source_remove(w->timerSource);
  w->timerSource = 0;
  w->timerArmed = 1;
  if (w->index < 0) return;
  const guint ms = static_cast<guint>(w->timerInterval * 1000.0f + 0.5f);
  w->timerSource = g_timeout_add(ms, on_tick, GINT_TO_POINTER(w->index));
}

KWO_DS_WINCONTEXT *create(KWO_DS_CONTEXT *dev) {
  auto *w = new KWO_DS_WINCONTEXT();
  w->dev = dev;
  w->index = -1;
  w->timerInterval = KWO_DSWIN_TIMER_MIN;
  w->next = g_list;
  g_list = w;
  dev->windowContext = w;
  return w;
}

void destroy(KWO_DS_WINCONTEXT *w) {
  stop_timer(w);
  for (KWO_DS_WINCONTEXT **p = &g_list; *p; p = &(*p)->next)
    if (*p == w) {
      *p = w->next;
      break;
    }
  if (w->dev) w->dev->windowContext = nullptr;
  delete w;
}

int new_index() {
  for (int i = 0;; ++i) {
    bool used = false;
    for (KWO_DS_WINCONTEXT *w = g_list; w && !used; w = w->next) used = w->index == i;
    if (!used) return i;
  }
}

// The screen shows the window as a window device window of its own index.
void notify(KWO_DS_WINCONTEXT *w, int change) {
  if (!w->shown) return;
  const KWO_WIN_PRESENTER *p = kwo_win::presenter();
  if (!p) return;
  kwo_win::FpKeep keep;
  const int index = screen_index(w);
  switch (change) {
    case KWO_VW_DAMAGED:
      p->damage(index, 0, 0, w->clientRect[2], w->clientRect[3]);
      break;
    case KWO_VW_MOVED:
      // The presenter has no resize request: the window is made again at
      // the new size.
      if (w->state & KWO_DSWIN_GIVEN) break;
      p->destroy(index);
      p->create(index, w->title, w->clientRect[2], w->clientRect[3], w->location[0], w->location[1], -1, 1);
      if (!w->visible) p->show(index, 0);
      show_cursor(w);  // the window's cursor went with the old one
      break;
    case KWO_VW_CHANGED:
      p->show(index, !w->visible ? 0 : (w->iconic ? 3 : 1));
      break;
    default:
      break;
  }
}

void show_on_screen(KWO_DS_WINCONTEXT *w) {
  const KWO_WIN_PRESENTER *p = kwo_win::presenter();
  if (!p) return;
  kwo_win::FpKeep keep;
  if (!p->create(screen_index(w), w->title, w->clientRect[2], w->clientRect[3], w->location[0], w->location[1], -1,
                 1))
    return;
  w->shown = 1;
  show_cursor(w);
}

void hide_from_screen(KWO_DS_WINCONTEXT *w) {
  if (!w->shown) return;
  w->shown = 0;
  if (const KWO_WIN_PRESENTER *p = kwo_win::presenter()) {
    kwo_win::FpKeep keep;
    p->destroy(screen_index(w));
  }
}

void destroy_object(KWO_DS_WINCONTEXT *w) {
  w->pendingClose = 0;
  KWO_HEAPVAR *obj = igSrcDestFindByDevice(w->dev);
  if (!obj) return;
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = obj->id;
  KWO_VARIABLE *argv[1] = {&v};
  KWO_ObjDestroy(1, argv, nullptr);
}

void destroy_closed() {
  for (KWO_DS_WINCONTEXT *w = g_list; w; w = w->next)
    if (w->pendingClose) {
      destroy_object(w);  // unlinks w: start again
      destroy_closed();
      return;
    }
}

gboolean on_closed_check(gpointer) {
  if (igSrcDestContextDepth() > 0) return G_SOURCE_CONTINUE;
  destroy_closed();
  return G_SOURCE_REMOVE;
}

void take_size(KWO_DS_WINCONTEXT *w, int32_t width, int32_t height) {
  // The picture of a draw that runs (the loop turns while statements run)
  // is not taken from under it.
  if (drawing(w) || gl_drawing(w)) {
    w->pendingSize[0] = width;
    w->pendingSize[1] = height;
    return;
  }
  w->pendingSize[0] = w->pendingSize[1] = 0;
  if (!sync_size(w, width, height)) return;
  KWO_igWindowUpdateRect(w->dev, w->location[0], w->location[1], width, height);
  if (wants(w, KWO_DSWIN_EV_RESIZE)) event(w, 6, {width, height});
}

int sync_size(KWO_DS_WINCONTEXT *w, int32_t width, int32_t height) {
  if (width == w->clientRect[2] && height == w->clientRect[3]) return 0;
  w->clientRect[2] = width;
  w->clientRect[3] = height;
  KWO_DS_CONTEXT *dev = w->dev;
  dev->drawableRect[2] = width;
  dev->drawableRect[3] = height;
  // The rendering context and every cached graphic are remade at the new
  // size by the next draw.
  if (w->software) {
    drop_picture(w);
    if (KWO_HEAPVAR *obj = igSrcDestFindByDevice(dev)) igSrcDestCachePurge(obj);
  } else {
    gl_drop_for_size(w);
  }
  w->pictureValid = 0;
  return 1;
}

}  // namespace kwo_dswin

extern "C" {

KWO_DS_WINCONTEXT *KWO_DsWinContextOf(KWO_DS_CONTEXT *dev) {
  return dev ? static_cast<KWO_DS_WINCONTEXT *>(dev->windowContext) : nullptr;
}

KWO_WINDOW KWO_DsWinHandle(KWO_DS_CONTEXT *dev) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  return w && w->index >= 0 ? KWO_GUI_OG_WINDOW(w->index) : 0;
}

KWO_DS_WINCONTEXT *KWO_DsWinContextFind(KWO_WINDOW handle) {
  if (!KWO_GUI_IS_OG_WINDOW(handle)) return nullptr;
  const int index = KWO_GUI_OG_INDEX(handle);
  for (KWO_DS_WINCONTEXT *w = g_list; w; w = w->next)
    if (w->index == index && !(w->state & KWO_DSWIN_DESTROYED)) return w;
  return nullptr;
}

const unsigned char *KWO_DsWinScreenRaster(int index, int *w, int *h, int *pitch) {
  return KWO_DsWinRaster(static_cast<int>(static_cast<uint32_t>(index) & ~KWO_GUI_OG_BIT), w, h, pitch);
}

const UCHAR *KWO_DsWinRaster(int index, int *w, int *h, int *pitch) {
  KWO_DS_WINCONTEXT *c = KWO_DsWinContextFind(KWO_GUI_OG_WINDOW(index));
  if (!c || !c->pixels || !c->pictureValid) return nullptr;
  if (w) *w = c->width;
  if (h) *h = c->height;
  if (pitch) *pitch = c->pitch;
  return c->pixels;
}

KWO_DS_WIN_EVENT_SINK KWO_DsWinSetEventSink(KWO_DS_WIN_EVENT_SINK sink) {
  KWO_DS_WIN_EVENT_SINK old = g_sink;
  g_sink = sink;
  return old;
}

void KWO_DsWinTimerTick(KWO_DS_WINCONTEXT *w) {
  if (!w) return;
  w->timerArmed = 0;
  if (!wants(w, KWO_DSWIN_EV_TIMER)) return;
  w->timerArmed = 1;  // periodic: the next tick is due
  if (w->timerQueued) return;
  w->timerQueued = 1;
  event(w, 10, {});
}

int KWO_DsWinActions(const KWO_GUI_ACTION *a) {
  KWO_DS_WINCONTEXT *w = a ? KWO_DsWinContextFind(a->window) : nullptr;
  if (!w) return 0;
  const int32_t height = w->clientRect[3];
  const int32_t y = height - 1 - a->y;  // events count y from the bottom
  switch (a->kind) {
    case KWO_GA_RESIZE:
      if (a->width <= 0 || a->height <= 0) return 0;
      kwo_dswin::take_size(w, a->width, a->height);
      return 1;
    case KWO_GA_MOVE:
      w->location[0] = a->x;
      w->location[1] = a->y;
      KWO_igWindowUpdateRect(w->dev, a->x, a->y, w->clientRect[2], w->clientRect[3]);
      return 1;
    case KWO_GA_EXPOSE: {
      // A presented picture is shown again from memory; otherwise a tool
      // window asks for a new one.
      if (w->pictureValid) {
        kwo_dswin::notify(w, KWO_VW_DAMAGED);
        return 1;
      }
      if (!wants(w, KWO_DSWIN_EV_EXPOSE)) return 1;
      const int32_t W = w->clientRect[2], H = w->clientRect[3];
      const int32_t left = a->x, top = a->y, right = a->x + a->width - 1, bottom = a->y + a->height - 1;
      event(w, 5, {std::clamp(left, 0, W), std::clamp(H - 1 - bottom, 0, H), std::clamp(right - left + 1, 0, W),
                   std::clamp(bottom - top + 1, 0, H)});
      return 1;
    }
    case KWO_GA_CLOSE:
      // Closing the frame destroys the window object, once no draw runs.
      w->state |= KWO_DSWIN_DESTROYED;
      kwo_dswin::hide_from_screen(w);
      if (igSrcDestContextDepth() > 0) {
        // A turn of the loop after the draw destroys it.
        w->pendingClose = 1;
        g_timeout_add(10, kwo_dswin::on_closed_check, nullptr);
      } else {
        kwo_dswin::destroy_object(w);
      }
      return 1;
    case KWO_GA_COPY: {
      // Ctrl+C: the presented picture onto the clipboard, upright.
      int pw = 0, ph = 0, pitch = 0;
      const UCHAR *px = KWO_DsWinRaster(w->index, &pw, &ph, &pitch);
      if (!px) return 1;
      kwo_win::ClipImage &c = kwo_win::clipboard();
      c.w = pw;
      c.h = ph;
      c.px.assign(static_cast<size_t>(pw) * static_cast<size_t>(ph), 0);
      for (int row = 0; row < ph; ++row) {
        const UCHAR *src = px + static_cast<size_t>(ph - 1 - row) * static_cast<size_t>(pitch) * 4;
        for (int col = 0; col < pw; ++col, src += 4)
          c.px[static_cast<size_t>(row) * pw + col] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
      }
      c.text.clear();
      c.has_text = false;
      // The typed entries and the desktop get the picture as a BMP file.
      std::vector<UCHAR> rgba(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4);
      for (int row = 0; row < ph; ++row) {
        const UCHAR *src = px + static_cast<size_t>(row) * static_cast<size_t>(pitch) * 4;
        UCHAR *dst = rgba.data() + static_cast<size_t>(row) * static_cast<size_t>(pw) * 4;
        for (int col = 0; col < pw; ++col, src += 4, dst += 4) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
      }
      KWO_ClipboardPutBitmap(rgba.data(), pw, ph, nullptr, MSG_RET);
      return 1;
    }
    case KWO_GA_ICONIFY:
      w->iconic = a->flag ? 1 : 0;
      return 1;
    case KWO_GA_POINTER_ENTER:
      if (wants(w, KWO_DSWIN_EV_TRACKING) && !w->pointerInside) event(w, 7, {});
      w->pointerInside = 1;
      return 1;
    case KWO_GA_POINTER_LEAVE:
      if (wants(w, KWO_DSWIN_EV_TRACKING) && w->pointerInside) event(w, 8, {});
      w->pointerInside = 0;
      return 1;
    case KWO_GA_POINTER_MOVE:
      if (a->x == w->lastX && a->y == w->lastY) return 1;
      if (wants(w, KWO_DSWIN_EV_TRACKING) && !w->pointerInside) {
        event(w, 7, {});
        w->pointerInside = 1;
      }
      if (wants(w, KWO_DSWIN_EV_MOTION)) event(w, 3, {a->x, y, modifiers_of(a->modifiers)});
      w->lastX = a->x;
      w->lastY = a->y;
      return 1;
    case KWO_GA_PRESS:
    case KWO_GA_DOUBLE_CLICK:
      w->lastX = a->x;
      w->lastY = a->y;
      if (wants(w, KWO_DSWIN_EV_BUTTON)) {
        const int32_t buttons = a->kind == KWO_GA_PRESS ? (a->index | a->button) : a->button;
        event(w, 1, {a->x, y, buttons, modifiers_of(a->modifiers), a->kind == KWO_GA_PRESS ? 1 : 2});
      }
      return 1;
    case KWO_GA_RELEASE:
      if (wants(w, KWO_DSWIN_EV_BUTTON)) event(w, 2, {a->x, y, a->button});
      return 1;
    case KWO_GA_WHEEL:
      if (wants(w, KWO_DSWIN_EV_WHEEL)) event(w, 12, {a->x, y, a->index, modifiers_of(a->modifiers)});
      return 1;
    case KWO_GA_KEY: {
      if (!wants(w, KWO_DSWIN_EV_KEYBOARD)) return 1;
      int ch = 0, mods = 0;
      const int is_char = KWO_GrWinTranslateActionKey(a, &ch, &mods);
      if (!is_char && ch == 0) return 1;
      const int press = a->flag ? 1 : 0;
      event(w, 4, {is_char ? 1 : 0, is_char ? ch : 0, is_char ? 0 : ch, w->lastX, height - 1 - w->lastY, press,
                   1 - press, mods});
      return 1;
    }
    case KWO_GA_TEXT: {
      if (!a->text) return 1;
      if (!wants(w, KWO_DSWIN_EV_KEYBOARD)) {
        // Characters no tool window takes go to the host (a draw widget's
        // window leaves them to its widget).
        if (!(w->state & KWO_DSWIN_WIDGET))
          for (uint32_t cp : kwo_win::code_points(a->text))
            if (cp != 0x10 && cp != 0x11 && cp != 0x12 && cp != 0x14) KWO_UicbSendInputMessage(kHostCharMessage, cp, 0);
        return 1;
      }
      for (uint32_t cp : kwo_win::code_points(a->text))
        event(w, 4, {2, 0, static_cast<int32_t>(cp), w->lastX, height - 1 - w->lastY, 1, 0, 0});
      return 1;
    }
    default:
      return 0;
  }
}

}  // extern "C"

namespace kwo_dswin {

// ---- window extension

void set_title(KWO_DS_CONTEXT *dev, const char *title) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  if (!w) return;
  const std::string before = w->title;
  std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
  // A given window keeps its owner's caption.
  if (before == w->title || !w->shown || (w->state & KWO_DSWIN_GIVEN)) return;
  const KWO_WIN_PRESENTER *p = kwo_win::presenter();
  if (!p || !p->set_title) return;
  kwo_win::FpKeep keep;
  p->set_title(screen_index(w), w->title);
}

void install_window_ext(DIST *t, void (*update_color_count)(KWO_DS_CONTEXT *)) {
  auto *ext = static_cast<KWO_DS_WINEXT *>(t->extension);
  ext->SetTitle = set_title;
  ext->UpdateColorCount = update_color_count;
  ext->Show = show;
  ext->SetCursor = set_cursor;
  ext->SetEventMask = set_event_mask;
  ext->SetTimer = set_timer;
}

void update_color_count(KWO_DS_CONTEXT *dev) {
  // The display is always true colour.
  dev->nColors = 256;
  if (KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev)) w->software = 1;
}

void show(KWO_DS_CONTEXT *dev, int32_t mode, int32_t on) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  if (!w) return;
  if (mode == 0) {
    w->iconic = on ? 1 : 0;
    if (on) w->visible = 1;
  } else {
    w->visible = on ? 1 : 0;
    if (on) w->iconic = 0;
  }
  notify(w, KWO_VW_CHANGED);
}

// A cursor request: code, then (code 0x20) the 16 image rows, the 16 mask
// rows (or none) and the hot spot, or (code 0x80000) the name identifier.
void set_cursor(KWO_DS_CONTEXT *dev, int32_t code, const void *data) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  if (!w) return;
  const auto *rq = static_cast<const KWO_DS_CURSOR_REQUEST *>(data);
  const uint32_t c = static_cast<uint32_t>(code);
  const int64_t name = rq ? rq->name : 0;
  if (w->cursorCode && ((c != 0x20 && c != 0x80000 && w->cursorCode == code) ||
                        (c == 0x80000 && w->cursorCode == name)))
    return;
  const uint32_t before = w->cursorState;
  const int64_t old_code = w->cursorCode;
  w->cursorState = c | (before & 0x41);
  if (c == 0x80000) {
    auto it = registered().find(name);
    if (it == registered().end()) {
      w->cursorState = before;
      w->cursorCode = old_code;
      KWO_Message(KWO_M_CRSUNKNOWN, MSG_LONGJMP, "User-defined cursor not registered");
      return;
    }
    w->cursorCode = name;
    w->cursorKind = it->second.kind;
    w->cursorId = it->second.id;
    std::memcpy(w->cursorImage, it->second.pixels, sizeof w->cursorImage);
    w->cursorHot[0] = it->second.hot_x;
    w->cursorHot[1] = it->second.hot_y;
    show_cursor(w);
    return;
  }
  w->cursorCode = code;
  switch (c) {
    case 1:
      w->cursorState |= 0x1;
      break;
    case 2:
      w->cursorState &= ~0x1u;
      break;
    case 0x20:
      if (rq) {
        kwo_win::Cursor *cur = cursor_of(rq->image, rq->hasMask ? rq->mask : nullptr, rq->hot[0], rq->hot[1]);
        if (cur) {
          w->cursorKind = 3;
          w->cursorId = 0;
          std::memcpy(w->cursorImage, cur->pixels, sizeof w->cursorImage);
          w->cursorHot[0] = cur->hot_x;
          w->cursorHot[1] = cur->hot_y;
          delete cur;
        }
      }
      w->cursorCode = 0;
      break;
    case 0x40:
      w->cursorState |= 0x40;
      break;
    case 0x40000:
      w->cursorState &= ~0x40u;
      break;
    default: {
      int kind = 0, id = 0;
      standard_cursor(c, &kind, &id);
      w->cursorKind = kind;
      w->cursorId = id;
      break;
    }
  }
  if ((before & 0x20) && !(c & 0x40043)) w->cursorState |= 0x100000;
  show_cursor(w);
}

void set_event_mask(KWO_DS_CONTEXT *dev, uint32_t set, uint32_t clear, uint32_t) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  if (!w) return;
  w->eventMask = (w->eventMask | set) & ~clear;
  if (set & KWO_DSWIN_EV_TIMER) set_timer(dev, w->timerInterval);
  if (clear & KWO_DSWIN_EV_TIMER) stop_timer(w);
}

void set_timer(KWO_DS_CONTEXT *dev, float seconds) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
  if (!w) return;
  if (!(seconds >= KWO_DSWIN_TIMER_MIN)) seconds = KWO_DSWIN_TIMER_MIN;  // NaN too
  if (seconds > KWO_DSWIN_TIMER_MAX) seconds = KWO_DSWIN_TIMER_MAX;
  w->timerInterval = seconds;
  if (wants(w, KWO_DSWIN_EV_TIMER)) start_timer(w);
}

int register_cursor(int64_t name, const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y, int replace) {
  auto &m = registered();
  if (m.count(name) && !replace) return 1;
  kwo_win::Cursor *cur = cursor_of(image, mask, hot_x, hot_y);
  if (!cur) return 0;
  cur->kind = 3;
  m[name] = *cur;
  delete cur;
  return 1;
}

}  // namespace kwo_dswin

extern "C" {
int KWO_CursorRegister(int64_t name, const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y, int replace) {
  return kwo_dswin::register_cursor(name, image, mask, hot_x, hot_y, replace);
}
int KWO_CursorKnown(int64_t name) { return registered().count(name) ? 1 : 0; }
void KWO_GrWindowFreeCursors(void) { registered().clear(); }
}
