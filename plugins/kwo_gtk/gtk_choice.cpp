// Lists, droplists, comboboxes and tabs, and their signals as actions.
// Each widget has one piece that shows its values (the list, the box, the
// tabs' notebook); whenever the model reports the widget changed, that
// piece is set again from the model with our handlers quiet. A notice that
// comes while one of our handlers is sending waits until the send is done.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gtk_int.h"
#include "wintoolkit/gview_choice.h"
#include "wintoolkit/wtk_tabs.h"

namespace kg {

namespace {

struct Piece {
  Shown *s = nullptr;
  GtkWidget *view = nullptr;   // GtkTreeView, GtkComboBoxText or GtkNotebook
  GtkWidget *entry = nullptr;  // an editable combobox's entry
  int sending = 0;             // inside our own send
  bool dirty = false;          // a notice came meanwhile
  bool syncing = false;        // setting the view from the model
  int top = -1;                // list: the top line last shown
  guint later = 0;             // tab: a read of the pages waiting for the loop
  guint32 press_time = 0;      // list: the last press that counted as a click
  double press_x = 0, press_y = 0;
  bool pressed = false;
};

// The press that GDK will follow with a double press (within the double
// click time and distance of the one before): it is no click of its own,
// the double click is.
bool starts_double(Piece *p, const GdkEventButton *e) {
  GtkSettings *st = gtk_widget_get_settings(p->view);
  gint time = 400, distance = 5;
  g_object_get(st, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance, nullptr);
  const bool second = p->pressed && e->time - p->press_time <= static_cast<guint32>(time) &&
                      std::abs(e->x - p->press_x) <= distance && std::abs(e->y - p->press_y) <= distance;
  p->pressed = !second;
  p->press_time = e->time;
  p->press_x = e->x;
  p->press_y = e->y;
  return second;
}

// The piece of each widget, by widget id.
std::unordered_map<KWO_ULONG, Piece *> g_pieces;

Piece *piece_of(KWO_ULONG widget) {
  auto it = g_pieces.find(widget);
  return it == g_pieces.end() ? nullptr : it->second;
}

void sync(Piece *p);

// The piece goes before its GTK widgets: none of their signals may reach it.
void drop_piece(Piece *p) {
  if (p->view) {
    g_signal_handlers_disconnect_by_data(p->view, p);
    if (GTK_IS_TREE_VIEW(p->view)) {
      g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->view)), p);
      g_signal_handlers_disconnect_by_data(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(p->view)), p);
    }
  }
  if (p->entry) g_signal_handlers_disconnect_by_data(p->entry, p);
  if (p->later) g_source_remove(p->later);
  g_pieces.erase(p->s->widget);
  delete p;
}

// Sends an action from one of our handlers, then shows what the model made
// of it (the notices that came meanwhile waited).
void send_from(Piece *p, const KWO_GUI_ACTION &a) {
  const KWO_ULONG widget = p->s->widget;
  ++p->sending;
  send(a);
  if (piece_of(widget) != p) return;  // gone meanwhile
  if (--p->sending == 0) {
    p->dirty = false;
    sync(p);
  }
}

void notice(Piece *p) {
  if (p->sending) p->dirty = true;
  else sync(p);
}

// Text as GTK takes it: bytes that are no UTF-8 become replacement
// characters, and the text ends at a NUL.
std::string shown_text(const char *t, size_t len) {
  if (!t) return std::string();
  len = strnlen(t, len);
  gchar *v = g_utf8_make_valid(t, static_cast<gssize>(len));
  std::string out(v);
  g_free(v);
  return out;
}

// The item texts of the widget.
std::vector<std::string> items_of(KWO_WINDOW h) {
  std::vector<std::string> out;
  const int n = KWO_GuiViewItemCount(h);
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    KWO_MEMINT len = 0;
    const char *t = KWO_GuiViewItem(h, i, &len);
    out.push_back(shown_text(t, static_cast<size_t>(len)));
  }
  return out;
}

// ---- Lists ----

