// The tool-window event queue: events the window model makes for each
// registered KWOitWindow wait here until the widget event loop takes them
// (at most 15 a call, with fast streams coalesced) and calls the window's
// event method. Nothing here runs inside a signal handler of the screen.
#include "og_toolwin.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kwo/ds_window.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/winloop.h"
#include "og_util.h"

namespace {

// A queued event with its own copy of a callback event's text.
struct Queued {
  igToolEvent e;
  std::string text;
};

struct Link {
  KWO_HVID object;
  std::unique_ptr<std::mutex> lock;  // only when asked for at registration
  std::deque<Queued> events;
};

// A callback event holds a reference on its window until it is delivered
// or freed.
void give_up_reference(const igToolEvent &e) {
  if (e.type == 11 && KWO_HeapVarHashFind(e.object)) KWO_HeapDecrRefCount(&e.object, 1);
}

// Newest registered first.
std::vector<Link *> &links() {
  static std::vector<Link *> &l = *new std::vector<Link *>;
  return l;
}

Link *find(KWO_HVID id) {
  for (Link *l : links())
    if (l->object == id) return l;
  return nullptr;
}

struct Held {
  std::mutex *m;
  explicit Held(Link *l) : m(l->lock.get()) {
    if (m) m->lock();
  }
  ~Held() {
    if (m) m->unlock();
  }
};

void unlink_free(Link *l) {
  auto &v = links();
  v.erase(std::remove(v.begin(), v.end(), l), v.end());
  std::deque<Queued> gone;
  {
    Held h(l);
    gone.swap(l->events);
  }
  delete l;
  for (const Queued &q : gone) give_up_reference(q.e);
}

const char *const kMethods[] = {nullptr,     "OnMouseDown", "OnMouseUp", "OnMouseMotion", "OnKeyboard", "OnExpose",
                                "OnResize",  "OnEnter",     "OnExit",    "OnScroll",      "OnTimer",    "OnCallback",
                                "OnWheel",   "OnStart",     "OnDone",    "OnAbort",       "OnProgress"};

// Takes the next event that coalescing keeps: true with it in out.
bool take(Link *l, Queued *out) {
  Held h(l);
  auto &q = l->events;
  while (!q.empty()) {
    Queued taken = std::move(q.front());
    const igToolEvent &e = taken.e;
    q.pop_front();
    bool drop = false;
    if (!q.empty()) {
      switch (e.type) {
        case 3:
        case 12:
          drop = q.back().e.type == e.type;
          break;
        case 5:
          if (q.front().e.type == 5) {
            igToolEvent &n = q.front().e;
            const int32_t x = std::min(e.args[0], n.args[0]), y = std::min(e.args[1], n.args[1]);
            const int32_t r = std::max(e.args[0] + e.args[2], n.args[0] + n.args[2]);
            const int32_t t = std::max(e.args[1] + e.args[3], n.args[1] + n.args[3]);
            n.args[0] = x;
            n.args[1] = y;
            n.args[2] = r - x;
            n.args[3] = t - y;
            drop = true;
          }
          break;
        case 6:
        case 9:
          drop = std::any_of(q.begin(), q.end(), [&](const Queued &o) { return o.e.type == e.type; });
          break;
        default:
          break;
      }
    }
    if (drop) continue;
    *out = std::move(taken);
    return true;
  }
  return false;
}

void dispatch(const Queued &q) {
  const igToolEvent &e = q.e;
  if (e.type < 1 || e.type > 16) {
    KWO_Message(KWO_M_IT_BADEVENTTYPE, MSG_RET);
    return;
  }
  // The call holds the window through a reference of its own; the event's
  // reference goes now, the call's when the call returns (which may end the
  // window).
  struct CallRef {
    KWO_HVID id = 0;
    ~CallRef() {
      if (id && KWO_HeapVarHashFind(id)) KWO_HeapDecrRefCount(&id, 1);
    }
  } call_ref;
  if (e.type == 11) {
    call_ref.id = e.object;
    KWO_HeapIncrRefCount(&call_ref.id, 1);
    give_up_reference(e);
  }
  KWO_HEAPVAR *obj = KWO_ogObject(e.object);
  if (!obj) return;
  if (e.type == 10)
    if (KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(igSrcDestDev(obj))) w->timerQueued = 0;
  std::vector<KWO_VARIABLE *> a;
  const int32_t *v = e.args;
  switch (e.type) {
    case 1:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1]), KWO_GettmpUInt(static_cast<KWO_UINT>(v[2])),
           KWO_GettmpULong(static_cast<KWO_ULONG>(v[3])), KWO_GettmpUInt(static_cast<KWO_UINT>(v[4]))};
      break;
    case 2:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1]), KWO_GettmpUInt(static_cast<KWO_UINT>(v[2]))};
      break;
    case 3:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1]), KWO_GettmpULong(static_cast<KWO_ULONG>(v[2]))};
      break;
    case 4:
      a = {KWO_GettmpByte(static_cast<UCHAR>(v[0])), KWO_GettmpByte(static_cast<UCHAR>(v[1])),
           KWO_GettmpULong(static_cast<KWO_ULONG>(v[2])), KWO_GettmpLong(v[3]), KWO_GettmpLong(v[4]),
           KWO_GettmpLong(v[5]), KWO_GettmpLong(v[6]), KWO_GettmpULong(static_cast<KWO_ULONG>(v[7]))};
      break;
    case 5:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1]), KWO_GettmpLong(v[2]), KWO_GettmpLong(v[3])};
      break;
    case 6:
    case 9:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1])};
      break;
    case 12:
      a = {KWO_GettmpLong(v[0]), KWO_GettmpLong(v[1]), KWO_GettmpLong(v[2]),
           KWO_GettmpULong(static_cast<KWO_ULONG>(v[3]))};
      break;
    case 11:
      a = {KWO_GettmpByte(static_cast<UCHAR>(v[0])), KWO_StrToSTRING(q.text.c_str())};
      break;
    case 16:
      a = {KWO_GettmpDouble(e.value)};
      break;
    default:
      break;
  }
  struct Free {
    std::vector<KWO_VARIABLE *> &a;
    ~Free() {
      for (auto it = a.rbegin(); it != a.rend(); ++it) KWO_Deltmp(*it);
    }
  } guard{a};
  KWO_ObjCallMethodByStringEx(kMethods[e.type], e.object, nullptr, static_cast<int>(a.size()), a.data(), nullptr, 1);
}

