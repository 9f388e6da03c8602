// The popups of property-sheet editors on screen: a number cell's slider
// and a string cell's multi-line text, placed where the model says (below
// the cell and right-aligned, kept on its monitor). A popup never changes
// the model itself: it hands texts to its opener, which shows and commits
// them.
#include <algorithm>
#include <cmath>
#include <string>

#include "gtk_int.h"
#include "widgets/propsheet_popup.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/metrics.h"

namespace kg {

namespace {

enum class Kind { kSlider, kText, kList };

struct Popup {
  Kind kind = Kind::kSlider;
  GtkWidget *win = nullptr, *child = nullptr;  // the slider or the text view
  PopupHooks hooks{};
  KWO_ULONG sheet = 0;
  KWO_LONG comp = -1, row = -1;
  bool dragging = false, editable = true;
  std::string last;  // the slider's text last shown
  ListPopupSpec list;  // a list popup's items and selection
  bool list_tracking = false, list_tracked = false;  // a press dragged in from the editor
  GtkWidget *anchor = nullptr;  // the slider's or text's editor, while it lives
  gulong anchor_unmap = 0;
};

// At most one popup is open at a time.
Popup *g_popup = nullptr;

std::string text_of(Popup *p) {
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->child));
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

// A click outside the popup (on no window of ours) closes it.
gboolean on_popup_press(GtkWidget *w, GdkEventButton *e, gpointer) {
  Popup *p = g_popup;
  if (!p || p->win != w) return FALSE;
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  if (e->x < 0 || e->y < 0 || e->x >= width || e->y >= height) {
    prop_popup_close();
    return TRUE;
  }
  return FALSE;
}

// The text view's own context menu, open over the popup.
bool own_menu(Popup *p, GdkWindow *grab) {
  gpointer data = nullptr;
  if (grab) gdk_window_get_user_data(grab, &data);
  if (!data || !GTK_IS_WIDGET(data)) return false;
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(data));
  GtkWidget *menu = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  if (GTK_IS_MENU(data)) menu = GTK_WIDGET(data);
  return menu && GTK_IS_MENU(menu) && gtk_menu_get_attach_widget(GTK_MENU(menu)) == p->child;
}

// Another grab (a window of another program, a menu) took the pointer; the
// grabs the popup moves between itself and its slider are its own.
gboolean on_popup_grab_broken(GtkWidget *, GdkEventGrabBroken *e, gpointer) {
  Popup *p = g_popup;
  if (!p) return FALSE;
  GdkWindow *mine = gtk_widget_get_window(p->win);
  for (GdkWindow *w = e->grab_window; w; w = gdk_window_get_parent(w))
    if (w == mine) return TRUE;
  if (p->dragging || own_menu(p, e->grab_window)) return TRUE;
  prop_popup_close();
  return TRUE;
}

// The slider at a new position: its value shown in the editor; moved by
// keys it is committed at once, dragged only when let go.
void on_slider_changed(GtkRange *range, gpointer) {
  Popup *p = g_popup;
  if (!p || p->child != GTK_WIDGET(range)) return;
  char buf[64];
  const long long pos = std::llround(gtk_range_get_value(range));
  if (!KWO_WinPropSheetSliderText(p->sheet, p->comp, p->row, pos, buf, sizeof buf)) return;
  p->last = buf;
  if (p->hooks.show) p->hooks.show(buf, p->hooks.data);
  if (!p->dragging && p->hooks.commit) p->hooks.commit(buf, false, p->hooks.data);
}

