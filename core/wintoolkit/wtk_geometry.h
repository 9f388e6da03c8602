// Native geometry of each widget type: the sizes the layout reads from the
// toolkit (layout parameters of bases, the per-type geometry slots), the
// GEOMETRY answer, and the widget fonts the measurements use.
#pragma once

#include "ddevices/win_toolkit.h"
#include "widgets/widget.h"

// What the geometry slots keep per widget (WIDGET_NATIVE::geom).
struct WTK_GEOM_s {
  kwo_win::Font *font;  // owned; null until first measured (or the default font is used)
  int font_owned;
  KWO_ULONG size_flags;  // bases: 0x40 needs a horizontal, 0x80 a vertical scroll bar
  KWO_LONG label_width, label_height;  // droplist: its title
  KWO_LONG list_width;                 // droplist: the list part
  KWO_LONG box_height;                 // droplist, combobox: the closed box, before a layout stretched the widget
  KWO_LONG h_extent;                   // list: horizontal extent
  // Draw widgets: the scroll bars of the window (range, page, position).
  struct {
    KWO_LONG max, page, pos, needed;
  } hbar, vbar;
};
typedef struct WTK_GEOM_s WTK_GEOM;

extern "C" {
KWO_EXPORT int KWO_WinWidgetLayoutParams(WIDGET_REC *rec, WIDGET_LAYOUT_REC *out);
KWO_EXPORT void KWO_WinWidgetGeometry(WIDGET_REC *rec, struct WIDGET_GEOMETRY_REC_s *out);
KWO_EXPORT void KWO_WinWidgetGeomBase(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomButton(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomSlider(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomText(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomDraw(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomLabel(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomList(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomStub(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomDroplist(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomTab(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomCombobox(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGeomActiveX(WIDGET_REC *rec);
// Sets both scroll bars of a scrolling draw widget for the viewport
// (left, top, right, bottom) and the origin, records whether each is
// needed, and answers the vertical page.
KWO_EXPORT int KWO_WinDrawSetScrollRanges(KWO_WINDOW window, WIDGET_REC *rec, const KWO_LONG viewport[4],
                                          int xorigin, int yorigin);
// The widget's geometry record (made on first use), or null without a native record.
KWO_EXPORT WTK_GEOM *KWO_WinGeomOf(WIDGET_REC *rec);
// Deletes the fonts of the widget's subtree, children first.
KWO_EXPORT void KWO_WinFreeFonts(WIDGET_REC *rec);
// Releases the widget's geometry record (with the native record).
KWO_EXPORT void KWO_WinGeomFree(WIDGET_REC *rec);
// Stores v in a 16-bit geometry field, clamped to -32768..32767.
KWO_EXPORT void KWO_WinGeomSet16(KWO_INT *field, long long v);
}
