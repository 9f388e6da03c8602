// The model's virtual windows on the screen: one GTK widget per virtual
// window, placed in its parent's place at the model's rectangle, made,
// moved, changed and removed as the model reports. Top-level frames are
// GtkWindows whose signals become actions on their base; the areas make
// the controls, painted grids and menus.
#include <gdk/gdkx.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gtk_int.h"

namespace kg {

namespace {

// Style words of a top-level frame (the model's window styles).
constexpr KWO_ULONG WTK_STYLE_CAPTION = 0x00C00000u, WTK_STYLE_SYSMENU = 0x00080000u;

// Made once and never freed: after a lost display nothing is taken down,
// and the records must outlive the library's static destructors at exit.
std::unordered_map<KWO_WINDOW, Shown *> &g_shown = *new std::unordered_map<KWO_WINDOW, Shown *>();

// Windows are made in the GTK sense only when the loop turns after the
// model made them: during a realize walk a window is told before its widget
// knows it (the main window, a slider's labels), and one pass over a whole
// new tree is cheaper than one per window. Notices of a window still
// pending change nothing; its state is read when it is made.
std::vector<KWO_WINDOW> g_pending;
std::unordered_map<KWO_WINDOW, bool> g_is_pending;
guint g_pending_source = 0;
// While a pass makes a new top-level frame and its children, the frame's
// client place stays hidden: children put into a mapped window are each
// realized, styled and mapped as they come; into a hidden place, all at
// once when it is shown at the end of the pass.
std::vector<KWO_WINDOW> *g_places_to_show = nullptr;


// ---- Top-level frames ----

// The top-level window's parts: the frame's box holds the menu bars, then
// the client place the children sit in.
struct Top {
  GtkWidget *box = nullptr;
  bool iconified = false;
  bool fixed_size = false;  // not resizable: the box holds the model's size
  int sent_w = -1, sent_h = -1, sent_x = -1 << 30, sent_y = -1 << 30;
};

Shown *top_of_window(GtkWidget *w) { return shown_of(w); }

gboolean on_top_delete(GtkWidget *w, GdkEvent *, gpointer) {
  // Refused: the model decides (kill request, destroy pending, destroy) and
  // reports the window destroyed when it goes.
  if (Shown *s = top_of_window(w)) send(action(KWO_GA_CLOSE, 0, s->handle));
  return TRUE;
}

gboolean on_top_configure(GtkWidget *w, GdkEventConfigure *e, gpointer) {
  Shown *s = top_of_window(w);
  if (!s) return FALSE;
  Top *t = static_cast<Top *>(s->data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w), &x, &y);
  // Only what differs from the model is an action: the model's own moves
  // and sizes come back here as well.
  if ((e->width != s->w || e->height != s->h) && (e->width != t->sent_w || e->height != t->sent_h)) {
    t->sent_w = e->width, t->sent_h = e->height;
    KWO_GUI_ACTION a = action(KWO_GA_RESIZE, 0, s->handle);
    a.width = e->width;
    a.height = e->height;
    send(a);
  }
  if ((x != s->x || y != s->y) && (x != t->sent_x || y != t->sent_y)) {
    t->sent_x = x, t->sent_y = y;
    KWO_GUI_ACTION a = action(KWO_GA_MOVE, 0, s->handle);
    a.x = x;
    a.y = y;
    send(a);
  }
  return FALSE;
}

gboolean on_top_state(GtkWidget *w, GdkEventWindowState *e, gpointer) {
  Shown *s = top_of_window(w);
  if (!s || !(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  Top *t = static_cast<Top *>(s->data);
  const bool on = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (on == t->iconified) return FALSE;
  t->iconified = on;
  KWO_GUI_ACTION a = action(KWO_GA_ICONIFY, 0, s->handle);
  a.flag = on ? 1 : 0;
  send(a);
  return FALSE;
}

gboolean on_top_focus(GtkWidget *w, GdkEventFocus *e, gpointer) {
  if (Shown *s = top_of_window(w)) {
    KWO_GUI_ACTION a = action(KWO_GA_ACTIVATE, 0, s->handle);
    a.flag = e->in ? 1 : 0;
    send(a);
  }
  return FALSE;
}

gboolean on_top_key(GtkWidget *w, GdkEventKey *e, gpointer) {
  Shown *s = top_of_window(w);
  return s && menus_key(s, e);
}

// Window-manager functions the frame keeps, applied once it has a GDK window.
GdkWMFunction frame_functions(const KWO_GUI_FRAME &f, bool deletable) {
  int fn = GDK_FUNC_ALL;
  if (f.restrictions & 0x2) fn |= GDK_FUNC_MOVE;  // with ALL set, the bits named are taken away
  if (f.restrictions & 0x4) fn |= GDK_FUNC_RESIZE | GDK_FUNC_MINIMIZE | GDK_FUNC_MAXIMIZE;
  if (!deletable) fn |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(fn);
}

void on_top_realize(GtkWidget *w, gpointer data) {
  gdk_window_set_functions(gtk_widget_get_window(w), static_cast<GdkWMFunction>(GPOINTER_TO_INT(data)));
}

// Frame attributes: sizing, closing, moving, the title bar, modal and
// floating windows over their leader.
void apply_frame(Shown *s, const KWO_VWINDOW *v) {
  KWO_GUI_FRAME f;
  if (!KWO_GuiViewFrame(v->handle, &f)) return;
  GtkWindow *win = GTK_WINDOW(s->outer);
  const bool deletable = (v->style & WTK_STYLE_SYSMENU) && !(f.restrictions & 0x1);
  // A window that cannot be sized takes its contents' size: the box asks
  // for the model's.
  const bool resizable = !(f.restrictions & 0x4);
  gtk_window_set_resizable(win, resizable);
  if (!resizable) {
    static_cast<Top *>(s->data)->fixed_size = true;
    gtk_widget_set_size_request(static_cast<Top *>(s->data)->box, std::max<int>(v->w, 1), std::max<int>(v->h, 1));
  }
  gtk_window_set_deletable(win, deletable);
  gtk_window_set_decorated(win, (v->style & WTK_STYLE_CAPTION) == WTK_STYLE_CAPTION);
  const GdkWMFunction fn = frame_functions(f, deletable);
  if (fn != GDK_FUNC_ALL)
    g_signal_connect_after(s->outer, "realize", G_CALLBACK(on_top_realize), GINT_TO_POINTER(static_cast<int>(fn)));
  Shown *leader = f.leader ? shown(f.leader) : nullptr;
  if (leader && GTK_IS_WINDOW(leader->outer) && (f.modal || f.floating))
    gtk_window_set_transient_for(win, GTK_WINDOW(leader->outer));
  if (f.modal) gtk_window_set_modal(win, TRUE);
  if (f.floating || f.tool) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
}

void top_destroyed(Shown *s) { delete static_cast<Top *>(s->data); }
const AreaOps kTopOps = {nullptr, nullptr, nullptr, top_destroyed};

void make_top(Shown *s, const KWO_VWINDOW *v) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  Top *t = new Top();
  s->data = t;
  s->ops = &kTopOps;
  gtk_window_set_title(GTK_WINDOW(win), v->title ? v->title : "");
  t->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  s->place = place_new();
  gtk_box_pack_end(GTK_BOX(t->box), s->place, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), t->box);
  gtk_window_set_default_size(GTK_WINDOW(win), std::max<int>(v->w, 1), std::max<int>(v->h, 1));
  gtk_window_move(GTK_WINDOW(win), v->x, v->y);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
  s->outer = win;
  apply_frame(s, v);
  gtk_widget_add_events(win, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_top_delete), nullptr);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_top_configure), nullptr);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_top_state), nullptr);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_top_focus), nullptr);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_top_focus), nullptr);
  g_signal_connect(win, "key-press-event", G_CALLBACK(on_top_key), nullptr);
  s->outer = s->control = win;
  tag(win, s);
  tag(s->place, s);
  gtk_widget_show_all(t->box);
  if (g_places_to_show) {
    gtk_widget_hide(s->place);
    g_places_to_show->push_back(s->handle);
  }
  bases_made(s, v);
  menus_attach_bar(s, t->box);
  desktop_top_made(s);
}

