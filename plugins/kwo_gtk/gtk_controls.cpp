// Controls: the GTK widgets of buttons, labels, sliders and texts, and their
// signals as actions. Edits, toggles and slider moves are not applied here:
// each handler tells the model, which applies its rules and reports the
// widget changed; refresh() then sets the GTK widget from the model with
// our handlers blocked. Lists, droplists, comboboxes and tabs go to the
// choice area, scroll frames to the scroll area.
#include <cstdint>
#include <cstring>
#include <string>

#include "gtk_int.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/gview_controls.h"

namespace kg {

namespace {

struct Ctl {
  KWO_GUI_CONTROL_VIEW view{};
  GtkWidget *widget = nullptr;     // the one whose signals we take (button, scale, entry, text view)
  GtkWidget *label = nullptr;      // labels: the GtkLabel
  GtkWidget *image = nullptr;      // bitmap buttons
  GtkWidget *off = nullptr;        // radio buttons: the unshown partner that is active when ours is not
  GtkTextBuffer *buffer = nullptr;  // text views
  bool double_pending = false;     // a double click's second release counts in the model
  bool slider_down = false;
  // Texts: the model's selection last shown; GTK's own caret moves stand
  // until the model's selection changes.
  size_t shown_start = SIZE_MAX, shown_end = SIZE_MAX;
  int refreshing = 0;
};

// The model's window style bits for scroll bars.
constexpr KWO_ULONG kStyleVScroll = 0x00200000u, kStyleHScroll = 0x00100000u;

Ctl *ctl_of(Shown *s) { return s ? static_cast<Ctl *>(s->data) : nullptr; }

// Every handler of ours is connected with the Shown record as its data.
void block(Shown *s, bool on) {
  Ctl *c = ctl_of(s);
  auto one = [&](gpointer instance) {
    if (!instance) return;
    if (on) g_signal_handlers_block_matched(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
    else g_signal_handlers_unblock_matched(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
  };
  one(c->widget);
  one(c->buffer);
  one(c->off);
  if (s->outer != c->widget) one(s->outer);
}

KWO_GUI_ACTION act(Shown *s, int kind) { return action(kind, 0, s->handle); }

void send_kind(Shown *s, int kind) { send(act(s, kind)); }

// ---- Signals shared by every control ----

gboolean on_crossing(GtkWidget *, GdkEventCrossing *e, gpointer data) {
  if (e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  auto *s = static_cast<Shown *>(data);
  KWO_GUI_ACTION a = act(s, e->type == GDK_ENTER_NOTIFY ? KWO_GA_POINTER_ENTER : KWO_GA_POINTER_LEAVE);
  a.x = static_cast<int>(e->x);
  a.y = static_cast<int>(e->y);
  send(a);
  return FALSE;
}

// Only a change of the model's focus is an action: GTK repeats a widget's
// focus-in when its frame becomes active again, and the model may have
// moved the focus itself (Tab) before GTK follows it.
gboolean on_focus(GtkWidget *, GdkEventFocus *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  const WIDGET_REC *f = KWO_WinFocusWidget();
  const bool focused = f && f->id == s->widget;
  if ((e->in != 0) != focused) send_kind(s, e->in ? KWO_GA_FOCUS_IN : KWO_GA_FOCUS_OUT);
  return FALSE;
}

// An action at the pointer of a button event, the left button's.
void send_pointer(Shown *s, int kind, const GdkEventButton *e) {
  KWO_GUI_ACTION a = act(s, kind);
  a.x = static_cast<int>(e->x);
  a.y = static_cast<int>(e->y);
  a.button = 1;
  a.modifiers = modifiers_of(e->state);
  send(a);
}

// A right click is a context click; answers true when it was one.
bool context_click(Shown *s, GdkEventButton *e) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 3) return false;
  send_pointer(s, KWO_GA_CONTEXT_CLICK, e);
  return true;
}

gboolean on_context_press(GtkWidget *, GdkEventButton *e, gpointer data) {
  return context_click(static_cast<Shown *>(data), e) ? TRUE : FALSE;
}

KWO_GUI_ACTION key_action(Shown *s, GdkEventKey *e) {
  KWO_GUI_ACTION a = act(s, KWO_GA_KEY);
  const char *name = gdk_keyval_name(e->keyval);
  a.text = name ? name : "";
  a.flag = e->type == GDK_KEY_PRESS ? 1 : 0;
  a.modifiers = modifiers_of(e->state);
  return a;
}

void connect_common(Shown *s, GtkWidget *w) {
  gtk_widget_add_events(w, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                               GDK_BUTTON_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_KEY_PRESS_MASK |
                               GDK_KEY_RELEASE_MASK);
  g_signal_connect(w, "enter-notify-event", G_CALLBACK(on_crossing), s);
  g_signal_connect(w, "leave-notify-event", G_CALLBACK(on_crossing), s);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus), s);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus), s);
}

