// Destruction of a widget subtree on the toolkit's side: modality ends, a
// tab loses its page, the windows and what the toolkit holds (graphics
// windows, accelerators) go, then the layer frees the records and the rest
// of the hierarchy is laid out again.
#include <algorithm>
#include <vector>

#include "ddevices/win_widget.h"
#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/wevents.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/help_window.h"
#include "wintoolkit/pump.h"
#include "wintoolkit/wtk_ops.h"
#include "kwo/ds_window.h"
#include "wintoolkit/wtk_ogdraw.h"
#include "widgets/propsheet.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_rules.h"

namespace {

constexpr uint64_t kOptMenuBar = 0x1;
constexpr uint64_t kOptModal = 0x400000;

bool realized(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_REALIZED) != 0; }
bool destroyed(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_DESTROYED) != 0; }

bool sensitive(WIDGET_REC *w) {
  if (KWO_WidgetToolkit.is_sensitive) return KWO_WidgetToolkit.is_sensitive(w) != 0;
  return !(w->native && (w->native->creation_flags & WTK_CF_INSENSITIVE));
}

void enable(KWO_WINDOW w) {
  if (w) KWO_WinVWindowSetState(w, 0, KWO_VW_DISABLED);
}

// A modal base going gives the others back their input, and the window the
// user goes back to comes to the front: the modal base before it, else its
// group leader.
void end_modality(WIDGET_REC *b) {
  const KWO_WIDGET_MODAL_LIST &ml = KWO_WidgetModalList;
  if (ml.count > 1 && ml.list[ml.count - 1]) {
    WIDGET_REC *before = ml.list[ml.count - 2];
    enable(before->inner_window);
    KWO_WinWidgetRaise(before, 1);
    return;
  }
  for (WIDGET_REC *t = WIDGET_ROOT.first_child; t; t = t->next_sibling)
    if (t != b && !destroyed(t) && sensitive(t)) enable(t->inner_window);
  WIDGET_REC *leader = b->native && b->native->group_leader ? KWO_WidgetHashFind(nullptr, b->native->group_leader) : nullptr;
  if (leader && leader != b && !destroyed(leader) && leader->top && !destroyed(leader->top)) KWO_WinWidgetRaise(leader, 1);
}

// The widget's own windows; the main window takes the windows inside it.
void destroy_windows(WIDGET_REC *w) {
  if (w->type == KWO_WIDGET_STUB) {
    // Only the area made for it is ours; the caller's windows are its own.
    if (const KWO_WINDOW area = KWO_WinStubAreaTake(w)) {
      KWO_WinVWindowDestroy(area);
      if (w->main_window == area) w->main_window = w->inner_window = 0;
    }
    return;
  }
  // A drag from or onto the widget ends; its drop target goes.
  if (KWO_WinDragState->source == w || KWO_WinDragState->target == w) KWO_WinDragEnd();
  KWO_WinRevokeDropTarget(w);
  // (A menu it holds went with its values, while its handle was known.)
  // An entry that lives in a menu has no window: its fields hold its menu
  // or its command id, which may equal some window's handle.
  if ((w->state & KWO_WSTATE_MENU_ENTRY) && w->native && w->native->style == 0) {
    w->main_window = w->inner_window = 0;
    return;
  }
  WTK_REALIZE *r = KWO_WinRealizeOf(w);
  if (w->type == KWO_WIDGET_SLIDER && w->main_window) {
    KWO_WinVWindowDestroy(KWO_WinPropGetSliderValueLabel(w->main_window));
    KWO_WinVWindowDestroy(KWO_WinPropGetSliderTitleLabel(w->main_window));
  }
  if (r && r->scroll_frame) {
    KWO_WinVWindowDestroy(r->scroll_frame);
    r->scroll_frame = 0;
  }
  if (w->main_window) KWO_WinVWindowDestroy(w->main_window);
  if (w->inner_window && w->inner_window != w->main_window) KWO_WinVWindowDestroy(w->inner_window);
  w->main_window = w->inner_window = 0;
  if (r) r->tooltip = r->title_label = r->control = 0;
}

void destroy_subtree_windows(WIDGET_REC *w) {
  for (WIDGET_REC *k = w->first_child; k; k = k->next_sibling) destroy_subtree_windows(k);
  destroy_windows(w);
}

