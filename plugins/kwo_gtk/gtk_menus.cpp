// Menus, popups and tooltips, accelerators and Tab navigation.
//
// Menus are built from the model's menu records each time the model says
// one changed (a signature of what they show keeps an unchanged bar as it
// is); an entry chosen becomes KWO_GA_MENU_COMMAND with its command id.
// Keys reach the model's accelerator tables and Tab navigation before GTK's
// own handling; the focus follows the model.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gtk_int.h"
#include "wintoolkit/gview_menus.h"

namespace kg {

namespace {

// ---- Building menus from the model ----

// What a leaf entry sends when chosen: the command id to the widget whose
// rules route it (the top-level base for a bar, the menu base or menu
// button for a popup). A check entry goes back to the model's mark.
struct Entry {
  KWO_ULONG target = 0;
  KWO_ULONG command = 0;
  bool checked = false;
};

void on_entry_activate(GtkMenuItem *item, gpointer data) {
  const Entry *e = static_cast<const Entry *>(data);
  KWO_GUI_ACTION a = action(KWO_GA_MENU_COMMAND, e->target, 0);
  a.index = static_cast<KWO_INT>(e->command);
  if (GTK_IS_CHECK_MENU_ITEM(item) &&
      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != static_cast<gboolean>(e->checked)) {
    // GTK toggled the mark itself; the model decides and reports it.
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_entry_activate), data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_entry_activate), data);
  }
  send(a);
}

void free_entry(gpointer data, GClosure *) { delete static_cast<Entry *>(data); }

// The label part of an entry's text: what comes before the tab that leads
// the accelerator.
std::string label_part(const std::string &text) {
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? text : text.substr(0, tab);
}

GdkModifierType gdk_modifiers(int mods) {
  int m = 0;
  if (mods & KWO_GA_MOD_SHIFT) m |= GDK_SHIFT_MASK;
  if (mods & KWO_GA_MOD_CTRL) m |= GDK_CONTROL_MASK;
  if (mods & KWO_GA_MOD_ALT) m |= GDK_MOD1_MASK;
  return static_cast<GdkModifierType>(m);
}

GdkPixbuf *entry_image(const KWO_WIN_MENU_ITEM &it) {
  int w = 0, h = 0;
  const unsigned char *px = KWO_GuiViewMenuItemImage(&it, &w, &h);
  if (!px || w <= 0 || h <= 0) return nullptr;
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  guchar *dst = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * stride, px + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
  return pb;
}

void fill_menu(GtkWidget *shell, const KWO_WIN_MENU *m, KWO_ULONG target, int depth);

// One GTK entry of a model entry: plain text (never markup or mnemonics),
// the accelerator shown by the accel label only, an image before the text.
GtkWidget *make_entry(const KWO_WIN_MENU_ITEM &it, KWO_ULONG target, int depth) {
  if (it.separator) return gtk_separator_menu_item_new();
  const bool check = !it.submenu && KWO_GuiViewMenuItemCheckable(&it);
  GtkWidget *mi = check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  if (GdkPixbuf *pb = entry_image(it)) {
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pb), FALSE, FALSE, 0);
    g_object_unref(pb);
  }
  const std::string text = label_part(it.text);
  if (!it.bitmap || !text.empty()) {
    GtkWidget *label = gtk_accel_label_new("");
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), mi);
    int mods = 0;
    if (const char *key = KWO_GuiViewMenuItemAccel(&it, &mods)) {
      const guint keyval = gdk_keyval_from_name(key);
      if (keyval != GDK_KEY_VoidSymbol) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, gdk_modifiers(mods));
    }
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(mi), box);
  if (check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), it.checked);
  gtk_widget_set_sensitive(mi, !(it.greyed || it.disabled));
  if (it.submenu) {
    const KWO_WIN_MENU *sub = KWO_WinMenuGet(it.submenu);
    // A chain of menus is bounded: the model never nests one in itself.
    if (sub && depth < 64) {
      GtkWidget *menu = gtk_menu_new();
      fill_menu(menu, sub, target, depth + 1);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), menu);
    }
  } else {
    Entry *e = new Entry();
    e->target = target;
    e->command = it.command;
    e->checked = it.checked;
    g_signal_connect_data(mi, "activate", G_CALLBACK(on_entry_activate), e, free_entry, GConnectFlags(0));
  }
  return mi;
}

void fill_menu(GtkWidget *shell, const KWO_WIN_MENU *m, KWO_ULONG target, int depth) {
  for (const auto &it : m->items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), make_entry(it, target, depth));
}