// ---- Buttons ----

bool is_push(const Ctl *c) { return c->view.kind == KWO_GVC_PUSH; }

gboolean on_button_press(GtkWidget *, GdkEventButton *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  Ctl *c = ctl_of(s);
  if (context_click(s, e)) return TRUE;
  if (e->button != 1 || c->view.kind == KWO_GVC_MENU) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) c->double_pending = false;
  else if (e->type == GDK_2BUTTON_PRESS) c->double_pending = is_push(c);
  else return FALSE;
  send_pointer(s, e->type == GDK_2BUTTON_PRESS ? KWO_GA_DOUBLE_CLICK : KWO_GA_PRESS, e);
  return FALSE;
}

gboolean on_button_release(GtkWidget *, GdkEventButton *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  if (e->button != 1 || ctl_of(s)->view.kind == KWO_GVC_MENU) return FALSE;
  send_pointer(s, KWO_GA_RELEASE, e);
  return FALSE;
}

void on_clicked(GtkButton *, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  Ctl *c = ctl_of(s);
  if (c->view.kind == KWO_GVC_MENU) {
    menus_button_clicked(s);
    return;
  }
  if (c->double_pending) {
    // The model counted the second click of a double click at its release.
    c->double_pending = false;
    return;
  }
  send_kind(s, KWO_GA_CLICK);
}

gboolean on_button_key(GtkWidget *, GdkEventKey *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  if (e->type != GDK_KEY_PRESS) return FALSE;
  const KWO_GUI_ACTION a = key_action(s, e);
  // Arrows among radio buttons move the focus in the model; Space with
  // PUSHBUTTON_EVENTS is a press and a release there.
  const bool arrow = e->keyval == GDK_KEY_Left || e->keyval == GDK_KEY_Right || e->keyval == GDK_KEY_Up ||
                     e->keyval == GDK_KEY_Down;
  const Ctl *c = ctl_of(s);
  if (arrow && c->view.kind == KWO_GVC_RADIO) return send(a) ? TRUE : FALSE;
  if (e->keyval == GDK_KEY_space && c->view.press_events && is_push(c)) return send(a) ? TRUE : FALSE;
  if (e->keyval == GDK_KEY_Escape) return send(a) ? TRUE : FALSE;
  return FALSE;
}

// A model bitmap (rows of B, G, R[, A]) as a pixbuf; the colour of the
// lower left pixel is transparent when masked.
GdkPixbuf *pixbuf_of(const KWO_GUI_BITMAP_VIEW &b, bool masked) {
  if (!b.bits || b.width <= 0 || b.height <= 0 || (b.bpp != 24 && b.bpp != 32)) return nullptr;
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.width, b.height);
  if (!p) return nullptr;
  const int step = b.bpp / 8, out_stride = gdk_pixbuf_get_rowstride(p);
  guchar *out = gdk_pixbuf_get_pixels(p);
  auto row_of = [&](int y) { return b.bits + static_cast<size_t>(b.top_down ? y : b.height - 1 - y) * b.stride; };
  const uint8_t *corner = row_of(b.height - 1);
  for (int y = 0; y < b.height; ++y) {
    const uint8_t *in = row_of(y);
    guchar *o = out + static_cast<size_t>(y) * static_cast<size_t>(out_stride);
    for (int x = 0; x < b.width; ++x, in += step, o += 4) {
      o[0] = in[2], o[1] = in[1], o[2] = in[0];
      o[3] = step == 4 ? in[3] : 255;
      if (masked && in[0] == corner[0] && in[1] == corner[1] && in[2] == corner[2]) o[3] = 0;
    }
  }
  return p;
}

