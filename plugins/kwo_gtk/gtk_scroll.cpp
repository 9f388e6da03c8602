// Scrolling and framed bases, and the frames of scrolling draw widgets:
// scroll bars at the model's places whose moves become scroll actions.
// A frame is a place holding the view (a place of its own where the
// children go, clipped to the model's client rectangle), the bars and the
// border. The model moves the scrolled window (a base's client, the draw
// window) inside the view; the bars show its ranges and positions.
#include <algorithm>

#include "gtk_int.h"
#include "wintoolkit/gview_choice.h"
#include "wintoolkit/metrics.h"

namespace kg {

namespace {

constexpr KWO_ULONG kBorderStyle = 0x00800000u;  // the toolkit's border style bit

struct Rect {
  int x = 0, y = 0, w = -1, h = -1;
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Frame {
  KWO_WINDOW handle = 0;  // the base's main window, the draw widget's frame
  GtkWidget *outer = nullptr, *view = nullptr, *bar[2] = {nullptr, nullptr};  // bar 0 horizontal, 1 vertical
  Rect at[3];              // view and bars where they were put last
  int border = 0;
  bool syncing = false;
  bool dragging[2] = {false, false};
  guint idle = 0;
};

Frame *frame_of(Shown *s) {
  return s && s->place ? static_cast<Frame *>(g_object_get_data(G_OBJECT(s->place), "kwo-frame")) : nullptr;
}

void put(Frame *f, int i, GtkWidget *w, const Rect &r) {
  if (f->at[i] == r) return;
  f->at[i] = r;
  place_move(f->outer, w, r.x, r.y, r.w, r.h);
}

void show(GtkWidget *w, bool on) {
  if (on != static_cast<bool>(gtk_widget_get_visible(w))) gtk_widget_set_visible(w, on);
}

// Puts view and bars where the model has them and sets the bars' ranges.
void sync(Frame *f) {
  Shown *s = shown(f->handle);
  if (!s) return;
  KWO_GUI_SCROLLBAR b[2] = {};
  const bool scrolls = KWO_GuiViewScrollBars(f->handle, &b[0], &b[1]) != 0;
  const int k = f->border;
  int outer_h = s->h;
  if (s->parent == 0) outer_h -= KWO_GuiViewMenuHeight(s->handle);
  Rect view{k, k, std::max(s->w - 2 * k, 1), std::max(outer_h - 2 * k, 1)};
  if (scrolls) {
    view.w = std::max<int>(b[0].page, 1);
    view.h = std::max<int>(b[1].page, 1);
  }
  f->syncing = true;
  put(f, 0, f->view, view);
  if (f->bar[0]) {
    const int th = KWO_WinSystemMetric(KWO_SM_CYHSCROLL), tv = KWO_WinSystemMetric(KWO_SM_CXVSCROLL);
    put(f, 1, f->bar[0], Rect{k, k + view.h, view.w, th});
    put(f, 2, f->bar[1], Rect{k + view.w, k, tv, view.h});
    for (int i = 0; i < 2; ++i) {
      show(f->bar[i], scrolls && b[i].shown);
      GtkAdjustment *a = gtk_range_get_adjustment(GTK_RANGE(f->bar[i]));
      const double page = std::max<int>(b[i].page, 1);
      const double step = std::max(1.0, page / 10);
      if (gtk_adjustment_get_value(a) != b[i].pos || gtk_adjustment_get_lower(a) != b[i].min ||
          gtk_adjustment_get_upper(a) != b[i].max + 1.0 || gtk_adjustment_get_page_size(a) != page)
        gtk_adjustment_configure(a, b[i].pos, b[i].min, b[i].max + 1.0, step, page, page);
    }
  }
  f->syncing = false;
}

gboolean idle_sync(gpointer data) {
  Frame *f = static_cast<Frame *>(data);
  f->idle = 0;
  if (!display_lost()) sync(f);
  return G_SOURCE_REMOVE;
}

// The scrolled window moved or the model laid out again: once the loop
// turns, when the model is done.
void later(Frame *f) {
  if (!f->idle) f->idle = g_idle_add(idle_sync, f);
}

void on_view_allocate(GtkWidget *, GdkRectangle *, gpointer data) { later(static_cast<Frame *>(data)); }

void free_frame(gpointer data) {
  Frame *f = static_cast<Frame *>(data);
  if (f->idle) g_source_remove(f->idle);
  delete f;
}

// A bar moved by the user: one scroll action (the scroll code of the move,
// the new origin), then the bars show what the model made of it.
void scroll(Frame *f, int axis, int code, double value) {
  KWO_GUI_ACTION a = action(KWO_GA_SCROLL, 0, f->handle);
  a.flag = axis;
  a.index = code;
  const double h = axis == 0 ? value : gtk_range_get_value(GTK_RANGE(f->bar[0]));
  const double v = axis == 1 ? value : gtk_range_get_value(GTK_RANGE(f->bar[1]));
  a.x = static_cast<int>(std::max(0.0, h));
  a.y = static_cast<int>(std::max(0.0, v));
  send(a);
  if (!display_lost() && shown(f->handle)) sync(f);
}

int axis_of(Frame *f, GtkWidget *bar) { return bar == f->bar[1] ? 1 : 0; }

gboolean on_change_value(GtkRange *range, GtkScrollType type, gdouble value, gpointer data) {
  Frame *f = static_cast<Frame *>(data);
  if (f->syncing) return TRUE;
  const int axis = axis_of(f, GTK_WIDGET(range));
  GtkAdjustment *adj = gtk_range_get_adjustment(range);
  int code = -1;
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
    case GTK_SCROLL_STEP_LEFT: code = 0; break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
    case GTK_SCROLL_STEP_RIGHT: code = 1; break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
    case GTK_SCROLL_PAGE_LEFT: code = 2; break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
    case GTK_SCROLL_PAGE_RIGHT: code = 3; break;
    case GTK_SCROLL_START: code = 4, value = gtk_adjustment_get_lower(adj); break;
    case GTK_SCROLL_END: code = 4, value = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj); break;
    case GTK_SCROLL_JUMP: {
      // The thumb follows the pointer: tracking until the button comes up;
      // the wheel over the bar puts the thumb at once.
      GdkEvent *now = gtk_get_current_event();
      const bool wheel = now && now->type == GDK_SCROLL;
      if (now) gdk_event_free(now);
      code = wheel ? 4 : 5;
      f->dragging[axis] = !wheel;
      break;
    }
    default: break;
  }
  if (code >= 0) scroll(f, axis, code, value);
  return TRUE;  // the model sets the bar
}

gboolean on_bar_release(GtkWidget *bar, GdkEventButton *, gpointer data) {
  Frame *f = static_cast<Frame *>(data);
  const int axis = axis_of(f, bar);
  if (f->dragging[axis]) {
    f->dragging[axis] = false;
    scroll(f, axis, 4, gtk_range_get_value(GTK_RANGE(bar)));
  }
  return FALSE;
}

gboolean on_frame_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  const Frame *f = static_cast<Frame *>(data);
  if (f->border <= 0) return FALSE;
  const double width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_set_line_width(cr, f->border);
  cairo_rectangle(cr, f->border / 2.0, f->border / 2.0, width - f->border, height - f->border);
  cairo_stroke(cr);
  cairo_restore(cr);
  return FALSE;
}

