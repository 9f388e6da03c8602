// The presenter over GTK 3: the entry the core loads, the window device's
// windows (a GtkWindow with a GtkDrawingArea that paints the model's raster
// through cairo) and the raster area that draw widgets use too. GTK signals
// become actions on the model; nothing here runs the interpreter. The
// widgets' virtual windows are shown by gtk_vwin.cpp and the areas.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <vector>

#include "gtk_int.h"
#include "gtk_wheel.h"

namespace kg {

const KWO_WIN_MODEL_CALLS *g_model = nullptr;

KWO_GUI_ACTION action(int kind, KWO_ULONG widget, KWO_WINDOW window) {
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.widget = widget;
  a.window = window;
  return a;
}

int send(const KWO_GUI_ACTION &a) { return g_model && !display_lost() ? g_model->action(&a) : 0; }

int modifiers_of(guint state) {
  return ((state & GDK_SHIFT_MASK) ? KWO_GA_MOD_SHIFT : 0) | ((state & GDK_CONTROL_MASK) ? KWO_GA_MOD_CTRL : 0) |
         ((state & GDK_MOD1_MASK) ? KWO_GA_MOD_ALT : 0) | ((state & GDK_LOCK_MASK) ? KWO_GA_MOD_LOCK : 0);
}

int button_code(guint button) { return button == 1 ? 1 : button == 2 ? 2 : button == 3 ? 4 : 0; }

int buttons_of(guint state) {
  return ((state & GDK_BUTTON1_MASK) ? 1 : 0) | ((state & GDK_BUTTON2_MASK) ? 2 : 0) |
         ((state & GDK_BUTTON3_MASK) ? 4 : 0);
}

}  // namespace kg

namespace {

using kg::g_model;

// Signals become actions on the model's window device windows.
KWO_GUI_ACTION action_on(int index, int kind) {
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.window = KWO_GUI_WIN_WINDOW(index);
  return a;
}
void model_resized(int index, int w, int h) {
  KWO_GUI_ACTION a = action_on(index, KWO_GA_RESIZE);
  a.width = w;
  a.height = h;
  kg::send(a);
}
void model_closed(int index) { kg::send(action_on(index, KWO_GA_CLOSE)); }
// kind 0 press, 1 release, 2 motion; buttons held after it; button the one
// pressed or released.
void model_pointer(int index, int kind, int x, int y, int buttons, int button, int modifiers) {
  KWO_GUI_ACTION a = action_on(index, kind == 0 ? KWO_GA_PRESS : kind == 1 ? KWO_GA_RELEASE : KWO_GA_POINTER_MOVE);
  a.x = x;
  a.y = y;
  a.modifiers = modifiers;
  if (kind == 2) {
    a.button = buttons;
  } else {
    a.button = button;
    a.index = buttons;
  }
  kg::send(a);
}
void model_copy(int index) { kg::send(action_on(index, KWO_GA_COPY)); }

struct Win {
  GtkWidget *window = nullptr, *area = nullptr;
  double wheel_kept = 0;  // smooth scrolling short of a whole step
};
std::map<int, Win> g_windows;
// Windows of other clients that show a raster (SET_HWND).
std::map<int, GdkWindow *> g_foreign;
GdkFilterReturn foreign_filter(GdkXEvent *xev, GdkEvent *, gpointer data);
// Cursors: each window's own (an object-graphics window's), and the one
// every window device window without its own shows (the device's class
// cursor). Null is the arrow.
std::map<int, GdkCursor *> g_own_cursor;
GdkCursor *g_class_cursor = nullptr;

GdkCursor *cursor_of(int index) {
  auto it = g_own_cursor.find(index);
  if (it != g_own_cursor.end()) return it->second;
  return (static_cast<uint32_t>(index) & KWO_GUI_OG_BIT) ? nullptr : g_class_cursor;
}

void forget_cursor(int index) {
  auto it = g_own_cursor.find(index);
  if (it == g_own_cursor.end()) return;
  if (it->second) g_object_unref(it->second);
  g_own_cursor.erase(it);
}

int index_of(GtkWidget *w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "kwo-index")); }

