// Helpers the statistics families share: reading real arguments in double
// precision, counts that fit the layer's int, outputs checked before the
// layer call and written after it, the frame's statistics-half leave, and
// the adapter that calls a user function of one real.
#ifndef KWO_IMSL_MATHSTAT_STAT_UTIL_H
#define KWO_IMSL_MATHSTAT_STAT_UTIL_H

#include <algorithm>
#include <climits>
#include <limits>
#include <vector>

#include "mathstat.h"

namespace kwo_imsl::stat_util {

// n values of type T read from argument i, in double precision.
template <typename T>
std::vector<double> reals(Args &a, int i, const char *role, KWO_MEMINT n) {
  const T *p = a.in<T>(i, role, n);
  return std::vector<double>(p, p + n);
}

// A count the layer's int holds.
inline KWO_LONG int_count(Args &a, int i, const char *role) {
  const KWO_LONG n = a.count_of(i, role);
  if (n > INT_MAX) a.refuse(i, role, "is too large");
  return n;
}

// An output of k values in the working precision, optional or required:
// checked when made, written from its buffer by write().
template <typename T>
struct Out {
  T *target = nullptr;
  std::vector<double> buf;
  Out(Args &a, int i, const char *role, KWO_MEMINT k, bool required = false) {
    if (required || a.present(i)) {
      target = a.out<T>(i, role, k);
      buf.assign(static_cast<size_t>(k), 0.0);
    }
  }
  double *ptr() { return target ? buf.data() : nullptr; }
  void write() const {
    if (target) std::copy(buf.begin(), buf.end(), target);
  }
};

// An optional LONG count output.
struct CountOut {
  KWO_LONG *target = nullptr;
  int value = 0;
  CountOut(Args &a, int i, const char *role) {
    if (a.present(i)) target = a.out<KWO_LONG>(i, role, 1);
  }
  int *ptr() { return target ? &value : nullptr; }
  void write() const {
    if (target) *target = value;
  }
};

// Whether the statistics half's last call ended without a fatal error.
inline bool layer_ok() { return imslx::last_type(imslx::Half::Stat) < imslx::FATAL; }

inline void leave(KWO_LONG *status) {
  int last = 0;
  mathstat_leave(HALF_STAT, &last, status, 1);
}

// The layer's view of user function 0 of the current context: called with
// x in the precision T, its answer rounded to T; NaN after an error (kept
// by the context).
template <typename T>
double real_callback(double x, void *) {
  double v = std::numeric_limits<double>::quiet_NaN();
  const T arg = static_cast<T>(x);
  CallbackContext::current->error.run([&] { v = static_cast<T>(mathstat_call_scalar(0, kwo_type_of<T>(), &arg)); });
  return v;
}

}  // namespace kwo_imsl::stat_util

#endif
