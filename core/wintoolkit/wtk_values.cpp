// The get-value and set-value slots of the headless toolkit (159 + type and
// 175 + type): a widget's stored value, and once it is realized what its
// control holds. A text control keeps its text with "\n" line ends (one
// character each) and its selection; slider values map onto thumb positions
// 0..10000 with one rounding, up.
#include "wintoolkit/wtk_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"

namespace {

constexpr uint64_t kOptMenuBar = 0x1;
constexpr uint64_t kOptBitmapButton = 0x40;
constexpr KWO_ULONG kStyleMultiline = 0x4;
constexpr KWO_ULONG kEvSuppressValue = 0x4;
constexpr KWO_ULONG kButtonOwnerDraw = 0xB;

KWO_VARIABLE *copy_temp(KWO_VARIABLE *v) {
  KWO_VARIABLE *t = KWO_Gettmp();
  KWO_VarCopy(v, t);
  return t;
}

KWO_VARIABLE *string_temp(const std::string &s) {
  KWO_STRING str{};
  KWO_StrStore(&str, s.c_str());
  KWO_VARIABLE *r = KWO_GettmpKWOString(&str);
  KWO_StrDelete(&str, 1);
  return r;
}

// A copy of the stored value, or a one-element array holding the empty string.
KWO_VARIABLE *stored_or_empty(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (n && n->value) return copy_temp(n->value);
  return KWO_WinStringsTemp({std::string()});
}

void drop_value(WIDGET_NATIVE *n) {
  if (!n->value) return;
  KWO_Delvar(n->value);
  KWO_MemFree(n->value);
  n->value = nullptr;
}

// The stored value replaced by a copy of the caller's variable.
void store_copy(WIDGET_REC *w, KWO_VARIABLE *src, const char *use) {
  KWO_VARIABLE view = *src;
  view.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_WinStoreValue(w, copy_temp(&view), use);
}

// Lines of a text: split at "\n"; a final "\n" starts no empty line; an
// empty text is one empty line.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

bool multiline(const WIDGET_REC *w) { return (w->native->style & kStyleMultiline) != 0; }

// What inserting the strings puts into the control: with NO_NEWLINE they run
// together; otherwise a line end follows each but the last, and the last one
// too in a multi-line text. A single-line text shows no line ends.
std::string joined(const std::vector<std::string> &items, bool no_newline, bool multi) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    if (!no_newline && multi) out += '\n';
  }
  return out;
}

// The control's selection replaced by text; the caret goes back to where the
// insertion started.
void replace_selection(WtkValueState &s, const std::string &text) {
  const size_t a = KWO_WinTextCharToByte(s.text, s.sel_start), b = KWO_WinTextCharToByte(s.text, s.sel_end);
  s.text.replace(a, b - a, text);
  s.sel_end = s.sel_start;
}

}  // namespace

WtkValueState *KWO_WinValueState(WIDGET_REC *w) {
  if (!w || !w->native) return nullptr;
  if (!w->native->values)
    w->native->values = new (KWO_MemAllocMSG_LONGJMP(sizeof(WtkValueState), "widget values")) WtkValueState{};
  return w->native->values;
}

WtkValueState *KWO_WinTextControl(WIDGET_REC *w) {
  if (!w || w->type != KWO_WIDGET_TEXT) return nullptr;
  WtkValueState *s = KWO_WinValueState(w);
  if (s && !s->text_filled && KWO_WinIsRealized(w)) {
    WIDGET_NATIVE *n = w->native;
    KWO_WinTextFill(w, 0, !multiline(w));
    // A selection set before realize applies to the filled control.
    KWO_WinWidgetSetTextSelect(w, n->sel_offset, n->sel_length);
  }
  return s;
}

size_t KWO_WinTextCharCount(const std::string &text) { return KWO_WinTextByteToChar(text, text.size()); }

size_t KWO_WinTextCharToByte(const std::string &text, size_t chars) {
  size_t b = 0;
  while (b < text.size() && chars > 0) {
    ++b;
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    --chars;
  }
  return b;
}