void show_top(Shown *s, bool show) {
  if (show && !gtk_widget_get_visible(s->outer)) gtk_widget_show(s->outer);
  if (!show && gtk_widget_get_visible(s->outer)) gtk_widget_hide(s->outer);
}

// ---- Children ----

GtkWidget *parent_place(const KWO_VWINDOW *v) {
  Shown *p = shown(v->parent);
  return p ? p->place : nullptr;
}

void make_child(Shown *s, const KWO_VWINDOW *v) {
  bool made = false;
  switch (v->kind) {
    case KWO_VW_BASE:
      s->place = s->outer = s->control = place_new();
      tag(s->outer, s);
      bases_made(s, v);
      made = true;
      break;
    case KWO_VW_CONTROL: made = controls_make(s, v); break;
    case KWO_VW_GRID: made = grid_make(s, v); break;
    case KWO_VW_STUB:
      // A drawing area with a window of its own, which stub_native_id makes
      // native for the caller's windows.
      s->outer = s->control = gtk_drawing_area_new();
      made = true;
      break;
    case KWO_VW_DRAW:
    case KWO_VW_OG_RASTER: {
      // A direct-graphics raster, or the picture of a draw widget's window object.
      const int index = KWO_GuiViewDrawIndex(v->handle);
      if (index >= 0) {
        s->outer = s->control = raster_area_new(index);
        desktop_draw_made(s, s->outer);
        made = true;
      }
      break;
    }
    default: break;
  }
  if (!made || !s->outer) s->outer = s->place = place_new();
  tag(s->outer, s);
  if (s->place && s->place != s->outer) tag(s->place, s);
  dnd_attach(s);
}

