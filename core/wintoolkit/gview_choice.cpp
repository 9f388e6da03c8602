// The presenter's readers for lists, droplists, comboboxes, tabs and the
// scroll bars of scrolling bases and draw widgets: read only.
#include "wintoolkit/gview_choice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_tabs.h"
#include "wintoolkit/wtk_values.h"

namespace {

constexpr uint64_t kOptEditable = 0x400;

// Callers may read w->native without a check, because a destroyed widget or one with no native
// part is answered as null here. A negative type accepts a widget of any type; readers that serve
// several types pass -1 and test the type themselves.
WIDGET_REC *owner(KWO_WINDOW window, int type) {
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(window);
  if (!w || (w->state & KWO_WSTATE_DESTROYED) || !w->native) return nullptr;
  return type < 0 || w->type == type ? w : nullptr;
}

bool list_like(const WIDGET_REC *w) {
  return w->type == KWO_WIDGET_LIST || w->type == KWO_WIDGET_DROPLIST || w->type == KWO_WIDGET_COMBOBOX;
}

// Reads item i straight from the widget's value variable. A scalar string counts as a list of one,
// so index 0 gives it and index 1 gives null; an array is checked against n_elts. A value that is
// not a string or a negative index gives null, so a stored selection of -1 can be passed in
// unchecked. The result points into the model's own storage.
const KWO_STRING *item_of(const WIDGET_REC *w, int i) {
  const KWO_VARIABLE *v = w->native->value;
  if (!v || v->type != TYP_STRING || i < 0) return nullptr;
  if (!(v->flags & VAR_ARRAY)) return i == 0 ? &v->value.str : nullptr;
  if (i >= v->value.arr->n_elts) return nullptr;
  return reinterpret_cast<const KWO_STRING *>(v->value.arr->data) + i;
}

// Copies text into buffer, cut on a UTF-8 character boundary.
const char *copy_out(const char *text, size_t len, char *buffer, int size) {
  // With no room even for the terminator the buffer is left alone and a constant empty string is
  // returned, so the result is never null.
  if (!buffer || size < 1) return "";
  // One byte is kept for the terminator. The loop below looks at text[n], the first byte left out,
  // and backs up while it continues a character: "a" plus a two-byte letter with size 3 starts at
  // n = 2, finds a continuation byte, and stops at n = 1, copying just "a". The n < len test
  // leaves a text that fits whole and avoids reading past its end.
  size_t n = std::min(len, static_cast<size_t>(size - 1));
  while (n > 0 && n < len && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // Skipped for zero bytes, since memcpy must not be given a null pointer even then.
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

void bar_of(const WTK_SCROLLBAR &b, bool shown, KWO_GUI_SCROLLBAR *out) {
  if (!out) return;
  out->shown = shown ? 1 : 0;
  out->min = b.min;
  out->max = b.max;
  out->page = b.page;
  out->pos = b.pos;
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_GuiViewItemCount(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, -1);
  return w && list_like(w) ? KWO_WinListItemCount(w) : 0;
}

KWO_EXPORT const char *KWO_GuiViewItem(KWO_WINDOW window, int i, KWO_MEMINT *len) {
  WIDGET_REC *w = owner(window, -1);
  const KWO_STRING *s = w && list_like(w) ? item_of(w, i) : nullptr;
  // The length is written on failure too. Null with 0 means there is no such item, while "" with 0
  // is an item that is empty.
  if (len) *len = s ? s->slen : 0;
  if (!s) return nullptr;
  return s->slen ? s->s : "";
}

KWO_EXPORT int KWO_GuiViewListSelect(KWO_WINDOW window, KWO_LONG *out, int max) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_LIST);
  if (!w) return 0;
  int count = 0;
  KWO_LONG *sel = KWO_WinWidgetGetListSelect(w, &count);
  if (!sel) return 0;
  // The array from KWO_WinWidgetGetListSelect has to be freed here, so its positions are copied
  // first and sorted in the copy.
  std::vector<KWO_LONG> v(sel, sel + count);
  KWO_MemFree(sel);
  std::sort(v.begin(), v.end());
  // A small max shortens what is written but not the count returned: positions 7, 2, 5 with max 2
  // write 2 and 5 and return 3.
  for (int i = 0; i < count && i < max; ++i) out[i] = v[static_cast<size_t>(i)];
  return count;
}

KWO_EXPORT int KWO_GuiViewListTop(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_LIST);
  return w ? KWO_WinWidgetGetListTop(w) : 0;
}

KWO_EXPORT int KWO_GuiViewListMultiple(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_LIST);
  return w ? KWO_WinWidgetGetListMultiple(w) : 0;
}

KWO_EXPORT int KWO_GuiViewListRowHeight(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_LIST);
  if (!w) return 0;
  const WTK_GEOM *g = KWO_WinGeomOf(w);
  KWO_WIN_TEXTMETRIC tm{};
  int width = 0, height = 0;
  // Just tm.tmHeight is used; the "0" and the two extents merely satisfy the call. Without a
  // measured font the default GUI font stands in.
  KWO_WinTextExtent(&tm, "0", g && g->font ? g->font : KWO_WinDefaultGuiFont(), &width, &height);
  return tm.tmHeight;
}

