// What the screen needs of a property sheet: the texts and choices of its
// cells, their measured widths, the name column's fit and the sheet's
// natural size. Measured in the sheet font; nothing here changes a cell.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "kwo/ograph.h"
#include "widgets/propsheet.h"
#include "wintoolkit/wtk_native.h"
#include "widgets/widget_int.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/vwindows.h"

namespace kwo_ps {

namespace {

// A symbol's number is its place here: 0 is "No symbol", 3 is "Period". CellText, SymbolName and
// CellChoices rely on that order, and the count 27 is repeated in the latter two.
const char *const kSymbols[27] = {
    "No symbol",      "Plus sign",       "Asterisk",      "Period",         "Diamond",      "Triangle",
    "Square",         "X",               "Right arrowhead", "Left arrowhead", "Triangle Down", "Triangle Left",
    "Triangle Right", "Tri Up",          "Tri Down",      "Tri Left",       "Tri Right",    "Thin Diamond",
    "Pentagon",       "Hexagon1",        "Hexagon2",      "Vertical Line",  "Horizontal Line", "Star",
    "Circle",         "Pin",             "Pushpin"};

// Indexed by the cell's line style, 0 to 6. CellText and CellChoices repeat the count 7, so a
// change of length must reach them too.
const char *const kLineStyles[7] = {"Solid", "Dotted", "Dashed", "Dash dot", "Dash dot dot dot", "Long dash",
                                    "No line"};

int text_width(const std::string &t) {
  return KWO_WinTextWidth(nullptr, t.c_str(), static_cast<KWO_MEMINT>(t.size()));
}

// The limit n counts bytes of the string, not displayed characters.
std::string cut(const std::string &t, size_t n) { return t.size() > n ? t.substr(0, n) : t; }

constexpr int kCellMargin = 2;
constexpr KWO_ULONG kSunkenFrame = 0x10000;  // SUNKEN_FRAME among the creation flags

// Zero means there is no top header; PixelsToCells uses the result as that yes or no as well as a
// height.
int header_height(WIDGET_REC *w) { return w && w->native && w->native->top_header ? RowHeight() : 0; }

// The natural name column and value width: the names with their edges, and
// four rows' height raised to the widest label and value of the first three
// components.
void natural_width(WIDGET_REC *w, int *names, int *values) {
  const std::vector<Component> *comps = Components(w);
  // Starting from a positive width also makes the -1 that CellWidth returns for unmeasured kinds
  // harmless in the maximum below.
  int v = 4 * RowHeight();
  if (comps)
    for (size_t k = 0; k < comps->size() && k < 3; ++k) {
      v = std::max(v, text_width(ComponentName(w, k)) + 2 * KWO_WinSystemMetric(KWO_SM_CXBORDER));
      for (const Cell &c : (*comps)[k].cells) v = std::max(v, CellWidth(c));
    }
  *names = MaxNameWidth(w) + 2 * KWO_WinSystemMetric(KWO_SM_CXEDGE) + 4;
  *values = v;
}

}  // namespace

// Numbers outside 0 to 26 are answered with "Error" instead of reading past the table.
const char *SymbolName(int n) { return n >= 0 && n < 27 ? kSymbols[n] : "Error"; }

// What the cell's editor shows: nothing while the value is undefined, and
// numbers as the number editor writes them.
std::string CellText(const Cell &c) {
  // This test comes first because an undefined cell may still carry an old value, which must not
  // be shown.
  if (c.flags & itPropUndefined) return std::string();
  if (IsNumberKind(c.kind)) return EditorNumberText(c);
  char buf[64];
  switch (c.kind) {
    case kString:
    case kUserdef: return c.text;
    case kEnumlist:
    case kBoolean:
      // A selection outside the items, such as -1 for none, shows as empty text.
      return c.selected >= 0 && static_cast<size_t>(c.selected) < c.items.size() ? c.items[static_cast<size_t>(c.selected)]
                                                                                 : std::string();
    case kColor:
      // Red is in the lowest byte, then green, then blue: an index of 0x0000FF reads "(255,0,0)".
      std::snprintf(buf, sizeof buf, "(%d,%d,%d)", c.index & 0xFF, (c.index >> 8) & 0xFF, (c.index >> 16) & 0xFF);
      return buf;
    case kLinestyle: return c.index >= 0 && c.index < 7 ? kLineStyles[c.index] : std::string();
    case kThickness: std::snprintf(buf, sizeof buf, "%d", c.index); return buf;
    case kSymbol: return SymbolName(c.index);
    case kFillpattern: return std::string();  // shown as the pattern's picture
    default: std::snprintf(buf, sizeof buf, "%d", c.index); return buf;
  }
}

// The choices a list-like editor offers, in item order, and the item that
// shows the cell's value (-1 none). Thicknesses run 1 to 10.
std::vector<std::string> CellChoices(const Cell &c, int *current) {
  std::vector<std::string> out;
  int cur = -1;
  switch (c.kind) {
    case kEnumlist:
    case kBoolean: out = c.items, cur = c.selected; break;
    case kLinestyle: out.assign(kLineStyles, kLineStyles + 7), cur = c.index; break;
    case kThickness:
      for (int i = 1; i <= 10; ++i) out.push_back(std::to_string(i));
      // Item 0 is thickness 1, so thickness 5 is item 4. KWO_WinPropSheetEditorInfo reports the
      // same shift in choice_base.
      cur = c.index - 1;
      break;
    case kSymbol: out.assign(kSymbols, kSymbols + 27), cur = c.index; break;
    default: break;
  }
  // Values the list doesn't hold are brought to -1 here for all kinds: thickness 0 is already -1,
  // and thickness 12 would be item 11 of a list of ten.
  if (cur < 0 || static_cast<size_t>(cur) >= out.size()) cur = -1;
  if (current) *current = cur;
  return out;
}

// Long strings count with their first 25 bytes, so one long text can't stretch the value column.
// Kinds without a measure give -1, which callers must be ready for.
int CellWidth(const Cell &c) {
  switch (c.kind) {
    case kString: return text_width(cut(c.text, 25));
    case kUserdef: return text_width(c.text.empty() ? "012345678901234" : cut(c.text, 25));
    case kEnumlist:
    case kBoolean: {
      int wmax = 0;
      // Every choice is measured, not just the selected one, so the width doesn't depend on the
      // current choice.
      for (const std::string &i : c.items) wmax = std::max(wmax, text_width(i));
      return wmax + text_width("W");
    }
    case kNumber:
    case kNumberGivenStep:
    // A fixed sample stands for the number, so the width stays the same whatever the value.
    case kNumberDefaultStep: return text_width("-8888888888.");
    case kLinestyle: return text_width("No line");
    case kThickness: return text_width("10 -----");
    case kSymbol: {
      int wmax = 0;
      for (const char *s : kSymbols) wmax = std::max(wmax, text_width(s));
      return wmax + kCellMargin;
    }
    case kColor: return text_width("[888,888,888]") + 2 * kCellMargin;
    default: return -1;
  }
}

int RowHeight() {
  int size[2] = {0, 0};
  KWO_WinTextExtentSize(nullptr, "W", 1, size);
  // The result is at least 5 even if the measurement leaves the size at zero, so the layout code
  // can divide by it.
  return std::max(size[1], 1) + 4;
}

int MaxNameWidth(WIDGET_REC *w) {
  const std::vector<Component> *comps = Components(w);
  int wmax = 0;
  if (comps && !comps->empty())
    for (const Cell &c : (*comps)[0].cells)
      if (c.row & 0x1) wmax = std::max(wmax, text_width(c.name));
  // The width of a "W" is added even when no name counted, so the result isn't zero for a sheet
  // without components.
  return wmax + text_width("W");
}

// The identifier is compared without regard to case, and with several matches the last one
// decides, as the loop runs on. An empty name or an index past the end falls back to a number from
// one: k = 0 gives "Component 1".
std::string ComponentName(WIDGET_REC *w, size_t k) {
  const std::vector<Component> *comps = Components(w);
  std::string name;
  if (comps && k < comps->size())
    for (const Cell &c : (*comps)[k].cells)
      if (strcasecmp(c.identifier.c_str(), "NAME") == 0) name = c.text;
  if (name.empty()) name = "Component " + std::to_string(k + 1);
  return cut(name, 128);
}

// The sunken frame takes precedence over the widget's own frame value, which counts only for frame
// kind 1 and not below zero.
int FrameWidth(WIDGET_REC *w) {
  const WIDGET_NATIVE *n = w ? w->native : nullptr;
  if (!n) return 0;
  if (n->creation_flags & kSunkenFrame) return KWO_WinSystemMetric(KWO_SM_CXEDGE);
  return n->frame_kind == 1 ? static_cast<int>(std::max<KWO_LONG>(n->frame, 0)) : 0;
}

// The part of a plain frame beyond its border line: a frame of 5 with a border of 1 leaves 4.
// Relayout puts the border in the view's origin and this remainder inside it, so the two must not
// both include the border.
int FrameInset(WIDGET_REC *w) {
  const WIDGET_NATIVE *n = w ? w->native : nullptr;
  if (!n || (n->creation_flags & kSunkenFrame) || n->frame_kind != 1) return 0;
  return std::max(FrameWidth(w) - KWO_WinSystemMetric(KWO_SM_CXBORDER), 0);
}

// The minimum of 1 protects the division in PixelsToCells.
int AverageCharWidth() { return std::max(text_width("dog") / 3, 1); }

// Width and height are both input and output: each grows by a scroll bar's thickness when that bar
// is needed. A sheet without components leaves them unchanged.
void ScrollRoom(WIDGET_REC *w, int c, int name_w, long *width, long *height) {
  const std::vector<Component> *comps = Components(w);
  if (!comps || comps->empty()) return;
  const long cols = static_cast<long>(comps->size()), rows = ShownRows(w);
  const int f = FrameWidth(w), inset = FrameInset(w), r = RowHeight(), hh = header_height(w);
  const int vs = KWO_WinSystemMetric(KWO_SM_CXVSCROLL), hs = KWO_WinSystemMetric(KWO_SM_CYHSCROLL);
  const long wp = *width - 2 * f, hp = *height - 2 * f;
  const long w1 = wp - name_w - inset, h1 = hp - 2 * inset - hh;
  // Columns of unknown width (c < 0) never all fit: an XSIZE sheet of two
  // or more components always has room for the horizontal bar, even when
  // the name column takes more than its width.
  const long c0 = c > 0 ? w1 / c : 0, cv = c > 0 ? (w1 - vs) / c : 0, r0 = h1 / r, rh = (h1 - hs) / r;
  // Each bar takes room from the other direction, so the need for one can create the need for the
  // other. The first guess at the vertical bar already allows for a horizontal one when the
  // columns don't fit; the next lines then correct each answer by the other.
  bool v = (c0 < cols ? rh : r0) < rows;
  bool hz = (v ? cv : c0) < cols;
  if (hz) v = rh < rows;
  if (v) hz = cv < cols;
  // A single component gets no horizontal bar, however narrow the sheet.
  if (cols != 1 && hz) *height += hs;
  if (v) *width += vs;
}

// Each direction is settled separately, in this order: a size requested in pixels, one requested
// in cells, the present size of a realized sheet, and last the natural size. Sizes from cells and
// natural sizes are then enlarged for scroll bars; the other two are taken as they are.
void SheetSize(WIDGET_REC *w, long *width, long *height) {
  Scroll *sc = ScrollOf(w);
  const std::vector<Component> *comps = Components(w);
  const bool realized = (w->state & KWO_WSTATE_REALIZED) != 0;
  const int f = FrameWidth(w), r = RowHeight(), hh = header_height(w);
  // Without scroll state, 100 pixels stand for both the name column and a value column.
  int name = sc ? sc->name_w : 100, c = sc ? sc->min_value_w : 100;
  bool adjust_w = false, adjust_h = false;
  long x = 0, y = 0;
  if (w->req_scr_xsize > 0) {
    x = w->req_scr_xsize;
  } else if (w->req_xsize > 0) {
    // The request counts average characters: 40 of them at 7 pixels with a frame of 2 make 284.
    // The column width is then passed on as unknown.
    x = static_cast<long>(w->req_xsize) * AverageCharWidth() + 2 * f;
    adjust_w = true, c = -1;
  } else if (realized && w->xsize > 0) {
    x = w->xsize;
  } else {
    int names = 0, values = 0;
    natural_width(w, &names, &values);
    x = names + values + 2 * f;
    // The natural value width is kept in the scroll state, where Relayout later reads it as the
    // smallest column width.
    if (sc) sc->min_value_w = values;
    adjust_w = true, c = values, name = names;
  }
  if (w->req_scr_ysize > 0) {
    y = w->req_scr_ysize;
  } else if (w->req_ysize > 0) {
    y = static_cast<long>(w->req_ysize) * r + 2 * f + hh;
    adjust_h = true;
  } else if (realized && w->ysize > 0) {
    y = w->ysize;
  } else if (comps && !comps->empty()) {
    // At most ten rows count toward the natural height; a longer sheet scrolls.
    y = hh + std::min(ShownRows(w), 10L) * r + 2 * f;
    adjust_h = true;
  } else {
    y = hh + r;
    adjust_h = true;
  }
  if (adjust_w || adjust_h) {
    // The frame, the name column and the header are taken off here and put back below, so that the
    // net change is just the bars. Both directions are passed even if one is fixed, because each
    // bar's need depends on both.
    long aw = x - 2 * f - name, ah = y - hh - 2 * f;
    ScrollRoom(w, c, name, &aw, &ah);
    if (adjust_w) x = aw + 2 * f + name;
    if (adjust_h) y = ah + 2 * f + hh;
  }
  *width = x, *height = y;
}

// Turns pixels back into the units of the requested sizes: 284 pixels with a frame of 2 and
// characters of 7 give 280 / 7 = 40 columns. Partial cells are dropped, and a top header costs one
// row.
void PixelsToCells(WIDGET_REC *w, float width, float height, float *columns, float *rows) {
  const float a = static_cast<float>(2 * FrameWidth(w));
  const bool shown = (w->state & KWO_WSTATE_REALIZED) && w->main_window;
  // Asking for the view lays the sheet out again, which also updates the stored name width and
  // scroll position.
  const View v = shown ? WindowView(w) : View{};
  const float vs = v.vbar ? static_cast<float>(KWO_WinSystemMetric(KWO_SM_CXVSCROLL)) : 0.f;
  const float hs = v.hbar ? static_cast<float>(KWO_WinSystemMetric(KWO_SM_CYHSCROLL)) : 0.f;
  *columns = std::floor((width - a - vs) / static_cast<float>(AverageCharWidth()));
  *rows = std::floor((height - a - hs) / static_cast<float>(RowHeight())) - (header_height(w) ? 1.f : 0.f);
}

// A dragged width of 0 or more wins over the fit. Otherwise the names get their fit if at least
// 100 pixels remain for the values: at 300 wide, a fit of 220 would leave 80, so the column takes
// 150.
int NameColumnWidth(int width, int fit, int dragged) {
  if (dragged >= 0) return DividerDragWidth(dragged, width);
  return width - fit < 100 ? width / 2 : fit;
}

// A negative width is raised to zero so that std::clamp gets its bounds in order.
int DividerDragWidth(int x, int width) { return std::clamp(x, 0, std::max(width, 0)); }

// The reach is 5 pixels to either side: a divider at 120 answers from 115 to 125. It can be
// grabbed only within the header, so a sheet without one has no divider to drag.
bool OverDivider(int x, int y, int name_w, int header_bottom, bool top_header) {
  return top_header && std::abs(x - name_w) <= 5 && y < header_bottom;
}

// Works from the outside in: frame, name column, header, then the grid and its bars. Besides
// returning the view it stores the name width and the corrected scroll position, so a call is not
// a pure query.
View Relayout(WIDGET_REC *w, int width, int height) {
  View v;
  Scroll *sc = ScrollOf(w);
  const std::vector<Component> *comps = Components(w);
  const WIDGET_NATIVE *n = w->native;
  // The container's client: the frame is drawn inside the window.
  if (n && (n->creation_flags & kSunkenFrame)) v.origin = KWO_WinSystemMetric(KWO_SM_CXEDGE);
  else if (n && n->frame_kind == 1) v.origin = KWO_WinSystemMetric(KWO_SM_CXBORDER);
  // From here on sizes are relative to the inside of the border; the origin is added again where
  // grid positions are given in window coordinates.
  width -= 2 * v.origin, height -= 2 * v.origin;
  const int inset = FrameInset(w);
  const int vs = KWO_WinSystemMetric(KWO_SM_CXVSCROLL), hs = KWO_WinSystemMetric(KWO_SM_CYHSCROLL);
  v.row_h = RowHeight();
  v.header_h = header_height(w);
  const int fit = KWO_WinSystemMetric(KWO_SM_CXEDGE) + MaxNameWidth(w);
  v.name_w = NameColumnWidth(width, fit, sc ? sc->dragged_name_w : -1);
  if (sc) sc->name_w = v.name_w;
  v.cols = comps ? static_cast<long>(comps->size()) : 0;
  v.rows = ShownRows(w);
  // Both are at least 1 because they divide the grid below.
  const long colw = std::max(sc ? sc->min_value_w : 100, 1), r = std::max(v.row_h, 1);
  const int y = inset + v.header_h;
  v.grid_x = v.origin + v.name_w, v.grid_y = v.origin + y;
  v.grid_w = std::max(width - inset - v.name_w, 0), v.grid_h = std::max(height - inset - y, 0);
  long cw = v.grid_w, ch = v.grid_h;
  const long c0 = cw / colw, cv = (cw - vs) / colw, r0 = ch / r, rh = (ch - hs) / r;
  // Example: a 310 x 200 grid, columns of 100, rows of 20, bars of 17, 3 columns and 12 rows. All
  // 3 columns fit at first, but 12 rows don't fit in 10, so a vertical bar appears; 293 pixels
  // then hold 2 columns, which brings the horizontal bar and leaves 9 rows.
  bool vert = (c0 < v.cols ? rh : r0) < v.rows;
  const long c = vert ? cv : c0;
  if (c < v.cols) vert = rh < v.rows;
  const bool horiz = v.cols != 1 && (vert ? cv : c) < v.cols;
  if (vert) cw = std::max(cw - vs, 0L);
  if (horiz) ch = std::max(ch - hs, 0L);
  v.vbar = vert, v.hbar = horiz;
  v.cw = static_cast<int>(cw), v.ch = static_cast<int>(ch);
  // Only whole columns and rows count as visible; a partly shown one doesn't, so scrolling can
  // still bring it fully into view.
  v.vis_cols = std::max(vert ? cv : c0, 0L);
  v.vis_rows = std::max(horiz ? rh : r0, 0L);
  // A single column fills the grid. Several share spare width evenly: 3 columns of at least 100 in
  // 400 pixels become 133 each. No column is wider than the grid.
  v.col_w = static_cast<int>(v.cols < 2 ? cw : std::min(std::max(colw, cw / v.cols), cw));
  // The view never scrolls past the last row or column it can show whole.
  long top = sc ? sc->top : 0, left = sc ? sc->left : 0;
  // When the window grows, the view slides back to fill it: with 12 rows, 9 visible and a top of
  // 5, only 7 rows would remain, so the top becomes 3.
  if (v.rows - top < v.vis_rows) top = std::max(v.rows - v.vis_rows, 0L);
  if (v.cols - left < v.vis_cols) left = std::max(v.cols - v.vis_cols, 0L);
  v.top = std::max(top, 0L), v.left = std::max(left, 0L);
  // The corrected position is stored so that the next layout starts from what is shown.
  if (sc) sc->top = v.top, sc->left = v.left;
  return v;
}

// The window's present size is preferred; the size recorded in the widget serves while there is no
// window.
View WindowView(WIDGET_REC *w) {
  const KWO_VWINDOW *me = w->main_window ? KWO_WinVWindowGet(w->main_window) : nullptr;
  return Relayout(w, me ? static_cast<int>(me->w) : w->xsize, me ? static_cast<int>(me->h) : w->ysize);
}

// Maps the thumb's share of its track to the same share of the rows that can scroll off: position
// 50 of 100 with 30 rows and 10 visible gives half of 20, so row 10. The track's end gives exactly
// the last possible top row, and a sheet that fits gives 0.
long ThumbTopRow(long pos, long nmax, long rows, long visible) {
  const long room = rows - visible;
  if (room <= 0 || nmax <= 0) return 0;
  // A position off the track (a drag past its end) counts as its end.
  const long p = std::clamp(pos, 0L, nmax);
  return static_cast<long>(static_cast<double>(p) / static_cast<double>(nmax) * static_cast<double>(room));
}

void ScrollTo(WIDGET_REC *w, bool vertical, long first) {
  Scroll *sc = ScrollOf(w);
  if (!sc) return;
  // The layout comes first because the limit depends on how many whole rows and columns fit beside
  // the bars.
  const View v = WindowView(w);
  if (vertical) sc->top = std::clamp<long>(first, 0, std::max(v.rows - v.vis_rows, 0L));
  else sc->left = std::clamp<long>(first, 0, std::max(v.cols - v.vis_cols, 0L));
}

// The cell (component, row) of a live sheet, or null; the caller holds the lock.
const Cell *SheetCell(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row, WIDGET_REC **sheet_out) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return nullptr;
  const std::vector<Component> *comps = Components(w);
  if (!comps || component < 0 || static_cast<size_t>(component) >= comps->size()) return nullptr;
  const std::vector<Cell> &cells = (*comps)[static_cast<size_t>(component)].cells;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return nullptr;
  // The widget is handed out only on success; on failure the caller's pointer keeps its value.
  if (sheet_out) *sheet_out = w;
  return &cells[static_cast<size_t>(row)];
}

}  // namespace kwo_ps

