// The paint lists of grid windows: what a table's grid and headers and a
// tree's window show in a rectangle, read from the model and never written.
#include "wincontrols/gview_grid.h"

#include <strings.h>

#include "widgets/propsheet.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"
#include "kwo/strings.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wincontrols/table_ctl.h"
#include "wincontrols/tree.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/icons.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"

namespace {

namespace tw = kwo::widgets;
using kwo_wtk::TableCtl;

// The storage behind the one list handed out.
struct Store {
  // The pointers inside paint are set by build once the vectors are complete, because a growing
  // vector may move its elements.
  KWO_GRID_PAINT paint{};
  std::vector<KWO_GRID_CELL> cells;
  std::vector<KWO_GRID_ITEM> items;
  std::vector<KWO_GRID_LINE> lines;
  std::vector<KWO_GRID_FONT> fonts;
  std::vector<std::string> font_names;
  // A deque does not move its elements when it grows at the end, so the pointers that keep returns
  // hold until clear. In a vector, short strings stored inside the string object would move.
  std::deque<std::string> texts;  // stable addresses
  std::deque<std::vector<KWO_ULONG>> images;
  std::string edit_text;

  // Ends the life of the list handed out before: its texts, images and arrays all go.
  void clear() {
    paint = KWO_GRID_PAINT{};
    cells.clear(), items.clear(), lines.clear(), fonts.clear(), font_names.clear();
    texts.clear(), images.clear(), edit_text.clear();
  }
  const char *keep(const char *s) {
    // Null becomes an empty string, so a kept text can be read without a null test.
    texts.emplace_back(s ? s : "");
    return texts.back().c_str();
  }
};
// One store serves all windows. A list is valid only until the next build, and KWO_GridRect builds
// one too, so a caller must finish with a list or copy it before asking again.
Store g_store;

struct Stats {
  // The size of the latest counted list, and how many lists were counted.
  KWO_LONG last = 0, lists = 0;
};
std::map<KWO_WINDOW, Stats> g_stats;  // by window: widget ids come back after a widget goes

// A toolkit colour (0x00BBGGRR) as 0x00RRGGBB.
KWO_ULONG sys_rgb(int index) {
  const uint32_t c = KWO_DarkModeSysColor(index);
  // This value becomes black; without the test its low bytes would come out as white.
  if (c == 0xFFFFFFFFu) return 0;
  // Red and blue change places and green stays: 0x00112233 becomes 0x00332211.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// These are the Win32 COLOR_ indexes that KWO_DarkModeSysColor is asked for, so the numbers must
// not be changed.
enum { kWindow = 5, kWindowText = 8, kActiveBorder = 10, kInactiveBorder = 11, kHighlight = 13, kHighlightText = 14, kBtnFace = 15,
       kBtnShadow = 16, kGrayText = 17, kBtnHighlight = 20 };

// The bytes come in the order red, green, blue: 255, 128, 0 gives 0xFF8000.
KWO_ULONG rgb3(const uint8_t *p) {
  return (static_cast<KWO_ULONG>(p[0]) << 16) | (static_cast<KWO_ULONG>(p[1]) << 8) | p[2];
}

// The model's fonts by name, made once each.
kwo_win::Font *font_named(const std::string &name) {
  // The map lives as long as the program and its entries are not removed, so a name is looked up
  // here before any font is made.
  static std::map<std::string, kwo_win::Font *> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  kwo_win::Font *f = nullptr;
  if (!name.empty()) {
    try {
      f = KWO_WinFontCreate(name.c_str());
    } catch (...) {
      f = nullptr;  // a name the model took once but cannot make now: the default font
    }
  }
  if (!f) f = KWO_WinDefaultGuiFont();
  // The fallback is stored under the name as well, so a name that failed is not tried again on
  // every paint.
  made[name] = f;
  return f;
}

// Returns the font's place in this list's font table, adding it at first use. Fonts and font_names
// grow together, so one index serves both. An empty name stands for the default font.
int font_index(Store &s, const std::string &name) {
  for (size_t i = 0; i < s.font_names.size(); ++i)
    if (s.font_names[i] == name) return static_cast<int>(i);
  const kwo_win::Font *f = font_named(name);
  KWO_GRID_FONT gf{};
  gf.family = f ? s.keep(f->face.c_str()) : s.keep("DejaVu Sans");
  // A negative height gives the character height directly, so -12 means 12 pixels. Otherwise the
  // size is worked out from the metrics: ascent 13 plus descent 3 less internal leading 2 gives
  // 14.
  gf.pixels = f ? (f->height < 0 ? -f->height : f->ascent + f->descent - f->internal_leading) : 12;
  if (gf.pixels <= 0) gf.pixels = 12;
  // A weight of 0 means none was chosen and becomes 400, the normal weight.
  gf.weight = f && f->weight ? f->weight : 400;
  gf.italic = f ? f->italic : 0;
  s.fonts.push_back(gf);
  s.font_names.push_back(name);
  return static_cast<int>(s.fonts.size() - 1);
}

// Tells whether two rectangles share pixels. Right and bottom edges are exclusive, so a cell at 0
// of width 10 does not meet an area starting at 10. An asked area without width or height meets
// nothing, which is how an empty request yields no cells or items.
bool meets(int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
  return rw > 0 && rh > 0 && x < rx + rw && rx < x + w && y < ry + rh && ry < y + h;
}

std::string cell_font(const tw::TableModel *t, int64_t col, int64_t row) {
  KWO_STRING s{};
  tw::TableGetCellAttr(t, col, row, 8, &s);
  // The text is copied out before the string is deleted, and an empty string's pointer is not
  // read.
  std::string out = s.slen ? s.s : "";
  KWO_StrDelete(&s, 1);
  return out;
}

// Records the size of a counted list under its window; the first call for a window creates its
// entry.
void count(KWO_WINDOW window, KWO_LONG n) {
  Stats &st = g_stats[window];
  st.last = n;
  ++st.lists;
}

// ---- tables

struct TableView {
  // The three pointers are null unless the view was found, so callers must test kind before they
  // use them.
  WIDGET_REC *w = nullptr;
  tw::TableModel *t = nullptr;
  TableCtl *c = nullptr;
  int kind = KWO_GP_NONE;
  int ox = 0, oy = 0;  // where the grid's (0, 0) lies in this window
  int width = 0, height = 0;
};

TableView table_view(KWO_WINDOW window) {
  TableView v;
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(window);
  // The window must belong to a live table widget whose native side already has its control;
  // otherwise the view goes back with kind KWO_GP_NONE.
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_TABLE || !w->native || !w->native->table_ctl) return v;
  TableCtl *c = w->native->table_ctl;
  tw::TableModel *t = w->native->table;
  // The grid's own window must exist too, since the header offsets are measured from it.
  if (!c->grid_made || !t) return v;
  const KWO_VWINDOW *me = KWO_WinVWindowGet(window);
  const KWO_VWINDOW *grid = KWO_WinVWindowGet(c->grid_window);
  if (!me || !grid) return v;
  v.w = w, v.t = t, v.c = c, v.width = me->w, v.height = me->h;
  // The headers are separate windows beside the grid. The column header is shifted only in x and
  // the row header only in y: with the grid at x 60 and the header at x 0, ox is 60. Any other
  // window of the table keeps kind KWO_GP_NONE.
  if (window == c->grid_window) v.kind = KWO_GP_TABLE_GRID;
  else if (window == c->col_header) v.kind = KWO_GP_TABLE_COL_HEADER, v.ox = grid->x - me->x;
  else if (window == c->row_header) v.kind = KWO_GP_TABLE_ROW_HEADER, v.oy = grid->y - me->y;
  return v;
}

// Visible column lefts (grid pixels) from the view's left column: as many
// as reach into a window of the given width.
std::vector<std::pair<int64_t, int>> visible_columns(const kwo_wtk::GridModel &g, int limit) {
  std::vector<std::pair<int64_t, int>> out;
  int x = 0;
  // A column that is cut off by the edge is included, unlike in GridVisibleCols. Widths 40, 40, 40
  // with a limit of 100 give lefts 0, 40 and 80. A limit of 0 or less gives no columns.
  for (int64_t col = g.left_col; col < g.cols && x < limit; ++col) {
    out.emplace_back(col, x);
    x += kwo_wtk::GridColumnWidth(&g, col);
  }
  return out;
}

void table_common(KWO_GRID_PAINT &p, const TableView &v) {
  const kwo_wtk::GridModel &g = v.c->grid;
  p.cols = g.cols, p.rows = g.rows, p.left_col = g.left_col, p.top_row = g.top_row;
  // Both counts are at least 1, even where not one whole row or column fits.
  p.vis_cols = kwo_wtk::GridVisibleCols(&g), p.vis_rows = kwo_wtk::GridVisibleRows(&g);
  p.cur_col = g.cur_col, p.cur_row = g.cur_row;
  p.hscroll = (v.c->flags & kwo_wtk::kTableHScroll) ? 1 : 0;
  p.vscroll = (v.c->flags & kwo_wtk::kTableVScroll) ? 1 : 0;
  // The grid's lines: light grey, or the dark palette's inactive border.
  p.line_color = KWO_DarkModeIsOn() ? sys_rgb(kInactiveBorder) : 0xC0C0C0;
  p.box_color = sys_rgb(kActiveBorder);
  p.edge_light = KWO_DarkModeIsOn() ? sys_rgb(kBtnHighlight) : 0xFFFFFF;
}

// Fills the store for one of the table's three windows. The grid branch returns early; the code
// after it serves the two headers. Positions come from the same GridModel in all three, which
// keeps the labels in line with the cells.
void paint_table(Store &s, const TableView &v, int rx, int ry, int rw, int rh) {
  KWO_GRID_PAINT &p = s.paint;
  const kwo_wtk::GridModel &g = v.c->grid;
  table_common(p, v);
  // With a height of 0, every row would lie at y 0 and the row loops would run through the whole
  // table instead of stopping at the window's bottom.
  const int rowh = std::max(g.row_height, 1);
  char buf[1024];
  if (v.kind == KWO_GP_TABLE_GRID) {
    p.background = sys_rgb(kWindow);
    const std::vector<std::pair<int64_t, int>> cols = visible_columns(g, v.width);
    // The product is formed in 64 bits and compared with the window height first, so the narrowing
    // to int below only sees values that fit.
    for (int64_t row = g.top_row; row < g.rows && (row - g.top_row) * rowh < v.height; ++row) {
      const int y = static_cast<int>((row - g.top_row) * rowh);
      for (const auto &[col, x] : cols) {
        const int cw = kwo_wtk::GridColumnWidth(&g, col);
        if (!meets(x, y, cw, rowh, rx, ry, rw, rh)) continue;
        KWO_GRID_CELL cell{};
        cell.x = x, cell.y = y, cell.w = cw, cell.h = rowh, cell.col = col, cell.row = row;
        // Black on white holds unless the attribute calls write other colours.
        uint8_t fg[3] = {0, 0, 0}, bg[3] = {255, 255, 255};
        tw::TableGetCellAttr(v.t, col, row, 1, fg);
        tw::TableGetCellAttr(v.t, col, row, 2, bg);
        cell.fg = rgb3(fg), cell.bg = rgb3(bg);
        // The selection colours replace the cell's own, so this must come after the attributes are
        // read.
        if (tw::TableCellIsSelected(v.t, &v.t->sel, col, row)) {
          cell.state |= KWO_GP_SELECTED;
          cell.fg = sys_rgb(kHighlightText), cell.bg = sys_rgb(kHighlight);
        }
        if (col == g.cur_col && row == g.cur_row) cell.state |= KWO_GP_CURRENT;
        if (g.editing && col == v.t->data.edit_col && row == v.t->data.edit_row) cell.state |= KWO_GP_EDITING;
        const KWO_VARIABLE *al = v.t->align;
        if (al && (al->flags & VAR_ARRAY)) {
          // The alignment array runs along columns first: with 4 columns, column 2 of row 1 is
          // element 2 + 1 * 4 = 6. A one-dimensional array covers row 0 only. Cells outside the
          // array keep alignment 0.
          const int64_t d0 = al->value.arr->dim[0], d1 = al->value.arr->n_dim > 1 ? al->value.arr->dim[1] : 1;
          if (col < d0 && row < d1) cell.align = al->value.arr->data[col + row * d0];
        }
        // The buffer is shared by all cells; emptying it stops a blank cell from showing the
        // previous cell's text.
        buf[0] = 0;
        if (!tw::TableCellIsBlank(v.t, col, row)) tw::TableCellFormat(v.t, col, row, buf, sizeof buf);
        cell.text = s.keep(buf);
        cell.font = font_index(s, cell_font(v.t, col, row));
        s.cells.push_back(cell);
      }
    }
    // The editor's place is worked out apart from the cell loop, because the edited cell may lie
    // outside the asked rectangle and the editor is still reported.
    if (g.editing && v.t->data.edit_col >= 0) {
      const int64_t ec = v.t->data.edit_col, er = v.t->data.edit_row;
      // Stays -1 when the edited column is scrolled out of the view; the editor is then left out.
      int ex = -1;
      for (const auto &[col, x] : cols)
        if (col == ec) ex = x;
      if (ex >= 0 && er >= g.top_row) {
        p.editing = 1;
        p.edit_x = ex, p.edit_y = static_cast<int>((er - g.top_row) * rowh);
        p.edit_w = kwo_wtk::GridColumnWidth(&g, ec), p.edit_h = rowh;
        // The text is copied into the store, so the list does not point into the live model.
        s.edit_text = g.text;
        p.edit_sel_start = g.sel_start, p.edit_sel_len = g.sel_len;
        p.edit_font = font_index(s, cell_font(v.t, ec, er));
      }
    }
    // Set without an editor too, when it points to an empty string.
    p.edit_text = s.edit_text.c_str();
    return;
  }
  p.background = sys_rgb(kBtnFace);
  // Column labels share the table's font, while each row label below asks for its own.
  const int hfont = font_index(s, v.t->table_font);
  uint8_t fg[3] = {0, 0, 0}, bg[3] = {240, 240, 240};
  if (v.kind == KWO_GP_TABLE_COL_HEADER) {
    // The header's columns start at ox, so only the width to the right of it is left to fill.
    for (const auto &[col, x0] : visible_columns(g, v.width - v.ox)) {
      const int x = x0 + v.ox, cw = kwo_wtk::GridColumnWidth(&g, col);
      if (!meets(x, 0, cw, v.height, rx, ry, rw, rh)) continue;
      KWO_GRID_CELL cell{};
      // Row -1 marks a column label, and column -1 marks a row label below. KWO_GridRect finds
      // header cells by these values.
      cell.x = x, cell.y = 0, cell.w = cw, cell.h = v.height, cell.col = col, cell.row = -1;
      tw::TableGetCellAttr(v.t, col, -1, 1, fg);
      tw::TableGetCellAttr(v.t, col, -1, 2, bg);
      cell.fg = rgb3(fg), cell.bg = rgb3(bg), cell.align = 1, cell.font = hfont;
      if (tw::TableLineIsSelected(v.t, col, -1, 0)) cell.state |= KWO_GP_SELECTED;  // drawn pressed
      tw::TableColumnLabelText(v.t, col, buf, sizeof buf);
      cell.text = s.keep(buf);
      s.cells.push_back(cell);
    }
  } else {
    // The offset counts towards the limit, because the rows start oy pixels down in the header
    // window.
    for (int64_t row = g.top_row; row < g.rows && (row - g.top_row) * rowh + v.oy < v.height; ++row) {
      const int y = static_cast<int>((row - g.top_row) * rowh) + v.oy;
      if (!meets(0, y, v.width, rowh, rx, ry, rw, rh)) continue;
      KWO_GRID_CELL cell{};
      cell.x = 0, cell.y = y, cell.w = v.width, cell.h = rowh, cell.col = -1, cell.row = row;
      tw::TableGetCellAttr(v.t, -1, row, 1, fg);
      tw::TableGetCellAttr(v.t, -1, row, 2, bg);
      cell.fg = rgb3(fg), cell.bg = rgb3(bg), cell.align = 1;
      cell.font = font_index(s, cell_font(v.t, -1, row));
      if (tw::TableLineIsSelected(v.t, -1, row, 1)) cell.state |= KWO_GP_SELECTED;
      tw::TableRowLabelText(v.t, row, buf, sizeof buf);
      cell.text = s.keep(buf);
      s.cells.push_back(cell);
    }
  }
}

// ---- trees

KWO_TREE_REC *tree_of(WIDGET_REC *w) { return KWO_WinTreeOf(w); }

// Accepts null and turns down widgets that are no longer live, so the walks over children and
// siblings below can pass over them.
bool is_node(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TREE && kwo_widgets::live(w); }

WIDGET_REC *next_live_sibling(WIDGET_REC *n) {
  for (WIDGET_REC *c = n->next_sibling; c; c = c->next_sibling)
    if (is_node(c)) return c;
  return nullptr;
}

bool has_prev_live_sibling(WIDGET_REC *n) {
  // Walks from the parent's first child and stops at n itself. A node without a parent has no
  // earlier sibling.
  for (WIDGET_REC *c = n->parent ? n->parent->first_child : nullptr; c && c != n; c = c->next_sibling)
    if (is_node(c)) return true;
  return false;
}

// The node's image as top-down 0xAARRGGBB, masked pixels transparent.
const KWO_ULONG *tree_image(Store &s, const KWO_TREE_REC *root, uint64_t pair, int *w, int *h) {
  const kwo_wtk::Gallery *g = root->gallery;
  *w = *h = 0;
  if (!g) return nullptr;
  // The pair holds the collection in its low 32 bits and the image's place in the high 32:
  // 0x0000000200000001 is image 2 of collection 1.
  const uint32_t ci = static_cast<uint32_t>(pair), slot = static_cast<uint32_t>(pair >> 32);
  if (ci >= g->collections.size()) return nullptr;
  const kwo_wtk::ImageCollection &c = g->collections[ci];
  if (slot >= c.images.size()) return nullptr;
  const kwo_wtk::ListImage &li = c.images[slot];
  const size_t plane = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  // The colours are three planes of width times height bytes each. An image without pixels or with
  // too few bytes is not drawn, which keeps the loops below inside the data.
  if (!plane || li.rgb.size() < 3 * plane) return nullptr;
  s.images.emplace_back(plane);
  std::vector<KWO_ULONG> &out = s.images.back();
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // The planes are stored bottom row first, so in an image 4 high the output row 0 is read
      // from row 3.
      const size_t i = static_cast<size_t>(c.height - 1 - y) * static_cast<size_t>(c.width) + static_cast<size_t>(x);
      // An empty mask means that the whole image is opaque.
      const bool clear = !li.mask.empty() && li.mask[i];
      // Red, green and blue of one pixel lie a plane apart. A masked pixel is written as 0, with
      // alpha 0 as well.
      out[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)] =
          clear ? 0 : (0xFF000000u | (static_cast<KWO_ULONG>(li.rgb[i]) << 16) |
                       (static_cast<KWO_ULONG>(li.rgb[plane + i]) << 8) | li.rgb[2 * plane + i]);
    }
  *w = c.width, *h = c.height;
  return out.data();
}