size_t KWO_WinTextByteToChar(const std::string &text, size_t bytes) {
  size_t c = 0;
  for (size_t b = 0; b < text.size() && b < bytes; ++b)
    if ((static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) ++c;
  return c;
}

int KWO_WinListItemCount(WIDGET_REC *w) {
  if (!w || !w->native || !w->native->value) return 0;
  return static_cast<int>(KWO_WinValueStrings(w->native->value).size());
}

std::vector<std::string> KWO_WinValueStrings(const KWO_VARIABLE *v) {
  std::vector<std::string> out;
  if (!v || v->type != TYP_STRING) return out;
  KWO_MEMINT n = 1;
  char *data = nullptr;
  KWO_VarGetData(const_cast<KWO_VARIABLE *>(v), &n, &data, 0);
  const auto *str = reinterpret_cast<const KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i) out.emplace_back(str[i].slen ? std::string(str[i].s, str[i].slen) : std::string());
  return out;
}

KWO_VARIABLE *KWO_WinStringsTemp(const std::vector<std::string> &items) {
  KWO_VARIABLE *v = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(items.size()), 1, &v));
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].empty()) KWO_StrStore(&s[i], items[i].c_str());
  return v;
}

void KWO_WinStoreValue(WIDGET_REC *w, KWO_VARIABLE *tmp, const char *use) {
  WIDGET_NATIVE *n = w->native;
  if (!tmp) {
    drop_value(n);
    return;
  }
  auto *dst = static_cast<KWO_VARIABLE *>(KWO_MemAlloc(sizeof(KWO_VARIABLE), use, MSG_RET));
  if (!dst) {
    KWO_Deltmp(tmp);
    KWO_MemAllocMSG_LONGJMP(sizeof(KWO_VARIABLE), use);
  }
  std::memset(dst, 0, sizeof *dst);
  KWO_VarCopy(tmp, dst);
  drop_value(n);
  n->value = dst;
}

void KWO_WinValueRelayout(WIDGET_REC *w) {
  if (w->top && KWO_WinIsRealized(w->top) && KWO_WidgetToolkit.realize) KWO_WidgetToolkit.realize(w);
}

