// A property sheet's cell editors on screen: one GTK editor over the cell
// clicked, chosen by the cell's kind, and the value samples painted in the
// cells. An editor never changes the model: what the user gives is sent as
// the sheet's text action, and the model decides whether it is a change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtk_int.h"
#include "kwo/ograph.h"
#include "widgets/propsheet.h"
#include "widgets/propsheet_popup.h"
#include "wintoolkit/dark_mode.h"

namespace kg {

namespace {

struct Editor {
  Shown *s = nullptr;
  GtkWidget *w = nullptr;
  KWO_LONG comp = -1, row = -1;
  bool closing = false;
  // Step buttons: the entry they step, the press's base value and steps,
  // and the repeat timer.
  GtkWidget *entry = nullptr;
  std::string step_base;
  int step_count = 0, step_dir = 0;
  bool step_fast = false;
  guint step_timer = 0;
  // The popup button of a string or slider cell; a string's text fit is
  // checked once the entry has its size.
  GtkWidget *popup_button = nullptr;
  guint fit_idle = 0;
  // The entry's buttons (popup or step), hidden while the sheet is insensitive.
  GtkWidget *side = nullptr;
  // A list cell: its kind, items, the value of its first item and the item
  // the editor shows. Any cell: whether its list, palette or colour request
  // is still to come (the cell began editing before the editor had its
  // place on the screen).
  int kind = 0, base = 0, item = -1;
  std::vector<std::string> items;
  bool list_pending = false;
  guint list_idle = 0;
  // A user-defined cell's button is held down.
  bool held = false;
  // A colour cell's chooser, while it is open.
  GtkWidget *color_dialog = nullptr;
  // The sheet's reload and component-set counts when the editor opened.
  KWO_ULONG reloads = 0, sets = 0;
  // The time of the last press told to the sheet: a press reaches each
  // part of the editor it passes through once.
  guint32 press_time = 0;
  bool pressed = false;
  // The last press ended the editing and closed a popup: the part pressed
  // does not open it again.
  bool closed_by_press = false;
};

// At most one editor is open at a time.
Editor *g_editor = nullptr;

enum class Arrow { kDown, kUp, kRight };
void arrow_button(cairo_t *cr, int x, int b, int h, bool pressed, Arrow dir);

gboolean destroy_later(gpointer data) {
  gtk_widget_destroy(static_cast<GtkWidget *>(data));
  g_object_unref(data);
  return G_SOURCE_REMOVE;
}

void disconnect_tree(GtkWidget *w, Editor *e) {
  g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, e);
  if (!GTK_IS_CONTAINER(w)) return;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *k = kids; k; k = k->next) disconnect_tree(GTK_WIDGET(k->data), e);
  g_list_free(kids);
}

// The cell's popup (or its editor) closed: the sheet has it current again,
// or idle when another cell was chosen meanwhile.
void popup_closed(Editor *e) {
  KWO_GUI_ACTION a = action(KWO_GA_POPUP_CLOSED, e->s->widget, e->s->handle);
  a.flag = static_cast<KWO_INT>(e->comp);
  a.index = static_cast<KWO_INT>(e->row);
  send(a);
}

int cell_state(const Editor *e) { return KWO_WinPropSheetCellState(e->s->widget, e->comp, e->row); }

// Closes the open editor; the GTK widget goes once its signal has returned.
// A text popup gives its text to the cell first, unless the sheet itself goes.
void close_editor(bool sheet_goes = false) {
  Editor *e = g_editor;
  if (!e || e->closing) return;
  e->closing = sheet_goes;
  if (prop_popup_open_for(e)) prop_popup_close();
  e->closing = true;
  g_editor = nullptr;
  if (fill_palette_open_for(e)) fill_palette_close();
  if (e->step_timer) g_source_remove(e->step_timer);
  if (e->fit_idle) g_source_remove(e->fit_idle);
  if (e->list_idle) g_source_remove(e->list_idle);
  if (e->color_dialog) gtk_widget_destroy(e->color_dialog);
  gtk_widget_hide(e->w);
  popup_closed(e);
  // No signal of the widget or of its parts may reach the record once it is gone.
  disconnect_tree(e->w, e);
  if (e->s && e->s->control) gtk_widget_grab_focus(e->s->control);
  g_idle_add(destroy_later, e->w);  // holds the reference taken at open
  delete e;
}

// Sends the text as the cell's new value; a closing commit ends the edit.
void commit(Editor *e, const char *text, bool close) {
  if (!e || e->closing) return;
  KWO_GUI_ACTION a = action(KWO_GA_TEXT, e->s->widget, e->s->handle);
  a.flag = static_cast<KWO_INT>(e->comp);
  a.index = static_cast<KWO_INT>(e->row);
  a.text = text;
  send(a);
  if (e->s->control) gtk_widget_queue_draw(e->s->control);
  if (close) close_editor();
}

Editor *editor_of(gpointer data) { return static_cast<Editor *>(data) == g_editor ? g_editor : nullptr; }

// What a painted editor's draw handler reads first: its editor, the cell
// as the model has it now, the editor's size and its square button's side.
struct EditorPaint {
  Editor *e = nullptr;
  KWO_PS_EDITOR info{};
  int width = 0, h = 0, b = 0;
};

// A disabled editor (its sheet or a base above it insensitive) shows no
// button and its text in the grey of disabled text.
int button_side(GtkWidget *w, int width, int h) { return gtk_widget_is_sensitive(w) ? std::min(h, width) : 0; }

Rgb editor_text(GtkWidget *w) {
  constexpr int kGrayText = 17;
  return gtk_widget_is_sensitive(w) ? list_colours().text : palette(kGrayText);
}

bool editor_paint(GtkWidget *w, gpointer data, EditorPaint *p) {
  p->e = editor_of(data);
  if (!p->e || !KWO_WinPropSheetEditorInfo(p->e->s->widget, p->e->comp, p->e->row, &p->info)) return false;
  p->width = gtk_widget_get_allocated_width(w), p->h = gtk_widget_get_allocated_height(w);
  p->b = button_side(w, p->width, p->h);
  return true;
}

// An editor painted whole by its draw handler and taking presses (and,
// given one, releases) itself.
GtkWidget *painted_editor(Editor *e, GCallback draw, GCallback press, GCallback release = nullptr) {
  GtkWidget *w = gtk_drawing_area_new();
  gtk_widget_set_can_focus(w, TRUE);
  gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | (release ? GDK_BUTTON_RELEASE_MASK : 0));
  g_signal_connect(w, "draw", draw, e);
  g_signal_connect(w, "button-press-event", press, e);
  if (release) g_signal_connect(w, "button-release-event", release, e);
  return w;
}