// While the thumb is dragged the pointer belongs to the slider alone: over
// another window of ours it would be read in that window's coordinates.
gboolean on_slider_press(GtkWidget *, GdkEventButton *e, gpointer) {
  Popup *p = g_popup;
  if (!p || e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
  p->dragging = true;
  if (e->window && !display_lost())
    gdk_seat_grab(gdk_display_get_default_seat(gdk_window_get_display(e->window)), e->window,
                  GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, reinterpret_cast<GdkEvent *>(e), nullptr, nullptr);
  return FALSE;
}

gboolean on_slider_release(GtkWidget *, GdkEventButton *e, gpointer) {
  Popup *p = g_popup;
  if (!p || e->button != 1 || !p->dragging) return FALSE;
  p->dragging = false;
  popup_grab(p->win);
  if (!p->last.empty() && p->hooks.commit) p->hooks.commit(p->last.c_str(), false, p->hooks.data);
  return FALSE;
}

// Up and Page Up move the slider up (right), Down and Page Down down, as
// on a vertical slider: the other way round from GTK's horizontal one.
bool slider_key(Popup *p, guint key) {
  GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(p->child));
  double by = 0;
  switch (key) {
    case GDK_KEY_Up: case GDK_KEY_KP_Up: by = 1; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: by = -1; break;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: by = gtk_adjustment_get_page_increment(adj); break;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: by = -gtk_adjustment_get_page_increment(adj); break;
    default: return false;
  }
  gtk_range_set_value(GTK_RANGE(p->child), gtk_adjustment_get_value(adj) + by);
  return true;
}

// ---- list popups

void list_show_selected(Popup *p) {
  GtkWidget *view = gtk_widget_get_parent(p->child);
  GtkWidget *scroll = view ? gtk_widget_get_parent(view) : nullptr;
  if (scroll && GTK_IS_SCROLLED_WINDOW(scroll) && p->list.selected >= 0) {
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll));
    const double top = p->list.selected * p->list.item_h, page = gtk_adjustment_get_page_size(adj);
    const double at = gtk_adjustment_get_value(adj);
    if (top < at) gtk_adjustment_set_value(adj, top);
    else if (top + p->list.item_h > at + page) gtk_adjustment_set_value(adj, top + p->list.item_h - page);
  }
  gtk_widget_queue_draw(p->child);
}

gboolean on_list_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  Popup *p = g_popup;
  if (!p || p->child != w) return FALSE;
  const int width = gtk_widget_get_allocated_width(w), ih = p->list.item_h;
  GdkRectangle clip{0, 0, width, 0};
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return TRUE;
  const ListColours c = list_colours();
  set_colour(cr, c.list);
  cairo_paint(cr);
  PangoLayout *layout = gtk_widget_create_pango_layout(w, nullptr);
  const int first = std::max(clip.y / ih, 0);
  const int last = std::min((clip.y + clip.height) / ih, static_cast<int>(p->list.items.size()) - 1);
  for (int i = first; i <= last; ++i) {
    const bool sel = i == p->list.selected;
    // A drawn sample fills its whole item first.
    if (sel || p->list.paint) {
      set_colour(cr, sel ? c.sel : c.sample);
      cairo_rectangle(cr, 0, i * ih, width, ih);
      cairo_fill(cr);
    }
    cairo_save(cr);
    if (p->list.paint) {
      p->list.paint(cr, layout, i, 0, i * ih, width, ih, sel, p->hooks.data);
    } else {
      pango_layout_set_text(layout, p->list.items[static_cast<size_t>(i)].c_str(), -1);
      int th = 0;
      pango_layout_get_pixel_size(layout, nullptr, &th);
      set_colour(cr, sel ? c.sel_text : c.text);
      cairo_move_to(cr, 2, i * ih + (ih - th) / 2);
      pango_cairo_show_layout(cr, layout);
    }
    cairo_restore(cr);
  }
  g_object_unref(layout);
  return TRUE;
}

// The item under a point of the list, -1 for none.
int list_item_at(Popup *p, GtkWidget *w, double x, double y) {
  const int i = y < 0 ? -1 : static_cast<int>(y) / std::max(p->list.item_h, 1);
  if (x < 0 || x >= gtk_widget_get_allocated_width(w) || i >= static_cast<int>(p->list.items.size())) return -1;
  return i;
}

// Item i taken: the popup closes and the editor commits it.
void list_take(Popup *p, int i) {
  PopupHooks h = p->hooks;
  prop_popup_close();
  if (h.commit) h.commit(std::to_string(i).c_str(), true, h.data);
}

