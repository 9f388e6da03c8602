// Asynchronous timers: the TIMER class methods, one sleeping thread per timer
// and the main-thread runner of their callbacks.
//
// A timer thread sleeps for the timer's delay and writes the timer's 8-byte id
// into a pipe; only the main thread reads the pipe and runs callbacks, at safe
// points (statement boundaries, event loops, hosts). The table of timers is
// guarded by the table mutex, the pipe and the pending count by the pipe
// mutex; the table mutex is always taken first.
//
// Sleeps use the monotonic clock with nanosecond resolution, so there is no
// system timer resolution to raise. Hosts and event loops wait for firings by
// polling the pipe's read end (KWO_AsyncTimerEvent): it is readable exactly
// while firings are pending.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

#include "kwo.h"
#include "kwo/async.h"
#include "runtime/areas.h"
#include "runtime/longjump.h"

extern "C" {
volatile int KWO_AsyncTimerPendingCount = 0;
}

namespace {

struct KWO_TIMER {
  KWO_LONG64 id;
  KWO_LONG64 serial;      // never reused, unlike ids (which a reset restarts)
  double delay;
  char *name;             // procedure name, or null for an object callback
  KWO_VARIABLE object;    // OBJREF callback
  KWO_VARIABLE user;      // user data
  int active;
  int thread_running;
  int repeat;
  int dropped;            // the last firing was lost: the main thread removes the record
  pthread_t thread;
};

enum { F_RUNNING = 0x1, F_BLOCKED = 0x2 };

pthread_mutex_t g_table_mu = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_mutex_t g_pipe_mu = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

KWO_TIMER *g_table = nullptr;
int g_count = 0;
int g_capacity = 0;
KWO_LONG64 g_next_id = 1;
KWO_LONG64 g_next_serial = 1;
int g_pipe[2] = {-1, -1};
int g_pending = 0;        // under the pipe mutex
int g_pipe_cap = 0;       // ids the pipe holds; 0 = not asked yet
std::atomic<int> g_shutting_down{0};
bool g_inited = false;
// Tool events queued by other threads (under the pipe mutex); each has a
// zero serial in the pipe, so that they wake the same waits as timers.
struct ToolEvent {
  int kind;
  KWO_HVID object;
  int status;
  std::string text;
};
std::deque<ToolEvent> g_tool_events;
// Main thread only.
int g_flags = 0;
int g_block_count = 0;
int g_interp_runs = 1;
KWO_FRAME *g_skip_frame = nullptr;
PROBLK *g_skip_routine = nullptr;

struct Lock {
  pthread_mutex_t *m;
  explicit Lock(pthread_mutex_t *mu) : m(mu) { pthread_mutex_lock(m); }
  ~Lock() { pthread_mutex_unlock(m); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
};

// Releases a held mutex for a scope and takes it again at its end.
struct Unlock {
  pthread_mutex_t *m;
  explicit Unlock(pthread_mutex_t *mu) : m(mu) { pthread_mutex_unlock(m); }
  ~Unlock() { pthread_mutex_lock(m); }
  Unlock(const Unlock &) = delete;
  Unlock &operator=(const Unlock &) = delete;
};

// Called with the pipe mutex held after the pending count changed.
void publish_pending() {
  __atomic_store_n(&KWO_AsyncTimerPendingCount, g_pending, __ATOMIC_RELEASE);
  if (g_pending > 0 && g_interp_runs)
    __atomic_fetch_or(&KWO_AsyncTimerInterpPending, KWO_ASYNC_TIMERS, __ATOMIC_RELEASE);
  else
    __atomic_fetch_and(&KWO_AsyncTimerInterpPending, ~KWO_ASYNC_TIMERS, __ATOMIC_RELEASE);
}

int find(KWO_LONG64 id) {
  for (int i = 0; i < g_count; i++)
    if (g_table[i].id == id) return i;
  return -1;
}

// Timer threads and the pipe name a record by its serial, so that a thread
// of a removed timer never takes over a later timer that got the same id.
int find_serial(KWO_LONG64 serial) {
  for (int i = 0; i < g_count; i++)
    if (g_table[i].serial == serial) return i;
  return -1;
}

void remove_at(int i) {
  if (i < 0 || i >= g_count) return;
  KWO_TIMER &t = g_table[i];
  if (t.name) KWO_MemFree(t.name);
  KWO_Delvar(&t.object);
  KWO_Delvar(&t.user);
  std::memmove(&g_table[i], &g_table[i + 1], sizeof(KWO_TIMER) * static_cast<size_t>(g_count - i - 1));
  g_count--;
}

// Removes the records whose last firing was lost (main thread, table mutex held).
void sweep_dropped() {
  for (int i = g_count - 1; i >= 0; i--)
    if (g_table[i].dropped) remove_at(i);
}

void sleep_ms(KWO_LONG64 ms) {
  if (ms <= 0) return;
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

bool write_id(KWO_LONG64 id) {
  const char *p = reinterpret_cast<const char *>(&id);
  size_t left = sizeof id;
  while (left > 0) {
    ssize_t n = write(g_pipe[1], p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void *timer_thread(void *arg) {
  const KWO_LONG64 serial = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(arg));
  bool dropped = false;
  for (;;) {
    double delay = 0;
    int repeat = 0;
    {
      Lock lk(&g_table_mu);
      int i = find_serial(serial);
      if (i >= 0) {
        delay = g_table[i].delay;
        repeat = g_table[i].repeat;
      }
    }
    // Whole milliseconds; absurdly long delays are capped at about 30 years.
    double ms = std::floor(delay * 1000.0);
    if (!(ms < 1e12)) ms = 1e12;
    sleep_ms(static_cast<KWO_LONG64>(ms));
    if (g_shutting_down.load()) {
      if (repeat) continue;
      break;
    }
    {
      Lock lk(&g_pipe_mu);
      if (g_pipe_cap == 0) {
        int sz = fcntl(g_pipe[1], F_GETPIPE_SZ);
        if (sz > 0) g_pipe_cap = sz / 8;
      }
      if (g_pipe_cap > 0 && g_pending >= g_pipe_cap) {
        dropped = true;
      } else if (write_id(serial)) {
        dropped = false;
        g_pending++;
        publish_pending();
      } else {
        dropped = true;
      }
    }
    if (!repeat) break;
  }
  Lock lk(&g_table_mu);
  int i = find_serial(serial);
  if (i >= 0) {
    g_table[i].thread_running = 0;
    if (dropped) {
      g_table[i].active = 0;
      g_table[i].dropped = 1;
    }
  }
  return nullptr;
}

// Calls the procedure name with args in a frame of its own. Answers 0, or the
// jump code of an error inside the call; the frames of a call that stopped
// inside it are unwound.
int call_procedure(const char *name, int argc, KWO_VARIABLE **args) {
  KWO_IDENT *id = KWO_IdentHash(name, 0, 0, MSG_LONGJMP, nullptr);
  KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(0, id);
  if (sys) {
    if (static_cast<int>(sys->arg_min) > argc || static_cast<int>(sys->arg_max) < argc)
      KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, name);
    reinterpret_cast<KWO_SYSRTN_PRO>(sys->funct_addr)(argc, args, nullptr);
    return 0;
  }
  KWO_CALL_RECORD rec;
  std::memset(&rec, 0, sizeof rec);
  rec.is_function = 0;
  rec.argc = argc;
  rec.name = id;
  rec.argv = args;
  KWO_FRAME *saved = KWO_FrameCurrent;
  KWO_VARIABLE **saved_sp = KWO_InterpSP;
  UCHAR *stopped = interpreter(nullptr, 0, &rec);
  int status = 0;
  if (stopped || KWO_FrameCurrent != saved) {
    // The error was reported where it happened; leave the callback's frames.
    for (KWO_FRAME *f = KWO_FrameCurrent; f && f != saved; f = KWO_FrameCaller(f)) f->native_entry = 0;
    KWO_InterpUnwindTo(saved, KWO_InterpSP);
    status = kwo::JUMP_ERROR | KWO_MSG_ATTR_NOTRACE;
  }
  KWO_InterpSP = saved_sp;
  return status;
}

// Runs call() as a callback of the interpreter's own thread: the run flag is
// set meanwhile, and an error inside is caught, the callback's frames left
// and the interpreter's position restored. Answers 0 or the error's jump
// code (call may also answer one).
template <class F>
int guarded_callback(F &&call) {
  const int saved_flags = g_flags & F_RUNNING;
  g_flags |= F_RUNNING;
  int status = 0;
  KWO_FRAME *saved_frame = KWO_FrameCurrent;
  KWO_VARIABLE **saved_sp = KWO_InterpSP;
  int32_t saved_fcall = KWO_InterpFunctionCall;
  UCHAR *saved_callpos = KWO_InterpCallPosition;
  try {
    status = call();
  } catch (kwo::LongJump &j) {
    status = j.code;
    if (KWO_FrameCurrent != saved_frame && saved_frame) {
      for (KWO_FRAME *f = KWO_FrameCurrent; f && f != saved_frame; f = KWO_FrameCaller(f)) f->native_entry = 0;
      KWO_InterpUnwindTo(saved_frame, KWO_InterpSP);
    }
    KWO_InterpSP = saved_sp;
  }
  KWO_InterpFunctionCall = saved_fcall;
  KWO_InterpCallPosition = saved_callpos;
  g_flags = (g_flags & ~F_RUNNING) | saved_flags;
  return status;
}

// Runs the callback of record i; called with the table mutex held once.
// Answers 0 or the jump code of an error in the callback.
int run_callback(int i) {
  KWO_TIMER &t = g_table[i];
  if (!t.active) return 0;
  if (!t.repeat) t.active = 0;
  const KWO_LONG64 id = t.id;
  char name[1001];
  name[0] = '\0';
  bool by_name = t.name != nullptr;
  if (by_name) {
    size_t k = 0;
    for (; t.name[k] && k < 1000; k++) name[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.name[k])));
    name[k] = '\0';
  }
  KWO_HVID object = 0;
  if (!by_name && t.object.type == TYP_OBJREF)
    object = (t.object.flags & VAR_ARRAY) ? *reinterpret_cast<KWO_HVID *>(t.object.value.arr->data) : t.object.value.hvid;
  return guarded_callback([&]() {
    int status = 0;
    // The arguments: the id (read-only) and a copy of the user data, so that
    // the callback never holds a reference into the table.
    KWO_VARIABLE *args[2];
    args[0] = KWO_GettmpLong(static_cast<KWO_LONG>(id));
    args[1] = KWO_Gettmp();
    if (t.user.type != TYP_UNDEFINED) KWO_VarCopy(&t.user, args[1]);
    Unlock ul(&g_table_mu);
    if (by_name)
      status = call_procedure(name, 2, args);
    else
      KWO_ObjCallMethodByString("HANDLETIMEREVENT", object, nullptr, 2, args, nullptr);
    // The callee took the values; the emptied temporaries are ours.
    KWO_Deltmp(args[0]);
    KWO_Deltmp(args[1]);
    return status;
  });
}

bool tool_events_left() {
  Lock pl(&g_pipe_mu);
  return !g_tool_events.empty();
}

// Delivers the oldest queued tool event (table mutex held once). Kind 11, a
// bridge command done: the object's ONCALLBACK method gets the status (BYTE)
// and the error text, and the reference the queueing took is dropped.
int run_tool_event() {
  ToolEvent ev;
  {
    Lock pl(&g_pipe_mu);
    if (g_tool_events.empty()) return 0;
    ev = std::move(g_tool_events.front());
    g_tool_events.pop_front();
  }
  if (ev.kind != KWO_TOOL_EVENT_CMD_DONE || !KWO_HeapVarHashFind(ev.object)) return 0;
  int status = guarded_callback([&]() {
    KWO_VARIABLE *args[2];
    args[0] = KWO_GettmpByte(static_cast<UCHAR>(ev.status));
    args[1] = KWO_StrToSTRING(ev.text.c_str());
    Unlock ul(&g_table_mu);
    KWO_ObjCallMethodByString("ONCALLBACK", ev.object, nullptr, 2, args, nullptr);
    KWO_Deltmp(args[0]);
    KWO_Deltmp(args[1]);
    return 0;
  });
  if (KWO_HeapVarHashFind(ev.object)) KWO_HeapDecrRefCount(&ev.object, 1);
  return status;
}

// Passes a callback's error on to the interpreter; outside the interpreter
// (a host's wait loop) the interpreter is unwound to the main level instead.
void pass_on(int status) {
  if (!KWO_MessageGJE()) {
    KWO_InterpUnwindTo(nullptr, KWO_InterpSP);
    return;
  }
  throw kwo::LongJump{status};
}

bool timer_set_grow() {
  if (g_count < g_capacity) return true;
  int cap = g_capacity + 10;
  void *p = KWO_MemRealloc(g_table, sizeof(KWO_TIMER) * static_cast<KWO_UMEMINT>(cap), "timer table", MSG_RET);
  if (!p) return false;
  g_table = static_cast<KWO_TIMER *>(p);
  g_capacity = cap;
  return true;
}

// ---- routine entries

struct SetKw {
  int free_required;
  KWO_LONG repeat;
};
KWO_KWDEF set_kw[] = {{"REPEAT", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(SetKw, repeat)},
                      {nullptr, 0, 0, 0, nullptr, nullptr}};

struct CancelKw {
  int free_required;
  KWO_LONG all;
  int all_there;
};
KWO_KWDEF cancel_kw[] = {
    {"ALL", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(CancelKw, all_there)),
     KWO_KW_OFFSETOF2(CancelKw, all)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct CountKw {
  int free_required;
  KWO_VARIABLE *count;
  int count_there;
};
KWO_KWDEF count_kw[] = {{"COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(CountKw, count_there)),
                         KWO_KW_OFFSETOF2(CountKw, count)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

struct ConfigKw {
  int free_required;
  KWO_LONG interpreter;
  int interpreter_there;
};
KWO_KWDEF config_kw[] = {
    {"INTERPRETER", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(ConfigKw, interpreter_there)),
     KWO_KW_OFFSETOF2(ConfigKw, interpreter)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

template <typename Rec>
int process_kw(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, KWO_VARIABLE **plain, int max_plain,
               Rec *rec) {
  std::memset(rec, 0, sizeof *rec);
  if (argk) return KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, rec);
  for (int i = 0; i < argc && i < max_plain; i++) plain[i] = argv[i];
  return argc;
}

void store_count(KWO_VARIABLE *target) {
  if (!target) return;
  KWO_ALLTYPES v{};
  v.l = g_block_count;
  KWO_StoreScalar(target, TYP_LONG, &v);
}

void timer_block(int argc, KWO_VARIABLE *argv[], char *argk) {
  CountKw kw;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  process_kw(argc, argv, argk, count_kw, plain, 2, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (g_block_count++ >= 0) g_flags |= F_BLOCKED;
  if (kw.count_there) store_count(kw.count);
}

void timer_unblock(int argc, KWO_VARIABLE *argv[], char *argk) {
  CountKw kw;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  process_kw(argc, argv, argk, count_kw, plain, 2, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (g_block_count-- <= 1) g_flags &= ~F_BLOCKED;
  if (kw.count_there) store_count(kw.count);
}

void timer_config(int argc, KWO_VARIABLE *argv[], char *argk) {
  ConfigKw kw;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  process_kw(argc, argv, argk, config_kw, plain, 2, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (kw.interpreter_there) {
    Lock lk(&g_pipe_mu);
    g_interp_runs = kw.interpreter ? 1 : 0;
    publish_pending();
  }
}

KWO_VARIABLE *timer_fire(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_LONG64 id = KWO_Long64Scalar(argv[1]);
  int status = 0;
  {
    Lock lk(&g_table_mu);
    int i = find(id);
    if (i < 0 || !g_table[i].active) return KWO_GettmpLong(0);
    if (argc > 2) {
      KWO_Delvar(&g_table[i].user);
      std::memset(&g_table[i].user, 0, sizeof(KWO_VARIABLE));
      if (argv[2]->type != TYP_UNDEFINED) KWO_VarCopy(argv[2], &g_table[i].user);
    }
    int repeat = g_table[i].repeat;
    KWO_LONG64 serial = g_table[i].serial;
    status = run_callback(i);
    if (!repeat) remove_at(find_serial(serial));
  }
  if (status) pass_on(status);
  return KWO_GettmpLong(1);
}

KWO_VARIABLE *timer_info(int, KWO_VARIABLE *[], char *) {
  Lock lk(&g_table_mu);
  if (g_count == 0) return KWO_GettmpLong(0);
  char n_id[] = "ID", n_time[] = "TIME", n_cb[] = "CALLBACK";
  KWO_TAGDEF defs[4];
  std::memset(defs, 0, sizeof defs);
  defs[0].name = n_id;
  defs[0].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_LONG));
  defs[1].name = n_time;
  defs[1].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_DOUBLE));
  defs[2].name = n_cb;
  defs[2].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_STRING));
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, defs);
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempStructVector(def, g_count, &res, 1);
  KWO_MEMINT off[3];
  for (int k = 0; k < 3; k++) off[k] = KWO_StructTagInfoByIndex(def, k, MSG_LONGJMP, nullptr);
  for (int i = 0; i < g_count; i++) {
    char *rec = data + static_cast<KWO_MEMINT>(i) * def->length;
    KWO_LONG id32 = static_cast<KWO_LONG>(g_table[i].id);
    std::memcpy(rec + off[0], &id32, sizeof id32);
    std::memcpy(rec + off[1], &g_table[i].delay, sizeof(double));
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(rec + off[2]), g_table[i].name ? g_table[i].name : "");
  }
  return res;
}

