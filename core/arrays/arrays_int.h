// Shared pieces of the array routines: keyword-record helpers, thread-pool
// helpers and the walk that visits the runs along one dimension.
#ifndef KWO_ARRAYS_INT_H
#define KWO_ARRAYS_INT_H

#include <cstddef>
#include <cstdint>

#include "kwo.h"

namespace kwo_arrays {

#define KWO_AR_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_AR_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))
// The three thread-pool entries every pooled routine's keyword table carries.
#define KWO_AR_TPOOL_KW(rec) KWO_KW_TPOOL_ENTRIES(rec)

// Pool thread count (the value behind !CPU.TPOOL_NTHREADS).
inline int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

// True when a run of n elements is to be split over the pool.
inline bool split_run(KWO_MEMINT n, KWO_TPOOL_PARAMS *tp) {
  return pool_threads() > 1 && KWO_TpoolUseThreads(n, tp);
}

// The loop over [from, to) cut into blocks, between which a pending user
// interrupt stops it (answers false); the work keeps its order. Kernels run
// it on pool threads too: their caller checks for the interrupt afterwards
// (KWO_InterruptCheck), on the interpreter's thread. Work into a variable's
// own data passes poll false: it is never left half done.
template <class F> inline bool tiled(KWO_MEMINT from, KWO_MEMINT to, F &&body, bool poll = true) {
  if (poll) return KWO_InPieces(from, to, KWO_INTERRUPT_BLOCK, body);
  // The same blocks unpolled: sums keep the order of their partial results.
  for (KWO_MEMINT b = from; b < to; b += KWO_INTERRUPT_BLOCK) body(b, to - b < KWO_INTERRUPT_BLOCK ? to : b + KWO_INTERRUPT_BLOCK);
  return true;
}

// Frees what keyword processing allocated when the routine leaves, also on an unwind.
using KwGuard = KWO_KWFreeGuard;

// Frees a scratch or conversion temporary when the routine leaves.
struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// Geometry of the runs along dimension d: run r starts at element
// (r / inner) * inner * len + r % inner, elements `inner` apart; the runs come in
// the order of the remaining dimensions, lowest first.
struct DimRuns {
  KWO_MEMINT inner = 1, len = 1, runs = 1;
  int n_out = 0;
  KWO_MEMINT out_dims[KWO_MAX_ARRAY_DIM];
  void init(const KWO_ARRAY *a, int d) {
    inner = 1;
    for (int i = 0; i < d; i++) inner *= a->dim[i];
    len = a->dim[d];
    runs = len ? a->n_elts / len : 0;
    n_out = 0;
    for (int i = 0; i < a->n_dim; i++)
      if (i != d) out_dims[n_out++] = a->dim[i];
  }
  KWO_MEMINT start(KWO_MEMINT r) const { return (r / inner) * inner * len + r % inner; }
};

}  // namespace kwo_arrays

// Routine-table registration of the files of this folder.
void kwo_arrays_register_total(void);
void kwo_arrays_register_minmax(void);
void kwo_arrays_register_where(void);
void kwo_arrays_register_value_locate(void);
void kwo_arrays_register_matmul(void);
void kwo_arrays_register_rearrange(void);
void kwo_arrays_register_arrcompare(void);
void kwo_arrays_register_mathfn(void);
void kwo_arrays_register_rounding(void);
void kwo_arrays_register_running(void);
void kwo_arrays_register_bitfn(void);
void kwo_arrays_register_sort(void);
void kwo_arrays_register_histogram(void);
void kwo_arrays_register_bytscl(void);

#endif
