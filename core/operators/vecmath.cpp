// Single-precision SIN, COS, EXP and ALOG over the C library's vector math
// functions (eight floats per call) when the processor has AVX2 and FMA. They
// are accurate to a few units in the last place, like the scalar float
// functions of other array libraries, and an order of magnitude faster than
// rounding the double-precision result. Lanes whose result is NaN are
// recomputed by the caller's scalar expression, so special values and the
// sign of NaN stay exactly as the scalar kernels give them.
#include <immintrin.h>

#include <cmath>

#include "operators/kernels_internal.h"

extern "C" {
__m256 _ZGVdN8v_sinf(__m256);
__m256 _ZGVdN8v_cosf(__m256);
__m256 _ZGVdN8v_expf(__m256);
__m256 _ZGVdN8v_logf(__m256);
}

namespace kwo_ops {

namespace {

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

template <__m256 (*F)(__m256), double (*S)(double)>
__attribute__((target("avx2,fma"))) void run8(const float *a, float *o, uint64_t n) {
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r = F(_mm256_loadu_ps(a + i));
    _mm256_storeu_ps(o + i, r);
    if (_mm256_movemask_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q)))
      for (uint64_t k = i; k < i + 8; k++)
        if (std::isnan(o[k])) o[k] = (float)S(a[k]);
  }
  if (i < n) {
    // The tail goes through the vector function too, so that an element's
    // result does not depend on where a thread's chunk begins. The unused
    // lanes hold 1, whose sine, cosine, exponential and logarithm raise no
    // floating-point exception (0 would make the logarithm divide by 0).
    alignas(32) float in[8] = {1, 1, 1, 1, 1, 1, 1, 1}, out[8];
    for (uint64_t k = i; k < n; k++) in[k - i] = a[k];
    _mm256_store_ps(out, F(_mm256_load_ps(in)));
    for (uint64_t k = i; k < n; k++) o[k] = std::isnan(out[k - i]) ? (float)S(a[k]) : out[k - i];
  }
}

double d_sin(double x) { return std::sin(x); }
double d_cos(double x) { return std::cos(x); }
double d_exp(double x) { return std::exp(x); }
double d_log(double x) { return std::log(x); }

}  // namespace

bool vec_float_math(VecFloatFn fn, const float *a, float *o, uint64_t n) {
  if (!have_avx2()) return false;
  switch (fn) {
    case VecFloatFn::Sin: run8<_ZGVdN8v_sinf, d_sin>(a, o, n); return true;
    case VecFloatFn::Cos: run8<_ZGVdN8v_cosf, d_cos>(a, o, n); return true;
    case VecFloatFn::Exp: run8<_ZGVdN8v_expf, d_exp>(a, o, n); return true;
    case VecFloatFn::Log: run8<_ZGVdN8v_logf, d_log>(a, o, n); return true;
  }
  return false;
}

}  // namespace kwo_ops
