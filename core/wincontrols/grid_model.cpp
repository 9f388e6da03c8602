// The grid control's state and the in-place editor's text, as data.
#include "wincontrols/grid_model.h"

#include <algorithm>

namespace kwo_wtk {

// Fits the widths vector to the new column count, then pulls the current cell and the view back
// inside the grid. Surviving columns keep their widths. The counts must be stored first, because
// the later calls clamp against them. An empty grid leaves positive positions at 0.
void GridSetCounts(GridModel *g, int64_t cols, int64_t rows, int new_width) {
  g->cols = std::max<int64_t>(cols, 0);
  g->rows = std::max<int64_t>(rows, 0);
  g->widths.resize(static_cast<size_t>(g->cols), new_width);
  g->cur_col = std::min(g->cur_col, std::max<int64_t>(g->cols - 1, 0));
  g->cur_row = std::min(g->cur_row, std::max<int64_t>(g->rows - 1, 0));
  GridSetTopRow(g, g->top_row);
  GridSetLeftColumn(g, g->left_col);
}

int GridColumnWidth(const GridModel *g, int64_t col) {
  // The range test relies on widths holding one entry per column, which GridSetCounts keeps true.
  return col >= 0 && col < g->cols ? g->widths[static_cast<size_t>(col)] : 0;
}

void GridSetColumnWidth(GridModel *g, int64_t col, int width) {
  if (col >= 0 && col < g->cols) g->widths[static_cast<size_t>(col)] = std::max(width, 0);
}

int64_t GridVisibleRows(const GridModel *g) {
  // A row height not yet set counts as one row and avoids a division by zero.
  if (g->row_height <= 0) return 1;
  return std::max<int64_t>(g->height / g->row_height, 1);
}

int64_t GridVisibleCols(const GridModel *g) {
  int64_t n = 0;
  int used = 0;
  for (int64_t c = g->left_col; c < g->cols; ++c) {
    used += GridColumnWidth(g, c);
    // Only whole columns count: widths 40, 40, 40 in a view 100 wide give 2.
    if (used > g->width) break;
    ++n;
  }
  return std::max<int64_t>(n, 1);
}

void GridSetTopRow(GridModel *g, int64_t row) { g->top_row = std::clamp<int64_t>(row, 0, std::max<int64_t>(g->rows - 1, 0)); }

void GridSetLeftColumn(GridModel *g, int64_t col) {
  g->left_col = std::clamp<int64_t>(col, 0, std::max<int64_t>(g->cols - 1, 0));
}

void GridSetCurrent(GridModel *g, int64_t col, int64_t row) {
  g->cur_col = std::clamp<int64_t>(col, 0, std::max<int64_t>(g->cols - 1, 0));
  g->cur_row = std::clamp<int64_t>(row, 0, std::max<int64_t>(g->rows - 1, 0));
  // The visible counts depend on the view before scrolling, so they are taken first. With 5
  // visible rows from row 0, going to row 7 sets top_row to 7 - 5 + 1 = 3.
  const int64_t vr = GridVisibleRows(g), vc = GridVisibleCols(g);
  if (g->cur_row < g->top_row) g->top_row = g->cur_row;
  else if (g->cur_row >= g->top_row + vr) g->top_row = g->cur_row - vr + 1;
  if (g->cur_col < g->left_col) g->left_col = g->cur_col;
  else if (g->cur_col >= g->left_col + vc) g->left_col = g->cur_col - vc + 1;
}

void GridRepaintCell(GridModel *g, int64_t, int64_t) {
  // Nothing is drawn here; the call is only counted, and not while redraw is off.
  if (g->redraw) ++g->repaints;
}

void GridEditorOpen(GridModel *g, const std::string &text, int first_char) {
  g->editing = 1;
  g->text = text.substr(0, kGridEditorLimit);
  if (first_char > 0) {
    g->text = std::string(1, static_cast<char>(first_char));
    g->sel_start = 1;
  } else {
    g->sel_start = 0;
  }
  g->sel_len = 0;
}

void GridEditorClose(GridModel *g) {
  // The text is left in place, so it can still be read after closing.
  g->editing = 0;
  g->sel_start = g->sel_len = 0;
}

void GridEditorSetSel(GridModel *g, int start, int end) {
  const int n = static_cast<int>(g->text.size());
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  // A reversed range is turned round: 5 to 2 becomes start 2, length 3. Both ends already lie
  // within the text, as the substr calls elsewhere need.
  if (end < start) std::swap(start, end);
  g->sel_start = start;
  g->sel_len = end - start;
}

void GridEditorReplaceSel(GridModel *g, const std::string &s) {
  std::string t = g->text.substr(0, static_cast<size_t>(g->sel_start)) + s +
                  g->text.substr(static_cast<size_t>(g->sel_start + g->sel_len));
  int caret = g->sel_start + static_cast<int>(s.size());
  if (t.size() > static_cast<size_t>(kGridEditorLimit)) {
    // What does not fit is not taken, as the edit control's limit does.
    t = g->text;
    caret = g->sel_start + g->sel_len;
    // Room is the limit less the text that stays. With 250 characters, 3 of them selected, room is
    // 255 - 247 = 8, so the first 8 characters of s go in.
    const size_t room = kGridEditorLimit - (g->text.size() - static_cast<size_t>(g->sel_len));
    t = g->text.substr(0, static_cast<size_t>(g->sel_start)) + s.substr(0, room) +
        g->text.substr(static_cast<size_t>(g->sel_start + g->sel_len));
    caret = g->sel_start + static_cast<int>(std::min(room, s.size()));
  }
  g->text = t;
  g->sel_start = caret;
  g->sel_len = 0;
}

std::string GridEditorSelected(const GridModel *g) {
  return g->text.substr(static_cast<size_t>(g->sel_start), static_cast<size_t>(g->sel_len));
}

int GridEditorCaret(const GridModel *g) { return g->sel_start + g->sel_len; }

void GridEditorDelete(GridModel *g, int backward) {
  // Without a selection, the one character beside the caret is selected and then replaced by
  // nothing. At the text's start or end there is none, so the call returns.
  if (g->sel_len == 0) {
    if (backward) {
      if (g->sel_start == 0) return;
      g->sel_start -= 1;
    } else if (g->sel_start >= static_cast<int>(g->text.size())) {
      return;
    }
    g->sel_len = 1;
  }
  GridEditorReplaceSel(g, "");
}

void GridEditorMoveCaret(GridModel *g, const std::string &key, int extend) {
  const int n = static_cast<int>(g->text.size());
  const int anchor = g->sel_start;
  int caret = GridEditorCaret(g);
  // Without extending, an arrow key first collapses a selection to the side it points to; only a
  // bare caret moves by one.
  if (key == "Left") caret = extend || !g->sel_len ? caret - 1 : g->sel_start;
  else if (key == "Right") caret = extend || !g->sel_len ? caret + 1 : caret;
  else if (key == "Home" || key == "Up" || key == "Page_Up") caret = 0;
  else if (key == "End" || key == "Down" || key == "Page_Down") caret = n;
  caret = std::clamp(caret, 0, n);
  if (extend) GridEditorSetSel(g, anchor, caret);
  else GridEditorSetSel(g, caret, caret);
}

}  // namespace kwo_wtk
