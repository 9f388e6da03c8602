// Table editing and input: the in-place editor (begin, commit, cancel), its
// keys, the grid's clicks, keys and wheel as actions, and the edit slots.
#include <algorithm>
#include <cstring>
#include <string>

#include "kwo.h"
#include "kwo/winloop.h"
#include "wincontrols/table_ctl.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"

namespace kwo_wtk {

namespace tw = kwo::widgets;

namespace {

// Tested against the widget's own options, not the table model's, before a right-button click
// queues a context event.
constexpr uint64_t kOptContextEvents = 0x10000000ULL;

enum { kCh = 0, kStr = 1, kDel = 2, kTextSel = 3, kColWidth = 7, kInvalid = 8, kScroll = 10 };

bool all_events(const tw::TableModel *t) { return (t->options & tw::kTableOptAllEvents) != 0; }

// The range tests come first, so the attribute lookup sees only cells that exist: a header
// coordinate of -1, or any cell of a table with 0 rows, answers false. The cell must have the
// attribute and the attribute must be nonzero.
bool editable(const tw::TableModel *t, int64_t col, int64_t row) {
  uint8_t e = 0;
  return col >= 0 && row >= 0 && col < t->columns && row < t->rows && tw::TableGetCellAttr(t, col, row, 4, &e) && e;
}

// Takes a null control, so callers can pass on what TableCtlOf or TableCtlLive answered without a
// test of their own.
bool editing(const TableCtl *c) { return c && (c->flags & kTableEditing); }

// Events of the editor name the edit cell.
void queue_edit(WIDGET_REC *w, int type, int64_t off, int64_t len_or_ch, const char *len_name, const char *text = nullptr) {
  // The edit cell is read from the model at the time of the call, so events must be queued after
  // TableEditBegin has stored it and before edit_end sets it to -1.
  const tw::TableModel *t = TableModelOf(w);
  // Only kStr uses text, and it ignores len_or_ch and len_name; that is why paste can pass 0 and
  // null for them.
  if (type == kStr)
    TableQueueOwnEvent(w, type, {{"OFFSET", off, nullptr}, {"STR", 0, text}, {"X", t->data.edit_col, nullptr},
                                 {"Y", t->data.edit_row, nullptr}});
  else
    TableQueueOwnEvent(w, type, {{"OFFSET", off, nullptr}, {len_name, len_or_ch, nullptr},
                                 {"X", t->data.edit_col, nullptr}, {"Y", t->data.edit_row, nullptr}});
}

// A changed editor selection is reported once.
void report_selection(WIDGET_REC *w, TableCtl *c) {
  // TableEditBegin sets the remembered pair to -1, so a new edit's first selection is reported
  // even when it equals the last one of the edit before.
  const GridModel &g = c->grid;
  if (g.sel_start == c->last_off && g.sel_len == c->last_len) return;
  c->last_off = g.sel_start;
  c->last_len = g.sel_len;
  queue_edit(w, kTextSel, g.sel_start, g.sel_len, "LENGTH");
}

// Clears the selection and reports it, unless disjoint mode with Control keeps it.
bool clear_selection(tw::TableModel *t, int mods) {
  if ((t->options & tw::kTableOptDisjoint) && (mods & KWO_GA_MOD_CTRL)) return false;
  tw::TableSelectionClear(&t->sel);
  tw::TableQueueSelectEvent(t);
  return true;
}

// A plain press starts a new selection at the cell. With Shift, or while a drag runs, the
// selection's rectangle is stretched to the cell instead and the anchor stays.
void click_select(WIDGET_REC *w, TableCtl *c, int64_t col, int64_t row, int mods) {
  tw::TableModel *t = TableModelOf(w);
  t->last_modifiers = static_cast<uint8_t>(mods & 3);
  if (!(mods & KWO_GA_MOD_SHIFT) && !c->drag) {
    clear_selection(t, mods);
    // Asked after the clear, so it holds only for cells that the clear kept: in disjoint mode, a
    // Control click on a selected cell takes it out.
    const int deselect = tw::TableCellIsSelected(t, &t->sel, col, row);
    tw::TableSelectionCommit(t, &t->sel, col, row, deselect);
    c->col_mode = c->row_mode = 0;
    // With one cell taken out, neither its column (last argument 0) nor its row (1) is whole any
    // more, so both are entered as deselected.
    if (deselect) {
      tw::TableSelectionAddLine(&t->sel, col, row, 1, 1);
      tw::TableSelectionAddLine(&t->sel, col, row, 1, 0);
    }
  } else {
    tw::TableSetSelectionRect(t, &t->sel, col, row);
  }
  c->drag = 1;
}

// A header press or release: whole columns (is_row 0) or rows.
void header_click(WIDGET_REC *w, TableCtl *c, int64_t col, int64_t row, int is_row, int pressed, int mods) {
  tw::TableModel *t = TableModelOf(w);
  c->click_pressed = pressed;
  // The axis that was not clicked is -1: the header of column 3 reports (3, -1), the header of row
  // 3 reports (-1, 3).
  tw::TableQueueClickEvent(t, is_row ? -1 : col, is_row ? row : -1, pressed, static_cast<uint8_t>(mods & 3));
  // A header click drops the editor's text, while a press on a cell commits it.
  TableEditCancel(w);
  if (pressed) {
    t->last_modifiers = static_cast<uint8_t>(mods & 3);
    c->drag = 1;
    // The modes outlive the release, so a later Shift move in TableCellChanged still extends by
    // whole columns or rows. A plain cell click or move resets them.
    c->col_mode = !is_row;
    c->row_mode = is_row;
    if (!(mods & KWO_GA_MOD_SHIFT)) {
      clear_selection(t, mods);
      const int whole = tw::TableLineIsSelected(t, col, row, is_row);
      // The anchor is the line's first cell: (4, 0) for column 4, (0, 4) for row 4. The rectangle
      // set further down then runs to the line's far end.
      tw::TableSelectionCommit(t, &t->sel, is_row ? 0 : col, is_row ? row : 0, whole);
      tw::TableSelectionAddLine(&t->sel, col, row, whole, is_row);
      // Deselecting a whole line also takes one cell from each line that crosses it. For a column
      // in a table of 10 rows, rows 0 to 9 are each entered as deselected.
      if (whole)
        for (int64_t i = 0; i < (is_row ? t->columns : t->rows); ++i)
          tw::TableSelectionAddLine(&t->sel, is_row ? i : col, is_row ? row : i, 1, !is_row);
    }
  } else {
    c->drag = 0;
  }
  // Runs on press and release alike. The max keeps the far corner at 0 in a table without columns
  // or rows.
  if (is_row) tw::TableSetSelectionRect(t, &t->sel, std::max(t->columns - 1, 0), row);
  else tw::TableSetSelectionRect(t, &t->sel, col, std::max(t->rows - 1, 0));
  tw::TableSelectLineFromAnchor(t, col, row, is_row);
  // The finished selection is reported on release; a press reports only through clear_selection.
  if (!pressed) tw::TableQueueSelectEvent(t);
  TableRepaintAll(w);
}

// The current cell moves by a key inside the grid: Tab and the arrows.
// Past the last row or column the cell stays where it is.
bool move_current(WIDGET_REC *w, TableCtl *c, const std::string &key, int mods) {
  // Works out a target inside the table and leaves the move to TableCellChanged. Page keys step by
  // the visible rows: with 6 visible of 10, Page_Down from row 7 gives min(13, 9), row 9.
  const tw::TableModel *t = TableModelOf(w);
  int64_t col = c->grid.cur_col, row = c->grid.cur_row;
  if (key == "Tab" || key == "ISO_Left_Tab") {
    if ((mods & KWO_GA_MOD_SHIFT) || key == "ISO_Left_Tab") col = col > 0 ? col - 1 : col;
    else col = col + 1 < t->columns ? col + 1 : col;
    // Makes TableCellChanged select the new cell afresh even with Shift held, since Shift+Tab
    // means backwards here and not extending.
    c->tab_flag = 1;
  } else if (key == "Down") row = row + 1 < t->rows ? row + 1 : row;
  else if (key == "Up") row = row > 0 ? row - 1 : row;
  else if (key == "Right") col = col + 1 < t->columns ? col + 1 : col;
  else if (key == "Left") col = col > 0 ? col - 1 : col;
  else if (key == "Home") col = 0;
  else if (key == "End") col = std::max(t->columns - 1, 0);
  else if (key == "Page_Down") row = std::min<int64_t>(row + GridVisibleRows(&c->grid), std::max(t->rows - 1, 0));
  else if (key == "Page_Up") row = std::max<int64_t>(row - GridVisibleRows(&c->grid), 0);
  else return false;
  // TableCellChanged resets tab_flag itself. At the table's edge it is not called, so the flag is
  // dropped here; left set, it would make the next Shift+arrow start a new selection.
  if (col != c->grid.cur_col || row != c->grid.cur_row) TableCellChanged(w, col, row, mods);
  else c->tab_flag = 0;
  return true;
}

// Keys while the editor is open.
bool editor_key(WIDGET_REC *w, TableCtl *c, const KWO_GUI_ACTION *a) {
  tw::TableModel *t = TableModelOf(w);
  GridModel &g = c->grid;
  const std::string key = a->text ? a->text : "";
  const int shift = a->modifiers & KWO_GA_MOD_SHIFT;
  if (!a->flag) {  // releases of caret keys report the selection
    if (all_events(t) && (key == "Left" || key == "Right" || key == "Home" || key == "End" || key == "Up" ||
                          key == "Down" || key == "Page_Up" || key == "Page_Down"))
      report_selection(w, c);
    return true;
  }
  if (key == "Tab" || key == "ISO_Left_Tab" || key == "Up" || key == "Down") {
    // Committed here because move_current skips TableCellChanged when the cell cannot move: Down
    // on the last row must still close the editor.
    TableEditCommit(w);
    move_current(w, c, key, a->modifiers);
    return true;
  }
  if (key == "Return" || key == "KP_Enter") {
    // Queued before the commit, which resets the edit cell. The size is cast before 1 is taken
    // off, so empty text gives -1 and not a wrapped unsigned value.
    TableQueueOwnEvent(w, kCh, {{"OFFSET", static_cast<int64_t>(g.text.size()) - 1, nullptr}, {"CH", 13, nullptr},
                                {"X", t->data.edit_col, nullptr}, {"Y", t->data.edit_row, nullptr}});
    TableEditCommit(w);
    return true;
  }
  if (key == "Escape") {
    TableEditCancel(w);
    return true;
  }
  if (key == "BackSpace" || key == "Delete") {
    const int s = g.sel_start, n = g.sel_len;
    // Reported from the caret as it was before the deletion: BackSpace at 3 without a selection
    // gives offset 2, length 1. BackSpace at 0 without a selection, or Delete at the text's end,
    // queues nothing.
    if (all_events(t)) {
      if (key == "BackSpace") {
        // Over a selection the deleted text begins at its start.
        if (n > 0) queue_edit(w, kDel, s, n, "LENGTH");
        else if (s > 0) queue_edit(w, kDel, s - 1, 1, "LENGTH");
      } else if (s < static_cast<int>(g.text.size())) {
        queue_edit(w, kDel, s, n ? n : 1, "LENGTH");
      }
    }
    GridEditorDelete(&g, key == "BackSpace");
    return true;
  }
  if (key == "Left" || key == "Right" || key == "Home" || key == "End") {
    GridEditorMoveCaret(&g, key, shift);
    return true;
  }
  // Keys not taken here go on to move_current, so Page_Up and Page_Down work with the editor open;
  // the cell change then commits the edit.
  return false;
}

// Typed text: into the editor, or starting an edit on the current cell.
void typed(WIDGET_REC *w, TableCtl *c, const char *text) {
  tw::TableModel *t = TableModelOf(w);
  for (const char *p = text; *p; ++p) {
    // Unsigned, so bytes above 127 are reported as positive codes.
    const auto ch = static_cast<unsigned char>(*p);
    // Tested again for each character: typing "ab" on an editable cell opens the editor with "a",
    // and "b" then goes into the open editor.
    if (editing(c)) {
      if (all_events(t))
        TableQueueOwnEvent(w, kCh, {{"OFFSET", GridEditorCaret(&c->grid), nullptr}, {"CH", ch, nullptr},
                                    {"X", t->data.edit_col, nullptr}, {"Y", t->data.edit_row, nullptr}});
      GridEditorReplaceSel(&c->grid, std::string(1, static_cast<char>(ch)));
    } else if (editable(t, c->grid.cur_col, c->grid.cur_row)) {
      TableEditBegin(w, c->grid.cur_col, c->grid.cur_row, ch);
    } else if (all_events(t)) {
      TableQueueOwnEvent(w, kCh, {{"OFFSET", 1, nullptr}, {"CH", ch, nullptr}, {"X", -1, nullptr}, {"Y", -1, nullptr}});
    }
  }
}

// Pasting does not start an edit; without an open editor the text is ignored.
void paste(WIDGET_REC *w, TableCtl *c, const char *text) {
  if (!editing(c)) return;
  tw::TableModel *t = TableModelOf(w);
  GridModel &g = c->grid;
  const std::string s = text ? text : "";
  if (all_events(t)) {
    if (g.sel_len) queue_edit(w, kDel, g.sel_start, g.sel_len, "LENGTH");
    // OFFSET is the place after the pasted text: 3 bytes pasted at 2 give 5.
    queue_edit(w, kStr, g.sel_start + static_cast<int64_t>(s.size()), 0, nullptr, s.c_str());
  }
  GridEditorReplaceSel(&g, s);
}

void wheel(WIDGET_REC *w, TableCtl *c, const KWO_GUI_ACTION *a) {
  tw::TableModel *t = TableModelOf(w);
  if (!a->index) return;
  const int dir = a->index > 0 ? -1 : 1;  // away from the user scrolls up
  const int64_t top = c->grid.top_row + dir;
  // A step past either end is dropped. With 10 rows and 6 visible the top row stays within 0 to 4;
  // the event below is queued whether or not the grid moved.
  if (top >= 0 && top <= t->rows - GridVisibleRows(&c->grid)) GridSetTopRow(&c->grid, top);
  if (t->options & tw::kTableOptWheel) {
    KWO_WinGuiState = KWO_WinGuiState & ~0x1u;
    TableQueueOwnEvent(w, kScroll, {{"TOP_ROW", top, nullptr}, {"DIRECTION", dir, nullptr},
                                    {"MODIFIERS", a->modifiers & 3, nullptr}});
  }
}

}  // namespace

// A positive first_char opens the editor for typed text; 0 or less opens it on the cell's present
// text. An edit still open elsewhere is not committed here, so callers that change cells commit
// first.
void TableEditBegin(WIDGET_REC *w, int64_t col, int64_t row, int first_char) {
  TableCtl *c = TableCtlLive(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c) return;
  t->data.edit_col = col;
  t->data.edit_row = row;
  c->last_off = c->last_len = -1;
  char buf[kGridEditorLimit + 1] = {0};
  tw::TableCellEditText(t, col, row, buf, sizeof buf);
  GridEditorOpen(&c->grid, buf, std::max(first_char, 0));
  c->flags |= kTableEditing;
  if (first_char <= 0) {
    GridEditorSetSel(&c->grid, 0, -1);
    if (all_events(t)) report_selection(w, c);
  } else {
    // Typing replaced the cell's text: its old text counts as deleted.
    queue_edit(w, kDel, 0, static_cast<int64_t>(std::strlen(buf)), "LENGTH");
  }
}

// The common end of commit and cancel; it stores no text. It repaints the grid's current cell, so
// an edit has to end before GridSetCurrent moves on.
static void edit_end(WIDGET_REC *w, TableCtl *c) {
  tw::TableModel *t = TableModelOf(w);
  t->data.edit_col = t->data.edit_row = -1;
  GridEditorClose(&c->grid);
  c->flags &= ~kTableEditing;
  GridRepaintCell(&c->grid, c->grid.cur_col, c->grid.cur_row);
}

void TableEditCommit(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  if (!editing(c)) return;
  tw::TableModel *t = TableModelOf(w);
  // Text and cell are copied first, as edit_end closes the editor and resets the cell. The cut
  // matches the length TableEditBegin loads.
  const std::string text = c->grid.text.substr(0, kGridEditorLimit);
  const int64_t col = t->data.edit_col, row = t->data.edit_row;
  // Text that does not parse is reported, if all events are wanted, and the editor closes all the
  // same.
  if (!tw::TableCellParse(t, col, row, text.c_str()) && all_events(t))
    TableQueueOwnEvent(w, kInvalid, {{"STR", 0, text.c_str()}, {"X", col, nullptr}, {"Y", row, nullptr}});
  edit_end(w, c);
}

void TableEditCancel(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  if (editing(c)) edit_end(w, c);
}

void TableCellChanged(WIDGET_REC *w, int64_t col, int64_t row, int mods) {
  TableCtl *c = TableCtlLive(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c) return;
  t->last_modifiers = static_cast<uint8_t>(mods & 3);
  TableEditCommit(w);
  GridSetCurrent(&c->grid, col, row);
  // Read back, so the selection follows the cell the grid actually settled on.
  col = c->grid.cur_col;
  row = c->grid.cur_row;
  if ((!(mods & KWO_GA_MOD_SHIFT) && !c->drag) || c->tab_flag) {
    clear_selection(t, mods);
    const int deselect = tw::TableCellIsSelected(t, &t->sel, col, row);
    tw::TableSelectionCommit(t, &t->sel, col, row, deselect);
    c->col_mode = c->row_mode = 0;
  }
  if (c->row_mode) {
    tw::TableSetSelectionRect(t, &t->sel, std::max(t->columns - 1, 0), row);
    tw::TableSelectLineFromAnchor(t, col, row, 1);
  } else if (c->col_mode) {
    tw::TableSetSelectionRect(t, &t->sel, col, std::max(t->rows - 1, 0));
    tw::TableSelectLineFromAnchor(t, col, row, 0);
  } else {
    tw::TableSetSelectionRect(t, &t->sel, col, row);
  }
  TableRepaintAll(w);
  // During a drag the select event waits for the button's release.
  if (!c->drag || c->tab_flag) {
    tw::TableQueueSelectEvent(t);
    c->tab_flag = 0;
  }
}

}  // namespace kwo_wtk