// An object-graphics picture (BGRA rows bottom-up, pitch in pixels) turned
// upright, in a buffer kept for the next paint (GTK paints on one thread).
const uint32_t *og_upright(const unsigned char *og, int w, int h, int pitch) {
  static std::vector<uint32_t> upright;
  upright.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(&upright[static_cast<size_t>(y) * w], og + static_cast<size_t>(h - 1 - y) * pitch * 4,
                static_cast<size_t>(w) * 4);
  return upright.data();
}

// An object-graphics window paints its picture turned over; without one it
// asks the model for a picture of the lost area.
gboolean on_og_draw(GtkWidget *area, cairo_t *cr, int index) {
  // A window drawn by OpenGL shows its native child, which paints itself.
  if (kg::glchild_of(index)) return TRUE;
  int w = 0, h = 0, pitch = 0;
  const unsigned char *px = g_model->og_raster(index, &w, &h, &pitch);
  // Black where the picture does not reach (none yet, or a window grown
  // larger).
  if (!px || gtk_widget_get_allocated_width(area) > w || gtk_widget_get_allocated_height(area) > h) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  if (!px) {
    GdkRectangle r;
    if (gdk_cairo_get_clip_rectangle(cr, &r)) {
      KWO_GUI_ACTION a{};
      a.kind = KWO_GA_EXPOSE;
      a.window = KWO_GUI_WIN_WINDOW(index);
      a.x = r.x;
      a.y = r.y;
      a.width = r.width;
      a.height = r.height;
      kg::send(a);
    }
    return TRUE;
  }
  // Turned over by copying rows, not by a flipping transform: pixman has no
  // fast path for that and took most of a present's time.
  cairo_surface_t *s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(og_upright(px, w, h, pitch))), CAIRO_FORMAT_RGB24, w,
      h, w * 4);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(s);
  return TRUE;
}

gboolean on_draw(GtkWidget *area, cairo_t *cr, gpointer) {
  const int index = index_of(area);
  if ((static_cast<uint32_t>(index) & KWO_GUI_OG_BIT) && g_model->og_raster) return on_og_draw(area, cr, index);
  int w = 0, h = 0;
  const uint32_t *px = g_model->raster(index, &w, &h);
  if (!px) return TRUE;
  cairo_surface_t *s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(px)), CAIRO_FORMAT_RGB24, w, h, w * 4);
  // Outside the picture (a window grown larger) stays black.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_surface_destroy(s);
  return TRUE;
}

void on_size(GtkWidget *area, GdkRectangle *a, gpointer) {
  kg::glchild_resize(index_of(area), a->width, a->height);
  model_resized(index_of(area), a->width, a->height);
}

gboolean on_delete(GtkWidget *win, GdkEvent *, gpointer) {
  const int index = index_of(win);
  g_windows.erase(index);
  forget_cursor(index);
  kg::glchild_make(index, 0);
  model_closed(index);
  return FALSE;  // GTK destroys the window
}

using kg::buttons_of;
int code_of(guint button) { return kg::button_code(button); }

gboolean on_button(GtkWidget *area, GdkEventButton *e, gpointer) {
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return FALSE;
  const bool press = e->type == GDK_BUTTON_PRESS;
  int held = buttons_of(e->state);
  const int code = code_of(e->button);
  held = press ? (held | code) : (held & ~code);
  model_pointer(index_of(area), press ? 0 : 1, static_cast<int>(e->x), static_cast<int>(e->y), held, code,
                kg::modifiers_of(e->state));
  return TRUE;
}

gboolean on_motion(GtkWidget *area, GdkEventMotion *e, gpointer) {
  model_pointer(index_of(area), 2, static_cast<int>(e->x), static_cast<int>(e->y), buttons_of(e->state), 0,
                kg::modifiers_of(e->state));
  return TRUE;
}

