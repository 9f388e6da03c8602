// Table cell attributes (colours, editable flag, font), alignment, column
// widths and row heights, and their WIDGET_INFO answers.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "widgets/table_model.h"

namespace kwo::widgets {

using namespace table_detail;

namespace {

using Rgb = std::array<uint8_t, 3>;

// The grid has one header column and one header row ahead of the body, so coordinate -1 lands on
// index 0. With 3 columns attr_cols is 4, and cell (0, 0) is at 1 + 1 * 4 = 5. No grid, or a cell
// outside it, gives nullptr, which callers must test.
TableCellAttr *attr_at(const TableModel *t, int64_t c, int64_t r) {
  if (!t->attr || c < -1 || r < -1 || c + 1 >= t->attr_cols || r + 1 >= t->attr_rows) return nullptr;
  return &t->attr[(c + 1) + (r + 1) * static_cast<int64_t>(t->attr_cols)];
}

// gc and gr count the header line too. The zero fill matters: a cell with no flag bits has no
// attribute and owns no font. Overflow and allocation failure leave by longjmp, so the result
// needs no null test.
TableCellAttr *alloc_grid(int64_t gc, int64_t gr) {
  size_t n = TableCheckedSize(gc, gr, sizeof(TableCellAttr), "table cell attributes");
  auto *g = static_cast<TableCellAttr *>(KWO_MemAlloc(n ? n : 1, "table cell attributes", MSG_LONGJMP));
  std::memset(g, 0, n);
  return g;
}

void ensure_grid(TableModel *t) {
  if (!t->attr) TableAttrInit(t);
}

// Copies a value out as bytes, so the vector outlives the converted variable. A null value gives
// an empty vector, which apply_attrs reads as leaving that attribute alone.
std::vector<uint8_t> byte_values(KWO_VARIABLE *v) {
  std::vector<uint8_t> out;
  if (!v) return out;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_BYTE);
  KWO_MEMINT n = KWO_VarNElts(c);
  const UCHAR *p = (c->flags & VAR_ARRAY) ? c->value.arr->data : &c->value.c;
  out.assign(p, p + n);
  // The conversion may hand back v itself; only a separate temporary is ours to delete.
  if (c != v) KWO_Deltmp(c);
  return out;
}

std::vector<std::string> string_values(KWO_VARIABLE *v) {
  std::vector<std::string> out;
  if (!v) return out;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_STRING);
  KWO_MEMINT n = KWO_VarNElts(c);
  const KWO_STRING *p = (c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(c->value.arr->data) : &c->value.str;
  // An element with slen 0 becomes an empty string without its s pointer being read.
  for (KWO_MEMINT i = 0; i < n; i++) out.emplace_back(p[i].slen ? p[i].s : "");
  if (c != v) KWO_Deltmp(c);
  return out;
}

std::vector<Rgb> colours(KWO_VARIABLE *v) {
  std::vector<Rgb> out;
  std::vector<uint8_t> b = byte_values(v);
  // Bytes are taken in triples and an incomplete last triple is dropped: 7 bytes give 2 colours.
  for (size_t i = 0; i + 2 < b.size(); i += 3) out.push_back(Rgb{b[i], b[i + 1], b[i + 2]});
  return out;
}

// The cells of a range: a disjoint list, a rectangle, or every body cell.
// lo is the smallest coordinate a cell may have (-1 where headers count).
std::vector<std::pair<int64_t, int64_t>> range_cells(const TableModel *t, KWO_VARIABLE *sel, int64_t lo) {
  std::vector<std::pair<int64_t, int64_t>> cells;
  // The upper limits are the current body size. The lower one is lo, so header cells pass only
  // when the caller gives -1.
  auto inside = [&](int64_t c, int64_t r) { return c >= lo && c < t->columns && r >= lo && r < t->rows; };
  if (!sel) {
    // A table too large for the list is reported as a KWO error here, before reserve tries to
    // allocate it.
    TableEnsureRoom(t->columns, t->rows, sizeof(cells[0]), "table cells");
    cells.reserve(static_cast<size_t>(t->columns) * static_cast<size_t>(t->rows));
    for (int64_t r = 0; r < t->rows; r++)
      for (int64_t c = 0; c < t->columns; c++) cells.emplace_back(c, r);
    return cells;
  }
  // From here the order of the cells matters, since apply_attrs pairs cells with values by
  // position: a disjoint list keeps its given order, a rectangle runs along each row from left to
  // right.
  TableSelArg a = TableParseSelArg(t, sel);
  if (a.disjoint) {
    for (auto &c : a.cells) {
      if (!inside(c.first, c.second)) out_of_range();
      cells.push_back(c);
    }
    return cells;
  }
  // A rectangle that sticks out is an error and is not clipped.
  if (!inside(a.left, a.top) || !inside(a.right, a.bottom) || a.right < a.left || a.bottom < a.top) out_of_range();
  for (int64_t r = a.top; r <= a.bottom; r++)
    for (int64_t c = a.left; c <= a.right; c++) cells.emplace_back(c, r);
  return cells;
}

// Every listed cell takes the next colour, flag and font, each list cycling.
void apply_attrs(TableModel *t, const std::vector<std::pair<int64_t, int64_t>> &cells, const std::vector<Rgb> &fg,
                 const std::vector<Rgb> &bg, const std::vector<uint8_t> &ed, const std::vector<std::string> &font) {
  for (size_t i = 0; i < cells.size(); i++) {
    auto [c, r] = cells[i];
    // TableSetCellAttr ignores a cell without a grid entry, so the error has to be raised here.
    // Cells earlier in the list have been changed by then.
    if (!attr_at(t, c, r)) out_of_range();
    // A null pointer tells TableSetCellAttr to keep the attribute. Otherwise the list wraps: with
    // 2 colours and 5 cells, cells 0, 2 and 4 take the first colour, cells 1 and 3 the second.
    const uint8_t *f = fg.empty() ? nullptr : fg[i % fg.size()].data();
    const uint8_t *b = bg.empty() ? nullptr : bg[i % bg.size()].data();
    const uint8_t *e = ed.empty() ? nullptr : &ed[i % ed.size()];
    const char *fn = font.empty() ? nullptr : font[i % font.size()].c_str();
    TableSetCellAttr(t, c, r, f, b, e, fn);
  }
}

void invalidate(TableModel *t) {
  if (t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
}

// Dark colours shown: the table's own flag or the toolkit's scheme.
bool dark(const TableModel *t) {
  // Only the return value of system_color is used; the colour it may store here is dropped.
  uint8_t rgb[3];
  return t->dark_mode || (t->ops && t->ops->system_color && t->ops->system_color(t->ctx, kSysColorWindow, rgb));
}

// The toolkit is asked first. If it has no such slot or returns 0, the fixed light values serve,
// with the face grey for any code other than text and window.
void sys_colour(const TableModel *t, int which, uint8_t *rgb) {
  if (t->ops && t->ops->system_color && t->ops->system_color(t->ctx, which, rgb)) return;
  // The light palette's values.
  static const uint8_t text[3] = {0, 0, 0}, window[3] = {255, 255, 255}, face[3] = {240, 240, 240};
  std::memcpy(rgb, which == kSysColorWindowText ? text : which == kSysColorWindow ? window : face, 3);
}

}  // namespace

// ---------------------------------------------------------------- fonts

void *TableFontTake(TableModel *t, const char *name) {
  std::string n(name ? name : "");
  for (TableFontEntry *e : t->fonts)
    if (e->name == n) {
      // Cells with the same font name share one entry, and refs counts them. Each take must be
      // matched by one TableFontRelease.
      e->refs++;
      return e;
    }
  // Without a font_create slot native stays null. The entry is kept all the same, because
  // TableGetCellAttr reads the font name from it.
  void *native = t->ops && t->ops->font_create ? t->ops->font_create(t->ctx, n.c_str()) : nullptr;
  t->fonts.push_back(new TableFontEntry{n, native, 1});
  return t->fonts.back();
}

// Drops one reference. A null pointer, or one that is not in t->fonts, is ignored. The native font
// is deleted before the entry, which holds the only handle to it used here.
void TableFontRelease(TableModel *t, void *font) {
  if (!font) return;
  auto it = std::find(t->fonts.begin(), t->fonts.end(), static_cast<TableFontEntry *>(font));
  if (it == t->fonts.end()) return;
  TableFontEntry *e = *it;
  if (--e->refs > 0) return;
  if (e->native && t->ops && t->ops->font_delete) t->ops->font_delete(t->ctx, e->native);
  t->fonts.erase(it);
  delete e;
}

// ---------------------------------------------------------------- grid

void TableAttrInit(TableModel *t) {
  // Starting again discards all earlier attributes and fonts, and frees the old grid before its
  // pointer is overwritten.
  TableAttrFree(t);
  t->attr = alloc_grid(static_cast<int64_t>(t->columns) + 1, static_cast<int64_t>(t->rows) + 1);
  t->attr_cols = t->columns + 1;
  t->attr_rows = t->rows + 1;
}

void TableAttrFree(TableModel *t) {
  // Reference counts are not consulted, because the cells that hold the references go away
  // together with the fonts.
  for (TableFontEntry *e : t->fonts) {
    if (e->native && t->ops && t->ops->font_delete) t->ops->font_delete(t->ctx, e->native);
    delete e;
  }
  t->fonts.clear();
  if (t->attr) KWO_MemFree(t->attr);
  t->attr = nullptr;
  t->attr_cols = t->attr_rows = 0;
}

namespace {

// The grid rebuilt with lines inserted (count > 0) or deleted (count < 0);
// fonts of the deleted cells are released.
void regrid(TableModel *t, int64_t cpos, int64_t ccount, int64_t rpos, int64_t rcount) {
  int64_t oc = t->attr_cols, orow = t->attr_rows;
  int64_t nc = oc + ccount, nr = orow + rcount;
  // Index 0 holds the headers, so a grid needs at least one line each way. A change that would
  // leave fewer does nothing.
  if (nc < 1 || nr < 1) return;
  // Allocated before anything is altered: if this fails, the old grid and its fonts are still
  // whole.
  TableCellAttr *g = alloc_grid(nc, nr);
  // Grid index of table line i is i + 1; the headers (index 0) never move.
  auto map = [](int64_t gi, int64_t pos, int64_t count) -> int64_t {
    int64_t at = pos + 1;
    if (gi < at) return gi;
    if (count >= 0) return gi + count;
    // Deleting 2 lines at position 1 gives at = 2: grid indexes 2 and 3 return -1, and index 4
    // moves to 2. Inserting 2 lines there sends index 2 to 4 and leaves 2 and 3 zeroed.
    return gi < at - count ? -1 : gi + count;
  };
  for (int64_t r = 0; r < orow; r++) {
    int64_t r2 = map(r, rpos, rcount);
    for (int64_t c = 0; c < oc; c++) {
      TableCellAttr &a = t->attr[c + r * oc];
      int64_t c2 = map(c, cpos, ccount);
      if (r2 < 0 || c2 < 0) {
        // This cell has no place in the new grid, so its font reference must be given back before
        // the old grid is freed.
        if (a.flags & kAttrFont) TableFontRelease(t, a.font);
        continue;
      }
      // A plain copy moves the font reference to the new grid. No count changes, since the old
      // grid is freed without releasing its fonts.
      g[c2 + r2 * nc] = a;
    }
  }
  KWO_MemFree(t->attr);
  t->attr = g;
  t->attr_cols = static_cast<int32_t>(nc);
  t->attr_rows = static_cast<int32_t>(nr);
}

}  // namespace

void TableAttrInsert(TableModel *t, int64_t cpos, int64_t ccount, int64_t rpos, int64_t rcount, KWO_VARIABLE *fg,
                     KWO_VARIABLE *bg, KWO_VARIABLE *editable, KWO_VARIABLE *font) {
  // t->columns and t->rows must already include the new lines, since a missing grid is made from
  // them and the search for new cells runs over them. Negative counts act as 0.
  ccount = std::max<int64_t>(ccount, 0);
  rcount = std::max<int64_t>(rcount, 0);
  if (!ccount && !rcount) return;
  if (!t->attr) {
    TableAttrInit(t);  // made for the grown size: nothing to move
  } else {
    // attr_cols - 1 is the number of body columns before the insertion, so a position past the end
    // appends: with attr_cols 4, position 9 becomes 3.
    cpos = std::clamp<int64_t>(cpos, 0, t->attr_cols - 1);
    rpos = std::clamp<int64_t>(rpos, 0, t->attr_rows - 1);
    regrid(t, cpos, ccount, rpos, rcount);
  }
  std::vector<Rgb> f = colours(fg), b = colours(bg);
  std::vector<uint8_t> e = byte_values(editable);
  std::vector<std::string> fn = string_values(font);
  const TableInsertDefaults &d = t->ins;
  // A stored default applies only where the argument is absent. An argument that is present but
  // yields no values does not bring the default back.
  if (!fg && (d.flags & 0x1)) f = {Rgb{d.fg[0], d.fg[1], d.fg[2]}};
  if (!bg && (d.flags & 0x2)) b = {Rgb{d.bg[0], d.bg[1], d.bg[2]}};
  if (!editable && (d.flags & 0x4)) e = {1};
  if (!font && (d.flags & 0x8)) fn = {d.font ? d.font : ""};
  // With nothing to apply, the new cells stay as the zeroed grid left them.
  if (f.empty() && b.empty() && e.empty() && fn.empty()) return;
  // The new cells: new columns over all rows, then new rows over all columns.
  std::vector<std::pair<int64_t, int64_t>> cells;
  for (int64_t r = 0; r < t->rows; r++)
    for (int64_t c = 0; c < t->columns; c++) {
      // A cell in both a new column and a new row is listed once. The list runs row by row, which
      // fixes the cell each cycling value lands on.
      bool new_col = ccount && c >= cpos && c < cpos + ccount;
      bool new_row = rcount && r >= rpos && r < rpos + rcount;
      if (new_col || new_row) cells.emplace_back(c, r);
    }
  apply_attrs(t, cells, f, b, e, fn);
}

void TableAttrDelete(TableModel *t, int64_t cpos, int64_t ccount, int64_t rpos, int64_t rcount) {
  if (!t->attr || (ccount <= 0 && rcount <= 0)) return;
  int64_t c = std::max<int64_t>(ccount, 0), r = std::max<int64_t>(rcount, 0);
  if (cpos < 0 || cpos + 1 >= t->attr_cols) c = 0;
  if (rpos < 0 || rpos + 1 >= t->attr_rows) r = 0;
  // The count is cut at the last body line: with 3 columns (attr_cols 4), deleting 5 from position
  // 1 becomes 2.
  c = std::min<int64_t>(c, t->attr_cols - 1 - cpos);
  r = std::min<int64_t>(r, t->attr_rows - 1 - rpos);
  if (!c && !r) return;
  regrid(t, cpos, -c, rpos, -r);
}

// ---------------------------------------------------------------- toolkit slots

void TableSetCellAlignment(TableModel *t, int64_t col, int64_t row, uint8_t a) {
  // Nothing happens without an alignment array or for a cell outside it. The array is indexed as
  // [columns, rows] and written one byte per element, so t->align must be of byte type.
  KWO_VARIABLE *v = t->align;
  if (!v || !(v->flags & VAR_ARRAY)) return;
  int64_t d0 = v->value.arr->dim[0], d1 = v->value.arr->n_dim > 1 ? v->value.arr->dim[1] : 1;
  if (col < 0 || row < 0 || col >= d0 || row >= d1) return;
  v->value.arr->data[col + row * d0] = a;
}

void TableSetCellAttr(TableModel *t, int64_t col, int64_t row, const uint8_t *fg, const uint8_t *bg,
                      const uint8_t *editable, const char *font) {
  // A null argument leaves that attribute as it is, and a cell outside the grid is ignored. The
  // caller creates the grid and repaints.
  TableCellAttr *a = attr_at(t, col, row);
  if (!a) return;
  if (fg) {
    a->flags |= kAttrFg;
    std::memcpy(a->fg, fg, 3);
  }
  if (bg) {
    a->flags |= kAttrBg;
    std::memcpy(a->bg, bg, 3);
  }
  // Header cells do not take the editable flag.
  if (editable && col >= 0 && row >= 0) {
    if (*editable)
      a->flags |= kAttrEditable;
    else
      a->flags &= static_cast<uint16_t>(~kAttrEditable);
  }
  if (font) {
    // The old reference goes back before the pointer is overwritten, so a flagged cell holds
    // exactly one.
    if (a->flags & kAttrFont) TableFontRelease(t, a->font);
    a->font = TableFontTake(t, font);
    a->flags = static_cast<uint16_t>(a->font ? (a->flags | kAttrFont) : (a->flags & ~kAttrFont));
  }
}

// Returns the number of bytes written to out: 3 for a colour (which 1 or 2), 1 for the editable
// flag (4), the size of a string descriptor for the font (8), and 0 for other codes. A cell
// without its own setting, or without a grid, gets the default.
int TableGetCellAttr(const TableModel *t, int64_t col, int64_t row, int which, void *out) {
  const TableCellAttr *a = attr_at(t, col, row);
  auto *o = static_cast<uint8_t *>(out);
  switch (which) {
    case 1:
      if (a && (a->flags & kAttrFg))
        std::memcpy(o, a->fg, 3);
      else
        sys_colour(t, kSysColorWindowText, o);
      return 3;
    case 2:
      if (a && (a->flags & kAttrBg))
        std::memcpy(o, a->bg, 3);
      else
        sys_colour(t, (col < 0 || row < 0) && !dark(t) ? kSysColorBtnFace : kSysColorWindow, o);
      return 3;
    case 4: *o = a && (a->flags & kAttrEditable) ? 1 : 0; return 1;
    case 8: {
      const char *name = a && (a->flags & kAttrFont) && a->font ? static_cast<TableFontEntry *>(a->font)->name.c_str()
                                                                  : t->table_font.c_str();
      auto *s = static_cast<KWO_STRING *>(out);
      // out is treated as raw memory: a string it already holds would be lost without being freed,
      // so pass an empty descriptor.
      std::memset(s, 0, sizeof *s);
      KWO_StrStore(s, name);
      return static_cast<int>(sizeof(KWO_STRING));
    }
    default: return 0;
  }
}

// Eleven characters wide: a char_width of 8 gives 88.
int TableDefaultColumnWidth(const TableModel *t) { return 11 * t->char_width; }

void TableSetColumnWidth(TableModel *t, int64_t col, int width) {
  if (col == -1) {
    t->row_header_width = static_cast<int16_t>(std::clamp(width, -32768, 32767));
    return;
  }
  // Once realized, the width goes to the toolkit and col_widths is left unchanged;
  // TableGetColumnWidth asks the toolkit in the same way.
  if (t->realized) {
    if (t->ops && t->ops->grid_set_column_width) t->ops->grid_set_column_width(t->ctx, col, width);
    return;
  }
  if (col < 0 || col >= t->columns) return;
  // The array is made at the first width set and filled with the default, so columns that were not
  // named keep their default width.
  if (!t->col_widths) {
    t->col_widths = new_owned_var("table column widths");
    KWO_MEMINT dims[1] = {t->columns};
    auto *w = reinterpret_cast<KWO_INT *>(make_array_on(t->col_widths, TYP_INT, nullptr, 1, dims));
    for (int32_t i = 0; i < t->columns; i++) w[i] = static_cast<KWO_INT>(TableDefaultColumnWidth(t));
  }
  if (col < t->col_widths->value.arr->n_elts)
    reinterpret_cast<KWO_INT *>(t->col_widths->value.arr->data)[col] =
        static_cast<KWO_INT>(std::clamp(width, -32768, 32767));
}

// Body rows share one height, so row only tells the header (-1) from the rest, and the last call
// wins.
void TableSetRowHeight(TableModel *t, int64_t row, int height) {
  if (row == -1) {
    t->col_header_height = height;
    return;
  }
  if (t->realized) {
    if (t->ops && t->ops->grid_set_row_height) t->ops->grid_set_row_height(t->ctx, height);
    return;
  }
  t->row_height = height;
}

int TableGetColumnWidth(const TableModel *t, int64_t col) {
  if (col == -1) {
    // A stored 0 means no width was set; the toolkit's header window width plus 1 is then used, or
    // 0 without that slot.
    if (t->row_header_width) return t->row_header_width;
    return t->ops && t->ops->row_header_window_width ? t->ops->row_header_window_width(t->ctx) + 1 : 0;
  }
  if (t->realized && t->ops && t->ops->grid_column_width) return t->ops->grid_column_width(t->ctx, col);
  if (t->col_widths && col >= 0 && col < t->col_widths->value.arr->n_elts)
    return reinterpret_cast<const KWO_INT *>(t->col_widths->value.arr->data)[col];
  return TableDefaultColumnWidth(t);
}

int TableGetRowHeight(const TableModel *t, int64_t row) {
  int h;
  if (row == -1)
    h = t->col_header_height;
  else if (t->realized && t->ops && t->ops->grid_row_height)
    h = t->ops->grid_row_height(t->ctx, row);
  else
    h = t->row_height;
  // A height of 0 means unset and falls back to the line height.
  return h ? h : t->line_height;
}

// ---------------------------------------------------------------- keyword operations

void TableSetAlignment(TableModel *t, KWO_VARIABLE *a, KWO_VARIABLE *sel) {
  if (!KWO_TYPE_IS_NUMERIC(a->type)) KWO_Message(KWO_M_WIDGET_BADGRIDALIGN, MSG_LONGJMP);
  std::vector<uint8_t> v = byte_values(a);
  bool scalar = !(a->flags & VAR_ARRAY);
  if (sel && (t->options & kTableOptDisjoint)) {
    TableSelArg s = TableParseSelArg(t, sel);
    for (size_t i = 0; i < s.cells.size(); i++) {
      auto [c, r] = s.cells[i];
      if (c < 0 || r < 0 || c >= t->columns || r >= t->rows) out_of_range();
      // For a disjoint list the values follow the list: cell i takes v[i], and cells past the end
      // of the values keep their alignment.
      if (scalar || i < v.size()) TableSetCellAlignment(t, c, r, scalar ? v[0] : v[i]);
    }
  } else {
    // The array is read as a whole-table [columns, rows] array; cells beyond
    // a short array keep their alignment.
    for (auto [c, r] : range_cells(t, sel, 0)) {
      // The index is the place in the whole table, not in the selection: with 4 columns, cell (1,
      // 2) reads element 1 + 2 * 4 = 9.
      size_t k = static_cast<size_t>(c + r * static_cast<int64_t>(t->columns));
      if (scalar || k < v.size()) TableSetCellAlignment(t, c, r, scalar ? v[0] : v[k]);
    }
  }
  invalidate(t);
}

namespace {

// Columns (rows) of a range: listed cells' lines, a rectangle's lines from
// its first, or every line.
std::vector<int64_t> range_lines(TableModel *t, KWO_VARIABLE *sel, int is_row) {
  std::vector<int64_t> lines;
  int64_t have = is_row ? t->rows : t->columns;
  // Headers are left out of the whole-table case, while a selection may name them as -1.
  if (!sel) {
    for (int64_t i = 0; i < have; i++) lines.push_back(i);
    return lines;
  }
  TableSelArg a = TableParseSelArg(t, sel);
  if (a.disjoint) {
    for (auto &c : a.cells) {
      int64_t i = is_row ? c.second : c.first;
      if (i < -1 || i >= have) out_of_range();
      // Lines are not made unique: two cells of one column list it twice, and each entry uses up
      // its own value in set_sizes.
      lines.push_back(i);
    }
    return lines;
  }
  // Only the axis asked for is checked; the rectangle's other pair of coordinates is ignored.
  int64_t lo = is_row ? a.top : a.left, hi = is_row ? a.bottom : a.right;
  if (lo < -1 || hi < lo || hi >= have) out_of_range();
  for (int64_t i = lo; i <= hi; i++) lines.push_back(i);
  return lines;
}

void set_sizes(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *sel, int is_row) {
  std::vector<int64_t> vals = long64_values(v);
  // long64_values yields nothing for a non-numeric value, so such a call changes no size.
  if (vals.empty()) return;
  bool scalar = !(v->flags & VAR_ARRAY);
  std::vector<int64_t> lines = range_lines(t, sel, is_row);
  for (size_t j = 0; j < lines.size(); j++) {
    if (!scalar && j >= vals.size()) break;
    int64_t x = scalar ? vals[0] : vals[j];
    // Clamped while still 64 bits wide, so the cast cannot wrap: 70000 becomes 32767. Below, rows
    // get at least 1, because a stored 0 would read back as the line height; columns may be 0.
    int size = static_cast<int>(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX));
    if (is_row)
      TableSetRowHeight(t, lines[j], size < 1 ? 1 : size);
    else
      TableSetColumnWidth(t, lines[j], size < 1 ? 0 : size);
  }
  // One layout call covers the whole batch of changes.
  if (t->realized && t->ops && t->ops->layout) t->ops->layout(t->ctx);
}

KWO_VARIABLE *get_sizes(TableModel *t, KWO_VARIABLE *sel, int is_row) {
  std::vector<int64_t> lines = range_lines(t, sel, is_row);
  // The array needs at least one element, so a table without lines answers with a single 0.
  KWO_MEMINT dims[1] = {static_cast<KWO_MEMINT>(std::max<size_t>(lines.size(), 1))};
  UCHAR *d;
  KWO_VARIABLE *out = make_temp_array(TYP_LONG, nullptr, 1, dims, &d);
  auto *l = reinterpret_cast<KWO_LONG *>(d);
  for (size_t i = 0; i < lines.size(); i++)
    l[i] = is_row ? TableGetRowHeight(t, lines[i]) : TableGetColumnWidth(t, lines[i]);
  return out;
}

}  // namespace

