// Property sheets over components: each component's registered property
// descriptors become one column of cells, read from the component by type
// (text, lists, numbers with their range and step, styles, colours, fill
// patterns); rows, hiding, selection and the toolkit slots WIDGET_CONTROL
// and WIDGET_INFO use.
#include "widgets/propsheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/ograph.h"
#include "kwo/structs.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/vwindows.h"
#include "widgets/gui_action.h"
#include "widgets/gui_view.h"
#include "kwo/exec.h"
#include "kwo/compiler.h"
#include <cstdio>

namespace kwo_ps {

namespace {

constexpr uint16_t kRowShown = 0x1, kRowSelected = 0x2, kRowDefaultStep = 0x4, kRowGivenStep = 0x8;
constexpr uint64_t kOptEditable = 0x400;
constexpr int kMaxComponents = 100;

struct Sheet {
  std::vector<Component> comps;
  int multiple = 0;
  int hide = 0;  // 0x1 HIDE_USERDEF, 0x2 HIDE_ADVANCED_ONLY
  bool built = false;
  long cur_comp = -1, cur_row = -1;  // the current cell: the one last chosen or edited
  bool editing = false;              // the current cell is being edited (its list or popup may be open)
  long anchor = -1, second = -1;     // a range of marked rows: where it began and ended
  Scroll scroll;                     // the view: rows and columns scrolled off
  // A popup's value stored in a cell before its commit: the commit compares
  // with the value the cell had before the first store.
  long held_comp = -1, held_row = -1;
  Cell held_was;
  // Counts of reloaded properties and of new component sets: an open editor
  // shows its cell again after either.
  KWO_ULONG reloads = 0, sets = 0;
};

void drop_held(Sheet *s) { s->held_comp = s->held_row = -1; }

// Another current cell (or none) starts out current, not being edited.
void set_current(Sheet *s, long comp, long row) {
  if (comp != s->cur_comp || row != s->cur_row) s->editing = false;
  s->cur_comp = comp, s->cur_row = row;
}

std::unordered_map<KWO_ULONG, Sheet> g_sheets;

bool same_text(const std::string &a, const char *b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

std::string desc_text(int (*get)(KWO_HVID, char *, int), KWO_HVID desc, int *ok) {
  char buf[1024];
  const int n = get(desc, buf, sizeof buf);
  *ok = n >= 0;
  return n >= 0 ? std::string(buf) : std::string();
}

// The integer and float range of a cell and the kind it makes.
void load_range(Cell &c) {
  if (!(c.flags & itPropRange)) {
    c.kind = kNumber;
    return;
  }
  if (c.type == itPropInteger) {
    int64_t mn = 0, mx = 0, inc = 0;
    KWO_itPropDescGetIntRange(c.desc, &mn, &mx, &inc, MSG_LONGJMP, nullptr);
    c.imin = mn, c.imax = mx;
    if (inc != 0) c.row |= kRowGivenStep, c.iinc = inc < 0 ? -inc : inc;
    else c.row |= kRowDefaultStep, c.iinc = 1;
  } else {
    double mn = 0, mx = 0, inc = 0;
    KWO_itPropDescGetValidRange(c.desc, &mn, &mx, &inc, MSG_LONGJMP, nullptr);
    c.fmin = mn, c.fmax = mx;
    if (inc != 0) {
      c.row |= kRowGivenStep, c.finc = std::fabs(inc);
    } else {
      c.row |= kRowDefaultStep;
      const double span = mx - mn;
      c.finc = span > 1 ? std::pow(10.0, std::ceil(std::log10(span))) / 100
                        : (span > 0 ? std::pow(10.0, std::floor(std::log10(span))) / 100 : 0);
    }
  }
  c.kind = (c.row & kRowDefaultStep) ? kNumberDefaultStep : kNumberGivenStep;
}

void load_value(Cell &c) {
  switch (c.type) {
    case itPropUserdef: {
      char buf[1025];
      const int n = KWO_itPropDescGetUserdef(c.desc, buf, sizeof buf, MSG_LONGJMP, nullptr);
      c.kind = kUserdef;
      c.text = n >= 0 ? buf : "";
      break;
    }
    case itPropBoolean: {
      int b = 0;
      KWO_itPropGetBoolean(c.comp, c.desc, &b, MSG_LONGJMP, nullptr);
      c.kind = kBoolean;
      c.items = {"False", "True"};
      c.selected = b == 0 || b == 1 ? b : -1;
      break;
    }
    case itPropString: {
      std::vector<char> buf(32768);
      if (KWO_itPropGetString(c.comp, c.desc, buf.data(), static_cast<int>(buf.size()), MSG_LONGJMP, nullptr) < 0)
        buf[0] = 0;
      c.kind = kString;
      c.text = buf.data();
      break;
    }
    case itPropColor: {
      unsigned char rgb[3] = {0, 0, 0};
      KWO_itPropGetColor(c.comp, c.desc, rgb, MSG_LONGJMP, nullptr);
      c.kind = kColor;
      c.index = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
      break;
    }
    case itPropLinestyle:
      KWO_itPropGetLinestyle(c.comp, c.desc, &c.index, MSG_LONGJMP, nullptr);
      c.kind = kLinestyle;
      break;
    case itPropSymbol:
      KWO_itPropGetSymbol(c.comp, c.desc, &c.index, MSG_LONGJMP, nullptr);
      c.kind = kSymbol;
      break;
    case itPropThickness:
      KWO_itPropGetThickness(c.comp, c.desc, &c.index, MSG_LONGJMP, nullptr);
      c.kind = kThickness;
      break;
    case itPropEnumlist: {
      const int n = KWO_itPropDescGetEnumCount(c.desc);
      if (n < 0) KWO_Message(KWO_M_WIDGET_PSNOENUMCOUNT, MSG_LONGJMP, c.identifier.c_str());
      c.items.clear();
      for (int i = 0; i < n; ++i) {
        char buf[512];
        if (KWO_itPropDescGetEnumItem(c.desc, i, buf, sizeof buf) < 0)
          KWO_Message(KWO_M_WIDGET_PSBADENUMINDEX, MSG_LONGJMP, i, n - 1, c.identifier.c_str());
        c.items.emplace_back(buf);
      }
      int sel = -1;
      KWO_itPropGetEnumlist(c.comp, c.desc, &sel, MSG_LONGJMP, nullptr);
      c.kind = kEnumlist;
      c.selected = sel >= 0 && sel < n ? sel : -1;
      break;
    }
    case itPropFillpattern: {
      int k = 0;
      KWO_itPropGetFillpattern(c.comp, c.desc, &k, MSG_LONGJMP, nullptr);
      c.kind = kFillpattern;
      CellSetFillPattern(c, 2, k, 0, 0);
      break;
    }
    case itPropInteger: {
      load_range(c);
      int64_t v = 0;
      KWO_itPropGetInteger(c.comp, c.desc, &v, "Integer", MSG_LONGJMP, nullptr);
      CellSetInteger(c, v);
      break;
    }
    case itPropFloat: {
      load_range(c);
      double v = 0;
      KWO_itPropGetFloat(c.comp, c.desc, &v, MSG_LONGJMP, nullptr);
      CellSetFloat(c, v);
      break;
    }
    default:
      KWO_Message(KWO_M_WIDGET_PSCONVERT, MSG_LONGJMP, "Userdef", c.identifier.c_str());
  }
}

KWO_HVID objref_id(const KWO_VARIABLE *v, KWO_MEMINT i) {
  if (v->flags & VAR_ARRAY) return reinterpret_cast<const KWO_HVID *>(v->value.arr->data)[i];
  return v->value.hvid;
}

Sheet *sheet_of(WIDGET_REC *w);

std::vector<Cell> *first_list(Sheet *s) { return s && !s->comps.empty() ? &s->comps[0].cells : nullptr; }

Component *component(Sheet *s, KWO_ULONG id) {
  if (!s) return nullptr;
  for (Component &c : s->comps)
    if (c.id == id) return &c;
  return nullptr;
}

// Row of an identifier in the first component's list, -1 none.
long row_of(Sheet *s, const char *identifier) {
  std::vector<Cell> *l = first_list(s);
  if (!l || !identifier) return -1;
  for (size_t i = 0; i < l->size(); ++i)
    if (same_text((*l)[i].identifier, identifier)) return static_cast<long>(i);
  return -1;
}

void free_components(std::vector<Component> &comps) {
  for (Component &c : comps)
    if (c.id && KWO_HeapVarHashFind(c.id)) KWO_HeapDecrRefCount(&c.id, 1);
  comps.clear();
}

void require_sheet(WIDGET_REC *w, const char *keyword) {
  if (!w || w->type != KWO_WIDGET_PROPSHEET) KWO_Message(KWO_M_WIDGET_INVALIDTYPFORKEYWORD, MSG_LONGJMP, keyword);
}

KWO_VARIABLE *string_result(const std::vector<std::string> &texts) {
  if (texts.size() == 1) return KWO_StrToSTRING(texts[0].c_str());
  if (texts.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *v = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(
      KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(texts.size()), KWO_ARR_INI_ZERO, &v));
  for (size_t i = 0; i < texts.size(); ++i) KWO_StrStore(&s[i], texts[i].c_str());
  return v;
}

Sheet *sheet_of(WIDGET_REC *w) {
  if (!w || w->type != KWO_WIDGET_PROPSHEET) return nullptr;
  Sheet &s = g_sheets[w->id];
  if (!s.built) {
    s.built = true;
    s.multiple = w->native && w->native->multiple_properties == 1 ? 1 : 0;
    s.hide = (w->native && w->native->hide_userdef ? 0x1 : 0) | (w->native && w->native->hide_advanced_only ? 0x2 : 0);
    if (w->native && w->native->value && w->native->value->type == TYP_OBJREF) s.comps = BuildComponents(w, w->native->value);
    UpdateVisibility(w, s.comps);
  }
  return &s;
}

}  // namespace

// ---- cell values

int CellFillPattern(const Cell &c, int *a, int *b, int *cc) {
  if (a) *a = c.index;
  if (b) *b = c.pattern_kind == 1 ? c.pattern_b : 0;
  if (cc) *cc = c.pattern_kind == 1 ? c.pattern_c : 0;
  return c.pattern_kind;
}

void CellSetFillPattern(Cell &c, int kind, int a, int b, int cc) {
  c.pattern_kind = kind;
  c.index = a;
  c.pattern_b = kind == 1 ? b : 0;
  c.pattern_c = kind == 1 ? cc : 0;
}

void CellSetInteger(Cell &c, int64_t v) {
  if (c.kind == kNumberDefaultStep) {
    v = std::clamp(v, c.imin, c.imax);
  } else if (c.kind == kNumberGivenStep) {
    if (v <= c.imin) v = c.imin;
    else if (v >= c.imax) v = c.imax;
    else if (c.iinc > 0) {
      const int64_t k = (v - c.imin) / c.iinc, lower = c.imin + c.iinc * k;
      const int64_t upper = std::min(c.imin + c.iinc * (k + 1), c.imax);
      v = upper - v < (v - c.imin) % c.iinc ? upper : lower;
    }
  }
  c.ivalue = v;
}

void CellSetFloat(Cell &c, double v) {
  if (c.kind == kNumberDefaultStep) {
    v = std::clamp(v, c.fmin, c.fmax);
  } else if (c.kind == kNumberGivenStep) {
    if (v <= c.fmin) v = c.fmin;
    else if (v >= c.fmax) v = c.fmax;
    else if (c.finc > 0) {
      const double e = (v - c.fmin) / c.finc, lo = std::floor(e), hi = std::ceil(e);
      v = (hi - e > e - lo ? lo : hi) * c.finc + c.fmin;
    }
  }
  c.fvalue = v;
}

Cell LoadCell(WIDGET_REC *sheet, KWO_HVID comp, KWO_HVID desc) {
  if (!KWO_HeapVarHashFind(comp)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "property sheet's component");
  if (!KWO_HeapVarHashFind(desc)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "property sheet's property");
  Cell c;
  c.sheet = sheet ? sheet->id : 0;
  c.comp = comp, c.desc = desc;
  int ok = 0;
  c.identifier = desc_text(KWO_itPropDescGetIdentifier, desc, &ok);
  if (!ok) KWO_Message(KWO_M_WIDGET_PSNOID, MSG_LONGJMP);
  c.name = desc_text(KWO_itPropDescGetName, desc, &ok);
  if (!ok) KWO_Message(KWO_M_WIDGET_PSNOATTRIB, MSG_LONGJMP, "name", c.identifier.c_str());
  c.description = desc_text(KWO_itPropDescGetDescription, desc, &ok);
  if (!ok) KWO_Message(KWO_M_WIDGET_PSNOATTRIB, MSG_LONGJMP, "description", c.identifier.c_str());
  c.type = KWO_itPropDescGetType(desc);
  if (c.type < 0) KWO_Message(KWO_M_WIDGET_PSNOATTRIB, MSG_LONGJMP, "type", c.identifier.c_str());
  c.flags = KWO_itPropDescGetFlags(desc);
  if (c.flags < 0) KWO_Message(KWO_M_WIDGET_PSNOATTRIB, MSG_LONGJMP, "flags", c.identifier.c_str());
  c.row = kRowShown;
  load_value(c);
  return c;
}

std::vector<Component> BuildComponents(WIDGET_REC *sheet, KWO_VARIABLE *value) {
  std::vector<Component> out;
  const KWO_MEMINT n = (value->flags & VAR_ARRAY) ? value->value.arr->n_elts : 1;
  if (n > kMaxComponents) KWO_Message(KWO_M_WIDGET_PSNUMCOLUMNS, MSG_LONGJMP, kMaxComponents);
  try {
    for (KWO_MEMINT i = 0; i < n; ++i) {
      const KWO_HVID id = objref_id(value, i);
      if (!id) continue;
      if (!KWO_HeapVarHashFind(id)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "property sheet's component");
      Component comp;
      comp.id = id;
      int64_t count = 0;
      KWO_VARIABLE *tmp = nullptr;
      // An object that is no component has no properties to show.
      KWO_HVID *descs = KWO_ogIsA(id, "KWOITCOMPONENT") ? KWO_itComponentGetAllPropDescriptors(id, &count, &tmp) : nullptr;
      std::unique_ptr<KWO_VARIABLE, void (*)(KWO_VARIABLE *)> held(tmp, [](KWO_VARIABLE *t) {
        if (t) KWO_Deltmp(t);
      });
      for (int64_t k = 0; k < count; ++k) comp.cells.push_back(LoadCell(sheet, id, descs[k]));
      KWO_HeapIncrRefCount(&comp.id, 1);
      out.push_back(std::move(comp));
    }
  } catch (...) {
    free_components(out);
    throw;
  }
  if (!Consistent(out)) {
    free_components(out);
    KWO_Message(KWO_M_WIDGET_PSNOTCOMPATIBLE, MSG_LONGJMP);
  }
  return out;
}

bool Consistent(const std::vector<Component> &comps) {
  if (comps.empty()) return true;
  const std::vector<Cell> &first = comps[0].cells;
  for (const Component &c : comps) {
    if (c.cells.size() != first.size()) return false;
    for (size_t i = 0; i < first.size(); ++i)
      if (c.cells[i].kind != first[i].kind || c.cells[i].identifier != first[i].identifier) return false;
  }
  return true;
}

bool CellShown(const Cell &c, int hide) {
  if ((hide & 0x2) && (c.flags & itPropAdvanced)) return false;
  if (c.type == itPropUserdef) return !(hide & 0x1) && !(c.flags & itPropHide);
  return !(c.flags & itPropHide);
}

void UpdateVisibility(WIDGET_REC *w, std::vector<Component> &comps) {
  const Sheet *s = w && g_sheets.count(w->id) ? &g_sheets[w->id] : nullptr;
  const int hide = s ? s->hide : 0;
  if (comps.empty()) return;
  for (size_t r = 0; r < comps[0].cells.size(); ++r) {
    bool shown = false;
    for (const Component &c : comps)
      if (r < c.cells.size() && CellShown(c.cells[r], hide)) shown = true;
    for (Component &c : comps) {
      if (r >= c.cells.size()) continue;
      if (shown) c.cells[r].row |= kRowShown;
      else c.cells[r].row &= static_cast<uint16_t>(~(kRowShown | kRowSelected));
    }
  }
}

KWO_VARIABLE *CellValue(const Cell &c) {
  switch (c.kind) {
    case kString:
    case kUserdef:
      return KWO_itPropValueToVar(c.type, c.text.c_str());
    case kEnumlist:
    case kBoolean: {
      const int32_t sel = c.selected;
      return KWO_itPropValueToVar(c.type, &sel);
    }
    case kNumber:
    case kNumberGivenStep:
    case kNumberDefaultStep:
      return c.type == itPropInteger ? KWO_itPropValueToVar(c.type, &c.ivalue) : KWO_itPropValueToVar(c.type, &c.fvalue);
    case kColor: {
      const unsigned char rgb[3] = {static_cast<unsigned char>(c.index & 0xFF),
                                    static_cast<unsigned char>((c.index >> 8) & 0xFF),
                                    static_cast<unsigned char>((c.index >> 16) & 0xFF)};
      return KWO_itPropValueToVar(c.type, rgb);
    }
    case kLinestyle:
    case kThickness:
    case kSymbol:
    case kFillpattern:
      return KWO_itPropValueToVar(c.type, &c.index);
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "PropertyListGetValue(): invalid cell type.");
  }
  return nullptr;
}

const std::vector<Component> *Components(WIDGET_REC *w) {
  Sheet *s = sheet_of(w);
  return s ? &s->comps : nullptr;
}

Scroll *ScrollOf(WIDGET_REC *w) {
  Sheet *s = sheet_of(w);
  return s ? &s->scroll : nullptr;
}

long ShownRows(WIDGET_REC *w) {
  const std::vector<Cell> *cells = first_list(sheet_of(w));
  long rows = 0;
  if (cells)
    for (const Cell &c : *cells) rows += (c.row & kRowShown) ? 1 : 0;
  return rows;
}

bool Current(WIDGET_REC *w, long *component, long *row) {
  auto it = w ? g_sheets.find(w->id) : g_sheets.end();
  if (it == g_sheets.end()) return false;
  const Sheet &s = it->second;
  if (s.cur_comp < 0 || static_cast<size_t>(s.cur_comp) >= s.comps.size() || s.cur_row < 0 ||
      static_cast<size_t>(s.cur_row) >= s.comps[static_cast<size_t>(s.cur_comp)].cells.size())
    return false;
  *component = it->second.cur_comp, *row = it->second.cur_row;
  return true;
}

void Free(WIDGET_REC *w) {
  if (!w) return;
  auto it = g_sheets.find(w->id);
  if (it == g_sheets.end()) return;
  free_components(it->second.comps);
  g_sheets.erase(it);
}

}  // namespace kwo_ps

