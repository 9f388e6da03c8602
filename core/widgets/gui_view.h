/* What the presenter reads of the model to show a virtual window: which
 * piece of which widget the window is, and the widget's type. The areas of
 * the presenter (controls, painted grids, menus, dialogs) add their own
 * readers beside these, each in the toolkit file of its area; nothing here
 * changes the model. */
#ifndef KWO_WIDGETS_GUI_VIEW_H
#define KWO_WIDGETS_GUI_VIEW_H

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* The piece of its widget a virtual window is. */
typedef enum {
  KWO_GV_NONE = 0,       /* no live widget owns it */
  KWO_GV_MAIN,           /* the widget's main window (a base's frame, a control, a draw window) */
  KWO_GV_SCROLL_CLIENT,  /* a scrolling base's client, moved inside the main window to scroll */
  KWO_GV_TOOLTIP,        /* a top-level base's tooltip window */
  KWO_GV_SLIDER_VALUE,   /* a slider's value label */
  KWO_GV_SLIDER_TITLE,   /* a slider's title label */
  KWO_GV_DROP_TITLE,     /* a droplist's title label */
  KWO_GV_DROP_BOX,       /* a droplist's or combobox's box inside its frame */
  KWO_GV_SCROLL_FRAME,   /* the frame round a scrolling draw widget's window */
  KWO_GV_TABLE_GRID,     /* a table's cell grid */
  KWO_GV_TABLE_COL_HEADER,
  KWO_GV_TABLE_ROW_HEADER,
  KWO_GV_INNER           /* another inner window of the widget (a framed base's client) */
} KWO_GuiViewRoleKind;

/* The role of a window (KWO_GV_*). */
KWO_EXPORT int KWO_GuiViewRole(KWO_WINDOW window);
/* The type (KWO_WIDGET_*) of the widget owning a window, -1 when none. */
KWO_EXPORT int KWO_GuiViewWidgetType(KWO_WINDOW window);
/* A direct-graphics draw widget's window device index for its draw
 * window, -1 for any other window. */
KWO_EXPORT int KWO_GuiViewDrawIndex(KWO_WINDOW window);
/* The height of a top-level base's menu bar counted in its window size
 * (0 without one); the client area lies below it. */
KWO_EXPORT int KWO_GuiViewMenuHeight(KWO_WINDOW window);
/* The menu bar (a menu of wintoolkit/wtk_menus.h) of a top-level base's
 * frame window, 0 when it has none. */
KWO_EXPORT KWO_WINDOW KWO_GuiViewMenuBar(KWO_WINDOW window);
/* How a top-level base's frame behaves: restrictions 0x1 closing disabled,
 * 0x2 moving disabled, 0x4 sizing, minimising and maximising disabled;
 * modal, floating and tool windows; the leader's frame window (0 none). */
typedef struct {
  KWO_ULONG restrictions;
  KWO_INT modal, floating, tool;
  KWO_WINDOW leader;
} KWO_GUI_FRAME;
/* 1 with the frame's facts filled, 0 when the window is no top-level
 * base's frame. */
KWO_EXPORT int KWO_GuiViewFrame(KWO_WINDOW window, KWO_GUI_FRAME *frame);
/* The page a browser widget's window shows, as PNG bytes: their length, or
 * 0 (no page yet). The bytes go back with KWO_GuiViewBrowserFrameFree. */
KWO_EXPORT int KWO_GuiViewBrowserFrame(KWO_WINDOW window, char **png);
KWO_EXPORT void KWO_GuiViewBrowserFrameFree(char *png);
/* A top-level base that was made before the presenter loaded is shown by
 * walking the windows that exist: the top-level frames in the order made,
 * then each one's children (KWO_WinVWindowChildren). */

/* Loads the presenter if a display is named and it has not been tried (the
 * first top-level base to realize calls it); 1 when one is in use. */
KWO_EXPORT int KWO_GuiPresenterEnsure(void);

/* The widget's main window changed in what it shows (a value, items, a
 * selection, a state): told outwards as KWO_VW_CHANGED of that window, for
 * the presenter to read it again. */
KWO_EXPORT void KWO_GuiNotifyWidget(WIDGET_REC *rec);

KWO_END_DECLS

#endif
