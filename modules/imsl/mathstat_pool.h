// Element loops of the MATHSTAT procedures split over the core's thread
// pool. The slices are fixed by the element count and the pool's thread
// count alone, so a split reduction combined in slice order gives the same
// result on every run with the same !CPU settings.
#ifndef KWO_IMSL_MATHSTAT_POOL_H
#define KWO_IMSL_MATHSTAT_POOL_H

#include <type_traits>

#include "kwo.h"

namespace kwo_imsl {

// The number of slices a loop of n elements is cut into: 1 below the pool's
// minimum (!CPU.TPOOL_MIN_ELTS, or min_elts when it is larger) or without
// helpers, else the pool's thread count (at most n / min_slice).
int mathstat_slices(KWO_MEMINT n, KWO_MEMINT min_slice = 1);

// Runs fn(slice, lo, hi) over [0, n) cut into `slices` near-equal slices,
// slice 0 on the calling thread, the others on the pool. Errors the layer
// reports inside the slices are replayed on the calling thread in slice
// order once all are done (the same messages and last error as one thread
// running the loop), and the floating-point flags the helpers raise are
// dropped, as mathstat_leave drops the layer's own. A split inside a slice
// runs on the slice's thread.
using SliceFn = void (*)(void *ctx, int slice, KWO_MEMINT lo, KWO_MEMINT hi);
void mathstat_split(int slices, KWO_MEMINT n, SliceFn fn, void *ctx);
template <class F>
void mathstat_split(int slices, KWO_MEMINT n, F &&f) {
  mathstat_split(
      slices, n,
      [](void *c, int s, KWO_MEMINT lo, KWO_MEMINT hi) { (*static_cast<std::remove_reference_t<F> *>(c))(s, lo, hi); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

// The bounds of slice s of `slices` over n elements.
inline KWO_MEMINT mathstat_slice_start(int s, int slices, KWO_MEMINT n) {
  return static_cast<KWO_MEMINT>(static_cast<__int128>(n) * s / slices);
}

}  // namespace kwo_imsl

#endif