using namespace kwo_ps;

extern "C" {

// 65
KWO_EXPORT int KWO_WinPropSheetPropertyValid(WIDGET_REC *w, const char *identifier) {
  return row_of(sheet_of(w), identifier) >= 0 ? 1 : 0;
}

// 66
KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetPropValue(WIDGET_REC *w, KWO_ULONG component_id, const char *identifier) {
  if (!w) KWO_Message(KWO_M_WIDGET_PSINTERNAL, MSG_LONGJMP, "GetPropertySheetValue(): widget record is NULL.");
  Component *comp = component(sheet_of(w), component_id);
  if (!comp) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "specified component");
  for (const Cell &c : comp->cells)
    if (same_text(c.identifier, identifier ? identifier : "")) return CellValue(c);
  KWO_Message(KWO_M_WIDGET_PSNOFIND, MSG_LONGJMP, identifier ? identifier : "");
  return nullptr;
}

// 67
KWO_EXPORT void KWO_WinPropSheetRefreshProperty(WIDGET_REC *w, KWO_VARIABLE *which) {
  require_sheet(w, "REFRESH_PROPERTY");
  Sheet *s = sheet_of(w);
  // Counted even when a property cannot be reloaded: those before it were.
  struct Counted {
    Sheet *s;
    ~Counted() { ++s->reloads; }
  } counted{s};
  // A value held for a commit is replaced by its cell's reloaded one:
  // editing begins anew from it.
  const Cell *held = nullptr;
  if (s->held_comp >= 0 && static_cast<size_t>(s->held_comp) < s->comps.size() && s->held_row >= 0 &&
      static_cast<size_t>(s->held_row) < s->comps[static_cast<size_t>(s->held_comp)].cells.size())
    held = &s->comps[static_cast<size_t>(s->held_comp)].cells[static_cast<size_t>(s->held_row)];
  for (Component &comp : s->comps) {
    if (which->type == TYP_STRING) {
      const KWO_MEMINT n = (which->flags & VAR_ARRAY) ? which->value.arr->n_elts : 1;
      const KWO_STRING *names =
          (which->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(which->value.arr->data) : &which->value.str;
      for (KWO_MEMINT i = 0; i < n; ++i) {
        const std::string name = names[i].slen ? std::string(names[i].s, names[i].slen) : "";
        auto it = std::find_if(comp.cells.begin(), comp.cells.end(),
                               [&](const Cell &c) { return same_text(c.identifier, name.c_str()); });
        if (it == comp.cells.end()) KWO_Message(KWO_M_WIDGET_PSNOFIND, MSG_LONGJMP, name.c_str());
        const uint16_t row = it->row;
        *it = LoadCell(w, it->comp, it->desc);
        it->row = static_cast<uint16_t>((it->row & ~kRowSelected) | (row & kRowSelected));
        if (&*it == held) drop_held(s);
      }
    } else {
      if (which->flags & VAR_ARRAY) KWO_MessageVarError(KWO_M_NOTSCALAR, which, MSG_LONGJMP);
      if (!KWO_LongScalar(which)) continue;
      for (Cell &c : comp.cells) {
        const uint16_t row = c.row;
        c = LoadCell(w, c.comp, c.desc);
        c.row = static_cast<uint16_t>((c.row & ~kRowSelected) | (row & kRowSelected));
        if (&c == held) drop_held(s);
      }
    }
  }
  UpdateVisibility(w, s->comps);
}

// 68, 69
KWO_EXPORT void KWO_WinPropSheetSetMultiple(WIDGET_REC *w, int on) {
  Sheet *s = sheet_of(w);
  if (!s) return;
  const int want = on == 1 ? 1 : 0;
  if (want == s->multiple) return;
  if (!want)
    for (Component &c : s->comps)
      for (Cell &cell : c.cells) cell.row &= static_cast<uint16_t>(~kRowSelected);
  s->multiple = want;
}

KWO_EXPORT int KWO_WinPropSheetGetMultiple(WIDGET_REC *w) {
  Sheet *s = sheet_of(w);
  return s && s->multiple == 1 ? 1 : 0;
}

// 70, 71
KWO_EXPORT int KWO_WinPropSheetNSelected(WIDGET_REC *w, KWO_ULONG component_id) {
  Component *comp = component(sheet_of(w), component_id);
  if (!comp) return 0;
  return static_cast<int>(
      std::count_if(comp->cells.begin(), comp->cells.end(), [](const Cell &c) { return (c.row & kRowSelected) != 0; }));
}

KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetSelected(WIDGET_REC *w, KWO_ULONG component_id) {
  std::vector<std::string> ids;
  if (Component *comp = component(sheet_of(w), component_id))
    for (const Cell &c : comp->cells)
      if (c.row & kRowSelected) ids.push_back(c.identifier);
  return string_result(ids);
}

// 72
KWO_EXPORT void KWO_WinPropSheetSetSelected(WIDGET_REC *w, KWO_VARIABLE *value) {
  if (value->type != TYP_STRING) KWO_MessageVarError(KWO_M_REQSTR, value, MSG_LONGJMP);
  require_sheet(w, "PROPERTYSHEET_SETSELECTED");
  Sheet *s = sheet_of(w);
  for (Component &c : s->comps)
    for (Cell &cell : c.cells)
      if (cell.row & kRowShown) cell.row &= static_cast<uint16_t>(~kRowSelected);
  const KWO_MEMINT n = (value->flags & VAR_ARRAY) ? value->value.arr->n_elts : 1;
  const KWO_STRING *names =
      (value->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(value->value.arr->data) : &value->value.str;
  if (n == 1 && names[0].slen == 0) return;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    const std::string name = names[i].slen ? std::string(names[i].s, names[i].slen) : "";
    const long r = row_of(s, name.c_str());
    if (r < 0) KWO_Message(KWO_M_WIDGET_PSNOFIND, MSG_LONGJMP, name.c_str());
    for (Component &c : s->comps)
      if (static_cast<size_t>(r) < c.cells.size()) c.cells[static_cast<size_t>(r)].row |= kRowSelected;
  }
}

// 73, 74, 75
KWO_EXPORT void KWO_WinPropSheetSetHideAdvanced(WIDGET_REC *w, int on) {
  require_sheet(w, "HIDE_ADVANCED_ONLY");
  Sheet *s = sheet_of(w);
  s->hide = on ? (s->hide | 0x2) : (s->hide & ~0x2);
  UpdateVisibility(w, s->comps);
}

KWO_EXPORT void KWO_WinPropSheetSetHideUserdef(WIDGET_REC *w, int on) {
  require_sheet(w, "HIDE_USERDEF");
  Sheet *s = sheet_of(w);
  s->hide = on ? (s->hide | 0x1) : (s->hide & ~0x1);
  UpdateVisibility(w, s->comps);
}

KWO_EXPORT void KWO_WinPropSheetSetEditable(WIDGET_REC *w, int on) {
  // The message names the keyword the program gave.
  require_sheet(w, "EDITABLE");
  if (on) w->options |= kOptEditable;
  else w->options &= ~kOptEditable;
}

// 172: the components.
KWO_EXPORT KWO_VARIABLE *KWO_WinPropSheetGetValue(WIDGET_REC *w) {
  Sheet *s = sheet_of(w);
  if (!s || s->comps.empty()) return KWO_GettmpObjRef(0);
  if (s->comps.size() == 1) {
    KWO_VARIABLE *v = KWO_GettmpObjRef(s->comps[0].id);
    return v;
  }
  KWO_VARIABLE *v = nullptr;
  auto *ids = reinterpret_cast<KWO_HVID *>(
      KWO_MakeTempVector(TYP_OBJREF, static_cast<KWO_MEMINT>(s->comps.size()), KWO_ARR_INI_ZERO, &v));
  for (size_t i = 0; i < s->comps.size(); ++i) ids[i] = s->comps[i].id;
  KWO_HeapIncrRefCount(ids, static_cast<KWO_MEMINT>(s->comps.size()));
  return v;
}

// 188: new components.
KWO_EXPORT void KWO_WinPropSheetSetValue(WIDGET_REC *w) {
  KWO_VARIABLE *v = KWO_WidgetKw.value;
  if (!w || !v) return;
  require_sheet(w, "SET_VALUE");
  if (v->type != TYP_OBJREF) KWO_MessageVarError(KWO_M_REQOBJREF, v, MSG_LONGJMP);
  Sheet *s = sheet_of(w);
  // The old components go first: a set that cannot be loaded leaves none.
  free_components(s->comps);
  drop_held(s);
  ++s->sets;
  set_current(s, -1, -1);
  s->scroll.top = s->scroll.left = 0;
  s->scroll.dragged_name_w = -1;  // new names: the best fit again
  s->comps = BuildComponents(w, v);
  UpdateVisibility(w, s->comps);
}

}  // extern "C"

