/* The desktop services between the model and the presenter: what the
 * presenter answers from the screen (monitors, a widget's picture, the
 * topmost window) while a display is open, and what it reads of the model
 * for top-level windows (wait cursor, frozen drawing, raise order, icons).
 * Readers here change nothing. */
#ifndef KWO_WINTOOLKIT_GVIEW_DESKTOP_H
#define KWO_WINTOOLKIT_GVIEW_DESKTOP_H

#include <stddef.h>
#include <stdint.h>

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* One monitor of the screen. */
typedef struct {
  KWO_INT x, y, w, h;          /* in screen coordinates */
  KWO_INT wx, wy, ww, wh;      /* work area */
  double cm_per_px_x, cm_per_px_y;
  KWO_INT primary;             /* 1 for the primary one */
  char name[64];               /* the monitor's model name, may be empty */
} KWO_GUI_MONITOR;

/* What the presenter answers from the screen; a null slot answers as
 * without a display. */
typedef struct {
  /* The monitors: their count, the first max written to out. */
  int (*monitors)(KWO_GUI_MONITOR *out, int max);
  /* The picture of the widget shown in a virtual window: 1 with rgb a
   * malloc'ed w x h x 3 block, rows top-down; 0 when it is not shown. */
  int (*screenshot)(KWO_WINDOW window, unsigned char **rgb, int *w, int *h);
  /* The X id of the topmost visible top-level window, 0 when none. */
  uint64_t (*top_window)(void);
} KWO_GUI_DESKTOP;

/* Bound by the presenter once the display is up; null unbinds. */
KWO_EXPORT void KWO_GuiDesktopBind(const KWO_GUI_DESKTOP *desktop);
/* The bound services, or null. */
KWO_EXPORT const KWO_GUI_DESKTOP *KWO_GuiDesktop(void);
/* The display connection is gone: the core stops using the presenter and
 * keeps every window in memory (win_present.cpp). */
KWO_EXPORT void KWO_GuiPresenterLost(void);

/* 1 while the wait cursor is on (HOURGLASS). */
KWO_EXPORT int KWO_GuiViewWaitCursor(void);
/* 1 while drawing of the top-level base of a frame window is suspended
 * (UPDATE=0). */
KWO_EXPORT int KWO_GuiViewUpdateOff(KWO_WINDOW frame);
/* The raise count of the top-level base of a frame window: grows with each
 * raise, 0 after a lower (or never raised). */
KWO_EXPORT KWO_ULONG KWO_GuiViewRaiseOrder(KWO_WINDOW frame);
/* How often it was lowered (SHOW=0). */
KWO_EXPORT KWO_ULONG KWO_GuiViewLowerCount(KWO_WINDOW frame);
/* The number of icons of a top-level base's frame window; icon i as w x h
 * RGBA bytes (rows top-down) into out when it holds w * h * 4 bytes: 1 when
 * written, else 0 with the size in *w, *h. */
KWO_EXPORT int KWO_GuiViewIconCount(KWO_WINDOW frame);
KWO_EXPORT int KWO_GuiViewIcon(KWO_WINDOW frame, int i, unsigned char *out, size_t n, int *w, int *h);

KWO_END_DECLS

#endif
