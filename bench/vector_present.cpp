// A 1024 x 768 MESA window (KWOgrWindow, RENDERER=1) presented by the GTK
// presenter under an X server: the core and its presenter plug-in in one
// process, the picture drawn once and then shown again unchanged. Prints the
// seconds of one present, best of R rounds of 200 presents each (after one
// round not counted).
//   vector_present paint [R]  the presenter's part of a present: the damage
//                             the device reports (a queued redraw of the
//                             window's area), the frame painted at once (the
//                             OSMesa picture painted with cairo, flipped, into
//                             GTK's frame and copied to the X window) and a
//                             round trip, so the server has taken the pixels
//   vector_present draw [R]   a whole w->Draw of the unchanged (empty) view
//                             with its present painted the same way, minus
//                             a Draw of the same view into a 1024 x 768
//                             KWOgrBuffer: the present with the device's own
//                             share of the draw (finish, damage), rendering
//                             excluded
#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo.h"

namespace {

constexpr int kPresents = 200;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

bool run(const std::string &s) { return KWO_ExecuteStr(s.c_str()) == 1; }

// Frames the window painted since the count was cleared.
int g_painted = 0;
gboolean on_painted(GtkWidget *, cairo_t *, gpointer) {
  ++g_painted;
  return FALSE;
}

GtkWidget *find_area(GtkWidget *w) {
  if (GTK_IS_DRAWING_AREA(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget *found = nullptr;
  for (GList *i = kids; i && !found; i = i->next) found = find_area(GTK_WIDGET(i->data));
  g_list_free(kids);
  return found;
}

GtkWidget *shown_area() {
  GList *l = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *i = l; i && !found; i = i->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(i->data))) found = find_area(GTK_WIDGET(i->data));
  g_list_free(l);
  return found;
}

// Turns the loop until the window is mapped at its size and has painted
// (bounded against a server that never shows it).
GtkWidget *until_shown() {
  const double limit = now() + 60;
  while (now() < limit) {
    g_main_context_iteration(nullptr, FALSE);
    GtkWidget *a = shown_area();
    if (a && gtk_widget_get_allocated_width(a) == 1024 && gtk_widget_get_allocated_height(a) == 768 &&
        gtk_widget_get_window(a)) {
      // The area's own handler ends the draw signal: count the frame's.
      g_signal_connect_after(gtk_widget_get_toplevel(a), "draw", G_CALLBACK(on_painted), nullptr);
      g_painted = 0;
      while (!g_painted && now() < limit) {
        gtk_widget_queue_draw(a);
        g_main_context_iteration(nullptr, TRUE);
      }
      return g_painted ? a : nullptr;
    }
  }
  return nullptr;
}

// Paints what is queued now instead of at the next frame-clock tick (which
// would time the wait for the tick), then waits for the server.
bool paint_now(GtkWidget *area) {
  const int before = g_painted;
  gdk_window_process_updates(gtk_widget_get_window(area), TRUE);
  gdk_display_sync(gtk_widget_get_display(area));
  return g_painted > before;
}

GtkWidget *g_area = nullptr;

double bench_paint() {
  const double t0 = now();
  for (int i = 0; i < kPresents; i++) {
    gtk_widget_queue_draw(g_area);
    if (!paint_now(g_area)) return -1;
  }
  return (now() - t0) / kPresents;
}

double loop_seconds(const char *stmt, bool present) {
  const double t0 = now();
  for (int i = 0; i < kPresents; i++) {
    if (!run(stmt)) return -1;
    if (present && !paint_now(g_area)) return -1;
  }
  return (now() - t0) / kPresents;
}

double bench_draw() {
  const double shown = loop_seconds("w->Draw, v", true);
  const double buffer = loop_seconds("b->Draw, v", false);
  if (shown < 0 || buffer < 0) return -1;
  return shown - buffer;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  double (*fn)() = std::strcmp(argv[1], "paint") == 0 ? bench_paint
                   : std::strcmp(argv[1], "draw") == 0 ? bench_draw
                                                       : nullptr;
  if (!fn) return 2;
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  if (!KWO_Initialize(&opts)) return 2;
  if (!run("v = OBJ_NEW('KWOgrView', COLOR=[40, 80, 120]) & "
           "w = OBJ_NEW('KWOgrWindow', RENDERER=1, DIMENSIONS=[1024, 768]) & w->Draw, v & "
           "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[1024, 768]) & b->Draw, v"))
    return 3;
  g_area = until_shown();
  if (!g_area) return 3;
  // One round first: the server's and cairo's first copies set up buffers.
  if (fn() < 0) return 3;
  double best = 1e9;
  for (int r = 0; r < rounds; r++) {
    const double t = fn();
    if (t < 0) return 3;
    if (t < best) best = t;
  }
  std::printf("%.6f\n", best);
  return 0;
}