bool store_differs(GtkTreeModel *m, const std::vector<std::string> &items) {
  if (gtk_tree_model_iter_n_children(m, nullptr) != static_cast<int>(items.size())) return true;
  GtkTreeIter it;
  bool ok = gtk_tree_model_get_iter_first(m, &it);
  for (const std::string &item : items) {
    gchar *t = nullptr;
    gtk_tree_model_get(m, &it, 0, &t, -1);
    const bool same = t && item == t;
    g_free(t);
    if (!ok || !same) return true;
    ok = gtk_tree_model_iter_next(m, &it);
  }
  return false;
}

void sync_list(Piece *p) {
  GtkTreeView *tv = GTK_TREE_VIEW(p->view);
  const KWO_WINDOW h = p->s->handle;
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(tv));
  const std::vector<std::string> items = items_of(h);
  if (store_differs(GTK_TREE_MODEL(store), items)) {
    gtk_list_store_clear(store);
    for (const std::string &item : items) gtk_list_store_insert_with_values(store, nullptr, -1, 0, item.c_str(), -1);
    p->top = -1;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(tv);
  gtk_tree_selection_set_mode(sel, KWO_GuiViewListMultiple(h) ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
  std::vector<KWO_LONG> chosen(items.size() + 1);
  const int n = KWO_GuiViewListSelect(h, chosen.data(), static_cast<int>(chosen.size()));
  gtk_tree_selection_unselect_all(sel);
  for (int i = 0; i < n && i < static_cast<int>(chosen.size()); ++i) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(static_cast<int>(chosen[static_cast<size_t>(i)]), -1);
    gtk_tree_selection_select_path(sel, path);
    gtk_tree_path_free(path);
  }
  const int top = KWO_GuiViewListTop(h);
  if (top != p->top && top >= 0 && top < static_cast<int>(items.size())) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(top, -1);
    gtk_tree_view_scroll_to_cell(tv, path, nullptr, TRUE, 0.0f, 0.0f);
    gtk_tree_path_free(path);
    p->top = top;
  }
}

gboolean on_list_press(GtkWidget *w, GdkEventButton *e, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  GtkTreeView *tv = GTK_TREE_VIEW(w);
  if (e->window != gtk_tree_view_get_bin_window(tv)) return FALSE;  // scroll bars and the like
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_2BUTTON_PRESS) return TRUE;
  gtk_widget_grab_focus(w);
  if (e->button == 3) {
    KWO_GUI_ACTION a = action(KWO_GA_CONTEXT_CLICK, p->s->widget, p->s->handle);
    a.x = static_cast<int>(e->x);
    a.y = static_cast<int>(e->y);
    send_from(p, a);
    return TRUE;
  }
  if (e->button != 1) return TRUE;
  if (e->type == GDK_BUTTON_PRESS && starts_double(p, e)) return TRUE;
  if (e->type == GDK_2BUTTON_PRESS) p->pressed = false;
  GtkTreePath *path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(tv, static_cast<int>(e->x), static_cast<int>(e->y), &path, nullptr, nullptr,
                                     nullptr))
    return TRUE;  // below the last item: nothing is current
  const int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  KWO_GUI_ACTION a = action(e->type == GDK_2BUTTON_PRESS ? KWO_GA_DOUBLE_CLICK : KWO_GA_CLICK, p->s->widget,
                            p->s->handle);
  a.index = index;
  a.x = static_cast<int>(e->x);
  a.y = static_cast<int>(e->y);
  a.button = 1;
  a.modifiers = modifiers_of(e->state);
  send_from(p, a);
  return TRUE;  // the model selects, never GTK
}

// Up and Down choose the item next to the first one selected, as a click.
gboolean on_list_key(GtkWidget *w, GdkEventKey *e, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  const int step = e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up       ? -1
                   : e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down ? 1
                                                                               : 0;
  if (!step) return FALSE;
  const int count = KWO_GuiViewItemCount(p->s->handle);
  KWO_LONG first = -1;
  KWO_GuiViewListSelect(p->s->handle, &first, 1);
  const int index = first < 0 ? 0 : static_cast<int>(first) + step;
  if (index >= 0 && index < count) {
    KWO_GUI_ACTION a = action(KWO_GA_CLICK, p->s->widget, p->s->handle);
    a.index = index;
    a.modifiers = modifiers_of(e->state) & ~KWO_GA_MOD_CTRL;
    send_from(p, a);
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(w), path, nullptr, FALSE, 0.0f, 0.0f);
    gtk_tree_path_free(path);
  }
  return TRUE;
}

