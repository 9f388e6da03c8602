// The table control: sizes and geometry, the window set and its layout, the
// view, repaints, resizing, inserting and deleting columns and rows in the
// grid, and the events the table queues.
#include "wincontrols/table_ctl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/wevents.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"

namespace kwo_wtk {

namespace tw = kwo::widgets;

namespace {

// TableQueueOwnEvent indexes this array with the event type, so the order has to follow the
// numeric order of the table event types, and its length is the upper bound that function checks
// against.
const char *const kEventNames[] = {"WIDGET_TABLE_CH",        "WIDGET_TABLE_STR",       "WIDGET_TABLE_DEL",
                                   "WIDGET_TABLE_TEXT_SEL",  "WIDGET_TABLE_CELL_SEL",  "WIDGET_TABLE_PASTE",
                                   "WIDGET_TABLE_ROW_HEIGHT", "WIDGET_TABLE_COL_WIDTH", "WIDGET_TABLE_INVALID_ENTRY",
                                   "WIDGET_TABLE_CELL_DESEL", "WIDGET_TABLE_SCROLL",   "WIDGET_TABLE_CELL_CLICK"};

int metric(int i) { return KWO_WinSystemMetric(i); }

// Measured in the default GUI font, the same one take_font_metrics uses, so label widths and
// char_width can be compared in label_width.
int text_width(const char *s) {
  KWO_WIN_TEXTMETRIC m{};
  int w = 0, h = 0;
  KWO_WinTextExtent(&m, s, KWO_WinDefaultGuiFont(), &w, &h);
  return w;
}

// The table font's measures, once.
void take_font_metrics(tw::TableModel *t) {
  // Both measures have to be non-zero to count as taken; if either is still 0, the font is
  // measured again on the next call.
  if (t->char_width && t->line_height) return;
  KWO_WIN_TEXTMETRIC m{};
  int w = 0, h = 0;
  KWO_WinTextExtent(&m, "0", KWO_WinDefaultGuiFont(), &w, &h);
  // When the metrics carry no character width, the measured extent of "0" stands in for it.
  t->char_width = m.cw ? m.cw : w;
  t->line_height = m.tmHeight + m.tmExternalLeading;
}

// The widest row label (at least ten "0"), plus four spaces; 0 without labels.
int label_width(const tw::TableModel *t) {
  // Callers read 0 as "no labels" and fall back to the default column width. Anything other than a
  // string array counts as no labels.
  if (!t->row_labels || !(t->row_labels->flags & VAR_ARRAY) || t->row_labels->type != TYP_STRING) return 0;
  // The floor of ten characters keeps short labels from giving a narrow header: with a char_width
  // of 8 the result is at least 80 pixels plus the four spaces, even if the longest label is "A".
  int widest = 10 * t->char_width;
  const auto *s = reinterpret_cast<const KWO_STRING *>(t->row_labels->value.arr->data);
  for (KWO_MEMINT i = 0; i < t->row_labels->value.arr->n_elts; ++i)
    if (s[i].slen) widest = std::max(widest, text_width(s[i].s));
  return widest + 4 * text_width(" ");
}

// Besides sizing the row header, this width is the starting width of the columns in
// KWO_WinTableRealize and the width per visible column in KWO_WinTableGeometry when no column
// widths were given. The two must agree, or the window would not fit the columns it was sized for.
int row_header_estimate(const tw::TableModel *t) {
  const int w = label_width(t);
  return w ? w : tw::TableDefaultColumnWidth(t);
}

// A row_height of 0 means that none was asked for, and one line of text in the table font is used.
int row_height_of(const tw::TableModel *t) { return t->row_height ? t->row_height : t->line_height; }

bool has_col_headers(const tw::TableModel *t) { return !(t->table_flags & tw::kTableNoColumnHeaders); }
bool has_row_headers(const tw::TableModel *t) { return !(t->table_flags & tw::kTableNoRowHeaders); }
bool framed(const WIDGET_REC *w) { return w->native && w->native->frame > 0; }

// A window of the table, visible and disabled as its style says.
KWO_WINDOW make_window(KWO_WINDOW parent, int kind, KWO_ULONG id, int x, int y, int w, int h, KWO_ULONG style) {
  const KWO_WINDOW win = KWO_WinVWindowMake(parent, kind, id, x, y, w, h, style, nullptr);
  // The visible and disabled style bits are also handed over as window state, since creation takes
  // them only as part of the style. A failed creation (0) or a style with neither bit skips the
  // call.
  const KWO_ULONG state = ((style & WTK_WS_VISIBLE) ? KWO_VW_VISIBLE : 0u) | ((style & WTK_WS_DISABLED) ? KWO_VW_DISABLED : 0u);
  if (win && state) KWO_WinVWindowSetState(win, state, 0);
  return win;
}

// Widget offsets and sizes are stored in KWO_INT fields, so out-of-range values saturate: 40000
// becomes 32767 instead of wrapping to a negative size.
KWO_INT clamp16(int64_t v) { return static_cast<KWO_INT>(std::clamp<int64_t>(v, -32768, 32767)); }

// ---- the model's native half, over the grid

TableCtl *ctl_of_ctx(void *ctx) { return TableCtlOf(static_cast<WIDGET_REC *>(ctx)); }

// The ctx of all these callbacks is the table's widget record, put into the model by TableCtlOf.
void op_invalidate(void *ctx) { KWO_WinTableInvalidate(static_cast<WIDGET_REC *>(ctx)); }
void op_layout(void *ctx) { KWO_WinTableLayout(static_cast<WIDGET_REC *>(ctx)); }
void op_set_view(void *ctx, int64_t col, int64_t row) {
  KWO_WinTableSetView(static_cast<WIDGET_REC *>(ctx), static_cast<int>(col), static_cast<int>(row));
}

// The grid's part of an insert: widths move right, new columns get the default width.
void op_insert_cells(void *ctx, int64_t ncols, int64_t at_col, int64_t nrows, int64_t) {
  auto *w = static_cast<WIDGET_REC *>(ctx);
  TableCtl *c = ctl_of_ctx(ctx);
  // Before the grid is made there is nothing to shift: KWO_WinTableRealize builds the widths from
  // the model's counts at that time.
  if (!c || !c->grid_made) return;
  tw::TableModel *t = TableModelOf(w);
  GridModel &g = c->grid;
  // Redraw stays off while the widths and counts are being changed, and goes back on once they
  // agree with the model again.
  g.redraw = 0;
  if (ncols > 0) {
    // A position outside the grid is pulled to its nearest end, which keeps the iterator valid:
    // with 3 columns, inserting at 7 inserts at 3, behind the last one.
    const auto at = static_cast<size_t>(std::clamp<int64_t>(at_col, 0, g.cols));
    g.widths.insert(g.widths.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(ncols),
                    tw::TableDefaultColumnWidth(t));
    g.cols += ncols;
  }
  if (nrows > 0) g.rows += nrows;
  // The counts come from the model, so the model must already hold the inserted columns and rows
  // when this runs. KWO_WinTableInsertCells calls in that order.
  GridSetCounts(&g, t->columns, t->rows, tw::TableDefaultColumnWidth(t));
  g.redraw = 1;
}

// The grid's part of a delete: a running edit is cancelled, widths move left.
void op_delete_cells(void *ctx, int cols, int64_t at_col, int64_t ncols, int rows, int64_t, int64_t) {
  auto *w = static_cast<WIDGET_REC *>(ctx);
  TableCtl *c = ctl_of_ctx(ctx);
  if (!c || !c->grid_made) return;
  tw::TableModel *t = TableModelOf(w);
  // The edit is ended before any column moves, while the cell under the editor still has its old
  // place in the grid.
  TableEditCancel(w);
  GridModel &g = c->grid;
  g.redraw = 0;
  if (cols && ncols > 0 && at_col >= 0 && at_col < g.cols) {
    // The range is cut at the last column so that erase stays inside the vector: with 5 columns,
    // deleting 4 from column 3 removes 2 widths.
    const int64_t n = std::min(ncols, g.cols - at_col);
    g.widths.erase(g.widths.begin() + at_col, g.widths.begin() + at_col + n);
    g.cols -= n;
  }
  (void)rows;
  // Deleted rows reach the grid through t->rows here; the grid has one row height and no list per
  // row that would have to be shifted.
  GridSetCounts(&g, t->columns, t->rows, tw::TableDefaultColumnWidth(t));
  g.redraw = 1;
}

int op_column_width(void *ctx, int64_t col) {
  TableCtl *c = ctl_of_ctx(ctx);
  return c ? GridColumnWidth(&c->grid, col) : 0;
}
void op_set_column_width(void *ctx, int64_t col, int width) {
  if (TableCtl *c = ctl_of_ctx(ctx)) GridSetColumnWidth(&c->grid, col, width);
}
// The row index is ignored because the grid has a single height for all its rows. Without a
// control the answer is 0.
int op_row_height(void *ctx, int64_t) {
  TableCtl *c = ctl_of_ctx(ctx);
  return c ? c->grid.row_height : 0;
}
void op_set_row_height(void *ctx, int height) {
  // Negative heights are stored as 0.
  if (TableCtl *c = ctl_of_ctx(ctx)) c->grid.row_height = std::max(height, 0);
}

void op_queue_event(void *ctx, const tw::TableEventPayload *ev) {
  auto *w = static_cast<WIDGET_REC *>(ctx);
  // A cell click carries the cell, the button fields and the modifiers; the other types that come
  // this way carry the selection rectangle. The names must match the tags of the event's
  // structure, as TableQueueOwnEvent drops a field whose tag it can't find.
  if (ev->type == tw::kTableEventCellClick)
    TableQueueOwnEvent(w, ev->type,
                       {{"COL", ev->col, nullptr}, {"ROW", ev->row, nullptr}, {"PRESS", ev->press, nullptr},
                        {"RELEASE", ev->release, nullptr}, {"MODIFIERS", ev->click_modifiers, nullptr}});
  else
    TableQueueOwnEvent(w, ev->type,
                       {{"SEL_LEFT", ev->sel_left, nullptr}, {"SEL_TOP", ev->sel_top, nullptr},
                        {"SEL_RIGHT", ev->sel_right, nullptr}, {"SEL_BOTTOM", ev->sel_bottom, nullptr},
                        {"MODIFIERS", ev->modifiers, nullptr}});
}

// The dark scheme's colour of a system index (0x00BBGGRR) as red, green, blue.
int op_system_color(void *, int which, uint8_t rgb[3]) {
  // On a 0 answer rgb is left untouched, so the caller must look at the result before using the
  // bytes.
  if (!KWO_DarkModeIsOn()) return 0;
  const uint32_t c = KWO_DarkModeSysColor(which);
  if (c == kwo_wt::kNoColor) return 0;
  // Red sits in the low byte: 0x00302010 gives 0x10, 0x20, 0x30.
  rgb[0] = static_cast<uint8_t>(c), rgb[1] = static_cast<uint8_t>(c >> 8), rgb[2] = static_cast<uint8_t>(c >> 16);
  return 1;
}

// Read from the header's window rather than the model, so it is the width the last layout gave it.
// It is 0 while there is no such window: before realize, with row headers turned off, or when the
// parent has no window.
int op_row_header_width(void *ctx) {
  TableCtl *c = ctl_of_ctx(ctx);
  if (!c || !c->row_header) return 0;
  const KWO_VWINDOW *v = KWO_WinVWindowGet(c->row_header);
  return v ? v->w : 0;
}

// The entries are matched by position, so their order must follow the fields of TableToolkitOps;
// the two slots after the row-height setter are left null. The table is shared by all table
// widgets and holds no state, the widget coming in through ctx.
constexpr tw::TableToolkitOps kOps = {op_invalidate,      op_layout,          op_set_view,    op_insert_cells,
                                      op_delete_cells,    op_column_width,    op_set_column_width,
                                      op_row_height,      op_set_row_height,  nullptr,        nullptr,
                                      op_queue_event,     op_system_color,    op_row_header_width};

// Columns (rows) of a new table and how many of them are visible, from the
// scroll size, the size and the value's extent; limit / unit is what fits.
void fit_counts(int64_t scroll, int64_t size, int64_t value_n, int64_t limit, int64_t unit, int has_value,
                int64_t *count, int64_t *visible) {
  // Example with a value of 100 rows, scroll size 80, no size, limit 1000 and unit 20: n is 80,
  // which needs 1600 pixels, so fit is 50. The total is 100 and 50 are visible. With scroll size 5
  // instead, fit is 5 and 5 are visible.
  const int64_t n = scroll ? scroll : size ? size : value_n;
  // The test for a positive unit also guards the division.
  const int64_t fit = unit > 0 && unit * n > limit ? limit / unit : n;
  // A given size wins. Otherwise a value decides by its extent, even if that is 0; without a value
  // the scroll size counts, and then the default of 6.
  const int64_t total = has_value ? (size > 0 ? size : value_n) : (size > 0 ? size : scroll > 0 ? scroll : 6);
  int64_t vis = total;
  if (scroll > 0 && total > fit) vis = std::min(total, fit);
  // With an explicit size the scroll size is taken as asked and the screen limit is not applied:
  // size 100 with scroll size 10 shows 10, and without a scroll size all 100 count as visible.
  if (size > 0) vis = scroll > 0 ? scroll : size;
  *count = total;
  *visible = std::max<int64_t>(vis, 0);
}

}  // namespace

// The gate for the functions here: a null widget, a widget of another type or one without native
// data gives null, and callers return early on that.
tw::TableModel *TableModelOf(WIDGET_REC *w) {
  return w && w->type == KWO_WIDGET_TABLE && w->native ? w->native->table : nullptr;
}

TableCtl *TableCtlOf(WIDGET_REC *w) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return nullptr;
  // The control is made on first use, and that is also when the model gets its callbacks and the
  // font measures. Code that needs either has to pass through here first, directly or by way of
  // TableCtlLive.
  if (!w->native->table_ctl) {
    // The allocator leaves by longjmp when it fails, so the result needs no null test. Placement
    // new is used because the memory comes from the KWO allocator; TableCtlFree is the
    // counterpart.
    w->native->table_ctl = new (KWO_MemAllocMSG_LONGJMP(sizeof(TableCtl), "table control")) TableCtl{};
    t->ops = &kOps;
    t->ctx = w;
    take_font_metrics(t);
  }
  return w->native->table_ctl;
}

