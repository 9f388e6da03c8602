// The style sheet of ours that makes every control's GTK size its model
// rectangle: the widget's font, no minimum sizes, the model's paddings,
// borders and scroll-bar widths. With KWO_GTK_GEOMETRY_LOG=<file> each
// drawn frame of a top-level window writes what the model and GTK hold of
// every window in it (its text last), for the geometry tests.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "gtk_int.h"
#include "wintoolkit/gview_controls.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/wtk_tabs.h"

namespace kg {

namespace {

GtkCssProvider *g_provider = nullptr;
std::map<std::string, int> g_fonts;  // the CSS of a font or colours -> its class number
std::string g_font_css;
FILE *g_log = nullptr;
unsigned long g_frame = 0;
// Below this width or height a control has no room for borders and paddings.
constexpr int kTight = 8;

// What GTK's theme adds around text, made the model's: buttons keep their
// text inside the room the model gave it (3 average widths and 1.75 lines),
// texts have the model's edge, scroll bars its width.
std::string base_css() {
  const int bar = KWO_WinSystemMetric(KWO_SM_CXVSCROLL);
  const int edge = KWO_WinSystemMetric(KWO_SM_CXEDGE);
  const int check = KWO_WinSystemMetric(KWO_SM_CXMENUCHECK);
  std::string css;
  css += ".kwo-ctl, .kwo-ctl * { min-width: 0; min-height: 0; }\n";
  css += "button.kwo-ctl, togglebutton.kwo-ctl { padding: 0 1px; border-width: 1px; }\n";
  // A bitmap sits 3 pixels in from the button's edges, as the model draws it.
  css += "button.kwo-ctl.kwo-bitmap { padding: 2px; border-width: 1px; }\n";
  css += "button.kwo-ctl.kwo-bitmap image { margin: 0; padding: 0; -gtk-icon-effect: none; opacity: 1; }\n";
  css += "checkbutton.kwo-ctl, radiobutton.kwo-ctl { padding: 0; }\n";
  css += "checkbutton.kwo-ctl check, radiobutton.kwo-ctl radio { min-width: " + std::to_string(check - 4) +
         "px; min-height: " + std::to_string(check - 4) + "px; margin: 0 4px 0 0; padding: 0; }\n";
  css += "entry.kwo-ctl { padding: 0 " + std::to_string(edge) + "px; border-width: 1px; }\n";
  // A droplist's closed box is as tall as the model's control: its button
  // keeps no padding above and below the text.
  css += "combobox.kwo-ctl button { padding-top: 0; padding-bottom: 0; }\n";
  // A list's rows are the model's: no room round the cells.
  css += "treeview.kwo-list { -GtkTreeView-vertical-separator: 0; -GtkTreeView-expander-size: 0; "
         "padding: 0; }\n";
  css += "entry.kwo-ctl.kwo-flat { border-width: 0; box-shadow: none; }\n";
  css += ".kwo-ctl scrollbar slider { min-width: " + std::to_string(bar - 6) + "px; min-height: " +
         std::to_string(bar - 6) + "px; margin: 2px; border-width: 1px; }\n";
  css += ".kwo-ctl scrollbar { padding: 0; border-width: 0; }\n";
  css += "scale.kwo-ctl { padding: 0; margin: 0; }\n";
  css += "scale.kwo-ctl slider { min-width: 11px; min-height: 11px; margin: -4px; }\n";
  css += "scale.kwo-ctl trough { margin: 0 6px; }\n";
  css += "scale.kwo-ctl.vertical trough { margin: 6px 0; }\n";
  // A tab's strip starts the model's edge in from its sides; each tab is
  // the room its label is given (gtk_choice.cpp), so that the pages lie
  // below (beside) the tabs where the model put them.
  const std::string e = std::to_string(KWO_WinTabStripEdge()) + "px";
  css += "notebook.kwo-tabs > header { margin: 0; border-width: 0; min-width: 0; min-height: 0; }\n";
  css += "notebook.kwo-tabs > header.top { padding: " + e + " 0 0 " + e + "; }\n";
  css += "notebook.kwo-tabs > header.bottom { padding: 0 0 " + e + " " + e + "; }\n";
  css += "notebook.kwo-tabs > header.left { padding: " + e + " 0 0 " + e + "; }\n";
  css += "notebook.kwo-tabs > header.right { padding: " + e + " " + e + " 0 0; }\n";
  css += "notebook.kwo-tabs > header > tabs { margin: 0; padding: 0; }\n";
  css += "notebook.kwo-tabs > header > tabs > tab { margin: 0; padding: 0; min-width: 0; min-height: 0; }\n";
  css += ".kwo-tight, .kwo-tight * { padding: 0; border-width: 0; margin: 0; box-shadow: none; }\n";
  css += ".kwo-framed { border: 1px solid #000000; }\n";
  css += ".kwo-sunken { border: 1px solid; border-color: #808080 #ffffff #ffffff #808080; }\n";
  return css;
}

void reload() {
  const std::string css = base_css() + g_font_css;
  gtk_css_provider_load_from_data(g_provider, css.c_str(), -1, nullptr);
}

// Family names go into a CSS string: quotes and backslashes escaped.
std::string css_string(const char *s) {
  std::string out = "\"";
  for (const char *p = s; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    if (static_cast<unsigned char>(*p) >= 0x20) out += *p;
  }
  return out + "\"";
}

// The class that gives a widget the model's font, added to the sheet the
// first time a font is seen.
std::string font_class(KWO_WINDOW handle) {
  char family[128] = {};
  double em = 12;
  int32_t weight = 400, italic = 0;
  if (!KWO_GuiViewFont(handle, family, sizeof family, &em, &weight, &italic) || !family[0]) return std::string();
  char size[32];
  std::snprintf(size, sizeof size, "%.4fpx", em);
  const std::string decl = "font-family: " + css_string(family) + "; font-size: " + size +
                           "; font-weight: " + std::to_string(weight) + "; font-style: " +
                           (italic ? "italic" : "normal") + ";";
  auto it = g_fonts.find(decl);
  if (it == g_fonts.end()) {
    it = g_fonts.emplace(decl, static_cast<int>(g_fonts.size())).first;
    const std::string cls = ".kwo-f" + std::to_string(it->second);
    g_font_css += cls + ", " + cls + " * { " + decl + " }\n";
    reload();
  }
  return "kwo-f" + std::to_string(it->second);
}

// The class that gives a text or label the colours it was given (one per
// pair of colours, added to the sheet when first seen), or none.
std::string colour_class(KWO_WINDOW handle) {
  int32_t fg_given = 0, bg_given = 0;
  uint8_t fg[3], bg[3];
  if (!KWO_GuiViewColors(handle, &fg_given, fg, &bg_given, bg)) return std::string();
  char decl[160] = {};
  int n = 0;
  if (fg_given) n += std::snprintf(decl + n, sizeof decl - n, "color: rgb(%d, %d, %d); ", fg[0], fg[1], fg[2]);
  if (bg_given)
    std::snprintf(decl + n, sizeof decl - n, "background-color: rgb(%d, %d, %d); background-image: none; ", bg[0],
                  bg[1], bg[2]);
  auto it = g_fonts.find(decl);
  if (it == g_fonts.end()) {
    it = g_fonts.emplace(decl, static_cast<int>(g_fonts.size())).first;
    const std::string cls = ".kwo-f" + std::to_string(it->second);
    g_font_css += cls + ", " + cls + " label, " + cls + " text { " + decl + "}\n";
    reload();
  }
  return "kwo-f" + std::to_string(it->second);
}

// Swaps the colour class a widget had for the model's.
void set_colours(Shown *s, GtkWidget *w, GtkStyleContext *sc) {
  const std::string want = colour_class(s->handle);
  auto *had = static_cast<char *>(g_object_get_data(G_OBJECT(w), "kwo-colours"));
  if (had && want == had) return;
  if (had) gtk_style_context_remove_class(sc, had);
  if (!want.empty()) gtk_style_context_add_class(sc, want.c_str());
  g_object_set_data_full(G_OBJECT(w), "kwo-colours", want.empty() ? nullptr : g_strdup(want.c_str()), g_free);
  // A label's box shows the background only with a window of its own.
  if (GTK_IS_EVENT_BOX(w)) gtk_event_box_set_visible_window(GTK_EVENT_BOX(w), !want.empty());
}

// ---- The geometry log ----

// The first label inside a widget (a button's text), or null.
void find_label(GtkWidget *w, gpointer out) {
  auto **found = static_cast<GtkWidget **>(out);
  if (*found) return;
  if (GTK_IS_LABEL(w)) *found = w;
  else if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_label, out);
}

// Pango's width of the control's text and the text, or -1.
double pango_width(Shown *s, std::string *text) {
  PangoLayout *layout = nullptr;
  if (s->control && GTK_IS_ENTRY(s->control)) {
    layout = gtk_entry_get_layout(GTK_ENTRY(s->control));
    *text = gtk_entry_get_text(GTK_ENTRY(s->control));
  } else if (s->outer && s->kind == KWO_VW_CONTROL) {
    GtkWidget *label = nullptr;
    find_label(s->outer, &label);
    if (label) {
      layout = gtk_label_get_layout(GTK_LABEL(label));
      *text = gtk_label_get_text(GTK_LABEL(label));
    }
  }
  if (!layout || text->empty()) return -1;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

struct LogWalk {
  GtkWindow *top;
};

void log_one(Shown *s, void *data) {
  auto *walk = static_cast<LogWalk *>(data);
  if (!s->outer || s->kind == KWO_VW_MENU || s->kind == KWO_VW_POPUP || toplevel_of(s->handle) != walk->top) return;
  GtkAllocation a;
  gtk_widget_get_allocation(s->parent ? s->outer : s->place, &a);
  if (!s->parent) a.x = a.y = 0;
  std::string text;
  const double pw = pango_width(s, &text);
  const int mw = pw < 0 ? -1 : KWO_GuiViewTextWidth(s->handle, text.c_str());
  // A scrolled control's bars: the model's widths, then GTK's (0 without).
  int bar_v = 0, bar_h = 0;
  if (s->outer && GTK_IS_SCROLLED_WINDOW(s->outer)) {
    GtkWidget *vb = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(s->outer));
    GtkWidget *hb = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(s->outer));
    if (vb && gtk_widget_get_visible(vb)) bar_v = gtk_widget_get_allocated_width(vb);
    if (hb && gtk_widget_get_visible(hb)) bar_h = gtk_widget_get_allocated_height(hb);
  }
  // The text ends the line, on one line.
  for (char &ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  std::fprintf(g_log,
               "win %llu widget %lu kind %d role %d type %d visible %d model %d %d %d %d gtk %d %d %d %d bars %d %d %d %d "
               "text %.3f %d %s\n",
               static_cast<unsigned long long>(s->handle), static_cast<unsigned long>(s->widget), s->kind, s->role,
               s->type, gtk_widget_get_visible(s->outer) ? 1 : 0, s->parent ? s->x : 0, s->parent ? s->y : 0, s->w,
               s->h, a.x, a.y, a.width, a.height, KWO_WinSystemMetric(KWO_SM_CXVSCROLL),
               KWO_WinSystemMetric(KWO_SM_CYHSCROLL), bar_v, bar_h, pw, mw, text.c_str());
}

void on_after_paint(GdkFrameClock *, gpointer data) {
  if (!g_log || display_lost()) return;
  Shown *top = shown(static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(data)));
  if (!top || !GTK_IS_WINDOW(top->outer)) return;
  LogWalk walk{GTK_WINDOW(top->outer)};
  std::fprintf(g_log, "frame %lu top %llu\n", ++g_frame, static_cast<unsigned long long>(top->handle));
  for_each_shown(log_one, &walk);
  std::fprintf(g_log, "end\n");
  std::fflush(g_log);
}