// GTK's own changes of the selection (keys it handles) are undone.
void on_list_selection(GtkTreeSelection *, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  if (!p->syncing) notice(p);
}

// Test entry (see on_log_allocate): a list's vertical scroll, in pixels.
void log_list_scroll(GtkAdjustment *a, gpointer data) {
  const Piece *p = static_cast<Piece *>(data);
  if (FILE *f = std::fopen(g_getenv("KWO_GTK_CHOICE_LOG"), "a")) {
    std::fprintf(f, "scroll %llu %g\n", static_cast<unsigned long long>(p->s->handle), gtk_adjustment_get_value(a));
    std::fclose(f);
  }
}

void make_list(Shown *s, Piece *p) {
  GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget *tv = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tv), FALSE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tv), FALSE);
  // Each row is exactly the model's row, whatever height Pango gives the
  // text: the cell has a fixed height and no padding, and the view's style
  // (kwo-list) adds no separator, focus line or expander room.
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  gtk_cell_renderer_set_padding(cell, 2, 0);
  gtk_cell_renderer_set_fixed_size(cell, -1, std::max(KWO_GuiViewListRowHeight(s->handle), 1));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tv), -1, nullptr, cell, "text", 0, nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(tv), "kwo-list");
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), tv);
  scrollbar_fit(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(sw)));
  scrollbar_fit(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(sw)));
  style_widget(s, tv);
  p->view = tv;
  g_signal_connect(tv, "button-press-event", G_CALLBACK(on_list_press), p);
  g_signal_connect(tv, "key-press-event", G_CALLBACK(on_list_key), p);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(tv)), "changed", G_CALLBACK(on_list_selection), p);
  if (g_getenv("KWO_GTK_CHOICE_LOG"))
    g_signal_connect(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tv)), "value-changed", G_CALLBACK(log_list_scroll), p);
  gtk_widget_show_all(sw);
  s->outer = sw;
  s->control = tv;
  tag(tv, s);
}

// ---- Droplists and comboboxes ----

// The frame's height: the box's window is as tall as its dropped list, the
// closed box as tall as the frame.
int frame_height(const Shown *box) {
  const Shown *f = shown(box->parent);
  return f ? f->h : box->h;
}

// The closed box: as tall as the model has it (beside its title), or as
// GTK wants it, and never below GTK's minimum, within the frame.
int box_height(const Shown *s, GtkWidget *cb) {
  int min = 0, natural = 0;
  gtk_widget_get_preferred_height(cb, &min, &natural);
  const int model = KWO_GuiViewDropBoxHeight(s->handle);
  return std::max(1, std::min(frame_height(s), model > 0 ? std::max(model, min) : natural));
}

// The closed box is placed again once its items and chosen item are set:
// GTK's height of it follows the item it shows, and with no minimum height
// from the style sheet a box measured empty is only as tall as its borders.
void place_box(Shown *s, GtkWidget *cb, int width) { place_move(s->outer, cb, 0, 0, width, box_height(s, cb)); }

void sync_box(Piece *p) {
  GtkComboBox *cb = GTK_COMBO_BOX(p->view);
  const KWO_WINDOW h = p->s->handle;
  const std::vector<std::string> items = items_of(h);
  const bool refill = store_differs(gtk_combo_box_get_model(cb), items);
  if (refill) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(cb));
    for (const std::string &item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cb), item.c_str());
  }
  if (p->entry) {
    // The edit field shows the model's text; the caret stays when it does.
    char buffer[4096];
    const std::string text = shown_text(KWO_GuiViewComboText(h, buffer, sizeof buffer), sizeof buffer);
    if (text != gtk_entry_get_text(GTK_ENTRY(p->entry))) gtk_entry_set_text(GTK_ENTRY(p->entry), text.c_str());
  } else if (gtk_combo_box_get_active(cb) != KWO_GuiViewDropSelect(h)) {
    gtk_combo_box_set_active(cb, KWO_GuiViewDropSelect(h));
  }
  if (refill) place_box(p->s, p->view, p->s->w);
}