// Turns s's place into a frame: the view inside it takes the children.
void make_frame(Shown *s, GtkWidget *outer, int border, bool bars) {
  Frame *f = new Frame();
  f->handle = s->handle;
  f->outer = outer;
  f->border = border;
  f->view = place_new();
  place_put(outer, f->view, border, border, 1, 1);
  gtk_widget_show(f->view);
  // Held by the outer place, which outlives the view and the bars.
  g_object_set_data_full(G_OBJECT(outer), "kwo-frame", f, free_frame);
  g_object_set_data(G_OBJECT(f->view), "kwo-frame", f);
  g_signal_connect(f->view, "size-allocate", G_CALLBACK(on_view_allocate), f);
  if (bars) {
    for (int i = 0; i < 2; ++i) {
      f->bar[i] = gtk_scrollbar_new(i ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, nullptr);
      scrollbar_fit(f->bar[i]);
      place_put(outer, f->bar[i], 0, 0, 1, 1);
      g_signal_connect(f->bar[i], "change-value", G_CALLBACK(on_change_value), f);
      g_signal_connect(f->bar[i], "button-release-event", G_CALLBACK(on_bar_release), f);
      tag(f->bar[i], s);
    }
  }
  if (border > 0) g_signal_connect_after(outer, "draw", G_CALLBACK(on_frame_draw), f);
  s->place = f->view;
  tag(f->view, s);
  sync(f);
}