void on_entry_activate(GtkEntry *entry, gpointer data) {
  if (Editor *e = editor_of(data)) commit(e, gtk_entry_get_text(entry), true);
}

// Leaving the cell commits it, unless the focus went to the cell's popup.
// An entry that loses the focus because the sheet went insensitive keeps
// its text for when the sheet takes input again (the model would refuse it).
gboolean on_entry_focus_out(GtkWidget *w, GdkEventFocus *, gpointer data) {
  Editor *e = editor_of(data);
  if (e && !prop_popup_open_for(e) && gtk_widget_is_sensitive(w)) commit(e, gtk_entry_get_text(GTK_ENTRY(w)), true);
  return FALSE;
}

void begin_editing(Editor *e, bool by_press);
void end_editing(Editor *e);

// A left press on any part of the editor is a click on its cell: the sheet
// moves the cell between current and editing, and the editor follows (its
// list or popup opens or closes) before the part pressed sees the press.
void editor_pressed(Editor *e, const GdkEventButton &b) {
  if (e->pressed && b.time == e->press_time) return;
  e->pressed = true, e->press_time = b.time;
  e->closed_by_press = false;
  // A chooser closed without a colour leaves the cell current again.
  if (e->kind == kwo_ps::kColor && !e->color_dialog && cell_state(e) == kwo_ps::kCellEditing) popup_closed(e);
  KWO_GUI_ACTION a = action(KWO_GA_CLICK, e->s->widget, e->s->handle);
  a.flag = static_cast<KWO_INT>(e->comp);
  a.index = static_cast<KWO_INT>(e->row);
  a.modifiers = modifiers_of(b.state);
  send(a);
  if (cell_state(e) == kwo_ps::kCellEditing) begin_editing(e, true);
  else end_editing(e);
}

// A right click on any part of the editor is the sheet's context event (at
// the point in the sheet's coordinates) when the sheet asks for those; else
// the part's own (an entry's menu). Taken before the part's handlers.
gboolean on_editor_event(GtkWidget *, GdkEvent *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (e && ev->type == GDK_BUTTON_PRESS && ev->button.button == 1) {
    editor_pressed(e, ev->button);
    return FALSE;
  }
  if (!e || ev->type != GDK_BUTTON_PRESS || ev->button.button != 3 || !e->s->control) return FALSE;
  GdkWindow *gw = gtk_widget_get_window(e->s->control);
  if (!gw) return FALSE;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  if (!gtk_widget_get_has_window(e->s->control)) {
    GtkAllocation al;
    gtk_widget_get_allocation(e->s->control, &al);
    ox += al.x, oy += al.y;
  }
  KWO_GUI_ACTION a = action(KWO_GA_CONTEXT_CLICK, e->s->widget, e->s->handle);
  a.x = static_cast<KWO_INT>(std::floor(ev->button.x_root)) - ox;
  a.y = static_cast<KWO_INT>(std::floor(ev->button.y_root)) - oy;
  a.button = 4;
  return send(a) ? TRUE : FALSE;
}

void connect_tree(GtkWidget *w, Editor *e) {
  g_signal_connect(w, "event", G_CALLBACK(on_editor_event), e);
  if (!GTK_IS_CONTAINER(w)) return;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *k = kids; k; k = k->next) connect_tree(GTK_WIDGET(k->data), e);
  g_list_free(kids);
}

// Escape leaves the cell as it was.
gboolean on_editor_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  if (ev->keyval != GDK_KEY_Escape || !editor_of(data)) return FALSE;
  close_editor();
  return TRUE;
}

// Number editors take digits, signs, the point and exponent letters; with
// Control held anything passes (the editing keys).
gboolean on_number_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  if (!editor_of(data)) return FALSE;
  const guint32 ch = gdk_keyval_to_unicode(ev->keyval);
  if (ch < 0x20 || ch == 0x7F) return FALSE;  // Enter, Tab, editing and moving keys
  return kwo_ps::NumberCharPasses(ch, (ev->state & GDK_CONTROL_MASK) != 0) ? FALSE : TRUE;
}

// One step of the held step button, shown in the entry; the cell is
// committed when the button is released.
void step_once(Editor *e) {
  e->step_count += e->step_dir;
  char buf[64];
  const char *now = gtk_entry_get_text(GTK_ENTRY(e->entry));
  if (KWO_WinPropSheetStepText(e->s->widget, e->comp, e->row, e->step_base.c_str(), now, e->step_count, buf,
                               sizeof buf))
    gtk_entry_set_text(GTK_ENTRY(e->entry), buf);
}

gboolean on_step_tick(gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return G_SOURCE_REMOVE;
  step_once(e);
  if (!e->step_fast) {
    // After the first repeat the steps come faster.
    e->step_fast = true;
    e->step_timer = g_timeout_add(kwo_ps::kStepRepeatMs, on_step_tick, e);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_step_press(GtkWidget *button, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  // The second press of a double click arrives as a press of its own too.
  if (!e || ev->button != 1 || ev->type != GDK_BUTTON_PRESS) return TRUE;
  if (e->step_timer) g_source_remove(e->step_timer);
  e->step_base = gtk_entry_get_text(GTK_ENTRY(e->entry));
  e->step_count = 0;
  e->step_fast = false;
  e->step_dir = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "kwo-step"));
  step_once(e);
  e->step_timer = g_timeout_add(kwo_ps::kStepFirstMs, on_step_tick, e);
  gtk_widget_grab_focus(e->entry);
  gtk_widget_queue_draw(button);
  return TRUE;
}

gboolean on_step_release(GtkWidget *button, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->button != 1 || !e->step_dir) return TRUE;
  if (e->step_timer) g_source_remove(e->step_timer);
  e->step_timer = 0;
  e->step_dir = 0;
  gtk_widget_queue_draw(gtk_widget_get_parent(button));  // either button may have been drawn pressed
  commit(e, gtk_entry_get_text(GTK_ENTRY(e->entry)), false);
  return TRUE;
}

// An editor's button drawn as an arrow button, the whole of its size.
gboolean on_arrow_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return FALSE;
  const int dir = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "kwo-step"));
  const bool pressed = dir ? e->step_dir == dir : prop_popup_open_for(e);
  arrow_button(cr, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w), pressed,
               dir > 0 ? Arrow::kUp : Arrow::kDown);
  return TRUE;
}

GtkWidget *step_button(Editor *e, int dir) {
  GtkWidget *b = gtk_button_new();
  gtk_widget_set_can_focus(b, FALSE);
  g_signal_connect(b, "draw", G_CALLBACK(on_arrow_draw), e);
  g_object_set_data(G_OBJECT(b), "kwo-step", GINT_TO_POINTER(dir));
  g_signal_connect(b, "button-press-event", G_CALLBACK(on_step_press), e);
  g_signal_connect(b, "button-release-event", G_CALLBACK(on_step_release), e);
  return b;
}