void TableCtlFree(TableCtl *c) {
  if (!c) return;
  // The destructor is run by hand to release the members, such as the width vector, before the raw
  // memory goes back to the allocator it came from. A plain delete would not match that
  // allocation.
  c->~TableCtl();
  KWO_MemFree(c);
}

// Reads the creation keywords from the shared KWO_WidgetKw, so it has to run while that block
// still holds this table's keywords. It leaves the visible counts and scroll-bar flags in the
// control, where KWO_WinTableGeometry, KWO_WinTableRealize and KWO_WinTableLayout pick them up.
void TableCtlAttach(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c) return;
  const WIDGET_KW &kw = KWO_WidgetKw;
  int64_t vc = 0, vr = 0;
  tw::TableDataGetSize(&t->data, &vc, &vr);
  const int has_value = kw.value != nullptr;
  // Columns and rows are fitted to nine tenths of the screen: 1728 pixels on a screen 1920 wide.
  const int64_t S = static_cast<int64_t>(0.9 * metric(KWO_SM_CXSCREEN));
  const int64_t T = static_cast<int64_t>(0.9 * metric(KWO_SM_CYSCREEN));
  int64_t cols = 6, rows = 6;
  fit_counts(kw.x_scroll_size, kw.xsize, vc, S, tw::TableDefaultColumnWidth(t), has_value, &cols, &c->vis_cols);
  fit_counts(kw.y_scroll_size, kw.ysize, vr, T, row_height_of(t), has_value, &rows, &c->vis_rows);
  // Bars are wanted when asked for outright, or when a scroll size shows fewer columns or rows
  // than there are.
  const bool scroll = kw.scroll || (kw.x_scroll_size > 0 && kw.x_scroll_size < cols) ||
                      (kw.y_scroll_size > 0 && kw.y_scroll_size < rows);
  if (scroll) {
    // A scroll size selects the bar of its own direction, so a y scroll size of 10 on 50 rows
    // gives just the vertical bar. Scrolling asked for without either size gives both.
    if (kw.x_scroll_size) c->flags |= kTableHScroll;
    if (kw.y_scroll_size) c->flags |= kTableVScroll;
    if (!kw.x_scroll_size && !kw.y_scroll_size) c->flags |= kTableHScroll | kTableVScroll;
  }
}