void tree_line(Store &s, int x0, int y0, int x1, int y1, KWO_ULONG color, int dotted) {
  // A vertical line that would run upwards is dropped.
  if (x0 == x1 && y0 > y1) return;
  for (const KWO_GRID_LINE &l : s.lines)  // ancestors' lines are met again on every row below them
    if (l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1) return;
  s.lines.push_back(KWO_GRID_LINE{x0, y0, x1, y1, color, dotted});
}

// Looks for a live child only; whether the node is expanded plays no part.
bool has_children(WIDGET_REC *n) {
  for (WIDGET_REC *c = n->first_child; c; c = c->next_sibling)
    if (is_node(c)) return true;
  return false;
}

WIDGET_REC *first_child(WIDGET_REC *n) {
  for (WIDGET_REC *c = n->first_child; c; c = c->next_sibling)
    if (is_node(c)) return c;
  return nullptr;
}

// Null means that the node has no row in the rows built for this paint; callers then run the line
// to the window's edge.
const KWO_TREE_ROW *row_of(const std::vector<KWO_TREE_ROW> &rows, const WIDGET_REC *n) {
  for (const KWO_TREE_ROW &r : rows)
    if (r.node == n) return &r;
  return nullptr;
}

int level_of(WIDGET_REC *n, WIDGET_REC *root) {
  int level = 0;
  // The root is not counted, so its direct children are at level 0.
  for (WIDGET_REC *p = n->parent; p && p != root; p = p->parent) ++level;
  return level;
}