void set_button_image(Ctl *c) {
  const bool greyed = c->view.greyed_now && c->view.greyed.bits;
  GdkPixbuf *p = pixbuf_of(greyed ? c->view.greyed : c->view.picture, c->view.masked != 0);
  gtk_image_set_from_pixbuf(GTK_IMAGE(c->image), p);
  if (p) g_object_unref(p);
}

// What a button holds: its bitmap or its text (plain, set at each refresh);
// swapped when the program gives it the other kind of value.
void set_button_child(Ctl *c, GtkWidget *b, bool bitmap) {
  if (GtkWidget *old = gtk_bin_get_child(GTK_BIN(b))) gtk_container_remove(GTK_CONTAINER(b), old);
  c->image = c->label = nullptr;
  GtkStyleContext *sc = gtk_widget_get_style_context(b);
  if (bitmap) {
    c->image = gtk_image_new();
    gtk_widget_set_halign(c->image, GTK_ALIGN_START);
    gtk_widget_set_valign(c->image, GTK_ALIGN_START);
    gtk_style_context_add_class(sc, "kwo-bitmap");
  } else {
    c->label = clip_label_new();
    gtk_style_context_remove_class(sc, "kwo-bitmap");
  }
  GtkWidget *child = bitmap ? c->image : c->label;
  gtk_container_add(GTK_CONTAINER(b), child);
  gtk_widget_show(child);
}

GtkWidget *make_button(Shown *s, Ctl *c) {
  const KWO_GUI_CONTROL_VIEW &m = c->view;
  GtkWidget *b = nullptr;
  if (m.bitmap) {
    b = m.kind == KWO_GVC_PUSH || m.kind == KWO_GVC_MENU ? gtk_button_new() : gtk_toggle_button_new();
  } else if (m.kind == KWO_GVC_RADIO) {
    b = gtk_radio_button_new(nullptr);
    c->off = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(b));
    g_object_ref_sink(c->off);
  } else if (m.kind == KWO_GVC_CHECK) {
    b = gtk_check_button_new();
  } else if (m.kind == KWO_GVC_TOGGLE) {
    b = gtk_toggle_button_new();
  } else {
    b = gtk_button_new();
  }
  set_button_child(c, b, m.bitmap != 0);
  if (m.flat) gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  connect_common(s, b);
  g_signal_connect(b, "button-press-event", G_CALLBACK(on_button_press), s);
  g_signal_connect(b, "button-release-event", G_CALLBACK(on_button_release), s);
  g_signal_connect(b, "key-press-event", G_CALLBACK(on_button_key), s);
  g_signal_connect(b, "clicked", G_CALLBACK(on_clicked), s);
  return b;
}

// ---- Sliders ----

// The thumb at a position of GTK's range (0..10000): flag 1 while dragging.
void send_thumb(Shown *s, double value, int flag) {
  KWO_GUI_ACTION a = act(s, KWO_GA_SLIDER);
  a.index = static_cast<int>(CLAMP(value + 0.5, 0.0, 10000.0));
  a.flag = flag;
  send(a);
}

gboolean on_slider_change(GtkRange *, GtkScrollType, gdouble value, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  Ctl *c = ctl_of(s);
  send_thumb(s, value, c->slider_down ? 1 : 0);
  // While the button is down the thumb follows the pointer; otherwise the
  // model sets it.
  return c->slider_down ? FALSE : TRUE;
}

gboolean on_slider_button(GtkWidget *w, GdkEventButton *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  Ctl *c = ctl_of(s);
  if (context_click(s, e)) return TRUE;
  if (e->button != 1) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) {
    c->slider_down = true;
  } else if (e->type == GDK_BUTTON_RELEASE && c->slider_down) {
    c->slider_down = false;
    send_thumb(s, gtk_range_get_value(GTK_RANGE(w)), 0);
  }
  return FALSE;
}

