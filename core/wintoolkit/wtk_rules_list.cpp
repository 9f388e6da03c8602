// Lists, droplists, comboboxes and labels: clicks and double clicks on list
// items, a droplist's choice, a combobox's choice and edited text, and the
// pointer rules of labels.
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_values.h"

namespace kwo_rules {

namespace {

constexpr uint64_t kOptEditable = 0x400;

// The number of items of a list-like value (strings).
KWO_MEMINT item_count(const WIDGET_NATIVE *n) {
  const KWO_VARIABLE *v = n->value;
  if (!v || v->type != TYP_STRING) return 0;
  return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
}

const KWO_STRING *item(const WIDGET_NATIVE *n, KWO_MEMINT i) {
  const KWO_VARIABLE *v = n->value;
  if (i < 0 || i >= item_count(n)) return nullptr;
  if (!(v->flags & VAR_ARRAY)) return &v->value.str;
  return reinterpret_cast<const KWO_STRING *>(v->value.arr->data) + i;
}

// The combobox's list is open (one for all comboboxes).
bool g_dropped = false;

void combo_report(WIDGET_REC *w, KWO_LONG index, const char *text, size_t len) {
  queue(w, "WIDGET_COMBOBOX").put("INDEX", index).put_str("STR", text, len);
}

// Enter, or the focus leaving an edited field: the typed text, INDEX -1.
void combo_edit_report(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  n->edited = 0;
  const std::string &t = state(w).combo_text;
  combo_report(w, -1, t.data(), t.size());
}

// The edit field's text is also what the value slots answer.
void combo_set_text(WIDGET_REC *w, const char *text, size_t len) {
  state(w).combo_text.assign(text ? text : "", text ? len : 0);
  if (WtkValueState *v = KWO_WinValueState(w)) {
    v->edit_text = state(w).combo_text;
    v->edit_given = true;
  }
}

}  // namespace

int list_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !sensitive(w)) return 0;
  switch (a->kind) {
    case KWO_GA_CLICK:
    case KWO_GA_DOUBLE_CLICK: {
      if (a->index < 0 || a->index >= item_count(n)) return 1;  // no item is current
      WIDGET_TOOLKIT &t = kwo_widgets::toolkit();
      if (a->kind == KWO_GA_CLICK && t.set_list_select) {
        // Ctrl adds to a multiple list's selection; otherwise the item alone.
        KWO_LONG one = a->index;
        if (n->multiple && (a->modifiers & KWO_GA_MOD_CTRL)) {
          // Ctrl turns the item over; the last selected item stays.
          int count = 0;
          KWO_LONG *had = KWO_WinWidgetGetListSelect(w, &count);
          std::vector<KWO_LONG> sel(had, had + count);
          if (had) KWO_MemFree(had);
          auto at = std::find(sel.begin(), sel.end(), one);
          if (at == sel.end()) sel.push_back(one);
          else if (sel.size() > 1) sel.erase(at);
          t.set_list_select(w, sel.data(), static_cast<int>(sel.size()));
        } else {
          t.set_list_select(w, &one, 1);
        }
      }
      queue(w, "WIDGET_LIST").put("INDEX", a->index).put("CLICKS", a->kind == KWO_GA_CLICK ? 1 : 2);
      return 1;
    }
    default:
      return common(w, a, true);
  }
}

int droplist_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !sensitive(w)) return 0;
  if (a->kind == KWO_GA_ITEM_CHOSEN || a->kind == KWO_GA_CLICK) {
    if (a->index < 0 || a->index >= item_count(n)) return 1;
    n->select = a->index;
    queue(w, "WIDGET_DROPLIST").put("INDEX", a->index);
    return 1;
  }
  return common(w, a, true);
}

int combobox_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !sensitive(w)) return 0;
  const bool editable = (w->options & kOptEditable) != 0;
  switch (a->kind) {
    case KWO_GA_CLICK:  // the arrow: flag 1 drops the list, 0 closes it
      if (a->flag) {
        g_dropped = true;
        n->last_index = -1;
        return 1;
      }
      g_dropped = false;
      if (n->list_events == 0) {
        // Closing the list is the choice.
        KWO_GUI_ACTION chosen{};
        chosen.kind = KWO_GA_ITEM_CHOSEN;
        chosen.widget = w->id;
        chosen.index = n->select;
        return combobox_rules(w, &chosen);
      }
      return 1;
    case KWO_GA_ITEM_CHOSEN: {
      if (!a->text || a->index >= 0) {
        const KWO_LONG i = a->index;
        if (i < 0 || i >= item_count(n)) return 1;
        if (g_dropped && n->list_events == 0) {
          n->select = i;
          return 1;  // reported when the list closes
        }
        if (i == n->last_index) return 1;
        n->last_index = i;
        n->select = i;
        const KWO_STRING *s = item(n, i);
        combo_set_text(w, s->s, static_cast<size_t>(s->slen));
        combo_report(w, i, s->s, static_cast<size_t>(s->slen));
        return 1;
      }
      // Typed into the edit field.
      if (!editable) return 0;
      combo_set_text(w, a->text, std::strlen(a->text));
      n->edited = 1;
      return 1;
    }
    case KWO_GA_TEXT:
      if (!editable || !a->text) return 0;
      combo_set_text(w, (state(w).combo_text + a->text).c_str(), state(w).combo_text.size() + std::strlen(a->text));
      n->edited = 1;
      return 1;
    case KWO_GA_KEY:
      if (a->flag && (key_is(a, "Return") || key_is(a, "KP_Enter"))) {
        if (!editable) return 1;
        if (g_dropped) {
          // The open list takes the Enter as a choice and closes.
          g_dropped = false;
          KWO_GUI_ACTION chosen = *a;
          chosen.kind = KWO_GA_ITEM_CHOSEN;
          chosen.index = n->select;
          chosen.text = nullptr;
          return combobox_rules(w, &chosen);
        }
        combo_edit_report(w);
        return 1;
      }
      return common(w, a, true);
    case KWO_GA_FOCUS_OUT:
      if (editable && n->edited) combo_edit_report(w);
      return common(w, a, false);
    default:
      return common(w, a, true);
  }
}

int label_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  if (a->kind == KWO_GA_CONTEXT_CLICK || a->kind == KWO_GA_POINTER_ENTER || a->kind == KWO_GA_POINTER_MOVE ||
      a->kind == KWO_GA_POINTER_LEAVE)
    return common(w, a, false);
  return 0;
}

}  // namespace kwo_rules