void TableQueueOwnEvent(WIDGET_REC *w, int type, std::initializer_list<TableEventField> fields) {
  // All checks come before the event record is made, so an unknown type, an undefined structure or
  // one too long for the payload buffer leaves no half-filled event behind.
  if (type < 0 || type >= static_cast<int>(std::size(kEventNames))) return;
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr(kEventNames[type]);
  if (!def || def->length > KWO_WEV_PAYLOAD_BYTES) return;
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(w);
  ev->kind = KWO_WEV_OWN;
  // Finds the tag by name and writes the value in the tag's own type at its offset, so the caller
  // needs no knowledge of the structure's layout. A name without a tag is skipped, as is a tag of
  // a type not listed.
  auto put = [&](const char *name, int64_t v, const char *s) {
    for (int i = 0; i < def->ntags; ++i) {
      const auto &tag = def->tags[i];
      if (std::strcmp(tag.id->name, name) != 0) continue;
      unsigned char *p = ev->payload.data + tag.offset;
      switch (tag.var.type) {
        case TYP_BYTE: *p = static_cast<unsigned char>(v); break;
        case TYP_INT: { const KWO_INT x = static_cast<KWO_INT>(v); std::memcpy(p, &x, sizeof x); break; }
        case TYP_LONG: { const KWO_LONG x = static_cast<KWO_LONG>(v); std::memcpy(p, &x, sizeof x); break; }
        // The string goes through KWO_StrStore because the payload holds a string descriptor, not
        // characters; a null text is stored as an empty string.
        case TYP_STRING: KWO_StrStore(reinterpret_cast<KWO_STRING *>(p), s ? s : ""); break;
        default: break;
      }
      return;
    }
  };
  put("TYPE", type, nullptr);
  for (const TableEventField &f : fields) put(f.name, f.value, f.text);
}