void apply_state(Shown *s, KWO_ULONG state) {
  const bool show = (state & KWO_VW_VISIBLE) != 0;
  if (s->parent == 0) {
    show_top(s, show);
  } else if (show != gtk_widget_get_visible(s->outer)) {
    if (show) gtk_widget_show(s->outer);
    else gtk_widget_hide(s->outer);
  }
  gtk_widget_set_sensitive(s->outer, (state & KWO_VW_DISABLED) == 0);
  s->state = state;
}

void made(const KWO_VWINDOW *v) {
  // A window is made once: the first walk over the windows that exist and
  // the notices of the same windows may both name it.
  if (g_shown.count(v->handle)) return;
  if (v->kind == KWO_VW_MENU || v->kind == KWO_VW_POPUP) {
    // Menus and tooltips are not placed in a parent: the menu area keeps them.
    Shown *s = new Shown();
    s->handle = v->handle, s->parent = v->parent, s->widget = v->widget, s->kind = v->kind;
    s->role = KWO_GuiViewRole(v->handle);
    s->type = KWO_GuiViewWidgetType(v->handle);
    s->x = v->x, s->y = v->y, s->w = v->w, s->h = v->h, s->state = v->state, s->style = v->style;
    g_shown[v->handle] = s;
    menus_make(s, v);
    return;
  }
  GtkWidget *pp = nullptr;
  if (v->parent) {
    pp = parent_place(v);
    if (!pp) return;  // a parent the presenter does not show
  }
  Shown *s = new Shown();
  s->handle = v->handle, s->parent = v->parent, s->widget = v->widget, s->kind = v->kind;
  s->role = KWO_GuiViewRole(v->handle);
  s->type = KWO_GuiViewWidgetType(v->handle);
  s->x = v->x, s->y = v->y, s->w = v->w, s->h = v->h, s->style = v->style;
  g_shown[v->handle] = s;
  if (!v->parent) {
    make_top(s, v);
  } else {
    make_child(s, v);
    place_put(pp, s->outer, v->x, v->y, v->w, v->h);
  }
  apply_state(s, v->state);
  menus_follow(s, v);
}