void on_box_changed(GtkComboBox *cb, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  if (p->syncing) return;
  const int index = gtk_combo_box_get_active(cb);
  if (index < 0) return;  // typing into an editable one: its entry reports
  KWO_GUI_ACTION a = action(KWO_GA_ITEM_CHOSEN, p->s->widget, p->s->handle);
  a.index = index;
  send_from(p, a);
}

void on_entry_changed(GtkEditable *e, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  if (p->syncing || gtk_combo_box_get_active(GTK_COMBO_BOX(p->view)) >= 0) return;  // an item's text
  KWO_GUI_ACTION a = action(KWO_GA_ITEM_CHOSEN, p->s->widget, p->s->handle);
  a.index = -1;
  a.text = gtk_entry_get_text(GTK_ENTRY(e));
  send_from(p, a);
}

void on_entry_activate(GtkEntry *, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  KWO_GUI_ACTION a = action(KWO_GA_KEY, p->s->widget, p->s->handle);
  a.text = "Return";
  a.flag = 1;
  send_from(p, a);
}

gboolean on_entry_focus_out(GtkWidget *, GdkEventFocus *, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  send_from(p, action(KWO_GA_FOCUS_OUT, p->s->widget, p->s->handle));
  return FALSE;
}

// A combobox's list dropping and closing are arrow clicks for the model
// (flag 1, 0). The close is sent once the loop turns: GTK closes the list
// before it reports the item chosen in it, and the model takes the choice
// made while the list was open as the one the close reports.
gboolean send_close(gpointer data) {
  const KWO_ULONG widget = static_cast<KWO_ULONG>(reinterpret_cast<uintptr_t>(data));
  if (Piece *p = display_lost() ? nullptr : piece_of(widget)) send_from(p, action(KWO_GA_CLICK, p->s->widget, p->s->handle));
  return G_SOURCE_REMOVE;
}

void on_popup_shown(GObject *cb, GParamSpec *, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  gboolean shown_now = FALSE;
  g_object_get(cb, "popup-shown", &shown_now, nullptr);
  if (!shown_now) {
    g_idle_add(send_close, reinterpret_cast<gpointer>(static_cast<uintptr_t>(p->s->widget)));
    return;
  }
  KWO_GUI_ACTION a = action(KWO_GA_CLICK, p->s->widget, p->s->handle);
  a.flag = 1;
  send_from(p, a);
}

void box_moved(Shown *s, const KWO_VWINDOW *v) {
  if (Piece *p = piece_of(s->widget)) place_box(s, p->view, v->w);
}

void make_box(Shown *s, Piece *p) {
  const bool editable = s->type == KWO_WIDGET_COMBOBOX && KWO_GuiViewComboEditable(s->handle);
  GtkWidget *cb = editable ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
  p->view = cb;
  if (editable) {
    p->entry = gtk_bin_get_child(GTK_BIN(cb));
    style_widget(s, p->entry);
    g_signal_connect(p->entry, "changed", G_CALLBACK(on_entry_changed), p);
    g_signal_connect(p->entry, "activate", G_CALLBACK(on_entry_activate), p);
    g_signal_connect(p->entry, "focus-out-event", G_CALLBACK(on_entry_focus_out), p);
  }
  style_widget(s, cb);
  g_signal_connect(cb, "changed", G_CALLBACK(on_box_changed), p);
  if (s->type == KWO_WIDGET_COMBOBOX) g_signal_connect(cb, "notify::popup-shown", G_CALLBACK(on_popup_shown), p);
  s->outer = place_new();
  gtk_widget_show_all(cb);  // measured once shown
  place_put(s->outer, cb, 0, 0, s->w, box_height(s, cb));
  s->control = cb;
  tag(cb, s);
  // The widget's main window (the frame) takes the focus in its box.
  if (Shown *frame = shown(s->parent)) frame->control = cb;
}