// A click on an item takes it and closes the popup.
gboolean on_list_press(GtkWidget *w, GdkEventButton *e, gpointer) {
  Popup *p = g_popup;
  if (!p || p->child != w || e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
  const int i = list_item_at(p, w, e->x, e->y);
  if (i < 0) return FALSE;
  list_take(p, i);
  return TRUE;
}

// A press begun on the editor and dragged into the list: the first motion
// with the button held starts tracking, once per list, as if pressed there;
// the selection follows the pointer and the release takes the item under
// it. Released off the items, nothing is taken and the list stays open.
gboolean on_list_motion(GtkWidget *w, GdkEventMotion *e, gpointer) {
  Popup *p = g_popup;
  if (!p || p->child != w || !(e->state & GDK_BUTTON1_MASK)) return FALSE;
  if (!p->list_tracking) {
    if (p->list_tracked) return FALSE;
    p->list_tracking = p->list_tracked = true;
  }
  const int i = list_item_at(p, w, e->x, e->y);
  if (i >= 0 && i != p->list.selected) {
    p->list.selected = i;
    list_show_selected(p);
  }
  return TRUE;
}

gboolean on_list_release(GtkWidget *w, GdkEventButton *e, gpointer) {
  Popup *p = g_popup;
  if (!p || p->child != w || e->button != 1 || !p->list_tracking) return FALSE;
  p->list_tracking = false;
  const int i = list_item_at(p, w, e->x, e->y);
  if (i >= 0) list_take(p, i);
  return TRUE;
}

// Up and Left, Down and Right move the selection, shown in the editor at
// once; Enter takes it.
bool list_key(Popup *p, guint key) {
  int dir = 0;
  switch (key) {
    case GDK_KEY_Up: case GDK_KEY_KP_Up: case GDK_KEY_Left: case GDK_KEY_KP_Left: dir = -1; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: case GDK_KEY_Right: case GDK_KEY_KP_Right: dir = 1; break;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: {
      PopupHooks h = p->hooks;
      const int sel = p->list.selected;
      prop_popup_close();
      if (sel >= 0 && h.commit) h.commit(std::to_string(sel).c_str(), true, h.data);
      return true;
    }
    default: return false;
  }
  const int n = static_cast<int>(p->list.items.size());
  const int sel = kwo_ps::ListPopupStep(p->list.selected, n, dir);
  if (sel < 0) return true;
  p->list.selected = sel;
  list_show_selected(p);
  if (p->hooks.show) p->hooks.show(std::to_string(sel).c_str(), p->hooks.data);
  return true;
}

// Escape closes a popup. Enter on the slider ends the edit (the editor
// commits and closes); in the text, Enter with or without Control is a line
// break.
gboolean on_popup_key(GtkWidget *, GdkEventKey *e, gpointer) {
  Popup *p = g_popup;
  if (!p) return FALSE;
  if (e->keyval == GDK_KEY_Escape) {
    prop_popup_close();
    return TRUE;
  }
  if (p->kind == Kind::kSlider && !p->dragging && slider_key(p, e->keyval)) return TRUE;
  if (p->kind == Kind::kList) return list_key(p, e->keyval) ? TRUE : FALSE;
  const bool enter = e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_ISO_Enter;
  if (!enter) return FALSE;
  if (p->kind == Kind::kText) {
    if (p->editable)
      gtk_text_buffer_insert_interactive_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->child)), "\n", 1, TRUE);
    return TRUE;
  }
  PopupHooks h = p->hooks;
  std::string text = p->last;
  prop_popup_close();
  if (h.commit) h.commit(text.empty() ? nullptr : text.c_str(), true, h.data);
  return TRUE;
}

// Each change of the text is shown in the editor at once.
void on_text_changed(GtkTextBuffer *, gpointer) {
  Popup *p = g_popup;
  if (!p || p->kind != Kind::kText || !p->hooks.show) return;
  p->hooks.show(text_of(p).c_str(), p->hooks.data);
}

// A popup takes no focus from the window manager: its child is told it has
// the focus, as its keys come through the grab.
void give_focus(GtkWidget *w) {
  gtk_widget_grab_focus(w);
  GdkWindow *gw = gtk_widget_get_window(w);
  if (!gw) return;
  GdkEvent *f = gdk_event_new(GDK_FOCUS_CHANGE);
  f->focus_change.type = GDK_FOCUS_CHANGE;
  f->focus_change.window = GDK_WINDOW(g_object_ref(gw));
  f->focus_change.in = TRUE;
  gdk_event_set_device(f, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gw))));
  gtk_widget_send_focus_change(w, f);
  gdk_event_free(f);
}

