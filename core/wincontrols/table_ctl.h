// The table widget's control: the grid it draws through, the view, the
// window set and the sizes, over the table model of core/widgets/table_*.
// Editing and input rules are in table_edit.cpp.
#pragma once

#include <cstdint>

#include "widgets/gui_action.h"
#include "widgets/table_model.h"
#include "widgets/widget.h"
#include "wincontrols/grid_model.h"

namespace kwo_wtk {

// Control flags.
constexpr uint32_t kTableHScroll = 0x4;
constexpr uint32_t kTableVScroll = 0x8;
constexpr uint32_t kTableEditing = 0x80;

struct TableCtl {
  GridModel grid;
  int grid_made = 0;
  int64_t view_col = 0, view_row = 0;  // a view asked for before realize
  int view_stored = 0;
  int64_t vis_cols = 6, vis_rows = 6;
  uint32_t flags = 0;
  // Input state.
  int last_off = -1, last_len = -1;  // last reported text selection
  int tab_flag = 0, col_mode = 0, row_mode = 0, drag = 0, click_pressed = 0;
  KWO_WINDOW frame = 0, grid_window = 0, col_header = 0, row_header = 0;
};

// The table's control record (made on first use), or null for another type.
TableCtl *TableCtlOf(WIDGET_REC *w);
kwo::widgets::TableModel *TableModelOf(WIDGET_REC *w);
// The control of a realized table, its grid made (at realize, or on first use
// when the realize step has not made it).
TableCtl *TableCtlLive(WIDGET_REC *w);
// Sizes from the creation keywords; called by the create slot.
void TableCtlAttach(WIDGET_REC *w);
void TableCtlFree(TableCtl *c);

// Queues an own event of the table: TYPE and the named fields of its structure.
struct TableEventField {
  const char *name;
  int64_t value;
  const char *text;  // STRING fields
};
void TableQueueOwnEvent(WIDGET_REC *w, int type, std::initializer_list<TableEventField> fields);

// Repaints of the grid (counted by the grid model).
void TableRepaintAll(WIDGET_REC *w);

// Editing (table_edit.cpp).
void TableEditBegin(WIDGET_REC *w, int64_t col, int64_t row, int first_char);
void TableEditCommit(WIDGET_REC *w);
void TableEditCancel(WIDGET_REC *w);
// The current cell became (col, row): the selection follows.
void TableCellChanged(WIDGET_REC *w, int64_t col, int64_t row, int modifiers);

}  // namespace kwo_wtk

extern "C" {
KWO_EXPORT void KWO_WinTableRealize(WIDGET_REC *w);
KWO_EXPORT void KWO_WinTableGetView(WIDGET_REC *w, int *col, int *row);
KWO_EXPORT int KWO_WinTableGetColumnWidth(WIDGET_REC *w, int col);
KWO_EXPORT int KWO_WinTableGetRowHeight(WIDGET_REC *w, int row);
KWO_EXPORT int KWO_WinTableUpdateLabels(WIDGET_REC *w);
KWO_EXPORT void KWO_WinTableSetView(WIDGET_REC *w, int col, int row);
KWO_EXPORT void KWO_WinTableReplaceSelection(WIDGET_REC *w, KWO_VARIABLE *sel);
KWO_EXPORT void KWO_WinTableResize(WIDGET_REC *w, int cgiven, int cols, int rgiven, int rows);
KWO_EXPORT void KWO_WinTableDeleteCells(WIDGET_REC *w, int cols, int at_col, int ncols, int rows, int at_row,
                                        int nrows);
KWO_EXPORT void KWO_WinTableInsertCells(WIDGET_REC *w, int ncols, int at_col, int nrows, int at_row);
KWO_EXPORT void KWO_WinTableRedrawCells(WIDGET_REC *w, const KWO_LONG *rect, int reset);
KWO_EXPORT void KWO_WinTableSetValue(WIDGET_REC *w, KWO_VARIABLE *v, KWO_VARIABLE *sel);
KWO_EXPORT void KWO_WinTableSetColumnWidth(WIDGET_REC *w, int col, int width);
KWO_EXPORT void KWO_WinTableSetRowHeight(WIDGET_REC *w, int row, int height);
KWO_EXPORT void KWO_WinTableInvalidate(WIDGET_REC *w);
KWO_EXPORT void KWO_WinTableLayout(WIDGET_REC *w);
KWO_EXPORT void KWO_WinTableGeometry(WIDGET_REC *w);
// Editing slots (table_edit.cpp).
KWO_EXPORT void KWO_WinTableGetEditSelect(WIDGET_REC *w, int *offset, int *length);
KWO_EXPORT void KWO_WinTableGetEditCell(WIDGET_REC *w, int *row, int *col);
KWO_EXPORT void KWO_WinTableSetEditSelect(WIDGET_REC *w, int offset, int length);
KWO_EXPORT void KWO_WinTableSetEditCell(WIDGET_REC *w, int row, int col);
KWO_EXPORT KWO_VARIABLE *KWO_WinTableGetValue(WIDGET_REC *w);
KWO_EXPORT void KWO_WinTableReplaceEditText(WIDGET_REC *w);
// The table's input rules (the table line of the action rules).
KWO_EXPORT int KWO_WinTableActionRules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
}
