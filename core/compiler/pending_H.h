// Cross-area functions used by the interpreter whose owners' headers do not
// declare them yet; names and arguments as their owners document them.
#pragma once
#include "kwo/types.h"

// Services whose owners are not linked in yet are referenced weakly: the
// interpreter tests for them before calling.
extern "C" {
// ---- profiler and statement reports (runtime) ----
__attribute__((weak)) void KWO_ProfilerRecordCall(KWO_IDENT *name, int is_system, int entering);
__attribute__((weak)) void KWO_FrameCurrentStatement(void);
// ---- routine registry (registry) ----
KWO_SYSFUN_DEF2 *KWO_SysRtnResolveStub(KWO_SYSFUN_DEF2 *rec, int is_function);
// ---- file variables (files) ----
__attribute__((weak)) KWO_VARIABLE *KWO_AssocRead(KWO_VARIABLE *var, KWO_LONG64 record);
}

extern "C" {
// ---- asynchronous timers (runtime) ----
__attribute__((weak)) void KWO_AsyncTimerInvokeCallbacks(void);
// Non-zero while fired timers wait and the interpreter runs their callbacks.
__attribute__((weak)) extern volatile int KWO_AsyncTimerInterpPending;
}

// Timers: run the callbacks of fired timers at a statement boundary.
inline void KWO_AsyncTimerCheck() {
  if (KWO_AsyncTimerInvokeCallbacks && &KWO_AsyncTimerInterpPending &&
      __atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE))
    KWO_AsyncTimerInvokeCallbacks();
}
