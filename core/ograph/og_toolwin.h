// The tool window (KWOitWindow) and its event queue.
#pragma once
#include "kwo.h"

// One queued tool-window event: type 1 to 16 and its values in the order
// of the event method's arguments (a DOUBLE for progress events).
struct igToolEvent {
  KWO_HVID object;
  int32_t type;
  int32_t args[8];
  double value;
};

extern "C" {
// 1 when the object is registered (now or before), 0 when it is no live object.
KWO_EXPORT int KWO_itEventRegisterObject(KWO_HVID id, int lock);
// Frees the object's queued events with its registration.
KWO_EXPORT void KWO_itEventUnregisterObject(KWO_HVID id);
// (The embedding hosts' tool events of kwo/async.h are a queue of their own.)
// Appends a copy of the event to the object's queue: 1, or 0 when it has none.
KWO_EXPORT int KWO_itWinQueueEvent(KWO_HVID id, const igToolEvent *event);
KWO_EXPORT int KWO_itEventPending(void);
KWO_EXPORT int KWO_itEventIsQueued(KWO_HVID id, int type);
// Dispatches up to 15 events, newest registered window first: the count.
KWO_EXPORT int KWO_itEventProcessQueued(void);
KWO_EXPORT void KWO_itWinFlushObject(KWO_HVID id);
}

void og_toolwin_queue_init();