// What a menu shows, as text: equal signatures show the same.
void describe(std::string &out, const KWO_WIN_MENU *m, int depth) {
  if (!m || depth > 64) return;
  out += '[';
  for (const auto &it : m->items) {
    int mods = 0, w = 0, h = 0;
    const char *key = KWO_GuiViewMenuItemAccel(&it, &mods);
    const unsigned char *px = KWO_GuiViewMenuItemImage(&it, &w, &h);
    out += it.separator ? "S" : "I";
    out += std::to_string(it.command) + ',' + std::to_string(it.text.size()) + ':' + it.text;
    out += std::to_string((it.greyed ? 1 : 0) | (it.disabled ? 2 : 0) | (it.checked ? 4 : 0) | (it.bitmap ? 8 : 0) |
                          (KWO_GuiViewMenuItemCheckable(&it) ? 16 : 0));
    out += std::string(",") + (key ? key : "") + std::to_string(mods);
    if (px) out += "i" + std::to_string(w) + "x" + std::to_string(h) + ":" + std::string(reinterpret_cast<const char *>(px), static_cast<size_t>(w) * h * 4);
    if (it.submenu) describe(out, KWO_WinMenuGet(it.submenu), depth + 1);
    out += ';';
  }
  out += ']';
}

// ---- Menu bars ----

// Each row of a menu bar the model wraps is a GtkMenuBar of its own, all
// in one place above the client place, each at exactly the model's row
// rectangle: the client starts where the model says, and GTK's own sizes
// of the entries never widen the frame.
struct Bar {
  GtkWidget *place = nullptr;
  std::vector<GtkWidget *> rows;
  int row_h = 0, width = 0;
  std::string signature;
};
std::unordered_map<KWO_WINDOW, Bar> g_bars;

// The rows follow the frame's width.
void bar_width(Bar &b, int width) {
  if (width == b.width) return;
  b.width = width;
  for (size_t r = 0; r < b.rows.size(); ++r)
    place_move(b.place, b.rows[r], 0, static_cast<int>(r) * b.row_h, std::max(width, 1), b.row_h);
}

GtkCssProvider *g_bar_css = nullptr;

void bar_style() {
  if (g_bar_css) return;
  g_bar_css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(g_bar_css,
                                  "menubar.kwo-menubar { padding: 0; margin: 0; border-width: 0; min-height: 0; }\n"
                                  "menubar.kwo-menubar > menuitem { padding-top: 0; padding-bottom: 0; "
                                  "margin: 0; min-height: 0; }\n",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(g_bar_css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void on_bar_box_destroy(GtkWidget *box, gpointer data) {
  const KWO_WINDOW frame = static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(data));
  auto it = g_bars.find(frame);
  if (it != g_bars.end() && it->second.place == box) g_bars.erase(it);
}

// ---- Popups ----

gboolean destroy_later(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// An entry is activated after its menu deactivates: the menu goes once the
// loop turns.
void on_popup_deactivate(GtkMenuShell *menu, gpointer) {
  g_idle_add(destroy_later, g_object_ref(menu));
}

// The GTK widget whose window an owner's client coordinates count in.
GtkWidget *client_of(Shown *s) {
  if (!s) return nullptr;
  if (s->parent == 0) return s->place;
  return s->control ? s->control : s->outer;
}

// ---- Focus ----

// The widget record a GTK widget shows, looking up its parents.
Shown *shown_above(GtkWidget *w) {
  for (; w; w = gtk_widget_get_parent(w))
    if (Shown *s = shown_of(w)) return s;
  return nullptr;
}

// The GTK focus moves to w without its focus signals reaching anyone: the
// model has moved its focus already.
void quiet_grab(GtkWidget *w) {
  GtkWidget *top = gtk_widget_get_toplevel(w);
  GtkWidget *old = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  if (old == w) return;
  const guint in = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
  const guint out = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET);
  const GSignalMatchType by_id = G_SIGNAL_MATCH_ID;
  if (old) g_signal_handlers_block_matched(old, by_id, out, 0, nullptr, nullptr, nullptr);
  g_signal_handlers_block_matched(w, by_id, in, 0, nullptr, nullptr, nullptr);
  if (!gtk_widget_get_can_focus(w)) gtk_widget_set_can_focus(w, TRUE);
  gtk_widget_grab_focus(w);
  g_signal_handlers_unblock_matched(w, by_id, in, 0, nullptr, nullptr, nullptr);
  if (old) g_signal_handlers_unblock_matched(old, by_id, out, 0, nullptr, nullptr, nullptr);
}

void follow_focus(Shown *s, const KWO_VWINDOW *v) {
  if (!(v->state & KWO_VW_FOCUSED) || s->parent == 0 || KWO_GuiViewFocusWindow() != s->handle) return;
  GtkWidget *w = s->control ? s->control : s->outer;
  // A window not yet mapped takes the focus as its frame's focus widget.
  if (w && gtk_widget_get_visible(w) && gtk_widget_is_toplevel(gtk_widget_get_toplevel(w))) quiet_grab(w);
}

// ---- Tooltips ----

// The custom tip: the title line bold (escaped, so never read as markup),
// the body plain, wrapped at the base's tooltip width.
GtkWidget *tip_box(const char *title, const char *body, int wrap_width) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  if (title && *title) {
    GtkWidget *t = gtk_label_new(nullptr);
    gchar *esc = g_markup_escape_text(title, -1);
    gchar *markup = g_strconcat("<b>", esc, "</b>", nullptr);
    gtk_label_set_markup(GTK_LABEL(t), markup);
    g_free(markup);
    g_free(esc);
    gtk_label_set_xalign(GTK_LABEL(t), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), t, FALSE, FALSE, 0);
  }
  GtkWidget *b = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(b), body);
  gtk_label_set_xalign(GTK_LABEL(b), 0.0f);
  if (wrap_width > 0) {
    PangoLayout *layout = gtk_widget_create_pango_layout(b, body);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    if (w > wrap_width) {
      // Exactly the tooltip width: a wrapping label asks for no more than
      // its size request when its own width is one character.
      gtk_label_set_line_wrap(GTK_LABEL(b), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(b), PANGO_WRAP_WORD_CHAR);
      gtk_label_set_max_width_chars(GTK_LABEL(b), 1);
      gtk_widget_set_size_request(b, wrap_width, -1);
    }
  }
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  return box;
}

