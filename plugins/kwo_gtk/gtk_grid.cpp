// The painted widgets: tables, trees and property sheets drawn with cairo
// from the model, their input as actions.
#include "gtk_int.h"

namespace kg {

bool grid_make(Shown *, const KWO_VWINDOW *) { return false; }

}  // namespace kg
