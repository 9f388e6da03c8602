// Table selection: the current rectangle, the committed cells, rows and
// columns, the selection as a value, and the payloads of selection and
// click events.
#include <algorithm>
#include <cstring>

#include "widgets/table_model.h"

namespace kwo::widgets {

using namespace table_detail;

namespace {

// An empty area starts at kTableAreaEmpty on the left and top and -1 on the right and bottom, so
// the first rectangle grown into it becomes the area exactly.
void grow_area(TableArea *a, int64_t l, int64_t t, int64_t r, int64_t b) {
  a->left = std::min(a->left, l);
  a->top = std::min(a->top, t);
  a->right = std::max(a->right, r);
  a->bottom = std::max(a->bottom, b);
}

bool same_area(const TableArea &a, int64_t l, int64_t t, int64_t r, int64_t b) {
  return a.left == l && a.top == t && a.right == r && a.bottom == b;
}

// The current cell or rectangle written into a cell map with deselect d.
void write_current(const TableSelection *s, std::map<TableCellKey, TableSelectionNode> &m) {
  // Four negative edges mean there is no current selection, the state TableSelectionClear leaves
  // behind.
  if (s->left < 0 && s->top < 0 && s->right < 0 && s->bottom < 0) return;
  int64_t r1 = s->kind == 1 ? s->left : s->right, b1 = s->kind == 1 ? s->top : s->bottom;
  for (int64_t r = s->top; r <= b1; r++)
    for (int64_t c = s->left; c <= r1; c++) {
      // An edge can be -1 after TableSelectLineFromAnchor has marked a header selection. The walk
      // then starts at -1, and this test keeps that position out of the map.
      if (c < 0 || r < 0) continue;
      // Assignment replaces an older node of the same cell, so the current rectangle wins over
      // what was committed before, including when it deselects.
      m[TableCellKey{r, c}] = TableSelectionNode{c, r, s->deselect};
    }
}

}  // namespace

// Both old_area and the anchor keep their values. With new_area emptied, the next
// TableSetSelectionRect on a real cell reports a change, because it needs both areas to match
// before it returns 0.
void TableSelectionClear(TableSelection *s) {
  s->cells.clear();
  s->rows.clear();
  s->cols.clear();
  s->kind = 2;
  s->deselect = 0;
  s->left = s->top = s->right = s->bottom = -1;
  s->new_area = TableArea{kTableAreaEmpty, kTableAreaEmpty, -1, -1};
}

// Moves the current selection into the committed cells and starts a new one at (col, row). The
// write must come first, since the lines after it overwrite the rectangle and its deselect state.
// With (1, 1)-(2, 2) current, a commit at (5, 0) stores four cells; (5, 0) itself enters the map
// at the next commit.
int TableSelectionCommit(TableModel *, TableSelection *s, int64_t col, int64_t row, int deselect) {
  write_current(s, s->cells);
  s->kind = 1;
  s->left = s->right = col;
  s->top = s->bottom = row;
  s->anchor_col = col;
  s->anchor_row = row;
  s->deselect = deselect;
  return deselect;
}

// A cell added twice keeps the later deselect state; negative positions, which stand for headers,
// are ignored.
void TableSelectionAddCell(TableSelection *s, int64_t col, int64_t row, int deselect) {
  if (col < 0 || row < 0) return;
  s->cells[TableCellKey{row, col}] = TableSelectionNode{col, row, deselect};
}

// Rows are keyed by row and columns by column, so the other coordinate is merely carried in the
// node and adding the same line again replaces its state.
void TableSelectionAddLine(TableSelection *s, int64_t col, int64_t row, int deselect, int is_row) {
  if (is_row)
    s->rows[row] = TableSelectionNode{col, row, deselect};
  else
    s->cols[col] = TableSelectionNode{col, row, deselect};
}

// Stretches the current selection from the anchor to (col, row), in any direction: anchor (3, 2)
// and cell (1, 5) give left 1, top 2, right 3, bottom 5. The anchor itself does not move, so
// repeated calls during a drag all start from the same cell.
int TableSetSelectionRect(TableModel *, TableSelection *s, int64_t col, int64_t row) {
  if (col == s->anchor_col && row == s->anchor_row) {
    s->kind = 1;
    s->left = s->right = col;
    s->top = s->bottom = row;
  } else {
    s->kind = 2;
    s->left = std::min(s->anchor_col, col);
    s->right = std::max(s->anchor_col, col);
    s->top = std::min(s->anchor_row, row);
    s->bottom = std::max(s->anchor_row, row);
  }
  // Compared before the areas grow, otherwise a new rectangle could look unchanged. The areas
  // never shrink here: going from (0, 0)-(3, 3) back to (0, 0)-(1, 1) leaves both at the larger
  // box and still returns 1.
  bool same = same_area(s->new_area, s->left, s->top, s->right, s->bottom) &&
              same_area(s->old_area, s->left, s->top, s->right, s->bottom);
  grow_area(&s->new_area, s->left, s->top, s->right, s->bottom);
  grow_area(&s->old_area, s->left, s->top, s->right, s->bottom);
  return same ? 0 : 1;
}

// Adds a node for each line between the anchor and the given one, both included and in either
// order, with the deselect state of the current selection.
void TableSelectLineFromAnchor(TableModel *t, int64_t col, int64_t row, int is_row) {
  TableSelection &s = t->sel;
  int64_t a = is_row ? s.anchor_row : s.anchor_col, b = is_row ? row : col;
  for (int64_t i = std::min(a, b); i <= std::max(a, b); i++)
    TableSelectionAddLine(&s, is_row ? col : i, is_row ? i : row, s.deselect, is_row);
  // The -1 edge makes TableGetSelection and the selection event report the header as part of the
  // rectangle.
  if (t->options & kTableOptExtendSelection) (is_row ? s.left : s.top) = -1;
}

int TableCellIsSelected(const TableModel *, const TableSelection *s, int64_t col, int64_t row) {
  if (col < 0 || row < 0) return 0;
  int64_t r1 = s->kind == 1 ? s->left : s->right, b1 = s->kind == 1 ? s->top : s->bottom;
  // The current rectangle answers before the committed cells, so a deselecting rectangle hides a
  // committed cell under it.
  if (col >= s->left && col <= r1 && row >= s->top && row <= b1) return s->deselect == 0;
  auto it = s->cells.find(TableCellKey{row, col});
  return it != s->cells.end() && it->second.deselected == 0;
}

// Looks just at lines added as lines; a row whose cells were all selected one by one does not
// count.
int TableLineIsSelected(const TableModel *t, int64_t col, int64_t row, int is_row) {
  const auto &m = is_row ? t->sel.rows : t->sel.cols;
  auto it = m.find(is_row ? row : col);
  return it != m.end() && it->second.deselected == 0;
}

void TableSetSelectionValue(TableModel *t, KWO_VARIABLE *v) {
  TableSelection *s = &t->sel;
  if (!KWO_TYPE_IS_NUMERIC(v->type)) KWO_Message(KWO_M_WIDGET_BADGRIDDIMS, MSG_LONGJMP);
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, v, MSG_LONGJMP);
  std::vector<int64_t> p = long64_values(v);
  int64_t cols = t->columns, rows = t->rows;
  if (t->options & kTableOptDisjoint) {
    const KWO_ARRAY *a = v->value.arr;
    if (a->dim[0] != 2 || a->n_dim > 2) KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "(2,N)", KWO_VarName(v));
    // Pairs take effect in list order, and (-1, -1) clears what came before it: (2, 3), (-1, -1),
    // (4, 5) ends with cell (4, 5) alone.
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      int64_t c = p[i], r = p[i + 1];
      if (c < -1 || c >= cols || r < -1 || r >= rows) out_of_range();
      if (c == -1 && r == -1) {
        TableSelectionClear(s);
      } else if (c >= 0 && r >= 0) {
        TableSelectionCommit(t, s, c, r, 0);
        TableSetSelectionRect(t, s, c, r);
      } else if (c == -1) {
        // A column of -1 selects a whole row. It is recorded as a line for TableLineIsSelected and
        // also made the current rectangle, so its cells answer as selected too.
        TableSelectionAddLine(s, c, r, 0, 1);
        TableSelectionCommit(t, s, 0, r, 0);
        TableSetSelectionRect(t, s, cols - 1, r);
      } else {
        TableSelectionAddLine(s, c, r, 0, 0);
        TableSelectionCommit(t, s, c, 0, 0);
        TableSetSelectionRect(t, s, c, rows - 1);
      }
    }
    return;
  }
  if (p.size() != 4) KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, "must", "LONG array of length 4", KWO_VarName(v));
  int64_t l = p[0], tp = p[1], r = p[2], b = p[3];
  // Four times -1 leaves the present selection as it is, unlike the pair (-1, -1) in disjoint
  // mode.
  if (l == -1 && tp == -1 && r == -1 && b == -1) return;
  if (l < -1 || l >= cols || r < l || r >= cols || tp < -1 || tp >= rows || b < tp || b >= rows) out_of_range();
  // A left edge of -1 takes whole rows: (-1, 2, -1, 4) in a table of 6 columns adds rows 2 to 4 as
  // lines and makes (0, 2)-(5, 4) current. A top edge of -1 does the same for columns.
  if (l == -1) {
    for (int64_t i = std::max<int64_t>(tp, 0); i <= b; i++) TableSelectionAddLine(s, -1, i, 0, 1);
    r = -1;
  } else if (tp == -1) {
    for (int64_t i = l; i <= r; i++) TableSelectionAddLine(s, i, -1, 0, 0);
    b = -1;
  }
  TableSelectionCommit(t, s, std::max<int64_t>(l, 0), std::max<int64_t>(tp, 0), 0);
  TableSetSelectionRect(t, s, r >= 0 ? r : cols - 1, b >= 0 ? b : rows - 1);
}