void TableRepaintAll(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  if (!c || !c->grid_made) return;
  // The repaint counter moves only while redraw is on, but the window is damaged either way. A
  // table made without a parent window still counts.
  c->grid.repaints += c->grid.redraw ? 1 : 0;
  if (c->grid_window) KWO_WinVWindowDamage(c->grid_window, 0, 0, c->grid.width, c->grid.height);
}

TableCtl *TableCtlLive(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  if (!c) return nullptr;
  // A widget that is already realized but has no grid yet gets one here, so callers can treat null
  // as "not realized yet" and fall back to changing the model alone.
  if (!c->grid_made && (w->state & KWO_WSTATE_REALIZED)) KWO_WinTableRealize(w);
  return c->grid_made ? c : nullptr;
}

}  // namespace kwo_wtk

using namespace kwo_wtk;

extern "C" {

KWO_EXPORT void KWO_WinTableRealize(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  if (!c || c->grid_made) return;
  tw::TableModel *t = TableModelOf(w);
  // This must come before grid_made is set, and before the column widths are freed below: the
  // geometry works out a natural size only while there is no grid, and it reads those widths.
  if (!w->xsize || !w->ysize) KWO_WinTableGeometry(w);
  GridModel &g = c->grid;
  const int hdr_w = row_header_estimate(t), rh = row_height_of(t);
  g.rows = 0;
  g.cols = 0;
  g.widths.clear();
  GridSetCounts(&g, t->columns, t->rows, hdr_w);
  // Widths asked for before realize go to the grid; the array is the grid's now.
  if (t->col_widths && (t->col_widths->flags & VAR_ARRAY)) {
    const auto *cw = reinterpret_cast<const KWO_INT *>(t->col_widths->value.arr->data);
    // Copies as many widths as both sides have: 5 widths for 3 columns use the first 3, while 2
    // widths leave the third column at the default.
    for (KWO_MEMINT i = 0; i < t->col_widths->value.arr->n_elts && i < g.cols; ++i) g.widths[i] = cw[i];
  }
  tw::table_detail::free_owned_var(&t->col_widths);
  g.row_height = rh;
  g.resizeable = (t->table_flags & tw::kTableResizeableColumns) ? 1 : 0;
  // The windows, when the parent has a window to hold them.
  KWO_WINDOW parent = w->parent ? w->parent->inner_window : 0;
  // Without a parent window no windows are made, yet the grid model is still completed below, so
  // sizes, views and widths keep working.
  if (parent) {
    KWO_ULONG style = WTK_CHILD_STYLE | WTK_WS_CLIPCHILDREN | (framed(w) ? WTK_WS_BORDER : 0) |
                      ((t->table_flags & tw::kTableCreatedInsensitive) ? WTK_WS_DISABLED : 0);
    c->frame = make_window(parent, KWO_VW_CONTROL, w->id, w->xoffset, w->yoffset, w->xsize, w->ysize, style);
    KWO_ULONG gstyle = WTK_CHILD_STYLE | WTK_WS_CLIPCHILDREN | ((c->flags & kTableHScroll) ? WTK_WS_HSCROLL : 0) |
                       ((c->flags & kTableVScroll) ? WTK_WS_VSCROLL : 0);
    // The grid and headers are children of the frame and start at a nominal 10 by 10;
    // KWO_WinTableLayout below gives them their real places.
    c->grid_window = make_window(c->frame, KWO_VW_GRID, w->id, 0, 0, 10, 10, gstyle);
    if (has_col_headers(t))
      c->col_header = make_window(c->frame, KWO_VW_GRID, w->id, 0, 0, 10, 10, 0x56800030u);
    if (has_row_headers(t))
      c->row_header = make_window(c->frame, KWO_VW_GRID, w->id, 0, 0, 10, 10, 0x56800070u);
    w->main_window = c->frame;
    w->inner_window = c->grid_window;
  }
  // Set before the layout and the view, because KWO_WinTableSetView goes through TableCtlLive,
  // which would otherwise call this function again.
  c->grid_made = 1;
  t->realized = 1;
  KWO_WinTableLayout(w);
  // A view asked for before realize is the first one shown.
  if (c->view_stored) {
    // Cleared first so that the stored view is applied once; with the grid made,
    // KWO_WinTableSetView now moves the grid instead of storing.
    c->view_stored = 0;
    KWO_WinTableSetView(w, static_cast<int>(c->view_col), static_cast<int>(c->view_row));
  }
}

KWO_EXPORT void KWO_WinTableGetView(WIDGET_REC *w, int *col, int *row) {
  // The answer is the grid's top left cell, and column 0, row 0 while there is no grid.
  TableCtl *c = TableCtlLive(w);
  *col = c ? static_cast<int>(c->grid.left_col) : 0;
  *row = c ? static_cast<int>(c->grid.top_row) : 0;
}

KWO_EXPORT int KWO_WinTableGetColumnWidth(WIDGET_REC *w, int col) {
  // Called for its effect, not its result: it installs the model's callbacks and makes a due grid,
  // so that the model can ask the grid for the width.
  TableCtlLive(w);
  tw::TableModel *t = TableModelOf(w);
  return t ? tw::TableGetColumnWidth(t, col) : 0;
}

KWO_EXPORT int KWO_WinTableGetRowHeight(WIDGET_REC *w, int row) {
  TableCtlLive(w);
  tw::TableModel *t = TableModelOf(w);
  return t ? tw::TableGetRowHeight(t, row) : 0;
}

KWO_EXPORT int KWO_WinTableUpdateLabels(WIDGET_REC *w) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return 0;
  const WIDGET_KW &kw = KWO_WidgetKw;
  // The flag tells that the keyword was given at all; without it the option keeps its setting. The
  // bit is kept in both the model and the widget record, and the two must change together.
  if (kw.table_flags & tw::kTableAllEventsChanged) {
    if (kw.all_events) t->options |= tw::kTableOptAllEvents, w->options |= tw::kTableOptAllEvents;
    else t->options &= ~tw::kTableOptAllEvents, w->options &= ~tw::kTableOptAllEvents;
  }
  TableRepaintAll(w);
  return 1;
}