// ---- Tabs ----

GtkWidget *tab_label(const char *text, int location) {
  GtkWidget *l = clip_label_new();
  gtk_label_set_text(GTK_LABEL(l), text);
  if (location == 2) gtk_label_set_angle(GTK_LABEL(l), 90);
  if (location == 3) gtk_label_set_angle(GTK_LABEL(l), 270);
  gtk_widget_show(l);
  return l;
}

// Each tab takes the model's room: its item's length along the strip and
// one row across it, at most cap_len and cap_row (the strip's edge is the
// style sheet's).
void size_tab_labels(GtkNotebook *nb, KWO_WINDOW h, int location, int cap_len, int cap_row) {
  const int row = std::min(KWO_GuiViewTabRowHeight(h), cap_row);
  for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
    GtkWidget *l = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
    if (!GTK_IS_LABEL(l)) continue;
    const int len = std::min(KWO_GuiViewTabItemLength(h, i), cap_len);
    if (location == 2 || location == 3) clip_label_set_size(l, row, len, true);
    else clip_label_set_size(l, len, row, true);
  }
}

// The tabs as large as the model has them, as far as the notebook can hold
// them in its rectangle: when they do not fit along the strip it scrolls
// them, and what still does not fit (a tab longer than the whole strip, a
// strip wider than the tab) is cut, so that GTK never shares out less than
// its tabs need.
void fit_tabs(Piece *p, int location, bool multiline) {
  GtkNotebook *nb = GTK_NOTEBOOK(p->view);
  const KWO_WINDOW h = p->s->handle;
  const bool side = location == 2 || location == 3;
  const int along = side ? p->s->h : p->s->w, across = side ? p->s->w : p->s->h;
  int total = 2 * KWO_WinTabStripEdge(), widest = 0;
  for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
    const int len = KWO_GuiViewTabItemLength(h, i);
    total += len;
    widest = std::max(widest, len);
  }
  gtk_notebook_set_scrollable(nb, multiline || total > along);
  int cap_len = widest, cap_row = KWO_GuiViewTabRowHeight(h);
  // GTK measures only a widget that is shown.
  const bool hidden = !gtk_widget_get_visible(p->view);
  if (hidden) gtk_widget_show(p->view);
  for (int pass = 0; pass < 3; ++pass) {
    size_tab_labels(nb, h, location, cap_len, cap_row);
    int min_w = 0, min_h = 0, nat = 0;
    gtk_widget_get_preferred_width(p->view, &min_w, &nat);
    gtk_widget_get_preferred_height(p->view, &min_h, &nat);
    const int over_along = (side ? min_h : min_w) - along, over_across = (side ? min_w : min_h) - across;
    if (over_along <= 0 && over_across <= 0) break;
    if (over_along > 0) cap_len = std::max(0, cap_len - over_along);
    if (over_across > 0) cap_row = std::max(0, cap_row - over_across);
  }
  if (hidden) gtk_widget_hide(p->view);
}

void sync_tabs(Piece *p) {
  GtkNotebook *nb = GTK_NOTEBOOK(p->view);
  const KWO_WINDOW h = p->s->handle;
  const int location = KWO_GuiViewTabLocation(h);
  static const GtkPositionType kPos[4] = {GTK_POS_TOP, GTK_POS_BOTTOM, GTK_POS_LEFT, GTK_POS_RIGHT};
  gtk_notebook_set_tab_pos(nb, kPos[location]);
  const int count = KWO_GuiViewTabCount(h);
  while (gtk_notebook_get_n_pages(nb) > count) gtk_notebook_remove_page(nb, -1);
  while (gtk_notebook_get_n_pages(nb) < count) {
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_show(page);
    gtk_notebook_append_page(nb, page, tab_label("", location));
  }
  for (int i = 0; i < count; ++i) {
    char buffer[512];
    const std::string text = shown_text(KWO_GuiViewTabText(h, i, buffer, sizeof buffer), sizeof buffer);
    GtkWidget *page = gtk_notebook_get_nth_page(nb, i);
    GtkWidget *l = gtk_notebook_get_tab_label(nb, page);
    if (!GTK_IS_LABEL(l)) continue;
    if (text != gtk_label_get_text(GTK_LABEL(l))) gtk_label_set_text(GTK_LABEL(l), text.c_str());
    gtk_label_set_angle(GTK_LABEL(l), location == 2 ? 90 : location == 3 ? 270 : 0);
  }
  fit_tabs(p, location, KWO_GuiViewTabMultiline(h) != 0);
  const int current = KWO_GuiViewTabCurrent(h);
  if (current >= 0 && gtk_notebook_get_current_page(nb) != current) gtk_notebook_set_current_page(nb, current);
}