// The chooser's answer is the cell's new colour; any other answer leaves it.
void on_color_response(GtkDialog *dialog, int response, gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return;
  e->color_dialog = nullptr;
  GdkRGBA c{};
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  gtk_widget_queue_draw(e->w);  // the button comes up
  if (response != GTK_RESPONSE_OK) return;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d,%d,%d", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)));
  commit(e, buf, false);  // the cell stays current: its next press picks again
}

// With a PROPSHEET_COLORPICKER of the program's, the model runs it at the
// next wait point with the editor's bottom-right corner on the screen;
// without one the toolkit's chooser asks. Either way the editor stays open
// on its current cell, and its swatch follows the model's answer.
void pick_colour(Editor *e) {
  GdkRectangle r{0, 0, 0, 0};
  if (!widget_screen_rect(e->w, &r)) return;
  if (KWO_WinPropSheetColorPickerDefined()) {
    KWO_GUI_ACTION g = action(KWO_GA_PICK_COLOR, e->s->widget, e->s->handle);
    g.flag = static_cast<KWO_INT>(e->comp);
    g.index = static_cast<KWO_INT>(e->row);
    g.x = r.x + r.width;
    g.y = r.y + r.height;
    send(g);
    return;
  }
  if (e->color_dialog) return;
  KWO_PS_EDITOR info{};
  if (!KWO_WinPropSheetEditorInfo(e->s->widget, e->comp, e->row, &info)) return;
  GtkWidget *top = gtk_widget_get_toplevel(e->w);
  GtkWidget *d = gtk_color_chooser_dialog_new("Color", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  const GdkRGBA c{info.red / 255.0, info.green / 255.0, info.blue / 255.0, 1.0};
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(d), FALSE);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(d), &c);
  g_signal_connect(d, "response", G_CALLBACK(on_color_response), e);
  e->color_dialog = d;
  gtk_widget_show(d);
}

// The colour editor: a swatch of the cell's colour (read from the model at
// each paint) outlined in the window-frame colour, its "(r,g,b)" text and
// the arrow button; nothing but the button while the value is undefined.
gboolean on_color_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  EditorPaint p;
  if (!editor_paint(w, data, &p)) return FALSE;
  constexpr int kWindowFrame = 6;
  const int h = p.h;
  const ListColours lc = list_colours();
  set_colour(cr, lc.sample);
  cairo_paint(cr);
  if (!p.info.undefined && h > 2) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 1, 1, h - 2, h - 2);
    cairo_set_source_rgb(cr, p.info.red / 255.0, p.info.green / 255.0, p.info.blue / 255.0);
    cairo_fill(cr);
    set_colour(cr, palette(kWindowFrame));
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 1.5, 1.5, h - 3, h - 3);
    cairo_stroke(cr);
    cairo_rectangle(cr, h + 3, 2, std::max(p.width - h - 3 - p.b, 0), std::max(h - 2, 0));
    cairo_clip(cr);
    PangoLayout *layout = gtk_widget_create_pango_layout(w, p.info.text);
    set_colour(cr, editor_text(w));
    cairo_move_to(cr, h + 3, 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
  }
  if (p.b) arrow_button(cr, p.width - p.b, p.b, h, p.e->color_dialog != nullptr, Arrow::kDown);
  return TRUE;
}

gboolean on_color_press(GtkWidget *, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
  pick_colour(e);
  if (editor_of(data)) gtk_widget_queue_draw(e->w);
  return TRUE;
}

GtkWidget *color_editor(Editor *e) {
  e->kind = kwo_ps::kColor;
  return painted_editor(e, G_CALLBACK(on_color_draw), G_CALLBACK(on_color_press));
}

void set_rgb(cairo_t *cr, KWO_ULONG c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// The dash masks of the line styles, one bit a pixel, the high bit first.
constexpr unsigned kStyleMask[6] = {0xFFFF, 0xC0C0, 0xFF00, 0xC3F0, 0xF924, 0xFFC0};

// A line-style or thickness sample on the row y from x0 to x1.
void line_sample(cairo_t *cr, int kind, int idx, int x0, int x1, int y) {
  if (kind == kwo_ps::kLinestyle) {
    if (idx < 0 || idx >= 6) return;
    for (int x = x0; x <= x1; ++x)
      if (kStyleMask[idx] & (0x8000u >> ((x - x0) % 16))) cairo_rectangle(cr, x, y - 1, 1, 1);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, std::max(idx, 1));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, x0, y - 0.5);
    cairo_line_to(cr, x1, y - 0.5);
    cairo_stroke(cr);
  }
}

