// The toolkit's windows: each native window a widget has (frames, controls,
// scroll windows, draw windows, a slider's labels) is a virtual window of
// the model, with a handle never reused, its rectangle, state and text, and
// the property node that ties it back to its widget. Every change is told
// outwards (KWO_GuiNotifyWindow) for the presenter to show.
#pragma once

#include "widgets/gui_action.h"
#include "widgets/widget.h"

extern "C" {

// ---- Property nodes: per-window values, found from the handle ----
typedef struct KWO_WIDGET_PROPNODE_s {
  KWO_WINDOW window;
  KWO_LONG widget_id;
  KWO_WINDOW slider_value_label;
  KWO_WINDOW slider_title_label;
  KWO_WINDOW frame;
  KWO_LONG button_state;
  KWO_WINDOW selected_button;
  void *gr_context;
} KWO_WIDGET_PROPNODE;

// The node of a window; with create, a zeroed one is made when missing.
KWO_EXPORT KWO_WIDGET_PROPNODE *KWO_WinPropFind(KWO_WINDOW window, int create);
KWO_EXPORT void KWO_WinPropRemove(KWO_WINDOW window);
KWO_EXPORT KWO_LONG KWO_WinPropGetWidgetId(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetWidgetId(KWO_WINDOW window, KWO_LONG id);
KWO_EXPORT KWO_WINDOW KWO_WinPropGetSliderValueLabel(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetSliderValueLabel(KWO_WINDOW window, KWO_WINDOW label);
KWO_EXPORT KWO_WINDOW KWO_WinPropGetSliderTitleLabel(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetSliderTitleLabel(KWO_WINDOW window, KWO_WINDOW label);
KWO_EXPORT KWO_WINDOW KWO_WinPropGetFrame(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetFrame(KWO_WINDOW window, KWO_WINDOW frame);
KWO_EXPORT KWO_LONG KWO_WinPropGetButtonState(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetButtonState(KWO_WINDOW window, KWO_LONG state);
KWO_EXPORT KWO_WINDOW KWO_WinPropGetSelectedButton(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetSelectedButton(KWO_WINDOW window, KWO_WINDOW button);
KWO_EXPORT void *KWO_WinPropGetGrContext(KWO_WINDOW window);
KWO_EXPORT int KWO_WinPropSetGrContext(KWO_WINDOW window, void *context);
// The live widget a window belongs to, or null (also for a destroyed one).
KWO_EXPORT WIDGET_REC *KWO_WinWidgetFromHwnd(KWO_WINDOW window);
// The same, looking at the window's ancestors when it has none.
KWO_EXPORT WIDGET_REC *KWO_WinWidgetFromHwndOrParent(KWO_WINDOW window);

// ---- Virtual windows ----
// Makes a window (a new handle) inside parent (0: a top-level frame on the
// virtual screen) for widget, and stores the widget id in its node.
KWO_EXPORT KWO_WINDOW KWO_WinVWindowMake(KWO_WINDOW parent, int kind, KWO_ULONG widget, int x, int y, int w,
                                         int h, KWO_ULONG style, const char *title);
// The window's record, or null; valid until the window changes.
KWO_EXPORT const KWO_VWINDOW *KWO_WinVWindowGet(KWO_WINDOW window);
KWO_EXPORT void KWO_WinVWindowMove(KWO_WINDOW window, int x, int y, int w, int h);
KWO_EXPORT void KWO_WinVWindowSetState(KWO_WINDOW window, KWO_ULONG set, KWO_ULONG clear);
KWO_EXPORT void KWO_WinVWindowSetStyle(KWO_WINDOW window, KWO_ULONG style);
KWO_EXPORT void KWO_WinVWindowSetTitle(KWO_WINDOW window, const char *title);
KWO_EXPORT void KWO_WinVWindowDamage(KWO_WINDOW window, int x, int y, int w, int h);
// Destroys the window and everything inside it, children first, with their
// property nodes.
KWO_EXPORT void KWO_WinVWindowDestroy(KWO_WINDOW window);
// The parent's children in the order made; at most max handles are
// written, the count is answered.
KWO_EXPORT int KWO_WinVWindowChildren(KWO_WINDOW parent, KWO_WINDOW *out, int max);
// Number of virtual windows that exist.
KWO_EXPORT int KWO_WinVWindowCount(void);
}
