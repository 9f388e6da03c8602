// The desktop services: the X connection's lifetime, the dark colours, the
// cursors of every top-level window, the monitors, window icons, raising,
// iconifying and frozen drawing of top-level frames, widget pictures, the
// bell, the runtime-error box and Ctrl+Break.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtk_int.h"
#include "kwo/exec.h"
#include "kwo/prefs.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/gview_desktop.h"

namespace kg {

namespace {

// ---- The X connection ----

bool g_lost = false;

// Whether a function belongs to the toolkit: GTK, GDK, GTK's modules, or
// this plug-in (whose sources call GTK).
bool toolkit_code(const void *fn) {
  static void *gtk_base = nullptr, *gdk_base = nullptr, *own_base = nullptr;
  Dl_info info;
  if (!own_base) {
    if (dladdr(reinterpret_cast<void *>(&gtk_init_check), &info)) gtk_base = info.dli_fbase;
    if (dladdr(reinterpret_cast<void *>(&gdk_display_get_default), &info)) gdk_base = info.dli_fbase;
    if (dladdr(reinterpret_cast<void *>(&toolkit_code), &info)) own_base = info.dli_fbase;
  }
  if (!fn || !dladdr(fn, &info)) return false;
  if (info.dli_fbase == gtk_base || info.dli_fbase == gdk_base || info.dli_fbase == own_base) return true;
  return info.dli_fname && std::strstr(info.dli_fname, "/gtk-3.0/");
}

// What a toolkit source does once the display is gone: it goes the next
// time it fires, from the loop, where no GTK code is running.
gboolean source_gone(gpointer) { return G_SOURCE_REMOVE; }

// A toolkit source leaves the default context: its own kind of source
// (GDK's event source) at once; a timeout or idle whose callback is the
// toolkit's (a caret's blink, the frame clock, tooltips, animations, our
// own idles) loses its callback and goes when it next fires. The loss may
// come in the middle of GTK's own code (a paint), which then still holds
// such sources by pointer or id: they stay valid until that code is done.
void drop_toolkit_source(GSource *s) {
  if (const GSourceFuncs *f = s->source_funcs)
    if (toolkit_code(reinterpret_cast<void *>(f->dispatch)) || toolkit_code(reinterpret_cast<void *>(f->check)) ||
        toolkit_code(reinterpret_cast<void *>(f->prepare))) {
      g_source_destroy(s);
      return;
    }
  if (s->callback_funcs && s->callback_funcs->get) {
    GSourceFunc fn = nullptr;
    gpointer data = nullptr;
    s->callback_funcs->get(s->callback_data, s, &fn, &data);
    if (fn == source_gone || !toolkit_code(reinterpret_cast<void *>(fn))) return;
    // Only a timeout's or an idle's callback has that form; any other
    // watch of ours goes at once.
    if (s->source_funcs == &g_timeout_funcs || s->source_funcs == &g_idle_funcs)
      g_source_set_callback(s, source_gone, nullptr, nullptr);
    else
      g_source_destroy(s);
  }
}

// Every toolkit source of the default context would reach the dead
// connection, and Xlib answers any request after the loss with a crash;
// the core's own sources (line input, timers, the session server) stay.
// Ids only grow, so a probe's id bounds the walk.
void drop_toolkit_sources() {
  GSource *probe = g_idle_source_new();
  const guint last = g_source_attach(probe, nullptr);
  g_source_destroy(probe);
  g_source_unref(probe);
  for (guint id = 1; id < last; ++id)
    if (GSource *s = g_main_context_find_source_by_id(nullptr, id)) drop_toolkit_source(s);
}

// GTK code still on the stack when the loss came may add sources as it
// returns: they go too, before the loop dispatches anything else.
gboolean drop_again(gpointer) {
  drop_toolkit_sources();
  return G_SOURCE_REMOVE;
}

// Called from inside Xlib when the connection broke: from here on nothing
// touches GTK or the connection. GTK's sources go from the loop; the core
// stops calling us.
// Events GDK read before the loss reach no widget: GTK would answer them
// with requests on the dead connection.
void ignore_event(GdkEvent *, gpointer) {}

void lose_display() {
  if (g_lost) return;
  g_lost = true;
  gdk_event_handler_set(ignore_event, nullptr, nullptr);
  drop_toolkit_sources();
  g_idle_add_full(G_PRIORITY_HIGH - 100, drop_again, nullptr, nullptr);
  KWO_GuiPresenterLost();
  g_main_context_wakeup(nullptr);
}

// Xlib has one IO error handler for every connection of the process: the
// loss of another one (the GL plug-in's own) is its owner's to handle.
Display *g_xdisplay = nullptr;
int on_io_error(Display *x) {
  if (x == g_xdisplay) lose_display();
  return 0;
}

// Xlib would end the process after the handler above; returning lets the
// call in progress fail instead.
void on_io_exit(Display *, void *) { lose_display(); }

// A server gone from a local connection hangs our end up: seen here from
// the loop, ahead of every other source and with no GTK code running,
// before GDK reads the end of the stream in the middle of its own work.
gboolean on_hangup(gint, GIOCondition, gpointer) {
  lose_display();
  return G_SOURCE_REMOVE;
}

void watch_connection(GdkDisplay *d) {
  if (!GDK_IS_X11_DISPLAY(d)) return;
  g_xdisplay = GDK_DISPLAY_XDISPLAY(d);
  // After GTK's own handler, which ends the process.
  XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(d), on_io_exit, nullptr);
  g_unix_fd_add_full(G_PRIORITY_HIGH - 100, ConnectionNumber(GDK_DISPLAY_XDISPLAY(d)),
                     static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_hangup, nullptr, nullptr);
}

// ---- Cursors of every top-level window ----

enum Drag { kDragNone, kDragNo, kDragCopy };
int g_drag = kDragNone;
bool g_wait = false;

// The theme's cursor asked for now, or null for each window's own; a theme
// without the name gives the cursor font's nearest one.
GdkCursor *wanted_cursor() {
  const char *name = nullptr;
  GdkCursorType font = GDK_LEFT_PTR;
  if (g_wait) name = "wait", font = GDK_WATCH;
  else if (g_drag == kDragNo) name = "no-drop", font = GDK_X_CURSOR;
  else if (g_drag == kDragCopy) name = "copy", font = GDK_PLUS;
  if (!name) return nullptr;
  GdkDisplay *d = gdk_display_get_default();
  GdkCursor *c = gdk_cursor_new_from_name(d, name);
  return c ? c : gdk_cursor_new_for_display(d, font);
}

// The cursor put on our windows now (null: each window's own), and what
// each window had before it.
GdkCursor *g_put = nullptr;
struct Saved {
  GdkCursor *old = nullptr;
};
void free_saved(gpointer p) {
  auto *sv = static_cast<Saved *>(p);
  if (sv->old) g_object_unref(sv->old);
  delete sv;
}

// The window and its children (a WIN window's picture, an entry's text)
// show the cursor asked for; when it ends, each gets back its own unless
// the core gave it a new one meanwhile.
void put_cursor(GdkWindow *gw, GdkCursor *c, GdkCursor *was) {
  auto *sv = static_cast<Saved *>(g_object_get_data(G_OBJECT(gw), "kwo-saved-cursor"));
  if (c) {
    // Saved the first time, and again when the core gave the window a new
    // cursor of its own meanwhile.
    GdkCursor *now = gdk_window_get_cursor(gw);
    if (!sv || (now != was && now != c)) {
      if (!sv) {
        sv = new Saved();
        g_object_set_data_full(G_OBJECT(gw), "kwo-saved-cursor", sv, free_saved);
      } else if (sv->old) {
        g_object_unref(sv->old);
      }
      sv->old = now ? GDK_CURSOR(g_object_ref(now)) : nullptr;
    }
    gdk_window_set_cursor(gw, c);
  } else if (sv) {
    if (gdk_window_get_cursor(gw) == was) gdk_window_set_cursor(gw, sv->old);
    g_object_set_data(G_OBJECT(gw), "kwo-saved-cursor", nullptr);
  }
  GList *kids = gdk_window_get_children(gw);
  for (GList *l = kids; l; l = l->next) put_cursor(static_cast<GdkWindow *>(l->data), c, was);
  g_list_free(kids);
}

void apply_cursors() {
  GdkCursor *was = g_put;
  g_put = wanted_cursor();
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
      if (GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(l->data))) put_cursor(gw, g_put, was);
  g_list_free(tops);
  grid_drag_cursor(g_put);
  if (was) g_object_unref(was);
  // On the screen before the statement goes on (a round trip: the server
  // has done it when this returns).
  gdk_display_sync(gdk_display_get_default());
}

