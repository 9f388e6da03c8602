// A table's model as a whole: made at creation, freed with the widget.
#include <cstring>

#include "widgets/table_model.h"

namespace kwo::widgets {

using namespace table_detail;

void TableModelCreate(TableModel *t, const TableInitKw &kw) {
  TableDataInit(kw, &t->data);
  int64_t cols, rows;
  TableDataGetSize(&t->data, &cols, &rows);
  // A positive xsize or ysize overrides the value's own size, and without a value a dimension left
  // unset becomes 6: no value, xsize 10 and ysize 0 give 10 columns by 6 rows.
  if (kw.xsize > 0) cols = kw.xsize;
  if (kw.ysize > 0) rows = kw.ysize;
  if (!kw.value && kw.xsize <= 0) cols = 6;
  if (!kw.value && kw.ysize <= 0) rows = 6;
  // Tested before the casts, since the model keeps both counts in 32 bits.
  if (cols > INT32_MAX || rows > INT32_MAX) KWO_Message(KWO_M_WIDGET_BADTBLDIMS, MSG_LONGJMP);
  t->columns = static_cast<int32_t>(cols);
  t->rows = static_cast<int32_t>(rows);
  t->table_flags = kw.flags;
  free_owned_var(&t->align);
  t->align = new_owned_var("table alignment");
  // A table without columns or rows still gets an alignment array of one element along that
  // dimension.
  KWO_MEMINT dims[2] = {cols > 0 ? cols : 1, rows > 0 ? rows : 1};
  TableCheckedSize(dims[0], dims[1], 1, "table alignment");
  make_array_on(t->align, TYP_BYTE, nullptr, 2, dims);
  TableAttrInit(t);
  // The zeroed record counts as the rectangle (0, 0)-(0, 0): cell (0, 0) is committed and current.
  t->sel = TableSelection{};
  t->sel.kind = 0;
  t->sel.left = t->sel.top = t->sel.right = t->sel.bottom = 0;
  TableSelectionCommit(t, &t->sel, 0, 0, 0);
  // The commit has just set the anchor to this cell, so the selection becomes kind 1.
  TableSetSelectionRect(t, &t->sel, 0, 0);
}

void TableModelFree(TableModel *t) {
  TableDataFree(&t->data);
  free_owned_var(&t->align);
  free_owned_var(&t->col_labels);
  free_owned_var(&t->row_labels);
  free_owned_var(&t->col_widths);
  TableSelectionFree(&t->sel);
  TableBlankCellsFree(t);
  TableAttrFree(t);
  if (t->ins.font) KWO_MemFree(t->ins.font);
  // Resetting the record also drops the pointer to the freed font.
  t->ins = TableInsertDefaults{};
}

}  // namespace kwo::widgets