KWO_VARIABLE *TableSelectionArg(const TableModel *t, KWO_VARIABLE *v) {
  const bool disjoint = (t->options & kTableOptDisjoint) != 0;
  if ((v->flags & (VAR_FILE | VAR_STRUCT)) || !KWO_TYPE_IS_NUMERIC(v->type))
    KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, "must",
                disjoint ? "single LONG or LONG array with dimensions 2xN" : "single LONG or LONG array of 4 elements",
                KWO_VarName(v));
  if (!(v->flags & VAR_ARRAY)) return v;
  const KWO_ARRAY *a = v->value.arr;
  // In disjoint mode a plain vector of two elements passes as a single (col, row) pair.
  if (disjoint ? (a->n_dim > 2 || a->dim[0] != 2) : (a->n_dim != 1 || a->n_elts != 4))
    KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, disjoint ? "(2,N)" : "(4)", KWO_VarName(v));
  return v->type == TYP_LONG ? v : KWO_VarTypeConvert(v, TYP_LONG);
}

KWO_VARIABLE *TableGetSelection(TableModel *t) {
  const TableSelection *s = &t->sel;
  KWO_VARIABLE *out;
  if (!(t->options & kTableOptDisjoint)) {
    KWO_MEMINT dims[1] = {4};
    UCHAR *d;
    out = make_temp_array(TYP_LONG, nullptr, 1, dims, &d);
    auto *l = reinterpret_cast<KWO_LONG *>(d);
    bool one = s->kind == 1;
    l[0] = static_cast<KWO_LONG>(s->left);
    l[1] = static_cast<KWO_LONG>(s->top);
    l[2] = static_cast<KWO_LONG>(one ? s->left : s->right);
    l[3] = static_cast<KWO_LONG>(one ? s->top : s->bottom);
    return out;
  }
  // A private copy of the committed cells with the current rectangle over it.
  std::map<TableCellKey, TableSelectionNode> all = s->cells;
  // Merging into the copy lets a query see the current rectangle without committing it.
  write_current(s, all);
  KWO_MEMINT n = 0;
  for (auto &kv : all) n += kv.second.deselected == 0;
  // With nothing selected the result still has one column, which holds (-1, -1).
  KWO_MEMINT dims[2] = {2, n ? n : 1};
  UCHAR *d;
  out = make_temp_array(TYP_LONG, nullptr, 2, dims, &d);
  auto *l = reinterpret_cast<KWO_LONG *>(d);
  if (!n) {
    l[0] = l[1] = -1;
    return out;
  }
  // The map's order lists the cells row by row, whatever order they were selected in.
  for (auto &kv : all) {
    if (kv.second.deselected) continue;
    *l++ = static_cast<KWO_LONG>(kv.second.col);
    *l++ = static_cast<KWO_LONG>(kv.second.row);
  }
  return out;
}

