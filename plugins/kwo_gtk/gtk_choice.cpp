// Lists, droplists, comboboxes and tabs, and their signals as actions.
#include "gtk_int.h"

namespace kg {

bool choice_make(Shown *, const KWO_VWINDOW *) { return false; }

}  // namespace kg
