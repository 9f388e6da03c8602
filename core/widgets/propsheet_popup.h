// The popups of property-sheet editors as the model sees them: a number
// cell's slider (positions are whole steps of the cell's increment from its
// minimum), the text popup's size and when a string cell offers it, and the
// placement that keeps a popup on the monitor of its cell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kwo.h"
#include "widgets/propsheet.h"
#include "wintoolkit/monitors.h"

namespace kwo_ps {

// A value within 0.00001 of a whole number becomes that number.
double TrackSnap(double x);
// Slider positions and values: a position is the number of increments
// above the minimum; values are clamped to [min, max].
int64_t NumberTrackIntValue(int64_t min, int64_t max, int64_t increment, int64_t step);
int64_t NumberTrackIntSteps(int64_t min, int64_t increment, int64_t value);
double NumberTrackFloatValue(double min, double max, double increment, int64_t step);
int64_t NumberTrackFloatSteps(double min, double increment, double value);

// A number cell's slider: the positions of its minimum and maximum, the
// position of its value (the middle step when it has none) and the page.
struct Slider {
  int64_t lo = 0, hi = 0, pos = 0, page = 1;
};
// False for a cell that is no number with a range.
bool CellSlider(const Cell &c, Slider *out);
// The text the cell would show with the slider at pos (clamped to the
// slider's range), after the cell's range rule.
bool SliderText(const Cell &c, int64_t pos, std::string *out);
// The slider popup is as high as the cell and three quarters of an inch
// wide, or the cell's width when that is more.
int NumberPopupWidth(double dpi, int cell_w);
// The text popup: 25 average characters wide (or the cell's width) and 5
// lines high.
void EditPopupSize(int avg_char_w, int line_h, int cell_w, int *w, int *h);
// A string editor offers its text popup when the text is wider than its
// edit room or holds a line break.
bool TextWantsPopup(const char *text, int text_w, int room_w);

// A w x h popup of a cell (screen coordinates): on the work area of the
// monitor holding the cell's top-left or bottom-right corner (else the
// primary), just below the cell and right-aligned with it; above it when it
// would end below the work area and there is more room above; never left of
// the work area.
kwo_wt::Rect PopupFitMonitor(const std::vector<kwo_wt::Monitor> &mons, const kwo_wt::Rect &cell, int w, int h);

// The list popups of enumerated, boolean and drawn cells: how many items a
// list of that cell kind is sized for (a half item shows there is more),
// 0 for a kind with no list.
double ListPopupItems(int kind);
// The list's item height: the font's text height, plus 3 for the drawn
// samples' room.
int ListItemHeight(int kind, int text_h);
// What sizing a list popup needs: the editor's width, the list font's
// average character width, the widest item (content), the item height and
// count, the scroll bars' thickness and what the popup's frame adds.
struct ListGeom {
  int editor_w = 0, avg_char_w = 0, content_w = 0, item_h = 0, count = 0, vbar_w = 0, hbar_h = 0, border = 0;
};
// A list popup sized for n items: the popup's size (frame included); when
// the items are wider than the list leaves them (past the vertical bar
// when not every item shows), the list scrolls sideways over extent
// pixels and its horizontal bar adds to the height.
struct ListMeasure {
  int w = 0, h = 0;
  bool hbar = false;
  int extent = 0;
};
ListMeasure ListPopupMeasure(const ListGeom &g, double n);
// A list popup of the editor at (screen) rectangle editor, sized for n
// items, placed below it right-aligned. When it would end below the work
// area it is sized an item at a time smaller (never for fewer than 3)
// until it fits where there is more room: above the cell (row_h above the
// editor's bottom) when there is at least as much room there, else below;
// never left of the work area.
struct ListPlace {
  kwo_wt::Rect r;
  double shown = 0;
  ListMeasure m;
};
ListPlace ListPopupPlace(const std::vector<kwo_wt::Monitor> &mons, const ListGeom &g, const kwo_wt::Rect &editor,
                         int row_h, double n);
// The item a key moves the selection to: dir -1 (Up, Left) or +1 (Down,
// Right), kept within the list.
int ListPopupStep(int selected, int count, int dir);

}  // namespace kwo_ps

typedef struct {
  long long lo, hi, pos, page;
} KWO_PS_SLIDER;

typedef struct {
  int editor_w, avg_char_w, content_w, item_h, count, vbar_w, hbar_h, border;
} KWO_PS_LIST_GEOM;
typedef struct {
  int x, y, w, h;
  int hbar, extent;
  double shown;
} KWO_PS_LIST_PLACE;

extern "C" {
// The slider of the number cell (component, row) of a sheet: 0 when the
// cell is no number with a range.
KWO_EXPORT int KWO_WinPropSheetSlider(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row, KWO_PS_SLIDER *out);
// The text of that cell with its slider at pos, written to out; 0 when
// there is no such cell.
KWO_EXPORT int KWO_WinPropSheetSliderText(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row, long long pos,
                                          char *out, int size);
// The screen place (x, y) of a w x h popup of the cell at (cx, cy, cw, ch)
// on the monitors now.
KWO_EXPORT void KWO_WinPropPopupFit(int cx, int cy, int cw, int ch, int w, int h, int *x, int *y);
// The slider popup's width for a cell that wide, at the primary monitor's
// pixels per inch.
KWO_EXPORT int KWO_WinPropNumberPopupWidth(int cell_w);
// The screen place and size of a list popup of the editor at (ex, ey, ew,
// eh) sized for n items, on the monitors now, with the sheets' row height.
KWO_EXPORT void KWO_WinPropListPopupPlace(const KWO_PS_LIST_GEOM *g, int ex, int ey, int ew, int eh, double n,
                                          KWO_PS_LIST_PLACE *out);
}
