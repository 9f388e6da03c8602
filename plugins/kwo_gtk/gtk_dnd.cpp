// Drops from other programs (XDND through GTK's drag destinations) and the
// desktop clipboard.
#include "gtk_int.h"

namespace kg {

void dnd_start() {}
void dnd_attach(Shown *) {}

}  // namespace kg
