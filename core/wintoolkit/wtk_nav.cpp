// Tab navigation over the model focus, tooltip titles, draw views and the
// list row height.
#include "wintoolkit/wtk_nav.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ogdraw.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_rules.h"

namespace {

// Walks the widget tree to find where Tab or Shift+Tab puts the focus, and also splits tooltip
// texts, reads and sets a draw widget's view and computes a row height. Navigation is a loop in
// NavWidget: step_of, or tab_step for a tab, looks at the widget, its navigation bits and how it
// was reached, and the loop then descends, moves on, gives the focus or stops. A visited bit in
// the native record's tab_nav marks containers already entered and is cleared when the loop ends.
// The view functions convert between bottom-based positions and the top-based scroll bars.
constexpr KWO_ULONG kTabStop = 0x1, kTabMode = 0x2, kVisited = 0x4;
constexpr uint64_t kOptMenuBar = 0x1, kOptToolbar = 0x20;
constexpr KWO_ULONG kEvInsensitive = 0x1000;  // created insensitive

// Without a native record the word is 0, so such a widget is neither a tab stop nor in tab mode.
// The stop bit lets navigation land on a widget; the mode bit lets Tab leave it.
KWO_ULONG nav_word(const WIDGET_REC *w) { return w->native ? w->native->tab_nav : 0; }

void set_visited(WIDGET_REC *w, bool on) {
  if (!w->native) return;
  if (on) w->native->tab_nav |= kVisited;
  else w->native->tab_nav &= ~kVisited;
}

// The window's state says enabled and visible; without windows the model's
// sensitivity and mapping say it.
bool window_usable(WIDGET_REC *w) {
  KWO_WINDOW win = w->inner_window ? w->inner_window : w->main_window;
  if (const KWO_VWINDOW *v = win ? KWO_WinVWindowGet(win) : nullptr) {
    // Only the widget's own window is tested for disabled, but each window up the parent chain
    // must be visible.
    if (v->state & KWO_VW_DISABLED) return false;
    for (const KWO_VWINDOW *p = v; p; p = p->parent ? KWO_WinVWindowGet(p->parent) : nullptr)
      if (!(p->state & KWO_VW_VISIBLE)) return false;
    return true;
  }
  if (!KWO_WinWidgetIsSensitive(w)) return false;
  // Menu bar bases are passed over, so an unmapped one does not make the widget unusable.
  for (const WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent)
    if (p->type == KWO_WIDGET_BASE && !(p->options & kOptMenuBar) && !(p->state & KWO_WSTATE_MAPPED)) return false;
  return true;
}

bool focusable(WIDGET_REC *w) {
  if (!(nav_word(w) & kTabStop)) return false;
  if (w->native && (w->native->creation_flags & kEvInsensitive) && !KWO_WinWidgetIsSensitive(w)) return false;
  if (w->type == KWO_WIDGET_BASE && (w->options & (kOptMenuBar | kOptToolbar))) return false;
  return (w->state & KWO_WSTATE_REALIZED) && window_usable(w);
}

WIDGET_REC *last_child(WIDGET_REC *w) {
  WIDGET_REC *c = w->first_child;
  while (c && c->next_sibling) c = c->next_sibling;
  return c;
}

// Siblings are linked forward only, so this walks from the first child; the first child itself
// gives null.
WIDGET_REC *prev_sibling(WIDGET_REC *w) {
  if (!w->parent) return nullptr;
  WIDGET_REC *prev = nullptr;
  for (WIDGET_REC *c = w->parent->first_child; c && c != w; c = c->next_sibling) prev = c;
  return prev;
}

// The toolkit's index counts pages from 0. Without that callback the first page is taken, and an
// index past the last page gives null.
WIDGET_REC *current_page(WIDGET_REC *tab) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  int at = tk.get_tab_current ? tk.get_tab_current(tab) : 0;
  WIDGET_REC *c = tab->first_child;
  for (; c && at > 0; --at) c = c->next_sibling;
  return c;
}

enum Step { kFocus, kDescend, kMoveOn, kStop };

// Chooses the step for a tab from F (can take focus), M (tab mode) and V (already entered). With F
// and M, forward order is the tab, then its page, then what follows; backward order is the page
// first, then the tab.
Step tab_step(WIDGET_REC *w, int how, bool fwd) {
  const bool F = focusable(w), M = (nav_word(w) & kTabMode) != 0, V = (nav_word(w) & kVisited) != 0;
  const bool arriving = how == 1 || how == 3;
  // An entered tab is never descended into again, which keeps the walk from circling in its page.
  if (V) {
    if (F) {
      if (!M) return kFocus;
      if ((how == 0 && !fwd) || (how == 2 && fwd)) return kMoveOn;
      return kFocus;
    }
    if (M) return kMoveOn;
    return how == 0 ? kFocus : kMoveOn;
  }
  if (F && M) {
    if (how == 0) return fwd ? kDescend : kMoveOn;
    if (arriving) return fwd ? kFocus : kDescend;
    return fwd ? kMoveOn : kFocus;
  }
  if (F) {
    if (how == 0) return kDescend;
    if (arriving) return fwd ? kFocus : kDescend;
    return kFocus;
  }
  if (M) return kMoveOn;
  // Leaving the page of a tab with neither bit re-enters that page once; the next return finds the
  // visited bit and moves on.
  if (how == 2) return kDescend;
  return arriving ? kMoveOn : kFocus;
}