// ---- user actions: a cell chosen, a cell's new value committed

namespace kwo_ps {

bool ParseFloat(const char *text, double *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (*end || std::isinf(v)) return false;
  if (v == 0 && std::strpbrk(text, "123456789")) return false;  // an underflow
  *out = v;
  return true;
}

bool NumberCharPasses(uint32_t ch, bool control) {
  return control || ch == '\b' || (ch < 128 && ch && std::strchr("0123456789+-.dDeE", static_cast<int>(ch)));
}

bool IsNumberKind(int kind) { return kind == kNumber || kind == kNumberGivenStep || kind == kNumberDefaultStep; }

std::string EditorNumberText(const Cell &c) {
  if (!IsNumberKind(c.kind) || (c.flags & itPropUndefined)) return std::string();
  char buf[64];
  if (c.type == itPropInteger) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c.ivalue));
  else std::snprintf(buf, sizeof buf, "%.14g", c.fvalue);
  return buf;
}

bool StepText(const Cell &c, const char *base, const char *current, int count, std::string *out) {
  if (!IsNumberKind(c.kind)) return false;
  Cell t = c;
  t.flags &= ~itPropUndefined;  // a stepped value is a value
  if (c.type == itPropInteger) {
    int64_t v;
    if (!ParseInteger(current, &v)) return false;
    const int64_t inc = c.iinc > 0 ? c.iinc : 1;
    // Saturating: a step past the 64-bit range stays at its end.
    int64_t next;
    if (__builtin_add_overflow(v, count < 0 ? -inc : inc, &next)) next = count < 0 ? INT64_MIN : INT64_MAX;
    CellSetInteger(t, next);
  } else {
    double b;
    if (!ParseFloat(base, &b)) return false;
    CellSetFloat(t, b + count * c.finc);
  }
  *out = EditorNumberText(t);
  return true;
}