using namespace kwo_wtk;

extern "C" {

KWO_EXPORT void KWO_WinTableGetEditSelect(WIDGET_REC *w, int *offset, int *length) {
  TableCtl *c = TableCtlLive(w);
  *offset = editing(c) ? c->grid.sel_start : -1;
  *length = editing(c) ? c->grid.sel_len : -1;
}

KWO_EXPORT void KWO_WinTableGetEditCell(WIDGET_REC *w, int *row, int *col) {
  const kwo::widgets::TableModel *t = TableModelOf(w);
  *row = t ? static_cast<int>(t->data.edit_row) : -1;
  *col = t ? static_cast<int>(t->data.edit_col) : -1;
}

KWO_EXPORT void KWO_WinTableSetEditSelect(WIDGET_REC *w, int offset, int length) {
  TableCtl *c = TableCtlLive(w);
  // The editor takes an end, not a length: offset 2 with length 3 becomes 2 to 5.
  if (editing(c)) GridEditorSetSel(&c->grid, offset, offset + length);
}

KWO_EXPORT void KWO_WinTableSetEditCell(WIDGET_REC *w, int row, int col) {
  TableCtl *c = TableCtlLive(w);
  const kwo::widgets::TableModel *t = TableModelOf(w);
  if (!c || !editable(t, col, row)) return;
  // Commits while the old cell is still current. The move goes straight to the grid, so the
  // table's selection stays as it was.
  TableEditCommit(w);
  GridSetCurrent(&c->grid, col, row);
  TableEditBegin(w, col, row, 0);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinTableGetValue(WIDGET_REC *w) {
  TableCtl *c = TableCtlLive(w);
  // Without an open editor or the text-selection keyword the string stays empty; the answer is
  // still an array of one string.
  const std::string s = editing(c) && KWO_WidgetKw.text_use_select ? GridEditorSelected(&c->grid) : "";
  KWO_VARIABLE *v = nullptr;
  const KWO_MEMINT dim = 1;
  auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, &dim, 1, &v));
  if (!s.empty()) KWO_StrStore(out, s.c_str());
  return v;
}

