// Scrolling and framed bases, and the frames of scrolling draw widgets:
// scroll bars at the model's places whose moves become scroll actions.
#include "gtk_int.h"

namespace kg {

bool scroll_make(Shown *, const KWO_VWINDOW *) { return false; }
void bases_made(Shown *, const KWO_VWINDOW *) {}

}  // namespace kg