bool ParseInteger(const char *text, int64_t *out) {
  if (!text || !*text) return false;
  if (std::strpbrk(text, "dDeE")) {
    double d = 0;
    if (!ParseFloat(text, &d)) return false;
    *out = static_cast<int64_t>(d);
    return true;
  }
  const char *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const bool neg = *p == '-';
  if (neg || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  uint64_t u = std::strtoull(p, nullptr, 10);
  *out = static_cast<int64_t>(neg ? ~u + 1 : u);
  return true;
}

namespace {

Cell *cell_at(Sheet *s, long comp, long row) {
  if (!s || comp < 0 || static_cast<size_t>(comp) >= s->comps.size()) return nullptr;
  std::vector<Cell> &cells = s->comps[static_cast<size_t>(comp)].cells;
  return row >= 0 && static_cast<size_t>(row) < cells.size() ? &cells[static_cast<size_t>(row)] : nullptr;
}

bool editable(WIDGET_REC *w, const Cell &c) {
  return kwo_rules::sensitive(w) && (w->options & kOptEditable) && (c.flags & itPropSensitive);
}

// The typed text as the cell's value: false when it is no value of the kind.
bool take_text(Cell &c, const char *text) {
  switch (c.kind) {
    case kString:
    case kUserdef:
      c.text = text ? text : "";
      return true;
    case kNumber:
    case kNumberGivenStep:
    case kNumberDefaultStep:
      if (c.type == itPropInteger) {
        int64_t v;
        if (!ParseInteger(text, &v)) return false;
        CellSetInteger(c, v);
      } else {
        double v;
        if (!ParseFloat(text, &v)) return false;
        CellSetFloat(c, v);
      }
      return true;
    case kColor: {
      int r, g, b;
      if (!text || std::sscanf(text, "%d,%d,%d", &r, &g, &b) != 3) return false;
      c.index = (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
      return true;
    }
    case kFillpattern: {
      // An indexed pattern of the palette; nothing else is offered.
      int64_t v;
      if (!ParseInteger(text, &v) || v < 0 || v >= kFillPatterns) return false;
      CellSetFillPattern(c, 2, static_cast<int>(v), 0, 0);
      return true;
    }
    default: {
      int64_t v;
      if (!ParseInteger(text, &v)) return false;
      if (c.kind == kEnumlist || c.kind == kBoolean)
        c.selected = v >= 0 && static_cast<size_t>(v) < c.items.size() ? static_cast<int>(v) : -1;
      else c.index = static_cast<int>(v);
      return true;
    }
  }
}

bool same_value(const Cell &a, const Cell &b) {
  return a.text == b.text && a.selected == b.selected && a.ivalue == b.ivalue && a.fvalue == b.fvalue &&
         a.index == b.index && a.pattern_kind == b.pattern_kind && a.pattern_b == b.pattern_b &&
         a.pattern_c == b.pattern_c;
}

kwo_rules::Ev put_component(kwo_rules::Ev e, KWO_HVID comp) {
  KWO_HeapIncrRefCount(&comp, 1);  // the event holds its component
  return e.put("COMPONENT", comp);
}

// A user-defined cell keeps the text it shows: its commit only tells the
// program, which sets the property itself, so it is never "no change".
int commit(WIDGET_REC *w, Cell &c, const char *text, const Cell *before = nullptr) {
  if (!editable(w, c)) return 0;
  if (c.kind != kUserdef) {
    const Cell was = before ? *before : c;
    if (!take_text(c, text)) return 0;
    if (!(c.flags & itPropUndefined) && same_value(was, c)) return 0;
  }
  kwo_rules::Ev e = kwo_rules::queue(w, "WIDGET_PROPSHEET_CHANGE");
  e.put("TYPE", 0);
  put_component(e, c.comp);
  e.put_str("IDENTIFIER", c.identifier.c_str(), c.identifier.size());
  e.put("PROPTYPE", c.type).put("SET_DEFINED", (c.flags & itPropUndefined) ? 1 : 0);
  return 1;
}

// A colour cell's request for PROPSHEET_COLORPICKER, served at the next
// wait point (the last request wins).
struct ColorPick {
  bool active = false;
  KWO_ULONG sheet = 0;
  long comp = 0, row = 0;
  KWO_LONG x = 0, y = 0;
};
ColorPick g_pick;
bool g_pick_serving = false;

KWO_VARIABLE long_constant(KWO_LONG v) {
  KWO_VARIABLE a{};
  a.type = TYP_LONG;
  a.flags = VAR_CONSTANT;
  a.value.l = v;
  return a;
}

// Marks (or unmarks) row r of every component; rows are marked alike in all.
void mark_row(Sheet *s, long r, bool on) {
  for (Component &k : s->comps)
    if (r >= 0 && static_cast<size_t>(r) < k.cells.size()) {
      uint16_t &bits = k.cells[static_cast<size_t>(r)].row;
      bits = static_cast<uint16_t>(on ? bits | kRowSelected : bits & ~kRowSelected);
    }
}

// The shown rows from a to b (either way round).
void mark_shown_rows(Sheet *s, long a, long b, bool on) {
  if (s->comps.empty()) return;
  const std::vector<Cell> &first = s->comps[0].cells;
  for (long r = std::min(a, b); r <= std::max(a, b); ++r)
    if (r >= 0 && static_cast<size_t>(r) < first.size() && (first[static_cast<size_t>(r)].row & kRowShown))
      mark_row(s, r, on);
}

// The selection told without a cell: the first component, how many of its
// rows are marked and the first of them (none when no row is).
void queue_marked(WIDGET_REC *w, Sheet *s) {
  if (s->comps.empty()) return;
  const Component &k = s->comps[0];
  const Cell *first = nullptr;
  long n = 0;
  for (const Cell &c : k.cells)
    if (c.row & kRowSelected) {
      if (!first) first = &c;
      ++n;
    }
  kwo_rules::Ev e = kwo_rules::queue(w, "WIDGET_PROPSHEET_SELECT");
  e.put("TYPE", 1);
  put_component(e, k.id);
  if (first) e.put_str("IDENTIFIER", first->identifier.c_str(), first->identifier.size());
  e.put("NSELECTED", n);
}

// A click on a cell chooses it alone (on the current row's name it only
// marks the row alone again). On a name, with several properties
// allowed, Shift marks the shown rows from the anchor to the row (the range
// marked before, anchor to its end, cleared first) and Control toggles the
// row; either leaves no current cell and tells all the marked rows.
int choose(WIDGET_REC *w, Sheet *s, long comp, long row, int modifiers, bool on_name) {
  if (on_name && s->cur_comp >= 0) comp = s->cur_comp;  // a name chooses the row in the current column
  Cell *c = cell_at(s, comp, row);
  if (!c || !(c->row & kRowShown)) return 0;
  const int mods = on_name && s->multiple ? modifiers & (KWO_GA_MOD_SHIFT | KWO_GA_MOD_CTRL) : 0;
  if (mods == KWO_GA_MOD_SHIFT || mods == KWO_GA_MOD_CTRL) {
    if (mods == KWO_GA_MOD_SHIFT) {
      if (s->anchor < 0) s->anchor = row;
      if (s->second >= 0) mark_shown_rows(s, s->anchor, s->second, false);
      mark_shown_rows(s, s->anchor, row, true);
      s->second = row;
    } else {
      mark_row(s, row, !(c->row & kRowSelected));
      s->anchor = s->second = row;
    }
    set_current(s, -1, -1);
    queue_marked(w, s);
    return 1;
  }
  if (!on_name && comp == s->cur_comp && row == s->cur_row) {
    // The current cell: a click begins editing it (when it takes values)
    // or ends the editing; the selection stays as it is.
    s->editing = ClickState(s->editing ? kCellEditing : kCellCurrent, editable(w, *c)) == kCellEditing;
    return 1;
  }
  for (Component &k : s->comps)
    for (Cell &cell : k.cells) cell.row &= static_cast<uint16_t>(~kRowSelected);
  mark_row(s, row, true);
  s->anchor = row, s->second = -1;
  if (on_name && row == s->cur_row) return 1;  // the current row's name: chosen already
  set_current(s, comp, row);
  kwo_rules::Ev e = kwo_rules::queue(w, "WIDGET_PROPSHEET_SELECT");
  e.put("TYPE", 1);
  put_component(e, c->comp);
  e.put_str("IDENTIFIER", c->identifier.c_str(), c->identifier.size()).put("NSELECTED", 1);
  return 1;
}

}  // namespace

}  // namespace kwo_ps

// Actions on a sheet: a click chooses row a->index of component a->flag
// (a->column -1: a click on its name, where Shift and Ctrl mark several
// rows); a text commits a->text as the new value of that cell (numbers as
// typed, lists and styles by index, colours as "r,g,b"); a slider action
// stores a->text there with no event, the next commit of the cell telling
// whether it changed; the wheel and the scroll bars move the view.
extern "C" KWO_EXPORT int KWO_WinPropSheetRules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  Sheet *s = sheet_of(w);
  if (!s) return 0;
  switch (a->kind) {
    case KWO_GA_CLICK:
      return choose(w, s, a->flag, a->index, a->modifiers, a->column < 0);
    case KWO_GA_TEXT: {
      Cell *c = cell_at(s, a->flag, a->index);
      if (!c) return 0;
      set_current(s, a->flag, a->index);
      const bool held = s->held_comp == a->flag && s->held_row == a->index;
      const Cell was = held ? s->held_was : Cell();
      drop_held(s);  // a commit ends the edit; the next store begins another
      return commit(w, *c, a->text, held ? &was : nullptr);
    }
    case KWO_GA_SLIDER: {
      // A popup shows a.text in the cell: stored without an event until
      // the commit that ends the move.
      Cell *c = cell_at(s, a->flag, a->index);
      if (!c || !editable(w, *c) || c->kind == kUserdef) return 0;
      if (s->held_comp != a->flag || s->held_row != a->index) {
        s->held_comp = a->flag, s->held_row = a->index;
        s->held_was = *c;
      }
      set_current(s, a->flag, a->index);
      return take_text(*c, a->text) ? 1 : 0;
    }
    case KWO_GA_PICK_COLOR: {
      // PROPSHEET_COLORPICKER runs at the next wait point, never here.
      Cell *c = cell_at(s, a->flag, a->index);
      if (!c || c->kind != kColor || !editable(w, *c)) return 0;
      set_current(s, a->flag, a->index);
      g_pick = {true, w->id, a->flag, a->index, a->x, a->y};
      return 1;
    }
    case KWO_GA_WHEEL: {
      // One row a notch, whatever its size, within the rows there are.
      const View v = WindowView(w);
      ScrollTo(w, true, v.top + (a->index < 0 ? 1 : a->index > 0 ? -1 : 0));
      return 1;
    }
    case KWO_GA_DRAG_MOVE:
    case KWO_GA_DROP: {
      // The name column's divider follows the pointer (x of the window);
      // the width is kept from then on.
      Scroll *sc = ScrollOf(w);
      if (!sc || !w->native || !w->native->top_header) return 0;
      const View v = WindowView(w);
      const KWO_VWINDOW *me = w->main_window ? KWO_WinVWindowGet(w->main_window) : nullptr;
      const int width = (me ? static_cast<int>(me->w) : w->xsize) - 2 * v.origin;
      sc->dragged_name_w = DividerDragWidth(a->x - v.origin, width);
      WindowView(w);
      return 1;
    }
    case KWO_GA_SCROLL: {
      // A scroll bar moved: flag 1 the rows (y the thumb's position on a
      // track running 0 to index), 0 the columns (x the new left column).
      if (!a->flag) {
        ScrollTo(w, false, a->x);
        return 1;
      }
      const View v = WindowView(w);
      ScrollTo(w, true, ThumbTopRow(a->y, a->index, v.rows, v.vis_rows));
      return 1;
    }
    case KWO_GA_POPUP_CLOSED:
      // The cell's popup or editor closed: it is current again, or idle.
      if (a->flag == s->cur_comp && a->index == s->cur_row) s->editing = false;
      return 1;
    case KWO_GA_CONTEXT_CLICK:
      // Without context events the click is the editor's own (its menu).
      return kwo_rules::context_events(w) ? kwo_rules::common(w, a, false) : 0;
    default:
      // The pointer is tracked.
      return kwo_rules::common(w, a, false);
  }
}

