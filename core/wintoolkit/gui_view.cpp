// What the presenter reads to know what a virtual window shows: the piece of
// its widget it is, the widget's type, the draw widget's raster.
#include "widgets/gui_view.h"

#include "kwo/widgets.h"
#include "wincontrols/table_ctl.h"
#include "wincontrols/tree.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"

namespace {

// The bit in a child base's options that marks it as the menu bar.
constexpr uint64_t kOptMenuBar = 0x1;

// Every query below goes through this, so an unknown window and one of a destroyed widget get the
// same neutral answer.
WIDGET_REC *live_owner(KWO_WINDOW window) {
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(window);
  if (!w || (w->state & KWO_WSTATE_DESTROYED)) return nullptr;
  return w;
}

// The menu-bar base of a top-level base, when it has one.
WIDGET_REC *menu_bar_of(WIDGET_REC *top) {
  // Looks at direct children only and takes the first match, passing over destroyed ones.
  for (WIDGET_REC *k = top->first_child; k; k = k->next_sibling)
    if (k->type == KWO_WIDGET_BASE && (k->options & kOptMenuBar) && !(k->state & KWO_WSTATE_DESTROYED)) return k;
  return nullptr;
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_GuiViewRole(KWO_WINDOW window) {
  WIDGET_REC *w = live_owner(window);
  if (!w) return KWO_GV_NONE;
  // The tests run from the widget's main window to its special parts, and the first match wins; a
  // window that matches none is KWO_GV_INNER.
  if (window == w->main_window) return KWO_GV_MAIN;
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (r) {
    if (window == r->tooltip) return KWO_GV_TOOLTIP;
    if (window == r->title_label) return KWO_GV_DROP_TITLE;
    if (window == r->control) return KWO_GV_DROP_BOX;
    if (window == r->scroll_frame) return KWO_GV_SCROLL_FRAME;
  }
  // The labels are looked up through the slider's main window, so it must exist first.
  if (w->type == KWO_WIDGET_SLIDER && w->main_window) {
    if (window == KWO_WinPropGetSliderValueLabel(w->main_window)) return KWO_GV_SLIDER_VALUE;
    if (window == KWO_WinPropGetSliderTitleLabel(w->main_window)) return KWO_GV_SLIDER_TITLE;
  }
  if (w->type == KWO_WIDGET_TABLE && w->native && w->native->table_ctl) {
    const kwo_wtk::TableCtl *c = w->native->table_ctl;
    // The table control's frame counts as the main window, even when it is not the widget's
    // main_window.
    if (window == c->frame) return KWO_GV_MAIN;
    if (window == c->grid_window) return KWO_GV_TABLE_GRID;
    if (window == c->col_header) return KWO_GV_TABLE_COL_HEADER;
    if (window == c->row_header) return KWO_GV_TABLE_ROW_HEADER;
  }
  // Only a scrolling base has a scroll client; without scroll the same inner window falls through
  // to KWO_GV_INNER.
  if (w->type == KWO_WIDGET_BASE && w->native && w->native->scroll && window == w->inner_window)
    return KWO_GV_SCROLL_CLIENT;
  return KWO_GV_INNER;
}

KWO_EXPORT int KWO_GuiViewWidgetType(KWO_WINDOW window) {
  const WIDGET_REC *w = live_owner(window);
  return w ? w->type : -1;
}

KWO_EXPORT int KWO_GuiViewDrawIndex(KWO_WINDOW window) {
  WIDGET_REC *w = live_owner(window);
  if (!w || w->type != KWO_WIDGET_DRAW || window != w->main_window) return -1;
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (!r) return -1;
  // A negative draw_index means there is none, and og_index, which may itself be negative, is
  // answered instead.
  return r->draw_index >= 0 ? r->draw_index : r->og_index;
}

KWO_EXPORT int KWO_GuiViewMenuHeight(KWO_WINDOW window) {
  WIDGET_REC *w = live_owner(window);
  // Only the main window of a top-level widget (its own top) has a menu height; others answer 0.
  if (!w || w->top != w || window != w->main_window) return 0;
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  return r ? r->menu_height : 0;
}

KWO_EXPORT KWO_WINDOW KWO_GuiViewMenuBar(KWO_WINDOW window) {
  WIDGET_REC *w = live_owner(window);
  if (!w || w->top != w || window != w->main_window) return 0;
  WIDGET_REC *bar = menu_bar_of(w);
  // A bar that exists but is not yet realized is answered as 0, like no bar at all.
  return bar && (bar->state & KWO_WSTATE_REALIZED) ? bar->main_window : 0;
}

KWO_EXPORT int KWO_GuiViewFrame(KWO_WINDOW window, KWO_GUI_FRAME *frame) {
  WIDGET_REC *w = live_owner(window);
  // On refusal the frame is left untouched, so callers must check for 1 before reading it.
  if (!w || !frame || w->top != w || window != w->main_window || !w->native) return 0;
  const WIDGET_NATIVE *n = w->native;
  *frame = KWO_GUI_FRAME{};
  frame->restrictions = n->frame_restrictions;
  frame->modal = KWO_WinWidgetIsModal(w);
  frame->floating = KWO_WinWidgetIsFloating(w);
  const WTK_REALIZE *r = KWO_WinRealizeOf(w);
  frame->tool = r && (r->ex_style & WTK_WS_EX_TOOLWINDOW) ? 1 : 0;
  if (n->group_leader) {
    // The leader is kept as an id and looked up anew, since that widget may be gone. Its top-level
    // base is what counts: it must be realized and not this window itself, otherwise leader stays
    // zero.
    WIDGET_REC *l = KWO_WidgetHashFind(nullptr, n->group_leader);
    if (l && !(l->state & KWO_WSTATE_DESTROYED) && l->top && l->top != w &&
        (l->top->state & KWO_WSTATE_REALIZED))
      frame->leader = l->top->main_window;
  }
  return 1;
}

KWO_EXPORT void KWO_GuiNotifyWidget(WIDGET_REC *rec) {
  // A tree node has no window: its root's window shows it.
  if (KWO_GuiWindowSink && rec && rec->type == KWO_WIDGET_TREE && KWO_WinTreeIsNode(rec))
    if (KWO_TREE_REC *t = KWO_WinTreeOf(rec); t && t->root) rec = t->root;
  // Checked after the step from node to root, because it is the root's main_window that must
  // exist.
  if (!KWO_GuiWindowSink || !rec || !rec->main_window) return;
  if (const KWO_VWINDOW *v = KWO_WinVWindowGet(rec->main_window)) KWO_GuiNotifyWindow(KWO_VW_CHANGED, v);
}
}
