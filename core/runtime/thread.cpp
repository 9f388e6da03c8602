// Thread layer: main-thread identity, thread start and join, a recursive
// mutex, broadcast and signal events (mutex + condition variable), critical
// sections, the CPU count and a sleep.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "kwo/runtime.h"
#include "runtime/runtime_int.h"

// Wraps pthreads and the standard mutexes behind handles for threads, locks and events. Thread,
// mutex and event records come from four link pools that share one layer lock, while the C++
// objects they point to live on the heap and are released before their record. A new thread enters
// through a trampoline that unpacks its start block, and its result travels back through the join.
// Both event kinds rest on one flag-and-condition type. KWO_ThreadInit sets the main id and output
// mutex that other calls read.
struct KWO_THREAD_s {
  pthread_t handle;
  int has_handle;
  KWO_ULONG id;
  KWO_THREAD_START start;
  KWO_ULONG64 arg;
  KWO_LONG64 exit_code;
};

struct KWO_THREAD_MUTEX_s {
  // Nesting depth, changed only while cs is held: two nested locks make it 2.
  KWO_LONG count;
  std::recursive_mutex *cs;
};

// A manual-reset or auto-reset event.
struct kwo_event {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
  bool manual = false;
};

struct KWO_THREAD_BEVENT_s {
  // Index of the event that is currently set; the other one is reset. Guarded by ev[0]->m.
  int phase;
  kwo_event *ev[2];
};

struct KWO_THREAD_SEVENT_s {
  kwo_event *ev;
};

struct KWO_CRITICAL_SECTION_s {
  std::recursive_mutex m;
};

namespace {

// Guards the record pools of this layer (threads may create and free records).
std::mutex g_layer_lock;
KWO_LINK_POOL g_thread_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_mutex_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_bevent_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_sevent_pool = KWO_LINK_POOL_INIT;

// Zero means no main thread has been claimed yet, and then every thread passes as main.
KWO_ULONG g_main_id = 0;
int g_cpu_count = 1;
bool g_cpu_asked = false;
KWO_THREAD_MUTEX *g_output_mutex = nullptr;

KWO_ULONG self_id() { return static_cast<KWO_ULONG>(syscall(SYS_gettid)); }

// The allocation runs with MSG_SUPPRESS and leaves its error in rec, so the caller's action can be
// raised later. The local state stands in when the caller passes none.
void *pool_alloc(KWO_LINK_POOL *pool, size_t size, const char *use, int action,
                 KWO_MSG_ERRSTATE *es) {
  KWO_MSG_ERRSTATE local{};
  KWO_MSG_ERRSTATE *rec = es ? es : &local;
  void *r;
  {
    std::lock_guard<std::mutex> g(g_layer_lock);
    r = KWO_LinkNodeAlloc(pool, 5, static_cast<KWO_MEMINT>(size), use, MSG_SUPPRESS, rec);
  }
  // The caller's action is performed outside the layer's lock.
  if (!r) KWO_MessageThrowErrstate(action, rec);
  return r;
}

// Gives back the record only; whatever its members point to must be deleted first.
void pool_free(KWO_LINK_POOL *pool, void *rec, size_t size) {
  std::lock_guard<std::mutex> g(g_layer_lock);
  KWO_LinkNodeFree(pool, rec, static_cast<KWO_MEMINT>(size));
}

// The code is passed in because pthread calls return their error instead of setting errno.
void thr_error(const char *text, const char *op, const char *call, int kind, int code, int action,
               KWO_MSG_ERRSTATE *es) {
  KWO_MessageSyscode2(KWO_M_THR_INTERR, kind, code, action, es, text, op, call);
}

// The start function and argument travel in a block of their own: the record
// of a detached thread may be recycled before the thread first runs.
struct StartBlock {
  KWO_THREAD_START start;
  KWO_ULONG64 arg;
};

void *trampoline(void *p) {
  auto *sb = static_cast<StartBlock *>(p);
  KWO_THREAD_START start = sb->start;
  KWO_ULONG64 arg = sb->arg;
  // Freed before start runs, because start may end the thread through KWO_ThreadExit and never
  // return here.
  delete sb;
  KWO_LONG64 rc = start(arg);
  return reinterpret_cast<void *>(static_cast<intptr_t>(rc));
}

// The flag outlives the call, so a set with nobody waiting lets a later wait through. Two sets
// before a wait count as one.
void event_set(kwo_event *e) {
  std::lock_guard<std::mutex> g(e->m);
  e->set = true;
  if (e->manual)
    e->cv.notify_all();
  else
    e->cv.notify_one();
}

void event_reset(kwo_event *e) {
  std::lock_guard<std::mutex> g(e->m);
  e->set = false;
}

void event_wait(kwo_event *e) {
  std::unique_lock<std::mutex> g(e->m);
  // The predicate covers both an event that is already set and a spurious wakeup.
  e->cv.wait(g, [e] { return e->set; });
  // Cleared under the same lock that saw it set, so one set of an auto-reset event releases one
  // waiter.
  if (!e->manual) e->set = false;
}

}  // namespace