extern "C" KWO_EXPORT int KWO_WinPropSheetEditorInfo(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                     KWO_PS_EDITOR *out) {
  using namespace kwo_ps;
  if (!out) return 0;
  *out = KWO_PS_EDITOR{};
  // The lock must last to the end of the call, since the cell is used by reference throughout. The
  // output was cleared before it, so a failed lookup leaves zeros and not old data.
  kwo_widgets::Lock held;
  WIDGET_REC *w = nullptr;
  const Cell *found = SheetCell(sheet, component, row, &w);
  if (!found) return 0;
  const Cell &c = *found;
  out->kind = c.kind, out->type = c.type;
  // Three conditions must hold together: the widget is sensitive, its 0x400 option is set, and the
  // cell itself is sensitive.
  out->editable = kwo_rules::sensitive(w) && (w->options & 0x400) && (c.flags & itPropSensitive);
  // The same two kinds for which CellSlider gives a slider.
  if (c.kind == kNumberGivenStep || c.kind == kNumberDefaultStep) {
    out->has_range = 1;
    if (c.type == itPropInteger)
      out->min = static_cast<double>(c.imin), out->max = static_cast<double>(c.imax), out->step = static_cast<double>(c.iinc);
    else out->min = c.fmin, out->max = c.fmax, out->step = c.finc;
  }
  // The split is made for every kind, so these fields mean a colour only when the kind is kColor.
  out->red = c.index & 0xFF, out->green = (c.index >> 8) & 0xFF, out->blue = (c.index >> 16) & 0xFF;
  if (c.kind == kFillpattern) {
    int k = 0;
    out->fill_kind = static_cast<KWO_INT>(CellFillPattern(c, &k, nullptr, nullptr));
    // The index is held between -1 and the largest 16-bit value before it is stored.
    out->fill_index = static_cast<KWO_INT>(std::clamp(k, -1, static_cast<int>(INT16_MAX)));
  }
  out->undefined = (c.flags & itPropUndefined) ? 1 : 0;
  std::snprintf(out->text, sizeof out->text, "%s", CellText(c).c_str());
  int cur = -1;
  std::string joined;
  const std::vector<std::string> items = CellChoices(c, &cur);
  for (const std::string &i : items) joined += (joined.empty() ? "" : "\n") + i;
  std::snprintf(out->choices, sizeof out->choices, "%s", joined.c_str());
  out->nchoices = static_cast<KWO_INT>(items.size());
  out->current = cur;
  // Adding this base to the current item gives back the cell's value: item 4 of the thicknesses is
  // 5.
  out->choice_base = c.kind == kThickness ? 1 : 0;
  return 1;
}

// Whether the pointer at (x, y) of the sheet's window is over the name
// column's divider (the presenter shows the resize cursor there).
extern "C" KWO_EXPORT int KWO_WinPropSheetOverDivider(KWO_ULONG sheet, KWO_INT x, KWO_INT y) {
  using namespace kwo_ps;
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return 0;
  const View v = WindowView(w);
  // The name width is measured from inside the border, so x is shifted by the origin. The y
  // coordinate stays relative to the window, so the origin goes into the header's bottom edge
  // instead.
  return OverDivider(x - v.origin, y, v.name_w, v.origin + FrameInset(w) + v.header_h, v.header_h > 0) ? 1 : 0;
}

extern "C" KWO_EXPORT int KWO_WinPropSheetStepText(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                   const char *base, const char *current, int count, char *out,
                                                   int size) {
  using namespace kwo_ps;
  if (!out || size <= 0) return 0;
  kwo_widgets::Lock held;
  const Cell *c = SheetCell(sheet, component, row, nullptr);
  std::string text;
  // Without a cell, or when StepText gives no text, the call returns 0 and leaves out as it was.
  if (!c || !StepText(*c, base, current, count, &text)) return 0;
  // A text longer than size - 1 bytes is cut and still terminated.
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}