KWO_SYSFUN_DEF2 timer_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_AsyncTimerCancel), "TIMER::CANCEL", 1, 2,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(timer_fire), "TIMER::FIRE", 2, 3,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(timer_info), "TIMER::INFO", 1, 1,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_AsyncTimerSet), "TIMER::SET", 3, 4,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

KWO_SYSFUN_DEF2 timer_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(timer_block), "TIMER::BLOCK", 1, 2,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(timer_config), "TIMER::CONFIG", 1, 2,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(timer_unblock), "TIMER::UNBLOCK", 1, 2,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

void kwo_register_shm_routines();
void kwo_signal_help_listing(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts);

// Timers, shared memory and the signal listing.
void kwo_register_async_routines(void) {
  KWO_SysRtnAdd(timer_functions, 1, static_cast<int>(sizeof timer_functions / sizeof timer_functions[0]));
  KWO_SysRtnAdd(timer_procedures, 0, static_cast<int>(sizeof timer_procedures / sizeof timer_procedures[0]));
  kwo_register_shm_routines();
  KWO_HelpSetListing(KWO_HELP_MODE_SIGNAL, kwo_signal_help_listing);
}

extern "C" {

void KWO_AsyncTimerInit(void) {
  if (g_inited) return;
  g_inited = true;
  g_next_id = 1;
  g_count = 0;
  g_table = static_cast<KWO_TIMER *>(KWO_MemAlloc(sizeof(KWO_TIMER) * 10, "timer table", MSG_RET));
  g_capacity = g_table ? 10 : 0;
  g_pending = 0;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
  }
}