void TableShowSelection(TableModel *t) {
  KWO_VARIABLE *v = TableGetSelection(t);
  KWO_MEMINT n = v->value.arr->n_elts;
  const auto *l = reinterpret_cast<const KWO_LONG *>(v->value.arr->data);
  if (n > 1) {
    int64_t c = l[0], r = l[1];
    if (t->options & kTableOptDisjoint)
      for (KWO_MEMINT i = 0; i + 1 < n; i += 2) {
        // The smallest column and the smallest row may come from different cells: (5, 1) and (2,
        // 7) show (2, 1).
        c = std::min<int64_t>(c, l[i]);
        r = std::min<int64_t>(r, l[i + 1]);
      }
    // Nothing selected lists -1: there is no cell to show.
    if (c >= 0 && r >= 0 && t->ops && t->ops->set_view) t->ops->set_view(t->ctx, c, r);
  }
  KWO_Deltmp(v);
}

void TableSelectionFree(TableSelection *s) {
  s->cells.clear();
  s->rows.clear();
  s->cols.clear();
}

bool TableMakeSelectEvent(TableModel *t, TableEventPayload *ev) {
  if (!(t->options & kTableOptAllEvents)) return false;
  const TableSelection &s = t->sel;
  std::memset(ev, 0, sizeof *ev);
  // Outside disjoint mode the type is always a selection, whatever the deselect state.
  ev->type = (t->options & kTableOptDisjoint) && s.deselect ? kTableEventCellDesel : kTableEventCellSel;
  ev->sel_left = static_cast<int32_t>(s.left);
  ev->sel_top = static_cast<int32_t>(s.top);
  ev->sel_right = static_cast<int32_t>(s.kind == 1 ? s.left : s.right);
  ev->sel_bottom = static_cast<int32_t>(s.kind == 1 ? s.top : s.bottom);
  ev->modifiers = t->last_modifiers;
  // The modifiers of a click are handed out once; a later event without a new click carries 0.
  t->last_modifiers = 0;
  return true;
}

