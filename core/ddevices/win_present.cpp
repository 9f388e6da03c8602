// Loading the presenter plug-in and keeping it in step with the model.
#include "win_present.h"

#include "kwo/ds_window.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "ddevices/plugin_path.h"
#include "kwo/files.h"
#include "kwo/prefs.h"
#include "win_device.h"
#include "widgets/gui_view.h"
#include "wintoolkit/gview_dnd.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/gview_desktop.h"
#include "wintoolkit/pump.h"

namespace kwo_dg {
bool printer_print_picture(const uint32_t *px, int w, int h, std::string *err);
}

namespace kwo_win {

void cursor_pointer_event(int index, int kind, int x, int y, int buttons, int button, int ctrl);

namespace {

const uint32_t *cb_raster(int index, int *w, int *h) {
  WinRec *r = find(index);
  if (!r || r->r.px.empty()) return nullptr;
  *w = r->r.w;
  *h = r->r.h;
  return r->r.px.data();
}

// While windows repaint between statements, actions that change the model
// (a resize, a close) wait for the next turn of the event loop proper.
bool g_repainting = false;
struct Deferred {
  bool close;
  int index, w, h;
};
std::vector<Deferred> g_deferred;

// The window manager resized a window: the picture stays at the top left.
void resize_window(int index, int w, int h) {
  WinRec *r = find(index);
  if (!r || w < 1 || h < 1 || resize_raster(r, w, h)) return;
  KWO_Message(KWO_M_CNTGETMEM, MSG_RET, "For backing store");
  delete_window(index, true);
}

void close_window(int index) {
  if (find(index)) delete_window(index, false);
}

void cb_resized(int index, int w, int h) {
  if (g_repainting)
    g_deferred.push_back({false, index, w, h});
  else
    resize_window(index, w, h);
}

void cb_closed(int index) {
  if (g_repainting)
    g_deferred.push_back({true, index, 0, 0});
  else
    close_window(index);
}

void run_deferred() {
  if (g_deferred.empty()) return;
  std::vector<Deferred> d;
  d.swap(g_deferred);
  for (const Deferred &e : d) {
    if (e.close)
      close_window(e.index);
    else
      resize_window(e.index, e.w, e.h);
  }
}

// The same action on the draw widget whose window it is.
int to_draw_widget(int index, const KWO_GUI_ACTION *a) {
  const KWO_ULONG id = KWO_GuiWinWidget(index);
  if (!id) return 0;
  KWO_GUI_ACTION w = *a;
  w.widget = id;
  w.window = 0;
  return KWO_GuiAction(&w);
}

// Actions on window device windows, from the presenter or a test.
int win_actions(const KWO_GUI_ACTION *a) {
  const int index = KWO_GUI_WIN_INDEX(a->window);
  if (!find(index)) return 0;
  if (a->kind == KWO_GA_COPY && to_draw_widget(index, a)) return 1;
  const int ctrl = (a->modifiers & KWO_GA_MOD_CTRL) ? 1 : 0;
  switch (a->kind) {
    case KWO_GA_RESIZE:
      cb_resized(index, a->width, a->height);
      return 1;
    case KWO_GA_CLOSE:
      cb_closed(index);
      return 1;
    case KWO_GA_PRESS:
    case KWO_GA_RELEASE:
      cursor_pointer_event(index, a->kind == KWO_GA_PRESS ? 0 : 1, a->x, a->y, a->index, a->button, ctrl);
      to_draw_widget(index, a);
      return 1;
    case KWO_GA_POINTER_MOVE:
      cursor_pointer_event(index, 2, a->x, a->y, a->button, 0, ctrl);
      to_draw_widget(index, a);
      return 1;
    case KWO_GA_COPY:
      KWO_GrWinCopyToClipboard(index, 0);
      return 1;
    default:
      // Keys, wheel and the rest are the draw widget's; without one a key
      // goes nowhere.
      return to_draw_widget(index, a);
  }
}
[[maybe_unused]] const bool g_win_actions_bound = (KWO_GuiWinActions = win_actions, true);

const KWO_WIN_MODEL_CALLS g_calls = {KWO_GUI_PRESENTER_VERSION, cb_raster, KWO_GuiAction, KWO_DsWinScreenRaster};

const KWO_WIN_PRESENTER *g_presenter = nullptr;

// Each turn of a wait on the event loop first applies what the repaint
// deferred.
void run_deferred_keep() {
  FpKeep keep;
  run_deferred();
}

void pump_events() {
  FpKeep keep;
  run_deferred();
  kwo_loop::drain();
}

// Windows on the screen: the window device's, or the widgets' (whose
// Ctrl+Break and repaints also need the loop while a statement runs).
bool any_shown() {
  if (KWO_WinVWindowCount() > 0) return true;
  for (WinRec *b : st().buckets)
    for (WinRec *w = b; w; w = w->next)
      if ((w->flags & 1) && w->presented) return true;
  return false;
}

// Called by the interpreter while a statement runs: exposed windows are
// painted again from their rasters; nothing else of the model changes.
void repaint_exposed() {
  if (!g_presenter || g_repainting) return;
  FpKeep keep;
  g_repainting = true;
  kwo_loop::drain();
  g_repainting = false;
  if (any_shown()) KWO_AsyncRepaintArm();
}

bool g_tried = false;

// The plug-in lives beside the core library.
std::string plugin_path() {
  if (const char *p = std::getenv("KWO_GTK_PLUGIN")) return p;
  const std::string beside = plugin_path_beside_core("libkwo_gtk.so");
  return beside.empty() ? "libkwo_gtk.so" : beside;
}

}  // namespace

const KWO_WIN_PRESENTER *presenter() {
  FpKeep keep;
  if (g_tried) return g_presenter;
  g_tried = true;
  const char *x = std::getenv("DISPLAY"), *wl = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wl || !*wl)) return nullptr;
  void *h = open_plugin(plugin_path().c_str());
  if (!h) return nullptr;
  auto entry = reinterpret_cast<KWO_WIN_PRESENTER_ENTRY>(dlsym(h, "kwo_gtk_presenter"));
  const KWO_WIN_PRESENTER *p = entry ? entry() : nullptr;
  // An older plug-in knows neither the actions nor the virtual windows.
  if (!p || p->version < KWO_GUI_PRESENTER_VERSION) return nullptr;
  if (!p->open(&g_calls)) {
    const std::string text = std::string("Unable to open display ") + (x && *x ? x : wl) +
                             ": windows are kept in memory.";
    KWO_Message(KWO_M_GENERIC, MSG_INFO, text.c_str());
    return nullptr;
  }
  g_presenter = p;
  KWO_GuiBindPresenter(p);
  kwo_loop::set_turn_hook(run_deferred_keep);
  kwo_loop::set_display_open();
  KWO_AsyncSetRepaint(repaint_exposed);
  KWO_AsyncRepaintArm();
  const Cursor &c = st().cursor;
  p->set_cursor(KWO_GUI_WIN_ALL, c.kind, c.id, c.pixels, c.hot_x, c.hot_y);
  return p;
}