extern "C" {

KWO_THREAD *KWO_ThreadCreate(KWO_THREAD_START start, KWO_ULONG64 arg, int flags, int action,
                             KWO_MSG_ERRSTATE *errstate) {
  auto *t = static_cast<KWO_THREAD *>(
      pool_alloc(&g_thread_pool, sizeof(KWO_THREAD), "thread id", action, errstate));
  if (!t) return nullptr;
  t->start = start;
  t->arg = arg;
  t->has_handle = 0;
  t->exit_code = 0;
  auto *sb = new (std::nothrow) StartBlock{start, arg};
  // Preset so that a failed block allocation takes the same error path as a failed pthread_create.
  int rc = ENOMEM;
  if (sb) {
    rc = pthread_create(&t->handle, nullptr, trampoline, sb);
    // The new thread owns the block once creation succeeds; only on failure is it still ours to
    // delete.
    if (rc != 0) delete sb;
  }
  if (rc != 0) {
    pool_free(&g_thread_pool, t, sizeof *t);
    thr_error("Unable to create thread", "KWO_ThreadCreate()", "pthread_create()",
              KWO_MSG_SYSCODE_ERRNO, rc, action, errstate);
    return nullptr;
  }
  t->has_handle = 1;
  t->id = 0;
  if (flags & KWO_THREAD_F_PRIORITY) {
    // Normal-policy threads on Linux share one static priority: nothing to
    // raise, and nothing that can fail.
  }
  if (flags & KWO_THREAD_F_DETACH) {
    rc = pthread_detach(t->handle);
    if (rc != 0) {
      pool_free(&g_thread_pool, t, sizeof *t);
      thr_error("Unable to close thread handle (detatch)", "KWO_ThreadCreate()", "pthread_detach()",
                KWO_MSG_SYSCODE_ERRNO, rc, action, errstate);
      return nullptr;
    }
    // Tells KWO_ThreadJoin to skip pthread_join, which is not allowed on a detached thread.
    t->has_handle = 0;
  }
  return t;
}

// Consumes the record even when the join fails, so t must not be used again. A detached thread
// yields 1 and exit code 0 without waiting; on failure *exit_code stays untouched.
int KWO_ThreadJoin(KWO_THREAD *t, KWO_LONG64 *exit_code, int action, KWO_MSG_ERRSTATE *errstate) {
  int has = t->has_handle;
  pthread_t h = t->handle;
  pool_free(&g_thread_pool, t, sizeof *t);
  KWO_LONG64 code = 0;
  if (has) {
    void *ret = nullptr;
    int rc = pthread_join(h, &ret);
    if (rc != 0) {
      thr_error("Unable to wait for exiting thread", "KWO_ThreadJoin()", "pthread_join()",
                KWO_MSG_SYSCODE_ERRNO, rc, action, errstate);
      return 0;
    }
    code = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(ret));
  }
  if (exit_code) *exit_code = code;
  return 1;
}

void KWO_ThreadExit(KWO_LONG64 exit_code) {
  pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(exit_code)));
}

int KWO_ThreadIsMain(void) { return g_main_id == 0 || self_id() == g_main_id; }

