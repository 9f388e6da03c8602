// Thread pool: helper threads that share element-wise jobs with the main
// thread. The main thread runs block 0 and helper i the block
// (thread count - 1 - i); helpers report their floating-point bits back.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/values.h"
#include "runtime/runtime_int.h"

namespace {

struct {
  int hw_ncpu = 1;
  int nthreads = 1;
  KWO_LONG64 min_elts = 100000;
  KWO_LONG64 max_elts = 0;
} g_cfg;

KWO_THREAD_MUTEX *g_mutex = nullptr;
KWO_THREAD_SEVENT *g_parked_ev = nullptr;  // helpers -> main: all parked
KWO_THREAD_BEVENT *g_work_ev = nullptr;    // main -> helpers: work ready
int g_helpers = 0;
int g_parked = 0;  // guarded by g_mutex
KWO_TPOOL_WORK g_work = nullptr;
std::atomic<int> g_failed{0};
KWO_TPOOL_THREAD *g_state = nullptr;  // nthreads entries; the last is the main thread's
// The helpers wait to be started until something needs them: a job about to
// be split, or a look at the pool's state. Most sessions split no job, and
// starting a dozen threads took more of a short run's time than the rest of
// its start-up. The count shows as set meanwhile; 0: nothing waits.
int g_start_count = 0;

void sync_cpu_sysvar() {
  KWO_SYSV_CPU *cpu = KWO_SysvCpuAddr();
  if (!cpu) return;
  cpu->hw_ncpu = g_cfg.hw_ncpu;
  cpu->tpool_nthreads = g_cfg.nthreads;
  cpu->tpool_min_elts = g_cfg.min_elts;
  cpu->tpool_max_elts = g_cfg.max_elts;
}

void mark_failed() {
  g_failed = 1;
  g_parked = g_helpers;
  if (g_parked_ev) KWO_ThreadSEventSend(g_parked_ev, MSG_RET, nullptr);
}

void disable_threading(int action, KWO_MSG_ERRSTATE *es) {
  g_cfg.nthreads = 1;
  if (g_cfg.min_elts < 1) g_cfg.min_elts = 1;
  sync_cpu_sysvar();
  KWO_MessageSyscode2(KWO_M_THR_DISABLED, 0, 0, action, es);
}

// The pool starts before the terminal and the messages do: the start-up's
// warning waits for the first configuration (from the CPU set-up), unless
// that one sets another count (and warns for it).
int g_toomany_pending = 0;

void set_thread_count(int c, bool can_warn = true) {
  g_toomany_pending = 0;
  if (c > g_cfg.hw_ncpu) {
    if (can_warn)
      KWO_Message(KWO_M_THR_TOOMANY, MSG_INFO, c, g_cfg.hw_ncpu);
    else
      g_toomany_pending = c;
  }
  g_cfg.nthreads = c;
  if (g_cfg.min_elts < c) g_cfg.min_elts = c;
  sync_cpu_sysvar();
}

KWO_LONG64 helper_main(KWO_ULONG64 arg) {
  const int i = static_cast<int>(arg);
  int phase = 1 - KWO_ThreadBEventPhase(g_work_ev);
  for (;;) {
    KWO_ThreadMutexLock(g_mutex);
    bool last = ++g_parked == g_helpers;
    KWO_ThreadMutexUnlock(g_mutex);
    if (last && !KWO_ThreadSEventSend(g_parked_ev, MSG_RET, nullptr)) break;
    if (!KWO_ThreadBEventWait(g_work_ev, &phase, MSG_RET, nullptr)) break;
    KWO_TPOOL_THREAD &e = g_state[i];
    if (e.arg) {
      KWO_ExceptReadFPE();  // start the block with a clean status
      e.result = g_work(e.arg);
      e.fpe_bits = KWO_ExceptReadFPE();
    }
  }
  mark_failed();
  return 0;
}

KWO_LONG64 exit_work(void *) {
  KWO_ThreadExit(0);
  return 0;
}

void free_state() {
  if (g_state) KWO_MemFree(g_state);
  g_state = nullptr;
}

KWO_TPOOL_THREAD *alloc_state(int n) {
  auto *s = static_cast<KWO_TPOOL_THREAD *>(
      KWO_MemAlloc(sizeof(KWO_TPOOL_THREAD) * static_cast<size_t>(n), "thread state", MSG_RET));
  if (s) std::memset(s, 0, sizeof(KWO_TPOOL_THREAD) * static_cast<size_t>(n));
  return s;
}

void stop_helpers() {
  g_start_count = 0;
  if (g_helpers > 0) {
    KWO_ThreadMutexLock(g_mutex);
    g_work = exit_work;
    static char dummy;
    for (int i = 0; i < g_helpers; i++) g_state[i].arg = &dummy;
    KWO_ThreadMutexUnlock(g_mutex);
    KWO_ThreadBEventSend(g_work_ev, MSG_RET, nullptr);
    for (int i = 0; i < g_helpers; i++) KWO_ThreadJoin(g_state[i].thread, nullptr, MSG_RET, nullptr);
  }
  g_helpers = 0;
  free_state();
}

// Keyword record of KWO_TpoolProcessKeywords.
struct TpoolKw {
  int free_required;
  KWO_TPOOL_PARAMS p;
};

KWO_KWDEF g_kw_table[] = {
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0,
     reinterpret_cast<int *>(offsetof(TpoolKw, p.max_present)),
     reinterpret_cast<char *>(offsetof(TpoolKw, p.max_elts))},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0,
     reinterpret_cast<int *>(offsetof(TpoolKw, p.min_present)),
     reinterpret_cast<char *>(offsetof(TpoolKw, p.min_elts))},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0,
     reinterpret_cast<int *>(offsetof(TpoolKw, p.nothread_present)),
     reinterpret_cast<char *>(offsetof(TpoolKw, p.nothread))},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