// WDELETE of a draw widget's window destroys the widget.
void destroy_by_id(KWO_ULONG id) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  if (w && !destroyed(w)) KWO_WinWidgetDestroy(w);
}
[[maybe_unused]] const bool g_hooked = (KWO_GrWinWidgetDestroyHook = destroy_by_id, true);

}  // namespace

extern "C" {

KWO_EXPORT void KWO_WinWidgetFreeValue(WIDGET_REC *w) {
  if (!w) return;
  WTK_REALIZE *r = KWO_WinRealizeOf(w);
  switch (w->type) {
    case KWO_WIDGET_DRAW:
      if (r && r->draw_index >= 0) {
        // The index is free for the next window.
        const int index = r->draw_index;
        r->draw_index = -1;
        if (KWO_GrWinWidgetOf(index) == w->id) KWO_GrWinDelete(index, 0);
      }
      kwo_wtk::og_draw_destroy(w);
      KWO_WidgetTooltipFree(w);
      break;
    case KWO_WIDGET_BUTTON:
      KWO_WidgetTooltipFree(w);
      if (w->accel.key) KWO_WinAccelTableRemove(w, 0);
      KWO_WinMenuWidgetGone(w);  // its item leaves its menu now, not when the record goes
      break;
    case KWO_WIDGET_BASE:
      KWO_WinMenuWidgetGone(w);  // a menu bar's or context menu's menu
      break;
    case KWO_WIDGET_PROPSHEET:
      kwo_ps::Free(w);
      break;
    default:
      break;
  }
}

KWO_EXPORT void KWO_WinWidgetFreeValues(WIDGET_REC *w) {
  if (!w) return;
  for (WIDGET_REC *k = w->first_child; k; k = k->next_sibling) KWO_WinWidgetFreeValues(k);
  KWO_WinWidgetFreeValue(w);
}

KWO_EXPORT void KWO_WinRealizeFree(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !n->realize) {
    if (w->type != KWO_WIDGET_STUB && w->main_window) destroy_windows(w);
    return;
  }
  KWO_WinWidgetFreeValue(w);
  destroy_windows(w);
  n->realize->~WTK_REALIZE();
  KWO_MemFree(n->realize);
  n->realize = nullptr;
}

KWO_EXPORT void KWO_WinWidgetDestroy(WIDGET_REC *w) {
  if (!w) return;
  WIDGET_REC *top = w->top;
  const KWO_ULONG top_id = top ? top->id : 0;
  const bool was_top = top == w;
  if (was_top && w->main_window && (w->state & KWO_WSTATE_UPDATE_OFF)) {
    w->state &= ~KWO_WSTATE_UPDATE_OFF;
    if (w->native) w->native->drawing_enabled = 1;
    KWO_WinWidgetRelayout(w);
  }
  if (w->type == KWO_WIDGET_BASE && (w->options & kOptModal)) end_modality(w);
  WIDGET_REC *tab = nullptr;
  if (realized(w) && w->type == KWO_WIDGET_BASE && w->parent && w->parent->type == KWO_WIDGET_TAB) {
    tab = w->parent;  // its current page follows in the tab's own record
  }
  const KWO_ULONG tab_id = tab ? tab->id : 0;
  KWO_WinWidgetFreeValues(w);
  destroy_subtree_windows(w);
  KWO_WidgetDestroy(w, 0);
  // The rest of the hierarchy is laid out again, unless a walk is running
  // (a draw widget that failed is destroyed from inside it).
  if (KWO_WinRealizeDepth() > 0) return;
  WIDGET_REC *again = tab_id ? KWO_WidgetHashFind(nullptr, tab_id) : nullptr;
  if (!again && !was_top) again = KWO_WidgetHashFind(nullptr, top_id);
  if (again && !destroyed(again) && realized(again->top) && !(again->top->state & KWO_WSTATE_UPDATE_OFF) &&
      !(again->top->options & kOptMenuBar))
    KWO_WinWidgetRelayout(again);
}

// The session's end: every widget hierarchy goes without its kill routines,
// then the help viewer and every direct-graphics window, under the wait
// cursor. The toolkit's colours are plain values and it registers no window
// classes here, so there is nothing of either to free.
KWO_EXPORT void KWO_WinExitCleanup(void) {
  KWO_WinSetWaitCursor(1);
  KWO_GrWinClearCursor();
  KWO_WidgetDestroyAll(1);
  KWO_WinOlhClose();
  KWO_GrWinDeleteAll();
  KWO_GrWindowFreeCursors();
  KWO_WinSetWaitCursor(0);
  kwo_loop::gui_init_forget();
}
}
