// The model half of the property-sheet popups: the number slider's steps,
// the popups' sizes and their place on the monitors. Nothing here changes a
// cell: the presenter commits what the user chose through the sheet's text
// action.
#include "widgets/propsheet_popup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kwo/ograph.h"
#include "widgets/widget_int.h"

namespace kwo_ps {

// Whole numbers a little above or below x are both caught: 2.999995 and 3.000005 each give 3,
// while 2.5 comes back unchanged. Without this, truncating 0.3 / 0.1, which is 2.9999999999999996
// in doubles, would lose a step.
double TrackSnap(double x) {
  const double c = std::ceil(x);
  if (std::ceil(x + 0.00001) != c) return c;
  const double f = std::floor(x);
  if (std::floor(x - 0.00001) != f) return f;
  return x;
}

// std::max(min, max) keeps the bounds in the order std::clamp requires; a maximum below the
// minimum yields the minimum. With 0 to 10 by 3, step 4 gives 12, clamped to 10.
int64_t NumberTrackIntValue(int64_t min, int64_t max, int64_t increment, int64_t step) {
  return std::clamp(min + increment * step, min, std::max(min, max));
}

// The division drops a partial step: from 0 by 3, the value 10 is at position 3. An increment of
// zero or less counts in units of one.
int64_t NumberTrackIntSteps(int64_t min, int64_t increment, int64_t value) {
  return increment > 0 ? (value - min) / increment : value - min;
}

double NumberTrackFloatValue(double min, double max, double increment, int64_t step) {
  return std::clamp(TrackSnap(min + static_cast<double>(step) * increment), min, std::max(min, max));
}

int64_t NumberTrackFloatSteps(double min, double increment, double value) {
  // Written as a negation so that a NaN increment is refused along with zero and negative ones.
  if (!(increment > 0)) return 0;
  const double s = std::trunc(TrackSnap((value - min) / increment));
  // A position beyond what a slider holds stays at its end.
  return static_cast<int64_t>(std::clamp(s, -9.0e15, 9.0e15));
}

namespace {

// The kinds with a step and a range; the plain kNumber kind gets no slider.
bool is_number(const Cell &c) { return c.kind == kNumberGivenStep || c.kind == kNumberDefaultStep; }

// Ten steps a page for the usual ranges: the power of ten below a fifth of
// the span, in increments.
int64_t page_of(double span, double increment) {
  if (!(span > 0) || !(increment > 0)) return 1;
  // Subtracting 0.69897, the logarithm of 5, divides the span by five. A span of 100 gives 1.30,
  // rounded down to 1, so 10 units: 10 steps by 1, or 4 steps by 3 after rounding up.
  const double page = std::ceil(std::pow(10.0, std::floor(std::log10(span) - 0.69897)) / increment);
  // The range test comes before the cast, because converting a double too large for int64_t is
  // undefined.
  return page >= 1 && page < 9.0e15 ? static_cast<int64_t>(page) : 1;
}

}  // namespace

bool CellSlider(const Cell &c, Slider *out) {
  if (!is_number(c)) return false;
  const bool undefined = (c.flags & itPropUndefined) != 0;
  Slider s;
  if (c.type == itPropInteger) {
    // A zero increment counts as 1, which also keeps the divisions below from dividing by zero.
    // SliderText makes the same substitution, and the two must agree or a position would stand for
    // another value.
    const int64_t inc = c.iinc != 0 ? c.iinc : 1;
    int64_t v = c.ivalue;
    if (undefined) {
      // The middle step of the range.
      const int64_t span = c.imax - c.imin, twice = 2 * inc;
      // This is the span over twice the increment, rounded up, in whole numbers. For 0 to 10 by 3,
      // 10 / 6 leaves a remainder, so the step is 2 and the value 6.
      v = c.imin + inc * (span / twice + (span % twice > 0 ? 1 : 0));
    }
    s.lo = NumberTrackIntSteps(c.imin, inc, c.imin);
    s.hi = NumberTrackIntSteps(c.imin, inc, c.imax);
    // A value between two steps takes the lower position: from 0 by 5, 12 is at position 2, for
    // which SliderText writes 10.
    s.pos = NumberTrackIntSteps(c.imin, inc, v);
    s.page = page_of(static_cast<double>(c.imax - c.imin), static_cast<double>(inc));
  } else {
    const double inc = c.finc != 0 ? c.finc : 1;
    // The same middle step as for integers: 0 to 1 by 0.25 gives ceil(1 / 0.5) = 2, so 0.5.
    const double v = undefined ? c.fmin + inc * std::ceil((c.fmax - c.fmin) / (2 * inc)) : c.fvalue;
    s.lo = NumberTrackFloatSteps(c.fmin, inc, c.fmin);
    s.hi = NumberTrackFloatSteps(c.fmin, inc, c.fmax);
    s.pos = NumberTrackFloatSteps(c.fmin, inc, v);
    s.page = page_of(c.fmax - c.fmin, inc);
  }
  *out = s;
  return true;
}

bool SliderText(const Cell &c, int64_t pos, std::string *out) {
  Slider s;
  if (!CellSlider(c, &s)) return false;
  pos = std::clamp(pos, s.lo, std::max(s.lo, s.hi));
  // The new value goes into a copy, so trying out positions leaves the sheet's cell as it was.
  Cell t = c;
  t.flags &= ~itPropUndefined;  // a slider position is a value
  if (c.type == itPropInteger) CellSetInteger(t, NumberTrackIntValue(c.imin, c.imax, c.iinc != 0 ? c.iinc : 1, pos));
  else CellSetFloat(t, NumberTrackFloatValue(c.fmin, c.fmax, c.finc != 0 ? c.finc : 1, pos));
  *out = EditorNumberText(t);
  return true;
}

// At 96 pixels per inch the minimum is 72, so a 50-pixel cell gets 72 and a 120-pixel cell keeps
// 120.
int NumberPopupWidth(double dpi, int cell_w) { return std::max(static_cast<int>(0.75 * dpi), cell_w); }

void EditPopupSize(int avg_char_w, int line_h, int cell_w, int *w, int *h) {
  *w = std::max(25 * avg_char_w, cell_w);
  *h = 5 * line_h;
}

// A null text is judged by its width alone.
bool TextWantsPopup(const char *text, int text_w, int room_w) {
  return text_w > room_w || (text && std::strchr(text, '\n'));
}

namespace {

// The right and bottom edges are outside, so monitors side by side don't share a pixel. Callers
// therefore test a rectangle's last pixel, x + w - 1, not x + w.
bool holds(const kwo_wt::Rect &r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace

kwo_wt::Rect PopupFitMonitor(const std::vector<kwo_wt::Monitor> &mons, const kwo_wt::Rect &cell, int w, int h) {
  kwo_wt::Rect work{cell.x, cell.y, 0, 0};
  if (!mons.empty()) {
    work = mons[0].work;
    // The first monitor in list order that holds either corner wins, even when a later one holds
    // the other corner.
    for (const kwo_wt::Monitor &m : mons)
      if (holds(m.r, cell.x, cell.y) || holds(m.r, cell.x + cell.w - 1, cell.y + cell.h - 1)) {
        work = m.work;
        break;
      }
  }
  kwo_wt::Rect p{cell.x + cell.w - w, cell.y + cell.h, w, h};
  const int work_bottom = work.y + work.h;
  // With a work area from 0 to 1000, a cell at 900 of height 20 and a popup 150 high, the popup
  // would end at 1070; 900 pixels above beat 80 below, so it moves to 750. Equal room keeps it
  // below.
  if (!mons.empty() && p.y + h > work_bottom && cell.y - work.y > work_bottom - (cell.y + cell.h)) p.y = cell.y - h;
  if (!mons.empty() && p.x < work.x) p.x = work.x;
  return p;
}

// These are upper limits: ListPopupMeasure takes the item count when it is smaller, so a two-item
// boolean list is two items high.
double ListPopupItems(int kind) {
  switch (kind) {
    case kEnumlist:
    case kBoolean: return 25.5;
    case kLinestyle: return 7.5;
    case kThickness:
    case kSymbol: return 5.5;
    default: return 0;
  }
}

int ListItemHeight(int kind, int text_h) {
  const bool drawn = kind == kLinestyle || kind == kThickness || kind == kSymbol;
  return std::max(text_h, 1) + (drawn ? 3 : 0);
}

ListMeasure ListPopupMeasure(const ListGeom &g, double n) {
  const int count = std::max(g.count, 0);
  const double shown = std::min(n, static_cast<double>(count));
  // Measured from the editor each time: re-sizing never widens the popup.
  const int list_w = std::max(g.editor_w + 1, std::min(30 * g.avg_char_w, g.content_w));
  int list_h = static_cast<int>(g.item_h * shown);
  // The vertical bar can itself cause the horizontal one: content and list both 200 wide, less a
  // 17-pixel bar, leave 183.
  const int room = list_w - (shown < count ? g.vbar_w : 0);
  ListMeasure m;
  if (room < g.content_w) {
    list_h += g.hbar_h;
    m.hbar = true;
    m.extent = g.content_w;
  }
  m.w = list_w + g.border;
  m.h = list_h + g.border;
  return m;
}

namespace {

// The work area of the monitor holding the rectangle's top-left or
// bottom-right corner, else the primary's; null without monitors.
const kwo_wt::Rect *work_of(const std::vector<kwo_wt::Monitor> &mons, const kwo_wt::Rect &r) {
  // The pointer refers into mons and is good only while that vector stays unchanged.
  for (const kwo_wt::Monitor &m : mons)
    if (holds(m.r, r.x, r.y) || holds(m.r, r.x + r.w - 1, r.y + r.h - 1)) return &m.work;
  return mons.empty() ? nullptr : &mons[0].work;
}

}  // namespace

ListPlace ListPopupPlace(const std::vector<kwo_wt::Monitor> &mons, const ListGeom &g, const kwo_wt::Rect &editor,
                         int row_h, double n) {
  const int top = editor.y + editor.h, right = editor.x + editor.w;
  ListPlace pl;
  pl.shown = n;
  pl.m = ListPopupMeasure(g, n);
  pl.r = kwo_wt::Rect{right - pl.m.w, top, pl.m.w, pl.m.h};
  // The monitor is chosen by the popup's first rectangle, not by the editor's.
  const kwo_wt::Rect *work = work_of(mons, pl.r);
  if (!work) return pl;
  const int work_bottom = work->y + work->h;
  if (pl.r.y + pl.r.h > work_bottom) {
    const int above = (top - row_h) - work->y, below = work_bottom - top;
    const int room = above >= below ? above : below;
    // Steps of one keep the half item, so 25.5 stops at 3.5 at the smallest. Each pass measures
    // again because hiding items can bring in the bars, which changes both width and height.
    while (pl.m.h > room && pl.shown - 1 >= 3) {
      pl.shown -= 1;
      pl.m = ListPopupMeasure(g, pl.shown);
    }
    pl.r.w = pl.m.w, pl.r.h = pl.m.h;
    pl.r.x = right - pl.m.w;
    // The popup's bottom meets the cell's top. With work area 0 to 600, top 310, row 20, items of
    // 16 and border 2, both sides have 290; 25.5 items shrink to 17.5, 282 high, placed at 8.
    if (above >= below) pl.r.y = top - row_h - pl.m.h;
  }
  // This comes last because shrinking may have changed the width and with it the left edge.
  pl.r.x = std::max(pl.r.x, work->x);
  return pl;
}

// The ends don't wrap. With nothing selected (-1), either direction lands on item 0; an empty list
// gives -1.
int ListPopupStep(int selected, int count, int dir) {
  if (count <= 0) return -1;
  return std::clamp(selected + dir, 0, count - 1);
}

}  // namespace kwo_ps

namespace {

// The cell (component, row) of a live sheet; the caller holds the widget lock.
const kwo_ps::Cell *sheet_cell(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return nullptr;
  const std::vector<kwo_ps::Component> *comps = kwo_ps::Components(w);
  if (!comps || component < 0 || static_cast<size_t>(component) >= comps->size()) return nullptr;
  const std::vector<kwo_ps::Cell> &cells = (*comps)[static_cast<size_t>(component)].cells;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return nullptr;
  // The pointer refers into the sheet's own cells, so it must not outlive the caller's lock.
  return &cells[static_cast<size_t>(row)];
}

}  // namespace

extern "C" KWO_EXPORT int KWO_WinPropSheetSlider(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                 KWO_PS_SLIDER *out) {
  if (!out) return 0;
  // The lock is taken before the lookup and held until the slider is computed from the cell. A
  // return of 0 leaves out untouched.
  kwo_widgets::Lock held;
  const kwo_ps::Cell *c = sheet_cell(sheet, component, row);
  kwo_ps::Slider s;
  if (!c || !kwo_ps::CellSlider(*c, &s)) return 0;
  *out = KWO_PS_SLIDER{s.lo, s.hi, s.pos, s.page};
  return 1;
}

extern "C" KWO_EXPORT int KWO_WinPropSheetSliderText(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                     long long pos, char *out, int size) {
  if (!out || size <= 0) return 0;
  kwo_widgets::Lock held;
  const kwo_ps::Cell *c = sheet_cell(sheet, component, row);
  std::string text;
  if (!c || !kwo_ps::SliderText(*c, pos, &text)) return 0;
  // Text longer than the buffer is cut and still terminated, and the call still returns 1.
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}

extern "C" KWO_EXPORT void KWO_WinPropPopupFit(int cx, int cy, int cw, int ch, int w, int h, int *x, int *y) {
  const kwo_wt::Rect p = kwo_ps::PopupFitMonitor(kwo_wt::virtual_monitors(), kwo_wt::Rect{cx, cy, cw, ch}, w, h);
  if (x) *x = p.x;
  if (y) *y = p.y;
}

extern "C" KWO_EXPORT void KWO_WinPropListPopupPlace(const KWO_PS_LIST_GEOM *g, int ex, int ey, int ew, int eh,
                                                     double n, KWO_PS_LIST_PLACE *out) {
  if (!g || !out) return;
  // The fields are filled by position, so this order must follow the declaration of ListGeom.
  const kwo_ps::ListGeom geom{g->editor_w, g->avg_char_w, g->content_w, g->item_h,
                              g->count,    g->vbar_w,     g->hbar_h,    g->border};
  const kwo_ps::ListPlace pl =
      kwo_ps::ListPopupPlace(kwo_wt::virtual_monitors(), geom, kwo_wt::Rect{ex, ey, ew, eh}, kwo_ps::RowHeight(), n);
  *out = KWO_PS_LIST_PLACE{pl.r.x, pl.r.y, pl.r.w, pl.r.h, pl.m.hbar ? 1 : 0, pl.m.extent, pl.shown};
}

extern "C" KWO_EXPORT int KWO_WinPropNumberPopupWidth(int cell_w) {
  const std::vector<kwo_wt::Monitor> &mons = kwo_wt::virtual_monitors();
  // Without monitors 96 pixels per inch is assumed.
  return kwo_ps::NumberPopupWidth(mons.empty() ? 96.0 : mons[0].dpi, cell_w);
}