Step step_of(WIDGET_REC *w, int how, bool fwd, bool wrapped) {
  const bool F = focusable(w), M = (nav_word(w) & kTabMode) != 0;
  // A top-level base is entered once. Coming back to it with wrapped set means the whole tree was
  // tried, so the walk stops.
  if (w->parent == &WIDGET_ROOT) return wrapped ? kStop : kDescend;
  if (w->type == KWO_WIDGET_BASE) {
    if (nav_word(w) & kVisited) return kMoveOn;
    if (F && !M) return kDescend;
    if (F) return (how == 1 || how == 3) ? kDescend : kMoveOn;
    if (M) return kMoveOn;
    // A plain nested base is passed over from outside, but a walk that began inside wraps round to
    // its first child, or its last when going backward.
    return how == 2 ? kDescend : kMoveOn;
  }
  if (w->type == KWO_WIDGET_TAB) return tab_step(w, how, fwd);
  if (F && !M) return kFocus;
  if (F) return how == 0 ? kMoveOn : kFocus;
  if (M) return kMoveOn;
  // A widget with neither bit is skipped on arrival, but keeps the focus when Tab was pressed in
  // it.
  return (how == 1 || how == 3) ? kMoveOn : kFocus;
}

void give_focus(WIDGET_REC *w) {
  KWO_WinWidgetSetFocus(w);
  KWO_WinScrollIntoView(w);
}

}  // namespace