// The helpers of the count set, started now if they wait (on the main
// thread, which owns the pool): fewer made than asked for lower the count,
// as at a start that made fewer.
void kwo_tpool_start_waiting() {
  const int want = g_start_count;
  if (want < 2 || !KWO_ThreadIsMain()) return;
  g_start_count = 0;
  int c = KWO_TpoolStartThreads(want);
  if (c < 2) {
    free_state();
    c = 1;
  }
  if (c != g_cfg.nthreads) set_thread_count(c);
  if (g_failed) disable_threading(MSG_RET, nullptr);
}

extern "C" {

const KWO_KWDEF *KWO_TpoolKeywords(void) { return g_kw_table; }

int KWO_TpoolProcessKeywords(int argc, KWO_VARIABLE *argv[], char *argk, KWO_TPOOL_PARAMS *params) {
  if (!argk) {
    params->nothread_present = params->min_present = params->max_present = 0;
    return argc;
  }
  TpoolKw kw;
  std::memset(&kw, 0, sizeof kw);
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_kw_table, nullptr, 1, &kw);
  *params = kw.p;
  if (kw.free_required) KWO_KWFree();
  return n;
}

int KWO_TpoolUseThreads(KWO_LONG64 n, KWO_TPOOL_PARAMS *p) {
  if (g_cfg.nthreads <= 1) return 0;
  if (p && p->nothread_present && p->nothread) return 0;
  KWO_LONG64 mn = g_cfg.min_elts;
  if (p && p->min_present) mn = p->min_elts < g_cfg.nthreads ? g_cfg.nthreads : p->min_elts;
  if (n < mn) return 0;
  KWO_LONG64 mx = g_cfg.max_elts;
  if (p && p->max_present) mx = p->max_elts < 0 ? 0 : p->max_elts;
  if (mx != 0 && n > mx) return 0;
  // (The caller splits by the count it reads next: the helpers run first.)
  kwo_tpool_start_waiting();
  return g_cfg.nthreads > 1 ? 1 : 0;
}

KWO_LONG64 KWO_TpoolChunkAligned(KWO_LONG64 n, int threads, KWO_LONG64 elt_size) {
  if (threads < 1) threads = 1;
  KWO_LONG64 chunk = n / threads;
  KWO_LONG64 step;
  if (elt_size % 8 == 0)
    step = 1;
  else if (elt_size % 4 == 0)
    step = 2;
  else if (elt_size % 2 == 1)
    step = 8;
  else
    step = 4;
  return chunk - chunk % step;
}

