// Complex helpers shared by the binary, power and unary kernels.
#pragma once
#include <cmath>
#include "kwo/types.h"

namespace kwo_ops {

// Provides complex arithmetic, modulus, exponential, logarithm and square root for single and
// double precision. CReal maps a complex type to its component type, so that one template can
// serve both; the exponential and logarithm are overloads because the single version works partly
// in double. Division, modulus and square root scale by a ratio of the components instead of
// summing plain squares, which keeps large and small inputs in range.
template <class C> struct CReal;
template <> struct CReal<KWO_COMPLEX> { using T = float; };
template <> struct CReal<KWO_DCOMPLEX> { using T = double; };

// Smith's division a / b.
template <class C>
inline C cdiv(const C &a, const C &b) {
  using T = typename CReal<C>::T;
  C o;
  // Dividing by the larger component keeps r within -1 to 1. For (1+2i)/(3+4i) the other branch
  // runs: r = 0.75, den = 6.25, result 0.44+0.08i.
  if (std::fabs(b.r) >= std::fabs(b.i)) {
    T r = b.i / b.r, den = b.r + b.i * r;
    o.r = (a.r + a.i * r) / den;
    o.i = (a.i - a.r * r) / den;
  } else {
    T r = b.r / b.i, den = b.i + b.r * r;
    o.r = (a.r * r + a.i) / den;
    o.i = (a.i * r - a.r) / den;
  }
  return o;
}
// Real a divided by complex b (Smith's algorithm with a zero imaginary part).
template <class C>
inline C cdiv_real(typename CReal<C>::T a, const C &b) {
  using T = typename CReal<C>::T;
  C o;
  if (std::fabs(b.r) >= std::fabs(b.i)) {
    T r = b.i / b.r, den = b.r + b.i * r;
    o.r = a / den;
    o.i = -(a * r) / den;
  } else {
    T r = b.r / b.i, den = b.i + b.r * r;
    o.r = (a * r) / den;
    o.i = -a / den;
  }
  return o;
}
template <class C>
inline C cadd(const C &a, const C &b) {
  return C{a.r + b.r, a.i + b.i};
}
template <class C>
inline C csub(const C &a, const C &b) {
  return C{a.r - b.r, a.i - b.i};
}
template <class C>
inline C cmul(const C &a, const C &b) {
  C o;
  o.r = a.r * b.r - a.i * b.i;
  o.i = a.r * b.i + a.i * b.r;
  return o;
}

inline double dcabs(double x, double y) {
  double X = std::fabs(x), Y = std::fabs(y);
  if (X > Y) {
    double q = y / x;
    return X * std::sqrt(1.0 + q * q);
  }
  // A NaN in y is caught here; a NaN in x with y zero reaches the final return, which hands it
  // back.
  if (Y != 0.0 || std::isnan(Y)) {
    double q = x / y;
    return Y * std::sqrt(1.0 + q * q);
  }
  return x;
}

inline KWO_COMPLEX cexp_(const KWO_COMPLEX &z) {
  // The exponential is rounded to float before the products are formed, which affects the last
  // bits of the result.
  float ex = (float)std::exp((double)z.r);
  KWO_COMPLEX o;
  o.r = (float)((double)ex * std::cos((double)z.i));
  o.i = (float)((double)ex * std::sin((double)z.i));
  return o;
}
inline KWO_DCOMPLEX cexp_(const KWO_DCOMPLEX &z) {
  double ex = std::exp(z.r);
  KWO_DCOMPLEX o;
  o.r = ex * std::cos(z.i);
  o.i = ex * std::sin(z.i);
  return o;
}
inline KWO_COMPLEX clog_(const KWO_COMPLEX &z) {
  // The squares are formed in double, so components near 1e30 do not overflow as they would in
  // float.
  float m = (float)std::sqrt((double)z.r * z.r + (double)z.i * z.i);
  KWO_COMPLEX o;
  o.r = (float)std::log((double)m);
  o.i = (float)std::atan2((double)z.i, (double)z.r);
  return o;
}
inline KWO_DCOMPLEX clog_(const KWO_DCOMPLEX &z) {
  KWO_DCOMPLEX o;
  o.r = std::log(dcabs(z.r, z.i));
  o.i = std::atan2(z.i, z.r);
  return o;
}
template <class C>
inline C csqrt_(const C &z) {
  using T = typename CReal<C>::T;
  C o{0, 0};
  if (z.r == 0 && z.i == 0) return o;
  T X = std::fabs(z.r), Y = std::fabs(z.i), w;
  if (X > Y) {
    T q = Y / X;
    w = std::sqrt(X * (1 + std::sqrt(1 + q * q)) / 2);
  } else {
    T q = X / Y;
    w = std::sqrt(Y * (q + std::sqrt(1 + q * q)) / 2);
  }
  // w can underflow to zero for tiny input, and both branches below divide by it.
  if (w == 0) return o;
  // w is the larger part of the root, and the other follows by division without cancellation. For
  // -3+4i, w = 2, giving 1+2i.
  if (z.r >= 0) {
    o.r = w;
    o.i = z.i / (2 * w);
  } else {
    o.r = Y / (2 * w);
    o.i = std::copysign(w, z.i);
  }
  return o;
}

}  // namespace kwo_ops
