// Property sheets over components: the cells of each component's
// registered properties and the toolkit slots over them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kwo.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"

namespace kwo_ps {

// Cell kinds, chosen from the property type.
enum CellKind {
  kString = 1, kEnumlist, kBoolean, kNumber, kNumberGivenStep, kNumberDefaultStep,
  kLinestyle, kThickness, kSymbol, kColor, kFillpattern, kUserdef
};

// One property of one component.
struct Cell {
  KWO_ULONG sheet = 0;
  KWO_HVID comp = 0, desc = 0;
  std::string identifier, name, description;
  int type = 0, flags = 0, kind = 0;
  uint16_t row = 0;                 // 0x1 shown, 0x2 selected, 0x4 default step, 0x8 given step
  std::string text;                 // string, user-defined
  std::vector<std::string> items;   // enumerated list, boolean
  int selected = -1;
  int64_t imin = 0, imax = 0, iinc = 0, ivalue = 0;
  double fmin = 0, fmax = 0, finc = 0, fvalue = 0;
  int index = 0;                    // style, thickness, symbol, packed colour, pattern's first value
  int pattern_kind = 0;             // 1: three values (index, pattern_b, pattern_c), 2: an index
  int pattern_b = 0, pattern_c = 0;
};

struct Component {
  KWO_HVID id = 0;  // holds one reference while the sheet shows it
  std::vector<Cell> cells;
};

// A fill pattern: its kind (1 three values, 2 an index) and values.
int CellFillPattern(const Cell &c, int *a, int *b, int *cc);
void CellSetFillPattern(Cell &c, int kind, int a, int b, int cc);
// Indexed fill patterns the sheet offers: 0 to kFillPatterns - 1.
constexpr int kFillPatterns = 12;
// Values stored by the range rule of the cell's kind.
void CellSetInteger(Cell &c, int64_t v);
void CellSetFloat(Cell &c, double v);
// Reads a cell from the component and its descriptor; errors long-jump.
Cell LoadCell(WIDGET_REC *sheet, KWO_HVID comp, KWO_HVID desc);
// The columns of the components of an OBJREF value; nothing is left held
// when a cell cannot be read.
std::vector<Component> BuildComponents(WIDGET_REC *sheet, KWO_VARIABLE *value);
// Every component holds the same properties in the same order.
bool Consistent(const std::vector<Component> &comps);
bool CellShown(const Cell &c, int hide);
void UpdateVisibility(WIDGET_REC *w, std::vector<Component> &comps);
// The language value of a cell.
KWO_VARIABLE *CellValue(const Cell &c);
const std::vector<Component> *Components(WIDGET_REC *w);
// Typed numbers: the whole text a finite float (an underflow to 0 refused);
// an integer (through the float reading when it has d or e).
bool ParseFloat(const char *text, double *out);
bool ParseInteger(const char *text, int64_t *out);
// A character typed into a number editor passes only when it is a digit, a
// sign, the point, an exponent letter or a backspace, or Control is held.
bool NumberCharPasses(uint32_t ch, bool control);
bool IsNumberKind(int kind);
// A number cell's value as its editor shows it: "%lld" for an integer
// cell, "%.14g" (the value whole) for a floating one; empty while the
// value is undefined or for a cell that is no number.
std::string EditorNumberText(const Cell &c);
// The step buttons repeat 600 ms after a press, then every 25 ms.
constexpr int kStepFirstMs = 600, kStepRepeatMs = 25;
// The number a step shows: an integer cell's current value plus or minus
// its increment, a floating cell's base (its value when the press began)
// plus count increments; either through the cell's range rule. False when
// the text is no number of the cell.
bool StepText(const Cell &c, const char *base, const char *current, int count, std::string *out);
// Lets go of the sheet's components.
void Free(WIDGET_REC *w);

// ---- what the screen shows (propsheet_view.cpp)
// What a sheet keeps of its view: the first shown row and column, the name
// column N and the narrowest a value column may be.
struct Scroll {
  long top = 0, left = 0;
  int name_w = 100, min_value_w = 100;
  int dragged_name_w = -1;  // where the user left the divider, -1 never dragged
};
// The name column N of a sheet width pixels wide whose names need fit:
// where the user dragged the divider (kept within the sheet), else the best
// fit (half of a narrow sheet).
int NameColumnWidth(int width, int fit, int dragged);
// N while the divider is dragged with the pointer at x: the pointer's x,
// kept within the sheet's width.
int DividerDragWidth(int x, int width);
// Whether the pointer at (x, y) of the container is over the divider: within
// 5 pixels of N and not below the header row; never without a top header.
bool OverDivider(int x, int y, int name_w, int header_bottom, bool top_header);
Scroll *ScrollOf(WIDGET_REC *w);  // null for a widget that is no sheet
// The frame width F (a border's FRAME width, a sunken frame's edge, else
// 0) and the inset of the panes from the container's edge.
int FrameWidth(WIDGET_REC *w);
int FrameInset(WIDGET_REC *w);
// The sheet font's average character width, measured on "dog".
int AverageCharWidth();
// The rows shown of the first component.
long ShownRows(WIDGET_REC *w);
// Room for the scroll bars a w by h value area (frame, name column and
// header taken off) needs with value columns c wide (-1: not known), the
// name column being name_w: w and h grow by the bars' widths.
void ScrollRoom(WIDGET_REC *w, int c, int name_w, long *width, long *height);
// The size the sheet asks for, in pixels (SCR_ sizes, XSIZE in average
// characters, YSIZE in rows, the present size when realized, else the
// natural one).
void SheetSize(WIDGET_REC *w, long *width, long *height);
// GEOMETRY's size in characters and rows of a sheet width by height pixels.
void PixelsToCells(WIDGET_REC *w, float width, float height, float *columns, float *rows);
// The layout of a sheet window of width by height pixels (the frame
// inside): rows of R pixels under a header of Hh, the name column N, the
// value grid at (grid_x, grid_y) showing vis_cols columns of col_w from
// the left column and vis_rows rows from the top row in cw by ch, with its
// scroll bars. Computing it clamps the sheet's top row and left column.
struct View {
  int origin = 0;  // the frame's width inside the window
  int row_h = 0, header_h = 0, name_w = 0, col_w = 0;
  int grid_x = 0, grid_y = 0, grid_w = 0, grid_h = 0, cw = 0, ch = 0;
  long rows = 0, cols = 0, vis_rows = 0, vis_cols = 0, top = 0, left = 0;
  bool vbar = false, hbar = false;
};
View Relayout(WIDGET_REC *w, int width, int height);
// The view of the sheet's own window (its present size).
View WindowView(WIDGET_REC *w);
// A scroll bar moved: the new first row (vertical) or column, kept within
// what can scroll.
void ScrollTo(WIDGET_REC *w, bool vertical, long first);
// The top row for the vertical bar's thumb at pos on a track running 0 to
// nmax: pos / nmax of the rows that can scroll off (rows - visible),
// truncated, so the track's end shows the last rows; 0 when all rows fit.
long ThumbTopRow(long pos, long nmax, long rows, long visible);
std::string CellText(const Cell &c);
// Width in pixels of a cell's value in the sheet font (-1 for kinds that
// have no measure).
int CellWidth(const Cell &c);
const char *SymbolName(int n);
std::string ComponentName(WIDGET_REC *w, size_t k);
// Row height and the widest shown name (plus a "W") in the sheet font.
int RowHeight();
int MaxNameWidth(WIDGET_REC *w);
// A list-like editor's items and the one showing the value (-1 none).
std::vector<std::string> CellChoices(const Cell &c, int *current);
// The cell the user last chose or edited (false when none).
bool Current(WIDGET_REC *w, long *component, long *row);
// A cell's edit state: idle, current (its editor shown), or being edited
// (its list or popup open). Only the current cell is ever edited.
enum CellEditState { kCellIdle = 0, kCellCurrent = 1, kCellEditing = 2 };
// The state a click on a cell in `state` gives: an idle cell becomes
// current; a current one is edited when it takes values; an edited one is
// current again.
int ClickState(int state, bool editable);
// The state of a sheet's cell, -1 for no such cell.
int CellState(WIDGET_REC *w, long component, long row);

}  // namespace kwo_ps

