// Readers for the presenter's drop targets, and the clipboard hooks.
#include "wintoolkit/gview_dnd.h"

#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_rules.h"

namespace {
const KWO_GUI_CLIPBOARD *g_clipboard = nullptr;
}

extern "C" {

KWO_EXPORT int KWO_GvDropStatus(KWO_WINDOW window) {
  const KWO_WIN_DRAG_STATE *d = KWO_WinDragState;
  WIDGET_REC *w = window ? KWO_WinWidgetFromHwndOrParent(window) : nullptr;
  // Only a drag from outside (no source of ours) over a window that
  // takes drops has an answer to show.
  if (!d || !w || !(d->flags & 0x1) || d->source) return 0;
  if (d->flags & 0x4) return -1;
  return d->target && d->position > 0 && d->position != 16 ? 1 : 0;
}

KWO_EXPORT void KWO_GuiClipboardSet(const KWO_GUI_CLIPBOARD *hooks) { g_clipboard = hooks; }

KWO_EXPORT const KWO_GUI_CLIPBOARD *KWO_GuiClipboard(void) { return g_clipboard; }
}