namespace kwo_ps {

int ClickState(int state, bool editable) {
  switch (state) {
    case kCellIdle: return kCellCurrent;
    case kCellCurrent: return editable ? kCellEditing : kCellCurrent;
    default: return kCellCurrent;
  }
}

int CellState(WIDGET_REC *w, long component, long row) {
  Sheet *s = sheet_of(w);
  if (!s || !cell_at(s, component, row)) return -1;
  if (component != s->cur_comp || row != s->cur_row) return kCellIdle;
  return s->editing ? kCellEditing : kCellCurrent;
}

}  // namespace kwo_ps

extern "C" KWO_EXPORT int KWO_WinPropSheetCellState(KWO_ULONG sheet, KWO_LONG component, KWO_LONG row) {
  using namespace kwo_ps;
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return -1;
  return CellState(w, component, row);
}

// Test entry (CALL_EXTERNAL): the edit state of the cell (sheet id,
// component, row as LONGs), -1 for no such cell.
extern "C" KWO_EXPORT KWO_LONG KWO_PropSheetCellState(int argc, void *argv[]) {
  if (argc < 3 || !argv || !argv[0] || !argv[1] || !argv[2]) return -1;
  return KWO_WinPropSheetCellState(static_cast<KWO_ULONG>(*static_cast<const KWO_LONG *>(argv[0])),
                                   *static_cast<const KWO_LONG *>(argv[1]), *static_cast<const KWO_LONG *>(argv[2]));
}