void follow_top(Shown *top);

// What the model asked of a frame before it existed on the server.
void on_top_realize(GtkWidget *w, gpointer) {
  if (Shown *s = g_lost ? nullptr : shown_of(w)) follow_top(s);
}

// Windows of ours realized during a wait or a drag (a WIN window, a frame,
// a dialog, and the inner windows their own handlers give a cursor) show
// the cursor too, once the loop next turns.
guint g_reapply = 0;
gboolean reapply_cursors(gpointer) {
  g_reapply = 0;
  if (!g_lost && g_put) apply_cursors();
  return G_SOURCE_REMOVE;
}
gboolean on_any_realize(GSignalInvocationHint *, guint, const GValue *, gpointer) {
  if (!g_lost && g_put && !g_reapply) g_reapply = g_idle_add(reapply_cursors, nullptr);
  return TRUE;
}

// ---- Dark colours ----

GtkCssProvider *g_colors = nullptr;

std::string css_rgb(int index) {
  const uint32_t c = KWO_DarkModeSysColor(index);  // 0x00BBGGRR
  char buf[32];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// The colours of bases, labels, editable texts, lists and tool bars from
// the model's table while dark colours are on; none while light.
void load_colors() {
  if (!g_colors) {
    g_colors = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(g_colors),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  std::string css;
  if (KWO_DarkModeIsOn()) {
    const std::string face = css_rgb(15), text = css_rgb(8), edit = css_rgb(32), list = css_rgb(31),
                      bar = css_rgb(33), btext = css_rgb(18);
    css = "window, window.background { background-color: " + face + "; color: " + text + "; }\n" +
          "label { color: " + btext + "; }\n" +
          "entry, textview, textview text { background-color: " + edit + "; color: " + text + "; }\n" +
          "treeview.view, list, list row { background-color: " + list + "; color: " + text + "; }\n" +
          "toolbar { background-color: " + bar + "; }\n";
  }
  gtk_css_provider_load_from_data(g_colors, css.c_str(), -1, nullptr);
}

bool desktop_dark(GtkSettings *s) {
  gboolean prefer = FALSE;
  gchar *theme = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
  bool dark = prefer;
  if (theme) {
    std::string t = theme;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (t.find("dark") != std::string::npos) dark = true;
    g_free(theme);
  }
  return dark;
}

void on_desktop_theme(GObject *settings, GParamSpec *, gpointer) {
  if (g_lost) return;
  KWO_DarkModeDesktopChanged(desktop_dark(GTK_SETTINGS(settings)) ? 1 : 0);
  load_colors();
}

void start_theme() {
  KWO_WinDarkModeStartup();
  GtkSettings *s = gtk_settings_get_default();
  const int theme = KWO_PrefValueKWO_THEME();
  if (theme == 99 && s) {
    KWO_DarkModeDesktopChanged(desktop_dark(s) ? 1 : 0);
    g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_desktop_theme), nullptr);
    g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(on_desktop_theme), nullptr);
  } else if (s && KWO_DarkModeIsOn()) {
    g_object_set(s, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  load_colors();
}

// ---- Top-level frames: icons, raise and lower, iconify, frozen drawing ----

struct TopDesk {
  KWO_ULONG raise = 0, lowered = 0;
  bool frozen = false, iconified = false, focused = false;
  GdkWindow *frozen_on = nullptr;
};

void free_pixels(guchar *px, gpointer) { g_free(px); }

void set_icons(Shown *top) {
  const int n = KWO_GuiViewIconCount(top->handle);
  GList *list = nullptr;
  for (int i = 0; i < n; ++i) {
    int w = 0, h = 0;
    KWO_GuiViewIcon(top->handle, i, nullptr, 0, &w, &h);
    if (w < 1 || h < 1 || w > 4096 || h > 4096) continue;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto *px = static_cast<guchar *>(g_malloc(bytes));
    if (!KWO_GuiViewIcon(top->handle, i, px, bytes, &w, &h)) {
      g_free(px);
      continue;
    }
    list = g_list_append(list, gdk_pixbuf_new_from_data(px, GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4, free_pixels,
                                                        nullptr));
  }
  if (list) {
    gtk_window_set_icon_list(GTK_WINDOW(top->outer), list);
    g_list_free_full(list, g_object_unref);
  }
}

TopDesk *desk_of(Shown *top) {
  return static_cast<TopDesk *>(g_object_get_data(G_OBJECT(top->outer), "kwo-desk"));
}

void free_desk(gpointer p) {
  auto *d = static_cast<TopDesk *>(p);
  if (d->frozen_on) g_object_unref(d->frozen_on);
  delete d;
}

// The frame as the model has it now; called when made and at each change.
void follow_top(Shown *top) {
  TopDesk *d = desk_of(top);
  const KWO_VWINDOW *v = KWO_WinVWindowGet(top->handle);
  if (!d || !v) return;
  GtkWindow *win = GTK_WINDOW(top->outer);
  GdkWindow *gw = gtk_widget_get_window(top->outer);
  const KWO_ULONG raise = KWO_GuiViewRaiseOrder(top->handle), lowered = KWO_GuiViewLowerCount(top->handle);
  if (raise > d->raise) {
    gtk_window_present(win);
    if (gw) gdk_window_raise(gw);
  } else if (lowered != d->lowered && gw) {
    gdk_window_lower(gw);
  }
  d->raise = raise;
  // A lower or a focus asked before the window is on the server is done
  // when it is realized.
  if (gw) d->lowered = lowered;
  const bool iconified = (v->state & KWO_VW_ICONIFIED) != 0;
  if (iconified != d->iconified) {
    d->iconified = iconified;
    if (iconified) gtk_window_iconify(win);
    else gtk_window_deiconify(win);
  }
  // The model's focus on the base itself: its window takes the keyboard.
  const bool focused = (v->state & KWO_VW_FOCUSED) != 0;
  if (focused != d->focused && gw) {
    d->focused = focused;
    if (focused) gdk_window_focus(gw, gtk_get_current_event_time());
  }
  const bool frozen = KWO_GuiViewUpdateOff(top->handle) != 0;
  if (frozen && !d->frozen && gw) {
    gdk_window_freeze_updates(gw);
    d->frozen_on = GDK_WINDOW(g_object_ref(gw));
    d->frozen = true;
  } else if (!frozen && d->frozen) {
    if (d->frozen_on) {
      gdk_window_thaw_updates(d->frozen_on);
      g_object_unref(d->frozen_on);
    }
    d->frozen_on = nullptr;
    d->frozen = false;
    gtk_widget_queue_draw(top->outer);
  }
}

// ---- Ctrl+Break in any of our windows ----

guint32 g_break_time = 0;

gboolean on_any_key(GSignalInvocationHint *, guint n, const GValue *values, gpointer) {
  if (g_lost || n < 2) return TRUE;
  auto *e = static_cast<GdkEventKey *>(g_value_get_boxed(&values[1]));
  if (!e || e->type != GDK_KEY_PRESS) return TRUE;
  const bool brk = e->keyval == GDK_KEY_Break || ((e->state & GDK_CONTROL_MASK) && e->keyval == GDK_KEY_Pause);
  // The press travels from the window to the focused widget: one request;
  // at the prompt there is no statement to stop.
  if (brk && e->time != g_break_time && !(KWO_GetInterpreterState() & KWO_INTERP_STATE_WAITING)) {
    g_break_time = e->time;
    KWO_BailOut(KWO_REQ_INTERRUPT);
  }
  return TRUE;
}

// ---- Bell, runtime-error box, modal message ----

void ring_bell() {
  kwo_win::FpKeep keep;
  if (!g_lost) gdk_display_beep(gdk_display_get_default());
}

// A modal box run from the interpreter's call; the toolkit's arithmetic
// leaves the interpreter's floating-point flags as they were.
void message_box(GtkMessageType type, const char *title, const char *text) {
  if (g_lost) return;
  kwo_win::FpKeep keep;
  GtkWidget *d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text ? text : "");
  gtk_window_set_title(GTK_WINDOW(d), title ? title : "");
  if (desktop_run_dialog(GTK_DIALOG(d)) != kDialogLost) gtk_widget_destroy(d);
}