KWO_EXPORT void KWO_WinTableSetView(WIDGET_REC *w, int col, int row) {
  TableCtl *c = TableCtlLive(w);
  if (!c) {
    // Without a grid the view is remembered for KWO_WinTableRealize, with negative values raised
    // to 0. A widget that is no table falls through and does nothing.
    if ((c = TableCtlOf(w))) {
      c->view_col = std::max(col, 0);
      c->view_row = std::max(row, 0);
      c->view_stored = 1;
    }
    return;
  }
  // Both directions are moved with redraw off, so the change is shown and counted as one repaint
  // rather than one for each direction.
  c->grid.redraw = 0;
  GridSetLeftColumn(&c->grid, col);
  GridSetTopRow(&c->grid, row);
  c->grid.redraw = 1;
  TableRepaintAll(w);
}

KWO_EXPORT void KWO_WinTableRedrawCells(WIDGET_REC *w, const KWO_LONG *rect, int reset) {
  TableCtl *c = TableCtlLive(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c || !t) return;
  // The rectangle is left, top, right, bottom with both ends included, cut to the grid. On a grid
  // of 4 columns and 3 rows, (2, 1, 9, 9) repaints columns 2 to 3 of rows 1 to 2; on an empty grid
  // the upper ends are -1 and the loops don't run.
  const int64_t l = std::max<int64_t>(rect[0], 0), tp = std::max<int64_t>(rect[1], 0);
  const int64_t r = std::min<int64_t>(rect[2], c->grid.cols - 1), b = std::min<int64_t>(rect[3], c->grid.rows - 1);
  for (int64_t y = tp; y <= b; ++y)
    for (int64_t x = l; x <= r; ++x) GridRepaintCell(&c->grid, x, y);
  (void)reset;
}