// Null claims the calling thread. The previous id is returned so that a caller can put it back
// later by passing its address.
KWO_ULONG KWO_ThreadAssertMain(KWO_ULONG *thread_id) {
  KWO_ULONG prev = g_main_id;
  g_main_id = thread_id ? *thread_id : self_id();
  return prev;
}

KWO_ULONG KWO_ThreadMainId(void) { return g_main_id; }
KWO_ULONG KWO_ThreadSelfId(void) { return self_id(); }

KWO_THREAD_MUTEX *KWO_ThreadMutexAlloc(void *, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *m = static_cast<KWO_THREAD_MUTEX *>(
      pool_alloc(&g_mutex_pool, sizeof(KWO_THREAD_MUTEX), "mutex", action, errstate));
  if (!m) return nullptr;
  m->count = 0;
  m->cs = new (std::nothrow) std::recursive_mutex;
  if (!m->cs) {
    pool_free(&g_mutex_pool, m, sizeof *m);
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate, "mutex");
    return nullptr;
  }
  return m;
}

void KWO_ThreadMutexFree(KWO_THREAD_MUTEX *m) {
  if (!m) return;
  delete m->cs;
  pool_free(&g_mutex_pool, m, sizeof *m);
}

int KWO_ThreadMutexLock(KWO_THREAD_MUTEX *m, ...) {
  m->cs->lock();
  m->count++;
  return 1;
}

int KWO_ThreadMutexUnlock(KWO_THREAD_MUTEX *m, ...) {
  // Lowered before the unlock, while this thread still owns the mutex.
  m->count--;
  m->cs->unlock();
  return 1;
}

KWO_THREAD_BEVENT *KWO_ThreadBEventAlloc(int action, KWO_MSG_ERRSTATE *errstate) {
  auto *b = static_cast<KWO_THREAD_BEVENT *>(
      pool_alloc(&g_bevent_pool, sizeof(KWO_THREAD_BEVENT), "broadcast event", action, errstate));
  if (!b) return nullptr;
  b->ev[0] = new (std::nothrow) kwo_event;
  b->ev[1] = new (std::nothrow) kwo_event;
  if (!b->ev[0] || !b->ev[1]) {
    // Deleting null does nothing, so this also handles the case where just one event was created.
    delete b->ev[0];
    delete b->ev[1];
    pool_free(&g_bevent_pool, b, sizeof *b);
    thr_error("Unable to create broadcast event", "KWO_ThreadBEventAlloc()", "CreateEvent()",
              KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate);
    return nullptr;
  }
  b->ev[0]->manual = b->ev[1]->manual = true;
  // Starting at phase 1 with ev[1] set, a waiter holding phase 0 blocks until the first send,
  // while one holding 1 passes at once.
  b->ev[1]->set = true;
  b->phase = 1;
  return b;
}

int KWO_ThreadBEventPhase(KWO_THREAD_BEVENT *ev) {
  std::lock_guard<std::mutex> g(ev->ev[0]->m);
  return ev->phase;
}

// With phase 1, a send resets ev[1], makes the phase 0 and sets ev[0], releasing everyone waiting
// on phase 0.
int KWO_ThreadBEventSend(KWO_THREAD_BEVENT *b, int, KWO_MSG_ERRSTATE *) {
  int cur;
  {
    std::lock_guard<std::mutex> g(b->ev[0]->m);
    cur = b->phase;
  }
  // The old event must be reset before the new one is set, or a quick waiter could pass both on
  // one send. The phase lock is released first because ev[0] uses that same non-recursive mutex.
  event_reset(b->ev[cur]);
  {
    std::lock_guard<std::mutex> g(b->ev[0]->m);
    b->phase = 1 - cur;
  }
  event_set(b->ev[1 - cur]);
  return 1;
}

int KWO_ThreadBEventWait(KWO_THREAD_BEVENT *b, int *phase, int, KWO_MSG_ERRSTATE *) {
  // Only the low bit counts: a phase of 3 waits on ev[1] and comes back as 0, ready for the next
  // send.
  event_wait(b->ev[*phase & 1]);
  *phase = 1 - (*phase & 1);
  return 1;
}

