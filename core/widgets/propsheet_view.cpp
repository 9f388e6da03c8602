// What the screen needs of a property sheet: the texts and choices of its
// cells, their measured widths, the name column's fit and the sheet's
// natural size. Measured in the sheet font; nothing here changes a cell.
#include <algorithm>
#include <cstdio>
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

namespace kwo_ps {

namespace {

const char *const kSymbols[27] = {
    "No symbol",      "Plus sign",       "Asterisk",      "Period",         "Diamond",      "Triangle",
    "Square",         "X",               "Right arrowhead", "Left arrowhead", "Triangle Down", "Triangle Left",
    "Triangle Right", "Tri Up",          "Tri Down",      "Tri Left",       "Tri Right",    "Thin Diamond",
    "Pentagon",       "Hexagon1",        "Hexagon2",      "Vertical Line",  "Horizontal Line", "Star",
    "Circle",         "Pin",             "Pushpin"};

const char *const kLineStyles[7] = {"Solid", "Dotted", "Dashed", "Dash dot", "Dash dot dot dot", "Long dash",
                                    "No line"};

int text_width(const std::string &t) {
  return KWO_WinTextWidth(nullptr, t.c_str(), static_cast<KWO_MEMINT>(t.size()));
}

std::string cut(const std::string &t, size_t n) { return t.size() > n ? t.substr(0, n) : t; }

constexpr int kCellMargin = 2;

}  // namespace

const char *SymbolName(int n) { return n >= 0 && n < 27 ? kSymbols[n] : "Error"; }

std::string CellText(const Cell &c) {
  char buf[64];
  switch (c.kind) {
    case kString:
    case kUserdef: return c.text;
    case kEnumlist:
    case kBoolean:
      return c.selected >= 0 && static_cast<size_t>(c.selected) < c.items.size() ? c.items[static_cast<size_t>(c.selected)]
                                                                                 : std::string();
    case kNumber:
    case kNumberGivenStep:
    case kNumberDefaultStep:
      if (c.type == itPropInteger) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c.ivalue));
      else std::snprintf(buf, sizeof buf, "%g", c.fvalue);
      return buf;
    case kColor:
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
      cur = c.index - 1;
      break;
    case kSymbol: out.assign(kSymbols, kSymbols + 27), cur = c.index; break;
    default: break;
  }
  if (cur < 0 || static_cast<size_t>(cur) >= out.size()) cur = -1;
  if (current) *current = cur;
  return out;
}

int CellWidth(const Cell &c) {
  switch (c.kind) {
    case kString: return text_width(cut(c.text, 25));
    case kUserdef: return text_width(c.text.empty() ? "012345678901234" : cut(c.text, 25));
    case kEnumlist:
    case kBoolean: {
      int wmax = 0;
      for (const std::string &i : c.items) wmax = std::max(wmax, text_width(i));
      return wmax + text_width("W");
    }
    case kNumber:
    case kNumberGivenStep:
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
  return std::max(size[1], 1) + 4;
}

int MaxNameWidth(WIDGET_REC *w) {
  const std::vector<Component> *comps = Components(w);
  int wmax = 0;
  if (comps && !comps->empty())
    for (const Cell &c : (*comps)[0].cells)
      if (c.row & 0x1) wmax = std::max(wmax, text_width(c.name));
  return wmax + text_width("W");
}

std::string ComponentName(WIDGET_REC *w, size_t k) {
  const std::vector<Component> *comps = Components(w);
  std::string name;
  if (comps && k < comps->size())
    for (const Cell &c : (*comps)[k].cells)
      if (strcasecmp(c.identifier.c_str(), "NAME") == 0) name = c.text;
  if (name.empty()) name = "Component " + std::to_string(k + 1);
  return cut(name, 128);
}

Layout SheetLayout(WIDGET_REC *w, int width) {
  Layout l;
  l.row_h = RowHeight();
  l.header_h = w && w->native && w->native->top_header ? l.row_h : 0;
  const int n = KWO_WinSystemMetric(KWO_SM_CXEDGE) + MaxNameWidth(w);
  l.name_w = width - n < 100 ? width / 2 : n;
  const std::vector<Component> *comps = Components(w);
  const int ncomps = comps ? std::max<int>(static_cast<int>(comps->size()), 1) : 1;
  l.value_w = std::max((width - l.name_w) / ncomps, 1);
  return l;
}

void NaturalSize(WIDGET_REC *w, long *width, long *height) {
  const int r = RowHeight();
  const std::vector<Component> *comps = Components(w);
  int v = 4 * r;
  const int names = MaxNameWidth(w) + 2 * KWO_WinSystemMetric(KWO_SM_CXEDGE) + 4;
  const int hh = w && w->native && w->native->top_header ? r : 0;
  int shown = 0;
  if (comps) {
    for (size_t k = 0; k < comps->size() && k < 3; ++k) {
      v = std::max(v, text_width(ComponentName(w, k)) + 2 * KWO_WinSystemMetric(KWO_SM_CXBORDER));
      for (const Cell &c : (*comps)[k].cells) v = std::max(v, CellWidth(c));
    }
    if (!comps->empty())
      for (const Cell &c : (*comps)[0].cells) shown += (c.row & 0x1) ? 1 : 0;
  }
  *width = names + v;
  *height = hh + (comps && !comps->empty() ? std::min(shown, 10) : 1) * r;
}

}  // namespace kwo_ps

