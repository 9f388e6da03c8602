// Cross-area functions used by the operators whose owners' headers do not
// declare them yet. Names and arguments as their owners document them. They
// are weak references: until an area provides them, the callers fall back.
#pragma once
#include "kwo/types.h"

extern "C" {
// ---- preferences (strings and preferences): values and commit callbacks ----
int KWO_PrefValueKWO_CPU_TPOOL_NTHREADS(void) __attribute__((weak));
int KWO_PrefValueKWO_CPU_TPOOL_MIN_ELTS(void) __attribute__((weak));
int KWO_PrefValueKWO_CPU_TPOOL_MAX_ELTS(void) __attribute__((weak));
void KWO_PrefRegCommitCBKWO_CPU_TPOOL_NTHREADS(void (*cb)(void)) __attribute__((weak));
void KWO_PrefRegCommitCBKWO_CPU_TPOOL_MIN_ELTS(void (*cb)(void)) __attribute__((weak));
void KWO_PrefRegCommitCBKWO_CPU_TPOOL_MAX_ELTS(void (*cb)(void)) __attribute__((weak));

// ---- objects (classes and methods) ----
int KWO_ObjContainsClassByID(KWO_OBJDEF *cls, KWO_IDENT *name, int action) __attribute__((weak));
void KWO_ObjCallMethodByString(const char *method, KWO_HVID id, KWO_VARIABLE **value, int argc, KWO_VARIABLE *argv[],
                               char *argk) __attribute__((weak));
}