void KWO_TpoolChunkSize(KWO_LONG64 size, KWO_LONG64 row_len, KWO_LONG64 rows, int *threads,
                        KWO_LONG64 *rows_per_thread) {
  if (*threads < 1) *threads = 1;
  KWO_LONG64 rpt = rows / *threads;
  if (size < 8) {
    while (*threads > 1) {
      while ((rpt * size * row_len) % 8 != 0) rpt++;
      if (static_cast<KWO_LONG64>(*threads - 1) * rpt >= rows) {
        (*threads)--;
        rpt = rows / *threads;
        continue;
      }
      break;
    }
  }
  *rows_per_thread = rpt;
}

int KWO_TpoolDoWork(KWO_TPOOL_WORK work, int blocks, void *first, KWO_MEMINT block_size,
                    KWO_VARIABLE *tmp, int action, KWO_MSG_ERRSTATE *errstate) {
  kwo_tpool_start_waiting();
  if (g_failed || g_cfg.nthreads <= 1 || !g_state) {
    if (tmp) KWO_DeltmpErrstate(tmp, MSG_SUPPRESS, nullptr);
    disable_threading(action, errstate);
    return 0;
  }
  const int nt = g_cfg.nthreads;
  KWO_ThreadMutexLock(g_mutex);
  g_work = work;
  g_parked = 0;
  if (blocks <= 0) blocks = nt;
  if (blocks > nt) {
    KWO_ThreadMutexUnlock(g_mutex);
    KWO_MessageSyscode2(KWO_M_TPOOL_TOOMANYTHR, 0, 0, action, errstate, blocks);
    return 0;
  }
  int next = 0;
  for (int i = nt - 1; i >= 0; i--) {
    g_state[i].fpe_bits = 0;
    g_state[i].result = 0;
    g_state[i].arg = next < blocks ? static_cast<char *>(first) + next * block_size : nullptr;
    if (next < blocks) next++;
  }
  KWO_ThreadMutexUnlock(g_mutex);
  if (!KWO_ThreadBEventSend(g_work_ev, action, errstate)) {
    if (tmp) KWO_DeltmpErrstate(tmp, MSG_SUPPRESS, nullptr);
    mark_failed();
    disable_threading(action, errstate);
    return 0;
  }
  KWO_TPOOL_THREAD &mine = g_state[nt - 1];
  if (mine.arg) mine.result = work(mine.arg);
  if (!KWO_ThreadSEventWait(g_parked_ev, MSG_RET, nullptr)) mark_failed();
  int bits = 0;
  for (int i = 0; i < nt; i++) bits |= g_state[i].fpe_bits;
  if (bits) KWO_ExceptAddFPE(bits);
  if (tmp && !KWO_DeltmpErrstate(tmp, action, errstate)) return 0;
  if (g_failed) {
    disable_threading(action, errstate);
    return 0;
  }
  return 1;
}

KWO_LONG64 KWO_TpoolThreadResult(int index) {
  if (!g_state || index < 0 || index >= g_cfg.nthreads) return 0;
  return g_state[index].result;
}

int KWO_TpoolStartThreads(int count) {
  g_helpers = count - 1;
  g_parked = 0;
  int made = 0;
  for (int i = 0; i < count - 1; i++) {
    KWO_THREAD *t = KWO_ThreadCreate(helper_main, static_cast<KWO_ULONG64>(i), KWO_THREAD_F_PRIORITY,
                                     MSG_RET, nullptr);
    if (!t) break;
    g_state[i].thread = t;
    made++;
  }
  KWO_ThreadMutexLock(g_mutex);
  g_helpers = made;
  int parked_now = g_parked;
  KWO_ThreadMutexUnlock(g_mutex);
  // With every helper made, the last one to park signals exactly once; after
  // a creation failure the last to park against the corrected count does.
  bool wait = made > 0 && (made == count - 1 || parked_now < made);
  if (wait && !KWO_ThreadSEventWait(g_parked_ev, MSG_RET, nullptr)) {
    mark_failed();
    return 1;
  }
  return made + 1;
}

