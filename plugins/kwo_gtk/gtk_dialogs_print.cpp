// The modeless "KWO Print" status window shown while a job goes to the
// printer: the document, the printer and its port, and Cancel, which asks
// the model to stop the job. The model closes it when the job ends.
#include "gtk_dialogs.h"
#include "gtk_int.h"
#include "wintoolkit/gview_dialogs.h"

namespace kg {
namespace {

GtkWidget *g_status = nullptr;

void on_cancel(GtkButton *, gpointer) { KWO_GuiPrintCancel(); }

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  KWO_GuiPrintCancel();
  return TRUE;
}

void row(GtkWidget *grid, int r, const char *label, const char *value) {
  GtkWidget *l = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(l), 1);
  gtk_grid_attach(GTK_GRID(grid), l, 0, r, 1, 1);
  GtkWidget *v = gtk_label_new(utf8(value ? value : "").c_str());
  gtk_label_set_xalign(GTK_LABEL(v), 0);
  gtk_grid_attach(GTK_GRID(grid), v, 1, r, 1, 1);
}

// The application's window that has the focus, else the first shown one.
GtkWindow *active_toplevel(GtkWidget *besides) {
  GtkWindow *first = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next) {
    GtkWindow *t = GTK_WINDOW(l->data);
    if (GTK_WIDGET(t) == besides || !gtk_widget_get_visible(GTK_WIDGET(t)) ||
        gtk_window_get_window_type(t) != GTK_WINDOW_TOPLEVEL)
      continue;
    if (gtk_window_is_active(t)) {
      first = t;
      break;
    }
    if (!first) first = t;
  }
  g_list_free(all);
  return first;
}

void status_open(const KWO_GUI_PRINT_STATUS *s) {
  if (display_lost() || g_status) return;
  g_status = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *w = GTK_WINDOW(g_status);
  gtk_window_set_title(w, "KWO Print");
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // The application waits for the job: its windows take no input (the
  // modal window's grab) until the job ends or is cancelled.
  gtk_window_set_modal(w, TRUE);
  if (GtkWindow *owner = active_toplevel(g_status)) gtk_window_set_transient_for(w, owner);
  g_signal_connect(g_status, "delete-event", G_CALLBACK(on_delete), nullptr);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  row(grid, 0, "Printing", s->document);
  row(grid, 1, "on the", s->printer);
  row(grid, 2, "on", s->port);
  GtkWidget *cancel = gtk_button_new_with_label("Cancel");
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), nullptr);
  gtk_widget_set_halign(cancel, GTK_ALIGN_CENTER);
  gtk_grid_attach(GTK_GRID(grid), cancel, 0, 3, 2, 1);
  gtk_container_add(GTK_CONTAINER(g_status), grid);
  gtk_widget_show_all(g_status);
  gtk_widget_grab_focus(cancel);
}

void status_close() {
  if (g_status && !display_lost()) gtk_widget_destroy(g_status);
  g_status = nullptr;
}

const KWO_GUI_PRINT_STATUS_SINK g_sink = {status_open, status_close};

}  // namespace

void print_status_start() { KWO_GuiPrintStatusSink = &g_sink; }

}  // namespace kg