void moved(Shown *s, const KWO_VWINDOW *v) {
  s->x = v->x, s->y = v->y, s->w = v->w, s->h = v->h;
  if (s->parent == 0) {
    if (s->kind == KWO_VW_TOP_BASE) {
      Top *t = static_cast<Top *>(s->data);
      if (t && t->fixed_size) gtk_widget_set_size_request(t->box, std::max<int>(v->w, 1), std::max<int>(v->h, 1));
      gtk_window_resize(GTK_WINDOW(s->outer), std::max<int>(v->w, 1), std::max<int>(v->h, 1));
      gtk_window_move(GTK_WINDOW(s->outer), v->x, v->y);
    }
  } else if (GtkWidget *pp = gtk_widget_get_parent(s->outer)) {
    place_move(pp, s->outer, v->x, v->y, v->w, v->h);
  }
  if (s->ops && s->ops->moved) s->ops->moved(s, v);
}

void changed(Shown *s, const KWO_VWINDOW *v) {
  if (s->parent == 0 && s->kind == KWO_VW_TOP_BASE) {
    gtk_window_set_title(GTK_WINDOW(s->outer), v->title ? v->title : "");
    if (Top *t = static_cast<Top *>(s->data)) menus_attach_bar(s, t->box);
    desktop_top_changed(s);
  }
  s->style = v->style;
  if (s->kind != KWO_VW_MENU && s->kind != KWO_VW_POPUP && v->state != s->state) apply_state(s, v->state);
  if (s->ops && s->ops->changed) s->ops->changed(s, v);
  menus_follow(s, v);
}


void destroyed(Shown *s) {
  // The model destroys children first; any left go with the GTK widget.
  if (s->ops && s->ops->destroyed) s->ops->destroyed(s);
  g_shown.erase(s->handle);
  if (s->outer) {
    if (s->parent == 0 || s->kind == KWO_VW_MENU || s->kind == KWO_VW_POPUP)
      gtk_widget_destroy(s->outer);
    else if (GtkWidget *pp = gtk_widget_get_parent(s->outer))
      gtk_container_remove(GTK_CONTAINER(pp), s->outer);
  }
  delete s;
}

}  // namespace

Shown *shown(KWO_WINDOW handle) {
  auto it = g_shown.find(handle);
  return it == g_shown.end() ? nullptr : it->second;
}

Shown *shown_of(GtkWidget *w) { return w ? static_cast<Shown *>(g_object_get_data(G_OBJECT(w), "kwo-shown")) : nullptr; }

void tag(GtkWidget *w, Shown *s) { g_object_set_data(G_OBJECT(w), "kwo-shown", s); }

GtkWindow *toplevel_of(KWO_WINDOW handle) {
  for (Shown *s = shown(handle); s; s = shown(s->parent))
    if (s->parent == 0) return GTK_IS_WINDOW(s->outer) ? GTK_WINDOW(s->outer) : nullptr;
  return nullptr;
}

Shown *top_shown_of_widget(KWO_ULONG widget) {
  for (auto &e : g_shown)
    if (e.second->parent == 0 && e.second->kind == KWO_VW_TOP_BASE && e.second->widget == widget) return e.second;
  return nullptr;
}

void for_each_shown(void (*fn)(Shown *s, void *data), void *data) {
  std::vector<Shown *> all;
  all.reserve(g_shown.size());
  for (auto &e : g_shown) all.push_back(e.second);
  for (Shown *s : all) fn(s, data);
}