// A plot symbol's sample of radius r about (cx, cy): segments (pairs of
// points), a closed outline, or lines from the centre, by the symbol.
void symbol_sample(cairo_t *cr, int n, double cx, double cy, double r) {
  struct P {
    double x, y;
  };
  auto at = [&](double ux, double uy) { return P{std::trunc(cx + ux * r), std::trunc(cy + uy * r)}; };
  auto circle = [&](double deg) {
    const double t = deg * 0.017453292519444445;
    return P{cx + std::trunc(std::sin(t) * r), cy - std::trunc(std::cos(t) * r)};
  };
  enum { kSegments, kClosed, kFan } mode = kSegments;
  std::vector<P> p;
  switch (n) {
    case 1: p = {at(-1, 0), at(1, 0), at(0, -1), at(0, 1)}; break;
    case 2:
      mode = kFan;
      for (int k = 0; k < 5; ++k) p.push_back(circle(72.0 * k));
      break;
    case 3:
      cairo_rectangle(cr, cx - 1, cy, 3, 1);
      cairo_rectangle(cr, cx, cy - 1, 1, 3);
      cairo_fill(cr);
      return;
    case 4: mode = kClosed, p = {at(0, -1), at(1, 0), at(0, 1), at(-1, 0)}; break;
    case 5: mode = kClosed, p = {at(0, -1), at(1, 1), at(-1, 1)}; break;
    case 6: mode = kClosed, p = {at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)}; break;
    case 7: p = {at(-1, -1), at(1, 1), at(1, -1), at(-1, 1)}; break;
    case 8: p = {at(-1, -1), at(1, 0), at(1, 0), at(-1, 1)}; break;
    case 9: p = {at(1, -1), at(-1, 0), at(-1, 0), at(1, 1)}; break;
    case 10: mode = kClosed, p = {at(0, 1), at(1, -1), at(-1, -1)}; break;
    case 11: mode = kClosed, p = {at(1, -1), at(-1, 0), at(1, 1)}; break;
    case 12: mode = kClosed, p = {at(-1, -1), at(1, 0), at(-1, 1)}; break;
    case 13: mode = kFan, p = {at(0, -1), at(-1, 1), at(1, 1)}; break;
    case 14: mode = kFan, p = {at(0, 1), at(-1, -1), at(1, -1)}; break;
    case 15: mode = kFan, p = {at(-1, 0), at(1, 1), at(1, -1)}; break;
    case 16: mode = kFan, p = {at(1, 0), at(-1, 1), at(-1, -1)}; break;
    case 17: mode = kClosed, p = {at(0, -1), at(0.5, 0), at(0, 1), at(-0.5, 0)}; break;
    case 18:
      mode = kClosed;
      for (int k = 0; k < 5; ++k) p.push_back(circle(72.0 * k));
      break;
    case 19: mode = kClosed, p = {at(-0.5, 1), at(0.5, 1), at(1, 0), at(0.5, -1), at(-0.5, -1), at(-1, 0)}; break;
    case 20: mode = kClosed, p = {at(0, 1), at(1, 0.5), at(1, -0.5), at(0, -1), at(-1, -0.5), at(-1, 0.5)}; break;
    case 21: p = {at(0, -1), at(0, 1)}; break;
    case 22: p = {at(-1, 0), at(1, 0)}; break;
    case 23: {
      mode = kClosed;
      P k[5];
      for (int i = 0; i < 5; ++i) k[i] = circle(72.0 * i);
      const P q1{cx + std::trunc((k[1].x - cx) / 2), k[1].y}, q2{q1.x, cy + std::trunc((k[2].y - cy) / 2)};
      const P q3{cx, q2.y}, q4{cx + std::trunc((k[4].x - cx) / 2), cy + std::trunc((k[3].y - cy) / 2)};
      const P q5{q4.x, k[4].y};
      p = {k[0], q1, k[1], q2, k[2], q3, k[3], q4, k[4], q5};
      break;
    }
    case 24:
    case 25:
    case 26:
      mode = kClosed;
      for (int d = 0; d < 360; d += 12) p.push_back(circle(d));
      break;
    default: return;
  }
  cairo_set_line_width(cr, 1);
  for (size_t i = 0; i < p.size(); ++i) {
    const bool starts = mode == kFan || (mode == kSegments ? i % 2 == 0 : i == 0);
    if (mode == kFan) cairo_move_to(cr, cx + 0.5, cy + 0.5);
    else if (starts) cairo_move_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    if (!starts || mode == kFan) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
  }
  if (mode == kClosed) cairo_close_path(cr);
  cairo_stroke(cr);
}