extern "C" {

KWO_EXPORT void KWO_WinValueStateFree(WIDGET_NATIVE *n) {
  WtkValueState *s = n ? n->values : nullptr;
  if (!s) return;
  n->values = nullptr;
  if (s->positions) KWO_MemFree(s->positions);
  s->~WtkValueState();
  KWO_MemFree(s);
}

KWO_EXPORT KWO_LONG KWO_WinSliderThumb(const WIDGET_REC *w) {
  const WIDGET_NATIVE *n = w->native;
  const double span = n->maximum == n->minimum ? 1.0 : static_cast<double>(n->maximum) - n->minimum;
  return static_cast<KWO_LONG>(std::ceil((static_cast<double>(n->slider_value) - n->minimum) * 10000.0 / span));
}

KWO_EXPORT void KWO_WinTextFill(WIDGET_REC *w, int append, int single_line) {
  WtkValueState *s = KWO_WinValueState(w);
  WIDGET_NATIVE *n = w->native;
  if (!s) return;
  s->text_filled = true;
  if (!append) s->text.clear();
  const size_t at = append ? KWO_WinTextCharCount(s->text) : 0;
  s->sel_start = s->sel_end = at;
  replace_selection(*s, joined(KWO_WinValueStrings(n->value), n->no_newline != 0, !single_line));
}

// ---- Get values ----

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetButtonValue(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (n->label_kind == 2 || (w->options & kOptBitmapButton)) KWO_Message(KWO_M_WIDGET_CNTGETBUTVAL, MSG_LONGJMP);
  if (n->label_kind == 0 || !n->value)
    return string_temp(w->parent && w->parent->type == KWO_WIDGET_BUTTON ? "Menu" : "Button");
  std::vector<std::string> text = KWO_WinValueStrings(n->value);
  return string_temp(text.empty() ? std::string() : text[0]);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetSliderValue(WIDGET_REC *w) { return KWO_GettmpLong(w->native->slider_value); }

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetTextValue(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (KWO_WinIsRealized(w)) {
    WtkValueState *s = KWO_WinTextControl(w);
    std::string text = s->text;
    if (KWO_WidgetKw.text_use_select) {
      const size_t a = KWO_WinTextCharToByte(s->text, s->sel_start), b = KWO_WinTextCharToByte(s->text, s->sel_end);
      text = s->text.substr(a, b - a);
    }
    return KWO_WinStringsTemp(split_lines(text));
  }
  // Not realized: the stored lines; a "\n" inside an element ends a line too.
  std::vector<std::string> lines;
  for (const std::string &e : KWO_WinValueStrings(n->value)) {
    std::vector<std::string> part = split_lines(e);
    lines.insert(lines.end(), part.begin(), part.end());
  }
  if (lines.empty()) lines.emplace_back();
  return KWO_WinStringsTemp(lines);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetLabelValue(WIDGET_REC *w) {
  std::vector<std::string> text = KWO_WinValueStrings(w->native->value);
  return string_temp(text.empty() ? std::string() : text[0]);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetStubValue(WIDGET_REC *w) {
  return w->native && w->native->value ? copy_temp(w->native->value) : nullptr;
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDroplistValue(WIDGET_REC *w) { return stored_or_empty(w); }

// A realized combobox answers its items; they are the stored strings, which
// item changes keep up to date.
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetComboboxValue(WIDGET_REC *w) {
  if (KWO_WinIsRealized(w)) {
    std::vector<std::string> items = KWO_WinValueStrings(w->native->value);
    if (items.empty()) items.emplace_back();
    return KWO_WinStringsTemp(items);
  }
  return stored_or_empty(w);
}

// Without COM no control object is ever made: the reference is the null one.
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetActiveXValue(WIDGET_REC *) { return KWO_GettmpObjRef(0); }

// ---- Set values ----

// A realized control's window shows the new value as its text, as realize
// made it: a bitmap button's is "BITMAP", a value that is no scalar string
// gives the fallback.
static void retitle(WIDGET_REC *w, const char *fallback) {
  if (!KWO_WinIsRealized(w) || !w->main_window) return;
  const KWO_VARIABLE *v = w->native->value;
  const bool text = v && v->type == TYP_STRING && !(v->flags & VAR_ARRAY);
  std::string title = fallback;
  if (w->native->label_kind == 2) title = "BITMAP";
  else if (text && v->value.str.slen) title.assign(v->value.str.s, static_cast<size_t>(v->value.str.slen));
  else if (text) title.clear();
  KWO_WinVWindowSetTitle(w->main_window, title.c_str());
}

KWO_EXPORT void KWO_WinWidgetSetButtonValue(WIDGET_REC *w) {
  WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_NATIVE *n = w->native;
  const int kind = kw.value_kind;
  const bool in_menu_bar = w->parent && w->parent->type == KWO_WIDGET_BASE && (w->parent->options & kOptMenuBar);
  if (kind == 2 && in_menu_bar) KWO_Message(KWO_M_WIDGET_NOMENUBARIMAGE, MSG_LONGJMP);
  if (kind != 0 && kw.value) store_copy(w, kw.value, "button value");
  else drop_value(n);
  n->label_kind = kind;
  const bool window = !(w->state & KWO_WSTATE_MENU_ENTRY) || n->button_kind == 2;
  const bool menu_parent = w->parent && (w->parent->type == KWO_WIDGET_BUTTON ||
                                         (w->parent->type == KWO_WIDGET_BASE && (w->parent->options & kOptMenuBar)));
  if (kind == 2) {
    w->options |= kOptBitmapButton;
    n->bitmap_width = kw.bitmap_width;
    n->bitmap_height = kw.bitmap_height;
    if (window && !menu_parent) n->style = (n->style & ~0xFu) | kButtonOwnerDraw;
    KWO_WinButtonLoadBitmap(w);
  } else {
    w->options &= ~kOptBitmapButton;
    // Back to the button's own type: radio or check box when it has one.
    if (window && !menu_parent && (n->style & 0xFu) == kButtonOwnerDraw) n->style &= ~0xFu;
  }
  if (!KWO_WinIsRealized(w)) return;
  // A realized menu entry shows the new label in its menu.
  if ((w->state & KWO_WSTATE_MENU_ENTRY) || menu_parent) KWO_WinMenuItemRelabel(w);
  else if (window) retitle(w, n->button_kind == 2 ? "Menu" : "Button");
  if (w->state & KWO_WSTATE_DYNAMIC_RESIZE) KWO_WinValueRelayout(w);
}

KWO_EXPORT void KWO_WinWidgetSetSliderValue(WIDGET_REC *w) {
  WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_NATIVE *n = w->native;
  const KWO_LONG lo = std::min(n->minimum, n->maximum), hi = std::max(n->minimum, n->maximum);
  kw.slider_value = std::clamp(kw.slider_value, lo, hi);
  n->slider_value = kw.slider_value;
  if (!KWO_WinIsRealized(w)) return;
  KWO_WinValueState(w)->thumb = KWO_WinSliderThumb(w);
  // The value label shows the value.
  if (const KWO_WINDOW label = w->main_window ? KWO_WinPropGetSliderValueLabel(w->main_window) : 0)
    KWO_WinVWindowSetTitle(label, std::to_string(n->slider_value).c_str());
}

KWO_EXPORT void KWO_WinWidgetSetTextValue(WIDGET_REC *w) {
  WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_NATIVE *n = w->native;
  if (!kw.value) {
    drop_value(n);
    return;
  }
  const bool append = kw.text_append != 0, no_newline = kw.no_newline != 0;
  std::vector<std::string> items = KWO_WinValueStrings(kw.value);
  if (!KWO_WinIsRealized(w)) {
    // The stored lines grow by the new ones with APPEND; a form that differs
    // from the stored one is kept by joining the old text first.
    std::vector<std::string> old = KWO_WinValueStrings(n->value);
    if (append && n->value && !old.empty()) {
      if ((n->no_newline != 0) != no_newline)
        old = {joined(old, n->no_newline != 0, multiline(w))};
      items.insert(items.begin(), old.begin(), old.end());
    }
    KWO_WinStoreValue(w, KWO_WinStringsTemp(items), "text value");
    n->append = append;
    n->no_newline = no_newline;
    return;
  }
  WtkValueState *s = KWO_WinTextControl(w);
  KWO_WinStoreValue(w, KWO_WinStringsTemp(items), "text value");
  n->append = append;
  n->no_newline = no_newline;
  const std::string text = joined(items, no_newline, multiline(w));
  if (!kw.text_use_select) {
    if (append) s->sel_start = s->sel_end = KWO_WinTextCharCount(s->text);
    else s->text.clear(), s->sel_start = s->sel_end = 0;
  }
  replace_selection(*s, text);
}

KWO_EXPORT void KWO_WinWidgetSetLabelValue(WIDGET_REC *w) {
  WIDGET_KW &kw = KWO_WidgetKw;
  if (kw.value) store_copy(w, kw.value, "label value");
  else drop_value(w->native);
  retitle(w, "Label");
  if (KWO_WinIsRealized(w) && !(w->native->given & 0x4) && (w->state & KWO_WSTATE_DYNAMIC_RESIZE)) KWO_WinValueRelayout(w);
}

KWO_EXPORT void KWO_WinWidgetSetListValue(WIDGET_REC *w) {
  WIDGET_KW &kw = KWO_WidgetKw;
  if (kw.value) store_copy(w, kw.value, "list value");
  else drop_value(w->native);
  if (KWO_WinIsRealized(w)) {
    // Refilling the list box empties its selection.
    if (WtkValueState *s = KWO_WinValueState(w)) s->npositions = 0, s->list_top = 0;
    KWO_WinValueRelayout(w);
  }
}

// Droplist and combobox: refilled and item 0 selected when realized.
static void set_items_value(WIDGET_REC *w, const char *use) {
  WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_NATIVE *n = w->native;
  if (!kw.value) return;
  store_copy(w, kw.value, use);
  if (!KWO_WinIsRealized(w)) return;
  const int count = KWO_WinListItemCount(w);
  n->select = count > 0 ? 0 : -1;
  if (w->type == KWO_WIDGET_DROPLIST) KWO_WinDroplistFill(w);
  if (w->type == KWO_WIDGET_COMBOBOX) {
    KWO_WinComboboxFill(w);
    n->visible_items = (kw.value->flags & VAR_ARRAY) ? count : 1;
    if (WtkValueState *s = KWO_WinValueState(w)) s->edit_given = false;
  }
  if (w->state & KWO_WSTATE_DYNAMIC_RESIZE) KWO_WinValueRelayout(w);
}

KWO_EXPORT void KWO_WinWidgetSetDroplistValue(WIDGET_REC *w) { set_items_value(w, "droplist value"); }

KWO_EXPORT void KWO_WinWidgetSetComboboxValue(WIDGET_REC *w) { set_items_value(w, "combobox value"); }

// ---- Slider ends ----

// A realized vertical slider stores its ends top first (the realize walk
// swaps them, so that position 0 is the value shown at the top): they are
// answered and set as the program gave them.
static bool ends_swapped(WIDGET_REC *w) { return w->native->vertical && KWO_WinIsRealized(w); }

KWO_EXPORT void KWO_WinWidgetGetSliderMinMax(WIDGET_REC *w, KWO_LONG *min, KWO_LONG *max) {
  const bool swapped = ends_swapped(w);
  *min = swapped ? w->native->maximum : w->native->minimum;
  *max = swapped ? w->native->minimum : w->native->maximum;
}

// The value is applied again once a realized slider shows it, so it moves
// into the new range.
KWO_EXPORT void KWO_WinWidgetSetSliderMinMax(WIDGET_REC *w, int mingiven, KWO_LONG min, int maxgiven, KWO_LONG max) {
  WIDGET_NATIVE *n = w->native;
  const bool swapped = ends_swapped(w);
  if (mingiven) (swapped ? n->maximum : n->minimum) = min;
  if (maxgiven) (swapped ? n->minimum : n->maximum) = max;
  KWO_WidgetKw.slider_value = n->slider_value;
  if (KWO_WinIsRealized(w) && !(n->creation_flags & kEvSuppressValue)) KWO_WinWidgetSetSliderValue(w);
}

// ---- Text selection ----

KWO_EXPORT int KWO_WinWidgetGetTextNumber(WIDGET_REC *w) {
  if (!KWO_WinIsRealized(w)) return 0;
  return static_cast<int>(KWO_WinTextControl(w)->text.size());
}

// Byte offsets of the selection; 0, 0 when not realized or empty.
KWO_EXPORT void KWO_WinWidgetGetTextSelect(WIDGET_REC *w, int *offset, int *length) {
  *offset = *length = 0;
  if (!KWO_WinIsRealized(w)) return;
  const WtkValueState *s = KWO_WinTextControl(w);
  if (s->text.empty()) return;
  const size_t a = KWO_WinTextCharToByte(s->text, s->sel_start), b = KWO_WinTextCharToByte(s->text, s->sel_end);
  *offset = static_cast<int>(a);
  *length = static_cast<int>(b - a);
}

// Byte offset and length, clamped to the text; kept for realize before.
KWO_EXPORT void KWO_WinWidgetSetTextSelect(WIDGET_REC *w, int offset, int length) {
  WIDGET_NATIVE *n = w->native;
  n->sel_offset = offset;
  n->sel_length = length;
  if (!KWO_WinIsRealized(w)) return;
  WtkValueState *s = KWO_WinTextControl(w);
  const size_t size = s->text.size();
  const size_t start = std::min(static_cast<size_t>(std::max(offset, 0)), size);
  const size_t end = length < 1 ? start : std::min(start + static_cast<size_t>(length), size);
  s->sel_start = KWO_WinTextByteToChar(s->text, start);
  s->sel_end = KWO_WinTextByteToChar(s->text, end);
}

}  // extern "C"
