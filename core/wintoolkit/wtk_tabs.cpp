// The tab widget's model. Pages are the tab's child bases in order; the
// current tab is kept as a position and as the page it names, so that the
// removal of the current page moves the current tab back by one.
#include "wintoolkit/wtk_tabs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_realize.h"

namespace {

// Room around a tab's text and the frame's edge.
constexpr int kItemPadX = 12, kItemPadY = 6, kEdge = 2;

// Tolerates null, and also asks for the native record, so code past this test may use tab->native
// without a check of its own.
bool is_tab(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TAB && w->native; }

bool page_live(const WIDGET_REC *p) { return kwo_widgets::live(p); }

// Counts live children only, so a dead sibling takes no position: with A live, B dead and C live,
// C is at 1. A page that is dead or not a child of this tab gives -1.
int position_of(WIDGET_REC *tab, const WIDGET_REC *page) {
  int i = 0;
  for (WIDGET_REC *c = tab->first_child; c; c = c->next_sibling) {
    if (!page_live(c)) continue;
    if (c == page) return i;
    ++i;
  }
  return -1;
}

// The current position after pages came and went.
int current_of(WIDGET_REC *tab) {
  const int count = KWO_WinTabPageCount(tab);
  // Without pages the stored position and page id are left as they are.
  if (count == 0) return -1;
  WIDGET_NATIVE *n = tab->native;
  WtkOpsState *s = KWO_WinWidgetOps(tab);
  int pos = -1;
  if (s->current_page) {
    // The page is found again by its id, not through a kept pointer, so a page that is gone is
    // simply not found. The parent test turns down an id that names a widget elsewhere.
    WIDGET_REC *p = KWO_WidgetHashFind(nullptr, s->current_page);
    if (p && p->parent == tab) pos = position_of(tab, p);
    // The current page went: the tab before it becomes current.
    if (pos < 0) pos = std::max<KWO_LONG>(n->current_tab - 1, 0);
  } else {
    // With no page id on record the stored position alone decides.
    pos = static_cast<int>(n->current_tab);
  }
  // The count is at least 1 here, so the range is valid. With A, B, C and C current at 2, removing
  // C gives 1, which is B; removing A instead finds C by its id, also at 1. Removing a current A
  // at 0 stays at 0, so the next page takes over.
  pos = std::clamp(pos, 0, count - 1);
  n->current_tab = pos;
  // Both halves are written back, so even a plain query settles the state and the next removal is
  // measured from here.
  s->current_page = KWO_WinTabPage(tab, pos)->id;
  return pos;
}

// Sets position and page id together; they must agree, since current_of trusts the id first. Where
// no page stands at the position the id becomes 0 and the position alone counts.
void store_current(WIDGET_REC *tab, int pos) {
  tab->native->current_tab = pos;
  WIDGET_REC *p = KWO_WinTabPage(tab, pos);
  KWO_WinWidgetOps(tab)->current_page = p ? p->id : 0;
}

// Sets made when the font was created for this call, and then the caller must free it. The default
// GUI font, used when no name is stored or creation fails, must not be freed by the caller.
kwo_win::Font *tab_font(WIDGET_REC *tab, bool *made) {
  *made = false;
  const KWO_STRING &f = tab->native->font_name;
  if (f.slen) {
    if (kwo_win::Font *font = KWO_WinFontCreate(f.s)) {
      *made = true;
      return font;
    }
  }
  return KWO_WinDefaultGuiFont();
}

void queue_tab_event(WIDGET_REC *tab, KWO_LONG position) {
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(tab);
  ev->kind = KWO_WEV_OWN;
  // The position goes in as the raw bytes of a KWO_LONG, so a reader must take the same type from
  // the same offset.
  std::memcpy(ev->payload.data + KWO_WEV_OWN_OFFSET, &position, sizeof position);
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_WinTabPageCount(WIDGET_REC *tab) {
  int n = 0;
  if (tab)
    for (WIDGET_REC *c = tab->first_child; c; c = c->next_sibling)
      if (page_live(c)) ++n;
  return n;
}

// The countdown runs for live children only, because the liveness test comes first in the
// condition. This keeps it the inverse of position_of.
KWO_EXPORT WIDGET_REC *KWO_WinTabPage(WIDGET_REC *tab, int position) {
  if (!tab || position < 0) return nullptr;
  for (WIDGET_REC *c = tab->first_child; c; c = c->next_sibling)
    if (page_live(c) && position-- == 0) return c;
  return nullptr;
}

// The result is the caller's buffer, cut to size, except when that buffer is unusable: then it is
// a constant empty string.
KWO_EXPORT const char *KWO_WinTabItemText(WIDGET_REC *page, char *buffer, int size) {
  if (!buffer || size < 1) return "";
  buffer[0] = '\0';
  if (!page || !page->parent) return buffer;
  const KWO_STRING *t = page->native ? &page->native->title : nullptr;
  // A title given as '' shows an empty tab; no title shows its position.
  if (t && (t->slen || (page->native->given & 0x40)))
    std::snprintf(buffer, static_cast<size_t>(size), "%s", t->slen ? t->s : "");
  else
    std::snprintf(buffer, static_cast<size_t>(size), "Tab %d", position_of(page->parent, page));
  return buffer;
}

KWO_EXPORT void KWO_WinTabShowCurrent(WIDGET_REC *tab) {
  if (!is_tab(tab) || !(tab->state & KWO_WSTATE_REALIZED)) return;
  const int cur = current_of(tab);
  int i = 0;
  // The index advances past live pages only, to match the numbering current_of uses.
  for (WIDGET_REC *c = tab->first_child; c; c = c->next_sibling) {
    if (!page_live(c)) continue;
    KWO_WinWidgetMap(c, i == cur);
    ++i;
  }
}

KWO_EXPORT void KWO_WinTabAddPage(WIDGET_REC *page) {
  WIDGET_REC *tab = page ? page->parent : nullptr;
  if (!is_tab(tab) || page->type != KWO_WIDGET_BASE) return;
  // The page must already be linked into the tab, as the count includes it: 1 means that it is the
  // only one.
  if (KWO_WinTabPageCount(tab) > 1) {
    KWO_WinWidgetMap(page, 0);
    return;
  }
  store_current(tab, 0);
  KWO_WinWidgetMap(page, 1);
}

// With apply 0 the choice is only recorded; otherwise the pages are switched too, if the tab is
// realized. No tab event is queued on this path.
KWO_EXPORT void KWO_WinWidgetSetTabCurrent(WIDGET_REC *tab, int position, int apply) {
  if (!is_tab(tab)) return;
  // A position the control does not hold selects nothing.
  if (position < 0 || position >= KWO_WinTabPageCount(tab)) return;
  store_current(tab, position);
  if (apply) KWO_WinTabShowCurrent(tab);
}

KWO_EXPORT int KWO_WinWidgetGetTabCurrent(WIDGET_REC *tab) {
  if (!is_tab(tab)) return -1;
  return current_of(tab);
}

KWO_EXPORT void KWO_WinWidgetSetTabTitle(WIDGET_REC *page, const char *title) {
  if (!page || !page->native || !page->parent || page->parent->type != KWO_WIDGET_TAB) return;
  KWO_WinStoreTitle(page, title);
  page->native->given |= 0x40;  // titled, also when empty
  WIDGET_REC *tab = page->parent;
  if (!(tab->state & KWO_WSTATE_REALIZED)) return;
  // A new title may change the tab's length and so the number of rows, which moves the display
  // rectangle.
  KWO_WinWidgetRelayout(tab);
  if (const KWO_VWINDOW *v = tab->main_window ? KWO_WinVWindowGet(tab->main_window) : nullptr)
    KWO_WinVWindowDamage(tab->main_window, 0, 0, v->w, v->h);
}

KWO_EXPORT void KWO_WinWidgetSetTabMultiline(WIDGET_REC *tab, int multiline) {
  if (!is_tab(tab)) return;
  tab->native->multiline = multiline ? 1 : 0;
  if (tab->state & KWO_WSTATE_REALIZED) KWO_WinWidgetRelayout(tab);
}

KWO_EXPORT int KWO_WinWidgetGetTabMultiline(WIDGET_REC *tab) {
  if (!is_tab(tab)) return 0;
  // Tabs at the left or right always wrap into rows.
  if (tab->native->location == 2 || tab->native->location == 3) return 1;
  return tab->native->multiline ? 1 : 0;
}

KWO_EXPORT int KWO_WinTabRowHeight(WIDGET_REC *tab) {
  if (!is_tab(tab)) return 0;
  bool made;
  kwo_win::Font *f = tab_font(tab, &made);
  KWO_WIN_TEXTMETRIC m{};
  // No text is measured; the call only fills in the font's metrics. A tmHeight of 16 gives a row
  // of 22.
  KWO_WinTextExtent(&m, nullptr, f, nullptr, nullptr);
  if (made) kwo_win::font_free(f);
  return m.tmHeight + kItemPadY;
}

KWO_EXPORT int KWO_WinTabItemLength(WIDGET_REC *tab, int position) {
  WIDGET_REC *page = is_tab(tab) ? KWO_WinTabPage(tab, position) : nullptr;
  if (!page) return 0;
  bool made;
  kwo_win::Font *f = tab_font(tab, &made);
  // A longer title is measured only as far as it fits here, 259 bytes and the terminator.
  char text[260];
  KWO_WIN_TEXTMETRIC m{};
  int w = 0;
  KWO_WinTextExtent(&m, KWO_WinTabItemText(page, text, sizeof text), f, &w, nullptr);
  if (made) kwo_win::font_free(f);
  return w + kItemPadX;
}

KWO_EXPORT int KWO_WinTabRowCount(WIDGET_REC *tab, int strip) {
  const int count = KWO_WinTabPageCount(tab);
  if (!is_tab(tab) || count == 0) return count == 0 ? 0 : 1;
  if (!KWO_WinWidgetGetTabMultiline(tab)) return 1;
  // Rows fill from the start; an item wider than the strip takes a row.
  int rows = 1, used = 0;
  // With a strip of 200 there is room for 196: three tabs of 80 fill 160, the third would reach
  // 240 and opens row 2. The test on used keeps an overwide first tab from leaving an empty row
  // before it.
  for (int i = 0; i < count; ++i) {
    const int w = KWO_WinTabItemLength(tab, i);
    if (used > 0 && used + w > strip - 2 * kEdge) ++rows, used = 0;
    used += w;
  }
  return rows;
}

KWO_EXPORT int KWO_WinTabStripEdge(void) { return kEdge; }

KWO_EXPORT void KWO_WinTabFitWindow(WIDGET_REC *tab, long page_w, long page_h, int given_x, int given_y, long *x,
                                    long *y) {
  const int count = KWO_WinTabPageCount(tab);
  if (!is_tab(tab) || count == 0) return;
  const bool side = tab->native->location == 2 || tab->native->location == 3;
  // References into the caller's x and y let one body serve both orientations; writing along or
  // across changes the caller's size.
  long &along = side ? *y : *x, &across = side ? *x : *y;
  // Along the strip: every tab, or on several rows the widest one.
  if (!(side ? given_y : given_x)) {
    const bool rows = KWO_WinWidgetGetTabMultiline(tab) != 0;
    long need = 0;
    // Tabs of 80, 120 and 60 need 260 on a single row, but only 120 when they may wrap.
    for (int i = 0; i < count; ++i) {
      const long w = KWO_WinTabItemLength(tab, i);
      need = rows ? std::max(need, w) : need + w;
    }
    along = std::max(along, need + 2 * kEdge);
  }
  // Across it: the page's room as the display rectangle leaves it.
  if (!(side ? given_x : given_y)) {
    // This has to follow the growth along the strip, because the number of rows, and with it the
    // room left, depends on that length.
    KWO_LONG r[4] = {0, 0, static_cast<KWO_LONG>(*x), static_cast<KWO_LONG>(*y)};
    KWO_WinTabAdjustRect(tab, 0, r);
    const long page = side ? page_w : page_h;
    const long room = side ? r[2] - r[0] : r[3] - r[1];
    // For example, y 50 with tabs on top in one row of 22 leaves 50 - 4 - 22 = 24; a page of 100
    // adds 76, and y becomes 126.
    if (room < page) across += page - room;
  }
}

KWO_EXPORT void KWO_WinTabAdjustRect(WIDGET_REC *tab, int larger, KWO_LONG rect[4]) {
  if (!is_tab(tab) || !rect) return;
  const KWO_LONG location = tab->native->location;
  const bool vertical = location == 2 || location == 3;
  const KWO_LONG len = vertical ? rect[3] - rect[1] : rect[2] - rect[0];
  const int strip = KWO_WinTabRowCount(tab, static_cast<int>(std::max<KWO_LONG>(len, 0))) * KWO_WinTabRowHeight(tab);
  // The sign turns every inset into an outset. With one row of 22 on top, {0, 0, 200, 100} becomes
  // {2, 24, 198, 98}, and larger 1 leads back as long as the row count is the same.
  const int s = larger ? -1 : 1;
  rect[0] += s * kEdge;
  rect[1] += s * kEdge;
  rect[2] -= s * kEdge;
  rect[3] -= s * kEdge;
  switch (location) {
    case 1: rect[3] -= s * strip; break;
    case 2: rect[0] += s * strip; break;
    case 3: rect[2] -= s * strip; break;
    default: rect[1] += s * strip; break;
  }
  // A window smaller than its strip yields an empty rectangle, not an inverted one.
  if (!larger) {
    rect[2] = std::max(rect[2], rect[0]);
    rect[3] = std::max(rect[3], rect[1]);
  }
}

// Answers 1 for a click it took and 0 for what it leaves alone; for the Tab keys the answer is
// that of KWO_WinTabNavigate.
KWO_EXPORT int KWO_WinTabRules(WIDGET_REC *tab, const KWO_GUI_ACTION *a) {
  if (!is_tab(tab) || !a) return 0;
  if (!KWO_WinWidgetIsSensitive(tab)) return 0;
  switch (a->kind) {
    case KWO_GA_CLICK: {
      if (a->index < 0 || a->index >= KWO_WinTabPageCount(tab)) return 0;
      // Read before the store below, which overwrites it. Clicking the current tab is still
      // handled, but queues nothing.
      const int before = current_of(tab);
      store_current(tab, a->index);
      KWO_WinTabShowCurrent(tab);
      if (a->index != before && KWO_WinEventsEnabled) queue_tab_event(tab, a->index);
      return 1;
    }
    case KWO_GA_KEY:
      if (a->flag && a->text && std::strcmp(a->text, "Tab") == 0)
        return KWO_WinTabNavigate(tab, 0, !(a->modifiers & KWO_GA_MOD_SHIFT));
      // X reports Shift+Tab under this key name, so it navigates as Tab with Shift does.
      if (a->flag && a->text && std::strcmp(a->text, "ISO_Left_Tab") == 0) return KWO_WinTabNavigate(tab, 0, 0);
      return 0;
    default: return 0;
  }
}
}