int KWO_AsyncTimerFind(KWO_LONG64 id) {
  Lock lk(&g_table_mu);
  return find(id);
}

void KWO_AsyncTimerRemove(int index) {
  Lock lk(&g_table_mu);
  remove_at(index);
}

void KWO_AsyncTimerRemoveAll(void) {
  Lock lk(&g_table_mu);
  for (int i = g_count - 1; i >= 0; i--)
    if (g_table[i].repeat == 0 || g_table[i].repeat == 1) remove_at(i);
}

int KWO_AsyncTimerIsValid(KWO_LONG64 id) {
  Lock lk(&g_table_mu);
  int i = find(id);
  return (i >= 0 && g_table[i].active) ? 1 : 0;
}

int KWO_AsyncTimerEvent(void) { return g_pipe[0]; }

int KWO_AsyncTimerCallbacksDue(void) {
  return g_inited && !g_flags && KWO_ThreadIsMain() && (__atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE) & KWO_ASYNC_TIMERS);
}

int KWO_itEventQueueEvent(int kind, KWO_HVID object, int status, const char *text) {
  if (!g_inited) return 0;
  Lock pl(&g_pipe_mu);
  if (g_pipe_cap == 0) {
    int sz = fcntl(g_pipe[1], F_GETPIPE_SZ);
    if (sz > 0) g_pipe_cap = sz / 8;
  }
  // The event is always queued: it holds a reference that only its delivery
  // drops. It gets a wake-up of its own while the pipe has room; otherwise it
  // rides on the wake-ups already pending (the reader drains the queue).
  g_tool_events.push_back(ToolEvent{kind, object, status, text ? text : ""});
  if ((g_pipe_cap == 0 || g_pending < g_pipe_cap) && write_id(0)) {
    g_pending++;
    publish_pending();
  }
  return 1;
}