// The model steps a slider for keys (its increment, a tenth, the ends).
gboolean on_slider_key(GtkWidget *, GdkEventKey *e, gpointer data) {
  switch (e->keyval) {
    case GDK_KEY_Left: case GDK_KEY_Right: case GDK_KEY_Up: case GDK_KEY_Down: case GDK_KEY_Page_Up:
    case GDK_KEY_Page_Down: case GDK_KEY_Home: case GDK_KEY_End: case GDK_KEY_Escape:
      if (e->type == GDK_KEY_PRESS) send(key_action(static_cast<Shown *>(data), e));
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget *make_slider(Shown *s, Ctl *c) {
  GtkWidget *sc = gtk_scale_new_with_range(c->view.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                           0, 10000, 1);
  gtk_scale_set_draw_value(GTK_SCALE(sc), FALSE);
  gtk_range_set_increments(GTK_RANGE(sc), 1, 1000);
  connect_common(s, sc);
  g_signal_connect(sc, "change-value", G_CALLBACK(on_slider_change), s);
  g_signal_connect(sc, "key-press-event", G_CALLBACK(on_slider_key), s);
  g_signal_connect(sc, "key-release-event", G_CALLBACK(on_slider_key), s);
  g_signal_connect(sc, "button-press-event", G_CALLBACK(on_slider_button), s);
  g_signal_connect(sc, "button-release-event", G_CALLBACK(on_slider_button), s);
  return sc;
}

// ---- Texts ----

// The control's text and selection as GTK holds them (character offsets).
std::string gtk_text(Ctl *c, int *sel_start, int *sel_end) {
  if (c->buffer) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(c->buffer, &a, &b);
    gchar *t = gtk_text_buffer_get_text(c->buffer, &a, &b, TRUE);
    std::string out = t ? t : "";
    g_free(t);
    gtk_text_buffer_get_selection_bounds(c->buffer, &a, &b);
    *sel_start = gtk_text_iter_get_offset(&a);
    *sel_end = gtk_text_iter_get_offset(&b);
    if (!gtk_text_buffer_get_has_selection(c->buffer)) {
      GtkTextIter ins;
      gtk_text_buffer_get_iter_at_mark(c->buffer, &ins, gtk_text_buffer_get_insert(c->buffer));
      *sel_start = *sel_end = gtk_text_iter_get_offset(&ins);
    }
    return out;
  }
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(c->widget), sel_start, sel_end))
    *sel_start = *sel_end = gtk_editable_get_position(GTK_EDITABLE(c->widget));
  return gtk_entry_get_text(GTK_ENTRY(c->widget));
}

// Byte offset of a character offset in UTF-8 text (the model's offsets).
int byte_of(const std::string &t, int chars) {
  const char *p = g_utf8_offset_to_pointer(t.c_str(), std::min<glong>(chars, g_utf8_strlen(t.c_str(), -1)));
  return static_cast<int>(p - t.c_str());
}

// Tells the model a selection of characters start..end (or the one GTK
// shows, for -1) as the pointer's.
void send_selection(Shown *s, int start = -1, int end = -1) {
  int a = 0, b = 0;
  const std::string t = gtk_text(ctl_of(s), &a, &b);
  if (start < 0) start = a, end = b;
  KWO_GUI_ACTION sel = act(s, KWO_GA_RELEASE);
  sel.button = 1;
  sel.index = byte_of(t, std::min(start, end));
  sel.width = byte_of(t, std::max(start, end)) - sel.index;
  send(sel);
}

void send_key_name(Shown *s, const char *name) {
  KWO_GUI_ACTION a = act(s, KWO_GA_KEY);
  a.text = name;
  a.flag = 1;
  send(a);
}

void send_text(Shown *s, int kind, const char *text) {
  KWO_GUI_ACTION a = act(s, kind);
  a.text = text;
  send(a);
}

