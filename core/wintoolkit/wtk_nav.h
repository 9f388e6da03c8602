// Keyboard navigation over the model focus, tooltip titles, the view of a
// scrolling draw widget and the row height of list-like controls.
#pragma once

#include "ddevices/win_toolkit.h"
#include "widgets/widget.h"

extern "C" {
// Moves the focus on from the widget (Tab: forward 1, Shift+Tab: 0). how:
// 0 the widget where Tab was pressed, 1 entered from its parent, 2 returned
// to from a child, 3 reached from a sibling; wrapped is 0 from outside.
KWO_EXPORT void NavWidget(WIDGET_REC *rec, int how, int forward, int wrapped);
// Tab pressed in the widget (or the window's widget when rec is null):
// navigates and answers 1 when the widget has tab mode, else 0.
KWO_EXPORT int KWO_WinTabNavigate(WIDGET_REC *rec, KWO_WINDOW window, int forward);
// A tooltip text's title (the first line, at most 99 characters) is given
// to the tooltip window and copied into title (title_size bytes, "" when
// none); answers the body, a pointer into text.
KWO_EXPORT const char *KWO_WinTooltipSplitTitle(KWO_WINDOW tooltip, const char *text, char *title, int title_size);
// Slots 51 and 52: the view of a scrolling draw widget, from the canvas's
// bottom left.
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDrawView(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetDrawView(WIDGET_REC *rec, int x, int y);
KWO_EXPORT void KWO_WinDrawGetView(WIDGET_REC *rec, int *x, int *y);
// Row height of a font in list-like controls (at least 18).
KWO_EXPORT int KWO_WinFontLineHeight(kwo_win::Font *font);
}
