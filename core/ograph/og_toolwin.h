// The tool window (KWOitWindow) and its event queue.
#pragma once
#include "kwo.h"

// One queued tool-window event: type 1 to 16 and its values in the order
// of the event method's arguments (a DOUBLE for progress events). A
// callback event (11) carries its byte in args[0] and its text, which the
// queue copies; it also holds one reference on the window, which its
// producer takes and the queue gives up when the event is delivered or
// freed undelivered.
struct igToolEvent {
  KWO_HVID object;
  int32_t type;
  int32_t args[8];
  double value;
  const char *text;
};

extern "C" {
// 1 when the object is registered (now or before), 0 when it is no live object.
KWO_EXPORT void *KWO_itEventRegisterObject(KWO_HVID id, int lock);
// Frees the object's queued events with its registration.
KWO_EXPORT void KWO_itEventUnregisterObject(KWO_HVID id);
// (The embedding hosts' tool events of kwo/async.h are a queue of their own.)
// Appends a copy of the event to the object's queue: 1, or 0 when it has
// none (a callback event's reference then stays with its producer).
KWO_EXPORT int KWO_itWinQueueEvent(KWO_HVID id, const igToolEvent *event);
// For embedding programs: a zeroed record for a registered object (NULL
// when it has none or memory is short), filled by the caller and handed to
// KWO_itWinQueueRecord, which takes it whether or not it is queued (1 when
// queued). Neither wakes the interpreter's thread: KWO_ForceProcessEvent
// does, so that its event loop takes the events.
KWO_EXPORT igToolEvent *KWO_itEventNewEventRecord(KWO_HVID id);
KWO_EXPORT int KWO_itWinQueueRecord(KWO_HVID id, igToolEvent *record);
KWO_EXPORT int KWO_ForceProcessEvent(void);
KWO_EXPORT int KWO_itEventPending(void);
KWO_EXPORT int KWO_itEventIsQueued(KWO_HVID id, int type);
// Dispatches up to 15 events, newest registered window first: the count.
KWO_EXPORT int KWO_itEventProcessQueued(void);
KWO_EXPORT void KWO_itWinFlushObject(KWO_HVID id);
}

// A restored tool window's device, window and event mask: 1, or 0 after
// the message went out with the action (nothing to do: 1).
int KWO_itWindowRealize(KWO_HEAPVAR *self, int no_realize, int action, KWO_MSG_ERRSTATE *errstate);

void og_toolwin_queue_init();
