// ACCELERATOR texts and the IGNORE_ACCELERATORS lists of key-input widgets:
// which button accelerators a widget switches off while it has the focus,
// the chain of those it switched off, and putting them back.
#include "widgets/accel.h"

#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"

namespace kwo_accel {

bool sensitive(WIDGET_REC *w) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  return !tk.is_sensitive || tk.is_sensitive(w);
}

bool same_nocase(const char *a, const char *b) {
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (up(*a) != up(*b)) return false;
  return *a == *b;
}

}  // namespace kwo_accel

namespace {

using kwo_accel::same_nocase;
using kwo_accel::sensitive;

constexpr size_t kTokenMax = 31;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

KWO_UINT modifier_bit(const char *token) {
  if (same_nocase(token, "ALT")) return KWO_ACCEL_ALT;
  if (same_nocase(token, "CTRL")) return KWO_ACCEL_CTRL;
  if (same_nocase(token, "SHIFT")) return KWO_ACCEL_SHIFT;
  return 0;
}

bool keeps_list(const WIDGET_REC *w) {
  switch (w->type) {
    case KWO_WIDGET_TEXT:
    case KWO_WIDGET_DRAW:
    case KWO_WIDGET_TABLE:
    case KWO_WIDGET_COMBOBOX:
    case KWO_WIDGET_PROPSHEET: return true;
    default: return false;
  }
}

bool list_matches(const WIDGET_DECELERATOR *list, const WIDGET_REC *b) {
  if (list->ignore_all) return true;
  for (KWO_LONG i = 0; i < list->count; ++i)
    if (list->entries[i].modifiers == b->accel.modifiers && list->entries[i].key == b->accel.key) return true;
  return false;
}

void list_free(WIDGET_DECELERATOR *list) {
  if (list->entries) KWO_MemFreeErrstate(list->entries, "Accelerator Data");
  KWO_MemFreeErrstate(list, "Decelerator Data");
}

// Frees a list being built when a parse error unwinds.
struct ListGuard {
  WIDGET_DECELERATOR *list;
  ~ListGuard() {
    if (list) list_free(list);
  }
};

WIDGET_DECELERATOR *list_new(KWO_LONG count, KWO_INT ignore_all) {
  auto *list = static_cast<WIDGET_DECELERATOR *>(
      KWO_MemAlloc(sizeof(WIDGET_DECELERATOR), "Decelerator Data", MSG_LONGJMP));
  std::memset(list, 0, sizeof *list);
  list->ignore_all = ignore_all;
  if (count > 0) {
    ListGuard guard{list};
    list->entries = static_cast<WIDGET_ACCEL_KEY *>(KWO_MemAlloc(
        static_cast<KWO_UMEMINT>(count) * sizeof(WIDGET_ACCEL_KEY), "Accelerator Data", MSG_LONGJMP));
    guard.list = nullptr;
  }
  return list;
}

// The next widget of root's subtree after w in pre-order, or null.
WIDGET_REC *walk_next(WIDGET_REC *root, WIDGET_REC *w) {
  if (w->first_child) return w->first_child;
  while (w != root && !w->next_sibling) w = w->parent;
  return w == root ? nullptr : w->next_sibling;
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_WidgetParseAccelerator(const char *text, KWO_UINT *flags, char *key, int size) {
  bool bad = false, have_key = false, prev_modifier = false, repeated = false;
  int needs_modifier = 0, modifiers = 0, separators = 0;
  KWO_UINT bits = 0;
  char code = 0;
  char key_text[kTokenMax + 1] = "";
  const char *p = text ? text : "";
  for (;;) {
    while (is_space(*p)) ++p;
    if (!*p) break;
    char token[kTokenMax + 1];
    size_t n = 0;
    if (*p == '+') {
      token[n++] = *p++;
    } else {
      for (; *p && !is_space(*p) && *p != '+'; ++p)
        if (n < kTokenMax) token[n++] = *p;
    }
    token[n] = 0;
    if (bad) continue;
    if (token[0] == '+' && !token[1]) {
      if (prev_modifier && !have_key) ++separators;
      else bad = true;
      prev_modifier = false;
      continue;
    }
    prev_modifier = false;
    if (KWO_UINT bit = modifier_bit(token)) {
      if (bits & bit) repeated = true;
      bits |= bit;
      ++modifiers;
      prev_modifier = true;
      continue;
    }
    if (have_key) {
      bad = true;
      continue;
    }
    const char *found = KWO_WinAccelKeyName(token, 1, &needs_modifier);
    if (!found) {
      bad = true;
      continue;
    }
    have_key = true;
    code = found[0];
    std::memcpy(key_text, token, n + 1);
  }
  if (bad || !have_key || repeated || separators != modifiers) KWO_Message(KWO_M_WIDGET_BADACCEL, MSG_LONGJMP);
  if (needs_modifier && !bits) KWO_Message(KWO_M_WIDGET_BADACCELMOD, MSG_LONGJMP);
  if (flags) *flags = bits;
  if (key && size == 1) {
    key[0] = code;
  } else if (key && size > 1) {
    std::strncpy(key, key_text, static_cast<size_t>(size) - 1);
    key[size - 1] = 0;
  }
  return 1;
}

KWO_EXPORT int KWO_WidgetSetIgnoreAccelerators(WIDGET_REC *widget, KWO_VARIABLE *value) {
  if (!widget || !keeps_list(widget)) return 0;
  KWO_WidgetFreeIgnoreAccelerators(widget);
  if (!value || value->type == TYP_UNDEFINED) return 0;
  WIDGET_DECELERATOR *list;
  if (value->type == TYP_STRING) {
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(value, &n, &data, 0);
    if (n <= 0) return 0;
    list = list_new(static_cast<KWO_LONG>(n), 0);
    ListGuard guard{list};
    const auto *s = reinterpret_cast<const KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      KWO_UINT bits = 0;
      char code = 0;
      KWO_WidgetParseAccelerator(s[i].slen ? s[i].s : "", &bits, &code, 1);
      list->entries[i].modifiers = bits;
      list->entries[i].key = static_cast<uint8_t>(code);
      list->count = static_cast<KWO_LONG>(i + 1);
    }
    guard.list = nullptr;
  } else {
    if (value->flags & VAR_NOT_SCALAR) KWO_MessageVarError(KWO_M_NOTSCALAR, value, MSG_LONGJMP);
    if (KWO_Long64Scalar(value) != 1) return 0;
    list = list_new(0, 1);
  }
  widget->ignore_accel = list;
  return 1;
}

KWO_EXPORT void KWO_WidgetSuppressAccelerators(WIDGET_REC *root, WIDGET_DECELERATOR *list) {
  if (!root || !list) return;
  kwo_widgets::Lock lk;
  for (WIDGET_REC *w = root; w; w = walk_next(root, w)) {
    // A button another list switched off stays in that list's chain.
    if (w->type != KWO_WIDGET_BUTTON || !w->accel.key || w->accel.suppressed) continue;
    if (!sensitive(w) || !list_matches(list, w)) continue;
    KWO_WinButtonUpdateAccel(w, 0);
    w->accel.prev = nullptr;
    w->accel.next = list->suppressed;
    if (list->suppressed) list->suppressed->accel.prev = w;
    list->suppressed = w;
    w->accel.suppressed = 1;
    w->accel.suppressed_by = list;
  }
}

KWO_EXPORT void KWO_WidgetApplyIgnoreAccelerators(WIDGET_REC *widget) {
  if (widget && widget->ignore_accel) KWO_WidgetSuppressAccelerators(widget->top, widget->ignore_accel);
}

KWO_EXPORT void KWO_WidgetRestoreAccelerators(WIDGET_REC *widget) {
  if (!widget || !widget->ignore_accel) return;
  kwo_widgets::Lock lk;
  WIDGET_DECELERATOR *list = widget->ignore_accel;
  while (WIDGET_REC *b = list->suppressed) {
    list->suppressed = b->accel.next;
    if (list->suppressed) list->suppressed->accel.prev = nullptr;
    b->accel.prev = b->accel.next = nullptr;
    b->accel.suppressed = 0;
    b->accel.suppressed_by = nullptr;
    if (sensitive(b)) KWO_WinButtonUpdateAccel(b, 1);
  }
}

KWO_EXPORT void KWO_WidgetFreeIgnoreAccelerators(WIDGET_REC *widget) {
  if (!widget || !widget->ignore_accel) return;
  // Buttons on its chain would point at freed memory.
  KWO_WidgetRestoreAccelerators(widget);
  WIDGET_DECELERATOR *list = widget->ignore_accel;
  widget->ignore_accel = nullptr;
  list_free(list);
}

KWO_EXPORT void KWO_WidgetAcceleratorUnlink(WIDGET_REC *b) {
  if (!b || !b->accel.suppressed) return;
  WIDGET_DECELERATOR *list = b->accel.suppressed_by;
  if (b->accel.prev)
    b->accel.prev->accel.next = b->accel.next;
  else if (list)
    list->suppressed = b->accel.next;
  if (b->accel.next) b->accel.next->accel.prev = b->accel.prev;
  b->accel.prev = b->accel.next = nullptr;
  b->accel.suppressed = 0;
  b->accel.suppressed_by = nullptr;
}

KWO_EXPORT void KWO_WidgetAccelRelease(WIDGET_REC *w) {
  if (!w) return;
  KWO_WidgetFreeIgnoreAccelerators(w);
  if (w->type == KWO_WIDGET_BUTTON) {
    KWO_WidgetAcceleratorUnlink(w);
    if (w->accel.key) KWO_WinButtonUpdateAccel(w, 0);
  }
  if (w->top == w) KWO_WinAccelTableFree(w);
}

}  // extern "C"
