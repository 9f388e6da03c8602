// Inserting and deleting table columns and rows: the value first, then
// everything kept per cell or per line, then the native side.
#include <algorithm>
#include <cstring>
#include <set>

#include "widgets/table_model.h"

namespace kwo::widgets {

using namespace table_detail;

namespace {

// New coordinate of a line after an insert (count > 0) or delete (count < 0)
// at pos; -1 when the line was deleted.
int64_t shifted(int64_t i, int64_t pos, int64_t count) {
  // A negative i comes back unchanged when pos is zero or more, so a caller that gives negative
  // coordinates a meaning must test for them before reading -1 as deleted.
  if (i < pos) return i;
  if (count >= 0) return i + count;
  if (i < pos - count) return -1;
  return i + count;
}

// Moves the cells kept in a map keyed by row and column. Changing a coordinate changes the key, so
// the map is rebuilt in a second one; this also keeps a moved cell from landing on a neighbour
// that has yet to move.
template <typename Map> void shift_cells(Map &m, int is_row, int64_t pos, int64_t count) {
  Map out;
  for (auto &kv : m) {
    auto node = kv.second;
    int64_t &coord = is_row ? node.row : node.col;
    // Negative coordinates are not lines of the table: such a cell keeps its place through inserts
    // and deletes, and must bypass shifted(), whose negative result drops the cell.
    if (coord >= 0) {
      int64_t n = shifted(coord, pos, count);
      if (n < 0) continue;
      coord = n;
    }
    out.emplace(TableCellKey{node.row, node.col}, node);
  }
  m.swap(out);
}

// The per-line counterpart of shift_cells. The line number is held both as the key and inside the
// node, and the two must be changed together.
template <typename Map> void shift_lines(Map &m, int is_row, int64_t pos, int64_t count) {
  Map out;
  for (auto &kv : m) {
    auto node = kv.second;
    int64_t n = shifted(kv.first, pos, count);
    if (n < 0) continue;
    (is_row ? node.row : node.col) = n;
    out.emplace(n, node);
  }
  m.swap(out);
}

// A current bound pair [lo, hi] after the change; false when all of it went.
bool shift_span(int64_t *lo, int64_t *hi, int64_t pos, int64_t count) {
  if (*lo < 0 && *hi < 0) return true;
  // An insert inside the pair widens it, one at or before lo moves it whole: [2, 6] with 2 lines
  // added at 4 becomes [2, 8], added at 2 it becomes [4, 8].
  if (count >= 0) {
    if (*lo >= pos) *lo += count;
    if (*hi >= pos) *hi += count;
    return true;
  }
  int64_t end = pos - count;  // first line after the deleted ones
  // A bound inside the deleted stretch moves to the nearest surviving line: lo to the one that
  // slides into pos, hi to the one before pos. Deleting 2 lines at 4 turns [2, 5] into [2, 3], and
  // [4, 5] into lo 4, hi 3, the crossed pair that means nothing is left.
  int64_t nlo = *lo < pos ? *lo : (*lo >= end ? *lo + count : pos);
  int64_t nhi = *hi < pos ? *hi : (*hi >= end ? *hi + count : pos - 1);
  if (*lo >= 0 && nhi < nlo) return false;
  *lo = *lo < 0 ? *lo : nlo;
  *hi = nhi;
  return true;
}

// Room for everything an insert of ncols columns and nrows rows makes, asked
// for before anything changes: a size that cannot be had leaves the table's
// size, value and attributes as they were.
void ensure_insert_room(const TableModel *t, int64_t ncols, int64_t nrows) {
  const char *use = "table cells";
  // Widened before adding, since the stored counts are 32-bit and the sum may not fit.
  const int64_t cols = static_cast<int64_t>(t->columns) + ncols, rows = static_cast<int64_t>(t->rows) + nrows;
  size_t total = TableCheckedSize(cols + 1, rows + 1, sizeof(TableCellAttr), use);
  auto add = [&](size_t n) {
    if (__builtin_add_overflow(total, n, &total)) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, use);
  };
  // Counts the whole grown array, not just the added elements. An absent or scalar value, or an
  // axis that gains nothing, adds no bytes.
  auto line_array = [&](const KWO_VARIABLE *v, int64_t count) {
    if (v && (v->flags & VAR_ARRAY) && count > 0)
      add(TableCheckedSize(v->value.arr->n_elts + count, 1, static_cast<size_t>(v->value.arr->elt_len), use));
  };
  if (t->align && (t->align->flags & VAR_ARRAY)) {
    const int64_t d0 = t->align->value.arr->dim[0];
    const int64_t d1 = t->align->value.arr->n_dim > 1 ? t->align->value.arr->dim[1] : 1;
    add(TableCheckedSize(d0 + ncols, d1 + nrows, 1, use));
  }
  line_array(t->col_labels, ncols);
  line_array(t->col_widths, ncols);
  line_array(t->row_labels, nrows);
  if (!KWO_MemRoomFor(total)) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, use);
}

}  // namespace