// ---- dark colours of the slider and the text popup

// Indices of the colour table.
constexpr int kWindow = 5, kMenu = 4, kMenuText = 7, kWindowText = 8, kMenuHilight = 29, kGrayText = 17,
              kBtnText = 18, kEditable = 32;

GtkCssProvider *g_dark_css = nullptr;

// The rules of the classes below, from the colour table in force: the
// slider has the editors' text colour on the editable-text background;
// the text popup, no widget of the program's, has the button text on the
// window colour; the text's own context menu has the menu colours, its
// highlighted item the menu highlight, its insensitive items the gray text.
void load_dark_css() {
  if (!g_dark_css) {
    g_dark_css = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(g_dark_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  }
  const std::string edit = dark_css_rgb(kEditable), text = dark_css_rgb(kWindowText), gray = dark_css_rgb(kGrayText),
                    window = dark_css_rgb(kWindow), btext = dark_css_rgb(kBtnText), menu = dark_css_rgb(kMenu),
                    mtext = dark_css_rgb(kMenuText), hilight = dark_css_rgb(kMenuHilight);
  const std::string css =
      "window.kwo-dark-slider, window.kwo-dark-slider scale { background-color: " + edit + "; color: " + text +
      "; }\n"
      "window.kwo-dark-slider scale:disabled { color: " + gray + "; }\n"
      "window.kwo-dark-text, window.kwo-dark-text textview, window.kwo-dark-text textview text { background-color: " +
      window + "; color: " + btext + "; }\n"
      "window.kwo-dark-text textview:disabled text { color: " + gray + "; }\n"
      "window.kwo-dark-menu, menu.kwo-dark-menu, .kwo-dark-menu menuitem { background-color: " + menu + "; color: " +
      mtext + "; }\n"
      ".kwo-dark-menu menuitem label, .kwo-dark-menu menuitem arrow { color: " + mtext + "; }\n"
      ".kwo-dark-menu menuitem:hover { background-color: " + hilight + "; }\n"
      ".kwo-dark-menu menuitem:disabled, .kwo-dark-menu menuitem:disabled label { color: " + gray + "; }\n";
  gtk_css_provider_load_from_data(g_dark_css, css.c_str(), -1, nullptr);
}

void dark_class(GtkWidget *w, const char *cls) {
  if (!KWO_DarkModeIsOn()) return;
  load_dark_css();
  gtk_style_context_add_class(gtk_widget_get_style_context(w), cls);
}

// The context menu closed: the popup takes the pointer and keys back.
void on_text_menu_done(GtkMenuShell *, gpointer) {
  if (g_popup && g_popup->kind == Kind::kText) popup_grab(g_popup->win);
}

// The text view's own context menu ("EditPopupMenu") in the menu colours.
void on_text_menu(GtkTextView *, GtkWidget *popup, gpointer) {
  if (!GTK_IS_MENU(popup)) return;
  g_signal_connect_after(popup, "deactivate", G_CALLBACK(on_text_menu_done), nullptr);
  GtkWidget *top = gtk_widget_get_toplevel(popup);
  if (GTK_IS_WINDOW(top)) gtk_window_set_title(GTK_WINDOW(top), "EditPopupMenu");
  dark_class(popup, "kwo-dark-menu");
  if (GTK_IS_WINDOW(top)) dark_class(top, "kwo-dark-menu");
}

GtkWidget *popup_window(const char *title, GtkWidget *anchor, int w, int h) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(win), title);
  GtkWidget *top = gtk_widget_get_toplevel(anchor);
  if (GTK_IS_WINDOW(top)) gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(top));
  gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_COMBO);
  gtk_widget_set_size_request(win, w, h);
  gtk_window_set_default_size(GTK_WINDOW(win), w, h);
  gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  int x = 0, y = 0;
  popup_fit(anchor, w, h, &x, &y);
  gtk_window_move(GTK_WINDOW(win), x, y);
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(win, "button-press-event", G_CALLBACK(on_popup_press), nullptr);
  g_signal_connect(win, "key-press-event", G_CALLBACK(on_popup_key), nullptr);
  g_signal_connect(win, "grab-broken-event", G_CALLBACK(on_popup_grab_broken), nullptr);
  return win;
}

