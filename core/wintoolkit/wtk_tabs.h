// The tab widget's model: its pages (child bases) and their titles, the
// current tab, multiline and location, the display rectangle, and the rule
// that turns a click on a tab into a tab event.
#pragma once

#include "widgets/gui_action.h"
#include "widgets/widget.h"

extern "C" {
// Slots 108 to 112.
KWO_EXPORT void KWO_WinWidgetSetTabCurrent(WIDGET_REC *tab, int position, int apply);
KWO_EXPORT int KWO_WinWidgetGetTabCurrent(WIDGET_REC *tab);
KWO_EXPORT void KWO_WinWidgetSetTabTitle(WIDGET_REC *page, const char *title);
KWO_EXPORT void KWO_WinWidgetSetTabMultiline(WIDGET_REC *tab, int multiline);
KWO_EXPORT int KWO_WinWidgetGetTabMultiline(WIDGET_REC *tab);

// The text of a page's tab: its title, or "Tab %d" with its position when
// it has none; written into buffer (size bytes).
KWO_EXPORT const char *KWO_WinTabItemText(WIDGET_REC *page, char *buffer, int size);
// Number of pages, and the page at a position (null past the end).
KWO_EXPORT int KWO_WinTabPageCount(WIDGET_REC *tab);
KWO_EXPORT WIDGET_REC *KWO_WinTabPage(WIDGET_REC *tab, int position);
// Number of rows the tabs take in a strip of the tab's width (height for
// tabs at the left or right), and the height of one row.
KWO_EXPORT int KWO_WinTabRowCount(WIDGET_REC *tab, int strip);
KWO_EXPORT int KWO_WinTabRowHeight(WIDGET_REC *tab);
// The length of a tab item along the strip (its text and padding), 0 past
// the last page; the strip starts this far in from the tab's edges.
KWO_EXPORT int KWO_WinTabItemLength(WIDGET_REC *tab, int position);
KWO_EXPORT int KWO_WinTabStripEdge(void);
// Grows a tab window of x by y (in the directions not given) to show every
// tab along the strip and, beside the strip's rows, a page of page_w by
// page_h.
KWO_EXPORT void KWO_WinTabFitWindow(WIDGET_REC *tab, long page_w, long page_h, int given_x, int given_y, long *x,
                                    long *y);
// The display rectangle (left, top, right, bottom) of a window rectangle
// (larger 0), or the window rectangle of a display rectangle (larger 1).
KWO_EXPORT void KWO_WinTabAdjustRect(WIDGET_REC *tab, int larger, KWO_LONG rect[4]);
// A page made in a realized tab (the realize walk calls it): a page that is
// not the only one is hidden; the only one becomes current.
KWO_EXPORT void KWO_WinTabAddPage(WIDGET_REC *page);
// Shows the current page and hides the others (a realized tab).
KWO_EXPORT void KWO_WinTabShowCurrent(WIDGET_REC *tab);
// The tab rules: a click on a tab (index = its position) selects it and
// queues a tab event when the selection changed; Tab navigates.
KWO_EXPORT int KWO_WinTabRules(WIDGET_REC *tab, const KWO_GUI_ACTION *action);
}
