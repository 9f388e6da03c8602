// The native drawing child of an object-graphics window that OpenGL draws
// into: an X window of the GL configuration's visual (fixed when a window is
// made, so the plug-in names it first) covering the window's drawing area.
// GTK never paints it; when the server loses part of it, it is painted from
// the kept picture (retain 1), or, with none kept (retain 0), the model is
// asked for a new frame. Pointer and key input pass through to the area.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>

#include "gtk_int.h"

namespace {

std::map<int, GdkWindow *> g_children;

void ask_for_frame(GdkWindow *child, int index) {
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_EXPOSE;
  a.window = KWO_GUI_WIN_WINDOW(index);
  a.width = gdk_window_get_width(child);
  a.height = gdk_window_get_height(child);
  kg::send(a);
}

GdkFilterReturn child_filter(GdkXEvent *xev, GdkEvent *, gpointer data) {
  const XEvent *e = static_cast<const XEvent *>(xev);
  const int index = GPOINTER_TO_INT(data);
  if (e->type == Expose && e->xexpose.count == 0) {
    auto it = g_children.find(index);
    if (it != g_children.end() && !kg::put_raster(it->second, index)) ask_for_frame(it->second, index);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void drop(int index) {
  auto it = g_children.find(index);
  if (it == g_children.end()) return;
  GdkWindow *child = it->second;
  g_children.erase(it);
  gdk_window_remove_filter(child, child_filter, GINT_TO_POINTER(index));
  GdkDisplay *d = gdk_window_get_display(child);
  gdk_x11_display_error_trap_push(d);
  gdk_window_destroy(child);
  gdk_display_sync(d);
  gdk_x11_display_error_trap_pop_ignored(d);
}

}  // namespace

namespace kg {

GdkWindow *glchild_of(int index) {
  auto it = g_children.find(index);
  return it != g_children.end() ? it->second : nullptr;
}

uint64_t glchild_make(int index, uint64_t visual) {
  drop(index);
  if (!visual || display_lost()) return 0;
  GtkWidget *area = og_area(index);
  GdkDisplay *d = gdk_display_get_default();
  if (!area || !GDK_IS_X11_DISPLAY(d)) return 0;
  gtk_widget_realize(area);
  GdkWindow *parent = gtk_widget_get_window(area);
  GdkVisual *v = gdk_x11_screen_lookup_visual(gdk_display_get_default_screen(d), static_cast<VisualID>(visual));
  if (!parent || !v) return 0;
  GdkWindowAttr attr{};
  attr.x = attr.y = 0;
  attr.width = std::max(1, gtk_widget_get_allocated_width(area));
  attr.height = std::max(1, gtk_widget_get_allocated_height(area));
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.window_type = GDK_WINDOW_CHILD;
  attr.visual = v;
  attr.event_mask = GDK_EXPOSURE_MASK;
  GdkWindow *child = gdk_window_new(parent, &attr, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  if (!child) return 0;
  if (!gdk_window_ensure_native(child)) {
    gdk_window_destroy(child);
    return 0;
  }
  gdk_window_add_filter(child, child_filter, GINT_TO_POINTER(index));
  gdk_window_show(child);
  gdk_display_sync(d);
  g_children[index] = child;
  return static_cast<uint64_t>(GDK_WINDOW_XID(child));
}

void glchild_resize(int index, int width, int height) {
  if (GdkWindow *child = glchild_of(index)) gdk_window_resize(child, std::max(1, width), std::max(1, height));
}

}  // namespace kg
