// One number stepped by one in place, as ++ and -- step it: integers wrap
// in their own width, floating-point numbers and a complex number's real
// part add one. The library's increments and the decoded loop's share it.
#pragma once
#include <cstring>
#include <type_traits>
#include "kwo.h"

namespace kwo_ops {

template <class T, int DIR> inline void step(T &x) {
  if constexpr (std::is_integral_v<T>) {
    using W = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;
    x = (T)((W)x + (W)(DIR > 0 ? 1 : -1));
  } else if constexpr (std::is_floating_point_v<T>) {
    x += (T)DIR;
  } else {
    x.r += DIR;
  }
}

template <class T> inline void step_at(void *data, bool up) {
  T x;
  std::memcpy(&x, data, sizeof x);
  up ? step<T, 1>(x) : step<T, -1>(x);
  std::memcpy(data, &x, sizeof x);
}

// The number of type type at data stepped up or down; false (nothing done)
// for a type that is no number.
inline bool step_one(int type, void *data, bool up) {
  switch (type) {
    case TYP_BYTE: step_at<uint8_t>(data, up); return true;
    case TYP_INT: case TYP_UINT: step_at<KWO_UINT>(data, up); return true;
    case TYP_LONG: case TYP_ULONG: step_at<KWO_ULONG>(data, up); return true;
    case TYP_FLOAT: step_at<float>(data, up); return true;
    case TYP_DOUBLE: step_at<double>(data, up); return true;
    case TYP_COMPLEX: step_at<KWO_COMPLEX>(data, up); return true;
    case TYP_DCOMPLEX: step_at<KWO_DCOMPLEX>(data, up); return true;
    case TYP_LONG64: case TYP_ULONG64: step_at<KWO_ULONG64>(data, up); return true;
    default: return false;
  }
}

}  // namespace kwo_ops