void TableSetColumnWidths(TableModel *t, KWO_VARIABLE *w, KWO_VARIABLE *sel) { set_sizes(t, w, sel, 0); }
void TableSetRowHeights(TableModel *t, KWO_VARIABLE *h, KWO_VARIABLE *sel) { set_sizes(t, h, sel, 1); }
KWO_VARIABLE *TableGetColumnWidths(TableModel *t, KWO_VARIABLE *sel) { return get_sizes(t, sel, 0); }
KWO_VARIABLE *TableGetRowHeights(TableModel *t, KWO_VARIABLE *sel) { return get_sizes(t, sel, 1); }

void TableCheckColor(KWO_VARIABLE *v) {
  if (!v) return;
  if (!KWO_TYPE_IS_NUMERIC(v->type)) KWO_Message(KWO_M_WIDGET_BADGRIDCOLOR, MSG_LONGJMP);
  // The first dimension must be 3, with at most two more: [3], [3, n] and [3, n, m] pass, a scalar
  // does not.
  if (!(v->flags & VAR_ARRAY) || v->value.arr->n_dim > 3 || v->value.arr->dim[0] != 3)
    KWO_Message(KWO_M_WIDGET_BADGRIDATTRDIMS, MSG_LONGJMP, "color");
}

void TableSetCellColors(TableModel *t, KWO_VARIABLE *fg, KWO_VARIABLE *bg, KWO_VARIABLE *editable,
                        KWO_VARIABLE *font, KWO_VARIABLE *sel) {
  if (!fg && !bg && !editable && !font) return;
  TableCheckColor(fg);
  TableCheckColor(bg);
  // The grid must exist first, since apply_attrs treats a missing entry as out of range. The
  // colour checks come before it, so a bad colour does not create a grid.
  ensure_grid(t);
  auto cells = range_cells(t, sel, sel ? -1 : 0);
  apply_attrs(t, cells, colours(fg), colours(bg), byte_values(editable), string_values(font));
  invalidate(t);
}