KWO_EXPORT int KWO_GuiViewDropBoxHeight(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, -1);
  if (!w || (w->type != KWO_WIDGET_DROPLIST && w->type != KWO_WIDGET_COMBOBOX)) return 0;
  const WTK_GEOM *g = KWO_WinGeomOf(w);
  // The box is never reported taller than the widget: box_height 24 with ysize 20 gives 20.
  return g ? static_cast<int>(std::min<KWO_LONG>(g->box_height, w->ysize)) : 0;
}

KWO_EXPORT int KWO_GuiViewDropSelect(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, -1);
  if (!w || (w->type != KWO_WIDGET_DROPLIST && w->type != KWO_WIDGET_COMBOBOX)) return -1;
  const int i = static_cast<int>(w->native->select);
  // The stored selection is checked against the present item count, so 3 in a list of three items
  // answers -1.
  return i >= 0 && i < KWO_WinListItemCount(w) ? i : -1;
}

KWO_EXPORT int KWO_GuiViewComboEditable(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_COMBOBOX);
  return w && (w->options & kOptEditable) ? 1 : 0;
}

KWO_EXPORT const char *KWO_GuiViewComboText(KWO_WINDOW window, char *buffer, int size) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_COMBOBOX);
  if (!w) return copy_out("", 0, buffer, size);
  const WIDGET_NATIVE *n = w->native;
  // Text typed or set by the program, else the chosen item.
  if (n->values && n->values->edit_given) return copy_out(n->values->edit_text.data(), n->values->edit_text.size(), buffer, size);
  // A selection outside the items makes item_of return null, which ends as an empty text.
  const KWO_STRING *s = item_of(w, static_cast<int>(n->select));
  return s ? copy_out(s->slen ? s->s : "", static_cast<size_t>(s->slen), buffer, size) : copy_out("", 0, buffer, size);
}

KWO_EXPORT int KWO_GuiViewTabCount(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  return w ? KWO_WinTabPageCount(w) : 0;
}

KWO_EXPORT const char *KWO_GuiViewTabText(KWO_WINDOW window, int i, char *buffer, int size) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  WIDGET_REC *page = w ? KWO_WinTabPage(w, i) : nullptr;
  if (!page) return copy_out("", 0, buffer, size);
  return KWO_WinTabItemText(page, buffer, size);
}

KWO_EXPORT int KWO_GuiViewTabCurrent(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  // The case without pages must leave first: std::clamp below would otherwise get an upper bound
  // of -1 under its lower bound 0, which is undefined.
  if (!w || KWO_WinTabPageCount(w) == 0) return -1;
  const int pos = static_cast<int>(w->native->current_tab);
  // A stored tab past the end falls back to the last page: 5 with three pages gives 2.
  return std::clamp(pos, 0, KWO_WinTabPageCount(w) - 1);
}

KWO_EXPORT int KWO_GuiViewTabLocation(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  return w ? static_cast<int>(std::clamp<KWO_LONG>(w->native->location, 0, 3)) : 0;
}

KWO_EXPORT int KWO_GuiViewTabMultiline(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  return w && w->native->multiline ? 1 : 0;
}

KWO_EXPORT int KWO_GuiViewTabItemLength(KWO_WINDOW window, int i) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  return w ? KWO_WinTabItemLength(w, i) : 0;
}

KWO_EXPORT int KWO_GuiViewTabRowHeight(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_TAB);
  return w ? KWO_WinTabRowHeight(w) : 0;
}

KWO_EXPORT int KWO_GuiViewScrollBars(KWO_WINDOW window, KWO_GUI_SCROLLBAR *h, KWO_GUI_SCROLLBAR *v) {
  WIDGET_REC *w = owner(window, -1);
  if (!w || !(w->state & KWO_WSTATE_REALIZED)) return 0;
  const WIDGET_NATIVE *n = w->native;
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (!r) return 0;
  if (w->type == KWO_WIDGET_BASE && n->scroll) {
    // For a base the visible bars come from size_flags, 0x40 for the horizontal and 0x80 for the
    // vertical one. Range and position are filled in for a hidden bar too, and the answer is 1
    // even when both are hidden.
    const KWO_ULONG flags = KWO_WinGeomOf(w)->size_flags;
    bar_of(r->hbar, (flags & 0x40) != 0, h);
    bar_of(r->vbar, (flags & 0x80) != 0, v);
    return 1;
  }
  if (w->type == KWO_WIDGET_DRAW && r->scroll_frame) {
    // A draw widget's bar shows just while draw_xsize is below req_xsize: 300 against 500 shows
    // it, equal sizes hide it.
    bar_of(r->hbar, n->draw_xsize < n->req_xsize, h);
    bar_of(r->vbar, n->draw_ysize < n->req_ysize, v);
    return 1;
  }
  return 0;
}

KWO_EXPORT int KWO_GuiViewBaseFrame(KWO_WINDOW window) {
  WIDGET_REC *w = owner(window, KWO_WIDGET_BASE);
  // A top-level base is its own top and reports no frame. Of a child base's windows the main one
  // alone answers, so the frame is not counted again for an inner window.
  if (!w || w->top == w || window != w->main_window) return 0;
  return static_cast<int>(std::max<KWO_LONG>(w->native->frame, 0));
}
}