// A sample right of the cell's text, to the cell's right edge.
void paint_sample(cairo_t *cr, PangoLayout *layout, const KWO_GRID_CELL &c, const KWO_PS_EDITOR &info, int idx) {
  int tw = 0, th = 0;
  pango_layout_set_text(layout, c.text ? c.text : "", -1);
  pango_layout_get_pixel_size(layout, &tw, &th);
  const int x0 = static_cast<int>(c.x) + tw + 8, x1 = static_cast<int>(c.x + c.w) - 3;
  const int y = static_cast<int>(c.y + c.h / 2);
  if (x1 - x0 < 6) return;
  cairo_save(cr);
  set_rgb(cr, c.fg);
  if (info.kind == kwo_ps::kColor) {
    const int side = static_cast<int>(c.h) - 4;
    const int sx = x1 - side;
    if (sx >= x0 - 4) {
      cairo_set_source_rgb(cr, info.red / 255.0, info.green / 255.0, info.blue / 255.0);
      cairo_rectangle(cr, sx, c.y + 2, side, side);
      cairo_fill_preserve(cr);
      set_rgb(cr, c.fg);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  } else if (info.kind == kwo_ps::kSymbol) {
    const int rr = std::max(static_cast<int>(c.h) / 2 - 3, 1);
    symbol_sample(cr, idx, x0 + rr, y - 1, rr);
  } else {
    line_sample(cr, info.kind, idx, x0, x1, y);
  }
  cairo_restore(cr);
}

// A fill cell's picture: the pattern's tile, 32 wide and centred in the
// width, cut to the height and outlined; nothing for another kind.
void fill_sample(cairo_t *cr, const KWO_PS_EDITOR &info, int x, int y, int w, int h, KWO_ULONG ink) {
  if (info.fill_kind != 2 || info.fill_index < 0 || info.fill_index >= kwo_ps::kFillPatterns || w < 4 || h < 4) return;
  constexpr int kTile = 32;
  const int bx = x + (w - kTile) / 2;
  cairo_save(cr);
  cairo_rectangle(cr, bx, y, kTile, h);
  cairo_clip(cr);
  fill_tile_paint(cr, info.fill_index, bx, y + (h - kTile) / 2);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, bx + 0.5, y + 0.5, kTile - 1, h - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// An editor's arrow button of b x h at x, pressed while its popup is open
// or (a step button) while held: in dark mode a frame and fill of the dark
// palette, else a raised or sunken edge; then a filled triangle of the
// button's tenth pointing its way.
void arrow_button(cairo_t *cr, int x, int b, int h, bool pressed, Arrow dir) {
  constexpr int kWindow = 5, kActiveBorder = 10, kInactiveBorder = 11, kBtnFace = 15, kBtnBorder = 34;
  const bool dark = KWO_DarkModeIsOn() != 0;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  if (dark) {
    set_colour(cr, palette(pressed ? kInactiveBorder : kBtnFace));
    cairo_rectangle(cr, x, 0, b, h);
    cairo_fill(cr);
    set_colour(cr, palette(pressed ? kActiveBorder : kInactiveBorder));
    cairo_rectangle(cr, x + 0.5, 0.5, b - 1, h - 1);
    cairo_stroke(cr);
  } else {
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_rectangle(cr, x, 0, b, h);
    cairo_fill(cr);
    const double light = pressed ? 0.41 : 1, shade = pressed ? 1 : 0.41;
    cairo_set_source_rgb(cr, light, light, light);
    cairo_move_to(cr, x + 0.5, h - 1), cairo_line_to(cr, x + 0.5, 0.5), cairo_line_to(cr, x + b - 1, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, shade, shade, shade);
    cairo_move_to(cr, x + b - 0.5, 0), cairo_line_to(cr, x + b - 0.5, h - 0.5), cairo_line_to(cr, x, h - 0.5);
    cairo_stroke(cr);
  }
  // The corners in units from the centre: the tip first.
  static constexpr int kCorners[3][6] = {{0, 1, -2, -1, 2, -1}, {0, -1, 2, 1, -2, 1}, {1, 0, -1, 2, -1, -2}};
  const int *k = kCorners[static_cast<int>(dir)];
  const double u = std::trunc(b / 10.0), cx = x + b / 2, cy = h / 2;
  cairo_move_to(cr, cx + k[0] * u, cy + k[1] * u), cairo_line_to(cr, cx + k[2] * u, cy + k[3] * u);
  cairo_line_to(cr, cx + k[4] * u, cy + k[5] * u);
  cairo_close_path(cr);
  if (dark) {
    set_colour(cr, palette(kWindow));
    cairo_fill_preserve(cr);
    set_colour(cr, palette(kBtnBorder));
    cairo_stroke(cr);
  } else {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The fill editor shows the cell's pattern (read from the model at each
// paint) beside its arrow button; a press opens the palette.
gboolean on_fill_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  EditorPaint p;
  if (!editor_paint(w, data, &p)) return FALSE;
  if (!p.info.undefined) fill_sample(cr, p.info, 0, 0, p.width - p.b, p.h, 0x000000);
  if (p.b) arrow_button(cr, p.width - p.b, p.b, p.h, fill_palette_open_for(p.e), Arrow::kDown);
  return TRUE;
}

void on_fill_chosen(int k, void *data) {
  if (Editor *e = editor_of(data)) {
    commit(e, std::to_string(k).c_str(), false);
    gtk_widget_queue_draw(e->w);
  }
}

void on_fill_closed(void *data) {
  if (Editor *e = editor_of(data)) {
    popup_closed(e);
    gtk_widget_grab_focus(e->w);
    gtk_widget_queue_draw(e->w);  // the button comes up
  }
}

// The press was the cell's click (editor_pressed): the palette opened or
// closed with it.
gboolean on_fill_press(GtkWidget *w, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
  gtk_widget_queue_draw(w);
  return TRUE;
}

GtkWidget *fill_editor(Editor *e) {
  return painted_editor(e, G_CALLBACK(on_fill_draw), G_CALLBACK(on_fill_press));
}

// ---- user-defined cells

// The editor shows the cell's text (read from the model at each paint, so a
// text the program set shows at once) beside its arrow button pointing right.
gboolean on_userdef_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  EditorPaint p;
  if (!editor_paint(w, data, &p)) return FALSE;
  const ListColours c = list_colours();
  set_colour(cr, c.sample);
  cairo_paint(cr);
  cairo_save(cr);
  cairo_rectangle(cr, 3, 2, std::max(p.width - 3 - p.b, 0), std::max(p.h - 2, 0));
  cairo_clip(cr);
  PangoLayout *layout = gtk_widget_create_pango_layout(w, p.info.text);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  set_colour(cr, editor_text(w));
  cairo_move_to(cr, 3, 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
  if (p.b) arrow_button(cr, p.width - p.b, p.b, p.h, p.e->held, Arrow::kRight);
  return TRUE;
}

// A user-defined value is the program's to change: a press on the chosen
// cell only tells it, once, and the editor stays on the cell.
gboolean on_userdef_press(GtkWidget *w, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->type != GDK_BUTTON_PRESS || ev->button != 1) return TRUE;
  gtk_widget_grab_focus(w);
  e->held = true;
  gtk_widget_queue_draw(w);
  commit(e, "", false);
  return TRUE;
}

gboolean on_userdef_release(GtkWidget *w, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->button != 1) return TRUE;
  e->held = false;
  gtk_widget_queue_draw(w);
  return TRUE;
}

GtkWidget *userdef_editor(Editor *e) {
  e->kind = kwo_ps::kUserdef;
  return painted_editor(e, G_CALLBACK(on_userdef_draw), G_CALLBACK(on_userdef_press), G_CALLBACK(on_userdef_release));
}

// ---- list cells: enumerated, boolean and drawn values

bool drawn_kind(int kind) {
  return kind == kwo_ps::kLinestyle || kind == kwo_ps::kThickness || kind == kwo_ps::kSymbol;
}

// Item i of a list cell in (x, y, w, h): its text, or for a drawn cell its
// sample (a symbol with its name, a thickness with its number).
void list_item(cairo_t *cr, PangoLayout *layout, const Editor *e, int i, int x, int y, int w, int h, bool selected,
               const Rgb *ink = nullptr) {
  if (i < 0 || i >= static_cast<int>(e->items.size())) return;
  const ListColours c = list_colours();
  set_colour(cr, ink ? *ink : selected ? c.sel_text : c.text);
  const int value = i + e->base;
  std::string text = e->items[static_cast<size_t>(i)];
  int tx = x + 3;
  if (e->kind == kwo_ps::kSymbol) {
    const int s = h - h % 2 - 8, r = std::max(s / 2 - s % 2, 1);
    symbol_sample(cr, value, x + h / 2, y + h / 2 - 1, r);
    tx = x + std::max(s, 0) + 11;
  } else if (e->kind == kwo_ps::kThickness) {
    text = std::to_string(value);
  } else if (e->kind == kwo_ps::kLinestyle && value >= 0 && value < 6) {
    line_sample(cr, e->kind, value, x + 2, x + w - 3, y + h / 2);
    text.clear();
  }
  if (text.empty()) return;
  pango_layout_set_text(layout, text.c_str(), -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  cairo_move_to(cr, tx, y + (h - th) / 2);
  pango_cairo_show_layout(cr, layout);
  if (e->kind == kwo_ps::kThickness) line_sample(cr, e->kind, value, tx + tw + 4, x + w - 3, y + h / 2);
}

void on_list_item_paint(cairo_t *cr, PangoLayout *layout, int i, int x, int y, int w, int h, bool selected,
                        void *data) {
  if (Editor *e = editor_of(data)) list_item(cr, layout, e, i, x, y, w, h, selected);
}

// The editor shows the item it holds beside its arrow button.
gboolean on_list_editor_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return FALSE;
  const int width = gtk_widget_get_allocated_width(w), h = gtk_widget_get_allocated_height(w);
  const int b = button_side(w, width, h);
  set_colour(cr, list_colours().sample);
  cairo_paint(cr);
  PangoLayout *layout = gtk_widget_create_pango_layout(w, nullptr);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width - b, h);
  cairo_clip(cr);
  const Rgb ink = editor_text(w);
  list_item(cr, layout, e, e->item, 0, 0, width - b, h, false, &ink);
  cairo_restore(cr);
  g_object_unref(layout);
  if (b) arrow_button(cr, width - b, b, h, prop_popup_open_for(e), Arrow::kDown);
  return TRUE;
}

void on_list_show(const char *text, void *data) {
  if (Editor *e = editor_of(data)) {
    e->item = std::atoi(text);
    gtk_widget_queue_draw(e->w);
  }
}