void KWO_TpoolInit(void) {
  if (g_mutex) return;
  g_mutex = KWO_ThreadMutexAlloc(nullptr, MSG_EXIT, nullptr);
  g_parked_ev = KWO_ThreadSEventAlloc(MSG_EXIT, nullptr);
  g_work_ev = KWO_ThreadBEventAlloc(MSG_EXIT, nullptr);
  g_cfg.hw_ncpu = KWO_ThreadCpuCount();
  g_cfg.nthreads = 1;
  g_cfg.min_elts = 100000;
  g_cfg.max_elts = 0;
  // The preferences as the command line or the environment give them (the
  // preference files are read later: KWO_CpuInit applies what they change);
  // without one, the processors the process may use.
  int requested = kwo_usable_cpu_count();
  if (const char *e = KWO_CmdLinePrefValue("KWO_CPU_TPOOL_NTHREADS")) {
    int v = std::atoi(e);
    if (v > 0) requested = v;
  }
  if (const char *e = KWO_CmdLinePrefValue("KWO_CPU_TPOOL_MIN_ELTS")) g_cfg.min_elts = std::atoll(e);
  if (const char *e = KWO_CmdLinePrefValue("KWO_CPU_TPOOL_MAX_ELTS")) g_cfg.max_elts = std::atoll(e);
  int c = 1;
  if (requested > 1) {
    g_state = alloc_state(requested);
    if (g_state) {
      c = requested;
      g_start_count = requested;
    }
  }
  if (c > 1)
    set_thread_count(c, false);
  else if (g_cfg.min_elts < 1)
    g_cfg.min_elts = 1;
  sync_cpu_sysvar();
  if (g_failed) disable_threading(MSG_RET, nullptr);
}

void KWO_TpoolConfigure(KWO_TPOOL_SETTINGS *s) {
  if (!g_mutex) KWO_TpoolInit();
  if (s->nthreads_present) {
    int c = s->nthreads > 0 ? s->nthreads : kwo_usable_cpu_count();
    if (g_failed) {
      if (c != 1) KWO_Message(KWO_M_THR_DISABLED, MSG_RET);
      g_cfg.nthreads = 1;
      if (g_cfg.min_elts < 1) g_cfg.min_elts = 1;
      sync_cpu_sysvar();
      return;
    }
    if (c != g_cfg.nthreads) {
      stop_helpers();
      if (c >= 2) {
        g_state = alloc_state(c);
        if (!g_state) c = 1;
        else g_start_count = c;
      }
      if (c != g_cfg.nthreads) set_thread_count(c);
    }
  }
  if (s->min_present) g_cfg.min_elts = s->min_elts > g_cfg.nthreads ? s->min_elts : g_cfg.nthreads;
  if (s->max_present) g_cfg.max_elts = s->max_elts > 0 ? s->max_elts : 0;
  sync_cpu_sysvar();
  if (g_toomany_pending) {
    const int c = g_toomany_pending;
    g_toomany_pending = 0;
    if (c == g_cfg.nthreads) KWO_Message(KWO_M_THR_TOOMANY, MSG_INFO, c, g_cfg.hw_ncpu);
  }
}

void KWO_TpoolGetState(KWO_TPOOL_STATE *out) {
  kwo_tpool_start_waiting();
  out->hw_ncpu = g_cfg.hw_ncpu;
  out->nthreads = g_cfg.nthreads;
  out->min_elts = g_cfg.min_elts;
  out->max_elts = g_cfg.max_elts;
  out->helpers = g_helpers;
  out->failed = g_failed.load();
}

void KWO_TpoolHelp(void) {
  kwo_tpool_start_waiting();
  KWO_ToutPrintf(0x0E, "Thread Pool:");
  KWO_ToutPrintf(0x0C, "    Helper Threads:  %d", g_helpers);
  KWO_ToutPrintf(0x0C, "    Error State:  %d", g_failed.load());
}

}  // extern "C"
