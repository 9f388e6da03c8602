// Controls: the GTK widgets of buttons, labels, sliders, texts, lists,
// droplists, comboboxes and tabs, and their signals as actions.
#include "gtk_int.h"

namespace kg {

// Not shown yet: the foundation puts an empty place there.
bool controls_make(Shown *, const KWO_VWINDOW *) { return false; }

}  // namespace kg