bool shown_on_screen(GtkWidget *anchor) { return gtk_widget_get_window(anchor) && !display_lost(); }

// A grab asked for before the server has mapped the window fails: it is
// asked for again once the window is shown.
gboolean on_popup_mapped(GtkWidget *w, GdkEvent *, gpointer) {
  Popup *p = g_popup;
  if (p && p->win == w && !p->dragging) {
    popup_grab(w);
    give_focus(p->child);
    if (p->kind == Kind::kList) list_show_selected(p);
  }
  return FALSE;
}

// The editor of a slider or text popup went off the screen (its base
// unmapped or hidden): the popup has lost its place and goes too, never
// left holding the pointer and keys.
void on_anchor_unmap(GtkWidget *w, gpointer) {
  if (g_popup && g_popup->anchor == w) prop_popup_close();
}

void watch_anchor(Popup *p, GtkWidget *anchor) {
  p->anchor = anchor;
  g_object_add_weak_pointer(G_OBJECT(anchor), reinterpret_cast<gpointer *>(&p->anchor));
  p->anchor_unmap = g_signal_connect(anchor, "unmap", G_CALLBACK(on_anchor_unmap), nullptr);
}

void unwatch_anchor(Popup *p) {
  if (!p->anchor) return;
  g_signal_handler_disconnect(p->anchor, p->anchor_unmap);
  g_object_remove_weak_pointer(G_OBJECT(p->anchor), reinterpret_cast<gpointer *>(&p->anchor));
  p->anchor = nullptr;
}

// A popup's one border line: a plain pixel of ours, and not the theme's
// frame line inside it, which would take two pixels of the content.
GtkWidget *border_frame() {
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "kwo-framed");
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
  return frame;
}

void open(Popup *p) {
  g_popup = p;
  g_signal_connect(p->win, "map-event", G_CALLBACK(on_popup_mapped), nullptr);
  gtk_widget_show_all(p->win);
  popup_grab(p->win);
  give_focus(p->child);
}

}  // namespace

