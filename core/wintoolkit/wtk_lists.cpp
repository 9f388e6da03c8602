// Lists, droplists and comboboxes of the headless toolkit: selections, top
// line, item counts, combobox items added and deleted before and after
// realize, and the growing array of list positions. The items are the
// stored value's strings; a realized control holds the same items.
#include <algorithm>
#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_values.h"

namespace {

constexpr KWO_ULONG kListMultiple = 0x808;

bool multiple(const WIDGET_REC *w) { return (w->native->style & kListMultiple) != 0; }

// The selection a list box shows for the stored positions: every position
// among the items for a multiple-selection list (in item order), the first
// one (or none when outside the items) for a single-selection list.
std::vector<KWO_LONG> shown_selection(WIDGET_REC *w) {
  const WtkValueState *s = KWO_WinValueState(w);
  const int count = KWO_WinListItemCount(w);
  std::vector<KWO_LONG> sel;
  if (!s || s->npositions <= 0) return sel;
  if (multiple(w)) {
    for (int i = 0; i < s->npositions; ++i)
      if (s->positions[i] >= 0 && s->positions[i] < count) sel.push_back(s->positions[i]);
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  } else {
    sel.push_back(s->positions[0] >= 0 && s->positions[0] < count ? s->positions[0] : -1);
  }
  return sel;
}

void set_positions(WIDGET_REC *w, const KWO_LONG *values, int count) {
  WtkValueState *s = KWO_WinValueState(w);
  s->npositions = 0;
  KWO_WinListPositionsAppend(w, values, count);
}

KWO_WIN_TEXTMETRIC default_font_metrics() {
  KWO_WIN_TEXTMETRIC tm{};
  int width = 0, height = 0;
  KWO_WinTextExtent(&tm, nullptr, nullptr, &width, &height);
  return tm;
}

// Item height i (a row of the default font) and the height h of the
// selection field above the list (the row inside two edges).
void combo_rows(int *h, int *i) {
  const KWO_WIN_TEXTMETRIC tm = default_font_metrics();
  *i = tm.tmHeight;
  *h = tm.tmHeight + 2 * KWO_WinSystemMetric(KWO_SM_CYEDGE);
}

// The sized height of a combobox holding n items.
int combobox_height(int n) {
  int h = 0, i = 0;
  combo_rows(&h, &i);
  const int b = KWO_WinSystemMetric(KWO_SM_CYBORDER);
  const int limit = std::min(h + 2 * b + std::max(n, 10) * i + 6, KWO_WinSystemMetric(KWO_SM_CYSCREEN) / 2 - h - 4);
  return std::min(h + 2 * b + 20 * i + 6, limit);
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_WinComboboxFill(WIDGET_REC *w) {
  return w->native->list_height = combobox_height(KWO_WinListItemCount(w));
}

KWO_EXPORT int KWO_WinComboSizeList(WIDGET_REC *w) {
  return w->native->list_height = combobox_height(std::max(KWO_WinListItemCount(w), 10));
}

KWO_EXPORT int KWO_WinDroplistFill(WIDGET_REC *w) {
  int h = 0, i = 0;
  combo_rows(&h, &i);
  const int b = KWO_WinSystemMetric(KWO_SM_CYBORDER);
  const int height = h + 2 * b + KWO_WinListItemCount(w) * i + 6;
  return w->native->list_height = std::min(height, KWO_WinSystemMetric(KWO_SM_CYSCREEN) - (h + 4));
}

KWO_EXPORT void KWO_WinListPositionsAppend(WIDGET_REC *w, const KWO_LONG *values, int count) {
  WtkValueState *s = KWO_WinValueState(w);
  if (!s || count <= 0) return;
  if (s->npositions + count >= s->capacity) {
    const int cap = s->capacity + std::max(count, 10);
    auto *grown = static_cast<KWO_LONG *>(
        KWO_MemAllocMSG_LONGJMP(static_cast<KWO_UMEMINT>(cap) * sizeof(KWO_LONG), "list position"));
    if (s->npositions) std::memcpy(grown, s->positions, static_cast<size_t>(s->npositions) * sizeof(KWO_LONG));
    KWO_LONG *old = s->positions;
    s->positions = grown;
    s->capacity = cap;
    if (old) KWO_MemFree(old);
  }
  std::memcpy(s->positions + s->npositions, values, static_cast<size_t>(count) * sizeof(KWO_LONG));
  s->npositions += count;
}

// ---- Droplists ----

// A realized droplist shows no selection for an index outside its items.
KWO_EXPORT void KWO_WinWidgetSetDroplistSelect(WIDGET_REC *w, int index) {
  if (KWO_WinIsRealized(w) && (index < 0 || index >= KWO_WinListItemCount(w))) index = -1;
  w->native->select = index;
}

KWO_EXPORT int KWO_WinWidgetGetDroplistSelect(WIDGET_REC *w) { return w ? w->native->select : -1; }

KWO_EXPORT int KWO_WinWidgetGetDroplistNumber(WIDGET_REC *w) {
  return w && KWO_WinIsRealized(w) ? KWO_WinListItemCount(w) : -1;
}

// ---- Lists ----

KWO_EXPORT void KWO_WinWidgetSetListTop(WIDGET_REC *w, int index) {
  if (!KWO_WinIsRealized(w) || index < 0 || index >= KWO_WinListItemCount(w)) return;
  KWO_WinValueState(w)->list_top = index;
}

KWO_EXPORT int KWO_WinWidgetGetListTop(WIDGET_REC *w) {
  return KWO_WinIsRealized(w) ? KWO_WinValueState(w)->list_top : 0;
}

KWO_EXPORT void KWO_WinWidgetSetListSelect(WIDGET_REC *w, const KWO_LONG *index, int count) {
  if (count <= 0) return;
  set_positions(w, index, count);
  if (KWO_WinIsRealized(w)) {
    // What the list box now shows becomes the stored selection.
    std::vector<KWO_LONG> shown = shown_selection(w);
    KWO_WinValueState(w)->npositions = 0;
    KWO_WinListPositionsAppend(w, shown.data(), static_cast<int>(shown.size()));
  }
}

// The positions the list shows (a selection set before realize is what
// realize will show), as a copy the caller frees; none: count 0.
KWO_EXPORT KWO_LONG *KWO_WinWidgetGetListSelect(WIDGET_REC *w, int *count) {
  *count = 0;
  if (!w) return nullptr;
  std::vector<KWO_LONG> sel = shown_selection(w);
  if (KWO_WinIsRealized(w) && !multiple(w) && sel.empty()) sel.push_back(-1);
  sel.erase(std::remove(sel.begin(), sel.end(), -1), sel.end());
  if (sel.empty()) return nullptr;
  auto *out = static_cast<KWO_LONG *>(KWO_MemAllocMSG_LONGJMP(sel.size() * sizeof(KWO_LONG), "list position"));
  std::copy(sel.begin(), sel.end(), out);
  *count = static_cast<int>(sel.size());
  return out;
}

KWO_EXPORT int KWO_WinWidgetGetListMultiple(WIDGET_REC *w) { return multiple(w) ? 1 : 0; }

KWO_EXPORT int KWO_WinWidgetGetListNumber(WIDGET_REC *w) { return KWO_WinIsRealized(w) ? KWO_WinListItemCount(w) : 0; }

// Rows of the default font that the list box's client height holds, rounded.
KWO_EXPORT int KWO_WinWidgetGetListNumVisible(WIDGET_REC *w) {
  if (!KWO_WinIsRealized(w)) return 0;
  const KWO_WIN_TEXTMETRIC tm = default_font_metrics();
  const int row = tm.tmHeight + tm.tmExternalLeading;
  if (row <= 0) return 0;
  const int border = (w->native->style & WTK_WS_BORDER) ? KWO_WinSystemMetric(KWO_SM_CYBORDER) : 0;
  const int client = std::max(w->ysize - 2 * border, 0);
  return static_cast<int>(static_cast<double>(client) / row + 0.5);
}

// ---- Comboboxes ----

KWO_EXPORT void KWO_WinWidgetSetComboboxSelect(WIDGET_REC *w, int index) {
  if (index < 0 || index >= KWO_WinListItemCount(w)) return;
  w->native->select = index;
  w->native->last_index = index;
  if (WtkValueState *s = KWO_WinValueState(w)) s->edit_given = false;
}

KWO_EXPORT void KWO_WinWidgetComboboxAddItem(WIDGET_REC *w, const char *item, int index) {
  WIDGET_NATIVE *n = w->native;
  std::vector<std::string> items = KWO_WinValueStrings(n->value);
  const int count = static_cast<int>(items.size());
  if (KWO_WinIsRealized(w) ? (index < -1 || index > count) : ((index == -1 ? count : index) < 0 || index > count)) return;
  const int at = index == -1 ? count : index;
  items.insert(items.begin() + at, std::string(item ? item : ""));
  KWO_WinStoreValue(w, KWO_WinStringsTemp(items), "combobox value");
  if (!KWO_WinIsRealized(w)) return;
  n->visible_items = static_cast<KWO_LONG>(items.size());
  // The control keeps its selected item; the first item added is selected.
  if (items.size() == 1) n->select = 0;
  else if (n->select >= at) ++n->select;
}

KWO_EXPORT void KWO_WinWidgetComboboxDeleteItem(WIDGET_REC *w, int index) {
  WIDGET_NATIVE *n = w->native;
  std::vector<std::string> items = KWO_WinValueStrings(n->value);
  const int count = static_cast<int>(items.size());
  if (count == 0) return;
  if (index == -1) index = count - 1;
  if (index < 0 || index >= count) return;
  items.erase(items.begin() + index);
  KWO_WinStoreValue(w, items.empty() ? nullptr : KWO_WinStringsTemp(items), "combobox value");
  if (!KWO_WinIsRealized(w)) return;
  n->visible_items = static_cast<KWO_LONG>(items.size());
  if (index == 0) n->select = items.empty() ? -1 : 0;
  else if (n->select == index) n->select = -1;
  else if (n->select > index) --n->select;
}

// Realized: the edit text of an editable combobox once typed, else the
// selected item. Not realized: the item at the stored selection (the first
// one when it is not positive).
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetComboboxGetText(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  std::vector<std::string> items = KWO_WinValueStrings(n->value);
  std::string text;
  const WtkValueState *s = KWO_WinValueState(w);
  if (KWO_WinIsRealized(w) && s && s->edit_given) text = s->edit_text;
  else if (KWO_WinIsRealized(w)) text = n->select >= 0 && n->select < static_cast<int>(items.size()) ? items[n->select] : "";
  else if (!items.empty()) text = n->select > 0 && n->select < static_cast<int>(items.size()) ? items[n->select] : items[0];
  return KWO_StrToSTRING(text.c_str());
}

KWO_EXPORT int KWO_WinWidgetComboboxNumber(WIDGET_REC *w) { return w ? KWO_WinListItemCount(w) : -1; }

KWO_EXPORT void KWO_WinWidgetSetListEvents(WIDGET_REC *w, int flags) {
  if (w) w->native->list_events = flags;
}

KWO_EXPORT int KWO_WinWidgetGetListEvents(WIDGET_REC *w) { return w ? w->native->list_events : 0; }

}  // extern "C"