gboolean on_query_tooltip(GtkWidget *w, gint, gint, gboolean, GtkTooltip *tip, gpointer) {
  Shown *s = shown_above(w);
  if (!s) return FALSE;
  char title[128];
  int wrap = 0;
  const char *body = KWO_GuiViewTooltip(s->handle, title, static_cast<int>(sizeof title), &wrap);
  if (!body) return FALSE;
  // The tip is made again only when its text changed.
  std::string key = std::string(title) + '\n' + body + '\n' + std::to_string(wrap);
  auto *cached = static_cast<std::string *>(g_object_get_data(G_OBJECT(w), "kwo-tip-text"));
  GtkWidget *box = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(w), "kwo-tip-box"));
  if (!box || !cached || *cached != key) {
    box = tip_box(title, body, wrap);
    g_object_set_data_full(G_OBJECT(w), "kwo-tip-box", g_object_ref_sink(box), g_object_unref);
    g_object_set_data_full(G_OBJECT(w), "kwo-tip-text", new std::string(key),
                           [](gpointer p) { delete static_cast<std::string *>(p); });
  }
  gtk_tooltip_set_custom(tip, box);
  return TRUE;
}

void follow_tooltip(Shown *s) {
  if (s->parent == 0 || s->role != KWO_GV_MAIN) return;
  GtkWidget *w = s->control ? s->control : s->outer;
  if (!w) return;
  char title[2];
  int wrap = 0;
  const bool has = KWO_GuiViewTooltip(s->handle, title, static_cast<int>(sizeof title), &wrap) != nullptr;
  if (has && !g_object_get_data(G_OBJECT(w), "kwo-tip")) {
    g_object_set_data(G_OBJECT(w), "kwo-tip", GINT_TO_POINTER(1));
    g_signal_connect(w, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
  }
  if (static_cast<bool>(gtk_widget_get_has_tooltip(w)) != has) gtk_widget_set_has_tooltip(w, has);
}

// ---- Keys ----

bool is_tab(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// The widget a key in the frame goes to: the one GTK's focus is in (the
// user may have clicked it), else the model's choice.
KWO_ULONG key_target(Shown *top) {
  GtkWidget *f = GTK_IS_WINDOW(top->outer) ? gtk_window_get_focus(GTK_WINDOW(top->outer)) : nullptr;
  if (Shown *s = shown_above(f))
    if (s->widget && s != top) return s->widget;
  return KWO_GuiViewKeyTarget(top->handle);
}

}  // namespace

bool menus_make(Shown *s, const KWO_VWINDOW *) {
  // Popup windows of the model (the tooltip window, drop lists) are shown
  // by the GTK widgets that own them: nothing of their own on the screen.
  s->outer = nullptr;
  return false;
}

void menus_attach_bar(Shown *top, GtkWidget *box) {
  const KWO_WINDOW frame = top->handle;
  const KWO_WIN_MENU *m = KWO_WinMenuGet(KWO_GuiViewMenuBar(frame));
  std::vector<int> row_of(m ? m->items.size() + 1 : 1, 0);
  int row_h = 0;
  const int rows = m ? KWO_GuiViewMenuBarRows(frame, row_of.data(), static_cast<int>(row_of.size()), &row_h) : 0;
  std::string sig;
  if (m && rows > 0) {
    sig = std::to_string(rows) + "x" + std::to_string(row_h) + ":";
    for (int r : row_of) sig += std::to_string(r) + ",";
    describe(sig, m, 0);
  }
  auto it = g_bars.find(frame);
  if (it != g_bars.end() && it->second.signature == sig) {
    bar_width(it->second, top->w);
    return;
  }
  if (it != g_bars.end()) {
    GtkWidget *old = it->second.place;
    g_bars.erase(it);
    gtk_widget_destroy(old);
  }
  if (sig.empty()) return;
  bar_style();
  Bar bar;
  bar.signature = sig;
  bar.row_h = row_h;
  bar.width = std::max(top->w, 1);
  bar.place = place_new();
  gtk_widget_set_size_request(bar.place, -1, rows * row_h);
  for (int r = 0; r < rows; ++r) {
    GtkWidget *mb = gtk_menu_bar_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(mb), "kwo-menubar");
    place_put(bar.place, mb, 0, r * row_h, bar.width, row_h);
    bar.rows.push_back(mb);
  }
  // Entries go to the row the model wrapped them into; a separator goes
  // with the entry after it. Entries are counted as the bar's buttons are.
  size_t button = 0;
  for (const auto &e : m->items) {
    const int r = std::min(std::max(row_of[std::min(button, row_of.size() - 1)], 0), rows - 1);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar.rows[static_cast<size_t>(r)]), make_entry(e, top->widget, 0));
    if (!e.separator) ++button;
  }
  gtk_box_pack_start(GTK_BOX(box), bar.place, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar.place, 0);
  g_signal_connect(bar.place, "destroy", G_CALLBACK(on_bar_box_destroy),
                   reinterpret_cast<gpointer>(static_cast<uintptr_t>(frame)));
  GtkWidget *shown_place = bar.place;
  g_bars[frame] = std::move(bar);
  gtk_widget_show_all(shown_place);
}