// Screen facts come from the virtual screen until a display is first used.
void present_query_display(Display *d) {
  FpKeep keep;
  if (!g_presenter) return;
  int work[4];
  g_presenter->screen(&d->width, &d->height, &d->px_cm, work, &d->frame_w, &d->frame_h);
  d->work_x = work[0], d->work_y = work[1], d->work_w = work[2], d->work_h = work[3];
}

void present_window(WinRec *w, int x, int y) {
  FpKeep keep;
  const KWO_WIN_PRESENTER *p = presenter();
  if (!p) return;
  static bool refreshed = false;
  if (!refreshed) {
    refreshed = true;
    present_query_display(const_cast<Display *>(&display()));
  }
  const int layout = KWO_PrefValueKWO_GR_WIN_LAYOUT();
  if (p->create(w->index, w->title.c_str(), w->r.w, w->r.h, x, y, w->index % 4, layout)) {
    w->presented = true;
    KWO_AsyncRepaintArm();
  }
}

bool present_adopt(WinRec *w, uint64_t id, int *cw, int *ch) {
  FpKeep keep;
  const KWO_WIN_PRESENTER *p = presenter();
  if (!p || !p->adopt(w->index, id, cw, ch)) return false;
  w->presented = true;
  KWO_AsyncRepaintArm();
  return true;
}

void present_destroy(WinRec *w) {
  FpKeep keep;
  if (g_presenter && (w->flags & 1)) g_presenter->destroy(w->index);
}

void present_show(WinRec *w, int code) {
  FpKeep keep;
  if (g_presenter) g_presenter->show(w->index, code);
}

void present_flush() {
  FpKeep keep;
  if (!g_presenter) return;
  for (WinRec *b : st().buckets)
    for (WinRec *w = b; w; w = w->next)
      if ((w->flags & 1) && !w->presented) {
        g_presenter->damage(w->index, 0, 0, w->r.w, w->r.h);
        w->presented = true;
      }
  pump_events();
}

void present_forget(int index) {
  std::erase_if(g_deferred, [index](const Deferred &e) { return e.index == index; });
}

// The display went away: nothing is shown any more, and the model keeps
// every window as it would without a display. The plug-in stays loaded
// (its handlers may still be on the stack) but is never called again.
void present_lost() {
  if (!g_presenter) return;
  g_presenter = nullptr;
  KWO_GuiBindPresenter(nullptr);
  KWO_GuiDesktopBind(nullptr);
  KWO_AsyncSetRepaint(nullptr);
  g_deferred.clear();
  KWO_Message(KWO_M_GENERIC, MSG_INFO, "The display connection was lost: windows are kept in memory.");
}

}  // namespace kwo_win

extern "C" KWO_EXPORT void KWO_GuiPresenterLost(void) { kwo_win::present_lost(); }

extern "C" KWO_EXPORT int KWO_GuiPresenterEnsure(void) { return kwo_win::presenter() ? 1 : 0; }

extern "C" void KWO_GrWinCopyToClipboard(int window_index, int print) {
  kwo_win::WinRec *w = kwo_win::find(window_index);
  if (!w) return;
  if (w == kwo_win::st().current) kwo_win::flush_lines();
  if (print) {
    std::string err;
    if (!kwo_dg::printer_print_picture(w->r.px.data(), w->r.w, w->r.h, &err)) {
      if (err.empty())
        KWO_Message(KWO_M_WIN_NOPRINTER, MSG_RET);
      else
        KWO_Message(KWO_M_GENERIC, MSG_RET, err.c_str());
    }
    return;
  }
  kwo_win::ClipImage &c = kwo_win::clipboard();
  c.w = w->r.w;
  c.h = w->r.h;
  c.px = w->r.px;
  c.text.clear();
  c.has_text = false;
  if (const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard()) desk->set_picture(c.w, c.h, c.px.data());
}