// A level's lines run 8 pixels right of its expand-button column (the
// control's indent less 8 left of the image column, check box aside).
int line_x(int level) { return level * kTreeIndent + 8; }

// The folder flag alone is not enough: a folder without live children has its lines meet at the
// row's middle, like a leaf.
bool open_folder(WIDGET_REC *n) {
  const KWO_TREE_REC *t = KWO_WinTreeOf(n);
  return t && (t->tree_flags & kTreeFolder) && has_children(n);
}

// Where a vertical line leaves a row (a folder with children: below its
// expand box) and where one coming from above ends at it (above its box).
int line_from(const KWO_TREE_ROW &r) { return open_folder(r.node) ? r.y + 13 : r.y + r.height / 2; }
// For a row at y 40 and 18 high, a leaf's lines end and start at 49, while a folder with children
// is entered at 44 and left at 53.
int line_to(const KWO_TREE_ROW &r) { return open_folder(r.node) ? r.y + 4 : r.y + r.height / 2; }

// The connector lines of one row: a continuation line from it and from
// each of its ancestors down to their next siblings (from the top or to
// the bottom of the window where those rows are not in view), the expand
// box's arm or the leaf's connector, and the line from an open folder down
// to its first child.
void tree_row_lines(Store &s, const std::vector<KWO_TREE_ROW> &rows, const KWO_TREE_ROW &r, WIDGET_REC *root,
                    bool first_visible, int text_height, int image_h, int bottom, KWO_ULONG color) {
  // Climbing the ancestors draws the long lines that pass a row on its left, even when the
  // ancestor itself is scrolled away.
  for (WIDGET_REC *n = r.node; n && n != root; n = n->parent) {
    WIDGET_REC *next = next_live_sibling(n);
    // The last sibling has nothing to be joined to below it, so its column stays empty.
    if (!next) continue;
    const KWO_TREE_ROW *from = row_of(rows, n), *to = row_of(rows, next);
    const int x = line_x(level_of(n, root));
    // A start out of view becomes the window's top, and an end out of view its bottom.
    tree_line(s, x, from ? line_from(*from) : 0, x, to ? line_to(*to) : bottom, color, 1);
  }
  const int x0 = r.check_x;  // the image column less the check box
  const KWO_TREE_REC *t = KWO_WinTreeOf(r.node);
  if (t->tree_flags & kTreeFolder) {
    tree_line(s, x0 - (kTreeIndent - 8), r.y + 8, x0 + 1, r.y + 8, color, 1);
    if ((t->tree_flags & kTreeExpanded) && has_children(r.node)) {
      WIDGET_REC *c = first_child(r.node);
      // The first child may lie below the rows built, in which case the line runs on to the
      // bottom.
      const KWO_TREE_ROW *cr = row_of(rows, c);
      const int x = line_x(r.level + 1);
      tree_line(s, x, r.y + 13, x, cr ? line_to(*cr) : bottom, color, 1);
    }
    // The leaf's connector below does not apply to folders.
    return;
  }
  // The connector meets the middle of the tallest part, which is at least 16: with text 13 high
  // and an image 32 high it is 16 pixels down.
  const int y = r.y + std::max({16, text_height, image_h}) / 2;
  tree_line(s, x0 - (kTreeIndent - 8), y, x0 + 1, y, color, 1);
  // The view's first row has no row above it to bring a line down, so a leaf there gets a short
  // piece from its top to its connector, provided it has a parent node or an earlier sibling.
  if (first_visible && (r.level > 0 || has_prev_live_sibling(r.node)))
    tree_line(s, x0 - (kTreeIndent - 8), r.y, x0 - (kTreeIndent - 8), y, color, 1);
}

