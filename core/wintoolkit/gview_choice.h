/* What the presenter reads to show lists, droplists, comboboxes, tabs and
 * the bars of scrolling bases and draw widgets. Every reader takes any
 * window of the widget (its main window, a droplist's box, a tab's page
 * container, a draw widget's scroll frame) and changes nothing. */
#ifndef KWO_WINTOOLKIT_GVIEW_CHOICE_H
#define KWO_WINTOOLKIT_GVIEW_CHOICE_H

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* Items of a list, droplist or combobox: the count, and item i as UTF-8
 * (length in *len), null past the end. */
KWO_EXPORT int KWO_GuiViewItemCount(KWO_WINDOW window);
KWO_EXPORT const char *KWO_GuiViewItem(KWO_WINDOW window, int i, KWO_MEMINT *len);
/* A list's selected positions in ascending order (at most max written,
 * the count answered), its top line and whether it is a multiple list. */
KWO_EXPORT int KWO_GuiViewListSelect(KWO_WINDOW window, KWO_LONG *out, int max);
KWO_EXPORT int KWO_GuiViewListTop(KWO_WINDOW window);
KWO_EXPORT int KWO_GuiViewListMultiple(KWO_WINDOW window);
/* The height in pixels of one row of a list: the height of its font, as
 * the model sized the list (YSIZE rows); 0 for another window. */
KWO_EXPORT int KWO_GuiViewListRowHeight(KWO_WINDOW window);
/* The height of a droplist's or combobox's closed box (its window holds
 * the dropped list too), 0 when the model has none. */
KWO_EXPORT int KWO_GuiViewDropBoxHeight(KWO_WINDOW window);
/* The chosen item of a droplist or combobox, -1 for none. */
KWO_EXPORT int KWO_GuiViewDropSelect(KWO_WINDOW window);
/* A combobox: 1 when editable; the text its edit field holds, written into
 * buffer (size bytes, cut on a character boundary), answered. */
KWO_EXPORT int KWO_GuiViewComboEditable(KWO_WINDOW window);
KWO_EXPORT const char *KWO_GuiViewComboText(KWO_WINDOW window, char *buffer, int size);
/* A tab: its page count, the text of page i's tab (into buffer), the
 * current page (-1 without pages), LOCATION (0 top, 1 bottom, 2 left,
 * 3 right) and MULTILINE. */
KWO_EXPORT int KWO_GuiViewTabCount(KWO_WINDOW window);
KWO_EXPORT const char *KWO_GuiViewTabText(KWO_WINDOW window, int i, char *buffer, int size);
KWO_EXPORT int KWO_GuiViewTabCurrent(KWO_WINDOW window);
KWO_EXPORT int KWO_GuiViewTabLocation(KWO_WINDOW window);
KWO_EXPORT int KWO_GuiViewTabMultiline(KWO_WINDOW window);
/* A tab's items as the model lays them out: item i's length along the strip
 * (0 past the last page) and the height of a row of items; the strip starts
 * KWO_WinTabStripEdge() pixels in from the tab's edges. */
KWO_EXPORT int KWO_GuiViewTabItemLength(KWO_WINDOW window, int i);
KWO_EXPORT int KWO_GuiViewTabRowHeight(KWO_WINDOW window);

/* One scroll bar as the model has it: shown, range min..max, page, pos. */
typedef struct KWO_GUI_SCROLLBAR_s {
  KWO_INT shown, min, max, page, pos;
} KWO_GUI_SCROLLBAR;
/* The bars of a scrolling base (any of its windows) or scrolling draw
 * widget (its frame or draw window): 1 when the widget scrolls, with the
 * horizontal and vertical bar (either may be null); 0 otherwise. The model
 * moves the scrolled window (a base's client, the draw window) itself. */
KWO_EXPORT int KWO_GuiViewScrollBars(KWO_WINDOW window, KWO_GUI_SCROLLBAR *h, KWO_GUI_SCROLLBAR *v);
/* The frame width of a framed child base (its FRAME), 0 for none. */
KWO_EXPORT int KWO_GuiViewBaseFrame(KWO_WINDOW window);

KWO_END_DECLS

#endif
