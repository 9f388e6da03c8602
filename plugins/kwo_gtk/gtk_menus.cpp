// Menus, popups and tooltips, accelerators and Tab navigation.
#include "gtk_int.h"

namespace kg {

bool menus_make(Shown *, const KWO_VWINDOW *) { return false; }
void menus_attach_bar(Shown *, GtkWidget *) {}
bool menus_key(Shown *, GdkEventKey *) { return false; }
void menus_popup(const KWO_GUI_POPUP_REQUEST *) {}
void menus_button_clicked(Shown *) {}

}  // namespace kg