gboolean on_key(GtkWidget *win, GdkEventKey *e, gpointer) {
  if ((e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_c || e->keyval == GDK_KEY_C)) {
    model_copy(index_of(win));
    return TRUE;
  }
  return FALSE;
}

// Whether a session bus is to be had as GLib looks for one: its address in
// the environment, or the socket in the runtime directory. A bus that only
// the X server's autolaunch could start counts as none.
bool session_bus() {
  const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char *run = g_getenv("XDG_RUNTIME_DIR");
  if (!run || !*run) return false;
  gchar *path = g_build_filename(run, "bus", nullptr);
  struct stat st;
  const bool bus = g_stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
  g_free(path);
  return bus;
}

int p_open(const KWO_WIN_MODEL_CALLS *calls) {
  if (!calls || calls->version < KWO_GUI_PRESENTER_VERSION) return 0;
  // Without a session bus the settings the dialogs keep cannot be saved,
  // and GSettings' usual back end says so on every change: they are kept in
  // memory instead, unless the user chose a back end.
  if (!g_getenv("GSETTINGS_BACKEND") && !session_bus()) g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) return 0;
  g_model = calls;
  kg::desktop_start();
  kg::style_start();
  kg::dnd_start();
  kg::dialogs_start();
  // Top-level bases realized before the screen came up are shown now.
  kg::show_existing();
  return 1;
}

GdkMonitor *monitor() {
  GdkDisplay *d = gdk_display_get_default();
  GdkMonitor *m = gdk_display_get_primary_monitor(d);
  return m ? m : gdk_display_get_monitor(d, 0);
}

void p_screen(int *w, int *h, float *px_cm, int *work, int *frame_w, int *frame_h) {
  GdkMonitor *m = monitor();
  if (!m) return;
  GdkRectangle g, a;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &a);
  *w = g.width;
  *h = g.height;
  const int mm = gdk_monitor_get_width_mm(m);
  if (mm > 0) *px_cm = static_cast<float>(g.width) / (mm / 10.0f);
  work[0] = a.x, work[1] = a.y, work[2] = a.width, work[3] = a.height;
  *frame_w = *frame_h = 0;
}

// On the frame's own X window, which the area and a GL child fill: GDK
// changes the cursor of an inner window only when it next sees the pointer
// move, which waits while a statement runs.
void apply_cursor(int index, Win &w) {
  if (GdkWindow *gw = gtk_widget_get_window(w.window)) kg::desktop_own_cursor(gw, cursor_of(index));
}

void on_realize(GtkWidget *widget, gpointer) {
  auto it = g_windows.find(index_of(widget));
  if (it != g_windows.end()) apply_cursor(it->first, it->second);
}

// A direct-graphics draw widget is a window of the device too: it shows the
// device's cursor on its own area (object-graphics draw widgets keep theirs).
void apply_draw_cursor(kg::Shown *s, void *) {
  if (s->kind != KWO_VW_DRAW || !s->control) return;
  if (GdkWindow *gw = gtk_widget_get_window(s->control))
    kg::desktop_own_cursor(gw, cursor_of(KWO_GuiViewDrawIndex(s->handle)));
}

void on_area_realize(GtkWidget *area, gpointer) {
  if (kg::Shown *s = kg::shown_of(area)) apply_draw_cursor(s, nullptr);
}

