// The grid control the table draws its cells through, kept as data: counts,
// column widths, the one row height, the current cell, the view (top row,
// left column) and its visible counts, and the in-place editor's text and
// selection. What the grid tells its owner (a key, a click, a cell change)
// arrives as user actions; the table's rules answer them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwo_wtk {

struct GridModel {
  int64_t rows = 0, cols = 0;
  std::vector<int> widths;  // one per column
  int row_height = 0;
  int64_t cur_col = 0, cur_row = 0;
  int64_t top_row = 0, left_col = 0;
  int width = 0, height = 0;  // client area of the grid window
  int resizeable = 0;
  int redraw = 1;             // off around bulk changes
  int repaint_flag = 0;       // set by the owner, read back before a cell repaint
  int64_t repaints = 0;       // cells repainted (a count the presenter and tests read)
  // The in-place editor: open while editing.
  int editing = 0;
  std::string text;
  int sel_start = 0, sel_len = 0;  // the caret sits at the selection's end
};

// Row and column counts; new columns get width new_width.
void GridSetCounts(GridModel *g, int64_t cols, int64_t rows, int new_width);
int GridColumnWidth(const GridModel *g, int64_t col);
void GridSetColumnWidth(GridModel *g, int64_t col, int width);
// Rows (columns) that fit wholly into the client area from the top row (left column), at least 1.
int64_t GridVisibleRows(const GridModel *g);
int64_t GridVisibleCols(const GridModel *g);
void GridSetTopRow(GridModel *g, int64_t row);
void GridSetLeftColumn(GridModel *g, int64_t col);
// Makes a cell current (clamped into the grid) and scrolls it into view.
void GridSetCurrent(GridModel *g, int64_t col, int64_t row);
void GridRepaintCell(GridModel *g, int64_t col, int64_t row);

// The editor. Open: text (at most 255 characters), all of it selected; a
// first typed character replaces it, the caret after it.
void GridEditorOpen(GridModel *g, const std::string &text, int first_char);
void GridEditorClose(GridModel *g);
// Selection from start to end (end < 0: the text's end), clamped.
void GridEditorSetSel(GridModel *g, int start, int end);
// The selection replaced by s, the caret after it; the 255-character limit holds.
void GridEditorReplaceSel(GridModel *g, const std::string &s);
std::string GridEditorSelected(const GridModel *g);
int GridEditorCaret(const GridModel *g);
// Delete (forward) and Backspace as the edit control does them.
void GridEditorDelete(GridModel *g, int backward);
// Caret keys: "Left", "Right", "Home", "End" (Shift extends from the selection's start).
void GridEditorMoveCaret(GridModel *g, const std::string &key, int extend);

constexpr int kGridEditorLimit = 255;

}  // namespace kwo_wtk