// Takes a signed count like shifted(): positive for an insert, negative for a delete. A table
// without a blank map has nothing to move.
void TableBlankShift(TableModel *t, int is_row, int64_t pos, int64_t count) {
  if (t->blank && count) shift_cells(*t->blank, is_row, pos, count);
}

void TableSelectionShift(TableModel *t, int is_row, int64_t pos, int64_t count) {
  if (!count) return;
  TableSelection &s = t->sel;
  shift_cells(s.cells, is_row, pos, count);
  shift_lines(is_row ? s.rows : s.cols, is_row, pos, count);
  bool kept = is_row ? shift_span(&s.top, &s.bottom, pos, count) : shift_span(&s.left, &s.right, pos, count);
  // Losing the span on one axis clears the bounds of both, because the surviving pair alone no
  // longer describes a block of cells.
  if (!kept) s.left = s.top = s.right = s.bottom = -1;
  int64_t &anchor = is_row ? s.anchor_row : s.anchor_col;
  int64_t a = shifted(anchor, pos, count);
  // An anchor on a deleted line moves to the line now at pos: with pos 3 and count -2, anchor 4
  // becomes 3.
  anchor = a < 0 ? std::max<int64_t>(pos, 0) : a;
}

void TableModelInsertCells(TableModel *t, int64_t ncols, int64_t at_col, int64_t nrows, int64_t at_row,
                           const TableAttrKw *kw) {
  if (ncols <= 0 && nrows <= 0) return;
  // A negative count would be taken as a delete by the shift helpers, so the unused axis is
  // brought to zero.
  ncols = std::max<int64_t>(ncols, 0);
  nrows = std::max<int64_t>(nrows, 0);
  // The counts are stored as int32_t, so the sum is tested in 64 bits before the narrowing casts
  // further down.
  if (static_cast<int64_t>(t->columns) + ncols > INT32_MAX || static_cast<int64_t>(t->rows) + nrows > INT32_MAX)
    KWO_Message(KWO_M_WIDGET_BADTBLINSERT, MSG_LONGJMP);
  // insert_lines has already asked for this room; asking again covers callers that enter here
  // directly.
  ensure_insert_room(t, ncols, nrows);
  if (t->align && (t->align->flags & VAR_ARRAY)) {
    int64_t d0 = t->align->value.arr->dim[0];
    int64_t d1 = t->align->value.arr->n_dim > 1 ? t->align->value.arr->dim[1] : 1;
    // The alignment array has its own dimensions, which may be smaller than the table's, so the
    // position is clamped to them; a one-dimensional array counts as having one row.
    reshape_array(t->align, std::clamp<int64_t>(at_col, 0, d0), ncols, std::clamp<int64_t>(at_row, 0, d1), nrows);
  }
  if (ncols) {
    TableLabelsResize(&t->col_labels, at_col, ncols);
    TableLabelsResize(&t->col_widths, at_col, ncols);
    // New columns are as wide as a column without a width of its own.
    if (t->col_widths) {
      KWO_MEMINT n = t->col_widths->value.arr->n_elts;
      auto *w = reinterpret_cast<KWO_INT *>(t->col_widths->value.arr->data);
      // Only the new slots are filled, and the element count bounds the loop in case the array
      // ends before the new columns do.
      for (int64_t i = std::max<int64_t>(at_col, 0); i < at_col + ncols && i < n; i++)
        w[i] = static_cast<KWO_INT>(TableDefaultColumnWidth(t));
    }
  }
  if (nrows) TableLabelsResize(&t->row_labels, at_row, nrows);
  t->columns += static_cast<int32_t>(ncols);
  t->rows += static_cast<int32_t>(nrows);
  // Attributes of the new cells come from this call or the insertion defaults.
  TableAttrKw none{};
  const TableAttrKw &k = kw ? *kw : none;
  // The counts have already grown here, whereas TableModelDeleteCells calls TableAttrDelete before
  // shrinking them. Keep each order when moving these calls.
  TableAttrInsert(t, at_col, ncols, at_row, nrows, k.fg, k.bg, k.editable, k.font);
  if (ncols) {
    TableBlankShift(t, 0, at_col, ncols);
    TableSelectionShift(t, 0, at_col, ncols);
  }
  if (nrows) {
    TableBlankShift(t, 1, at_row, nrows);
    TableSelectionShift(t, 1, at_row, nrows);
  }
}

