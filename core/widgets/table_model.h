// Table widget model: the value, formats, blank cells, selection, cell
// attributes, alignment, widths and heights of one table, kept as data.
// The widget record's per-type area holds one TableModel; the toolkit reaches
// the native side through the callbacks of TableToolkitOps (every one may be
// null: the model then just keeps its data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kwo.h"

namespace kwo::widgets {

// Option bits of the widget's 64-bit option word that the table reads.
constexpr uint64_t kTableOptAllEvents = 0x800ULL;
constexpr uint64_t kTableOptDisjoint = 1ULL << 38;
constexpr uint64_t kTableOptWheel = 1ULL << 40;
constexpr uint64_t kTableOptExtendSelection = 1ULL << 45;
constexpr uint64_t kTableOptClickEvents = 1ULL << 46;
constexpr uint64_t kTableOptRepeatFormat = 1ULL << 47;

// Table flags (widget record and TableData).
constexpr uint32_t kTableColLabelsArray = 0x1;
constexpr uint32_t kTableRowLabelsArray = 0x2;
constexpr uint32_t kTableColLabelsBlank = 0x4;
constexpr uint32_t kTableRowLabelsBlank = 0x8;
constexpr uint32_t kTableResizeableColumns = 0x800;
constexpr uint32_t kTableResizeableRows = 0x1000;
constexpr uint32_t kTableColumnMajor = 0x2000;
constexpr uint32_t kTableStructValue = 0x4000;
constexpr uint32_t kTableAllEventsChanged = 0x80000;
constexpr uint32_t kTableNoRowHeaders = 0x100000;
constexpr uint32_t kTableNoColumnHeaders = 0x200000;
constexpr uint32_t kTableCreatedInsensitive = 0x40000000;

// Label flags.
constexpr uint32_t kLabelColInUse = 0x1;
constexpr uint32_t kLabelRowInUse = 0x2;
constexpr uint32_t kLabelColBlank = 0x4;
constexpr uint32_t kLabelRowBlank = 0x8;

// Event TYPE codes of the table's selection and click events.
constexpr int kTableEventCellSel = 4;
constexpr int kTableEventCellDesel = 9;
constexpr int kTableEventCellClick = 11;

// A cell position; ordered row by row, columns ascending within a row, so a
// walk over a map of them visits cells in the table's reading order. Keys
// hold both coordinates: they stay right however large the table is and are
// moved with their cells when columns or rows are inserted or deleted.
struct TableCellKey {
  int64_t row;
  int64_t col;
  bool operator<(const TableCellKey &o) const { return row != o.row ? row < o.row : col < o.col; }
  bool operator==(const TableCellKey &o) const { return row == o.row && col == o.col; }
};

struct TableRange {
  int kind;  // 1 single cell, 2 rectangle
  int64_t left, top, right, bottom;
};

struct TableData {
  KWO_VARIABLE *value = nullptr;   // owned
  KWO_VARIABLE *format = nullptr;  // owned: string scalar or array
  uint32_t flags = 0;
  int64_t edit_col = -1, edit_row = -1;
  KWO_STRING *am_pm = nullptr;  // 2
  KWO_STRING *days = nullptr;   // 7
  KWO_STRING *months = nullptr; // 12
};

struct TableSelectionNode {
  int64_t col, row;
  int32_t deselected;
};

struct TableArea {
  int64_t left, top, right, bottom;
};
constexpr int64_t kTableAreaEmpty = 10000000000LL;

struct TableSelection {
  int32_t kind = 2;
  int32_t deselect = 0;
  int64_t left = -1, top = -1, right = -1, bottom = -1;
  TableArea new_area{kTableAreaEmpty, kTableAreaEmpty, -1, -1};
  TableArea old_area{kTableAreaEmpty, kTableAreaEmpty, -1, -1};
  int64_t anchor_col = 0, anchor_row = 0;
  std::map<TableCellKey, TableSelectionNode> cells;
  std::map<int64_t, TableSelectionNode> rows;
  std::map<int64_t, TableSelectionNode> cols;
};

struct TableBlankNode {
  int64_t col, row;
  int32_t blank;
};

// Attribute flags of a cell.
constexpr uint16_t kAttrFg = 0x1;
constexpr uint16_t kAttrBg = 0x2;
constexpr uint16_t kAttrFont = 0x4;
constexpr uint16_t kAttrEditable = 0x100;

struct TableCellAttr {
  uint16_t flags;
  uint8_t fg[3];
  uint8_t bg[3];
  void *font;  // a TableFontEntry of the widget's font list, valid with kAttrFont
};

struct TableInsertDefaults {
  uint16_t flags = 0;  // 0x1 foreground, 0x2 background, 0x4 editable, 0x8 font
  uint8_t fg[3]{};
  uint8_t bg[3]{};
  char *font = nullptr;  // owned ("default table font")
};

// One cached font of the widget: shared by every cell that names the same
// font string, released when the last cell lets go of it.
struct TableFontEntry {
  std::string name;
  void *native;  // the toolkit's font, or null headless
  int refs;
};

// The payload of a table event; the events step wraps it in the language's
// named structure and queues it.
struct TableEventPayload {
  int type;  // kTableEventCellSel, kTableEventCellDesel, kTableEventCellClick
  int32_t sel_left, sel_top, sel_right, sel_bottom;
  int16_t modifiers;
  int32_t col, row;
  uint8_t press, release, click_modifiers;
};

// The native half. Every member may be null.
struct TableToolkitOps {
  void (*invalidate)(void *ctx);                            // repaint headers and grid
  void (*layout)(void *ctx);                                // place the windows again
  void (*set_view)(void *ctx, int64_t col, int64_t row);    // make a cell the top-left visible one
  void (*insert_cells)(void *ctx, int64_t ncols, int64_t at_col, int64_t nrows, int64_t at_row);
  void (*delete_cells)(void *ctx, int cols, int64_t at_col, int64_t ncols, int rows, int64_t at_row, int64_t nrows);
  int (*grid_column_width)(void *ctx, int64_t col);         // realized grid
  void (*grid_set_column_width)(void *ctx, int64_t col, int width);
  int (*grid_row_height)(void *ctx, int64_t row);
  void (*grid_set_row_height)(void *ctx, int height);       // the grid has one row height
  void *(*font_create)(void *ctx, const char *name);
  void (*font_delete)(void *ctx, void *font);
  void (*queue_event)(void *ctx, const TableEventPayload *ev);
  // System colours of the dark palette (COLOR_WINDOWTEXT, COLOR_WINDOW,
  // COLOR_BTNFACE): 1 when dark colours are shown, else 0 (the table's own
  // light colours).
  int (*system_color)(void *ctx, int which, uint8_t rgb[3]);
  int (*row_header_window_width)(void *ctx);  // realized row-header window
};
enum { kSysColorWindowText = 8, kSysColorWindow = 5, kSysColorBtnFace = 15 };

// The table fields of the widget record.
struct TableModel {
  uint64_t options = 0;
  int32_t columns = 0, rows = 0;
  uint32_t table_flags = 0;
  uint32_t label_flags = 0;
  int realized = 0;
  TableData data;
  TableSelection sel;
  uint8_t last_modifiers = 0;  // modifier bits of the last click (1 Shift, 2 Control)
  KWO_VARIABLE *col_labels = nullptr;  // owned
  KWO_VARIABLE *row_labels = nullptr;  // owned
  std::map<TableCellKey, TableBlankNode> *blank = nullptr;
  int32_t some_blank = 0;
  // Attributes.
  TableCellAttr *attr = nullptr;
  int32_t attr_cols = 0, attr_rows = 0;  // columns + 1, rows + 1 as allocated
  std::vector<TableFontEntry *> fonts;
  KWO_VARIABLE *align = nullptr;         // BYTE [columns, rows]
  KWO_VARIABLE *col_widths = nullptr;    // INT [columns], until realize
  int32_t row_height = 0;
  int32_t row_header_width = 0, col_header_height = 0;
  TableInsertDefaults ins;
  std::string table_font = "";           // the table font's string
  int32_t char_width = 0;                // width of "0" in the table font
  int32_t line_height = 0;               // the table font's line height
  int dark_mode = 0;
  const TableToolkitOps *ops = nullptr;
  void *ctx = nullptr;
};

// ---- value (table_data.cpp)
// Keyword inputs of TableDataInit.
struct TableInitKw {
  KWO_VARIABLE *value;  // or null
  KWO_VARIABLE *format;
  KWO_VARIABLE *am_pm, *days, *months;
  int64_t xsize, ysize;
  uint32_t flags;
};
void TableDataInit(const TableInitKw &kw, TableData *d);
void TableDataFree(TableData *d);
void TableDataGetSize(const TableData *d, int64_t *cols, int64_t *rows);
// The element of a cell and its type, or null outside the value.
UCHAR *TableCellAddress(const TableData *d, int64_t col, int64_t row, int *type);
KWO_VARIABLE *TableReadRange(const TableData *d, const TableRange &r);
KWO_VARIABLE *TableGetRangeValue(TableModel *t, KWO_VARIABLE *sel);
KWO_VARIABLE *TableGetCellsValue(TableModel *t, KWO_VARIABLE *cells);
int TableWriteRange(TableData *d, const TableRange &r, KWO_VARIABLE *v);
void TableSetValueRect(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *sel);
void TableSetValueCells(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *cells);
void TableSetValue(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *sel);
void TableValueInsertLines(TableData *d, int cols, int64_t cpos, int64_t ccount, int rows, int64_t rpos,
                           int64_t rcount);
void TableValueDeleteLines(TableData *d, int cols, int64_t cpos, int64_t ccount, int rows, int64_t rpos,
                           int64_t rcount);
// Colours, editable flags and fonts given with an insert (null members: the insertion defaults).
struct TableAttrKw {
  KWO_VARIABLE *fg, *bg, *editable, *font;
};
void TableInsertColumns(TableModel *t, int64_t count, KWO_VARIABLE *sel, const TableAttrKw *kw = nullptr);
void TableInsertRows(TableModel *t, int64_t count, KWO_VARIABLE *sel, const TableAttrKw *kw = nullptr);
void TableDeleteColumns(TableModel *t, KWO_VARIABLE *sel);
void TableDeleteRows(TableModel *t, KWO_VARIABLE *sel);
void TableSetColumnLabels(TableModel *t, KWO_VARIABLE *labels, uint32_t flags);
void TableSetRowLabels(TableModel *t, KWO_VARIABLE *labels, uint32_t flags);
void TableColumnLabelText(const TableModel *t, int64_t col, char *buf, size_t size);
void TableRowLabelText(const TableModel *t, int64_t row, char *buf, size_t size);
void TableLabelsResize(KWO_VARIABLE **labels, int64_t pos, int64_t count);
// The model half of inserting and deleting cells: counts, labels, widths,
// alignment, attributes, blank cells and the selection follow the change.
void TableModelInsertCells(TableModel *t, int64_t ncols, int64_t at_col, int64_t nrows, int64_t at_row,
                           const TableAttrKw *kw = nullptr);
// Blank cells and the selection follow inserted (count > 0) or deleted (count < 0) lines.
void TableBlankShift(TableModel *t, int is_row, int64_t pos, int64_t count);
void TableSelectionShift(TableModel *t, int is_row, int64_t pos, int64_t count);
void TableModelDeleteCells(TableModel *t, int cols, int64_t at_col, int64_t ncols, int rows, int64_t at_row,
                           int64_t nrows);
// rows x cols x elt as size_t, with overflow long-jumping as an allocation failure.
size_t TableCheckedSize(int64_t a, int64_t b, size_t elt, const char *use);
// The same, and the memory must be there: stores built of many small blocks
// (per-cell nodes and lists) are refused before they start.
void TableEnsureRoom(int64_t a, int64_t b, size_t per, const char *use);
// The selection value as [2, n] cells (disjoint list) or a 4-element rectangle.
struct TableSelArg {
  int disjoint;  // 1: cells holds (col, row) pairs
  std::vector<std::pair<int64_t, int64_t>> cells;
  int64_t left, top, right, bottom;
};
TableSelArg TableParseSelArg(const TableModel *t, KWO_VARIABLE *sel);

// ---- text (table_text.cpp)
enum { kConvDisplay = 0, kConvParse = 1, kConvEdit = 2 };
int TableCellConvert(int mode, int type, void *value, const char *format, char *buf, size_t size,
                     const TableData *names, const TableModel *t, int64_t col, int64_t row);
int TableCellFormat(const TableModel *t, int64_t col, int64_t row, char *buf, size_t size);
int TableCellEditText(const TableModel *t, int64_t col, int64_t row, char *buf, size_t size);
int TableCellParse(TableModel *t, int64_t col, int64_t row, const char *text);
const char *TableCellFormatString(const TableModel *t, int64_t col, int64_t row);
KWO_STRING *TableFormatCellAddress(const TableData *d, int64_t col, int64_t row);
int TableSetFormatRange(TableData *d, const TableRange *r, KWO_VARIABLE *fmt);
void TableSetFormat(TableModel *t, KWO_VARIABLE *fmt, KWO_VARIABLE *sel);
int TableSetCalendarNames(TableData *d, KWO_VARIABLE *am_pm, KWO_VARIABLE *days, KWO_VARIABLE *months);
void TableSetBlank(TableModel *t, int flag, KWO_VARIABLE *sel);
int TableCellIsBlank(const TableModel *t, int64_t col, int64_t row);
void TableBlankCellsFree(TableModel *t);

// ---- selection (table_select.cpp)
void TableSelectionClear(TableSelection *s);
int TableSelectionCommit(TableModel *t, TableSelection *s, int64_t col, int64_t row, int deselect);
void TableSelectionAddCell(TableSelection *s, int64_t col, int64_t row, int deselect);
void TableSelectionAddLine(TableSelection *s, int64_t col, int64_t row, int deselect, int is_row);
int TableSetSelectionRect(TableModel *t, TableSelection *s, int64_t col, int64_t row);
void TableSelectLineFromAnchor(TableModel *t, int64_t col, int64_t row, int is_row);
int TableCellIsSelected(const TableModel *t, const TableSelection *s, int64_t col, int64_t row);
int TableLineIsSelected(const TableModel *t, int64_t col, int64_t row, int is_row);
void TableSetSelectionValue(TableModel *t, KWO_VARIABLE *v);
KWO_VARIABLE *TableGetSelection(TableModel *t);
// USE_TABLE_SELECT's value checked for the table's selection mode (a single
// LONG, or a LONG array of 4 elements or of 2 x N in disjoint mode): a scalar
// comes back as given, an array as LONG (a new temporary when converted,
// which the caller releases).
KWO_VARIABLE *TableSelectionArg(const TableModel *t, KWO_VARIABLE *v);
void TableShowSelection(TableModel *t);
void TableSelectionFree(TableSelection *s);
// Fill the payload of the selection event; false when none is to be queued.
bool TableMakeSelectEvent(TableModel *t, TableEventPayload *ev);
bool TableMakeClickEvent(const TableModel *t, int64_t col, int64_t row, int press, uint8_t modifiers,
                         TableEventPayload *ev);
void TableQueueSelectEvent(TableModel *t);
void TableQueueClickEvent(TableModel *t, int64_t col, int64_t row, int press, uint8_t modifiers);

// ---- attributes (table_attr.cpp)
void TableSetCellAlignment(TableModel *t, int64_t col, int64_t row, uint8_t a);
void TableSetCellAttr(TableModel *t, int64_t col, int64_t row, const uint8_t *fg, const uint8_t *bg,
                      const uint8_t *editable, const char *font);
int TableGetCellAttr(const TableModel *t, int64_t col, int64_t row, int which, void *out);
void TableSetColumnWidth(TableModel *t, int64_t col, int width);
void TableSetRowHeight(TableModel *t, int64_t row, int height);
int TableGetColumnWidth(const TableModel *t, int64_t col);
int TableGetRowHeight(const TableModel *t, int64_t row);
int TableDefaultColumnWidth(const TableModel *t);
void TableSetAlignment(TableModel *t, KWO_VARIABLE *a, KWO_VARIABLE *sel);
void TableSetColumnWidths(TableModel *t, KWO_VARIABLE *w, KWO_VARIABLE *sel);
void TableSetRowHeights(TableModel *t, KWO_VARIABLE *h, KWO_VARIABLE *sel);
void TableSetCellColors(TableModel *t, KWO_VARIABLE *fg, KWO_VARIABLE *bg, KWO_VARIABLE *editable,
                        KWO_VARIABLE *font, KWO_VARIABLE *sel);
void TableSetInsertDefaults(TableModel *t, KWO_VARIABLE *fg, KWO_VARIABLE *bg, KWO_VARIABLE *editable,
                            KWO_VARIABLE *font);
void TableCheckColor(KWO_VARIABLE *v);
void TableAttrInit(TableModel *t);
void TableAttrFree(TableModel *t);
void TableAttrInsert(TableModel *t, int64_t cpos, int64_t ccount, int64_t rpos, int64_t rcount, KWO_VARIABLE *fg,
                     KWO_VARIABLE *bg, KWO_VARIABLE *editable, KWO_VARIABLE *font);
void TableAttrDelete(TableModel *t, int64_t cpos, int64_t ccount, int64_t rpos, int64_t rcount);
KWO_VARIABLE *TableGetCellAttrValue(TableModel *t, int which, KWO_VARIABLE *sel);
KWO_VARIABLE *TableGetColumnWidths(TableModel *t, KWO_VARIABLE *sel);
KWO_VARIABLE *TableGetRowHeights(TableModel *t, KWO_VARIABLE *sel);
// Cached fonts of the widget (shared by name, counted).
void *TableFontTake(TableModel *t, const char *name);
void TableFontRelease(TableModel *t, void *font);
// A new table's model from the creation keywords: value and formats, the
// size (xsize/ysize when positive, else the value's), the alignment array,
// the attribute grid and cell (0, 0) selected.
void TableModelCreate(TableModel *t, const TableInitKw &kw);
// Everything of the table, when the widget goes.
void TableModelFree(TableModel *t);

}  // namespace kwo::widgets

