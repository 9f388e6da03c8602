// What the presenter reads of outside drags, and the desktop clipboard it
// lends the core while a display is open.
#pragma once

#include <stdint.h>

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* The answer shown for an outside drag over a window: -1 while the
 * target's DRAG_NOTIFY answer is awaited, 0 refused (no drag, no target,
 * or a window that takes no outside drops), 1 accepted. */
KWO_EXPORT int KWO_GvDropStatus(KWO_WINDOW window);

/* One typed entry offered on the desktop clipboard. */
typedef struct {
  const char *type; /* MIME type */
  const unsigned char *data;
  KWO_MEMINT length;
} KWO_GUI_CLIP_ENTRY;

/* The desktop clipboard: set by the presenter once the display is up, null
 * without one. Each slot answers 0 when it could not serve (the display
 * went away, or a thread other than the display's called): the in-process
 * clipboard then serves. */
typedef struct {
  /* Text (UTF-8 bytes) onto the desktop clipboard. */
  int (*set_text)(const char *text, KWO_MEMINT length);
  /* The desktop clipboard's text into *text (owned by the presenter, valid
   * until the next call; null when it holds none or its owner did not
   * answer in time) and its length. */
  int (*get_text)(const char **text, KWO_MEMINT *length);
  /* A picture of w x h 0x00RRGGBB pixels, rows from the top. */
  int (*set_picture)(int w, int h, const uint32_t *px);
  /* ---- presenter version 6 ---- */
  /* Typed entries at once, replacing what the desktop clipboard held: each
   * offered under its type ("text/plain" also as the toolkit's text
   * targets), and, when px is not null, a picture of w x h 0x00RRGGBB
   * pixels, rows from the top, in the toolkit's image types besides. Null
   * in an older table: set_text and set_picture serve. */
  int (*set_entries)(const KWO_GUI_CLIP_ENTRY *entries, int n, int w, int h, const uint32_t *px);
} KWO_GUI_CLIPBOARD;

KWO_EXPORT void KWO_GuiClipboardSet(const KWO_GUI_CLIPBOARD *hooks);
KWO_EXPORT const KWO_GUI_CLIPBOARD *KWO_GuiClipboard(void);

KWO_END_DECLS