Rgb palette(int index) {
  const uint32_t v = KWO_DarkModeSysColor(index);  // 0x00BBGGRR
  return Rgb{(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0};
}

ListColours list_colours() {
  if (!KWO_DarkModeIsOn()) return ListColours{{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0.0, 0.47, 0.84}, {1, 1, 1}};
  constexpr int kWindowText = 8, kHighlight = 13, kHighlightText = 14, kList = 31, kEditable = 32;
  return ListColours{palette(kList), palette(kEditable), palette(kWindowText), palette(kHighlight),
                     palette(kHighlightText)};
}

void set_colour(cairo_t *cr, const Rgb &c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

bool widget_screen_rect(GtkWidget *w, GdkRectangle *r) {
  GdkWindow *gw = gtk_widget_get_window(w);
  if (!gw) return false;
  GtkAllocation al;
  gtk_widget_get_allocation(w, &al);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  if (!gtk_widget_get_has_window(w)) ox += al.x, oy += al.y;
  *r = GdkRectangle{ox, oy, al.width, al.height};
  return true;
}

void popup_fit(GtkWidget *anchor, int w, int h, int *x, int *y) {
  GdkRectangle r{0, 0, 0, 0};
  widget_screen_rect(anchor, &r);
  KWO_WinPropPopupFit(r.x, r.y, r.width, r.height, w, h, x, y);
}

void popup_grab(GtkWidget *win) {
  GdkWindow *gw = gtk_widget_get_window(win);
  if (!gw || display_lost()) return;
  gdk_seat_grab(gdk_display_get_default_seat(gdk_window_get_display(gw)), gw, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr,
                nullptr, nullptr, nullptr);
}

bool number_popup_open(GtkWidget *anchor, KWO_ULONG sheet, KWO_LONG comp, KWO_LONG row, const PopupHooks &hooks) {
  prop_popup_close();
  KWO_PS_SLIDER s{};
  if (!shown_on_screen(anchor) || !KWO_WinPropSheetSlider(sheet, comp, row, &s)) return false;
  const int h = std::max(gtk_widget_get_allocated_height(anchor), 1);
  const int w = KWO_WinPropNumberPopupWidth(gtk_widget_get_allocated_width(anchor));
  Popup *p = new Popup();
  p->kind = Kind::kSlider, p->hooks = hooks, p->sheet = sheet, p->comp = comp, p->row = row;
  p->win = popup_window("NumberPopup", anchor, w, h);
  dark_class(p->win, "kwo-dark-slider");
  const double hi = static_cast<double>(std::max(s.hi, s.lo));
  GtkAdjustment *adj = gtk_adjustment_new(static_cast<double>(s.pos), static_cast<double>(s.lo), hi, 1,
                                          static_cast<double>(s.page), 0);
  p->child = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adj);
  gtk_scale_set_draw_value(GTK_SCALE(p->child), FALSE);
  gtk_range_set_round_digits(GTK_RANGE(p->child), 0);
  gtk_widget_set_name(p->child, "NumberPopupTrackbar");
  // The presenter's slider style: it fits a cell's height.
  gtk_style_context_add_class(gtk_widget_get_style_context(p->child), "kwo-ctl");
  g_signal_connect(p->child, "value-changed", G_CALLBACK(on_slider_changed), nullptr);
  g_signal_connect(p->child, "button-press-event", G_CALLBACK(on_slider_press), nullptr);
  g_signal_connect(p->child, "button-release-event", G_CALLBACK(on_slider_release), nullptr);
  gtk_container_add(GTK_CONTAINER(p->win), p->child);
  watch_anchor(p, anchor);
  open(p);
  return true;
}

bool edit_popup_open(GtkWidget *anchor, GtkWidget *font_of, const char *text, bool editable, const PopupHooks &hooks) {
  prop_popup_close();
  if (!shown_on_screen(anchor)) return false;
  // The in-place edit's font measures the popup.
  PangoContext *pc = gtk_widget_get_pango_context(font_of);
  PangoFontMetrics *m = pango_context_get_metrics(pc, pango_context_get_font_description(pc), nullptr);
  const int avg = std::max(PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m)), 1);
  const int line = std::max(PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)), 1);
  pango_font_metrics_unref(m);
  int w = 0, h = 0;
  kwo_ps::EditPopupSize(avg, line, gtk_widget_get_allocated_width(anchor), &w, &h);
  Popup *p = new Popup();
  p->kind = Kind::kText, p->hooks = hooks, p->editable = editable;
  p->win = popup_window("EditPopup", anchor, w, h);
  dark_class(p->win, "kwo-dark-text");
  GtkWidget *frame = border_frame();
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  p->child = gtk_text_view_new();
  gtk_widget_set_name(p->child, "EditPopupText");
  gtk_style_context_add_class(gtk_widget_get_style_context(scroll), "kwo-ctl");
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(p->child), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(p->child), editable);
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->child));
  gtk_text_buffer_set_text(b, text ? text : "", -1);
  g_signal_connect(b, "changed", G_CALLBACK(on_text_changed), nullptr);
  g_signal_connect(p->child, "populate-popup", G_CALLBACK(on_text_menu), nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), p->child);
  gtk_container_add(GTK_CONTAINER(frame), scroll);
  gtk_container_add(GTK_CONTAINER(p->win), frame);
  watch_anchor(p, anchor);
  open(p);
  return true;
}

