// Operations of the toolkit on existing widgets: sensitivity, mapping,
// drawing control, raising and iconifying, the model focus and the wait
// cursor, tab modes, offsets and sizes, titles, default buttons, set
// buttons, tooltips and screenshots. Each keeps its state in the widget's
// records; a widget with virtual windows also has them changed.
#pragma once

#include "widgets/widget.h"

// What the operations keep per widget beyond the native record.
struct WtkOpsState {
  KWO_ULONG raise_order = 0;
  KWO_LONG view_x = 0, view_y = 0;  // draw view, from the canvas's bottom left
  KWO_ULONG current_page = 0;       // tab: id of the current page
};
// The widget's state, made on first use (null for a record without a
// native one).
WtkOpsState *KWO_WinWidgetOps(WIDGET_REC *rec);

extern "C" {
KWO_EXPORT void KWO_WinWidgetSetSensitive(WIDGET_REC *rec, int sensitive);
KWO_EXPORT int KWO_WinWidgetIsSensitive(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetMap(WIDGET_REC *rec, int map);
KWO_EXPORT void KWO_WinWidgetSetUpdate(WIDGET_REC *rec, int on);
KWO_EXPORT void KWO_WinWidgetSetRedraw(WIDGET_REC *rec, int on);
KWO_EXPORT void KWO_WinWidgetRaise(WIDGET_REC *rec, int front);
KWO_EXPORT void KWO_WinWidgetIconify(WIDGET_REC *rec, int iconify);
KWO_EXPORT void KWO_WinWidgetSetHourglass(int on);
KWO_EXPORT void KWO_WinWidgetSetFocus(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetTabMode(WIDGET_REC *rec, int set, int mode);
KWO_EXPORT int KWO_WinWidgetGetTabMode(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetOffset(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);
KWO_EXPORT void KWO_WinWidgetSetScreenSize(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);
KWO_EXPORT void KWO_WinWidgetSetSize(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);
KWO_EXPORT void KWO_WinWidgetSetFocusEvents(WIDGET_REC *rec, int on);
KWO_EXPORT void KWO_WinWidgetSetTooltip(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetScreenshot(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetTlbGetSize(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetTlbGetOffset(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetTlbSetOffset(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);
KWO_EXPORT void KWO_WinWidgetSetTitle(WIDGET_REC *rec, const char *title);
KWO_EXPORT void KWO_WinWidgetSetDefaultButtons(WIDGET_REC *rec, KWO_ULONG default_id, KWO_ULONG cancel_id);
KWO_EXPORT void KWO_WinWidgetSetButton(WIDGET_REC *rec, int set);
KWO_EXPORT int KWO_WinWidgetGetButtonSet(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetDrawSize(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);

// Services of the model for other parts of the toolkit and for tests.
// The widget that holds the model focus, or null.
KWO_EXPORT WIDGET_REC *KWO_WinFocusWidget(void);
// 1 when the focus is on the widget or inside it (up to its top-level base).
KWO_EXPORT int KWO_WinWidgetHasFocus(WIDGET_REC *rec);
// The wait cursor: the request (1 on, 0 off) and its present state.
KWO_EXPORT void KWO_WinSetWaitCursor(int on);
KWO_EXPORT int KWO_WinWaitCursor(void);
// Raise requests: the top-level base raised last (front) answers the
// highest count; 0 for one never raised or sent to the back.
KWO_EXPORT KWO_ULONG KWO_WinWidgetRaiseOrder(WIDGET_REC *rec);
// The insensitive attribute bit of the widget itself.
KWO_EXPORT int KWO_WinWidgetInsensitiveBit(WIDGET_REC *rec);
// Frees what the operations keep in a native record (its release).
KWO_EXPORT void KWO_WinWidgetOpsFree(struct WIDGET_NATIVE_s *native);
// Re-layout after a change of geometry, when the realize walk provides it.
KWO_EXPORT void KWO_WinWidgetRelayoutIfAny(WIDGET_REC *rec);
}
