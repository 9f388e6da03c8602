// One element of ^ on real numbers: the rules the operator's kernels apply
// to arrays and the interpreter's typed entries apply to two scalars, kept
// in one place so that both always give the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kwo_pow {

// Integer products wrap in the type (computed unsigned, at least 32 bits
// wide: no overflow); the kernels of * use them too.
template <class T> using Wide = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;
template <class T> inline T wrap_mul(T a, T b) { return (T)((Wide<T>)a * (Wide<T>)b); }

// Integer base, integer exponent: square-and-multiply, wrapping in the base type.
// SIGNED_BASE: a negative exponent gives 1 for 1, +-1 for -1 (odd/even), else 0;
// otherwise 1 for base 1 and 0 for every other base.
template <class T, class E, bool SIGNED_BASE> inline T ipow(T b, E e) {
  if constexpr (std::is_signed_v<E>) {
    if (e < 0) {
      if constexpr (SIGNED_BASE) {
        using S = std::make_signed_t<T>;
        S sb = (S)b;
        if (sb == 1) return (T)1;
        if (sb == -1) return (e & 1) ? (T)(S)-1 : (T)1;
        return (T)0;
      } else {
        return b == 1 ? (T)1 : (T)0;
      }
    }
  }
  using UE = std::make_unsigned_t<E>;
  UE ue = (UE)e;
  T result = 1;
  T base = b;
  while (ue) {
    if (ue & 1) result = wrap_mul(result, base);
    ue >>= 1;
    if (ue) base = wrap_mul(base, base);
  }
  return result;
}

// The size of an integer exponent, unsigned, and whether it is negative.
template <class E> inline std::make_unsigned_t<E> magnitude(E e, bool *neg) {
  using UE = std::make_unsigned_t<E>;
  *neg = false;
  if constexpr (std::is_signed_v<E>) {
    *neg = e < 0;
    return *neg ? (UE)(0 - (UE)e) : (UE)e;
  } else {
    return e;
  }
}

// Floating base, integer exponent.
template <class T, class E> inline T fpow_int(T b, E e) {
  bool neg;
  auto ue = magnitude(e, &neg);
  T result = 1, base = b;
  while (ue) {
    if (ue & 1) result *= base;
    ue >>= 1;
    if (ue) base *= base;
  }
  return neg ? (T)(1.0 / (double)result) : result;
}

// Floating base and exponent of one type.
template <class T> inline T real_pow(T x, T y) {
  if (x == 0 && !(y < 0)) return y == 0 ? (T)1 : (T)0;
  return (T)std::pow((double)x, (double)y);
}

// An integer base of C type B with an exponent of C type E (LONG, ULONG,
// LONG64 or ULONG64, as exponents reach the kernels): the type the products
// run in (64-bit bases unsigned) and whether a negative exponent sees the
// base as signed.
template <class B, class E> struct IntRule {
  using T = std::conditional_t<(sizeof(B) == 8), uint64_t, B>;
  static constexpr bool kSignedBase = sizeof(B) == 8                ? std::is_signed_v<E>
                                      : std::is_same_v<B, uint32_t> ? std::is_same_v<E, int32_t>
                                                                    : std::is_signed_v<B>;
};

// One element for a base of C type B and an exponent of C type E as the
// kernels take them (E is B for a floating base with a floating exponent).
template <class B, class E> inline B pow_elem(B b, E e) {
  if constexpr (std::is_floating_point_v<B>) {
    if constexpr (std::is_floating_point_v<E>) return real_pow<B>(b, (B)e);
    else return fpow_int<B, E>(b, e);
  } else {
    using R = IntRule<B, E>;
    return (B)ipow<typename R::T, E, R::kSignedBase>((typename R::T)b, e);
  }
}

}  // namespace kwo_pow
