// Element loops split over the core's thread pool (see mathstat_pool.h).
#include "mathstat_pool.h"

#include <cfenv>
#include <memory>
#include <vector>

#include "imslx/imslx.h"

namespace kwo_imsl {

int mathstat_slices(KWO_MEMINT n, KWO_MEMINT min_slice) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  if (st.nthreads <= 1 || n < st.min_elts || (st.max_elts > 0 && n > st.max_elts)) return 1;
  if (min_slice < 1) min_slice = 1;
  const KWO_MEMINT most = n / min_slice;
  return most < 1 ? 1 : most < st.nthreads ? static_cast<int>(most) : st.nthreads;
}

namespace {

struct Slice {
  SliceFn fn;
  void *ctx;
  int index;
  KWO_MEMINT lo, hi;
  imslx::Deferred *errors;
  bool done;
};

void run_slice(Slice &s) {
  imslx::defer(s.errors);
  s.fn(s.ctx, s.index, s.lo, s.hi);
  imslx::defer(nullptr);
  s.done = true;
}

KWO_LONG64 helper(void *arg) {
  run_slice(*static_cast<Slice *>(arg));
  // The layer's inner underflows and inexact steps are its own business
  // (the calling thread's flags are put back by mathstat_leave).
  if (!KWO_ThreadIsMain()) std::feclearexcept(FE_ALL_EXCEPT);
  return 0;
}

}  // namespace

void mathstat_split(int slices, KWO_MEMINT n, SliceFn fn, void *ctx) {
  if (n <= 0) return;
  if (slices > n) slices = static_cast<int>(n);
  // A loop inside a slice (a layer loop under a split one) stays on its
  // thread, its errors kept with the slice's.
  if (slices <= 1 || !KWO_ThreadIsMain() || imslx::deferring()) {
    fn(ctx, 0, 0, n);
    return;
  }
  std::unique_ptr<imslx::Deferred[]> errors(new imslx::Deferred[static_cast<size_t>(slices)]);
  std::vector<Slice> work(static_cast<size_t>(slices));
  for (int s = 0; s < slices; ++s)
    work[static_cast<size_t>(s)] = Slice{fn,
                                         ctx,
                                         s,
                                         mathstat_slice_start(s, slices, n),
                                         mathstat_slice_start(s + 1, slices, n),
                                         &errors[static_cast<size_t>(s)],
                                         false};
  // The pool runs its first block on this thread. When it cannot run the
  // helpers, whatever they left is done here.
  KWO_TpoolDoWork(helper, slices, work.data(), sizeof(Slice), nullptr, MSG_RET, nullptr);
  for (Slice &s : work)
    if (!s.done) run_slice(s);
  for (int s = 0; s < slices; ++s) errors[static_cast<size_t>(s)].replay();
}

namespace {

// The layer's loops go over the pool like the procedures' own.
void layer_runner(long count, double work, imslx::RangeFn fn, void *ctx) {
  const KWO_MEMINT elements = work > 9e18 ? KWO_MEMINT(9e18) : static_cast<KWO_MEMINT>(work);
  int slices = mathstat_slices(elements);
  if (slices > count) slices = static_cast<int>(count);
  mathstat_split(slices, count, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) { fn(ctx, static_cast<long>(lo), static_cast<long>(hi)); });
}

const bool layer_runner_set = (imslx::set_parallel(layer_runner), true);

}  // namespace

}  // namespace kwo_imsl