// Wheel, keys and the pointer crossing: actions on the window device
// window, which hands them on to its draw widget when it is one.
gboolean on_scroll(GtkWidget *area, GdkEventScroll *e, gpointer) {
  int notches = 0;
  if (e->direction == GDK_SCROLL_UP) notches = 1;
  else if (e->direction == GDK_SCROLL_DOWN) notches = -1;
  else if (e->direction == GDK_SCROLL_SMOOTH) {
    auto it = g_windows.find(index_of(area));
    if (it == g_windows.end()) return FALSE;
    notches = kg::wheel_steps(&it->second.wheel_kept, e->delta_y);
    if (!notches) return TRUE;  // kept for the next event
  }
  if (!notches) return FALSE;
  KWO_GUI_ACTION a = action_on(index_of(area), KWO_GA_WHEEL);
  a.x = static_cast<int>(e->x);
  a.y = static_cast<int>(e->y);
  a.index = notches;
  a.modifiers = kg::modifiers_of(e->state);
  kg::send(a);
  return TRUE;
}

gboolean on_crossing(GtkWidget *area, GdkEventCrossing *e, gpointer) {
  KWO_GUI_ACTION a = action_on(index_of(area), e->type == GDK_ENTER_NOTIFY ? KWO_GA_POINTER_ENTER : KWO_GA_POINTER_LEAVE);
  a.x = static_cast<int>(e->x);
  a.y = static_cast<int>(e->y);
  kg::send(a);
  return FALSE;
}

gboolean on_area_key(GtkWidget *area, GdkEventKey *e, gpointer) {
  const int index = index_of(area);
  if (e->type == GDK_KEY_PRESS && (e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_c || e->keyval == GDK_KEY_C)) {
    model_copy(index);
    return TRUE;
  }
  KWO_GUI_ACTION a = action_on(index, KWO_GA_KEY);
  const char *name = gdk_keyval_name(e->keyval);
  a.text = name ? name : "";
  a.index = static_cast<KWO_INT>(gdk_keyval_to_unicode(e->keyval));
  a.flag = e->type == GDK_KEY_PRESS ? 1 : 0;
  a.modifiers = kg::modifiers_of(e->state);
  return kg::send(a) ? TRUE : FALSE;
}

gboolean on_area_press_focus(GtkWidget *area, GdkEventButton *, gpointer) {
  if (gtk_widget_get_can_focus(area)) gtk_widget_grab_focus(area);
  return FALSE;
}

}  // namespace

namespace kg {

// Painted with Xlib (the window is not GDK's to draw on, or has a visual of
// its own), inside an error trap: a window that went away meanwhile is no
// error.
bool put_raster(GdkWindow *gw, int index) {
  int w = 0, h = 0;
  const uint32_t *px = nullptr;
  if ((static_cast<uint32_t>(index) & KWO_GUI_OG_BIT) && g_model->og_raster) {
    int pitch = 0;
    const unsigned char *og = g_model->og_raster(index, &w, &h, &pitch);
    if (!og) return false;
    px = og_upright(og, w, h, pitch);
  } else {
    px = g_model->raster(index, &w, &h);
  }
  if (!px) return false;
  GdkDisplay *d = gdk_window_get_display(gw);
  Display *xd = GDK_DISPLAY_XDISPLAY(d);
  const Window xw = GDK_WINDOW_XID(gw);
  gdk_x11_display_error_trap_push(d);
  XWindowAttributes wa;
  // A connection that broke in the round trip takes no more requests.
  if (XGetWindowAttributes(xd, xw, &wa) && !display_lost() && wa.depth >= 24) {
    XImage img{};
    img.width = w;
    img.height = h;
    img.format = ZPixmap;
    img.data = reinterpret_cast<char *>(const_cast<uint32_t *>(px));
    img.byte_order = LSBFirst;
    img.bitmap_unit = 32;
    img.bitmap_bit_order = LSBFirst;
    img.bitmap_pad = 32;
    img.depth = wa.depth;
    img.bytes_per_line = w * 4;
    img.bits_per_pixel = 32;
    img.red_mask = 0xff0000;
    img.green_mask = 0xff00;
    img.blue_mask = 0xff;
    if (XInitImage(&img)) {
      GC gc = XCreateGC(xd, xw, 0, nullptr);
      XPutImage(xd, xw, gc, &img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XFreeGC(xd, gc);
    }
  }
  if (!display_lost()) XSync(xd, False);
  gdk_x11_display_error_trap_pop_ignored(d);
  return true;
}

GtkWidget *raster_area_new(int index) {
  GtkWidget *area = gtk_drawing_area_new();
  g_object_set_data(G_OBJECT(area), "kwo-index", GINT_TO_POINTER(index));
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                  GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(area, "realize", G_CALLBACK(on_area_realize), nullptr);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_area_press_focus), nullptr);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(area, "enter-notify-event", G_CALLBACK(on_crossing), nullptr);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_crossing), nullptr);
  g_signal_connect(area, "key-press-event", G_CALLBACK(on_area_key), nullptr);
  g_signal_connect(area, "key-release-event", G_CALLBACK(on_area_key), nullptr);
  return area;
}

}  // namespace kg