// The sheet's current cell, 0 when there is none.
extern "C" KWO_EXPORT int KWO_WinPropSheetCurrent(KWO_ULONG sheet, KWO_LONG *component, KWO_LONG *row) {
  using namespace kwo_ps;
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  long c = -1, r = -1;
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET || !Current(w, &c, &r)) return 0;
  if (component) *component = c;
  if (row) *row = r;
  return 1;
}

extern "C" KWO_EXPORT int KWO_WinPropSheetColorPickerDefined(void) {
  const char *path = nullptr;
  int line = 0;
  return KWO_RoutineSourceLocation("PROPSHEET_COLORPICKER", &path, &line) ||
                 KWO_RoutineFileExists("propsheet_colorpicker")
             ? 1
             : 0;
}

// A colour cell's request waits to be served: the event loop serves it
// without waiting for an event of its own.
extern "C" KWO_EXPORT int KWO_WinPropSheetColorAsking(void) {
  return kwo_ps::g_pick.active && !kwo_ps::g_pick_serving ? 1 : 0;
}

// PROPSHEET_COLORPICKER called as a function with the editor's corner on the
// screen and the sheet's top-level base: an array of three elements gives
// the colour in its first three data bytes, which is stored and committed;
// anything else changes nothing. Its errors go to the wait's caller.
extern "C" KWO_EXPORT void KWO_WinPropSheetColorServe(void) {
  using namespace kwo_ps;
  if (!g_pick.active || g_pick_serving) return;
  const ColorPick q = g_pick;
  g_pick.active = false;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, q.sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return;
  {
    // A sheet made insensitive (or read-only) since the press asks nothing.
    Sheet *s = sheet_of(w);
    const Cell *c = s ? cell_at(s, q.comp, q.row) : nullptr;
    if (!c || c->kind != kColor || !editable(w, *c)) return;
  }
  KWO_VARIABLE args[3] = {long_constant(q.x), long_constant(q.y), long_constant(static_cast<KWO_LONG>(w->top->id))};
  KWO_VARIABLE *argv[3] = {&args[0], &args[1], &args[2]};
  KWO_VARIABLE *result = nullptr;
  struct Serving {
    Serving() { g_pick_serving = true; }
    ~Serving() { g_pick_serving = false; }
  } serving;
  {
    kwo_widgets::LanguageCall scope;
    KWO_CALL_RECORD call{};
    call.is_function = 1;
    call.argc = 3;
    call.name = KWO_IdentHash("PROPSHEET_COLORPICKER", 0, 0, MSG_LONGJMP, nullptr);
    call.argv = argv;
    KWO_InterpCallFromSysproc(&call);
    result = call.result;
  }
  std::unique_ptr<KWO_VARIABLE, void (*)(KWO_VARIABLE *)> held(result, [](KWO_VARIABLE *r) {
    if (r && (r->flags & VAR_TEMPORARY)) KWO_Deltmp(r);
  });
  if (!result || !(result->flags & VAR_ARRAY) || result->value.arr->n_elts != 3) return;
  // The routine may have changed or destroyed the sheet.
  w = KWO_WidgetHashFind(nullptr, q.sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return;
  Sheet *s = sheet_of(w);
  Cell *c = s ? cell_at(s, q.comp, q.row) : nullptr;
  if (!c || c->kind != kColor) return;
  const UCHAR *rgb = result->value.arr->data;
  char text[48];
  std::snprintf(text, sizeof text, "%d,%d,%d", rgb[0], rgb[1], rgb[2]);
  kwo_widgets::Lock held_lock;
  commit(w, *c, text);
  KWO_GuiNotifyWidget(w);
}

extern "C" KWO_EXPORT int KWO_WinPropSheetLoadCounts(KWO_ULONG sheet, KWO_ULONG *reloads, KWO_ULONG *sets) {
  using namespace kwo_ps;
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, sheet);
  if (!w || !kwo_widgets::live(w) || w->type != KWO_WIDGET_PROPSHEET) return 0;
  const Sheet *s = sheet_of(w);
  if (reloads) *reloads = s->reloads;
  if (sets) *sets = s->sets;
  return 1;
}