void on_list_commit(const char *text, bool close, void *data) {
  Editor *e = editor_of(data);
  if (!e) return;
  e->item = std::atoi(text);
  commit(e, std::to_string(e->item + e->base).c_str(), close);
}

void on_list_closed(void *data) {
  if (Editor *e = editor_of(data)) {
    popup_closed(e);
    gtk_widget_grab_focus(e->w);
    gtk_widget_queue_draw(e->w);  // the button comes up
  }
}

// The popup below the editor, its items sized for the cell's kind.
void open_list(Editor *e) {
  PangoLayout *layout = gtk_widget_create_pango_layout(e->w, nullptr);
  ListPopupSpec spec;
  spec.title = drawn_kind(e->kind) ? "DrawPopup" : "EnumPopup";
  spec.items = e->items;
  spec.selected = e->item;
  spec.shown = kwo_ps::ListPopupItems(e->kind);
  int th = 0;
  for (const std::string &it : e->items) {
    pango_layout_set_text(layout, it.c_str(), -1);
    int tw = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    spec.content_w = std::max(spec.content_w, tw + 6);
  }
  g_object_unref(layout);
  spec.item_h = kwo_ps::ListItemHeight(e->kind, th > 0 ? th : 16);
  if (drawn_kind(e->kind)) spec.paint = on_list_item_paint;
  list_popup_open(e->w, spec, PopupHooks{on_list_show, on_list_commit, on_list_closed, e});
  gtk_widget_queue_draw(e->w);
}

// The press was the cell's click (editor_pressed): the list opened or
// closed with it.
gboolean on_list_editor_press(GtkWidget *, GdkEventButton *, gpointer) { return TRUE; }

// A cell that began editing before its editor was on the screen opens its
// list or palette once it is there.
gboolean begin_editing_later(gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return G_SOURCE_REMOVE;
  e->list_idle = 0;
  if (e->list_pending && gtk_widget_get_mapped(e->w)) {
    e->list_pending = false;
    begin_editing(e, false);
  }
  return G_SOURCE_REMOVE;
}

void on_pending_allocate(GtkWidget *, GtkAllocation *, gpointer data) {
  Editor *e = editor_of(data);
  if (e && e->list_pending && !e->list_idle) e->list_idle = g_idle_add(begin_editing_later, e);
}

GtkWidget *list_editor(Editor *e, const KWO_PS_EDITOR &info) {
  e->kind = info.kind, e->base = info.choice_base, e->item = info.undefined ? -1 : info.current;
  const char *p = info.choices;
  for (int i = 0; i < info.nchoices; ++i) {
    const char *nl = std::strchr(p, '\n');
    e->items.push_back(nl ? std::string(p, static_cast<size_t>(nl - p)) : std::string(p));
    p = nl ? nl + 1 : p + std::strlen(p);
  }
  return painted_editor(e, G_CALLBACK(on_list_editor_draw), G_CALLBACK(on_list_editor_press));
}

bool list_kind(int kind) { return kind == kwo_ps::kEnumlist || kind == kwo_ps::kBoolean || drawn_kind(kind); }

// The cell began editing: a list or fill cell opens its popup, a colour
// cell asks for a colour and a user-defined one tells the program (a press
// on those editors does it itself), after which either is current again.
// Strings and numbers edit in place: their popups open from their buttons.
void begin_editing(Editor *e, bool by_press) {
  const bool popup_kind = list_kind(e->kind) || e->kind == kwo_ps::kFillpattern || e->kind == kwo_ps::kColor;
  if (popup_kind && !gtk_widget_get_mapped(e->w)) {
    e->list_pending = true;  // on_pending_allocate
    return;
  }
  if (list_kind(e->kind)) {
    if (!prop_popup_open_for(e)) open_list(e);
  } else if (e->kind == kwo_ps::kFillpattern) {
    if (!fill_palette_open_for(e)) fill_palette_open(e->w, on_fill_chosen, on_fill_closed, e);
    gtk_widget_queue_draw(e->w);
  } else if (e->kind == kwo_ps::kColor) {
    if (!by_press) pick_colour(e);
  } else if (e->kind == kwo_ps::kUserdef) {
    popup_closed(e);
    if (!by_press) commit(e, "", false);
  }
}

// The cell is current again: what its editing opened closes.
void end_editing(Editor *e) {
  e->list_pending = false;
  if (prop_popup_open_for(e)) {
    prop_popup_close();
    e->closed_by_press = true;
  }
  if (fill_palette_open_for(e)) {
    fill_palette_close();
    e->closed_by_press = true;
  }
}

// ---- popups of string and slider cells

// A popup's value shows in the entry and is stored in the cell with no
// event: the commit that ends the move, or the popup, tells the program.
void on_popup_show(const char *text, void *data) {
  Editor *e = editor_of(data);
  if (!e) return;
  gtk_entry_set_text(GTK_ENTRY(e->entry), text);
  KWO_GUI_ACTION a = action(KWO_GA_SLIDER, e->s->widget, e->s->handle);
  a.flag = static_cast<KWO_INT>(e->comp);
  a.index = static_cast<KWO_INT>(e->row);
  a.text = text;
  send(a);
}

void on_popup_commit(const char *text, bool close, void *data) {
  if (Editor *e = editor_of(data)) commit(e, text ? text : gtk_entry_get_text(GTK_ENTRY(e->entry)), close);
}

void on_popup_closed(void *data) {
  if (Editor *e = editor_of(data)) {
    popup_closed(e);
    gtk_widget_grab_focus(e->entry);
    gtk_widget_queue_draw(e->popup_button);  // the button comes up
  }
}

gboolean on_popup_button_press(GtkWidget *, GdkEventButton *ev, gpointer data) {
  Editor *e = editor_of(data);
  if (!e || ev->type != GDK_BUTTON_PRESS || ev->button != 1) return TRUE;
  if (prop_popup_open_for(e)) prop_popup_close();
  if (e->closed_by_press) return TRUE;  // this press closed the popup
  KWO_PS_EDITOR info{};
  if (!KWO_WinPropSheetEditorInfo(e->s->widget, e->comp, e->row, &info)) return TRUE;
  const PopupHooks hooks{on_popup_show, on_popup_commit, on_popup_closed, e};
  if (info.kind == kwo_ps::kString)
    edit_popup_open(e->w, e->entry, gtk_entry_get_text(GTK_ENTRY(e->entry)), info.editable != 0, hooks);
  else number_popup_open(e->w, e->s->widget, e->comp, e->row, hooks);
  gtk_widget_queue_draw(e->popup_button);
  return TRUE;
}