bool TableMakeClickEvent(const TableModel *t, int64_t col, int64_t row, int press, uint8_t modifiers,
                         TableEventPayload *ev) {
  if (!(t->options & kTableOptClickEvents)) return false;
  std::memset(ev, 0, sizeof *ev);
  ev->type = kTableEventCellClick;
  ev->col = static_cast<int32_t>(col);
  ev->row = static_cast<int32_t>(row);
  ev->press = press ? 1 : 0;
  ev->release = press ? 0 : 1;
  // Keeps the Shift and Control bits, so 7 becomes 3.
  ev->click_modifiers = modifiers & 3;
  return true;
}

void TableQueueSelectEvent(TableModel *t) {
  TableEventPayload ev;
  // The payload is built before the callback is looked up, so last_modifiers is consumed even when
  // nothing can be queued. The callback gets a pointer to a local, valid just during the call.
  if (TableMakeSelectEvent(t, &ev) && t->ops && t->ops->queue_event) t->ops->queue_event(t->ctx, &ev);
}

void TableQueueClickEvent(TableModel *t, int64_t col, int64_t row, int press, uint8_t modifiers) {
  TableEventPayload ev;
  if (TableMakeClickEvent(t, col, row, press, modifiers, &ev) && t->ops && t->ops->queue_event)
    t->ops->queue_event(t->ctx, &ev);
}

}  // namespace kwo::widgets
