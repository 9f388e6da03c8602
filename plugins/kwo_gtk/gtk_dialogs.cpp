// The dialogs: message boxes, file chooser, printer set-up, print job,
// the connection dialog, the help window and the print status window.
#include "gtk_int.h"

namespace kg {

// None shown yet: the model answers as without a display.
int dialogs_show(const KWO_GUI_DIALOG_REQUEST *) { return 0; }

}  // namespace kg
