// Top-level bases and scrolling: resize (one pending event carries the
// last size), move, iconify, close as kill request, destroy pending or
// destroy, activation and focus, default and cancel buttons, accelerators
// and menu commands, scrolling bases and draw widgets (viewport events),
// and context clicks.
#include "wintoolkit/wtk_ogdraw.h"
#include <algorithm>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_rules.h"

namespace kwo_rules {

namespace {

constexpr uint64_t kOptTlbSize = 0x200, kOptFloating = 0x1000000, kOptTlbIconify = 0x100000000ULL,
                   kOptTlbMove = 0x200000000ULL, kOptViewport = 0x8, kOptViewport2 = 0x100;

KWO_INT clamp16(KWO_LONG v) { return static_cast<KWO_INT>(std::min<KWO_LONG>(v, 32767)); }

bool top_or_floating(const WIDGET_REC *w) { return w->top == w || (w->options & kOptFloating); }

int resize(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (n->iconified) {
    // Maximising from the minimised state clears the flag silently.
    n->iconified = 0;
    return 1;
  }
  w->req_xsize = n->req_xsize = a->width;
  w->req_ysize = n->req_ysize = a->height;
  // A top-level base's frame lies outside its client area.
  w->xsize = clamp16(a->width);
  w->ysize = clamp16(a->height);
  if ((w->options & kOptTlbSize) && KWO_WinEventsEnabled) {
    WIDGET_EVENT_REC *e = KWO_WidgetEventFindOrNew(w, KWO_WEV_OWN);
    refill(e, "WIDGET_BASE").put("X", a->width).put("Y", a->height);
  }
  return 1;
}

int iconify(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  const int on = a->flag ? 1 : 0;
  if (on == (n->iconified ? 1 : 0)) return 1;
  n->iconified = on;
  if (w->options & kOptTlbIconify) queue(w, "WIDGET_TLB_ICONIFY", KWO_WEV_TLB_ICONIFY).put("ICONIFIED", on);
  KWO_WidgetGroupIconify(w, on);
  return 1;
}

int move(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = w->native;
  if (n->iconified || !top_or_floating(w)) return 1;
  if (n->frame_restrictions & 0x2) return 1;  // moving disabled
  w->req_xoffset = n->req_xoffset = a->x;
  w->req_yoffset = n->req_yoffset = a->y;
  w->xoffset = clamp16(a->x);
  w->yoffset = clamp16(a->y);
  if (w->options & kOptTlbMove) queue(w, "WIDGET_TLB_MOVE", KWO_WEV_TLB_MOVE).put("X", a->x).put("Y", a->y);
  return 1;
}

int close(WIDGET_REC *w) {
  if (w->native->frame_restrictions & 0x1) return 1;  // closing disabled
  if (w->state & KWO_WSTATE_TLB_KILL_REQUEST) {
    queue(w, "WIDGET_KILL_REQUEST", KWO_WEV_KILL_REQUEST);
  } else {
    destroy_base(w, (w->state & (KWO_WSTATE_DELAY_DESTROY | KWO_WSTATE_MANAGED)) != 0);
  }
  __atomic_fetch_and(&KWO_WinGuiState, ~static_cast<uint32_t>(KWO_WIN_GUI_WAITING), __ATOMIC_ACQ_REL);
  __atomic_fetch_or(&KWO_WinGuiState, static_cast<uint32_t>(KWO_WIN_GUI_EVENT | KWO_WIN_GUI_ACTIVITY),
                    __ATOMIC_ACQ_REL);
  return 1;
}

// Enter and Escape reaching the base: its default or cancel button.
int enter_escape(WIDGET_REC *w, bool escape) {
  const KWO_ULONG id = escape ? w->native->cancel_button : w->native->default_button;
  if (id) {
    WIDGET_REC *b = KWO_WidgetHashFind(nullptr, id);
    if (b && kwo_widgets::live(b) && b->type == KWO_WIDGET_BUTTON) return button_click(b);
    return 1;
  }
  if (escape) escape_test_gui(w);
  return 1;
}

// The bar takes the new position and the scrolled window (a base's
// client, a draw widget's window) moves inside its frame, unless the
// program draws the view itself.
void show_scroll(WIDGET_REC *w, bool vertical, KWO_LONG pos, bool app_scroll) {
  WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (!r) return;
  (vertical ? r->vbar : r->hbar).pos = static_cast<int>(pos);
  const KWO_WINDOW m = w->type == KWO_WIDGET_DRAW ? w->main_window : w->inner_window;
  const KWO_VWINDOW *v = m && !app_scroll ? KWO_WinVWindowGet(m) : nullptr;
  if (v) KWO_WinVWindowMove(m, vertical ? v->x : static_cast<int>(-pos), vertical ? static_cast<int>(-pos) : v->y, v->w, v->h);
}

}  // namespace

int menu_command(WIDGET_REC *w, KWO_ULONG id) {
  if (id < KWO_MENU_FIRST_ID) {
    // An accelerator's command: its button, when it is sensitive.
    WIDGET_REC *b = KWO_WinAccelCommandButton(w->top, id);
    if (b && sensitive(b)) return button_click(b);
    return 0;
  }
  WIDGET_REC *item = menu_find(w, id);
  if (!item) return 0;
  queue(item, "WIDGET_BUTTON").put("SELECT", 1);
  return 1;
}

int accelerator(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  if (a->kind != KWO_GA_KEY || !a->flag || !a->text || !w->top) return 0;
  KWO_ULONG m = 0;
  if (a->modifiers & KWO_GA_MOD_ALT) m |= KWO_ACCEL_ALT;
  if (a->modifiers & KWO_GA_MOD_CTRL) m |= KWO_ACCEL_CTRL;
  if (a->modifiers & KWO_GA_MOD_SHIFT) m |= KWO_ACCEL_SHIFT;
  WIDGET_REC *b = KWO_WinAccelTranslate(w, a->text, m);
  return b ? button_click(b) : 0;
}

// The scroll of a scrolling base (mode 2) or draw widget (mode 1): line,
// page and thumb codes on one bar, then, for a draw widget with viewport
// events, the view measured from the bottom.
int scroll_window(WIDGET_REC *w, const KWO_GUI_ACTION *a, bool draw) {
  WIDGET_NATIVE *n = w->native;
  const bool vertical = a->flag != 0;
  // The canvas (a draw widget's XSIZE, YSIZE; a base's laid-out size) seen
  // through the viewport (X_SCROLL_SIZE, Y_SCROLL_SIZE).
  const KWO_LONG canvas = vertical ? (draw ? n->req_ysize : std::max<KWO_LONG>(w->ysize, n->req_ysize))
                                   : (draw ? n->req_xsize : std::max<KWO_LONG>(w->xsize, n->req_xsize));
  const KWO_LONG view = vertical ? n->draw_ysize : n->draw_xsize;
  if (!n->scroll && !(draw && view > 0 && view < canvas)) return 0;
  kwo_wtk::ActionState &s = state(w);
  const KWO_LONG range = std::max<KWO_LONG>(1, canvas);
  const KWO_LONG page = std::max<KWO_LONG>(0, std::min(view, range));
  KWO_LONG &pos = vertical ? s.view_y : s.view_x;
  const KWO_LONG step = page == 0 ? 1 : std::max(range, page) / std::min(range, page) + 9;
  const int code = a->index;
  switch (code) {
    case 0: if (pos > 0) pos -= std::min(step, pos); break;
    case 1: if (pos + page < range) pos += std::min(step, range - pos - page); break;
    case 2: pos -= std::min(page, pos); break;
    case 3: if (pos + page < range) pos += std::min(page, range - pos - page); break;
    case 4:
    case 5: {
      const KWO_LONG t = std::max<KWO_LONG>(0, vertical ? a->y : a->x);
      pos = (t + page > range) ? range - page : t;
      break;
    }
    default: break;  // other codes leave the position
  }
  if (pos < 0) pos = 0;
  show_scroll(w, vertical, pos, draw && n->app_scroll);
  if (!draw) return 1;
  // The view measured from the bottom of the canvas.
  const KWO_LONG vpage = std::min(std::max<KWO_LONG>(0, n->draw_ysize), n->req_ysize);
  const KWO_LONG y = std::max<KWO_LONG>(0, n->req_ysize - s.view_y - vpage);
  kwo_wtk::og_draw_scrolled(w, static_cast<long>(s.view_x), static_cast<long>(y));
  if (code == 5 && !(w->options & kOptViewport2)) return 1;
  if (!(w->options & kOptViewport)) return 1;
  queue(w, "WIDGET_DRAW").put("TYPE", 3).put("X", s.view_x).put("Y", y);
  return 1;
}

int base_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  if (!w->native) return 0;
  const bool tlb = w->top == w;
  switch (a->kind) {
    case KWO_GA_RESIZE: return tlb ? resize(w, a) : 0;
    case KWO_GA_MOVE: return move(w, a);
    case KWO_GA_ICONIFY: return tlb ? iconify(w, a) : 0;
    case KWO_GA_CLOSE: return tlb ? close(w) : 0;
    case KWO_GA_ACTIVATE:
      if (tlb && (w->state & KWO_WSTATE_KBRD_FOCUS))
        queue_global(w, "WIDGET_KBRD_FOCUS", KWO_WEV_KBRD_FOCUS).put("ENTER", a->flag ? 1 : 0);
      return 1;
    case KWO_GA_MENU_COMMAND: return menu_command(w, static_cast<KWO_ULONG>(a->index));
    case KWO_GA_SCROLL: return scroll_window(w, a, false);
    case KWO_GA_KEY:
      if (a->flag && (key_is(a, "Return") || key_is(a, "KP_Enter"))) return enter_escape(w, false);
      if (a->flag && key_is(a, "Escape")) return enter_escape(w, true);
      return common(w, a, false);
    case KWO_GA_POINTER_MOVE:
    case KWO_GA_POINTER_ENTER:
      // Over the base's own window nothing is tracked.
      KWO_WinTrackPointer(tlb ? nullptr : w);
      return 0;
    default:
      return common(w, a, false);
  }
}

}  // namespace kwo_rules