void paint_tree(Store &s, WIDGET_REC *root, int width, int height, int rx, int ry, int rw, int rh) {
  KWO_GRID_PAINT &p = s.paint;
  KWO_TREE_REC *rt = tree_of(root);
  p.kind = KWO_GP_TREE;
  p.background = sys_rgb(kWindow);
  p.line_color = sys_rgb(kWindowText);
  p.box_color = sys_rgb(kActiveBorder);
  p.highlight = sys_rgb(kHighlight), p.highlight_text = sys_rgb(kHighlightText);
  // Counts the visible nodes of the whole tree, in or out of the view, so the three numbers
  // together describe the scroll position.
  p.total_items = static_cast<KWO_LONG>(KWO_WinTreeVisibleNodes(root).size());
  // A negative index is taken as the first row.
  p.first_item = std::max<KWO_LONG>(0, KWO_WinTreeVisibleIndex(root, rt->first_visible));
  p.page_items = std::max(1, height / KWO_WinTreeItemHeight());
  KWO_ULONG insert = 0, hilite = 0;
  int after = 0;
  KWO_WinTreeDragMarks(root, &insert, &after, &hilite);
  // While a drag highlights a target in this tree, the selected nodes are not shown as selected;
  // only the target is.
  const bool hidden = KWO_WinTreeDragHilited() == root->id;
  // Added first, so it is font 0 of the list. The items set no font index of their own.
  font_index(s, "");  // the tree's labels are in the default widget font
  KWO_WIN_TEXTMETRIC tm{};
  int tw = 0, th = 0;
  KWO_WinTextExtent(&tm, nullptr, nullptr, &tw, &th);
  const KWO_ULONG text = sys_rgb(kWindowText), gray = sys_rgb(kGrayText);
  const KWO_VWINDOW *me = KWO_WinVWindowGet(root->main_window);
  const bool disabled = me && (me->state & KWO_VW_DISABLED);  // the whole tree is insensitive
  // Rows are built only down to the lower edge of the asked area or of the window, whichever comes
  // first.
  const std::vector<KWO_TREE_ROW> rows = KWO_WinTreeRows(root, std::min(height, ry + rh));
  for (const KWO_TREE_ROW &r : rows) {
    // A skipped row adds neither an item nor its lines.
    if (!meets(0, r.y, width, r.height, rx, ry, rw, rh)) continue;
    KWO_TREE_REC *t = tree_of(r.node);
    KWO_GRID_ITEM it{};
    it.y = r.y, it.h = r.height, it.node = r.node->id, it.level = r.level;
    it.button_x = r.button_x, it.check_x = r.check_x, it.image_x = r.image_x, it.label_x = r.label_x;
    it.label_w = r.label_w;
    it.box_x = r.button_x + 4, it.box_y = r.y + 4;
    if (t->tree_flags & kTreeFolder) it.state |= KWO_GP_FOLDER;
    if (t->tree_flags & kTreeExpanded) it.state |= KWO_GP_EXPANDED;
    if (has_children(r.node)) it.state |= KWO_GP_HAS_CHILDREN;
    if (t->checkbox) it.state |= KWO_GP_CHECKBOX, it.check_state = t->check_state;
    // A node is drawn as usable only if both it and the tree's window are enabled.
    const bool sensitive = KWO_WinTreeNodeSensitive(r.node) && !disabled;
    if (!sensitive) it.state |= KWO_GP_INSENSITIVE;
    if (r.node == rt->caret) it.state |= KWO_GP_CURRENT;
    if (r.node->id == hilite) it.state |= KWO_GP_DROP_TARGET;
    const bool sel = (!hidden && KWO_WinTreeNodeIsSelected(r.node)) || r.node->id == hilite;
    if (sel) it.state |= KWO_GP_SELECTED;
    // Highlighted when selected, unless insensitive: then plain, in grey.
    it.fg = !sensitive ? gray : sel ? p.highlight_text : text;
    it.bg = sel && sensitive ? p.highlight : p.background;
    int iw = 0, ih = 0;
    // If the image cannot be built, the row keeps its image width with height 0, so the reserved
    // column is still reported.
    it.image = r.image_w ? tree_image(s, rt, t->image, &iw, &ih) : nullptr;
    it.image_w = it.image ? iw : r.image_w, it.image_h = it.image ? ih : 0;
    // The check box, taken as 16 high, is centred on the image: at y 100 with an image 32 high it
    // starts at 108. Without an image it starts at the row's top.
    it.check_y = it.image_h ? r.y + it.image_h / 2 - 8 : r.y;
    it.text = s.keep(KWO_WinTreeNodeText(r.node));
    s.items.push_back(it);
    // The test is for the first row of the view, not for the first one painted, so the result does
    // not depend on the asked area.
    tree_row_lines(s, rows, r, root, &r == &rows.front(), tm.tmHeight, static_cast<int>(it.image_h), height,
                   p.line_color);
    if (r.node->id == insert) {
      // The insertion mark is two solid lines, one pixel apart, at the row's inner edge. For y 40
      // and height 18 they lie at 57 and 56 after the node, and at 40 and 41 before it.
      const int y = after ? r.y + r.height - 1 : r.y;
      tree_line(s, r.image_x, y, width - 1, y, text, 0);
      tree_line(s, r.image_x, after ? y - 1 : y + 1, width - 1, after ? y - 1 : y + 1, text, 0);
    }
  }
}