namespace {

int p_create(int index, const char *title, int w, int h, int x, int y, int quadrant, int layout) {
  Win win;
  win.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win.window), title);
  win.area = kg::raster_area_new(index);
  gtk_widget_set_size_request(win.area, 1, 1);
  gtk_window_set_default_size(GTK_WINDOW(win.window), w, h);
  gtk_container_add(GTK_CONTAINER(win.window), win.area);
  g_object_set_data(G_OBJECT(win.window), "kwo-index", GINT_TO_POINTER(index));
  g_signal_connect(win.area, "size-allocate", G_CALLBACK(on_size), nullptr);
  g_signal_connect(win.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(win.window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(win.window, "realize", G_CALLBACK(on_realize), nullptr);
  if (!layout) {
    // A quadrant of the work area: 0 top right, 1 bottom right, 2 top left, 3 bottom left.
    int work[4] = {0, 0, 0, 0}, sw = 0, sh = 0, fw = 0, fh = 0;
    float pc = 0;
    p_screen(&sw, &sh, &pc, work, &fw, &fh);
    const int right = work[0] + work[2] - (w + fw), bottom = work[1] + work[3] - (h + fh);
    int px = (quadrant == 0 || quadrant == 1) ? right : work[0];
    int py = (quadrant == 1 || quadrant == 3) ? bottom : work[1];
    if (x >= 0) px = x;
    if (y >= 0) py = y;
    gtk_window_move(GTK_WINDOW(win.window), px, py);
  } else if (x >= 0 || y >= 0) {
    gtk_window_move(GTK_WINDOW(win.window), x < 0 ? 0 : x, y < 0 ? 0 : y);
  }
  gtk_window_set_focus_on_map(GTK_WINDOW(win.window), FALSE);
  // An object-graphics window takes keys itself (tool windows' keyboard events).
  if (static_cast<uint32_t>(index) & KWO_GUI_OG_BIT) {
    gtk_widget_set_can_focus(win.area, TRUE);
    gtk_widget_grab_focus(win.area);
  }
  g_windows[index] = win;
  gtk_widget_show_all(win.window);
  return 1;
}

}  // namespace

GtkWidget *kg::og_area(int index) {
  auto it = g_windows.find(index);
  return it != g_windows.end() ? it->second.area : nullptr;
}

