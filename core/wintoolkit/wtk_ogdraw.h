// Object-graphics draw widgets (GRAPHICS_LEVEL=2): the window object.
#pragma once
#include "kwo.h"
#include "widgets/widget.h"

namespace kwo_wtk {
// Makes and links the widget's window object at realize (its CLASSNAME's
// INIT run); errors go out with the long jump, nothing left behind.
void og_draw_create(WIDGET_REC *c, int width, int height);
// Unlinks and destroys the window object.
void og_draw_destroy(WIDGET_REC *c);
void og_draw_resize(WIDGET_REC *c, int width, int height);
// The live window object, or null.
KWO_HEAPVAR *og_draw_object(WIDGET_REC *c);
// A scrolling widget's window object: the view moved to x, y of the canvas
// (y measured from the canvas's bottom, as the viewport event gives it),
// stored as the object's visible location.
void og_draw_scrolled(WIDGET_REC *c, long x, long y);
// Ctrl+C: 1 when the picture went to the clipboard.
int og_draw_copy(WIDGET_REC *c);
}  // namespace kwo_wtk

// The draw widget whose window shows as that screen index (KWO_GUI_OG_BIT
// set), 0 none.
extern "C" KWO_EXPORT KWO_ULONG KWO_GuiOgWidget(int screen_index);
