// Operations of the toolkit on existing widgets: sensitivity, mapping,
// drawing control, raising and iconifying, the model focus and the wait
// cursor, tab modes, offsets and sizes, titles, default buttons, set
// buttons, tooltips and screenshots. Each keeps its state in the widget's
// records; a widget with virtual windows also has them changed.
#pragma once

#include <cstdint>

#include "ddevices/win_toolkit.h"
#include "widgets/widget.h"

// What the operations keep per widget beyond the native record.
struct WtkOpsState {
  KWO_ULONG raise_order = 0;
  KWO_ULONG lower_count = 0;        // lowers so far (the screen lowers at each)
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
// Event bits of the options word (46, 49, 54): the slot's bits replace the
// stored ones under its mask, bits above 31 included.
KWO_EXPORT void KWO_WinWidgetSetTlbEvents(WIDGET_REC *rec, uint64_t bits);
KWO_EXPORT void KWO_WinWidgetSetPushbuttonEvents(WIDGET_REC *rec, uint64_t bits);
KWO_EXPORT void KWO_WinWidgetSetDrawEvents(WIDGET_REC *rec, uint64_t bits);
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
KWO_EXPORT void KWO_WinWidgetSetImage(WIDGET_REC *rec, KWO_VARIABLE *image);
KWO_EXPORT void KWO_WinWidgetSetDrawSize(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);

// Services of the model for other parts of the toolkit and for tests.
// The widget that holds the model focus, or null.
KWO_EXPORT WIDGET_REC *KWO_WinFocusWidget(void);
// The screen moved the keyboard focus into (in 1) or out of a widget: the
// model's focus follows, without reporting the change again.
KWO_EXPORT void KWO_WinFocusNoted(WIDGET_REC *rec, int in);
// 1 when the focus is on the widget or inside it (up to its top-level base).
KWO_EXPORT int KWO_WinWidgetHasFocus(WIDGET_REC *rec);
// The wait cursor as a request to whoever shows the pointer: on saves the
// cursor shown and shows the wait cursor, off gives the saved one back;
// answers 1 when a saved cursor existed before the call.
KWO_EXPORT int KWO_WinSetWaitCursor(int on);
KWO_EXPORT int KWO_WinWaitCursor(void);
// Raise requests: the top-level base raised last (front) answers the
// highest count; 0 for one never raised or sent to the back.
KWO_EXPORT KWO_ULONG KWO_WinWidgetRaiseOrder(WIDGET_REC *rec);
// The insensitive attribute bit of the widget itself.
KWO_EXPORT int KWO_WinWidgetInsensitiveBit(WIDGET_REC *rec);
// Moves a window to the centre of the screen, its size unchanged.
KWO_EXPORT void KWO_WinCenterWindow(KWO_WINDOW window);
// Copies a bit plane (width x height bits, rows without padding, most
// significant bit first) centred into a larger one; bits outside keep their
// value. The offsets are answered when the pointers are given.
KWO_EXPORT void KWO_BitmapCenter(const uint8_t *src, int64_t src_width, int64_t src_height, uint8_t *dst,
                                 int64_t dst_width, int64_t dst_height, int64_t *x_offset, int64_t *y_offset);
// The one clipboard of the process: text replaces a copied picture and the
// reverse. The text is null when the clipboard holds none.
KWO_EXPORT void KWO_WinClipboardSetText(const char *text, KWO_MEMINT length);
KWO_EXPORT const char *KWO_WinClipboardGetText(KWO_MEMINT *length);
KWO_EXPORT int KWO_WinClipboardHasPicture(void);
// Width of a text in a font (the default widget font for null) on the
// display; 0 for null text. The size form also answers the height (zero
// size for null text).
KWO_EXPORT int KWO_WinTextWidth(kwo_win::Font *font, const char *text, KWO_MEMINT length);
KWO_EXPORT void KWO_WinTextExtentSize(kwo_win::Font *font, const char *text, KWO_MEMINT length, int size[2]);
// The first object-graphics draw widget below the base, depth first in
// child order, or null.
KWO_EXPORT WIDGET_REC *KWO_WinFindObjectDraw(WIDGET_REC *base);
// Replaces a base's title (the old text freed); a failed allocation jumps.
KWO_EXPORT void KWO_WinStoreTitle(WIDGET_REC *base, const char *title);
// Frees what the operations keep in a native record (its release).
KWO_EXPORT void KWO_WinWidgetOpsFree(struct WIDGET_NATIVE_s *native);
}