int KWO_itEventFlushObject(KWO_HVID object) {
  Lock pl(&g_pipe_mu);
  int n = 0;
  for (ToolEvent &ev : g_tool_events)
    if (ev.object == object && ev.kind != 0) {
      ev.kind = 0;  // its pipe entry stays and is read as nothing
      n++;
    }
  return n;
}

void KWO_AsyncTimerReset(int restart_ids) {
  if (!g_inited) return;
  g_shutting_down.store(1);
  {
    Lock lk(&g_table_mu);
    {
      Lock pl(&g_pipe_mu);
      KWO_LONG64 id;
      while (g_pending > 0) {
        if (read(g_pipe[0], &id, sizeof id) != static_cast<ssize_t>(sizeof id)) break;
        g_pending--;
      }
      g_pending = 0;
      g_tool_events.clear();
      publish_pending();
    }
    // Every timer goes, whatever its REPEAT value: the reset also frees the
    // routines their callbacks name.
    while (g_count > 0) remove_at(g_count - 1);
    g_flags = 0;
    g_block_count = 0;
    g_skip_frame = nullptr;
    if (restart_ids) {
      // Timers that survive the reset keep their ids; new ones come after.
      g_next_id = 1;
      for (int i = 0; i < g_count; i++)
        if (g_table[i].id >= g_next_id) g_next_id = g_table[i].id + 1;
    }
  }
  g_shutting_down.store(0);
}

