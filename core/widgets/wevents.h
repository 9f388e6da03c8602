/* Widget events: the event record, the queues of the top-level bases and the
 * global queue, the dispatch behind WIDGET_EVENT and WIDGET_PROCESS_EVENTS,
 * callback records, the active modal list and NOTIFY_REALIZE. */
#ifndef KWO_WIDGETS_WEVENTS_H
#define KWO_WIDGETS_WEVENTS_H

#include "kwo/heap.h"
#include "widgets/widget.h"

KWO_BEGIN_DECLS

/* Room for the data image of the largest event structure. */
#define KWO_WEV_PAYLOAD_BYTES 96
/* Kind bit of an entry of the global queue. */
#define KWO_WEV_GLOBAL 0x100
/* Where the producer's part of the payload begins (after ID, TOP, HANDLER). */
#define KWO_WEV_OWN_OFFSET 12

struct WIDGET_EVENT_REC_s {
  struct WIDGET_EVENT_REC_s *next;
  WIDGET_REC *widget; /* global entries: the top-level base */
  KWO_LONG kind;      /* KWO_WidgetEventKind, | KWO_WEV_GLOBAL */
  union {
    KWO_VARIABLE value; /* kind 1: the user value (owned) */
    alignas(8) unsigned char data[KWO_WEV_PAYLOAD_BYTES];
  } payload;
};

/* Set by WIDGET_CONTROL to end the wait of WIDGET_EVENT; cleared at its start. */
extern KWO_EXPORT int KWO_WidgetEventBreak;
/* Set by HOURGLASS; the dispatch turns the hourglass off while it waits. */
extern KWO_EXPORT int KWO_WidgetHourglassOn;

/* The active modal list: its last entry is the current modal widget. */
typedef struct {
  WIDGET_REC **list;
  int count;
  int capacity;
} KWO_WIDGET_MODAL_LIST;
extern KWO_EXPORT KWO_WIDGET_MODAL_LIST KWO_WidgetModalList;

KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventNewGlobal(WIDGET_REC *top);
KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventFindOrNew(WIDGET_REC *rec, int kind);
KWO_EXPORT void KWO_WidgetFlushEvents(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetEventFreeChain(WIDGET_EVENT_REC *first, WIDGET_EVENT_REC *last);
/* The structure of the event (a WIDGET_NOEVENT one for null); frees it. */
KWO_EXPORT KWO_VARIABLE *KWO_WidgetEventToStruct(WIDGET_EVENT_REC *ev, int type);
KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventDequeue(WIDGET_REC *rec, int *gone);
KWO_EXPORT KWO_VARIABLE *KWO_WidgetEventDispatch(int argc, KWO_VARIABLE *argv[], char *argk, int process_events,
                                                 int *callback_issued);
KWO_EXPORT int KWO_WidgetExposePending(void);
KWO_EXPORT int KWO_WidgetAnyManaged(int row);
KWO_EXPORT KWO_ULONG KWO_WidgetDestroyPending(WIDGET_REC **recs, int count, KWO_VARIABLE *bad_id);
KWO_EXPORT int KWO_WidgetIdsToRecords(KWO_VARIABLE *ids, WIDGET_REC ***out, int *count, int msg_code,
                                      KWO_VARIABLE *bad_id);
KWO_EXPORT int KWO_WidgetEventStructCheck(KWO_VARIABLE *value, const char *routine);
KWO_EXPORT void KWO_WidgetSendEvent(WIDGET_REC *rec, KWO_VARIABLE *value, int no_copy);
KWO_EXPORT void KWO_WidgetSetCallback(const char *name, int kind, WIDGET_CALLBACK_REC **slot);
KWO_EXPORT void KWO_WidgetCallNotifyRealize(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetModalListAdd(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetModalListRemove(WIDGET_REC *rec);
/* Everything the event layer holds for a record that is freed: its modal
 * entry and its timers. */
KWO_EXPORT void KWO_WidgetEventsForget(WIDGET_REC *rec);

/* The heap collector's walk over the user values held by queued events. */
KWO_EXPORT void KWO_WidgetEventsHeapSearch(int flags, KWO_HEAPVAR_SEARCH_CB callback);

/* Toolkit slot 17: one timer event (kind 2) for rec after seconds (0: 10 ms). */
KWO_EXPORT void KWO_WinWidgetSetTimer(WIDGET_REC *rec, double seconds);
/* Drops the timers of rec that have not fired. */
KWO_EXPORT void KWO_WinWidgetTimerCancel(WIDGET_REC *rec);

KWO_END_DECLS

#endif