// The message system has printed the error already.
void runtime_error_box(const char *text) { message_box(GTK_MESSAGE_ERROR, "Runtime Error", text); }

// The text goes to the terminal as well as into the box.
int modal_message(const char *title, const char *text, int, int) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  message_box(GTK_MESSAGE_WARNING, title, text);
  return 0;
}

// ---- What the model asks of the screen ----

int screen_monitors(KWO_GUI_MONITOR *out, int max) {
  if (g_lost) return 0;
  kwo_win::FpKeep keep;
  GdkDisplay *d = gdk_display_get_default();
  const int n = gdk_display_get_n_monitors(d);
  GdkMonitor *primary = gdk_display_get_primary_monitor(d);
  for (int i = 0; i < n && i < max; ++i) {
    GdkMonitor *m = gdk_display_get_monitor(d, i);
    GdkRectangle g, a;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &a);
    KWO_GUI_MONITOR &o = out[i];
    o = KWO_GUI_MONITOR{};
    o.x = g.x, o.y = g.y, o.w = g.width, o.h = g.height;
    o.wx = a.x, o.wy = a.y, o.ww = a.width, o.wh = a.height;
    // A server that reports no size counts as 96 dots per inch.
    const int wmm = gdk_monitor_get_width_mm(m), hmm = gdk_monitor_get_height_mm(m);
    o.cm_per_px_x = wmm > 0 && g.width > 0 ? (wmm / 10.0) / g.width : 2.54 / 96.0;
    o.cm_per_px_y = hmm > 0 && g.height > 0 ? (hmm / 10.0) / g.height : 2.54 / 96.0;
    o.primary = m == primary ? 1 : 0;
    if (const char *model = gdk_monitor_get_model(m)) g_strlcpy(o.name, model, sizeof o.name);
  }
  return n;
}

