// Shared declarations of the transform routines: the FFT engine, the thread-pool
// helper, keyword-table entries and the temporary guard.
#ifndef KWO_MATH_FFT_INT_H
#define KWO_MATH_FFT_INT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kwo.h"

namespace kwo_math {

#define KWO_MT_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_MT_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))
#define KWO_MT_TPOOL_KW(rec) KWO_KW_TPOOL_ENTRIES(rec)

// Pool thread count (the value behind !CPU.TPOOL_NTHREADS).
int pool_threads();

// Runs f(thread, lo, hi) over [0, count) cut into at most nt equal slices,
// the first on the calling thread and the others on the pool.
using RangeFn = void (*)(void *ctx, int thread, KWO_MEMINT lo, KWO_MEMINT hi);
void parallel_for(int nt, KWO_MEMINT count, RangeFn fn, void *ctx);
template <class F>
void parallel_for(int nt, KWO_MEMINT count, F &&f) {
  parallel_for(
      nt, count, [](void *c, int t, KWO_MEMINT lo, KWO_MEMINT hi) { (*static_cast<std::remove_reference_t<F> *>(c))(t, lo, hi); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

// As parallel_for, each slice run in pieces of at most `piece` items, between
// which a pending user interrupt stops it; the interrupt then ends the
// routine here, once every slice has stopped. For work into a new result.
template <class F>
void parallel_for_polled(int nt, KWO_MEMINT count, KWO_MEMINT piece, F &&f) {
  parallel_for(nt, count, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    KWO_InPieces(lo, hi, piece, [&](KWO_MEMINT a, KWO_MEMINT b) { f(t, a, b); });
  });
  KWO_InterruptCheck();
}

// Frees a scratch or conversion temporary when the routine leaves.
struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// Whole transform in place of interleaved complex data with the given
// dimensions: sign -1 forward, +1 inverse; real: the imaginary parts are zero
// (enables the half-length transform); scale -1 divides by the product of the
// transformed lengths, 0 leaves the result unscaled; dimension 0 transforms
// over all dimensions, 1..n_dim along that one; nt: threads to use; src: the
// input when it is not data itself (data then only receives the result), or null;
// poll: a user interrupt may end the routine between blocks of work (not for
// data that is a variable's own, which must not be left half transformed).
void fft_d(double *data, int n_dim, const KWO_MEMINT *dims, int sign, int real, int scale, int dimension, int nt,
           const double *src = nullptr, bool poll = false);
void fft_f(float *data, int n_dim, const KWO_MEMINT *dims, int sign, int real, int scale, int dimension, int nt,
           const float *src = nullptr, bool poll = false);

// Routine entries of this folder (also called directly with argument and keyword vectors).
KWO_VARIABLE *fft_rtn(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *sphere_harm_forward_rtn(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *sphere_harm_inverse_rtn(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *invert_rtn(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_math

#endif