namespace {

void p_destroy(int index) {
  // A window of another client is let go, never destroyed.
  auto f = g_foreign.find(index);
  if (f != g_foreign.end()) {
    gdk_window_remove_filter(f->second, foreign_filter, GINT_TO_POINTER(index));
    g_object_unref(f->second);
    g_foreign.erase(f);
    return;
  }
  auto it = g_windows.find(index);
  if (it == g_windows.end()) return;
  GtkWidget *w = it->second.window;
  g_windows.erase(it);
  forget_cursor(index);
  kg::glchild_make(index, 0);
  gtk_widget_destroy(w);
}

void paint_foreign(int index) {
  auto it = g_foreign.find(index);
  if (it != g_foreign.end()) kg::put_raster(it->second, index);
}

GdkFilterReturn foreign_filter(GdkXEvent *xev, GdkEvent *, gpointer data) {
  const XEvent *e = static_cast<const XEvent *>(xev);
  const int index = GPOINTER_TO_INT(data);
  if (e->type == Expose && e->xexpose.count == 0) {
    paint_foreign(index);
  } else if (e->type == ConfigureNotify) {
    model_resized(index, e->xconfigure.width, e->xconfigure.height);
    paint_foreign(index);
  } else if (e->type == DestroyNotify) {
    auto it = g_foreign.find(index);
    if (it != g_foreign.end()) {
      gdk_window_remove_filter(it->second, foreign_filter, data);
      g_object_unref(it->second);
      g_foreign.erase(it);
      model_closed(index);
    }
  }
  return GDK_FILTER_CONTINUE;
}

// The id is checked inside an error trap: a bad one answers 0 and never
// raises an X error that would end the process.
int p_adopt(int index, uint64_t id, int *w, int *h) {
  GdkDisplay *d = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(d) || id == 0 || id > 0xffffffffu) return 0;
  gdk_x11_display_error_trap_push(d);
  GdkWindow *fw = gdk_x11_window_foreign_new_for_display(d, static_cast<Window>(id));
  int gw = 0, gh = 0;
  if (kg::display_lost()) return 0;  // the connection broke in the look-up
  if (fw) {
    gdk_window_get_geometry(fw, nullptr, nullptr, &gw, &gh);
    XSelectInput(GDK_DISPLAY_XDISPLAY(d), static_cast<Window>(id), ExposureMask | StructureNotifyMask);
  }
  gdk_display_sync(d);
  if (gdk_x11_display_error_trap_pop(d) || !fw) {
    if (fw) g_object_unref(fw);
    return 0;
  }
  gdk_window_add_filter(fw, foreign_filter, GINT_TO_POINTER(index));
  g_foreign[index] = fw;
  *w = gw;
  *h = gh;
  return 1;
}

void p_damage(int index, int x, int y, int w, int h) {
  if (g_foreign.count(index)) {
    paint_foreign(index);
    return;
  }
  if (GdkWindow *child = kg::glchild_of(index)) {
    kg::put_raster(child, index);  // a kept picture shown again; retain 0 keeps none
    return;
  }
  auto it = g_windows.find(index);
  if (it != g_windows.end()) {
    gtk_widget_queue_draw_area(it->second.area, x, y, w, h);
  } else if (kg::Shown *d = kg::draw_of_index(index)) {
    gtk_widget_queue_draw_area(d->control, x, y, w, h);
  }
}

void p_show(int index, int code) {
  auto it = g_windows.find(index);
  if (it == g_windows.end()) return;
  GtkWindow *w = GTK_WINDOW(it->second.window);
  if (code == 0) {
    gtk_widget_hide(GTK_WIDGET(w));
  } else if (code == 1) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_deiconify(w);
    if (GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(gw);
  } else if (code == 3) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_iconify(w);
  }
}

GdkDevice *pointer_device() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

void p_query_pointer(int index, int *x, int *y, int *buttons, int *ctrl) {
  *x = *y = -1;
  *buttons = *ctrl = 0;
  auto it = g_windows.find(index);
  if (it == g_windows.end()) return;
  GdkWindow *gw = gtk_widget_get_window(it->second.area);
  if (!gw) return;
  int px, py;
  GdkModifierType mask;
  gdk_window_get_device_position(gw, pointer_device(), &px, &py, &mask);
  *buttons = buttons_of(mask);
  *ctrl = (mask & GDK_CONTROL_MASK) ? 1 : 0;
  const int w = gtk_widget_get_allocated_width(it->second.area), h = gtk_widget_get_allocated_height(it->second.area);
  if (px >= 0 && py >= 0 && px < w && py < h) *x = px, *y = py;
}