// A tab chosen on the screen is a click for the model, which switches.
void on_switch_page(GtkNotebook *nb, GtkWidget *, guint index, gpointer data) {
  Piece *p = static_cast<Piece *>(data);
  if (p->syncing) return;
  g_signal_stop_emission_by_name(nb, "switch-page");
  KWO_GUI_ACTION a = action(KWO_GA_CLICK, p->s->widget, p->s->handle);
  a.index = static_cast<int>(index);
  send_from(p, a);
}

const AreaOps kPieceOps = {
    [](Shown *s, const KWO_VWINDOW *) {
      if (Piece *p = piece_of(s->widget)) notice(p);
    },
    nullptr, nullptr,
    [](Shown *s) {
      Piece *p = piece_of(s->widget);
      if (!p || p->s != s) return;
      // The frame that took its focus widget from the piece keeps its own.
      if (Shown *frame = shown(s->parent); frame && frame->control == p->view) frame->control = frame->outer;
      drop_piece(p);
    }};

const AreaOps kBoxOps = {kPieceOps.changed, nullptr, box_moved, kPieceOps.destroyed};

// The tab control: a new size may hold more or fewer of the tabs.
const AreaOps kTabOps = {kPieceOps.changed, nullptr, kPieceOps.changed, kPieceOps.destroyed};

// A frame's or tab's main window: its notices go to the widget's piece.
const AreaOps kFrameOps = {kPieceOps.changed, nullptr, nullptr, nullptr};

// A droplist's or combobox's frame with FRAME: its border, the title and
// box inside it.
const AreaOps kBorderFrameOps = {kPieceOps.changed, nullptr, [](Shown *s, const KWO_VWINDOW *v) { frame_border(s, v); },
                                 nullptr};

// The droplist's title.
const AreaOps kTitleOps = {
    [](Shown *s, const KWO_VWINDOW *v) {
      gtk_label_set_text(GTK_LABEL(s->control), shown_text(v->title, v->title ? std::strlen(v->title) : 0).c_str());
    },
    nullptr, nullptr, nullptr};

// Test entry (see on_log_allocate): what the GTK widget shows after each
// read of the model, as "state WIDGET ITEMS | CHOSEN | TEXT": a list's
// items and selected rows, a box's items, active item and entry text, a
// tab's labels and current page.
void log_state(Piece *p) {
  const char *name = g_getenv("KWO_GTK_CHOICE_LOG");
  FILE *f = name ? std::fopen(name, "a") : nullptr;
  if (!f) return;
  std::string items, chosen, text;
  auto add = [](std::string &to, const std::string &what) { to += (to.empty() ? "" : ",") + what; };
  if (GTK_IS_TREE_VIEW(p->view) || GTK_IS_COMBO_BOX(p->view)) {
    GtkTreeModel *m = GTK_IS_TREE_VIEW(p->view) ? gtk_tree_view_get_model(GTK_TREE_VIEW(p->view))
                                                : gtk_combo_box_get_model(GTK_COMBO_BOX(p->view));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar *t = nullptr;
      gtk_tree_model_get(m, &it, 0, &t, -1);
      add(items, t ? t : "");
      g_free(t);
    }
  }
  if (GTK_IS_TREE_VIEW(p->view)) {
    GList *rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->view)), nullptr);
    for (GList *r = rows; r; r = r->next)
      add(chosen, std::to_string(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(r->data))[0]));
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  } else if (GTK_IS_COMBO_BOX(p->view)) {
    chosen = std::to_string(gtk_combo_box_get_active(GTK_COMBO_BOX(p->view)));
    if (p->entry) text = gtk_entry_get_text(GTK_ENTRY(p->entry));
  } else if (GTK_IS_NOTEBOOK(p->view)) {
    GtkNotebook *nb = GTK_NOTEBOOK(p->view);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget *l = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
      add(items, GTK_IS_LABEL(l) ? gtk_label_get_text(GTK_LABEL(l)) : "");
    }
    chosen = std::to_string(gtk_notebook_get_current_page(nb));
  }
  std::fprintf(f, "state %lu %s | %s | %s\n", static_cast<unsigned long>(p->s->widget), items.c_str(), chosen.c_str(),
               text.c_str());
  std::fclose(f);
}