// The widget drawn into an image of its model size: windows lying over it
// are not in the picture.
int screenshot(KWO_WINDOW window, unsigned char **rgb, int *w, int *h) {
  if (g_lost) return 0;
  kwo_win::FpKeep keep;
  make_pending_now();
  Shown *s = shown(window);
  if (!s || !s->outer) return 0;
  GtkWidget *wd = s->outer;
  if (GTK_IS_WINDOW(wd)) gtk_container_check_resize(GTK_CONTAINER(wd));
  int iw = gtk_widget_get_allocated_width(wd), ih = gtk_widget_get_allocated_height(wd);
  if (iw <= 1 && ih <= 1) iw = s->w, ih = s->h;
  if (iw < 1 || ih < 1) return 0;
  cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, iw, ih);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {  // too large for an image
    cairo_surface_destroy(surf);
    return 0;
  }
  cairo_t *cr = cairo_create(surf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(wd, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  const unsigned char *data = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(iw) * static_cast<size_t>(ih) * 3));
  if (out) {
    for (int y = 0; y < ih; ++y) {
      const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
      unsigned char *o = out + static_cast<size_t>(y) * iw * 3;
      for (int x = 0; x < iw; ++x) {
        o[3 * x] = static_cast<unsigned char>((row[x] >> 16) & 0xFF);
        o[3 * x + 1] = static_cast<unsigned char>((row[x] >> 8) & 0xFF);
        o[3 * x + 2] = static_cast<unsigned char>(row[x] & 0xFF);
      }
    }
  }
  cairo_surface_destroy(surf);
  if (!out) return 0;
  *rgb = out, *w = iw, *h = ih;
  return 1;
}

