// The step of a FOR loop's variable, shared by the stored form's FOR step
// and the decoded form's typed steps and rounds: the variable moves by one
// (no increment) or by the increment, and the answer says whether another
// round runs.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kwo_op {

// Where a FOR set-up instruction keeps the variable's place, the limit and
// the increment (each in the loop's type).
enum : int { kForVar = 16, kForLimit = 24, kForInc = 40 };

template <class T>
inline T wrap_add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return (T)(U)((U)a + (U)b);
  } else {
    return (T)(a + b);
  }
}
template <class T>
inline T wrap_sub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return (T)(U)((U)a - (U)b);
  } else {
    return (T)(a - b);
  }
}

// One step of v towards lim (inc null: by one, upwards; up: an unsigned
// loop's direction). The variable always changes; the answer is whether
// the loop goes on.
template <class T>
inline __attribute__((always_inline)) bool for_advance(T &v, T lim, const T *inc, bool up) {
  bool go;
  if (!inc) {
    if constexpr (std::is_floating_point_v<T>) go = std::isgreaterequal(lim - v, (T)1);
    else go = v < lim;
    v = wrap_add<T>(v, (T)1);
    return go;
  }
  T d = *inc;
  if constexpr (std::is_floating_point_v<T>) {
    go = std::isgreaterequal(d, (T)0) ? std::islessequal(d, (T)(lim - v)) : std::isgreaterequal(d, (T)(lim - v));
    v = (T)(v + d);
  } else if constexpr (std::is_unsigned_v<T>) {
    if (up) go = !(v > lim || (uint64_t)(lim - v) < (uint64_t)d);
    else go = !(v < lim || (uint64_t)(v - lim) < (uint64_t)d);
    v = up ? wrap_add<T>(v, d) : wrap_sub<T>(v, d);
  } else {
    // (lim - v without overflow.)
    const __int128 diff = (__int128)lim - (__int128)v;
    const bool end = (d >= 0 && diff < (__int128)d) || (d < 0 && diff > (__int128)d);
    go = !end;
    v = wrap_add<T>(v, d);
  }
  return go;
}

}  // namespace kwo_op