// What the screen's editor of one cell shows and offers. Choices are the
// items of a list-like editor joined by newlines; committing item i sends
// the text of i + choice_base.
typedef struct {
  KWO_INT kind, type;  // cell kind, property type
  KWO_INT editable;    // the sheet takes a new value of this cell
  KWO_INT has_range;
  double min, max, step;
  KWO_INT current, nchoices, choice_base;
  KWO_INT red, green, blue;
  KWO_INT fill_kind, fill_index;  // a fill pattern's kind (2 indexed) and index
  KWO_INT undefined;  // the cell has no value to show: its editor shows none
  char text[32769];  // a string cell's whole text: editing must not cut it
  char choices[4096];
} KWO_PS_EDITOR;

extern "C" {
// The editor of the cell (component, row) of a sheet: 0 when there is none.
KWO_EXPORT int KWO_WinPropSheetEditorInfo(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row, KWO_PS_EDITOR *out);
// A step of the cell's step buttons (count: the steps of this press so far,
// negative downwards): the text to show, written to out; 0 when there is no
// such number cell or the text is no number.
KWO_EXPORT int KWO_WinPropSheetCurrent(KWO_ULONG sheet, KWO_LONG *component, KWO_LONG *row);
// The edit state of a cell (kwo_ps::CellEditState), -1 for no such cell.
KWO_EXPORT int KWO_WinPropSheetCellState(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row);
KWO_EXPORT int KWO_WinPropSheetOverDivider(KWO_ULONG sheet, KWO_INT x, KWO_INT y);
KWO_EXPORT int KWO_WinPropSheetStepText(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row, const char *base,
                                        const char *current, int count, char *out, int size);
// How often the sheet's properties were reloaded (REFRESH_PROPERTY) and
// its components set: 0 for no live sheet.
KWO_EXPORT int KWO_WinPropSheetLoadCounts(KWO_ULONG sheet, KWO_ULONG *reloads, KWO_ULONG *sets);
KWO_EXPORT int KWO_WinPropSheetPropertyValid(WIDGET_REC *w, const char *identifier);
KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetPropValue(WIDGET_REC *w, KWO_ULONG component_id, const char *identifier);
KWO_EXPORT void KWO_WinPropSheetRefreshProperty(WIDGET_REC *w, KWO_VARIABLE *which);
KWO_EXPORT void KWO_WinPropSheetSetMultiple(WIDGET_REC *w, int on);
KWO_EXPORT int KWO_WinPropSheetGetMultiple(WIDGET_REC *w);
KWO_EXPORT int KWO_WinPropSheetNSelected(WIDGET_REC *w, KWO_ULONG component_id);
KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetSelected(WIDGET_REC *w, KWO_ULONG component_id);
KWO_EXPORT void KWO_WinPropSheetSetSelected(WIDGET_REC *w, KWO_VARIABLE *value);
KWO_EXPORT void KWO_WinPropSheetSetHideAdvanced(WIDGET_REC *w, int on);
KWO_EXPORT void KWO_WinPropSheetSetHideUserdef(WIDGET_REC *w, int on);
KWO_EXPORT void KWO_WinPropSheetSetEditable(WIDGET_REC *w, int on);
KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetValue(WIDGET_REC *w);
KWO_EXPORT void KWO_WinPropSheetSetValue(WIDGET_REC *w);
KWO_EXPORT void KWO_WinWidgetGeomPropSheet(WIDGET_REC *w);
KWO_EXPORT int KWO_WinPropSheetRules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
// 1 when the language has a PROPSHEET_COLORPICKER (compiled, or a file on
// the path): colour cells then ask it instead of the toolkit's chooser.
KWO_EXPORT int KWO_WinPropSheetColorPickerDefined(void);
// At a wait point: a colour cell's request runs PROPSHEET_COLORPICKER.
KWO_EXPORT void KWO_WinPropSheetColorServe(void);
// 1 while a colour cell's request waits to be served (a wait point at the
// prompt must come round for it, as for a queued event).
KWO_EXPORT int KWO_WinPropSheetColorAsking(void);
}