KWO_THREAD_SEVENT *KWO_ThreadSEventAlloc(int action, KWO_MSG_ERRSTATE *errstate) {
  auto *s = static_cast<KWO_THREAD_SEVENT *>(
      pool_alloc(&g_sevent_pool, sizeof(KWO_THREAD_SEVENT), "signal event", action, errstate));
  if (!s) return nullptr;
  // Keeps the defaults, unset and auto-reset, so each send releases at most one wait.
  s->ev = new (std::nothrow) kwo_event;
  if (!s->ev) {
    pool_free(&g_sevent_pool, s, sizeof *s);
    thr_error("Unable to create signal event", "KWO_ThreadSEventAlloc()", "CreateEvent()",
              KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate);
    return nullptr;
  }
  return s;
}

int KWO_ThreadSEventSend(KWO_THREAD_SEVENT *s, int, KWO_MSG_ERRSTATE *) {
  event_set(s->ev);
  return 1;
}

int KWO_ThreadSEventWait(KWO_THREAD_SEVENT *s, int, KWO_MSG_ERRSTATE *) {
  event_wait(s->ev);
  return 1;
}

int KWO_ThreadCpuCount(void) {
  if (!g_cpu_asked) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    // Counts the CPUs the calling thread may run on, not those installed: pinned to 3, it gives 3.
    // A failed query falls back to 1, and the first answer is kept.
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    g_cpu_count = n > 0 ? n : 1;
    g_cpu_asked = true;
  }
  return g_cpu_count;
}

int KWO_SleepSeconds(int seconds) {
  if (seconds > 0) {
    struct timespec ts = {seconds, 0};
    // An interrupted sleep writes the remaining time back into ts, so 10 seconds broken off after
    // 4 continue with 6.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
  }
  return 0;
}

KWO_CRITICAL_SECTION *KWO_InitializeCriticalSection(void) {
  void *mem = KWO_MemAlloc(sizeof(KWO_CRITICAL_SECTION), "KWO_InitializeCriticalSection", MSG_LONGJMP);
  if (!mem) return nullptr;  // only off the main thread, where the jump is refused
  return new (mem) KWO_CRITICAL_SECTION;
}

void KWO_DeleteCriticalSection(KWO_CRITICAL_SECTION *cs) {
  if (!cs) return;
  // The object was built by placement new in KWO_MemAlloc memory, so it is destroyed by hand and
  // then freed with the matching call.
  cs->~KWO_CRITICAL_SECTION();
  KWO_MemFree(cs);
}

void KWO_EnterCriticalSection(KWO_CRITICAL_SECTION *cs) {
  if (cs) cs->m.lock();
}

void KWO_LeaveCriticalSection(KWO_CRITICAL_SECTION *cs) {
  if (cs) cs->m.unlock();
}

KWO_THREAD_MUTEX *KWO_ThreadOutputMutex(void) { return g_output_mutex; }

// Must run on the thread that is to be main. A repeated call claims main again but keeps the
// existing output mutex.
void KWO_ThreadInit(void) {
  KWO_ThreadAssertMain(nullptr);
  if (!g_output_mutex) g_output_mutex = KWO_ThreadMutexAlloc(nullptr, MSG_EXIT, nullptr);
  KWO_TpoolInit();
}

void KWO_ThreadHelp(void) {
  // (The listing counts the helpers' records: they are made first.)
  kwo_tpool_start_waiting();
  KWO_ToutPrintf(0x0C, "Base Thread Abstraction:");
  KWO_LINK_POOL *pools[4] = {&g_thread_pool, &g_mutex_pool, &g_bevent_pool, &g_sevent_pool};
  const char *labels[4] = {"Thread ID", "Mutex", "Broadcast Event", "Signal Event"};
  for (int i = 0; i < 4; i++) {
    long long free_n, total;
    {
      // Both numbers are read under one lock so that they agree; it is released before printing.
      std::lock_guard<std::mutex> g(g_layer_lock);
      free_n = KWO_LinkNodeFreeLength(pools[i]);
      total = pools[i]->total;
    }
    KWO_ToutPrintf(0x0C, "    Unused %s Structs:  %lld/%lld", labels[i], free_n, total);
  }
  KWO_TpoolHelp();
}

}  // extern "C"