extern "C" {

KWO_EXPORT void NavWidget(WIDGET_REC *w, int how, int forward, int wrapped) {
  if (!w) {
    KWO_Message(KWO_M_INTERR, MSG_INFO, "NavWidget(): attempt to navigate to NULL node");
    return;
  }
  // The steps run as a loop: each descend or move on would end in a call for
  // the next widget, and the visited bits are cleared when navigation ends.
  std::vector<WIDGET_REC *> visited;
  const bool fwd = forward != 0;
  bool wrap = wrapped != 0;
  // The count bounds the loop even if the steps never reach a stop.
  for (size_t guard = 0; w && guard < 10000000; ++guard) {
    const Step s = step_of(w, how, fwd, wrap);
    if (s == kStop) break;
    if (s == kFocus) {
      give_focus(w);
      break;
    }
    WIDGET_REC *next = nullptr;
    if (s == kDescend) {
      // A tab is entered through its current page in both directions. An empty container gives
      // null and falls through to moving on.
      next = w->type == KWO_WIDGET_TAB ? current_page(w) : fwd ? w->first_child : last_child(w);
      if (next) {
        if (w->parent == &WIDGET_ROOT) wrap = true;
        set_visited(w, true);
        visited.push_back(w);
        w = next;
        how = 1;
        continue;
      }
    }
    // Move on: a sibling, else back to the parent.
    const bool in_tab = w->parent && w->parent->type == KWO_WIDGET_TAB;
    // The siblings of a page are the tab's other pages, so the walk goes back to the tab instead.
    next = in_tab ? nullptr : fwd ? w->next_sibling : prev_sibling(w);
    if (next) {
      w = next;
      how = 3;
    } else if (w->parent && w->parent != &WIDGET_ROOT) {
      w = w->parent;
      how = 2;
    } else {
      break;  // a top-level base without children
    }
  }
  for (WIDGET_REC *v : visited) set_visited(v, false);
}

KWO_EXPORT int KWO_WinTabNavigate(WIDGET_REC *w, KWO_WINDOW window, int forward) {
  if (!w) w = KWO_WinWidgetFromHwnd(window);
  // Answers 0 without moving anything when the widget lacks tab mode. A 1 does not promise that
  // the focus changed.
  if (!w || !(nav_word(w) & kTabMode)) return 0;
  NavWidget(w, 0, forward, 0);
  return 1;
}

KWO_EXPORT const char *KWO_WinTooltipSplitTitle(KWO_WINDOW tooltip, const char *text, char *title, int title_size) {
  if (title && title_size > 0) title[0] = '\0';
  if (!text || !*text) return "";
  const char *nl = std::strchr(text, '\n');
  const bool has_vw = tooltip && KWO_WinVWindowGet(tooltip);
  // A text with no newline, or only a closing one, is all body: the title is emptied and the text
  // returned unchanged.
  if (!nl || nl[1] == '\0') {
    if (has_vw) KWO_WinVWindowSetTitle(tooltip, "");
    return text;
  }
  // At most 99 characters, cut on a character boundary.
  size_t n = 0, chars = 0;
  const size_t line = static_cast<size_t>(nl - text);
  while (n < line && chars < 99) {
    // Takes one lead byte, then its UTF-8 continuation bytes (10xxxxxx), so a character counts
    // once however many bytes it has.
    ++n;
    while (n < line && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    ++chars;
  }
  std::string head(text, n);
  if (title && title_size > 0) {
    const size_t k = std::min(head.size(), static_cast<size_t>(title_size - 1));
    std::memcpy(title, head.data(), k);
    title[k] = '\0';
  }
  if (has_vw) KWO_WinVWindowSetTitle(tooltip, head.c_str());
  // The body starts after the newline, so whatever was cut from a long first line appears in
  // neither part.
  return nl + 1;
}

// The canvas is x size by y size, the viewport draw x size by draw y size;
// the view is read from the frame's bars, measured from the bottom.
KWO_EXPORT void KWO_WinDrawGetView(WIDGET_REC *w, int *x, int *y) {
  *x = *y = 0;
  if (!w || w->type != KWO_WIDGET_DRAW || !(w->state & KWO_WSTATE_REALIZED) || !w->native) return;
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (!r || !r->scroll_frame) return;
  const WIDGET_NATIVE *n = w->native;
  *x = r->hbar.pos;
  // With bar range 0 to 399, h 100 and position 0, y is 399 - 100 - 0 + 1 = 300, the top of the
  // canvas; position 300 gives 0, the bottom.
  const int h = n->req_xsize < n->draw_xsize ? w->ysize : static_cast<int>(n->draw_ysize);
  *y = r->vbar.max > r->vbar.min ? std::max(r->vbar.max - r->vbar.min - h - r->vbar.pos + 1, 0) : 0;
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDrawView(WIDGET_REC *w) {
  int xy[2];
  KWO_WinDrawGetView(w, &xy[0], &xy[1]);
  KWO_VARIABLE *v;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &v));
  d[0] = xy[0];
  d[1] = xy[1];
  return v;
}

KWO_EXPORT void KWO_WinWidgetSetDrawView(WIDGET_REC *w, int x, int y) {
  if (!w || w->type != KWO_WIDGET_DRAW || !(w->state & KWO_WSTATE_REALIZED) || !w->native) return;
  WIDGET_NATIVE *n = w->native;
  WtkOpsState *s = KWO_WinWidgetOps(w);
  // The largest view offsets: a canvas 400 high in a viewport 100 high gives yr 300. Then y 350 is
  // held to 300 (top 0), and y 50 gives top 250.
  const KWO_LONG xr = n->req_xsize - n->draw_xsize, yr = n->req_ysize - n->draw_ysize;
  if (!n->scroll || (xr <= 0 && yr <= 0)) {
    s->view_x = s->view_y = 0;
  } else {
    const KWO_LONG nx = std::min<KWO_LONG>(x, xr);
    // A negative result leaves the old x view in place, while y is clamped to 0.
    if (nx >= 0) s->view_x = nx;
    // Counted from the bottom; a scroll bar holds its position in range.
    s->view_y = yr > 0 ? std::clamp<KWO_LONG>(std::min<KWO_LONG>(y, yr), 0, yr) : 0;
  }
  // The bars and the scroll rules take the view (theirs counted from the
  // top), and the window moves inside its frame to show it.
  const KWO_LONG top = yr > 0 ? yr - s->view_y : 0;
  kwo_wtk::ActionState &as = kwo_rules::state(w);
  as.view_x = s->view_x;
  as.view_y = top;
  WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (r) r->hbar.pos = static_cast<int>(s->view_x), r->vbar.pos = static_cast<int>(top);
  if (const KWO_VWINDOW *v = w->main_window ? KWO_WinVWindowGet(w->main_window) : nullptr) {
    // The window is as large as its canvas, so a negative offset brings the viewed part into the
    // frame. With application scrolling it stays where it is.
    if (r && r->scroll_frame && !n->app_scroll)
      KWO_WinVWindowMove(w->main_window, static_cast<int>(-s->view_x), static_cast<int>(-top), v->w, v->h);
    // The window is looked up again after the move, then damaged whole so that it is redrawn.
    if ((v = KWO_WinVWindowGet(w->main_window))) KWO_WinVWindowDamage(w->main_window, 0, 0, v->w, v->h);
  }
  // A window object learns its new view.
  kwo_wtk::og_draw_scrolled(w, static_cast<long>(s->view_x), static_cast<long>(s->view_y));
}

KWO_EXPORT int KWO_WinFontLineHeight(kwo_win::Font *font) {
  KWO_WIN_TEXTMETRIC m0{}, m{};
  KWO_WinTextExtent(&m0, nullptr, KWO_WinDefaultGuiFont(), nullptr, nullptr);
  KWO_WinTextExtent(&m, nullptr, font ? font : KWO_WinDefaultGuiFont(), nullptr, nullptr);
  const int h0 = m0.tmHeight, h = m.tmHeight;
  // Adds half the smaller height, rounded up, so a large font gets no more padding than the
  // default one. With heights 40 and 16 and an edge of 2: 40 + 8 - 4 = 44.
  const int r = h + (std::min(h, h0) + 1) / 2 - 2 * KWO_WinSystemMetric(KWO_SM_CYEDGE);
  return std::max(r, 18);
}
}