extern "C" KWO_EXPORT int KWO_WinPropSheetEditorInfo(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                     KWO_PS_EDITOR *out) {
  using namespace kwo_ps;
  if (!out) return 0;
  *out = KWO_PS_EDITOR{};
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return 0;
  const std::vector<Component> *comps = Components(w);
  if (!comps || component < 0 || static_cast<size_t>(component) >= comps->size()) return 0;
  const std::vector<Cell> &cells = (*comps)[static_cast<size_t>(component)].cells;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return 0;
  const Cell &c = cells[static_cast<size_t>(row)];
  out->kind = c.kind, out->type = c.type;
  out->editable = kwo_rules::sensitive(w) && (w->options & 0x400) && (c.flags & itPropSensitive);
  if (c.kind == kNumberGivenStep || c.kind == kNumberDefaultStep) {
    out->has_range = 1;
    if (c.type == itPropInteger)
      out->min = static_cast<double>(c.imin), out->max = static_cast<double>(c.imax), out->step = static_cast<double>(c.iinc);
    else out->min = c.fmin, out->max = c.fmax, out->step = c.finc;
  }
  out->red = c.index & 0xFF, out->green = (c.index >> 8) & 0xFF, out->blue = (c.index >> 16) & 0xFF;
  if (c.kind == kFillpattern) {
    int k = 0;
    out->fill_kind = static_cast<KWO_INT>(CellFillPattern(c, &k, nullptr, nullptr));
    out->fill_index = static_cast<KWO_INT>(std::clamp(k, -1, static_cast<int>(INT16_MAX)));
  }
  if ((c.kind == kNumber || c.kind == kNumberGivenStep || c.kind == kNumberDefaultStep) && c.type != itPropInteger &&
      !(c.flags & itPropUndefined))
    std::snprintf(out->text, sizeof out->text, "%.14g", c.fvalue);  // the editor shows the value whole
  else std::snprintf(out->text, sizeof out->text, "%s", CellText(c).c_str());
  int cur = -1;
  std::string joined;
  const std::vector<std::string> items = CellChoices(c, &cur);
  for (const std::string &i : items) joined += (joined.empty() ? "" : "\n") + i;
  std::snprintf(out->choices, sizeof out->choices, "%s", joined.c_str());
  out->nchoices = static_cast<KWO_INT>(items.size());
  out->current = cur;
  out->choice_base = c.kind == kThickness ? 1 : 0;
  return 1;
}

extern "C" KWO_EXPORT int KWO_WinPropSheetStepText(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row,
                                                   const char *base, const char *current, int count, char *out,
                                                   int size) {
  using namespace kwo_ps;
  if (!out || size <= 0) return 0;
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return 0;
  const std::vector<Component> *comps = Components(w);
  if (!comps || component < 0 || static_cast<size_t>(component) >= comps->size()) return 0;
  const std::vector<Cell> &cells = (*comps)[static_cast<size_t>(component)].cells;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return 0;
  std::string text;
  if (!StepText(cells[static_cast<size_t>(row)], base, current, count, &text)) return 0;
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}
