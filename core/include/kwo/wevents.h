/* KWO exported header: widget events for other subsystems, modules and hosts. */
#ifndef KWO_WEVENTS_H
#define KWO_WEVENTS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

struct WIDGET_REC_s;

/* Queues value (an event structure) as a user event of the widget; a
 * variable that is not a constant gives its value up. */
KWO_EXPORT void KWO_WidgetSendUserEvent(struct WIDGET_REC_s *rec, KWO_VARIABLE *value);
/* 1 when a managed base has queued events or a destroy is pending. */
KWO_EXPORT int KWO_managed_events_pending(void);
/* WIDGET_EVENT ([ids]; BAD_ID, BREAK_ON_EXPOSE, NOWAIT, OPS_NOWAIT,
 * SAVE_HOURGLASS, XMANAGER_BLOCK, YIELD_TO_TTY). */
KWO_EXPORT KWO_VARIABLE *KWO_widget_event(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_END_DECLS

#endif
