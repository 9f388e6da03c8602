// Realizing widgets: the walk over a widget tree that makes the virtual
// windows of every widget that has none yet and moves those of the widgets
// that have them (the re-layout), the placement of top-level bases on the
// monitors, and destruction of a subtree's windows and toolkit values.
#pragma once

#include "widgets/widget.h"

// A scroll bar of a scrolling window: range min..max, page and position.
struct WTK_SCROLLBAR {
  int min = 0, max = 0, page = 0, pos = 0;
};

// What realize keeps of a widget beside its windows (rec->native->realize).
struct WTK_REALIZE_s {
  KWO_WINDOW scroll_frame = 0;  // draw: the frame around a scrolling graphics window
  KWO_WINDOW tooltip = 0;       // top-level base: its tooltip window
  KWO_WINDOW title_label = 0;   // droplist: the title; slider labels are in the bar's property node
  KWO_WINDOW control = 0;       // droplist, combobox: the box inside the frame
  int draw_index = -1;          // direct-graphics draw widget: its window index
  KWO_HVID window_object = 0;   // object-graphics draw widget: its window object
  int og_index = -1;            // and the index the screen shows its picture by
  KWO_ULONG ex_style = 0;       // extended style words
  int tip_width = 0;            // the tooltip's widest line, pixels
  int menu_height = 0;          // top-level base: the menu bar's height counted in
  int graphics_level = 0;       // top-level base: that of the last draw widget realized in it
  WTK_SCROLLBAR hbar, vbar;     // scrolling base or draw widget
};
typedef struct WTK_REALIZE_s WTK_REALIZE;

// Extended style words of a top-level base.
constexpr KWO_ULONG WTK_WS_EX_DLGMODALFRAME = 0x1u, WTK_WS_EX_TOOLWINDOW = 0x80u;
// Style bit of the default push button.
constexpr KWO_ULONG WTK_BS_DEFPUSHBUTTON = 0x1u;

extern "C" {
// Slot 2: realizes the widget's top-level base, or re-lays it out when it
// is realized already.
KWO_EXPORT void KWO_WinWidgetRealize(WIDGET_REC *rec);
// Geometry again and the walk over a realized hierarchy, with widget events
// of the moves switched off.
KWO_EXPORT void KWO_WinWidgetRelayout(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinRealizeWalk(WIDGET_REC *base);
// Walks running now (a widget destroyed inside one leaves the layout to it).
KWO_EXPORT int KWO_WinRealizeDepth(void);
// The realize record of a widget (null when it has none yet).
KWO_EXPORT WTK_REALIZE *KWO_WinRealizeOf(WIDGET_REC *rec);
// A stub's area made for the caller's windows (stubs have no native record),
// or 0; Take also forgets it.
KWO_EXPORT KWO_WINDOW KWO_WinStubArea(const WIDGET_REC *rec);
KWO_EXPORT KWO_WINDOW KWO_WinStubAreaTake(const WIDGET_REC *rec);
// Releases the widget's realize record and whatever windows of it remain.
KWO_EXPORT void KWO_WinRealizeFree(WIDGET_REC *rec);
// A context-menu base's window and popup, made when it is first shown.
KWO_EXPORT void KWO_WinCreateContextMenu(WIDGET_REC *base);
// A base's client size from its window size (less the menu bar and a child
// base's frame), and the window size from the client size (scroll bars the
// area needs, the menu bar, the frame; the bars shown go to the size flags).
KWO_EXPORT void KWO_WinBaseClientSize(int width, int height, WIDGET_REC *base, int *cw, int *ch);
KWO_EXPORT void KWO_WinBaseWindowSize(int cw, int ch, WIDGET_REC *base, int *width, int *height);
// The height of a menu bar wrapped at width pixels: 0 without items.
KWO_EXPORT int KWO_WinMenuBarHeight(WIDGET_REC *menubar, int width);
// The rows of that wrapping (0 without items): the row of each entry goes to
// row_of (at most max), the height of one row to row_height.
KWO_EXPORT int KWO_WinMenuBarRows(WIDGET_REC *menubar, int width, int *row_of, int max, int *row_height);
// Scroll need of a scrolling base or draw widget; 1 also when it changed
// from needed to not needed.
KWO_EXPORT int KWO_WinScrollNeeded(WIDGET_REC *rec);
// Slot 163: a direct-graphics draw widget's window index (-1 before
// realize), an object-graphics one's window object (none yet).
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDrawValue(WIDGET_REC *rec);
// Refuses, with WINDOW's message, a draw widget whose graphics window for
// its present sizes the screen cannot show.
KWO_EXPORT void KWO_WinDrawCheckPicture(const WIDGET_REC *rec);
// The last top-level base window made.
KWO_EXPORT KWO_WINDOW KWO_WinLastTopWindow(void);

// Slot 3: destroys the widget's subtree: windows, toolkit values, then the
// records. A null widget is ignored.
KWO_EXPORT void KWO_WinWidgetDestroy(WIDGET_REC *rec);
// Releases what the toolkit holds for the widget, or its whole subtree.
KWO_EXPORT void KWO_WinWidgetFreeValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetFreeValues(WIDGET_REC *rec);
// At exit: every widget's windows and values go, then the main window.
KWO_EXPORT void KWO_WinExitCleanup(void);
}