// A string's popup button shows while its text is wider than the entry or
// holds a line break.
gboolean fit_text(gpointer data) {
  Editor *e = editor_of(data);
  if (!e) return G_SOURCE_REMOVE;
  e->fit_idle = 0;
  int tw = 0;
  pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(e->entry)), &tw, nullptr);
  const bool want = gtk_widget_is_sensitive(e->w) &&
                    kwo_ps::TextWantsPopup(gtk_entry_get_text(GTK_ENTRY(e->entry)), tw,
                                           gtk_widget_get_allocated_width(e->entry));
  if (want != static_cast<bool>(gtk_widget_get_visible(e->popup_button))) gtk_widget_set_visible(e->popup_button, want);
  return G_SOURCE_REMOVE;
}

void check_fit(Editor *e) {
  if (e && !e->fit_idle && e->popup_button) e->fit_idle = g_idle_add(fit_text, e);
}

void on_text_changed(GtkEditable *, gpointer data) { check_fit(editor_of(data)); }
void on_text_allocate(GtkWidget *, GtkAllocation *, gpointer data) { check_fit(editor_of(data)); }

GtkWidget *popup_button(Editor *e) {
  GtkWidget *b = gtk_button_new();
  gtk_widget_set_can_focus(b, FALSE);
  g_signal_connect(b, "draw", G_CALLBACK(on_arrow_draw), e);
  gtk_widget_set_name(b, "kwo-propsheet-popup-button");
  gtk_style_context_add_class(gtk_widget_get_style_context(b), "kwo-ctl");  // no theme minimum
  g_signal_connect(b, "button-press-event", G_CALLBACK(on_popup_button_press), e);
  e->popup_button = b;
  return b;
}

// The entry of a string or number cell, showing the model's text as it is;
// what the user types is sent as typed.
GtkWidget *cell_entry(Editor *e, const KWO_PS_EDITOR &info) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_text(GTK_ENTRY(entry), info.text);
  if (info.kind != kwo_ps::kString) g_signal_connect(entry, "key-press-event", G_CALLBACK(on_number_key), e);
  g_signal_connect(entry, "activate", G_CALLBACK(on_entry_activate), e);
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(on_entry_focus_out), e);
  e->entry = entry;
  return entry;
}

GtkWidget *text_editor(Editor *e, const KWO_PS_EDITOR &info) {
  GtkWidget *entry = cell_entry(e, info);
  GtkWidget *side = nullptr;
  if (info.kind == kwo_ps::kNumberDefaultStep) {
    // The step buttons, up above down.
    side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(side), step_button(e, 1), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(side), step_button(e, -1), TRUE, TRUE, 0);
  } else if (info.kind == kwo_ps::kNumberGivenStep) {
    side = popup_button(e);  // the slider
  } else if (info.kind == kwo_ps::kString) {
    side = popup_button(e);  // the text popup, shown while the text does not fit
    gtk_widget_set_no_show_all(side, TRUE);
    g_signal_connect(entry, "changed", G_CALLBACK(on_text_changed), e);
    g_signal_connect(entry, "size-allocate", G_CALLBACK(on_text_allocate), e);
  }
  GtkWidget *w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(w), entry, TRUE, TRUE, 0);
  if (side) gtk_box_pack_start(GTK_BOX(w), side, FALSE, FALSE, 0);
  e->side = side;
  return w;
}

GtkWidget *make_editor(Editor *e, const KWO_PS_EDITOR &info) {
  e->kind = static_cast<int>(info.kind);
  switch (info.kind) {
    case kwo_ps::kString:
    case kwo_ps::kNumber:
    case kwo_ps::kNumberGivenStep:
    case kwo_ps::kNumberDefaultStep: return text_editor(e, info);
    case kwo_ps::kEnumlist:
    case kwo_ps::kBoolean:
    case kwo_ps::kLinestyle:
    case kwo_ps::kThickness:
    case kwo_ps::kSymbol: return list_editor(e, info);
    case kwo_ps::kColor: return color_editor(e);
    case kwo_ps::kUserdef: return userdef_editor(e);
    case kwo_ps::kFillpattern: return fill_editor(e);
    default: return nullptr;
  }
}

// Test entry: with KWO_GTK_CHOICE_LOG naming a file, the open editor's
// allocations in sheet coordinates ("editor COMP ROW X Y W H") and its
// hiding ("editor-hidden COMP ROW") are appended to it.
void log_editor(Editor *e, const GtkAllocation *al) {
  FILE *f = std::fopen(g_getenv("KWO_GTK_CHOICE_LOG"), "a");
  if (!f) return;
  if (al) std::fprintf(f, "editor %ld %ld %d %d %d %d\n", static_cast<long>(e->comp), static_cast<long>(e->row), al->x,
                       al->y, al->width, al->height);
  else std::fprintf(f, "editor-hidden %ld %ld\n", static_cast<long>(e->comp), static_cast<long>(e->row));
  std::fclose(f);
}

void on_editor_allocate(GtkWidget *, GtkAllocation *al, gpointer data) {
  if (Editor *e = editor_of(data)) log_editor(e, al);
}

// Also while the editor closes: its signals are cut only after it is hidden.
void on_editor_unmap(GtkWidget *, gpointer data) { log_editor(static_cast<Editor *>(data), nullptr); }

// The program reloaded the sheet's properties: the editor and its popup
// show the cell's value again (a slider goes to it, a text popup takes it,
// a list selects it).
// New components rebuild every cell: the editor closes, giving nothing to
// the new cell. False when the editor closed.
bool follow_value(Editor *e) {
  KWO_ULONG reloads = 0, sets = 0;
  if (!KWO_WinPropSheetLoadCounts(e->s->widget, &reloads, &sets)) return true;
  if (sets != e->sets) {
    close_editor(true);
    return false;
  }
  // The swatch paints the model's colour: a pick's answer shows at once.
  if (e->kind == kwo_ps::kColor) gtk_widget_queue_draw(e->w);
  if (reloads == e->reloads) return true;
  e->reloads = reloads;
  KWO_PS_EDITOR info{};
  if (!KWO_WinPropSheetEditorInfo(e->s->widget, e->comp, e->row, &info)) return true;
  if (e->kind == kwo_ps::kUserdef) gtk_widget_queue_draw(e->w);  // it paints the model's text
  if (e->entry && std::strcmp(gtk_entry_get_text(GTK_ENTRY(e->entry)), info.text) != 0)
    gtk_entry_set_text(GTK_ENTRY(e->entry), info.text);
  const int item = info.undefined ? -1 : info.current;
  if (!e->items.empty() && e->item != item) {
    e->item = item;
    gtk_widget_queue_draw(e->w);
  }
  prop_popup_follow(e, info.text, info.current);
  return true;
}

