// Widget timers (toolkit slot 17): a timeout of the one loop per request,
// of any length, that queues one timer event (kind 2) for the widget when it
// ends. The timeout only queues; the event reaches the language through the
// event dispatch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/wevents.h"

namespace {

struct Pending {
  unsigned key;    // what the timeout carries
  unsigned handle; // the loop's timeout
  WIDGET_REC *rec;
  KWO_ULONG id;
};
std::vector<Pending> g_pending;
unsigned g_next_key = 0;

void queue_timer_event(WIDGET_REC *w) { KWO_WidgetEventNew(w)->kind = KWO_WEV_TIMER; }

void on_timeout(void *data) {
  const auto key = static_cast<unsigned>(reinterpret_cast<uintptr_t>(data));
  for (size_t i = 0; i < g_pending.size(); ++i) {
    if (g_pending[i].key != key) continue;
    const Pending p = g_pending[i];
    g_pending.erase(g_pending.begin() + static_cast<std::ptrdiff_t>(i));
    WIDGET_REC *w = KWO_WidgetHashFind(nullptr, p.id);
    if (w == p.rec && !(w->state & KWO_WSTATE_DESTROYED)) queue_timer_event(w);
    return;
  }
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_WinWidgetSetTimer(WIDGET_REC *rec, double seconds) {
  if (++g_next_key == 0) g_next_key = 1;
  const unsigned key = g_next_key;
  const unsigned handle = KWO_LoopTimeoutAdd(seconds, on_timeout, reinterpret_cast<void *>(static_cast<uintptr_t>(key)));
  if (!handle) {
    // No timeout could be made: the event comes at once, and the failure is told.
    KWO_SetWait(2, 0);
    KWO_UicbYield(0);
    queue_timer_event(rec);
    KWO_Message(KWO_M_WIDGET_TIMERFAIL, MSG_LONGJMP, 0);
    return;
  }
  g_pending.push_back({key, handle, rec, rec->id});
}

KWO_EXPORT void KWO_WinWidgetTimerCancel(WIDGET_REC *rec) {
  for (size_t i = 0; i < g_pending.size();) {
    if (g_pending[i].rec == rec) {
      KWO_LoopTimeoutRemove(g_pending[i].handle);
      g_pending.erase(g_pending.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // extern "C"