// Only the window's own pixels are shown.
void clip_to(KWO_LONG width, KWO_LONG height, KWO_LONG *x, KWO_LONG *y, KWO_LONG *w, KWO_LONG *h) {
  // All four edges are worked out before the results are written, since the outputs are also the
  // inputs. In a window 100 wide, x -5 with width 20 becomes x 0 with width 15. An area wholly
  // outside ends with size 0 and paints nothing.
  const KWO_LONG x0 = std::max<KWO_LONG>(*x, 0), y0 = std::max<KWO_LONG>(*y, 0);
  const KWO_LONG x1 = std::min<KWO_LONG>(*x + std::max<KWO_LONG>(*w, 0), width);
  const KWO_LONG y1 = std::min<KWO_LONG>(*y + std::max<KWO_LONG>(*h, 0), height);
  *x = x0, *y = y0, *w = std::max<KWO_LONG>(x1 - x0, 0), *h = std::max<KWO_LONG>(y1 - y0, 0);
}

// A property sheet: a top header of component names (unless TOP_HEADER=0),
// then one row per shown property: its name, and its value in each
// component's column; selected rows in the highlight colours.
void paint_sheet(Store &s, WIDGET_REC *w, int width, int height, int rx, int ry, int rw, int rh) {
  KWO_GRID_PAINT &p = s.paint;
  p.kind = KWO_GP_PROPSHEET;
  p.background = sys_rgb(kWindow);
  p.line_color = KWO_DarkModeIsOn() ? sys_rgb(kInactiveBorder) : 0xC0C0C0;
  p.box_color = sys_rgb(kActiveBorder);
  p.edge_light = KWO_DarkModeIsOn() ? sys_rgb(kBtnHighlight) : 0xFFFFFF;
  const std::vector<kwo_ps::Component> *comps = kwo_ps::Components(w);
  // A sheet without components still gets its kind and colours, but no cells.
  if (!comps || comps->empty()) return;
  const int font = font_index(s, "");
  // The name column fits the names; the value columns from the view's left
  // one and the rows from its top one fill the value grid.
  const kwo_ps::View view = kwo_ps::Relayout(w, width, height);
  // At least one pixel per column, so that the columns move on towards the right edge, where the
  // loop stops.
  const int rowh = view.row_h, namew = view.name_w, colw = std::max(view.col_w, 1);
  p.cols = view.cols, p.rows = view.rows, p.left_col = view.left, p.top_row = view.top;
  p.vis_cols = view.vis_cols, p.vis_rows = view.vis_rows;
  p.hscroll = view.hbar, p.vscroll = view.vbar;
  p.bar_x = view.grid_x, p.bar_y = view.grid_y;
  long cur_comp = -1, cur_row = -1;
  kwo_ps::Current(w, &cur_comp, &cur_row);
  // An insensitive sheet (or one under an insensitive base) shows its
  // labels, names and values grey, and no row highlighted.
  const bool enabled = kwo_rules::sensitive(w);
  const KWO_ULONG gray = sys_rgb(kGrayText);
  const int o = view.origin, right = view.grid_x + view.cw, bottom = view.grid_y + view.ch;
  // Adds one cell if it meets the asked area. Header, names and values all go through here, so
  // they share the row height, the font and the left alignment.
  auto add = [&](int x, int y, int cw, KWO_LONG col, KWO_LONG row, KWO_ULONG fg, KWO_ULONG bg, long state,
                 const std::string &text) {
    if (!meets(x, y, cw, rowh, rx, ry, rw, rh)) return;
    KWO_GRID_CELL cell{};
    cell.x = x, cell.y = y, cell.w = cw, cell.h = rowh, cell.col = col, cell.row = row;
    cell.fg = fg, cell.bg = bg, cell.state = state, cell.font = font, cell.align = 0;
    cell.text = s.keep(text.c_str());
    s.cells.push_back(cell);
  };
  // The components' columns from the left one, as far as the grid shows.
  auto columns = [&](auto &&each) {
    for (size_t k = static_cast<size_t>(view.left); k < comps->size(); ++k) {
      // With the left component 2, grid_x 80 and columns 50 wide, component 3 starts at 130.
      const int x = view.grid_x + colw * static_cast<int>(k - static_cast<size_t>(view.left));
      if (x >= right) break;
      each(k, x);
    }
  };
  if (view.header_h) {
    const KWO_ULONG label = enabled ? sys_rgb(kWindowText) : gray;
    // The empty corner above the names, with column and row both -1.
    add(o, o, namew, -1, -1, label, sys_rgb(kBtnFace), 0, "");
    columns([&](size_t k, int x) {
      add(x, o, colw, static_cast<KWO_LONG>(k), -1, label, sys_rgb(kBtnFace), 0,
          kwo_ps::ComponentName(w, k));
    });
  }
  // The first component's cells decide which rows exist, are shown and are selected; the other
  // components are read at the same index.
  const std::vector<kwo_ps::Cell> &first = (*comps)[0].cells;
  long above = view.top;  // scrolled off above the view
  for (size_t r = 0, y = static_cast<size_t>(view.grid_y); r < first.size() && static_cast<int>(y) < bottom; ++r) {
    // Hidden rows are passed over before the counter is touched, so only shown rows use it up.
    // With top 2, the first two shown rows are skipped and the third is drawn. The y position
    // moves on only for drawn rows.
    if (!(first[r].row & 0x1) || above-- > 0) continue;
    const bool sel = enabled && (first[r].row & 0x2) != 0;
    const KWO_ULONG fg = !enabled ? gray : sel ? sys_rgb(kHighlightText) : sys_rgb(kWindowText);
    const KWO_ULONG bg = sel ? sys_rgb(kHighlight) : sys_rgb(kWindow);
    const long state = sel ? KWO_GP_SELECTED : 0;
    const int ry0 = static_cast<int>(y);
    // With one component, the name of a property that is not sensitive is grey too.
    const bool name_grey = comps->size() == 1 && !(first[r].flags & itPropSensitive);
    // The row number is the index in the full property list, hidden ones included, not the place
    // on the screen.
    add(o, ry0, namew, -1, static_cast<KWO_LONG>(r), name_grey ? gray : fg, bg, state, first[r].name);
    columns([&](size_t k, int x) {
      // A component with a shorter list has no cell in this row.
      if (r >= (*comps)[k].cells.size()) return;
      const bool cur = static_cast<long>(k) == cur_comp && static_cast<long>(r) == cur_row;
      add(x, ry0, colw, static_cast<KWO_LONG>(k), static_cast<KWO_LONG>(r), fg, bg, state | (cur ? KWO_GP_CURRENT : 0),
          kwo_ps::CellText((*comps)[k].cells[r]));
    });
    y += static_cast<size_t>(rowh);
  }
}