bool list_popup_open(GtkWidget *anchor, const ListPopupSpec &spec, const PopupHooks &hooks) {
  prop_popup_close();
  GdkRectangle er{0, 0, 0, 0};
  if (!shown_on_screen(anchor) || spec.items.empty() || !widget_screen_rect(anchor, &er)) return false;
  PangoContext *pc = gtk_widget_get_pango_context(anchor);
  PangoFontMetrics *m = pango_context_get_metrics(pc, pango_context_get_font_description(pc), nullptr);
  const int avg = std::max(PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m)), 1);
  pango_font_metrics_unref(m);
  const int count = static_cast<int>(spec.items.size());
  constexpr int kBorder = 2;  // the frame's two lines
  const KWO_PS_LIST_GEOM g{er.width, avg, spec.content_w, spec.item_h, count, KWO_WinSystemMetric(KWO_SM_CXVSCROLL),
                           KWO_WinSystemMetric(KWO_SM_CYHSCROLL), kBorder};
  KWO_PS_LIST_PLACE pl{};
  KWO_WinPropListPopupPlace(&g, er.x, er.y, er.width, er.height, spec.shown, &pl);
  // Only the item list scrolls sideways; a drawn list clips its samples.
  const bool hbar = pl.hbar && !spec.paint;
  Popup *p = new Popup();
  p->kind = Kind::kList, p->hooks = hooks, p->list = spec;
  p->win = popup_window(spec.title, anchor, pl.w, pl.h);
  gtk_window_move(GTK_WINDOW(p->win), pl.x, pl.y);
  GtkWidget *frame = border_frame();
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  const bool vbar = count > pl.shown;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), hbar ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                 vbar ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_NONE);
  gtk_style_context_add_class(gtk_widget_get_style_context(scroll), "kwo-ctl");
  p->child = gtk_drawing_area_new();
  gtk_widget_set_name(p->child, (std::string(spec.title) + "List").c_str());
  gtk_widget_set_can_focus(p->child, TRUE);
  gtk_widget_add_events(p->child, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(p->child, "draw", G_CALLBACK(on_list_draw), nullptr);
  g_signal_connect(p->child, "button-press-event", G_CALLBACK(on_list_press), nullptr);
  g_signal_connect(p->child, "motion-notify-event", G_CALLBACK(on_list_motion), nullptr);
  g_signal_connect(p->child, "button-release-event", G_CALLBACK(on_list_release), nullptr);
  // A list whose items all show and fit needs no scroll bar.
  if (vbar || hbar) {
    gtk_widget_set_size_request(p->child, hbar ? pl.extent : -1, spec.item_h * count);  // the scrolled size
    gtk_container_add(GTK_CONTAINER(scroll), p->child);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
  } else {
    gtk_widget_destroy(scroll);
    gtk_container_add(GTK_CONTAINER(frame), p->child);
  }
  gtk_container_add(GTK_CONTAINER(p->win), frame);
  open(p);
  list_show_selected(p);
  return true;
}

bool prop_popup_open_for(void *data) { return g_popup && g_popup->hooks.data == data; }

void prop_popup_follow(void *data, const char *text, int item) {
  Popup *p = g_popup;
  if (!p || p->hooks.data != data) return;
  if (p->kind == Kind::kSlider) {
    KWO_PS_SLIDER s{};
    if (!KWO_WinPropSheetSlider(p->sheet, p->comp, p->row, &s)) {
      prop_popup_close();  // no longer a number with a range
      return;
    }
    GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(p->child));
    g_signal_handlers_block_by_func(p->child, reinterpret_cast<gpointer>(on_slider_changed), nullptr);
    gtk_adjustment_configure(adj, static_cast<double>(s.pos), static_cast<double>(s.lo),
                             static_cast<double>(std::max(s.hi, s.lo)), 1, static_cast<double>(s.page), 0);
    g_signal_handlers_unblock_by_func(p->child, reinterpret_cast<gpointer>(on_slider_changed), nullptr);
    p->last = text ? text : "";
  } else if (p->kind == Kind::kText && text && text_of(p) != text) {
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->child));
    g_signal_handlers_block_by_func(b, reinterpret_cast<gpointer>(on_text_changed), nullptr);
    gtk_text_buffer_set_text(b, text, -1);
    g_signal_handlers_unblock_by_func(b, reinterpret_cast<gpointer>(on_text_changed), nullptr);
  } else if (p->kind == Kind::kList && item != p->list.selected) {
    p->list.selected = item < static_cast<int>(p->list.items.size()) ? item : -1;
    list_show_selected(p);
  }
}

// A closing text popup commits its text, however it closes.
void prop_popup_close() {
  Popup *p = g_popup;
  if (!p) return;
  g_popup = nullptr;
  unwatch_anchor(p);
  std::string text;
  if (p->kind == Kind::kText) text = text_of(p);
  if (!display_lost()) {
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    gtk_widget_destroy(p->win);
  }
  if (p->kind == Kind::kText && p->editable && p->hooks.commit) p->hooks.commit(text.c_str(), false, p->hooks.data);
  if (p->hooks.closed) p->hooks.closed(p->hooks.data);
  delete p;
}

}  // namespace kg
