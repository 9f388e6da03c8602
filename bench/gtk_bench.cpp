// Widgets on a display: the core with its presenter plug-in under an X
// server, timed from the language's statement to the first frame GTK draws.
// Each benchmark prints the seconds of the best of R rounds.
//   gtk_bench buttons [R]   10,000 buttons in 100 row bases, realized until drawn
//   gtk_bench onebase [R]   the same 10,000 buttons in one row base
//   gtk_bench clicks [R]    10^5 "clicked" signals on the shown button, then one
//                           WIDGET_EVENT dispatching each to an EVENT_PRO
//   gtk_bench table [R]     a 1000 x 1000 FLOAT table realized until drawn
//   gtk_bench tablepage [R] a page down of that table (the view moved and the
//                           window painted into an image, as for the jumps below)
//   gtk_bench tablejump [R] a jump to a far place of it
//   gtk_bench smalltable [R] a 10 x 10 table's view moved and drawn (the same
//                           visible cells as tablepage)
//   gtk_bench treejump [R]  a tree of 1000 folders of 100 made visible far down
//   gtk_bench draw [R]      a full repaint of a 1024 x 768 draw widget
//   gtk_bench win [R]       a full repaint of a 1024 x 768 graphics window
#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

bool run(const std::string &s) { return KWO_ExecuteStr(s.c_str()) == 1; }

long long_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? static_cast<long>(KWO_LongScalar(v)) : -1;
}

// Frames drawn by top-level windows since the flag was cleared.
int g_drawn = 0;
gboolean on_drawn(GtkWidget *, cairo_t *, gpointer) {
  ++g_drawn;
  return FALSE;
}

// Watches every top-level window that exists now.
void watch_toplevels() {
  GList *l = gtk_window_list_toplevels();
  for (GList *i = l; i; i = i->next) {
    GObject *o = G_OBJECT(i->data);
    if (!g_object_get_data(o, "bench-watched")) {
      g_object_set_data(o, "bench-watched", GINT_TO_POINTER(1));
      g_signal_connect_after(o, "draw", G_CALLBACK(on_drawn), nullptr);
    }
  }
  g_list_free(l);
}

// Turns the loop until a top-level window has drawn a frame (bounded).
bool until_drawn() {
  g_drawn = 0;
  const double limit = now() + 60;
  while (!g_drawn) {
    watch_toplevels();
    g_main_context_iteration(nullptr, FALSE);
    if (now() > limit) return false;
  }
  return true;
}

void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

GtkWidget *find_widget(GtkWidget *w, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget *found = nullptr;
  for (GList *i = kids; i && !found; i = i->next) found = find_widget(GTK_WIDGET(i->data), type);
  g_list_free(kids);
  return found;
}

GtkWidget *find_in_toplevels(GType type) {
  GList *l = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *i = l; i && !found; i = i->next) found = find_widget(GTK_WIDGET(i->data), type);
  g_list_free(l);
  return found;
}

// Seconds of one full paint of a widget into an image surface of its size.
double paint_seconds(GtkWidget *w, int n) {
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t *cr = cairo_create(s);
  const double t0 = now();
  for (int i = 0; i < n; i++) gtk_widget_draw(w, cr);
  const double t = (now() - t0) / n;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return t;
}

// Compiles a program from a scratch file in the working directory, once.
bool compile_scratch(const char *file, const char *text, bool *done) {
  if (*done) return true;
  FILE *f = std::fopen(file, "w");
  if (!f) return false;
  std::fputs(text, f);
  std::fclose(f);
  *done = run(std::string(".compile ") + file);
  return *done;
}

double best_of(int rounds, double (*f)()) {
  double best = 1e9;
  for (int r = 0; r < rounds; r++) {
    const double t = f();
    if (t < 0) return t;
    if (t < best) best = t;
  }
  return best;
}

double buttons_in(bool rows) {
  const char *make = rows ? "b = widget_base(/column) & for r = 0, 99 do begin & row = widget_base(b, /row) & "
                            "for i = 0, 99 do k = widget_button(row, value = 'b') & end"
                          : "b = widget_base(/row) & for i = 0, 9999 do k = widget_button(b, value = 'b')";
  if (!run(make)) return -1;
  const double t0 = now();
  if (!run("widget_control, b, /realize")) return -1;
  if (!until_drawn()) return -1;
  const double t = now() - t0;
  run("widget_control, b, /destroy");
  settle();
  return t;
}
double bench_buttons() { return buttons_in(true); }
double bench_onebase() { return buttons_in(false); }

double bench_clicks() {
  const long n = 100000;
  const std::string pro =
      "pro gb_count, ev\n common gb, n, last\n n++\n"
      " if n eq last then widget_control, ev.top, /destroy\nend\n"
      "pro gb_reset, count\n common gb, n, last\n n = 0L\n last = count\nend\n";
  static bool compiled = false;
  if (!compile_scratch("gb_count.pro", pro.c_str(), &compiled)) return -1;
  if (!run("gb_reset, " + std::to_string(n) + "L") ||
      !run("b = widget_base(event_pro = 'gb_count') & k = widget_button(b, value = 'b')") ||
      !run("widget_control, b, /realize, /managed") || !until_drawn())
    return -1;
  GtkWidget *button = find_in_toplevels(GTK_TYPE_BUTTON);
  if (!button) return -1;
  const double t0 = now();
  for (long i = 0; i < n; i++) g_signal_emit_by_name(button, "clicked");
  if (!run("x = widget_event()")) return -1;
  const double t = now() - t0;
  settle();
  return t;
}

const char *kBigTable =
    "b = widget_base() & t = widget_table(b, value = findgen(1000, 1000), x_scroll_size = 8, y_scroll_size = 20)";