// Builds the list for a window under the widget lock: it empties the store, finds out whether the
// window is a table part, a tree or a property sheet, clips the asked area and fills the store. A
// window that is none of these gives an empty list, so the result is not null.
const KWO_GRID_PAINT *build(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG w, KWO_LONG h, bool counted) {
  kwo_widgets::Lock held;
  Store &s = g_store;
  s.clear();
  try {
    const TableView v = table_view(window);
    if (v.kind != KWO_GP_NONE) {
      s.paint.kind = v.kind;
      s.paint.widget = v.w->id;
      s.paint.width = v.width, s.paint.height = v.height;
      clip_to(v.width, v.height, &x, &y, &w, &h);
      paint_table(s, v, x, y, w, h);
      // Header lists are not counted, so a table's statistics speak of its grid alone.
      if (counted && v.kind == KWO_GP_TABLE_GRID) count(window, static_cast<KWO_LONG>(s.cells.size()));
    } else if (WIDGET_REC *root = KWO_WinWidgetFromHwnd(window);
               root && kwo_widgets::live(root) && KWO_WinTreeIsRoot(root) && root->main_window == window) {
      const KWO_VWINDOW *me = KWO_WinVWindowGet(window);
      s.paint.widget = root->id;
      // Without a virtual window the widget's own size is used.
      s.paint.width = me ? me->w : root->xsize, s.paint.height = me ? me->h : root->ysize;
      clip_to(s.paint.width, s.paint.height, &x, &y, &w, &h);
      paint_tree(s, root, s.paint.width, s.paint.height, x, y, w, h);
      if (counted) count(window, static_cast<KWO_LONG>(s.items.size()));
    } else if (WIDGET_REC *sheet = KWO_WinWidgetFromHwnd(window); sheet && kwo_widgets::live(sheet) &&
                                                                   sheet->type == KWO_WIDGET_PROPSHEET &&
                                                                   sheet->main_window == window) {
      const KWO_VWINDOW *me = KWO_WinVWindowGet(window);
      s.paint.widget = sheet->id;
      s.paint.width = me ? me->w : sheet->xsize, s.paint.height = me ? me->h : sheet->ysize;
      clip_to(s.paint.width, s.paint.height, &x, &y, &w, &h);
      paint_sheet(s, sheet, static_cast<int>(s.paint.width), static_cast<int>(s.paint.height), x, y, w, h);
    }
  } catch (...) {
    // A model error while reading (memory): nothing is shown this time.
    s.clear();
  }
  KWO_GRID_PAINT &p = s.paint;
  // Set last, when the vectors no longer grow. After a failure the store is empty, so the counts
  // are all 0.
  p.ncells = static_cast<KWO_LONG>(s.cells.size()), p.cells = s.cells.data();
  p.nitems = static_cast<KWO_LONG>(s.items.size()), p.items = s.items.data();
  p.nlines = static_cast<KWO_LONG>(s.lines.size()), p.lines = s.lines.data();
  p.nfonts = static_cast<KWO_LONG>(s.fonts.size()), p.fonts = s.fonts.data();
  // Only the grid branch sets an edit text; elsewhere it becomes an empty string.
  if (!p.edit_text) p.edit_text = "";
  return &p;
}