void TableSetInsertDefaults(TableModel *t, KWO_VARIABLE *fg, KWO_VARIABLE *bg, KWO_VARIABLE *editable,
                            KWO_VARIABLE *font) {
  TableInsertDefaults &d = t->ins;
  // The old font name is freed before the reset clears its pointer. Each call replaces the whole
  // set, so an absent argument removes that default.
  if (d.font) KWO_MemFree(d.font);
  d = TableInsertDefaults{};
  // Accepts one colour only, a numeric array of exactly [3]. Other shapes set no default and raise
  // no error.
  auto single = [](KWO_VARIABLE *v) {
    return v && KWO_TYPE_IS_NUMERIC(v->type) && (v->flags & VAR_ARRAY) && v->value.arr->n_dim == 1 &&
           v->value.arr->dim[0] == 3;
  };
  if (single(fg)) {
    std::vector<uint8_t> b = byte_values(fg);
    std::memcpy(d.fg, b.data(), 3);
    d.flags |= 0x1;
  }
  if (single(bg)) {
    std::vector<uint8_t> b = byte_values(bg);
    std::memcpy(d.bg, b.data(), 3);
    d.flags |= 0x2;
  }
  // Only a nonzero scalar is recorded. Zero needs no default, as new cells start out not editable.
  if (editable && !(editable->flags & VAR_ARRAY) && KWO_TYPE_IS_NUMERIC(editable->type) &&
      KWO_DoubleScalar(editable) != 0)
    d.flags |= 0x4;
  if (font && font->type == TYP_STRING && !(font->flags & VAR_ARRAY)) {
    // Freed with the table: an ordinary block, not a permanent one.
    const char *name = font->value.str.slen ? font->value.str.s : "";
    const size_t n = std::strlen(name);
    d.font = static_cast<char *>(KWO_MemAllocMSG_LONGJMP(static_cast<KWO_UMEMINT>(n) + 1, "default table font"));
    std::memcpy(d.font, name, n + 1);
    d.flags |= 0x8;
  }
}