// Repaints an area of the selection and, with reset, empties it.
static void redraw_area(WIDGET_REC *w, tw::TableArea &a, int reset) {
  // An empty area has -1 as its right and bottom and is not repainted. Left and top are capped so
  // that they fit a KWO_LONG.
  if (a.right >= 0 && a.bottom >= 0) {
    const KWO_LONG rect[4] = {static_cast<KWO_LONG>(std::min<int64_t>(a.left, INT32_MAX)),
                              static_cast<KWO_LONG>(std::min<int64_t>(a.top, INT32_MAX)),
                              static_cast<KWO_LONG>(a.right), static_cast<KWO_LONG>(a.bottom)};
    KWO_WinTableRedrawCells(w, rect, reset);
  }
  if (reset) a = tw::TableArea{tw::kTableAreaEmpty, tw::kTableAreaEmpty, -1, -1};
}

KWO_EXPORT void KWO_WinTableReplaceSelection(WIDGET_REC *w, KWO_VARIABLE *sel) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return;
  // The old area is repainted and emptied before the new value is set, so cells that leave the
  // selection are redrawn as well as those that join it.
  tw::TableSelectionClear(&t->sel);
  redraw_area(w, t->sel.old_area, 1);
  tw::TableSetSelectionValue(t, sel);
  redraw_area(w, t->sel.new_area, 0);
}

KWO_EXPORT void KWO_WinTableResize(WIDGET_REC *w, int cgiven, int cols, int rgiven, int rows) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return;
  TableCtl *c = TableCtlLive(w);
  // Taken before the model changes, since new columns copy the width of the last old one. Going
  // from 4 to 6 columns with a last width of 90 gives columns 4 and 5 a width of 90.
  const int old_last = c && c->grid.cols ? GridColumnWidth(&c->grid, c->grid.cols - 1) : 0;
  const int64_t old_cols = t->columns;
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  // Growing goes through the model's insert (the value stays as it was);
  // shrinking drops the attributes and labels from the new count on.
  if (cgiven && cols > t->columns) tw::TableModelInsertCells(t, cols - t->columns, t->columns, 0, 0);
  else if (cgiven && cols < t->columns) tw::TableModelDeleteCells(t, 1, cols, t->columns - cols, 0, 0, 0);
  if (rgiven && rows > t->rows) tw::TableModelInsertCells(t, 0, 0, rows - t->rows, t->rows);
  else if (rgiven && rows < t->rows) tw::TableModelDeleteCells(t, 0, 0, 0, 1, rows, t->rows - rows);
  // Before realize the model's new counts are enough, as the grid is built from them later.
  if (!c) return;
  GridSetCounts(&c->grid, t->columns, t->rows, old_last);
  for (int64_t i = old_cols; i < t->columns; ++i) GridSetColumnWidth(&c->grid, i, old_last);
  TableRepaintAll(w);
}