extern "C" {

KWO_EXPORT void KWO_WinScrollPosition(WIDGET_REC *w, KWO_LONG *x, KWO_LONG *y) {
  const kwo_wtk::ActionState *s = (w && w->native) ? w->native->action : nullptr;
  *x = s ? s->view_x : 0;
  *y = s ? s->view_y : 0;
}

KWO_EXPORT void KWO_WinScrollIntoView(WIDGET_REC *w) {
  if (!w) return;
  // The widget's place in the canvas of the first scrolling base above it.
  KWO_LONG left = 0, top = 0;
  WIDGET_REC *base = nullptr;
  for (WIDGET_REC *r = w; r && r != &WIDGET_ROOT; r = r->parent) {
    if (r != w && r->type == KWO_WIDGET_BASE && r->native && r->native->scroll) {
      base = r;
      break;
    }
    left += r->xoffset;
    top += r->yoffset;
  }
  if (!base) return;
  WIDGET_NATIVE *n = base->native;
  kwo_wtk::ActionState &s = kwo_rules::state(base);
  // The visible area: the viewport less the scroll bars and the border.
  const KWO_ULONG st = n->style;
  // A top-level base's frame lies outside its client area.
  const KWO_LONG border = (base->top != base && (st & WTK_WS_BORDER)) ? 1 : 0;
  const KWO_LONG vw = (n->draw_xsize > 0 ? n->draw_xsize : base->xsize) - ((st & WTK_WS_VSCROLL) ? 17 : 0);
  const KWO_LONG vh = (n->draw_ysize > 0 ? n->draw_ysize : base->ysize) - ((st & WTK_WS_HSCROLL) ? 17 : 0);
  const KWO_LONG area[2][2] = {{border, vw - border}, {border, vh - border}};
  const KWO_LONG near_edge[2] = {left - s.view_x, top - s.view_y};
  const KWO_LONG far_edge[2] = {near_edge[0] + w->xsize, near_edge[1] + w->ysize};
  KWO_LONG shift[2];
  for (int i = 0; i < 2; ++i) {
    const KWO_LONG d = far_edge[i] - area[i][1];
    shift[i] = d > 0 ? -d : 0;
    // The near edge wins when the widget is larger than the area.
    if (near_edge[i] + shift[i] < area[i][0]) shift[i] = area[i][0] - near_edge[i];
  }
  s.view_x = std::max<KWO_LONG>(0, s.view_x - shift[0]);
  s.view_y = std::max<KWO_LONG>(0, s.view_y - shift[1]);
}
}
