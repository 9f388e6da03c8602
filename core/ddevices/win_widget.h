// The window device's side of direct-graphics draw widgets: a draw widget's
// window is a numbered window of the device with its raster, marked as the
// widget's, shown inside the widget rather than as a window of its own.
#pragma once

#include "kwo.h"

extern "C" {
// Whether a window of that size can be made: each side in 1..30000 and,
// when it is to be shown (shown non-zero), a raster below 2^31 bytes (the
// screen cannot take a picture that large).
KWO_EXPORT int KWO_GrWinSizeOk(int64_t width, int64_t height, int shown);
// Refuses a size KWO_GrWinSizeOk does not take, with WINDOW's message.
KWO_EXPORT void KWO_GrWinCheckSize(int64_t width, int64_t height, int shown);
// Makes a window of the next free index with a width x height raster for
// the draw widget, and makes it current. Answers the index, or -1 when the
// raster cannot be made (nothing is left behind then).
KWO_EXPORT int KWO_GrWinWidgetWindowNew(KWO_ULONG widget, int width, int height, int retain);
// The draw widget whose window the index is, or 0.
KWO_EXPORT KWO_ULONG KWO_GrWinWidgetOf(int index);
// Gives the window a new raster size, the picture kept at its top left (the
// device sizes follow when it is current); 0 when it cannot be made (the old
// raster stays).
KWO_EXPORT int KWO_GrWinWidgetResize(int index, int width, int height);
// Deletes the window record of an index (destroy 0: its widget is going).
KWO_EXPORT void KWO_GrWinDelete(int index, int destroy);
// Deletes every window and pixmap of the device and frees its spare records
// (the toolkit's exit clean-up).
KWO_EXPORT void KWO_GrWinDeleteAll(void);
// Puts the arrow back as the current window's cursor, dropping the one set.
KWO_EXPORT void KWO_GrWinClearCursor(void);
// Called when WDELETE destroys a draw widget's window: the toolkit destroys
// the widget (and with it the window record). Null until the toolkit sets it.
extern KWO_EXPORT void (*KWO_GrWinWidgetDestroyHook)(KWO_ULONG widget);
// Called when WSHOW names a draw widget's window: the toolkit raises
// (code non-zero) or lowers (0) the widget's top-level base. Null until the
// toolkit sets it.
extern KWO_EXPORT void (*KWO_GrWinWidgetShowHook)(KWO_ULONG widget, int code);
}