double table_first() {
  if (!run(kBigTable)) return -1;
  const double t0 = now();
  if (!run("widget_control, b, /realize") || !until_drawn()) return -1;
  const double t = now() - t0;
  run("widget_control, b, /destroy");
  settle();
  return t;
}
double bench_table() { return table_first(); }

// Moves the view of a shown table n times, each until drawn: to the
// column and row the functions give for the step.
// The window painted at once into an image surface: the frame clock's
// wait is not the work timed.
struct WindowPaint {
  GtkWidget *win = nullptr;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  bool open() {
    GList *l = gtk_window_list_toplevels();
    for (GList *i = l; i; i = i->next)
      if (gtk_widget_get_visible(GTK_WIDGET(i->data))) win = GTK_WIDGET(i->data);
    g_list_free(l);
    if (!win) return false;
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(win),
                                         gtk_widget_get_allocated_height(win));
    cr = cairo_create(surface);
    return true;
  }
  void paint() {
    settle();
    // The layout GTK would do at the next frame, done now.
    gtk_container_check_resize(GTK_CONTAINER(win));
    gtk_widget_draw(win, cr);
  }
  ~WindowPaint() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// Runs the statement of each step n times on the shown window, each timed
// with the window painted after it; then the base goes.
double paint_moves(int n, std::string (*step)(int)) {
  WindowPaint p;
  if (!p.open()) return -1;
  double total = 0;
  for (int i = 1; i <= n; i++) {
    const std::string s = step(i);
    const double t0 = now();
    if (!run(s)) return -1;
    p.paint();
    total += now() - t0;
  }
  run("widget_control, b, /destroy");
  settle();
  return total / n;
}

int (*g_col)(int) = nullptr;
int (*g_row)(int) = nullptr;
std::string table_view_step(int i) {
  return "widget_control, t, set_table_view = [" + std::to_string(g_col(i)) + ", " + std::to_string(g_row(i)) + "]";
}

double view_moves(const char *make, int n, int (*col)(int), int (*row)(int)) {
  if (!run(make) || !run("widget_control, b, /realize") || !until_drawn()) return -1;
  g_col = col;
  g_row = row;
  return paint_moves(n, table_view_step);
}
int zero(int) { return 0; }
int page_row(int i) { return (i * 20) % 960; }
int jump(int i) { return (i * 337) % 980; }
int flip_row(int i) { return (i % 2) * 10; }
double bench_tablepage() { return view_moves(kBigTable, 50, zero, page_row); }
double bench_tablejump() { return view_moves(kBigTable, 50, jump, jump); }
double bench_smalltable() {
  return view_moves("b = widget_base() & t = widget_table(b, value = findgen(10, 30), x_scroll_size = 8, "
                    "y_scroll_size = 20)",
                    50, zero, flip_row);
}

double bench_treejump() {
  // The tree is made by a procedure compiled from a scratch file.
  static bool compiled = false;
  if (!compile_scratch("gb_tree.pro",
                       "pro gb_tree, b, leaves\n b = widget_base()\n r = widget_tree(b, ysize = 400)\n"
                       " leaves = lonarr(1000)\n for f = 0, 999 do begin\n"
                       "  d = widget_tree(r, value = 'folder ' + strtrim(f, 2), /folder, /expanded)\n"
                       "  for i = 0, 99 do leaves[f] = widget_tree(d, value = 'leaf ' + strtrim(i, 2))\n"
                       " endfor\nend\n",
                       &compiled))
    return -1;
  if (!run("gb_tree, b, leaves") || !run("widget_control, b, /realize") || !until_drawn()) return -1;
  return paint_moves(50, [](int i) {
    return "widget_control, leaves[" + std::to_string((i * 337) % 1000) + "], /set_tree_visible";
  });
}

double bench_draw() {
  if (!run("b = widget_base() & d = widget_draw(b, xsize = 1024, ysize = 768)") ||
      !run("widget_control, b, /realize") || !until_drawn() || !run("widget_control, d, get_value = w & wset, w") ||
      !run("tv, bytscl(findgen(1024, 768) mod 251)"))
    return -1;
  settle();
  GtkWidget *area = find_in_toplevels(GTK_TYPE_DRAWING_AREA);
  if (!area) return -1;
  const double t = paint_seconds(area, 200);
  run("widget_control, b, /destroy");
  settle();
  return t;
}

double bench_win() {
  // The window may draw its first frame inside the statement already.
  if (!run("window, 5, xsize = 1024, ysize = 768 & tv, bytscl(findgen(1024, 768) mod 251)")) return -1;
  settle();
  GtkWidget *area = find_in_toplevels(GTK_TYPE_DRAWING_AREA);
  if (!area) return -1;
  const double t = paint_seconds(area, 200);
  run("wdelete, 5");
  settle();
  return t;
}

struct Bench {
  const char *name;
  double (*fn)();
};
const Bench kBenches[] = {{"buttons", bench_buttons},     {"onebase", bench_onebase},     {"clicks", bench_clicks},
                          {"table", bench_table},         {"tablepage", bench_tablepage}, {"tablejump", bench_tablejump},
                          {"smalltable", bench_smalltable}, {"treejump", bench_treejump},  {"draw", bench_draw},
                          {"win", bench_win}};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  if (!KWO_Initialize(&opts)) return 2;
  for (const Bench &b : kBenches) {
    if (std::strcmp(b.name, argv[1]) != 0) continue;
    const double t = best_of(rounds, b.fn);
    if (t < 0) return 3;
    std::printf("%.6f\n", t);
    return 0;
  }
  return 2;
}