// The sheet, or a base above it, made insensitive: the editor shows
// disabled and takes no input, and its popup (list, palette, chooser)
// closes; made sensitive again, it shows its button once more.
void on_editor_state(GtkWidget *w, GtkStateFlags was, gpointer data) {
  Editor *e = editor_of(data);
  const bool on = gtk_widget_is_sensitive(w) != FALSE;
  if (!e || on == !(was & GTK_STATE_FLAG_INSENSITIVE)) return;
  if (!on) {
    if (prop_popup_open_for(e)) prop_popup_close();
    if (fill_palette_open_for(e)) fill_palette_close();
    if (e->color_dialog) {
      gtk_widget_destroy(e->color_dialog);
      e->color_dialog = nullptr;
    }
    if (e->step_timer) g_source_remove(e->step_timer);
    e->step_timer = 0, e->step_dir = 0, e->held = false;
  }
  if (e->side && gtk_widget_get_no_show_all(e->side)) check_fit(e);  // a string's button shows by its text's fit
  else if (e->side) gtk_widget_set_visible(e->side, on);             // the slider's or the step buttons
  gtk_widget_queue_draw(w);
}

}  // namespace

bool sheet_open_editor(Shown *s, const KWO_GRID_CELL &c) {
  close_editor();
  if (!s || c.col < 0 || c.row < 0) return false;
  KWO_PS_EDITOR info{};
  if (!KWO_WinPropSheetEditorInfo(s->widget, c.col, c.row, &info) || !info.editable) return false;
  Editor *e = new Editor();
  e->s = s, e->comp = c.col, e->row = c.row;
  KWO_WinPropSheetLoadCounts(s->widget, &e->reloads, &e->sets);
  GtkWidget *w = make_editor(e, info);
  if (!w) {
    delete e;
    return false;
  }
  g_editor = e;
  e->w = w;
  g_object_ref(w);  // kept until destroy_later
  gtk_widget_set_name(w, "kwo-propsheet-editor");
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_editor_key), e);
  g_signal_connect(w, "state-flags-changed", G_CALLBACK(on_editor_state), e);
  connect_tree(w, e);
  if (g_getenv("KWO_GTK_CHOICE_LOG")) {
    g_signal_connect(w, "size-allocate", G_CALLBACK(on_editor_allocate), e);
    g_signal_connect(w, "unmap", G_CALLBACK(on_editor_unmap), e);
  }
  tag(w, s);
  place_put(s->outer, w, static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(std::max<KWO_LONG>(c.w - 1, 1)),
            static_cast<int>(std::max<KWO_LONG>(c.h - 1, 1)));
  // The popup button is square: as wide as the editor is high.
  if (e->popup_button) gtk_widget_set_size_request(e->popup_button, static_cast<int>(std::max<KWO_LONG>(c.h - 1, 1)), -1);
  g_signal_connect_after(w, "size-allocate", G_CALLBACK(on_pending_allocate), e);
  if (e->entry) gtk_widget_show_all(w);  // the entry and its buttons
  else gtk_widget_show(w);
  gtk_widget_grab_focus(e->entry ? e->entry : w);
  // A click on the current cell that had no editor began its editing: its
  // popup opens once the editor has its place (on_pending_allocate).
  e->list_pending = cell_state(e) == kwo_ps::kCellEditing;
  return true;
}

// The cell's rectangle moves with the sheet's size and rows: the editor
// goes with it. A cell no longer shown hides its editor until it is shown
// again; a text being typed is given to the model first, as on leaving it.
void sheet_follow(Shown *s) {
  Editor *e = g_editor;
  if (!e || e->s != s || e->closing || display_lost()) return;
  if (!follow_value(e)) return;
  const KWO_GRID_PAINT *p = KWO_GridShownList(s->handle, 0, 0, s->w, s->h);
  const KWO_GRID_CELL *cell = nullptr;
  for (KWO_LONG i = 0; p && p->kind == KWO_GP_PROPSHEET && i < p->ncells; ++i)
    if (p->cells[i].col == e->comp && p->cells[i].row == e->row) cell = &p->cells[i];
  if (!cell) {
    if (e->entry) {
      commit(e, gtk_entry_get_text(GTK_ENTRY(e->w)), true);
      return;
    }
    if (fill_palette_open_for(e)) fill_palette_close();
    if (gtk_widget_get_visible(e->w)) {
      const bool had = gtk_widget_has_focus(e->w);
      gtk_widget_hide(e->w);
      if (had && s->control) gtk_widget_grab_focus(s->control);
    }
    return;
  }
  place_move(s->outer, e->w, static_cast<int>(cell->x), static_cast<int>(cell->y),
             static_cast<int>(std::max<KWO_LONG>(cell->w - 1, 1)), static_cast<int>(std::max<KWO_LONG>(cell->h - 1, 1)));
  if (!gtk_widget_get_visible(e->w)) gtk_widget_show(e->w);
}

void sheet_focus_current(Shown *s) {
  KWO_LONG comp = -1, row = -1;
  if (!s || !KWO_WinPropSheetCurrent(s->widget, &comp, &row)) {
    close_editor();
    return;
  }
  if (Editor *e = g_editor; e && e->s == s && e->comp == comp && e->row == row) {
    gtk_widget_grab_focus(e->entry ? e->entry : e->w);
    return;
  }
  const KWO_GRID_PAINT *p = KWO_GridShownList(s->handle, 0, 0, s->w, s->h);
  for (KWO_LONG i = 0; p && p->kind == KWO_GP_PROPSHEET && i < p->ncells; ++i)
    if (p->cells[i].col == comp && p->cells[i].row == row) {
      const KWO_GRID_CELL c = p->cells[i];
      sheet_open_editor(s, c);
      return;
    }
  close_editor();
}

void sheet_forget(Shown *s) {
  if (g_editor && g_editor->s == s) close_editor(true);
}

void sheet_paint_samples(cairo_t *cr, PangoLayout *layout, const KWO_GRID_PAINT *p) {
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL &c = p->cells[i];
    if (c.col < 0 || c.row < 0) continue;
    KWO_PS_EDITOR info{};
    if (!KWO_WinPropSheetEditorInfo(p->widget, c.col, c.row, &info) || info.undefined) continue;
    if (info.kind == kwo_ps::kLinestyle || info.kind == kwo_ps::kThickness || info.kind == kwo_ps::kSymbol ||
        info.kind == kwo_ps::kColor)
      paint_sample(cr, layout, c, info, info.current + info.choice_base);
    else if (info.kind == kwo_ps::kFillpattern)
      fill_sample(cr, info, static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.w),
                  static_cast<int>(c.h) - 1, 0x000000);
  }
}

}  // namespace kg
