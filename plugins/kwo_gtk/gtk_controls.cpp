// Controls: the GTK widgets of buttons, labels, sliders, texts, lists,
// droplists, comboboxes and tabs, and their signals as actions.
#include "gtk_int.h"
#include "wintoolkit/gview_menus.h"

namespace kg {

namespace {
void on_menu_button_clicked(GtkButton *b, gpointer) {
  if (Shown *s = shown_of(GTK_WIDGET(b))) menus_button_clicked(s);
}
}  // namespace

// Not shown yet but for menu buttons: the foundation puts an empty place
// there.
bool controls_make(Shown *s, const KWO_VWINDOW *v) {
  if (!KWO_GuiViewIsMenuButton(v->handle)) return false;
  GtkWidget *b = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(b), gtk_label_new(v->title ? v->title : ""));
  g_signal_connect(b, "clicked", G_CALLBACK(on_menu_button_clicked), nullptr);
  gtk_widget_show_all(b);
  s->outer = s->control = b;
  return true;
}

}  // namespace kg