bool menus_key(Shown *top, GdkEventKey *e) {
  if (e->type != GDK_KEY_PRESS) return false;
  const KWO_ULONG target = key_target(top);
  if (!target) return false;
  const bool tab = is_tab(e->keyval);
  KWO_GUI_ACTION a = action(KWO_GA_KEY, target, 0);
  a.text = tab ? (e->keyval == GDK_KEY_ISO_Left_Tab ? "ISO_Left_Tab" : "Tab") : gdk_keyval_name(e->keyval);
  a.flag = 1;
  a.modifiers = modifiers_of(e->state);
  // Tab mode of the widget decides; without it GTK's own chain moves on.
  if (tab) return send(a) != 0;
  if (!a.text || !KWO_GuiViewIsAccelerator(target, a.text, a.modifiers)) return false;
  // A widget of a type without rules takes no key: the base takes it then.
  if (!send(a) && target != top->widget) {
    a.widget = top->widget;
    send(a);
  }
  return true;
}

void menus_popup(const KWO_GUI_POPUP_REQUEST *request) {
  if (display_lost()) return;  // nothing is shown, nothing chosen
  KWO_WINDOW owner_window = 0;
  const KWO_WIN_MENU *m = KWO_WinMenuGet(KWO_GuiViewPopupMenu(request, &owner_window));
  GtkWidget *owner = client_of(shown(owner_window));
  if (!m || !owner || !gtk_widget_get_realized(owner)) return;
  GdkWindow *gw = gtk_widget_get_window(owner);
  if (!gw) return;
  GdkRectangle r = {request->x, request->y, 1, 1};
  if (!gtk_widget_get_has_window(owner)) {
    GtkAllocation al;
    gtk_widget_get_allocation(owner, &al);
    r.x += al.x;
    r.y += al.y;
  }
  GtkWidget *menu = gtk_menu_new();
  fill_menu(menu, m, request->menu, 0);
  gtk_menu_attach_to_widget(GTK_MENU(menu), owner, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  gtk_widget_show_all(menu);
  // The request comes from the interpreter, outside any event: the menu
  // takes its grab with the pointer of the display's seat.
  GdkEvent *trigger = gtk_get_current_event();
  if (!trigger) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gw));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gw))));
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

void menus_button_clicked(Shown *button) {
  // The model asks for the pull-down below the button (menus_popup).
  KWO_GUI_ACTION a = action(KWO_GA_PRESS, button->widget, 0);
  a.button = 1;
  send(a);
}

void menus_follow(Shown *s, const KWO_VWINDOW *v) {
  if (!s || !v || !s->outer) return;
  follow_tooltip(s);
  follow_focus(s, v);
}

}  // namespace kg
