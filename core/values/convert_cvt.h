// The conversion of one number between the numeric types, by the rules of
// the conversion engine (convert.cpp): integers keep their low bits, floats
// become integers through fp_to_int's rules, DOUBLE becomes FLOAT rounding
// to nearest with overflow to the largest FLOAT or infinity. Header-only so
// that the interpreter's typed handlers convert a scalar as a run does.
#pragma once
#include <cstdint>
#include <type_traits>

#include "values/fp_to_int.h"
#include "values/values_int.h"

namespace kwo_values {

template <typename T> constexpr bool is_cplx = std::is_same_v<T, KWO_COMPLEX> || std::is_same_v<T, KWO_DCOMPLEX>;

template <typename S> double real_of(const S &s) {
  if constexpr (is_cplx<S>)
    return static_cast<double>(s.r);
  else
    return static_cast<double>(s);
}

template <typename D> D from_fp(double v) {
  if constexpr (std::is_same_v<D, float>) {
    return d2f(v);
  } else if constexpr (std::is_same_v<D, double>) {
    return v;
  } else if constexpr (std::is_same_v<D, int32_t>) {
    return fp_to_i32(v);
  } else if constexpr (std::is_same_v<D, uint32_t>) {
    return static_cast<uint32_t>(static_cast<uint64_t>(fp_to_i64(v)));
  } else if constexpr (std::is_same_v<D, int64_t>) {
    return fp_to_i64(v);
  } else if constexpr (std::is_same_v<D, uint64_t>) {
    return fp_to_u64(v);
  } else {  // BYTE, INT, UINT: through a signed 32-bit value, low bits kept
    return static_cast<D>(static_cast<uint32_t>(fp_to_i32(v)));
  }
}

template <typename D, typename S> D int_to_fp(S s) {
  if constexpr (std::is_same_v<S, uint64_t>) {
    if (s >> 63) return static_cast<D>(static_cast<D>(static_cast<int64_t>((s >> 1) | (s & 1))) * 2);
    return static_cast<D>(static_cast<int64_t>(s));
  } else {
    return static_cast<D>(s);
  }
}

template <typename S, typename D> D cvt(const S &s) {
  if constexpr (is_cplx<D>) {
    using C = decltype(D{}.r);
    D d;
    if constexpr (is_cplx<S>) {
      d.r = cvt<decltype(S{}.r), C>(s.r);
      d.i = cvt<decltype(S{}.i), C>(s.i);
    } else {
      d.r = cvt<S, C>(s);
      d.i = 0;
    }
    return d;
  } else if constexpr (is_cplx<S>) {
    return cvt<decltype(S{}.r), D>(s.r);
  } else if constexpr (std::is_floating_point_v<S>) {
    return from_fp<D>(static_cast<double>(s));
  } else if constexpr (std::is_floating_point_v<D>) {
    return int_to_fp<D>(s);
  } else {
    return static_cast<D>(s);  // two's complement: low bits, sign- or zero-extended
  }
}

}  // namespace kwo_values