bool is_tab_container(const Shown *s) { return s && s->kind == KWO_VW_BASE && s->type == KWO_WIDGET_TAB; }

void frame_changed(Shown *s, const KWO_VWINDOW *) {
  if (Frame *f = frame_of(s)) later(f);
}

// A page of a tab: its title and its coming and going are the tab's.
void page_told(Shown *s) {
  Shown *p = shown(s->parent);
  if (is_tab_container(p)) tab_page_changed(p->widget);
}

const AreaOps kBaseOps = {
    [](Shown *s, const KWO_VWINDOW *v) {
      frame_changed(s, v);
      page_told(s);
    },
    nullptr, frame_changed, page_told};

// A scrolling base's client moved inside the view: the bars follow.
const AreaOps kClientOps = {nullptr, nullptr,
                            [](Shown *s, const KWO_VWINDOW *) {
                              if (Frame *f = frame_of(shown(s->parent))) later(f);
                            },
                            nullptr};

const AreaOps kDrawFrameOps = {frame_changed, nullptr, frame_changed, nullptr};

}  // namespace

void scrollbar_fit(GtkWidget *bar) {
  // The model gives bars lengths below the theme's minimum (a narrow list,
  // a small view); GTK refuses to lay a bar out in less than its minimum.
  static GtkCssProvider *css = nullptr;
  if (!css) {
    css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "scrollbar, scrollbar * { min-width: 0; min-height: 0; margin: 0; padding: 0; }"
                                    "scrollbar slider { min-width: 3px; min-height: 3px; }",
                                    -1, nullptr);
  }
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The window's style has the border bit: its place gets the border, the
// children lie inside it; told again (a move), it is laid out again.
bool frame_border(Shown *s, const KWO_VWINDOW *v) {
  if (!(v->style & kBorderStyle) || !s->place) return false;
  if (Frame *f = frame_of(s)) later(f);
  else make_frame(s, s->place, KWO_WinSystemMetric(KWO_SM_CXBORDER), false);
  return true;
}

bool scroll_make(Shown *s, const KWO_VWINDOW *v) {
  if (s->role != KWO_GV_SCROLL_FRAME) return false;
  s->outer = s->control = place_new();
  make_frame(s, s->outer, (v->style & kBorderStyle) ? KWO_WinSystemMetric(KWO_SM_CXBORDER) : 0, true);
  s->ops = &kDrawFrameOps;
  choice_log_allocations(s, s->outer);
  return true;
}

void bases_made(Shown *s, const KWO_VWINDOW *v) {
  // A tab's page container only holds the pages.
  if (is_tab_container(s)) return;
  if (s->role == KWO_GV_SCROLL_CLIENT) {
    s->ops = &kClientOps;
    choice_log_allocations(s, s->outer);
    return;
  }
  if (s->role != KWO_GV_MAIN || !s->place) return;
  const bool scrolls = KWO_GuiViewScrollBars(v->handle, nullptr, nullptr) != 0;
  const int border = KWO_GuiViewBaseFrame(v->handle);
  if (scrolls || border > 0) {
    make_frame(s, s->place, border, scrolls);
    choice_log_allocations(s, s->outer);
  }
  if (s->parent) {
    s->ops = &kBaseOps;
    page_told(s);
  }
}

}  // namespace kg
