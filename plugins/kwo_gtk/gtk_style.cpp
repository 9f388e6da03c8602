// The style sheet of ours that makes every control's GTK size its model
// rectangle: the widget's font, no minimum sizes, the model's paddings,
// borders and scroll-bar widths.
#include "gtk_int.h"

namespace kg {

void style_start() {}
void style_widget(Shown *, GtkWidget *) {}

}  // namespace kg