gboolean on_text_key(GtkWidget *, GdkEventKey *e, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  Ctl *c = ctl_of(s);
  const guint k = e->keyval;
  const bool ctrl = (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
  if (e->type == GDK_KEY_PRESS) {
    if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter || k == GDK_KEY_BackSpace || k == GDK_KEY_Delete ||
        k == GDK_KEY_KP_Delete || k == GDK_KEY_Escape) {
      send(key_action(s, e));
      return TRUE;  // the model edits
    }
    // A text that is not editable takes no insert from GTK: typed
    // characters still reach the model (ALL_EVENTS reports them).
    const gunichar u = gdk_keyval_to_unicode(k);
    if (!c->view.editable && !ctrl && u >= 0x20 && u != 0x7f) {
      char buf[8] = {};
      g_unichar_to_utf8(u, buf);
      send_text(s, KWO_GA_TEXT, buf);
      return TRUE;
    }
    return FALSE;
  }
  // Caret keys on release; one that left a selection in GTK (Shift held)
  // tells it as the pointer's, and so does any other key that changed
  // GTK's selection (Ctrl+A).
  const bool caret = k == GDK_KEY_Left || k == GDK_KEY_Right || k == GDK_KEY_Up || k == GDK_KEY_Down ||
                     k == GDK_KEY_Home || k == GDK_KEY_End || k == GDK_KEY_Page_Up || k == GDK_KEY_Page_Down;
  int a = 0, b = 0;
  gtk_text(c, &a, &b);
  const bool told = static_cast<size_t>(a) == c->view.sel_start && static_cast<size_t>(b) == c->view.sel_end;
  if (caret && a == b) send(key_action(s, e));
  else if (!told) send_selection(s);
  return FALSE;
}

gboolean on_text_release(GtkWidget *, GdkEventButton *e, gpointer data) {
  if (e->button == 1) send_selection(static_cast<Shown *>(data));
  return FALSE;
}

// Text GTK wanted to insert (typed, an input method's, dropped) is typed
// into the model instead.
void typed(Shown *s, const gchar *text, gint len) {
  send_text(s, KWO_GA_TEXT, std::string(text, len < 0 ? std::strlen(text) : static_cast<size_t>(len)).c_str());
}

void on_entry_insert(GtkEditable *ed, gchar *text, gint len, gint *position, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  g_signal_stop_emission_by_name(ed, "insert-text");
  typed(s, text, len);
  // GTK puts the caret where this says after the insert: the model's.
  *position = static_cast<gint>(ctl_of(s)->view.sel_end);
}

// The model's refresh changed the buffer: the iterators GTK handed in are
// made valid again (at the caret).
void revalidate(GtkTextBuffer *b, GtkTextIter *i) {
  gtk_text_buffer_get_iter_at_mark(b, i, gtk_text_buffer_get_insert(b));
}

void on_buffer_insert(GtkTextBuffer *b, GtkTextIter *at, gchar *text, gint len, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  g_signal_stop_emission_by_name(b, "insert-text");
  typed(s, text, len);
  revalidate(b, at);
}

// A deletion GTK wants (a word, a drag): the model selects the range and
// deletes it.
void delete_range(Shown *s, int start, int end) {
  send_selection(s, start, end);
  send_key_name(s, "Delete");
}

void on_entry_delete(GtkEditable *ed, gint start, gint end, gpointer data) {
  g_signal_stop_emission_by_name(ed, "delete-text");
  if (end < 0) end = static_cast<gint>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(ed)), -1));
  delete_range(static_cast<Shown *>(data), start, end);
}

void on_buffer_delete(GtkTextBuffer *b, GtkTextIter *from, GtkTextIter *to, gpointer data) {
  g_signal_stop_emission_by_name(b, "delete-range");
  delete_range(static_cast<Shown *>(data), gtk_text_iter_get_offset(from), gtk_text_iter_get_offset(to));
  revalidate(b, from);
  revalidate(b, to);
}

void pasted(GtkClipboard *, const gchar *text, gpointer data) {
  // The control may have gone while the clipboard answered.
  const KWO_WINDOW handle = static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(data));
  if (Shown *s = shown(handle)) send_text(s, KWO_GA_PASTE, text);
}

void on_paste(GtkWidget *w, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  g_signal_stop_emission_by_name(w, "paste-clipboard");
  gtk_clipboard_request_text(gtk_widget_get_clipboard(w, GDK_SELECTION_CLIPBOARD), pasted,
                             reinterpret_cast<gpointer>(static_cast<uintptr_t>(s->handle)));
}