// One of our visible top-level windows (a window of another client has no
// widget of ours).
bool shown_top_level(GdkWindow *gw) {
  if (!gw || gdk_window_get_window_type(gw) != GDK_WINDOW_TOPLEVEL || !gdk_window_is_visible(gw)) return false;
  gpointer owner = nullptr;
  gdk_window_get_user_data(gw, &owner);
  return owner && GTK_IS_WINDOW(owner);
}

// The stacking order comes from the window manager when there is one,
// else from the server's list of the root's children (bottom first).
uint64_t top_window() {
  if (g_lost) return 0;
  kwo_win::FpKeep keep;
  GdkDisplay *d = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(d)) return 0;
  GdkScreen *screen = gdk_display_get_default_screen(d);
  if (GList *stack = gdk_screen_get_window_stack(screen)) {
    uint64_t id = 0;
    for (GList *l = g_list_last(stack); l && !id; l = l->prev) {
      auto *gw = static_cast<GdkWindow *>(l->data);
      if (shown_top_level(gw)) id = GDK_WINDOW_XID(gw);
    }
    g_list_free_full(stack, g_object_unref);
    if (id) return id;
  }
  Display *xd = GDK_DISPLAY_XDISPLAY(d);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  uint64_t id = 0;
  gdk_x11_display_error_trap_push(d);
  if (XQueryTree(xd, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), &root, &parent, &kids, &n)) {
    for (unsigned int i = n; i-- > 0 && !id;)
      if (shown_top_level(gdk_x11_window_lookup_for_display(d, kids[i]))) id = kids[i];
    if (kids) XFree(kids);
  }
  gdk_x11_display_error_trap_pop_ignored(d);
  return id;
}