// Where a window's (0, 0) lies in its top-level frame's client area.
bool origin_in_top(KWO_WINDOW window, int *x, int *y) {
  *x = *y = 0;
  // Adds up the offsets while climbing the parents. The top-level window's own position is left
  // out, because the result is relative to its client area. A chain that breaks off before a
  // window without a parent gives false.
  for (const KWO_VWINDOW *v = KWO_WinVWindowGet(window); v; v = KWO_WinVWindowGet(v->parent)) {
    if (!v->parent) return true;
    *x += v->x, *y += v->y;
  }
  return false;
}

}  // namespace

extern "C" {

KWO_EXPORT const KWO_GRID_PAINT *KWO_GridPaintList(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG w, KWO_LONG h) {
  return build(window, x, y, w, h, w > 0 && h > 0);  // an empty rectangle reads the view only
}

// Gives the same list as KWO_GridPaintList but leaves the statistics alone.
KWO_EXPORT const KWO_GRID_PAINT *KWO_GridShownList(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG w, KWO_LONG h) {
  return build(window, x, y, w, h, false);
}

// Finds where a cell or node stands in its top-level window and writes x, y, width and height to
// argv[3]. The arguments before it point to the widget id, column and row. It returns 1 when
// found, and 0 with the rectangle untouched otherwise.
KWO_EXPORT KWO_LONG KWO_GridRect(int argc, void *argv[]) {
  if (argc < 4 || !argv || !argv[0] || !argv[1] || !argv[2] || !argv[3]) return 0;
  const auto *widget = static_cast<const KWO_LONG *>(argv[0]);
  const auto *col = static_cast<const KWO_LONG *>(argv[1]);
  const auto *row = static_cast<const KWO_LONG *>(argv[2]);
  auto *rect = static_cast<KWO_LONG *>(argv[3]);
  WIDGET_REC *w = nullptr;
  KWO_WINDOW window = 0;
  {
    // The lock covers only the lookup; build takes it again for itself.
    kwo_widgets::Lock held;
    w = widget ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(*widget)) : nullptr;
    if (!w || !kwo_widgets::live(w)) return 0;
    if (w->type == KWO_WIDGET_TABLE && w->native && w->native->table_ctl) {
      const TableCtl *c = w->native->table_ctl;
      // A negative column alone means the row header, and a negative row alone the column header.
      // Both negative or neither means the grid.
      window = *col < 0 && *row >= 0 ? c->row_header : *row < 0 && *col >= 0 ? c->col_header : c->grid_window;
    } else if (KWO_WinTreeIsRoot(w) || w->type == KWO_WIDGET_PROPSHEET) {
      window = w->main_window;  // a sheet's cells: column -1 the names, k component k; row -1 the header
    } else if (KWO_WinTreeIsNode(w)) {
      KWO_TREE_REC *t = KWO_WinTreeOf(w);
      // A node has its place in its root's window.
      window = t && t->root ? t->root->main_window : 0;
    }
  }
  if (!window) return 0;
  int ox = 0, oy = 0;
  if (!origin_in_top(window, &ox, &oy)) return 0;
  if ((w->type == KWO_WIDGET_TABLE && *col < 0 && *row < 0) || KWO_WinTreeIsRoot(w)) {
    // The grid window itself (its scroll bars inside it), a tree root's window.
    const KWO_VWINDOW *v = KWO_WinVWindowGet(window);
    if (!v) return 0;
    rect[0] = ox, rect[1] = oy, rect[2] = v->w, rect[3] = v->h;
    return 1;
  }
  // The huge area is clipped to the window, so everything in view is listed, uncounted. This
  // replaces any list handed out before.
  const KWO_GRID_PAINT *p = build(window, 0, 0, 1 << 30, 1 << 30, false);
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL &c = p->cells[i];
    // Only cells in the list can match, so a cell that is scrolled away gives 0.
    if (c.col == *col && c.row == *row) {
      rect[0] = c.x + ox, rect[1] = c.y + oy, rect[2] = c.w, rect[3] = c.h;
      return 1;
    }
  }
  for (KWO_LONG i = 0; i < p->nitems; ++i) {
    const KWO_GRID_ITEM &it = p->items[i];
    // For a tree node the column argument names a part of the row, not a column.
    if (it.node == w->id) {
      // The part asked for: the label, the check box or the expand button.
      const KWO_LONG x = *col == kTreeHitCheckbox ? it.check_x : *col == kTreeHitButton ? it.button_x : it.label_x;
      const KWO_LONG wd = *col == kTreeHitCheckbox ? kTreeCheckWidth : *col == kTreeHitButton ? kTreeIndent : it.label_w;
      rect[0] = x + ox, rect[1] = it.y + oy, rect[2] = wd, rect[3] = it.h;
      return 1;
    }
  }
  return 0;
}