void on_cut(GtkWidget *w, gpointer data) {
  auto *s = static_cast<Shown *>(data);
  g_signal_stop_emission_by_name(w, "cut-clipboard");
  // GTK copies; the model deletes the selection.
  if (GTK_IS_ENTRY(w)) gtk_editable_copy_clipboard(GTK_EDITABLE(w));
  else g_signal_emit_by_name(w, "copy-clipboard");
  send_key_name(s, "Delete");
}

void connect_text(Shown *s, GtkWidget *w) {
  connect_common(s, w);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_text_key), s);
  g_signal_connect(w, "key-release-event", G_CALLBACK(on_text_key), s);
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_context_press), s);
  g_signal_connect(w, "button-release-event", G_CALLBACK(on_text_release), s);
  g_signal_connect(w, "paste-clipboard", G_CALLBACK(on_paste), s);
  g_signal_connect(w, "cut-clipboard", G_CALLBACK(on_cut), s);
}

GtkWidget *make_text(Shown *s, Ctl *c, const KWO_VWINDOW *v) {
  if (c->view.multi_line) {
    GtkWidget *tv = gtk_text_view_new();
    c->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv));
    gtk_text_view_set_editable(GTK_TEXT_VIEW(tv), c->view.editable ? TRUE : FALSE);
    connect_text(s, tv);
    g_signal_connect(c->buffer, "insert-text", G_CALLBACK(on_buffer_insert), s);
    g_signal_connect(c->buffer, "delete-range", G_CALLBACK(on_buffer_delete), s);
    c->widget = tv;
    // Scroll bars as the model's style has them: always there, beside the
    // text rather than over it.
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(sw), FALSE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), (v->style & kStyleHScroll) ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                   (v->style & kStyleVScroll) ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), c->view.sunken ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(sw), tv);
    return sw;
  }
  GtkWidget *e = gtk_entry_new();
  gtk_entry_set_has_frame(GTK_ENTRY(e), c->view.sunken ? TRUE : FALSE);
  gtk_editable_set_editable(GTK_EDITABLE(e), c->view.editable ? TRUE : FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(e), 0);
  connect_text(s, e);
  g_signal_connect(e, "insert-text", G_CALLBACK(on_entry_insert), s);
  g_signal_connect(e, "delete-text", G_CALLBACK(on_entry_delete), s);
  c->widget = e;
  return e;
}

// ---- Labels ----

GtkWidget *make_label(Shown *s, Ctl *c) {
  GtkWidget *l = clip_label_new();
  gtk_label_set_single_line_mode(GTK_LABEL(l), FALSE);
  c->label = l;
  // A label has no window of its own: pointer events come through a box.
  GtkWidget *box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_container_add(GTK_CONTAINER(box), l);
  connect_common(s, box);
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_context_press), s);
  c->widget = box;
  return box;
}

// ---- Refresh from the model ----

// The model's text as GTK takes it: bytes that are not UTF-8 show as
// replacement characters.
std::string shown_text(const char *text, size_t length) {
  if (!text) return std::string();
  gchar *valid = g_utf8_make_valid(text, static_cast<gssize>(length));
  std::string out = valid ? valid : "";
  g_free(valid);
  return out;
}

void set_label_text(GtkWidget *l, const char *text) {
  if (!l || !GTK_IS_LABEL(l)) return;
  const std::string want = shown_text(text, text ? std::strlen(text) : 0);
  const char *now = gtk_label_get_text(GTK_LABEL(l));
  if (want != (now ? now : "")) gtk_label_set_text(GTK_LABEL(l), want.c_str());
}

void set_align(Ctl *c) {
  const float x = c->view.align == 1 ? 0.0f : c->view.align == 2 ? 1.0f : 0.5f;
  if (c->label) {
    gtk_label_set_xalign(GTK_LABEL(c->label), x);
    gtk_label_set_yalign(GTK_LABEL(c->label), 0.5f);
  } else if (c->buffer) {
    gtk_text_view_set_justification(GTK_TEXT_VIEW(c->widget), c->view.align == 1   ? GTK_JUSTIFY_LEFT
                                                              : c->view.align == 2 ? GTK_JUSTIFY_RIGHT
                                                                                   : GTK_JUSTIFY_CENTER);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c->widget), c->view.wrap ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
  } else if (c->view.kind == KWO_GVC_TEXT) {
    gtk_entry_set_alignment(GTK_ENTRY(c->widget), x);
  }
}