void KWO_AsyncTimerInvokeCallbacks(void) {
  if (!g_inited || g_flags) return;
  if (__atomic_load_n(&KWO_AsyncTimerPendingCount, __ATOMIC_ACQUIRE) <= 0) return;
  if (!KWO_ThreadIsMain()) return;
  // Safe point: no frame outside the current one may be inside a built-in
  // routine, except the widget event loops.
  KWO_FRAME *cur = KWO_FrameCurrent;
  if (cur && cur == g_skip_frame && cur->routine == g_skip_routine) return;
  KWO_FRAME *f = cur ? KWO_FrameCaller(cur) : nullptr;
  while (f && !f->sysrtn) f = KWO_FrameCaller(f);
  if (f) {
    const char *n = f->sysrtn->name ? f->sysrtn->name : "";
    if (std::strcmp(n, "WIDGET_EVENT") != 0 && std::strcmp(n, "WIDGET_PROCESS_EVENTS") != 0) {
      g_skip_frame = cur;
      g_skip_routine = cur ? cur->routine : nullptr;
      return;
    }
  }
  g_skip_frame = nullptr;
  int status = 0;
  {
    Lock lk(&g_table_mu);
    sweep_dropped();
    while (!g_shutting_down.load()) {
      KWO_LONG64 serial = -1;
      {
        Lock pl(&g_pipe_mu);
        if (g_pending <= 0) break;
        if (read(g_pipe[0], &serial, sizeof serial) != static_cast<ssize_t>(sizeof serial)) serial = -1;
        g_pending--;
        publish_pending();
      }
      if (serial == 0) {
        status = run_tool_event();
        if (status) break;
        continue;
      }
      int i = find_serial(serial);
      if (i < 0) continue;
      int repeat = g_table[i].repeat;
      status = run_callback(i);
      if (!repeat) remove_at(find_serial(serial));
      if (status) break;
    }
    // Tool events queued while the pipe was full have no wake-up of their own.
    while (!status && !g_shutting_down.load() && tool_events_left()) status = run_tool_event();
  }
  if (status) pass_on(status);
}