KWO_EXPORT void KWO_WinTableDeleteCells(WIDGET_REC *w, int cols, int at_col, int ncols, int rows, int at_row,
                                        int nrows) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return;
  TableCtlLive(w);
  // The grid is changed only if the model's counts did change. Otherwise its widths would be
  // erased for columns that the model still has.
  const int64_t before_c = t->columns, before_r = t->rows;
  tw::TableValueDeleteLines(&t->data, cols, at_col, ncols, rows, at_row, nrows);
  tw::TableModelDeleteCells(t, cols, at_col, ncols, rows, at_row, nrows);
  if (t->columns != before_c || t->rows != before_r) op_delete_cells(w, cols, at_col, ncols, rows, at_row, nrows);
}

KWO_EXPORT void KWO_WinTableInsertCells(WIDGET_REC *w, int ncols, int at_col, int nrows, int at_row) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return;
  TableCtlLive(w);
  // The value's lines are inserted first, then the model's attributes, and the grid comes last
  // because op_insert_cells reads the model's new counts.
  tw::TableValueInsertLines(&t->data, ncols > 0, at_col, ncols, nrows > 0, at_row, nrows);
  const WIDGET_KW &kw = KWO_WidgetKw;
  // The new cells' colours, editability and font come from the keywords of the current call.
  const tw::TableAttrKw attr{kw.table_fg, kw.table_bg, kw.table_editable, kw.font_var};
  tw::TableModelInsertCells(t, ncols, at_col, nrows, at_row, &attr);
  op_insert_cells(w, ncols, at_col, nrows, at_row);
}

KWO_EXPORT void KWO_WinTableSetValue(WIDGET_REC *w, KWO_VARIABLE *v, KWO_VARIABLE *sel) {
  tw::TableModel *t = TableModelOf(w);
  if (!t) return;
  // In disjoint mode the selection is a list of single cells, so the value goes cell by cell;
  // without a selection, or in normal mode, it is set as a rectangle.
  if ((t->options & tw::kTableOptDisjoint) && sel) tw::TableSetValueCells(t, v, sel);
  else tw::TableSetValueRect(t, v, sel);
  if (TableCtlLive(w)) {
    // A running edit is dropped because the cell below it may have just received another value.
    TableEditCancel(w);
    TableRepaintAll(w);
  }
}

KWO_EXPORT void KWO_WinTableSetColumnWidth(WIDGET_REC *w, int col, int width) {
  // Makes a due grid first, so that the new width reaches it through the model's callback.
  TableCtlLive(w);
  if (tw::TableModel *t = TableModelOf(w)) tw::TableSetColumnWidth(t, col, width);
}

KWO_EXPORT void KWO_WinTableSetRowHeight(WIDGET_REC *w, int row, int height) {
  TableCtlLive(w);
  if (tw::TableModel *t = TableModelOf(w)) tw::TableSetRowHeight(t, row, height);
}

KWO_EXPORT void KWO_WinTableInvalidate(WIDGET_REC *w) {
  if (TableCtlLive(w)) TableRepaintAll(w);
}