Shown *draw_of_index(int index) {
  for (auto &e : g_shown)
    if ((e.second->kind == KWO_VW_DRAW || e.second->kind == KWO_VW_OG_RASTER) && KWO_GuiViewDrawIndex(e.first) == index)
      return e.second;
  return nullptr;
}

namespace {
gboolean make_pending(gpointer) {
  g_pending_source = 0;
  std::vector<KWO_WINDOW> todo;
  todo.swap(g_pending);
  g_is_pending.clear();
  if (display_lost()) return G_SOURCE_REMOVE;
  std::vector<KWO_WINDOW> places;
  g_places_to_show = &places;
  for (KWO_WINDOW h : todo)
    if (const KWO_VWINDOW *v = KWO_WinVWindowGet(h)) made(v);
  g_places_to_show = nullptr;
  for (KWO_WINDOW h : places)
    if (Shown *s = shown(h); s && s->place && !display_lost()) gtk_widget_show(s->place);
  return G_SOURCE_REMOVE;
}
}  // namespace

void make_pending_now() {
  if (g_pending_source) {
    g_source_remove(g_pending_source);
    make_pending(nullptr);
  }
}

uint64_t stub_native_id(KWO_WINDOW handle) {
  // The windows the model made since the last turn of the loop are made
  // first: the caller asks right after the realize.
  if (!shown(handle)) make_pending_now();
  Shown *s = shown(handle);
  GdkDisplay *d = gdk_display_get_default();
  if (!s || s->kind != KWO_VW_STUB || !s->outer || !d || !GDK_IS_X11_DISPLAY(d)) return 0;
  // The window is made at the model's size, not at the 1 x 1 of a widget
  // the layout has not reached yet: the caller's window takes its size
  // from it at once.
  place_allocate_now(s->outer);
  gtk_widget_realize(s->outer);
  GdkWindow *w = gtk_widget_get_window(s->outer);
  if (!w || !gdk_window_ensure_native(w)) return 0;
  gdk_display_sync(d);  // the id is for another client: it must exist on the server
  return static_cast<uint64_t>(GDK_WINDOW_XID(w));
}

void window_sink(int change, const KWO_VWINDOW *v) {
  if (display_lost() || !v) return;
  if (change == KWO_VW_MADE) {
    g_pending.push_back(v->handle);
    g_is_pending[v->handle] = true;
    if (!g_pending_source) g_pending_source = g_idle_add_full(G_PRIORITY_HIGH, make_pending, nullptr, nullptr);
    return;
  }
  if (g_is_pending.count(v->handle)) return;
  Shown *s = shown(v->handle);
  if (!s) return;
  switch (change) {
    case KWO_VW_CHANGED: changed(s, v); break;
    case KWO_VW_MOVED: moved(s, v); break;
    case KWO_VW_DAMAGED:
      if (s->ops && s->ops->damaged) s->ops->damaged(s, v->x, v->y, v->w, v->h);
      else if (s->control && !GTK_IS_WINDOW(s->control)) gtk_widget_queue_draw_area(s->control, v->x, v->y, v->w, v->h);
      break;
    case KWO_VW_DESTROYED: destroyed(s); break;
    default: break;
  }
}

namespace {
void show_tree(KWO_WINDOW parent) {
  std::vector<KWO_WINDOW> kids(64);
  int n = KWO_WinVWindowChildren(parent, kids.data(), static_cast<int>(kids.size()));
  if (n > static_cast<int>(kids.size())) {
    kids.resize(static_cast<size_t>(n));
    n = KWO_WinVWindowChildren(parent, kids.data(), n);
  }
  for (int i = 0; i < n; ++i) {
    if (const KWO_VWINDOW *v = KWO_WinVWindowGet(kids[static_cast<size_t>(i)])) {
      made(v);
      show_tree(v->handle);
    }
  }
}
}  // namespace

void show_existing() {
  show_tree(0);
}

}  // namespace kg
