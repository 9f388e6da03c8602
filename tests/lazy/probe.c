// The probe library: its constructor is slow, so that two first calls meet
// while it loads, and records the stack it was opened from.
#include "probe.h"

#include <stdarg.h>
#include <time.h>
#include <unwind.h>

// Raised by the constructor and read by callers on other threads, so both sides use atomics.
static int loads;
static void *ctor_ips[128];
static int ctor_nips;

static _Unwind_Reason_Code collect(struct _Unwind_Context *ctx, void *arg) {
  (void)arg;
  // Any answer but _URC_NO_REASON stops the walk, which keeps the index inside the 128 slots.
  if (ctor_nips == 128) return _URC_END_OF_STACK;
  ctor_ips[ctor_nips++] = (void *)_Unwind_GetIP(ctx);
  return _URC_NO_REASON;
}

// The stack is recorded first; the 100 ms sleep then holds the load open for a second caller, and
// the count goes up last.
__attribute__((constructor)) static void opened(void) {
  _Unwind_Backtrace(collect, 0);
  struct timespec t = {0, 100 * 1000 * 1000};
  nanosleep(&t, 0);
  __atomic_add_fetch(&loads, 1, __ATOMIC_SEQ_CST);
}

// Each argument has its own weight, so a lost or swapped one changes the sum.
double probe_mix(int a, double b, long c, double d, long e, double f, long g, double h, double i, double j, double k,
                 double l, double m, long n, long o) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l + 13 * m +
         14 * n + 15 * o;
}

double probe_sum(int n, ...) {
  va_list ap;
  va_start(ap, n);
  double s = 0;
  for (int i = 0; i < n; i++) s += (i + 1) * va_arg(ap, double);
  va_end(ap);
  return s;
}

int probe_loads(void) { return __atomic_load_n(&loads, __ATOMIC_SEQ_CST); }

// The range is half-open: an address equal to "to" does not count.
int probe_ctor_saw(const void *from, const void *to) {
  for (int i = 0; i < ctor_nips; i++)
    if ((const char *)ctor_ips[i] >= (const char *)from && (const char *)ctor_ips[i] < (const char *)to) return 1;
  return 0;
}

#ifdef PROBE_DECLARED
int probe_gone(void) { return 1; }
#endif