// Once per top-level window: its frame clock writes the log after paints.
void watch_top(GtkWidget *w, gpointer) {
  GtkWidget *t = gtk_widget_get_toplevel(w);
  Shown *s = shown_of(t);
  if (!s || s->parent || !gtk_widget_get_realized(t)) return;
  GdkFrameClock *clock = gdk_window_get_frame_clock(gtk_widget_get_window(t));
  if (!clock || g_object_get_data(G_OBJECT(clock), "kwo-geometry-log")) return;
  g_object_set_data(G_OBJECT(clock), "kwo-geometry-log", GINT_TO_POINTER(1));
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint),
                   reinterpret_cast<gpointer>(static_cast<uintptr_t>(s->handle)));
}

}  // namespace

void style_start() {
  if (g_provider) return;
  g_provider = gtk_css_provider_new();
  reload();
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(g_provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (const char *path = std::getenv("KWO_GTK_GEOMETRY_LOG"))
    if (*path) g_log = std::fopen(path, "we");
}

namespace {
// Pango lays text out as FreeType measured it for the model: unhinted
// metrics and glyphs at fractional positions. Only the widgets that lay out
// text need it. The font options are the widget's own, taken by its Pango
// context whenever that is made; the rounding is the context's, set once
// the widget is realized: a context made as the widget joins its window
// works out the widget's style then, one widget at a time.
cairo_font_options_t *unhinted_options() {
  static cairo_font_options_t *options = [] {
    cairo_font_options_t *o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    return o;
  }();
  return options;
}

void unround(GtkWidget *w) { pango_context_set_round_glyph_positions(gtk_widget_get_pango_context(w), FALSE); }

void on_realized(GtkWidget *w, gpointer) {
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<gpointer>(on_realized), nullptr);
  unround(w);
}

void unhinted(GtkWidget *w, gpointer) {
  if ((GTK_IS_LABEL(w) || GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w)) && !g_object_get_data(G_OBJECT(w), "kwo-unhinted")) {
    g_object_set_data(G_OBJECT(w), "kwo-unhinted", GINT_TO_POINTER(1));
    gtk_widget_set_font_options(w, unhinted_options());
    if (gtk_widget_get_realized(w)) unround(w);
    else g_signal_connect(w, "realize", G_CALLBACK(on_realized), nullptr);
  }
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), unhinted, nullptr);
}
}  // namespace

// Called again when the model moves or changes the control: one too small for the
// theme's borders and paddings loses them, so that GTK never has less
// than nothing inside.
void style_widget(Shown *s, GtkWidget *w) {
  if (!s || !w) return;
  GtkStyleContext *sc = gtk_widget_get_style_context(w);
  if (s->w < kTight || s->h < kTight) gtk_style_context_add_class(sc, "kwo-tight");
  else gtk_style_context_remove_class(sc, "kwo-tight");
  set_colours(s, w, sc);
  unhinted(w, nullptr);  // also pieces made since
  if (g_object_get_data(G_OBJECT(w), "kwo-styled")) return;
  g_object_set_data(G_OBJECT(w), "kwo-styled", GINT_TO_POINTER(1));
  gtk_style_context_add_class(sc, "kwo-ctl");
  const std::string cls = font_class(s->handle);
  if (!cls.empty()) gtk_style_context_add_class(sc, cls.c_str());
  if (g_log) g_signal_connect(w, "realize", G_CALLBACK(watch_top), nullptr);
}

}  // namespace kg