void set_text(Ctl *c) {
  const KWO_GUI_CONTROL_VIEW &m = c->view;
  const std::string want = shown_text(m.text, m.text_length);
  int a = 0, b = 0;
  const bool changed = gtk_text(c, &a, &b) != want;
  if (changed) {
    if (c->buffer) gtk_text_buffer_set_text(c->buffer, want.c_str(), static_cast<gint>(want.size()));
    else gtk_entry_set_text(GTK_ENTRY(c->widget), want.c_str());
  }
  if (!changed && m.sel_start == c->shown_start && m.sel_end == c->shown_end) return;
  c->shown_start = m.sel_start;
  c->shown_end = m.sel_end;
  if (c->buffer) {
    GtkTextIter i, j;
    gtk_text_buffer_get_iter_at_offset(c->buffer, &i, static_cast<gint>(m.sel_end));
    gtk_text_buffer_get_iter_at_offset(c->buffer, &j, static_cast<gint>(m.sel_start));
    gtk_text_buffer_select_range(c->buffer, &i, &j);
  } else {
    gtk_editable_select_region(GTK_EDITABLE(c->widget), static_cast<gint>(m.sel_start), static_cast<gint>(m.sel_end));
  }
}

void refresh_one(Shown *s, const KWO_VWINDOW *v);

void set_class(GtkWidget *w, const char *name, bool on) {
  GtkStyleContext *sc = gtk_widget_get_style_context(w);
  if (on) gtk_style_context_add_class(sc, name);
  else gtk_style_context_remove_class(sc, name);
}

// Radio buttons the model unset beside the one it set are told by the
// one window: the siblings are read again too.
void refresh_siblings(Shown *s, void *data) {
  auto *from = static_cast<Shown *>(data);
  if (s == from || s->parent != from->parent || s->kind != KWO_VW_CONTROL || !s->ops || s->ops != from->ops) return;
  Ctl *c = ctl_of(s);
  if (!c || c->view.kind != KWO_GVC_RADIO) return;
  if (const KWO_VWINDOW *v = KWO_WinVWindowGet(s->handle)) refresh_one(s, v);
}

void refresh_one(Shown *s, const KWO_VWINDOW *v) {
  Ctl *c = ctl_of(s);
  if (!KWO_GuiViewControl(s->handle, &c->view)) return;
  block(s, true);
  const KWO_GUI_CONTROL_VIEW &m = c->view;
  switch (m.kind) {
    case KWO_GVC_PUSH:
    case KWO_GVC_MENU:
    case KWO_GVC_RADIO:
    case KWO_GVC_CHECK:
    case KWO_GVC_TOGGLE:
      if ((m.bitmap != 0) != (c->image != nullptr)) set_button_child(c, c->widget, m.bitmap != 0);
      if (c->image) set_button_image(c);
      else set_label_text(c->label, v->title);
      if (m.kind == KWO_GVC_RADIO) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m.checked ? c->widget : c->off), TRUE);
      } else if (GTK_IS_TOGGLE_BUTTON(c->widget)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), m.checked ? TRUE : FALSE);
      }
      break;
    case KWO_GVC_LABEL:
      set_label_text(c->label, v->title);
      set_class(c->label, "kwo-sunken", m.sunken);
      break;
    case KWO_GVC_SLIDER:
      if (!c->slider_down) gtk_range_set_value(GTK_RANGE(c->widget), m.thumb);
      break;
    case KWO_GVC_TEXT:
      if (c->buffer) gtk_text_view_set_editable(GTK_TEXT_VIEW(c->widget), m.editable ? TRUE : FALSE);
      else gtk_editable_set_editable(GTK_EDITABLE(c->widget), m.editable ? TRUE : FALSE);
      set_text(c);
      break;
    default: break;
  }
  // A label draws its own frame: its box has no window to draw one on.
  set_class(m.kind == KWO_GVC_LABEL ? c->label : s->outer, "kwo-framed", m.framed);
  set_align(c);
  style_widget(s, s->outer);
  block(s, false);
}