void sync(Piece *p) {
  p->syncing = true;
  switch (p->s->type) {
    case KWO_WIDGET_LIST: sync_list(p); break;
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX: sync_box(p); break;
    case KWO_WIDGET_TAB: sync_tabs(p); break;
    default: break;
  }
  p->syncing = false;
  log_state(p);
}

Piece *new_piece(Shown *s) {
  Piece *p = new Piece();
  p->s = s;
  if (Piece *old = piece_of(s->widget)) drop_piece(old);
  g_pieces[s->widget] = p;
  return p;
}

// Test entry: with KWO_GTK_CHOICE_LOG naming a file, every allocation of
// the GTK widgets of these areas is appended to it beside the model's
// rectangle, as "alloc WINDOW ROLE TYPE gtk X Y W H model X Y W H", with
// places in top-level window coordinates for the pointer: the widget's own
// ("at WINDOW X Y W H"), a list's first row ("row WINDOW X Y W H"), a tab's
// labels ("tab WINDOW I X Y W H"), the view of a scroll frame or scrolling
// base ("view WINDOW X Y W H"); a list's vertical scroll is logged as it
// changes ("scroll WINDOW PIXELS").
void log_at(FILE *f, const char *what, KWO_WINDOW h, int i, GtkWidget *w, int x, int y, int width, int height) {
  int tx = 0, ty = 0;
  if (!gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), x, y, &tx, &ty)) return;
  std::fprintf(f, "%s %llu", what, static_cast<unsigned long long>(h));
  if (i >= 0) std::fprintf(f, " %d", i);
  std::fprintf(f, " %d %d %d %d\n", tx, ty, width, height);
}

void on_log_allocate(GtkWidget *w, GdkRectangle *a, gpointer data) {
  const KWO_WINDOW handle = static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(data));
  Shown *s = shown(handle);
  const KWO_VWINDOW *v = KWO_WinVWindowGet(handle);
  const char *name = g_getenv("KWO_GTK_CHOICE_LOG");
  FILE *f = name && s && v ? std::fopen(name, "a") : nullptr;
  if (!f) return;
  std::fprintf(f, "alloc %llu %d %d gtk %d %d %d %d model %d %d %d %d\n", static_cast<unsigned long long>(handle),
               s->role, s->type, a->x, a->y, a->width, a->height, v->x, v->y, v->w, v->h);
  log_at(f, "at", handle, -1, w, 0, 0, a->width, a->height);
  if (GTK_IS_SCROLLED_WINDOW(w)) {
    GtkWidget *tv = gtk_bin_get_child(GTK_BIN(w));
    if (GTK_IS_TREE_VIEW(tv) && gtk_widget_get_realized(tv)) {
      GdkRectangle r{};
      GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
      gtk_tree_view_get_background_area(GTK_TREE_VIEW(tv), path, gtk_tree_view_get_column(GTK_TREE_VIEW(tv), 0), &r);
      gtk_tree_path_free(path);
      int bx = 0, by = 0;
      gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(tv), r.x, r.y, &bx, &by);
      log_at(f, "row", handle, -1, tv, bx, by, r.width, r.height);
    }
  }
  if (GTK_IS_NOTEBOOK(w)) {
    GtkNotebook *nb = GTK_NOTEBOOK(w);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget *l = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
      if (l && gtk_widget_get_mapped(l))
        log_at(f, "tab", handle, i, l, 0, 0, gtk_widget_get_allocated_width(l), gtk_widget_get_allocated_height(l));
    }
  }
  if (s->place && s->place != w && s->place != s->outer)
    log_at(f, "view", handle, -1, s->place, 0, 0, gtk_widget_get_allocated_width(s->place),
           gtk_widget_get_allocated_height(s->place));
  std::fclose(f);
}

}  // namespace

