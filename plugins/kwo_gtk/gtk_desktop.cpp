// The desktop services: the X connection's lifetime, the style sheet,
// cursors, the clipboard, drops from other programs.
#include "gtk_int.h"

namespace kg {

bool display_lost() { return false; }
void desktop_start() {}
void desktop_top_made(Shown *) {}
void desktop_draw_made(Shown *, GtkWidget *) {}
void desktop_cursor_request(int) {}

}  // namespace kg