// Helpers shared by the table sources.
namespace kwo::widgets::table_detail {
KWO_VARIABLE *new_owned_var(const char *use);
void free_owned_var(KWO_VARIABLE **v);
// A zeroed array of a simple type (or of sdef) on var; trailing 1 dimensions kept.
UCHAR *make_array_on(KWO_VARIABLE *var, int type, KWO_STRUCTDEF *sdef, int n_dim, const KWO_MEMINT *dims);
KWO_VARIABLE *make_temp_array(int type, KWO_STRUCTDEF *sdef, int n_dim, const KWO_MEMINT *dims, UCHAR **data);
size_t elt_size(int type);
// Store one element converted to dtype over dst (an old string freed; a new one owned).
void store_elt(UCHAR *dst, int dtype, const UCHAR *src, int stype);
// Copy of an element of the same type, strings duplicated.
void copy_elt(UCHAR *dst, const UCHAR *src, int type, size_t len);
void release_elts(int type, KWO_STRUCTDEF *sdef, UCHAR *data, KWO_MEMINT n);
// A numeric value as LONG64 values (null: not numeric).
std::vector<int64_t> long64_values(KWO_VARIABLE *v);
[[noreturn]] void out_of_range();
// A scalar temporary holding a copy of one element (a string duplicated).
KWO_VARIABLE *scalar_temp(int type, const void *p);
// A [d0, d1] array with n0 lines inserted (n0 > 0) or deleted (n0 < 0) at p0
// along the first dimension and n1 at p1 along the second.
void reshape_array(KWO_VARIABLE *v, int64_t p0, int64_t n0, int64_t p1, int64_t n1);
// Cells of a selection value of either form, for operations that walk ranges.
struct Walk {
  std::vector<std::pair<int64_t, int64_t>> cells;  // (col, row), in walking order
};
}  // namespace kwo::widgets::table_detail