KWO_EXPORT void KWO_WinTableReplaceEditText(WIDGET_REC *w) {
  TableCtl *c = TableCtlLive(w);
  if (!editing(c) || !KWO_WidgetKw.text_use_select) return;
  KWO_VARIABLE *v = KWO_WidgetKw.value;
  std::string s;
  // A missing or non-string value leaves s empty, which removes the selected text. Of an array
  // only the first element is used.
  if (v && v->type == TYP_STRING) {
    const KWO_STRING *p = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v->value.arr->data) : &v->value.str;
    if (p->slen) s = p->s;
  }
  // Saved because the replacement changes the selection; the caret ends up before the new text,
  // with nothing selected.
  const int start = c->grid.sel_start;
  GridEditorReplaceSel(&c->grid, s);
  GridEditorSetSel(&c->grid, start, start);
}

// Answers 1 for an action the table takes, even one without effect, and 0 for one it declines. A
// column of -1 means the row headers, a row of -1 the column headers.
KWO_EXPORT int KWO_WinTableActionRules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  TableCtl *c = TableCtlLive(w);
  kwo::widgets::TableModel *t = TableModelOf(w);
  if (!c || !t) return 0;
  const int64_t col = a->column, row = a->row;
  const int mods = a->modifiers;
  switch (a->kind) {
    case KWO_GA_PRESS:
    case KWO_GA_RELEASE: {
      if (a->button != 1) return 1;
      const int pressed = a->kind == KWO_GA_PRESS;
      if (col < 0 && row < 0) {  // the corner between the headers
        c->click_pressed = 0;
        kwo::widgets::TableQueueClickEvent(t, -1, -1, 0, static_cast<uint8_t>(mods & 3));
        kwo::widgets::TableQueueSelectEvent(t);
        return 1;
      }
      if (row < 0 || col < 0) {
        header_click(w, c, col, row, col < 0, pressed, mods);
        return 1;
      }
      if (col >= t->columns || row >= t->rows) return 0;
      if (pressed) {
        TableEditCommit(w);
        // Must be read before click_select changes the selection: only a plain press on an already
        // selected cell opens the editor.
        const int was = kwo::widgets::TableCellIsSelected(t, &t->sel, col, row);
        click_select(w, c, col, row, mods);
        GridSetCurrent(&c->grid, col, row);
        c->click_pressed = 1;
        kwo::widgets::TableQueueClickEvent(t, col, row, 1, static_cast<uint8_t>(mods & 3));
        if (was && editable(t, col, row) && !(mods & 3)) TableEditBegin(w, col, row, 0);
      } else {
        c->drag = 0;
        kwo::widgets::TableQueueSelectEvent(t);
        c->click_pressed = 0;
        kwo::widgets::TableQueueClickEvent(t, col, row, 0, static_cast<uint8_t>(mods & 3));
      }
      TableRepaintAll(w);
      return 1;
    }
    case KWO_GA_DOUBLE_CLICK:
      if (editable(t, col, row)) TableEditBegin(w, col, row, 0);
      return 1;
    case KWO_GA_KEY: {
      if (editing(c) && editor_key(w, c, a)) return 1;
      if (!a->flag || !a->text) return 1;
      if (move_current(w, c, a->text, mods)) return 1;
      return 1;
    }
    case KWO_GA_POINTER_MOVE: {
      // Dragging from a pressed cell or header: the current cell follows the
      // pointer and the selection grows to it; the release reports it.
      if (!c->drag || !c->click_pressed || !(a->button & 1)) return 0;
      // A header drag has no coordinate on one axis, so the current cell's is kept: dragging down
      // the row headers to row 5 with column 2 current gives (2, 5).
      const int64_t mc = col < 0 && c->row_mode ? c->grid.cur_col : col;
      const int64_t mr = row < 0 && c->col_mode ? c->grid.cur_row : row;
      if (mc < 0 || mr < 0 || mc >= t->columns || mr >= t->rows) return 0;
      if (mc != c->grid.cur_col || mr != c->grid.cur_row) TableCellChanged(w, mc, mr, mods);
      return 1;
    }
    case KWO_GA_CONTEXT_CLICK:
      // The right button's release: x, y in the frame, the cell under it.
      if (w->options & kOptContextEvents) KWO_WidgetQueueContextEvent(w, a->x, a->y, static_cast<int>(row), static_cast<int>(col));
      return 1;
    case KWO_GA_TEXT: typed(w, c, a->text ? a->text : ""); return 1;
    case KWO_GA_PASTE: paste(w, c, a->text); return 1;
    case KWO_GA_WHEEL: wheel(w, c, a); return 1;
    case KWO_GA_SCROLL:
      // The flag tells the direction: set, y is the new top row; clear, x is the new left column.
      if (a->flag) GridSetTopRow(&c->grid, a->y);
      else GridSetLeftColumn(&c->grid, a->x);
      TableRepaintAll(w);
      return 1;
    case KWO_GA_RESIZE:
      // A column header's edge dragged: the column's new width.
      if (col >= 0 && row < 0) {
        GridSetColumnWidth(&c->grid, col, a->width);
        if (all_events(t)) TableQueueOwnEvent(w, kColWidth, {{"COL", col, nullptr}, {"WIDTH", a->width, nullptr}});
        return 1;
      }
      return 0;
    default:
      // A drag from elsewhere moving over the table or let go on it: the
      // table takes no drops.
      return std::max(kwo_drag::elsewhere(a), 0);
  }
}

}  // extern "C"