KWO_EXPORT void KWO_WinTableLayout(WIDGET_REC *w) {
  // Uses TableCtlOf rather than TableCtlLive, so a layout does not itself bring about the realize;
  // windows that don't exist yet are skipped below.
  TableCtl *c = TableCtlOf(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c || !t) return;
  const int bx = metric(KWO_SM_CXBORDER), by = metric(KWO_SM_CYBORDER);
  // H and W are the header sizes, 0 when a header is turned off. Their fallbacks must stay the
  // same as in KWO_WinTableGeometry, or a table sized there would not show its visible columns and
  // rows whole.
  const int H = has_col_headers(t) ? (t->col_header_height ? t->col_header_height : t->line_height) : 0;
  const int W = has_row_headers(t)
                    ? (t->row_header_width ? t->row_header_width
                                           : (label_width(t) ? label_width(t) : tw::TableDefaultColumnWidth(t)))
                    : 0;
  const WIDGET_NATIVE *n = w->native;
  // A given screen size wins over the widget's computed size.
  const int ow = std::max(n->scr_xsize > 0 ? static_cast<int>(n->scr_xsize) : w->xsize, 0);
  const int oh = std::max(n->scr_ysize > 0 ? static_cast<int>(n->scr_ysize) : w->ysize, 0);
  const int g = oh - H - ((c->flags & kTableHScroll) ? metric(KWO_SM_CYHSCROLL) : 0);
  // The column header stops short of the vertical bar. With a width of 400, W of 60 and a bar 17
  // wide, k is 400 - 60 - 18 = 322.
  const int k = ow - W - ((c->flags & kTableVScroll) ? metric(KWO_SM_CXVSCROLL) + 1 : 0);
  // The grid window keeps its scroll bars inside, so only headers and borders are taken off: 400
  // wide, W of 60, a frame and borders of 1 give 400 - 62 - 2 = 336.
  const int gw = ow - (has_row_headers(t) ? 2 * bx + W : 0) - (framed(w) ? 2 * bx : 0);
  const int gh = oh - (has_col_headers(t) ? 2 * by + H : 0) - (framed(w) ? 2 * by : 0);
  c->grid.width = std::max(gw, 0);
  c->grid.height = std::max(gh, 0);
  // Each header starts one pixel early and is one pixel longer, so that its edge overlaps the
  // neighbouring one at the corner.
  if (c->col_header) KWO_WinVWindowMove(c->col_header, W - 1, 0, k + 1, H);
  if (c->row_header) KWO_WinVWindowMove(c->row_header, 0, H - 1, W, g + 1);
  if (c->frame) KWO_WinVWindowMove(c->frame, w->xoffset, w->yoffset, ow, oh);
  if (c->grid_window) KWO_WinVWindowMove(c->grid_window, W, H, c->grid.width, c->grid.height);
}

KWO_EXPORT void KWO_WinTableGeometry(WIDGET_REC *w) {
  TableCtl *c = TableCtlOf(w);
  tw::TableModel *t = TableModelOf(w);
  if (!c || !t) return;
  const WIDGET_NATIVE *n = w->native;
  // A negative requested offset means none was asked for, and the current one stays.
  if (w->req_xoffset >= 0) w->xoffset = clamp16(w->req_xoffset);
  if (w->req_yoffset >= 0) w->yoffset = clamp16(w->req_yoffset);
  const bool given_w = n->scr_xsize > 0, given_h = n->scr_ysize > 0;
  // Once the grid exists, only sizes given explicitly are taken over; the natural size is not
  // worked out again from columns and rows.
  if (c->grid_made) {
    if (given_w) w->xsize = clamp16(n->scr_xsize);
    if (given_h) w->ysize = clamp16(n->scr_ysize);
    return;
  }
  const int bx = metric(KWO_SM_CXBORDER), by = metric(KWO_SM_CYBORDER);
  const int est = row_header_estimate(t), rh = row_height_of(t);
  int64_t cw2 = 0;
  if (t->col_widths && (t->col_widths->flags & VAR_ARRAY)) {
    const auto *cw = reinterpret_cast<const KWO_INT *>(t->col_widths->value.arr->data);
    // Sums the widths of the visible columns, at least one and at most as many as the array has: 3
    // visible out of 50, 60, 70, 80 give 180.
    const int64_t m = std::clamp<int64_t>(c->vis_cols, 1, t->col_widths->value.arr->n_elts);
    for (int64_t i = 0; i < m; ++i) cw2 += cw[i];
  } else {
    cw2 = c->vis_cols * est;
  }
  int64_t width, height;
  if (given_w) {
    width = n->scr_xsize;
    // A given width too small for the visible columns turns the horizontal bar on. The width is
    // settled before the height because that bar adds to a computed height below.
    if (width < cw2) c->flags |= kTableHScroll;
  } else {
    // The headers take what the layout gives them, borders included, so
    // that the grid holds the visible columns and rows whole.
    width = cw2 + ((c->flags & kTableVScroll) ? metric(KWO_SM_CXVSCROLL) : 0) +
            (has_row_headers(t) ? (t->row_header_width ? t->row_header_width : est) + 2 * bx : 0) +
            (framed(w) ? 2 * bx : 0);
  }
  if (given_h) {
    height = n->scr_ysize;
    if (height < c->vis_rows * rh) c->flags |= kTableVScroll;
  } else {
    // For example, 10 rows of 16, a bar of 17, a header of 16 with borders of 1 and a frame give
    // 160 + 17 + 18 + 2 = 197.
    height = c->vis_rows * rh + ((c->flags & kTableHScroll) ? metric(KWO_SM_CYHSCROLL) : 0) +
             (has_col_headers(t) ? (t->col_header_height ? t->col_header_height : t->line_height) + 2 * by : 0) +
             (framed(w) ? 2 * by : 0);
  }
  w->xsize = clamp16(width);
  w->ysize = clamp16(height);
}

}  // extern "C"