void TableModelDeleteCells(TableModel *t, int cols, int64_t at_col, int64_t ncols, int rows, int64_t at_row,
                           int64_t nrows) {
  // The alignment array decides what can go: a count below 1 or a position
  // beyond it is refused and changes nothing.
  int64_t have = cols ? t->columns : t->rows, pos = cols ? at_col : at_row, n = cols ? ncols : nrows;
  if ((!cols && !rows) || n < 1 || pos < 0 || pos >= have) {
    KWO_Message(KWO_M_WIDGET_BADTBLDELETE, MSG_RET);
    return;
  }
  // A count running past the edge is cut, not refused: with 5 columns, deleting 10 from column 3
  // removes 2. All later steps use the cut value, so they stay in agreement.
  if (cols) ncols = std::min(ncols, static_cast<int64_t>(t->columns) - at_col);
  if (rows) nrows = std::min(nrows, static_cast<int64_t>(t->rows) - at_row);
  if (t->align && (t->align->flags & VAR_ARRAY))
    reshape_array(t->align, cols ? at_col : 0, cols ? -ncols : 0, rows ? at_row : 0, rows ? -nrows : 0);
  TableAttrDelete(t, cols ? at_col : 0, cols ? ncols : 0, rows ? at_row : 0, rows ? nrows : 0);
  if (cols) {
    TableLabelsResize(&t->col_labels, at_col, -ncols);
    TableLabelsResize(&t->col_widths, at_col, -ncols);
    t->columns -= static_cast<int32_t>(ncols);
    TableBlankShift(t, 0, at_col, -ncols);
    TableSelectionShift(t, 0, at_col, -ncols);
  }
  if (rows) {
    TableLabelsResize(&t->row_labels, at_row, -nrows);
    t->rows -= static_cast<int32_t>(nrows);
    TableBlankShift(t, 1, at_row, -nrows);
    TableSelectionShift(t, 1, at_row, -nrows);
  }
}

// ---------------------------------------------------------------- the keywords

