// Controls: the GTK widgets of buttons, labels, sliders, texts, lists,
// droplists, comboboxes and tabs, and their signals as actions.
#include "gtk_int.h"

namespace kg {

// Lists, droplists, comboboxes and tabs, and the frames of scrolling draw
// widgets, are made by their areas; the rest are not shown yet (the
// foundation puts an empty place there).
bool controls_make(Shown *s, const KWO_VWINDOW *v) {
  if (s->role == KWO_GV_SCROLL_FRAME) return scroll_make(s, v);
  switch (s->type) {
    case KWO_WIDGET_LIST:
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
    case KWO_WIDGET_TAB: return choice_make(s, v);
    default: return false;
  }
}

}  // namespace kg