void choice_log_allocations(Shown *s, GtkWidget *w) {
  if (g_getenv("KWO_GTK_CHOICE_LOG"))
    g_signal_connect_after(w, "size-allocate", G_CALLBACK(on_log_allocate),
                           reinterpret_cast<gpointer>(static_cast<uintptr_t>(s->handle)));
}

// The tab control: a notebook whose pages stay empty (the model's pages lie
// in the page container above it).
void make_tabs(Shown *s) {
  GtkWidget *nb = gtk_notebook_new();
  gtk_notebook_set_show_border(GTK_NOTEBOOK(nb), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(nb), "kwo-tabs");
  style_widget(s, nb);
  Piece *p = new_piece(s);
  p->view = nb;
  s->outer = s->control = nb;
  // The tab's main window takes the focus in its tabs.
  if (Shown *frame = shown(s->parent)) frame->control = nb;
  g_signal_connect(nb, "switch-page", G_CALLBACK(on_switch_page), p);
  s->ops = &kTabOps;
  choice_log_allocations(s, nb);
  sync(p);
}

bool choice_make(Shown *s, const KWO_VWINDOW *v) {
  switch (s->type) {
    case KWO_WIDGET_LIST: {
      if (s->role != KWO_GV_MAIN) return false;
      Piece *p = new_piece(s);
      make_list(s, p);
      s->ops = &kPieceOps;
      choice_log_allocations(s, s->outer);
      sync(p);
      return true;
    }
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
      if (s->role == KWO_GV_MAIN) {
        s->outer = s->place = s->control = place_new();
        s->ops = &kFrameOps;
        if (frame_border(s, v)) s->ops = &kBorderFrameOps;
        choice_log_allocations(s, s->outer);
        return true;
      }
      if (s->role == KWO_GV_DROP_TITLE) {
        GtkWidget *l = gtk_label_new(nullptr);
        gtk_label_set_text(GTK_LABEL(l), shown_text(v->title, v->title ? std::strlen(v->title) : 0).c_str());
        gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
        style_widget(s, l);
        gtk_widget_show(l);
        s->outer = s->control = l;
        s->ops = &kTitleOps;
        choice_log_allocations(s, l);
        return true;
      }
      if (s->role == KWO_GV_DROP_BOX) {
        Piece *p = new_piece(s);
        make_box(s, p);
        s->ops = &kBoxOps;
        choice_log_allocations(s, s->outer);
        sync(p);
        return true;
      }
      return false;
    case KWO_WIDGET_TAB:
      // The tab's frame is a place holding the tab control, which shows
      // the notebook's tabs and border, and over it the page container on
      // the display rectangle, where the pages lie.
      if (s->role == KWO_GV_MAIN) {
        s->outer = s->place = s->control = place_new();
        s->ops = &kFrameOps;
        choice_log_allocations(s, s->outer);
        return true;
      }
      if (s->role != KWO_GV_INNER) return false;
      make_tabs(s);
      return true;
    default: return false;
  }
}

// Pages are told while the model still makes or destroys them: the tabs are
// read again once the loop turns.
void tab_page_changed(KWO_ULONG tab) {
  Piece *p = piece_of(tab);
  if (!p || p->later) return;
  p->later = g_idle_add(
      [](gpointer data) -> gboolean {
        Piece *q = piece_of(static_cast<KWO_ULONG>(reinterpret_cast<uintptr_t>(data)));
        if (q) {
          q->later = 0;
          if (!display_lost()) notice(q);
        }
        return G_SOURCE_REMOVE;
      },
      reinterpret_cast<gpointer>(static_cast<uintptr_t>(tab)));
}

}  // namespace kg