// Turns a point in one of a table's windows into a cell. It returns 0 if the window is not part of
// a table, 1 if the point is on no cell and 2 on a hit. In a header the missing coordinate stays
// -1.
KWO_EXPORT KWO_LONG KWO_GridHitCell(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG *col, KWO_LONG *row,
                                   KWO_LONG *edge) {
  kwo_widgets::Lock held;
  *col = *row = -1;
  *edge = 0;
  const TableView v = table_view(window);
  if (v.kind == KWO_GP_NONE) return 0;
  const kwo_wtk::GridModel &g = v.c->grid;
  const int gx = x - v.ox, gy = y - v.oy;
  const int rowh = std::max(g.row_height, 1);
  int64_t c = -1, r = -1;
  if (v.kind != KWO_GP_TABLE_ROW_HEADER) {
    if (gx < 0) return 1;
    for (const auto &[cc, left] : visible_columns(g, v.width - v.ox)) {
      const int cw = kwo_wtk::GridColumnWidth(&g, cc);
      const bool resize = v.kind == KWO_GP_TABLE_COL_HEADER && g.resizeable;
      if (gx >= left && gx < left + cw) {
        c = cc;
        // The last three pixels of a header column count as its resize edge: for left 40 and width
        // 50 these are 87 to 89.
        if (resize && gx >= left + cw - 3) *edge = 1;
        break;
      }
    }
    if (c < 0) return 1;
  }
  if (v.kind != KWO_GP_TABLE_COL_HEADER) {
    if (gy < 0) return 1;
    // With top row 10, rows 20 high and a point 45 down, this is row 10 + 2 = 12.
    r = g.top_row + gy / rowh;
    if (r >= g.rows) return 1;
  }
  *col = c, *row = r;
  return 2;
}

KWO_EXPORT KWO_LONG KWO_GridColumnLeft(KWO_WINDOW window, KWO_LONG col) {
  kwo_widgets::Lock held;
  const TableView v = table_view(window);
  if (v.kind == KWO_GP_NONE) return 0;
  // Only columns reaching into the view are searched; any other gives 0, the same value as a
  // column at the window's left edge.
  for (const auto &[c, left] : visible_columns(v.c->grid, v.width - v.ox))
    if (c == col) return left + v.ox;
  return 0;
}

// Returns the size of the window's last counted list, or -1 if none was counted, and writes the
// number of counted lists to the second argument if it is given.
KWO_EXPORT KWO_LONG KWO_GridPaintStats(int argc, void *argv[]) {
  const auto *widget = argc >= 1 && argv ? static_cast<const KWO_LONG *>(argv[0]) : nullptr;
  auto *lists = argc >= 2 ? static_cast<KWO_LONG *>(argv[1]) : nullptr;
  KWO_WINDOW window = 0;
  {
    kwo_widgets::Lock held;
    WIDGET_REC *w = widget ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(*widget)) : nullptr;
    if (w && kwo_widgets::live(w) && w->type == KWO_WIDGET_TABLE && w->native && w->native->table_ctl)
      window = w->native->table_ctl->grid_window;
    else if (w && kwo_widgets::live(w) && KWO_WinTreeIsRoot(w))
      window = w->main_window;
  }
  // The lookup uses find, so asking about a window does not create an entry for it.
  auto it = window ? g_stats.find(window) : g_stats.end();
  if (lists) *lists = it == g_stats.end() ? 0 : it->second.lists;
  return it == g_stats.end() ? -1 : it->second.last;
}

}  // extern "C"