const KWO_GUI_DESKTOP kDesktop = {screen_monitors, screenshot, top_window};

}  // namespace

bool display_lost() { return g_lost; }

std::string dark_css_rgb(int index) { return css_rgb(index); }

namespace {
struct DialogRun {
  gint response = GTK_RESPONSE_NONE;
  bool answered = false, destroyed = false;
};
void on_dialog_response(GtkDialog *, gint response, gpointer p) {
  auto *r = static_cast<DialogRun *>(p);
  r->response = response;
  r->answered = true;
}
void on_dialog_destroy(GtkWidget *, gpointer p) { static_cast<DialogRun *>(p)->destroyed = true; }
}  // namespace

// Our own loop rather than gtk_dialog_run: a display lost meanwhile ends it
// (the loss wakes the loop), where GTK's would wait for ever. A dialog
// destroyed without an answer answers GTK_RESPONSE_NONE.
int desktop_run_dialog(GtkDialog *d) {
  if (g_lost) return kDialogLost;
  DialogRun r;
  const gulong on_response = g_signal_connect(d, "response", G_CALLBACK(on_dialog_response), &r);
  const gulong on_destroy = g_signal_connect(d, "destroy", G_CALLBACK(on_dialog_destroy), &r);
  gtk_widget_show(GTK_WIDGET(d));
  while (!r.answered && !r.destroyed && !g_lost) g_main_context_iteration(nullptr, TRUE);
  // The handlers go even after a loss (only the signal records are
  // touched): they point into this frame.
  if (!r.destroyed) {
    g_signal_handler_disconnect(d, on_response);
    g_signal_handler_disconnect(d, on_destroy);
  }
  if (g_lost) return kDialogLost;
  return r.answered ? r.response : GTK_RESPONSE_NONE;
}