namespace {

// When this holds, column inserts and deletes are refused, while rows can still change;
// col_major_struct is the mirror case.
bool row_major_struct(const TableModel *t) {
  return (t->data.flags & kTableStructValue) && !(t->data.flags & kTableColumnMajor);
}
bool col_major_struct(const TableModel *t) {
  return (t->data.flags & kTableStructValue) && (t->data.flags & kTableColumnMajor);
}

// Insert position: the first column (row) of the selection, else the end.
int64_t insert_position(const TableModel *t, KWO_VARIABLE *sel, int is_row) {
  int64_t end = is_row ? t->rows : t->columns;
  if (!sel) return end;
  TableSelArg a = TableParseSelArg(t, sel);
  int64_t pos = -1;
  if (a.disjoint) {
    // Cells are (column, row) pairs. The smallest non-negative coordinate wins, so cells in
    // columns 4, 2 and 7 insert at 2.
    for (auto &c : a.cells) {
      int64_t v = is_row ? c.second : c.first;
      if (v >= 0 && (pos < 0 || v < pos)) pos = v;
    }
  } else {
    pos = is_row ? a.top : a.left;
  }
  // The position equal to the current size is accepted and means appending, which is also the only
  // valid one in an empty table.
  if (pos != end && (pos < 0 || pos >= end)) out_of_range();
  return pos;
}

void insert_lines(TableModel *t, int64_t count, KWO_VARIABLE *sel, const TableAttrKw *kw, int is_row) {
  if (is_row ? col_major_struct(t) : row_major_struct(t)) {
    KWO_Message(KWO_M_WIDGET_BADTBLINSERT, MSG_RET);
    return;
  }
  // A count of zero or less is a silent no-op, but only after the structure check, so a refused
  // axis still reports its message.
  if (count <= 0) return;
  int64_t pos = insert_position(t, sel, is_row);
  // The model's room first: a value grown for cells the model cannot then
  // have would be left larger than the table.
  ensure_insert_room(t, is_row ? 0 : count, is_row ? count : 0);
  if (is_row) {
    TableValueInsertLines(&t->data, 0, 0, 0, 1, pos, count);
    TableModelInsertCells(t, 0, 0, count, pos, kw);
    // The native side is told last, when value and model already have the new size. The ops table
    // and each of its entries may be null, and the step is then skipped.
    if (t->ops && t->ops->insert_cells) t->ops->insert_cells(t->ctx, 0, 0, count, pos);
  } else {
    TableValueInsertLines(&t->data, 1, pos, count, 0, 0, 0);
    TableModelInsertCells(t, count, pos, 0, 0, kw);
    if (t->ops && t->ops->insert_cells) t->ops->insert_cells(t->ctx, count, pos, 0, 0);
  }
}

// Removes n adjacent lines from value, model and native side in that order, all three taking the
// same pos and n. The caller must have checked the range, as the value is cut before the model
// does its own test.
void delete_one_run(TableModel *t, int is_row, int64_t pos, int64_t n) {
  if (is_row) {
    TableValueDeleteLines(&t->data, 0, 0, 0, 1, pos, n);
    TableModelDeleteCells(t, 0, 0, 0, 1, pos, n);
    if (t->ops && t->ops->delete_cells) t->ops->delete_cells(t->ctx, 0, 0, 0, 1, pos, n);
  } else {
    TableValueDeleteLines(&t->data, 1, pos, n, 0, 0, 0);
    TableModelDeleteCells(t, 1, pos, n, 0, 0, 0);
    if (t->ops && t->ops->delete_cells) t->ops->delete_cells(t->ctx, 1, pos, n, 0, 0, 0);
  }
}

void delete_lines(TableModel *t, KWO_VARIABLE *sel, int is_row) {
  int64_t have = is_row ? t->rows : t->columns;
  if ((is_row ? col_major_struct(t) : row_major_struct(t)) || have <= 0) {
    KWO_Message(KWO_M_WIDGET_BADTBLDELETE, MSG_RET);
    return;
  }
  // Without an argument the current selection is deleted, unlike an insert, which then appends.
  KWO_VARIABLE *cur = sel ? sel : TableGetSelection(t);
  TableSelArg a = TableParseSelArg(t, cur);
  if (a.disjoint) {
    // A set, so that several selected cells in one line delete it once. All are checked before the
    // first deletion, so an index out of range is caught while the table is still whole.
    std::set<int64_t> marked;
    for (auto &c : a.cells) {
      int64_t v = is_row ? c.second : c.first;
      if (v < 0 || v >= have) out_of_range();
      marked.insert(v);
    }
    // Highest first, so that lower indexes stay valid.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) delete_one_run(t, is_row, *it, 1);
    return;
  }
  int64_t lo = is_row ? a.top : a.left, hi = is_row ? a.bottom : a.right;
  if (lo < 0 || lo >= have || hi < lo || hi >= have) out_of_range();
  // Both bounds are inclusive: 2 to 4 is a run of 3 lines.
  delete_one_run(t, is_row, lo, hi - lo + 1);
}

}  // namespace

void TableInsertColumns(TableModel *t, int64_t count, KWO_VARIABLE *sel, const TableAttrKw *kw) {
  insert_lines(t, count, sel, kw, 0);
}

void TableInsertRows(TableModel *t, int64_t count, KWO_VARIABLE *sel, const TableAttrKw *kw) {
  insert_lines(t, count, sel, kw, 1);
}

void TableDeleteColumns(TableModel *t, KWO_VARIABLE *sel) { delete_lines(t, sel, 0); }

void TableDeleteRows(TableModel *t, KWO_VARIABLE *sel) { delete_lines(t, sel, 1); }

}  // namespace kwo::widgets