void on_changed(Shown *s, const KWO_VWINDOW *v) {
  Ctl *c = ctl_of(s);
  if (!c || c->refreshing) return;
  ++c->refreshing;
  refresh_one(s, v);
  if (c->view.kind == KWO_GVC_RADIO) for_each_shown(refresh_siblings, s);
  --c->refreshing;
}

void on_destroyed(Shown *s) {
  Ctl *c = ctl_of(s);
  if (!c) return;
  if (c->off) {
    gtk_widget_destroy(c->off);
    g_object_unref(c->off);
  }
  delete c;
  s->data = nullptr;
}

void on_moved(Shown *s, const KWO_VWINDOW *) { style_widget(s, s->outer); }

// A bitmap button is damaged when it is to be drawn again (greyed or not,
// pressed or not): read it again.
void on_damaged(Shown *s, int, int, int, int) {
  if (const KWO_VWINDOW *v = KWO_WinVWindowGet(s->handle)) on_changed(s, v);
  if (s->control) gtk_widget_queue_draw(s->control);
}

const AreaOps kOps = {on_changed, on_damaged, on_moved, on_destroyed};

}  // namespace

// A browser widget shows the page the model hands over as PNG bytes,
// fetched at each paint; the model damages the window when the page changes.
struct PngReader {
  const unsigned char *p;
  size_t left;
};

cairo_status_t read_png(void *closure, unsigned char *data, unsigned int length) {
  auto *r = static_cast<PngReader *>(closure);
  if (length > r->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->p, length);
  r->p += length;
  r->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

gboolean on_browser_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  Shown *s = shown_of(w);
  char *png = nullptr;
  const int n = s ? KWO_GuiViewBrowserFrame(s->handle, &png) : 0;
  if (n > 0 && png) {
    PngReader r{reinterpret_cast<const unsigned char *>(png), static_cast<size_t>(n)};
    cairo_surface_t *page = cairo_image_surface_create_from_png_stream(read_png, &r);
    if (cairo_surface_status(page) == CAIRO_STATUS_SUCCESS) {
      cairo_set_source_surface(cr, page, 0, 0);
      cairo_paint(cr);
    }
    cairo_surface_destroy(page);
  }
  KWO_GuiViewBrowserFrameFree(png);
  return TRUE;
}

bool browser_make(Shown *s) {
  GtkWidget *area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, s->w, s->h);
  g_signal_connect(area, "draw", G_CALLBACK(on_browser_draw), nullptr);
  s->outer = s->control = area;
  tag(area, s);
  gtk_widget_show(area);
  return true;
}

bool controls_make(Shown *s, const KWO_VWINDOW *v) {
  switch (s->type) {
    case KWO_WIDGET_BROWSER:
      return browser_make(s);
    case KWO_WIDGET_LIST:
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
    case KWO_WIDGET_TAB:
      return choice_make(s, v);
    default: break;
  }
  if (s->role == KWO_GV_SCROLL_FRAME) return scroll_make(s, v);
  auto *c = new Ctl();
  if (!KWO_GuiViewControl(s->handle, &c->view)) {
    delete c;
    return false;
  }
  s->data = c;
  s->ops = &kOps;
  GtkWidget *w = nullptr;
  switch (c->view.kind) {
    case KWO_GVC_PUSH:
    case KWO_GVC_MENU:
    case KWO_GVC_RADIO:
    case KWO_GVC_CHECK:
    case KWO_GVC_TOGGLE:
      w = c->widget = make_button(s, c);
      break;
    case KWO_GVC_LABEL: w = make_label(s, c); break;
    case KWO_GVC_SLIDER: w = c->widget = make_slider(s, c); break;
    case KWO_GVC_TEXT: w = make_text(s, c, v); break;
    default: break;
  }
  if (!w) {
    delete c;
    s->data = nullptr;
    s->ops = nullptr;
    return false;
  }
  s->outer = w;
  s->control = c->widget;
  tag(c->widget, s);
  refresh_one(s, v);  // styled there too
  gtk_widget_show_all(w);
  return true;
}

}  // namespace kg