void desktop_start() {
  GdkDisplay *d = gdk_display_get_default();
  watch_connection(d);
  start_theme();
  KWO_GuiDesktopBind(&kDesktop);
  // A host's own callbacks stay; the runtime-error box and the modal
  // message belong to runtime applications (a console shows errors at its
  // prompt).
  if (KWO_UICB_RINGBELL host = KWO_UicbRegRingBell(ring_bell)) KWO_UicbRegRingBell(host);
  if (KWO_STARTUP_FLAGS & KWO_SF_RUNTIME) {
    if (KWO_UICB_RUNTIMEERROR host = KWO_UicbRegRuntimeError(runtime_error_box)) KWO_UicbRegRuntimeError(host);
    if (KWO_UICB_MODALMSG host = KWO_UicbRegModalMsg(modal_message)) KWO_UicbRegModalMsg(host);
  }
  // The widget class holds its signals once it is initialized.
  static gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
  (void)widget_class;
  const guint key_press = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
  if (key_press) g_signal_add_emission_hook(key_press, 0, on_any_key, nullptr, nullptr);
  const guint realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
  if (realize) g_signal_add_emission_hook(realize, 0, on_any_realize, nullptr, nullptr);
}

void desktop_top_made(Shown *top) {
  if (g_lost || !GTK_IS_WINDOW(top->outer)) return;
  auto *d = new TopDesk();
  g_object_set_data_full(G_OBJECT(top->outer), "kwo-desk", d, free_desk);
  g_signal_connect(top->outer, "realize", G_CALLBACK(on_top_realize), nullptr);
  set_icons(top);
  d->raise = KWO_GuiViewRaiseOrder(top->handle);
  d->lowered = KWO_GuiViewLowerCount(top->handle);
  follow_top(top);
}

void desktop_top_changed(Shown *top) {
  if (!g_lost && GTK_IS_WINDOW(top->outer)) follow_top(top);
}

// Draw areas need nothing of the desktop services beyond their top-level
// window's (cursors and frozen drawing follow the frame).
void desktop_draw_made(Shown *, GtkWidget *) {}

void desktop_own_cursor(GdkWindow *gw, GdkCursor *cursor) {
  if (g_lost) return;
  auto *sv = static_cast<Saved *>(g_object_get_data(G_OBJECT(gw), "kwo-saved-cursor"));
  if (g_put && sv) {
    if (sv->old) g_object_unref(sv->old);
    sv->old = cursor ? GDK_CURSOR(g_object_ref(cursor)) : nullptr;
    return;
  }
  gdk_window_set_cursor(gw, cursor);
}

void desktop_cursor_request(int request) {
  if (g_lost) return;
  kwo_win::FpKeep keep;
  switch (request) {
    case KWO_GUI_CURSOR_WAIT: g_wait = true; break;
    case KWO_GUI_CURSOR_WAIT_OFF: g_wait = false; break;
    case KWO_GUI_CURSOR_NO: g_drag = kDragNo; break;
    case KWO_GUI_CURSOR_COPY_ON: g_drag = kDragCopy; break;
    case KWO_GUI_CURSOR_COPY_OFF:
    case KWO_GUI_CURSOR_ARROW: g_drag = kDragNone; break;
    default: return;
  }
  apply_cursors();
}

}  // namespace kg
