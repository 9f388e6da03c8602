/* The dialogs of the widget toolkit that modules ask for. */
#ifndef KWO_WDIALOGS_H
#define KWO_WDIALOGS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* The database connection dialog: a droplist of data sources, the user id
 * and the password (typed with echo off). */
typedef struct {
  uint64_t parent;            /* the owner window (0: the main window) */
  const char *const *sources; /* data-source names, in the droplist's order */
  int nsources;
  int chosen;                 /* in: the source shown first (-1 none); out: the one chosen */
  char user_id[256];          /* in: the id given; out: the id typed */
  char password[256];         /* out: the password typed; the caller wipes it */
} KWO_WIDGET_CONNECT_DIALOG;

/* Shows the dialog: 1 when the user connected, 0 when cancelled. Without a
 * display it is cancelled at once and prints nothing. */
KWO_EXPORT int KWO_WidgetConnectDialog(KWO_WIDGET_CONNECT_DIALOG *dlg);

KWO_END_DECLS

#endif