// Events of the window model for tool windows.
void from_window(KWO_DS_WINCONTEXT *w, int type, const int32_t *args, int n) {
  KWO_HEAPVAR *obj = igSrcDestFindByDevice(w->dev);
  if (!obj || !KWO_ogIsA(obj->id, "KWOITWINDOW")) return;
  igToolEvent e{};
  e.object = obj->id;
  e.type = type;
  for (int i = 0; i < n && i < 8; ++i) e.args[i] = args[i];
  KWO_itWinQueueEvent(obj->id, &e);
}

}  // namespace

extern "C" {

void *KWO_itEventRegisterObject(KWO_HVID id, int lock) {
  // The answer is the registration's lock (an embedder that posts from
  // another thread holds it), or NULL: no lock asked for, or no live object.
  if (!KWO_HeapVarHashFind(id)) return nullptr;
  if (Link *l = find(id)) return l->lock.get();
  auto *l = new Link{id, lock ? std::make_unique<std::mutex>() : nullptr, {}};
  links().insert(links().begin(), l);
  return l->lock.get();
}

void KWO_itEventUnregisterObject(KWO_HVID id) {
  if (Link *l = find(id)) unlink_free(l);
}

int KWO_itWinQueueEvent(KWO_HVID id, const igToolEvent *e) {
  Link *l = find(id);
  if (!l || !e) return 0;
  Queued q{*e, e->type == 11 && e->text ? e->text : ""};
  q.e.object = id;
  q.e.text = nullptr;
  Held h(l);
  l->events.push_back(std::move(q));
  return 1;
}

igToolEvent *KWO_itEventNewEventRecord(KWO_HVID id) {
  if (!find(id)) return nullptr;
  auto *r = new (std::nothrow) igToolEvent{};
  if (r) r->object = id;
  return r;
}

int KWO_itWinQueueRecord(KWO_HVID id, igToolEvent *record) {
  std::unique_ptr<igToolEvent> owned(record);
  return KWO_itWinQueueEvent(id, record);
}

// The interpreter's thread may be blocked in its event loop: wake it, so
// that the loop sees the queued events and the widget event loop takes them.
int KWO_ForceProcessEvent(void) {
  KWO_LoopWake();
  return 1;
}

int KWO_itEventPending(void) {
  for (Link *l : links()) {
    Held h(l);
    if (!l->events.empty()) return 1;
  }
  return 0;
}

int KWO_itEventIsQueued(KWO_HVID id, int type) {
  Link *l = find(id);
  if (!l) return 0;
  Held h(l);
  return std::any_of(l->events.begin(), l->events.end(), [&](const Queued &q) { return q.e.type == type; });
}

int KWO_itEventProcessQueued(void) {
  int done = 0;
  for (int round = 0; round < 15; ++round) {
    Link *busy = nullptr;
    for (Link *l : links()) {
      Held h(l);
      if (!l->events.empty()) {
        busy = l;
        break;
      }
    }
    if (!busy) break;
    if (!KWO_HeapVarHashFind(busy->object)) {
      unlink_free(busy);  // the window is gone: so are its events
      continue;
    }
    Queued e;
    if (take(busy, &e)) {
      dispatch(e);
      ++done;
    }
  }
  return done;
}

void KWO_itWinFlushObject(KWO_HVID id) {
  for (;;) {
    Link *l = find(id);
    if (!l) return;
    if (!KWO_HeapVarHashFind(id)) {
      unlink_free(l);  // the window is gone: so are its events
      return;
    }
    Queued e;
    if (!take(l, &e)) return;
    dispatch(e);
  }
}

}  // extern "C"

void og_toolwin_queue_init() { KWO_DsWinSetEventSink(from_window); }