KWO_VARIABLE *TableGetCellAttrValue(TableModel *t, int which, KWO_VARIABLE *sel) {
  std::vector<std::pair<int64_t, int64_t>> cells;
  KWO_MEMINT dims[3];
  int nd = 0;
  bool colour = which == 1 || which == 2;
  // A colour result has a leading dimension of 3. For the rectangle 0, 0, 1, 2 the dimensions are
  // [3, 2, 3], for a list of 5 cells [3, 5].
  if (colour) dims[nd++] = 3;
  TableSelArg a{};
  if (sel) a = TableParseSelArg(t, sel);
  cells = range_cells(t, sel, sel ? -1 : 0);
  if (!sel) {
    dims[nd++] = t->columns;
    dims[nd++] = t->rows;
  } else if (a.disjoint) {
    dims[nd++] = static_cast<KWO_MEMINT>(cells.size());
  } else {
    dims[nd++] = a.right - a.left + 1;
    dims[nd++] = a.bottom - a.top + 1;
  }
  // Leaves before an array with a dimension of 0 would be requested.
  if (cells.empty()) return KWO_Gettmp();
  int type = which == 8 ? TYP_STRING : TYP_BYTE;
  UCHAR *d;
  KWO_VARIABLE *out = make_temp_array(type, nullptr, nd, dims, &d);
  size_t step = which == 8 ? sizeof(KWO_STRING) : colour ? 3 : 1;
  for (size_t i = 0; i < cells.size(); i++) TableGetCellAttr(t, cells[i].first, cells[i].second, which, d + i * step);
  // When all cells agree, the answer shrinks to one value: a [3] array for a colour, otherwise a
  // scalar. A single cell therefore comes back in that short form too.
  bool same = true;
  for (size_t i = 1; i < cells.size() && same; i++) {
    if (which == 8) {
      const auto *s = reinterpret_cast<const KWO_STRING *>(d);
      same = KWO_StrCmp(&s[0], &s[i]) == 0;
    } else {
      same = std::memcmp(d, d + i * step, step) == 0;
    }
  }
  if (!same) return out;
  KWO_VARIABLE *one;
  if (colour) {
    KWO_MEMINT d3[1] = {3};
    UCHAR *p;
    one = make_temp_array(TYP_BYTE, nullptr, 1, d3, &p);
    std::memcpy(p, d, 3);
  } else if (which == 8) {
    one = KWO_GettmpKWOString(reinterpret_cast<const KWO_STRING *>(d));
  } else {
    one = KWO_GettmpByte(d[0]);
  }
  // Deleted only now, because the single value was copied from its data.
  KWO_Deltmp(out);
  return one;
}

}  // namespace kwo::widgets