KWO_VARIABLE *KWO_AsyncTimerSet(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetKw kw;
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = process_kw(argc, argv, argk, set_kw, plain, 4, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (n < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  double delay = KWO_DoubleScalar(plain[1]);
  if (!(delay >= 0)) KWO_Message(KWO_M_CNTWAITNEG, MSG_LONGJMP, KWO_VarName(plain[1]));
  KWO_VARIABLE *cb = plain[2];
  std::string name;
  bool is_object = false;
  if (cb->type == TYP_STRING) {
    const KWO_STRING *s = (cb->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(cb->value.arr->data) : &cb->value.str;
    if (s->slen > 0 && s->s) name.assign(s->s, static_cast<size_t>(s->slen));
  } else if (cb->type == TYP_OBJREF) {
    is_object = true;
  } else {
    KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, "must", "STRING or OBJREF", KWO_VarName(cb));
  }
  // Copies are made before the table is touched, so that a failure leaves
  // the table as it was.
  KWO_TIMER rec;
  std::memset(&rec, 0, sizeof rec);
  struct RecGuard {
    KWO_TIMER *r;
    ~RecGuard() {
      if (!r) return;
      if (r->name) KWO_MemFree(r->name);
      KWO_Delvar(&r->object);
      KWO_Delvar(&r->user);
    }
  } rguard{&rec};
  if (is_object) KWO_VarCopy(cb, &rec.object);
  if (n > 3 && plain[3] && plain[3]->type != TYP_UNDEFINED) KWO_VarCopy(plain[3], &rec.user);
  if (!is_object) {
    rec.name = static_cast<char *>(KWO_MemAlloc(name.size() + 1, "timer callback name", MSG_LONGJMP));
    std::memcpy(rec.name, name.c_str(), name.size() + 1);
  }
  rec.delay = delay;
  rec.active = 1;
  rec.thread_running = 1;
  rec.repeat = kw.repeat;
  KWO_LONG64 id = -1, serial = -1;
  bool made = false, started = false;
  {
    Lock lk(&g_table_mu);
    sweep_dropped();
    if (timer_set_grow()) {
      rec.id = id = g_next_id++;
      rec.serial = serial = g_next_serial++;
      g_table[g_count++] = rec;
      rguard.r = nullptr;
      made = true;
    }
  }
  if (made) {
    Lock lk(&g_table_mu);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t th;
    if (g_pipe[1] >= 0 &&
        pthread_create(&th, &attr, timer_thread, reinterpret_cast<void *>(static_cast<intptr_t>(serial))) == 0) {
      started = true;
      int i = find_serial(serial);
      if (i >= 0) g_table[i].thread = th;
    } else {
      int i = find_serial(serial);
      if (i >= 0) g_table[i].thread_running = 0;
    }
    pthread_attr_destroy(&attr);
  }
  if (!made || !started)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Unable to start timer thread.");
  return KWO_GettmpLong(static_cast<KWO_LONG>(id));
}

KWO_VARIABLE *KWO_AsyncTimerCancel(int argc, KWO_VARIABLE *argv[], char *argk) {
  CancelKw kw;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = process_kw(argc, argv, argk, cancel_kw, plain, 2, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (n >= 2 && plain[1]) {
    KWO_LONG64 id = KWO_Long64Scalar(plain[1]);
    if (id < 0) return KWO_GettmpLong(0);
    Lock lk(&g_table_mu);
    int i = find(id);
    if (i >= 0 && g_table[i].active) {
      remove_at(i);
      return KWO_GettmpLong(1);
    }
    return KWO_GettmpLong(0);
  }
  if (!kw.all_there) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (kw.all) {
    KWO_AsyncTimerRemoveAll();
    return KWO_GettmpLong(1);
  }
  return KWO_GettmpLong(0);
}

}  // extern "C"