void p_warp_pointer(int index, int x, int y) {
  auto it = g_windows.find(index);
  if (it == g_windows.end()) return;
  GdkWindow *gw = gtk_widget_get_window(it->second.area);
  if (!gw) return;
  int ox, oy;
  gdk_window_get_origin(gw, &ox, &oy);
  gdk_device_warp(pointer_device(), gdk_window_get_screen(gw), ox + x, oy + y);
}

int p_set_cursor(int index, int kind, int id, const unsigned char *pixels, int hot_x, int hot_y) {
  GdkDisplay *d = gdk_display_get_default();
  GdkCursor *c = nullptr;
  if (kind == 1) {
    c = gdk_cursor_new_for_display(d, GDK_CROSSHAIR);
  } else if (kind == 2) {
    if (id < 0 || id > 152 || (id & 1)) return 0;
    c = gdk_cursor_new_for_display(d, static_cast<GdkCursorType>(id));
  } else if (kind == 4) {
    // The theme's cursor, else the cursor font's shape of the same look.
    static const char *const names[KWO_GUI_NAMED_COUNT] = {"text",      "move",     "nwse-resize", "nesw-resize",
                                                           "ew-resize", "ns-resize", "wait"};
    static const GdkCursorType shapes[KWO_GUI_NAMED_COUNT] = {GDK_XTERM,           GDK_FLEUR,
                                                              GDK_BOTTOM_RIGHT_CORNER, GDK_BOTTOM_LEFT_CORNER,
                                                              GDK_SB_H_DOUBLE_ARROW,   GDK_SB_V_DOUBLE_ARROW,
                                                              GDK_WATCH};
    if (id < 0 || id >= KWO_GUI_NAMED_COUNT) return 0;
    c = gdk_cursor_new_from_name(d, names[id]);
    if (!c) c = gdk_cursor_new_for_display(d, shapes[id]);
  } else if (kind == 3) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    auto *data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int i = 0; i < 256; ++i) {
      const unsigned char v = pixels[i];
      // Inverting pixels have no ARGB form: they are drawn black.
      data[(i / 16) * stride + i % 16] = v == 0 ? 0 : v == 2 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    cairo_surface_mark_dirty(s);
    c = gdk_cursor_new_from_surface(d, s, hot_x, hot_y);
    cairo_surface_destroy(s);
  }
  if (index == KWO_GUI_WIN_ALL) {
    if (g_class_cursor) g_object_unref(g_class_cursor);
    g_class_cursor = c;
    for (auto &e : g_windows)
      if (!g_own_cursor.count(e.first)) apply_cursor(e.first, e.second);
    kg::for_each_shown(apply_draw_cursor, nullptr);
  } else {
    // Kept for a window not made yet.
    GdkCursor *&own = g_own_cursor[index];
    if (own) g_object_unref(own);
    own = c;
    auto it = g_windows.find(index);
    if (it != g_windows.end()) apply_cursor(index, it->second);
  }
  // On the screen before the statement goes on (a round trip).
  gdk_display_sync(d);
  return 1;
}

void p_set_title(int index, const char *title) {
  auto it = g_windows.find(index);
  if (it != g_windows.end()) gtk_window_set_title(GTK_WINDOW(it->second.window), title ? title : "");
}

void p_position(int index, int *x, int *y) {
  auto it = g_windows.find(index);
  if (it != g_windows.end()) gtk_window_get_position(GTK_WINDOW(it->second.window), x, y);
}

const KWO_WIN_PRESENTER g_presenter = {KWO_GUI_PRESENTER_VERSION, p_open, p_screen, p_create, p_destroy, p_damage,
                                       p_show, p_query_pointer, p_warp_pointer, p_set_cursor, p_position, nullptr,
                                       nullptr, p_adopt, kg::window_sink, kg::desktop_cursor_request,
                                       kg::menus_popup, kg::dialogs_show, kg::glchild_make, p_set_title,
                                       kg::stub_native_id};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KWO_WIN_PRESENTER *kwo_gtk_presenter(void) {
  return &g_presenter;
}
