// Array creation: the C array makers, index fills, the *ARR and *INDGEN
// routines, MAKE_ARRAY, REPLICATE, REPLICATE_INPLACE and range arrays.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kwo/heap.h"
#include "kwo/operators.h"
#include "kwo/registry.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "runtime/longjump.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "values/fp_to_int.h"
#include "values/struct_internal.h"
#include "objects/heap_fast.h"

namespace {

// Double to integer conversions with the x86 results for NaN and
// out-of-range values (the most negative integer), without undefined behaviour.
inline int32_t d2i32(double x) { return kwo_values::fp_to_i32(x); }
inline int64_t d2i64(double x) { return kwo_values::fp_to_i64(x); }
inline uint64_t d2u64(double x) { return kwo_values::fp_to_u64(x); }

// T picks only the width stored. The value travels as 64 unsigned bits, so counting past the top
// of T wraps instead of being undefined signed overflow.
template <typename T>
void store_int(void *buf, KWO_MEMINT k, uint64_t v) {
  // Storing 300 as a byte keeps 300 - 256 = 44, and 65535 stored as a 16-bit signed integer reads
  // back as -1.
  static_cast<T *>(buf)[k] = (T)v;  // keeps the low bits (wrapping)
}

// A kernel writes n elements from buf[0], where element k gets start + inc * (first + k). buf
// already points at the slice to fill, and first is that slice's index in the whole array, so a
// kernel can fill a whole array (first = 0) or one thread's share.
typedef void (*IndexKernel)(void *buf, KWO_MEMINT n, double start, double inc, double first);

// Via names the conversion used for fractional steps: 32 goes through int32, 64 through int64, and
// the remaining value through uint64. It matters for out-of-range values: 3e9 through int32
// becomes the most negative int32, while through int64 it still fits a ULONG.
template <typename T, int Via>
void index_int(void *buf, KWO_MEMINT n, double start, double inc, double first) {
  if (inc == 1.0) {
    // The start is truncated once and the rest is pure integer counting: start 250 in a byte array
    // gives 250 to 255, then 0, 1 and so on. A start of 0.7 gives 0, 1, 2.
    uint64_t b = (uint64_t)d2i64(start + first);
    for (KWO_MEMINT k = 0; k < n; k++) store_int<T>(buf, k, b + (uint64_t)k);
  } else if (inc == (double)d2i64(inc)) {
    // Reached only when the increment survives a round trip through int64, so a fractional, NaN or
    // out-of-range increment takes the slower loop below. The multiplication is unsigned as well,
    // so a negative increment works through wrapping: start 5 and inc -2 give 5, 3, 1, -1 in a
    // signed type.
    uint64_t b = (uint64_t)d2i64(inc * first + start), d = (uint64_t)d2i64(inc);
    for (KWO_MEMINT k = 0; k < n; k++) store_int<T>(buf, k, b + d * (uint64_t)k);
  } else {
    for (KWO_MEMINT k = 0; k < n; k++) {
      // Each element is computed from its index and then truncated, so errors do not build up and
      // the fraction is kept between elements: inc 0.5 from 0 gives 0, 0, 1, 1, 2.
      double x = inc * (first + (double)k) + start;
      uint64_t v;
      if (Via == 32)
        v = (uint64_t)(int64_t)d2i32(x);
      else if (Via == 64)
        v = (uint64_t)d2i64(x);
      else
        v = d2u64(x);
      store_int<T>(buf, k, v);
    }
  }
}

// Two paths with different rounding. Which one runs depends on the increment alone, so slices
// filled by different threads take the same path.
void index_float(void *buf, KWO_MEMINT n, double start, double inc, double first) {
  float *p = static_cast<float *>(buf);
  if (inc == 1.0) {
    // The running value stays in double and is rounded to float only when stored. A float counter
    // would stop advancing at 16777216, where adding 1 no longer changes it.
    double v = start + first;
    for (KWO_MEMINT k = 0; k < n; k++, v += 1.0) p[k] = (float)v;
  } else {
    for (KWO_MEMINT k = 0; k < n; k++) {
      // The index, the product and the sum are each rounded to float in turn, so index 16777217 is
      // already 16777216 before the multiplication. Folding these steps into one double expression
      // would change the low bits of results.
      float fi = (float)(first + (double)k);
      float prod = (float)((double)fi * inc);
      p[k] = (float)((double)prod + start);
    }
  }
}

void index_double(void *buf, KWO_MEMINT n, double start, double inc, double first) {
  double *p = static_cast<double *>(buf);
  if (inc == 1.0) {
    // Adding 1.0 is exact for whole numbers up to 2^53, so the running sum then equals start +
    // first + k. Other increments recompute from the index below, because a repeatedly added 0.1
    // would drift.
    double v = start + first;
    for (KWO_MEMINT k = 0; k < n; k++, v += 1.0) p[k] = v;
  } else {
    for (KWO_MEMINT k = 0; k < n; k++) p[k] = inc * (first + (double)k) + start;
  }
}

// Fills the real part and sets the imaginary part to zero. The rounding differs from the float
// kernel: here the index stays in double and only the product and the sum are rounded, so the two
// loops cannot be shared without changing values.
void index_complex(void *buf, KWO_MEMINT n, double start, double inc, double first) {
  KWO_COMPLEX *p = static_cast<KWO_COMPLEX *>(buf);
  if (inc == 1.0) {
    double v = start + first;
    for (KWO_MEMINT k = 0; k < n; k++, v += 1.0) p[k] = KWO_COMPLEX{(float)v, 0.0f};
  } else {
    for (KWO_MEMINT k = 0; k < n; k++) {
      float prod = (float)(inc * (first + (double)k));
      p[k] = KWO_COMPLEX{(float)((double)prod + start), 0.0f};
    }
  }
}

// Same scheme as the double kernel, with no rounding to float at any step and a zero imaginary
// part.
void index_dcomplex(void *buf, KWO_MEMINT n, double start, double inc, double first) {
  KWO_DCOMPLEX *p = static_cast<KWO_DCOMPLEX *>(buf);
  if (inc == 1.0) {
    double v = start + first;
    for (KWO_MEMINT k = 0; k < n; k++, v += 1.0) p[k] = KWO_DCOMPLEX{v, 0.0};
  } else {
    for (KWO_MEMINT k = 0; k < n; k++) p[k] = KWO_DCOMPLEX{inc * (first + (double)k) + start, 0.0};
  }
}

// Indexed directly by type code, so the rows must stay in the order of the codes. A null entry
// means that the type has no numeric index fill; callers must test for it before calling, and they
// deal with strings and references separately.
const IndexKernel kIndexKernels[KWO_NUM_TYPES] = {
    nullptr,                           // UNDEFINED
    index_int<uint8_t, 32>,            // BYTE
    index_int<int16_t, 32>,            // INT
    index_int<int32_t, 32>,            // LONG
    index_float,                       // FLOAT
    index_double,                      // DOUBLE
    index_complex,                     // COMPLEX
    nullptr,                           // STRING
    nullptr,                           // STRUCT
    index_dcomplex,                    // DCOMPLEX
    nullptr,                           // POINTER
    nullptr,                           // OBJREF
    index_int<uint16_t, 32>,           // UINT
    index_int<uint32_t, 64>,           // ULONG
    index_int<int64_t, 64>,            // LONG64
    index_int<uint64_t, 65>,           // ULONG64
};

// Replicate kernel: count copies of one element at a stride (in elements).
void replicate_elems(int type, const UCHAR *src, UCHAR *dst, KWO_MEMINT stride, KWO_MEMINT count, int free_old) {
  // free_old matters for strings only. For pointers and object references the caller has to drop
  // the old references itself, and plain numbers hold nothing to release. The source must not lie
  // inside the destination, since old text is deleted before the source is read.
  if (type == TYP_STRING) {
    auto *d = reinterpret_cast<KWO_STRING *>(dst);
    const KWO_STRING *s = reinterpret_cast<const KWO_STRING *>(src);
    if (stride == 1) {
      // Copies of the descriptor marked as owning, then one duplication of
      // the whole run: each element gets its own text, and the run's total
      // size is checked before any text is made.
      if (free_old) KWO_StrDelete(d, count);
      // The dynamic mark is set whatever the source's own flag says, so that the duplication below
      // treats each descriptor as having text to copy. An empty source becomes a null descriptor
      // with nothing to duplicate.
      KWO_STRING one = s->slen ? KWO_STRING{s->slen, (short)KWO_STRING_DYNAMIC, s->s} : KWO_STRING{0, 0, nullptr};
      for (KWO_MEMINT k = 0; k < count; k++) d[k] = one;
      KWO_StrDup(d, count);
      return;
    }
    // With a gap between targets the run cannot be duplicated as one block, as the elements in
    // between belong to others, so each target is cleared and stored by itself.
    for (KWO_MEMINT k = 0; k < count; k++) {
      KWO_STRING *e = d + k * stride;
      if (free_old) KWO_StrDelete(e, 1);
      *e = KWO_STRING{0, 0, nullptr};
      // For an empty source the cleared descriptor is already the right result.
      if (s->slen) KWO_StrStore(e, s->s);
    }
    return;
  }
  // References are copied as ids, so all copies name the same heap variable, and its count has to
  // grow by one for each copy.
  if (type == TYP_POINTER || type == TYP_OBJREF) {
    auto *d = reinterpret_cast<KWO_HVID *>(dst);
    KWO_HVID id = *reinterpret_cast<const KWO_HVID *>(src);
    for (KWO_MEMINT k = 0; k < count; k++) d[k * stride] = id;
    // A null reference names no heap variable, so it has no count to raise. Otherwise the count
    // goes up in one call, using a list that repeats the id count times.
    if (id) {
      std::vector<KWO_HVID> ids((size_t)count, id);
      KWO_HeapIncrRefCount(ids.data(), count);
    }
    return;
  }
  // For the remaining types the bytes are the whole value. The stride counts elements, so the byte
  // step is stride * sz: stride 3 with 4-byte elements moves 12 bytes each time.
  KWO_MEMINT sz = KWO_TypeSizeFunc((unsigned)type);
  if (stride == 1 && sz == 1) {
    memset(dst, src[0], (size_t)count);
    return;
  }
  for (KWO_MEMINT k = 0; k < count; k++) memcpy(dst + k * stride * sz, src, (size_t)sz);
}

// Thread-pool split of a fill: the number of threads and the elements per
// thread, or 0 when the work stays on the calling thread.
int split_plan(KWO_MEMINT n, const void *tpool, KWO_MEMINT elt_size, KWO_MEMINT *chunk) {
  // chunk is written only when the result is non-zero, so callers must look at the returned thread
  // count first. The work stays on this thread if the pool has one thread, if the pool's rule for
  // n declines, or if no positive chunk comes back.
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  if (st.nthreads <= 1) return 0;
  if (!KWO_TpoolUseThreads(n, static_cast<KWO_TPOOL_PARAMS *>(const_cast<void *>(tpool)))) return 0;
  KWO_MEMINT c = KWO_TpoolChunkAligned(n, st.nthreads, elt_size);
  if (c <= 0) return 0;
  *chunk = c;
  return st.nthreads;
}

// One thread's slice of an index fill. buf is already moved to the slice, while first carries the
// slice's position as a double, ready for the kernel's formula.
struct FillItem {
  IndexKernel kernel;
  UCHAR *buf;
  double start, inc, first;
  KWO_MEMINT n;
};

KWO_LONG64 fill_work(void *arg) {
  auto *it = static_cast<FillItem *>(arg);
  // A slice may come out empty, as the last one gets whatever the earlier chunks leave over.
  if (it->n > 0) it->kernel(it->buf, it->n, it->start, it->inc, it->first);
  return 0;
}

// Index fill of n elements, split over the pool when its rule allows.
void index_fill(IndexKernel k, UCHAR *buf, KWO_MEMINT n, KWO_MEMINT elt, double start, double inc,
                const void *tpool) {
  KWO_MEMINT chunk = 0;
  int threads = split_plan(n, tpool, elt, &chunk);
  if (threads > 1) {
    // The records live in this local vector, so they must stay in place until the pool call has
    // returned.
    std::vector<FillItem> items((size_t)threads);
    for (int t = 0; t < threads; t++) {
      // With n = 10, 3 threads and a chunk of 4, the slices start at 0, 4 and 8 and hold 4, 4 and
      // 2 elements. The last slice is computed from n, so a remainder is not lost.
      KWO_MEMINT first = chunk * t;
      items[(size_t)t] = FillItem{k, buf + first * elt, start, inc, (double)first,
                                  t == threads - 1 ? n - first : chunk};
    }
    // A zero result from the pool falls through to the plain fill below. That one starts again
    // from element 0 and covers all n, so it does not matter whether part of the work was done.
    if (KWO_TpoolDoWork(fill_work, threads, items.data(), (KWO_MEMINT)sizeof(FillItem), nullptr, MSG_SUPPRESS,
                        nullptr))
      return;
  }
  k(buf, n, start, inc, 0.0);
}

// One thread's share of a raw copy. Every item reads the same source element, which no thread
// writes.
struct CopyItem {
  const UCHAR *src;
  UCHAR *dst;
  KWO_MEMINT elt;
  KWO_MEMINT n;
};

// Copies bytes only. Text pointers or heap ids inside the element are duplicated as they stand, so
// ownership has to be settled by whoever asked for the copy.
KWO_LONG64 copy_work(void *arg) {
  auto *it = static_cast<CopyItem *>(arg);
  for (KWO_MEMINT k = 0; k < it->n; k++) memcpy(it->dst + k * it->elt, it->src, (size_t)it->elt);
  return 0;
}

// n raw copies of one element of elt bytes, split over the pool when allowed.
void raw_replicate(const UCHAR *src, UCHAR *dst, KWO_MEMINT elt, KWO_MEMINT n, const void *tpool) {
  KWO_MEMINT chunk = 0;
  int threads = split_plan(n, tpool, elt, &chunk);
  if (threads > 1) {
    // Elements of 8 bytes are split evenly rather than by the aligned chunk: n = 10 over 4 threads
    // gives 2, 2, 2 and 4, with the remainder going to the last thread.
    if (elt == 8) chunk = n / threads;
    std::vector<CopyItem> items((size_t)threads);
    for (int t = 0; t < threads; t++) {
      KWO_MEMINT first = chunk * t;
      items[(size_t)t] = CopyItem{src, dst + first * elt, elt, t == threads - 1 ? n - first : chunk};
    }
    if (KWO_TpoolDoWork(copy_work, threads, items.data(), (KWO_MEMINT)sizeof(CopyItem), nullptr, MSG_SUPPRESS,
                        nullptr))
      return;
  }
  // Single-thread path, also used when the pool call reports failure. It writes the full range
  // again.
  if (elt == 1) {
    memset(dst, src[0], (size_t)n);
    return;
  }
  for (KWO_MEMINT k = 0; k < n; k++) memcpy(dst + k * elt, src, (size_t)elt);
}

// Widths for index strings: 12 characters when the values fit an int, 22 otherwise. Numbers are
// right-aligned, so index 5 becomes eleven blanks and a 5.
const char *kIndexStringFormatLong = "%12d";
const char *kIndexStringFormatLong64 = "%22lld";

}  // namespace

extern "C" {

// Returns a temporary variable that the caller owns. With the test mode it is an integer scalar
// and not an array, so a caller passing that mode must not touch value.arr. start and increment
// are used by the index mode alone, and tpool may be null.
KWO_VARIABLE *KWO_BasicArray(int type, int n_dims, const KWO_MEMINT *dims, double start, double increment, int init,
                             const void *tpool) {
  KWO_MEMINT elt = KWO_TypeSizeFunc((unsigned)type);
  // Answers whether the memory could be had, without building the array. The length is rounded up
  // to a multiple of 8 and the array header added: 13 data bytes count as 16. The block is freed
  // at once, so 1 says only that the allocation worked at that moment.
  if (init == KWO_ARR_INI_TEST) {
    KWO_MEMINT n = 0, len = 0;
    KWO_DimProduct(n_dims, dims, elt, &n, &len);
    void *p = KWO_MemAllocQuiet((KWO_UMEMINT)(((len + 7) / 8) * 8 + (KWO_MEMINT)sizeof(KWO_ARRAY)));
    if (p) KWO_MemFree(p);
    return KWO_GettmpInt(p ? 1 : 0);
  }
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = (UCHAR)type;
  KWO_ARRAY *a = KWO_MakeArray(n_dims, dims, v, elt);
  // Leaving memory unset is acceptable for numbers only. Strings and references are cleared even
  // here, because leftover bits would later be taken for text pointers or heap ids.
  if (init == KWO_ARR_INI_NOP) {
    if (type == TYP_STRING || type == TYP_POINTER || type == TYP_OBJREF) memset(a->data, 0, (size_t)a->arr_len);
  } else if (init == KWO_ARR_INI_INDEX) {
    if (type == TYP_STRING) {
      // The descriptors must be empty before the first store, as the fresh block may hold
      // anything.
      memset(a->data, 0, (size_t)a->arr_len);
      KWO_MEMINT n = a->n_elts;
      // An upper bound on the size of every value, taken once so that all elements share one
      // width. Start 0 and increment 1000 over 3 million elements give 3e9, above 2^31, so the
      // whole array uses the wide format, even its small values.
      bool small = std::fabs(increment) * (double)n + std::fabs(start) < 2147483648.0;
      auto *s = reinterpret_cast<KWO_STRING *>(a->data);
      char buf[64];
      for (KWO_MEMINT i = 0; i < n; i++) {
        // The value is truncated to an integer, so increment 0.5 gives the texts for 0, 0, 1, 1.
        int64_t x = d2i64((double)i * increment + start);
        if (small)
          snprintf(buf, sizeof buf, kIndexStringFormatLong, (int)x);
        else
          snprintf(buf, sizeof buf, kIndexStringFormatLong64, (long long)x);
        KWO_StrStore(&s[i], buf);
      }
    } else if (type == TYP_POINTER) {
      KWO_Message(KWO_M_PTR_CNTMKINDEXARR, MSG_LONGJMP);
    } else if (type == TYP_OBJREF) {
      KWO_Message(KWO_M_OBJREF_CNTMKINDEXARR, MSG_LONGJMP);
    } else if (type < KWO_NUM_TYPES && kIndexKernels[type]) {
      index_fill(kIndexKernels[type], a->data, a->n_elts, elt, start, increment, tpool);
    } else {
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in KWO_BasicArray()");
    }
  } else {
    // Init modes other than test, unset and index end up here and give zeros, empty strings or
    // null references, which all have zero bits.
    memset(a->data, 0, (size_t)a->arr_len);
  }
  return v;
}

// Index mode through this entry counts 0, 1, 2 and so on, since start and increment are fixed.
KWO_VARIABLE *KWO_MakeTempArrayInit(int type, int n_dims, const KWO_MEMINT *dims, int init, const void *tpool) {
  return KWO_BasicArray(type, n_dims, dims, 0.0, 1.0, init, tpool);
}

// The returned pointer leads into the array held by out_var and lives only as long as that
// variable. Do not pass the test mode: its result is a scalar with no array behind it.
char *KWO_MakeTempArray(int type, int n_dims, const KWO_MEMINT *dims, int init, KWO_VARIABLE **out_var) {
  KWO_VARIABLE *v = KWO_MakeTempArrayInit(type, n_dims, dims, init, nullptr);
  *out_var = v;
  return reinterpret_cast<char *>(v->value.arr->data);
}

char *KWO_MakeTempVector(int type, KWO_MEMINT n, int init, KWO_VARIABLE **out_var) {
  // n is this function's own copy, and its address serves as a dimension list of length one for
  // the duration of the call.
  return KWO_MakeTempArray(type, 1, &n, init, out_var);
}

// The counterpart that can hand errors back through action and errstate. On failure it returns
// null and out_var stays null, so the caller has nothing to release. Index fills run on the
// calling thread.
char *KWO_MakeTempArrayErrstate(int type, int n_dims, const KWO_MEMINT *dims, int init, KWO_VARIABLE **out_var,
                                int action, KWO_MSG_ERRSTATE *errstate) {
  *out_var = nullptr;
  KWO_VARIABLE *v = KWO_GettmpErrstate(action, errstate);
  if (!v) return nullptr;
  v->type = (UCHAR)type;
  KWO_ARRAY *a = KWO_MakeArrayErrstate(n_dims, dims, v, KWO_TypeSizeFunc((unsigned)type), 0, action, errstate);
  if (!a) {
    // The variable has its type but no array yet. Setting the type back to undefined lets it be
    // deleted without anything looking for array data.
    v->type = 0;
    KWO_DeltmpErrstate(v, MSG_SUPPRESS, nullptr);
    return nullptr;
  }
  if (init == KWO_ARR_INI_INDEX && type < KWO_NUM_TYPES && kIndexKernels[type]) {
    kIndexKernels[type](a->data, a->n_elts, 0.0, 1.0, 0.0);
  } else if (init == KWO_ARR_INI_INDEX && type == TYP_STRING) {
    // Cleared before the stores, so that the elements after a failing one are empty strings when
    // the temporary is deleted.
    memset(a->data, 0, (size_t)a->arr_len);
    auto *s = reinterpret_cast<KWO_STRING *>(a->data);
    char buf[64];
    for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
      snprintf(buf, sizeof buf, a->n_elts < 2147483647 ? kIndexStringFormatLong : kIndexStringFormatLong64,
               (long long)i);
      if (!KWO_StrStoreErrstate(&s[i], 0, buf, "SINDGEN", action, errstate)) {
        // The half-filled array goes with its temporary. Errors from the deletion are suppressed,
        // so errstate keeps the reason the store failed.
        KWO_DeltmpErrstate(v, MSG_SUPPRESS, nullptr);
        return nullptr;
      }
    }
  } else if (init != KWO_ARR_INI_NOP || type == TYP_STRING) {
    memset(a->data, 0, (size_t)a->arr_len);
  }
  *out_var = v;
  return reinterpret_cast<char *>(a->data);
}

char *KWO_MakeTempVectorErrstate(int type, KWO_MEMINT n, int init, KWO_VARIABLE **out_var, int action,
                                 KWO_MSG_ERRSTATE *errstate) {
  return KWO_MakeTempArrayErrstate(type, 1, &n, init, out_var, action, errstate);
}

// Makes an array in which every element is a copy of one value, given as a scalar or a one-element
// array. The type comes from the value, and numbers, strings, references and structures differ in
// how the copies get to own their contents.
KWO_VARIABLE *KWO_Replicate(KWO_VARIABLE *value, int n_dims, const KWO_MEMINT *dims, const void *tpool) {
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
  const UCHAR *src;
  if (value->flags & VAR_ARRAY) {
    if (value->value.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(value, MSG_LONGJMP);
    src = value->value.arr->data;
  } else {
    // A scalar's value lies inside the variable itself, so the source points into value, which
    // must stay unchanged until the copying is done.
    src = reinterpret_cast<const UCHAR *>(&value->value);
  }
  if (value->type == TYP_STRUCT) {
    KWO_STRUCTDEF *def = value->value.s.sdef;
    KWO_VARIABLE *r;
    UCHAR *data = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(def, n_dims, const_cast<KWO_MEMINT *>(dims), &r, 0));
    KWO_MEMINT n = r->value.s.arr->n_elts;
    // Each copy will hold the references found in the structure, so they are counted once per
    // copy. The routine below copies bytes and strings but leaves reference counts alone.
    for (KWO_MEMINT k = 0; k < n; k++) KWO_StructDataIncrRef(def, const_cast<UCHAR *>(src), 1);
    KWO_StructReplicateData(value, data, n, tpool);
    return r;
  }
  // No zero fill is asked for, because every element is overwritten. Strings and references still
  // come back cleared, so there are no old values to free.
  KWO_VARIABLE *r = KWO_BasicArray(value->type, n_dims, dims, 0.0, 1.0, KWO_ARR_INI_NOP, tpool);
  // Booleans are stored as bytes with a flag on the variable. Without carrying it over, the result
  // would be an ordinary byte array.
  if (value->flags & VAR_BOOLEAN) r->flags |= VAR_BOOLEAN;
  if (value->type == TYP_STRING || value->type == TYP_POINTER || value->type == TYP_OBJREF)
    replicate_elems(value->type, src, r->value.arr->data, 1, r->value.arr->n_elts, 0);
  else
    raw_replicate(src, r->value.arr->data, r->value.arr->elt_len, r->value.arr->n_elts, tpool);
  return r;
}

void KWO_StructReplicateData(KWO_VARIABLE *var, UCHAR *dst, KWO_MEMINT count, const void *tpool) {
  KWO_STRUCTDEF *def = var->value.s.sdef;
  const UCHAR *src = var->value.s.arr->data;
  // After this raw copy all elements point to the source's text. The duplication that follows
  // gives each its own; without it, freeing one element would leave the others with dangling
  // pointers. Heap references are the caller's to count.
  raw_replicate(src, dst, def->length, count, tpool);
  if (def->contains_dynamic) KWO_StructDataDupStrings(def, dst, count);
}

// Operands are start, end, an optional increment, and an optional fourth that is checked and
// counts towards the result type while its value is not read. Each must be a single value. The end
// is included when a whole number of steps reaches it.
KWO_VARIABLE *KWO_ArrayMakeRange(int n, KWO_VARIABLE *operands[], const char *name) {
  if (n < 2 || n > 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP, name ? name : "");
  bool is_null = false;
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = operands[i];
    // A null operand makes the whole range null, but the loop goes on, so an invalid operand later
    // in the list still raises its error.
    if ((v->flags & VAR_NULL) && v->type == TYP_UNDEFINED) {
      is_null = true;
      continue;
    }
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    if (v->type == TYP_STRUCT) KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
    if (v->type == TYP_POINTER) KWO_MessageVarError(KWO_M_NOPTR, v, MSG_LONGJMP);
    if (v->type == TYP_OBJREF) KWO_MessageVarError(KWO_M_NOOBJREF, v, MSG_LONGJMP);
    if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  }
  if (is_null) return KWO_GettmpNULL();
  // The type is folded through the table for binary operators, one operand after another, as if
  // they had been combined in an expression. A string among the first three then overrides the
  // outcome.
  int type = operands[0]->type;
  bool any_string = false;
  for (int i = 0; i < n; i++) {
    type = KWO_BinOpResultType[KWO_BINOP_PAIR(type, operands[i]->type)];
    if (i < 3 && operands[i]->type == TYP_STRING) any_string = true;
  }
  if (any_string) type = TYP_STRING;
  double start = KWO_DoubleScalar(operands[0]);
  double end = KWO_DoubleScalar(operands[1]);
  double inc;
  bool inc_float = false;
  if (n >= 3) {
    inc = KWO_DoubleScalar(operands[2]);
    inc_float = operands[2]->type == TYP_FLOAT;
  } else {
    // Without an increment the range counts towards the end: 5 to 1 uses -1 and gives 5, 4, 3, 2,
    // 1. Equal ends use 1 and give one element.
    inc = start <= end ? 1.0 : -1.0;
  }
  if (inc == 0.0) KWO_Message(KWO_M_ARRCRE_STRIDE, MSG_LONGJMP);
  double cnt;
  // A float increment has its quotient formed in float. In double, the float's representation
  // error would show up in the quotient and could cost the last element.
  if (inc_float) {
    float q = (float)(end - start) / (float)inc;
    float nudged = (float)(q >= 0 ? (double)q + 1e-6 : (double)q - 1e-6);
    cnt = std::trunc((double)nudged) + 1.0;
  } else {
    double q = (end - start) / inc;
    // The nudge away from zero makes up for quotients just short of a whole number: 0 to 0.3 by
    // 0.1 divides to 2.9999999999999996, which becomes just over 3 and gives 4 elements. A plain
    // truncation would give 3.
    cnt = std::trunc(q >= 0 ? q + 1e-6 : q - 1e-6) + 1.0;
  }
  // Catches an increment that leads away from the end: 1 to 5 by -1 gives -4 + 1 = -3. Written as
  // a negated comparison so that a NaN count is refused too.
  if (!(cnt > 0)) KWO_Message(KWO_M_ARRCRE_NELEMENTS, MSG_LONGJMP);
  // A count beyond any element count (an infinite end, a tiny increment) is
  // too many elements, not a count below 1.
  if (cnt >= 9223372036854775808.0) KWO_Message(KWO_M_ARRAY_TOOMANYELTS, MSG_LONGJMP);
  KWO_MEMINT count = d2i64(cnt);
  if (count <= 0) KWO_Message(KWO_M_ARRCRE_NELEMENTS, MSG_LONGJMP);
  // The end is not passed on; only the count carries it. Elements are computed from start and
  // increment in the fill.
  return KWO_BasicArray(type, 1, &count, start, inc, KWO_ARR_INI_INDEX, nullptr);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------
namespace {

// Results of the *ARR keywords. Keyword processing writes the fields by their offsets, so the
// tables below must name the field with the matching type.
struct ArrKw {
  int free_required;
  int nozero;
  int test;
  int allocate_heap;
};

// These turn a field's offset into the pointer type the keyword table expects. They are not
// addresses and must not be dereferenced; they get their meaning once combined with the result
// structure passed to the keyword call.
#define KWO_KW_SPEC(s, f) ((int *)offsetof(s, f))
#define KWO_KW_VAL(s, f) ((char *)offsetof(s, f))

// Rows are in alphabetical order and end with a null name. A new keyword belongs in its
// alphabetical place.
KWO_KWDEF kArrKw[] = {
    {"NOZERO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(ArrKw, nozero)},
    {"TEST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(ArrKw, test)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
// The pointer table is separate because ALLOCATE_HEAP makes sense for PTRARR alone.
KWO_KWDEF kPtrArrKw[] = {
    {"ALLOCATE_HEAP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(ArrKw, allocate_heap)},
    {"NOZERO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(ArrKw, nozero)},
    {"TEST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(ArrKw, test)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// One body for all the *ARR routines with keywords. The type is a template argument, so each
// instance can be registered as a routine of its own.
template <int Type>
KWO_VARIABLE *typed_arr(int argc, KWO_VARIABLE *argv[], char *argk) {
  ArrKw kw;
  KWO_VARIABLE *plain[KWO_MAX_ARRAY_DIM + 1];
  KWO_KWDEF *table = Type == TYP_POINTER ? kPtrArrKw : kArrKw;
  argc = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  int n_dim;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc, plain, &n_dim, dims);
  // TEST wins over NOZERO. NOZERO is ignored for pointers and object references, whose elements
  // start as null.
  int init = kw.test ? KWO_ARR_INI_TEST : (kw.nozero && Type != TYP_POINTER && Type != TYP_OBJREF) ? 1 : 0;
  if (kw.free_required) KWO_KWFree();
  KWO_VARIABLE *r = KWO_BasicArray(Type, n_dim, dims, 0.0, 1.0, init, nullptr);
  // The type is tested first because only the pointer table fills allocate_heap. With TEST the
  // result is a scalar, so there are no elements to give heap variables to.
  if (Type == TYP_POINTER && kw.allocate_heap && !kw.test) {
    KWO_MEMINT n = r->value.arr->n_elts;
    // Room for all n is asked for before the loop, so a shortage shows up before the first heap
    // variable exists.
    KWO_HeapVarPreAlloc(n, MSG_LONGJMP);
    auto *ids = reinterpret_cast<KWO_HVID *>(r->value.arr->data);
    for (KWO_MEMINT i = 0; i < n; i++) {
      // Each element gets a heap variable of its own holding an undefined value, so storing
      // through one pointer does not affect the others. Elements not reached yet are still null.
      KWO_VARIABLE undef;
      memset(&undef, 0, sizeof undef);
      KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, &undef, 0, MSG_LONGJMP);
      ids[i] = hv->id;
    }
  }
  return r;
}

// For the routines without keywords. Bool marks the byte array as boolean through a flag; the
// stored data is the same zeros.
template <int Type, int Bool>
KWO_VARIABLE *plain_arr(int argc, KWO_VARIABLE *argv[], char *argk) {
  int n_dim;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc, argv, &n_dim, dims);
  KWO_VARIABLE *r = KWO_BasicArray(Type, n_dim, dims, 0.0, 1.0, 0, nullptr);
  if (Bool) r->flags |= VAR_BOOLEAN;
  return r;
}

// Results for the index routines, reused by the replicate routines, which fill only the tp part.
// The *_there fields tell an absent keyword from one given as 0, so START=0 and no START can be
// told apart.
struct IndgenKw {
  int free_required;
  int type_bits;
  int start_there;
  double start;
  int inc_there;
  double inc;
  int type_there;
  KWO_LONG type;
  KWO_TPOOL_PARAMS tp;
};

// One bit per type keyword. All of these rows write to type_bits, so giving two keywords leaves
// two bits set and the conflict can be seen afterwards.
enum {
  IB_BYTE = 0x1, IB_LONG = 0x2, IB_FLOAT = 0x4, IB_DOUBLE = 0x8, IB_COMPLEX = 0x10, IB_STRING = 0x20,
  IB_DCOMPLEX = 0x40, IB_UINT = 0x80, IB_ULONG = 0x100, IB_L64 = 0x200, IB_UL64 = 0x400
};

// Mask 1: every INDGEN-family routine; mask 2: INDGEN's type keywords.
KWO_KWDEF kIndgenKw[] = {
    {"BYTE", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_BYTE, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"COMPLEX", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_COMPLEX, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"DCOMPLEX", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_DCOMPLEX, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"DOUBLE", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_DOUBLE, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"FLOAT", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_FLOAT, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"INCREMENT", TYP_DOUBLE, 1, 0, KWO_KW_SPEC(IndgenKw, inc_there), KWO_KW_VAL(IndgenKw, inc)},
    {"L64", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_L64, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"LONG", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_LONG, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"START", TYP_DOUBLE, 1, 0, KWO_KW_SPEC(IndgenKw, start_there), KWO_KW_VAL(IndgenKw, start)},
    {"STRING", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_STRING, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"TPOOL_MAX_ELTS", TYP_LONG64, 4, 0, KWO_KW_SPEC(IndgenKw, tp.max_present), KWO_KW_VAL(IndgenKw, tp.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 4, 0, KWO_KW_SPEC(IndgenKw, tp.min_present), KWO_KW_VAL(IndgenKw, tp.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 4, 0, KWO_KW_SPEC(IndgenKw, tp.nothread_present), KWO_KW_VAL(IndgenKw, tp.nothread)},
    {"TYPE", TYP_LONG, 2, 0, KWO_KW_SPEC(IndgenKw, type_there), KWO_KW_VAL(IndgenKw, type)},
    {"UINT", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_UINT, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"UL64", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_UL64, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {"ULONG", TYP_LONG, 2, KWO_KWF_VALUE | (int)IB_ULONG, nullptr, KWO_KW_VAL(IndgenKw, type_bits)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Maps each keyword bit to its type code. A new type keyword needs a bit, a row in the keyword
// table and a row here.
const struct {
  int bit, type;
} kIndgenTypes[] = {{IB_BYTE, TYP_BYTE},         {IB_LONG, TYP_LONG},   {IB_FLOAT, TYP_FLOAT},
                    {IB_DOUBLE, TYP_DOUBLE},     {IB_COMPLEX, TYP_COMPLEX}, {IB_STRING, TYP_STRING},
                    {IB_DCOMPLEX, TYP_DCOMPLEX}, {IB_UINT, TYP_UINT},   {IB_ULONG, TYP_ULONG},
                    {IB_L64, TYP_LONG64},        {IB_UL64, TYP_ULONG64}};

// Shared by the fixed-type routines and INDGEN. type is the fixed type, or the default that
// INDGEN's keywords may replace.
KWO_VARIABLE *indgen_common(int argc, KWO_VARIABLE *argv[], char *argk, int type, bool type_keywords) {
  IndgenKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[KWO_MAX_ARRAY_DIM + 1];
  // Chooses which table rows apply: 1 for START and INCREMENT, 2 for the type keywords, 4 for the
  // thread-pool ones. The string routine has no pool keywords, since strings are formatted one by
  // one on this thread; INDGEN accepts them even if STRING is chosen.
  int mask = 1 | (type_keywords ? 2 : 0) | (type != TYP_STRING || type_keywords ? 4 : 0);
  argc = KWO_KWProcessByOffset(argc, argv, argk, kIndgenKw, plain, mask, &kw);
  if (kw.free_required) KWO_KWFree();
  if (type_keywords) {
    int count = 0;
    for (auto &t : kIndgenTypes)
      if (kw.type_bits & t.bit) {
        count++;
        type = t.type;
      }
    if (count > 1) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "for KWO data type");
    // A non-zero TYPE overrides a type keyword, while TYPE=0 counts as not given. The check below
    // then refuses codes outside 1 to 15 and the types that cannot be counted through.
    if (kw.type_there && kw.type) type = kw.type;
    if (type < 1 || type > 15 || type == TYP_STRUCT || type == TYP_POINTER || type == TYP_OBJREF) {
      if (kw.type_there && kw.type)
        KWO_Message(KWO_M_INVALIDTYPE, MSG_LONGJMP);
      else
        KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    }
  }
  int n_dim;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc, plain, &n_dim, dims);
  // For an absent keyword the field holds only the zero from the memset. That would be a wrong
  // increment, hence the explicit default of 1.0.
  return KWO_BasicArray(type, n_dim, dims, kw.start_there ? kw.start : 0.0, kw.inc_there ? kw.inc : 1.0,
                        KWO_ARR_INI_INDEX, &kw.tp);
}

template <int Type>
KWO_VARIABLE *typed_indgen(int argc, KWO_VARIABLE *argv[], char *argk) {
  return indgen_common(argc, argv, argk, Type, false);
}
KWO_VARIABLE *rtn_indgen(int argc, KWO_VARIABLE *argv[], char *argk) {
  return indgen_common(argc, argv, argk, TYP_INT, true);
}

// dimension, size and value point to the caller's variables and are null when the keyword is
// absent, which is how the routine tells which source of dimensions or value to use.
struct MakeArrKw {
  int free_required;
  int type_bits;
  int type_bits64;
  int boolean;
  int index;
  int nozero;
  int test;
  int type_there;
  KWO_LONG type;
  int start_there;
  double start;
  int inc_there;
  double inc;
  KWO_VARIABLE *dimension;
  KWO_VARIABLE *size;
  KWO_VARIABLE *value;
  KWO_TPOOL_PARAMS tp;
};

// A keyword's bit value has only KWO_KWF_VALUE_BITS (12 bits) and MAKE_ARRAY has 14 type keywords,
// so the 64-bit ones set their bits in a second word.
enum {
  MB_BYTE = 0x1, MB_INT = 0x2, MB_LONG = 0x4, MB_FLOAT = 0x8, MB_DOUBLE = 0x10, MB_COMPLEX = 0x20, MB_STRING = 0x40,
  MB_DCOMPLEX = 0x80, MB_PTR = 0x100, MB_OBJREF = 0x200, MB_UINT = 0x400, MB_ULONG = 0x800
};
enum { MB64_L64 = 0x1, MB64_UL64 = 0x2 };
// A type bit that ran into the flag bits would change how the keyword is processed, so the build
// stops instead.
static_assert((MB_ULONG & ~KWO_KWF_VALUE_BITS) == 0, "MAKE_ARRAY type bits overlap the keyword flags");

#define MAKEARR_TYPE(name, bit) {name, TYP_LONG, 1, KWO_KWF_VALUE | (int)bit, nullptr, KWO_KW_VAL(MakeArrKw, type_bits)}
#define MAKEARR_TYPE64(name, bit) \
  {name, TYP_LONG, 1, KWO_KWF_VALUE | (int)bit, nullptr, KWO_KW_VAL(MakeArrKw, type_bits64)}
KWO_KWDEF kMakeArrKw[] = {
    {"BOOLEAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, boolean)},
    MAKEARR_TYPE("BYTE", MB_BYTE),
    MAKEARR_TYPE("COMPLEX", MB_COMPLEX),
    MAKEARR_TYPE("DCOMPLEX", MB_DCOMPLEX),
    {"DIMENSION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, dimension)},
    MAKEARR_TYPE("DOUBLE", MB_DOUBLE),
    MAKEARR_TYPE("FLOAT", MB_FLOAT),
    {"INCREMENT", TYP_DOUBLE, 1, 0, KWO_KW_SPEC(MakeArrKw, inc_there), KWO_KW_VAL(MakeArrKw, inc)},
    {"INDEX", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, index)},
    MAKEARR_TYPE("INTEGER", MB_INT),
    MAKEARR_TYPE64("L64", MB64_L64),
    MAKEARR_TYPE("LONG", MB_LONG),
    {"NOZERO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, nozero)},
    MAKEARR_TYPE("OBJREF", MB_OBJREF),
    MAKEARR_TYPE("PTR", MB_PTR),
    {"SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, size)},
    {"START", TYP_DOUBLE, 1, 0, KWO_KW_SPEC(MakeArrKw, start_there), KWO_KW_VAL(MakeArrKw, start)},
    MAKEARR_TYPE("STRING", MB_STRING),
    {"TEST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, test)},
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KWO_KW_SPEC(MakeArrKw, tp.max_present), KWO_KW_VAL(MakeArrKw, tp.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KWO_KW_SPEC(MakeArrKw, tp.min_present), KWO_KW_VAL(MakeArrKw, tp.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KWO_KW_SPEC(MakeArrKw, tp.nothread_present),
     KWO_KW_VAL(MakeArrKw, tp.nothread)},
    {"TYPE", TYP_LONG, 1, 0, KWO_KW_SPEC(MakeArrKw, type_there), KWO_KW_VAL(MakeArrKw, type)},
    MAKEARR_TYPE("UINT", MB_UINT),
    MAKEARR_TYPE64("UL64", MB64_UL64),
    MAKEARR_TYPE("ULONG", MB_ULONG),
    {"VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_VAL(MakeArrKw, value)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Pairs each bit with its numeric type code; word selects the field to look in. Code 8, the
// structure type, has no row because no keyword asks for it.
const struct {
  int word, bit, type;  // word 0: type_bits, 1: type_bits64
} kMakeArrTypes[] = {{0, MB_BYTE, 1},     {0, MB_INT, 2},    {0, MB_LONG, 3},      {0, MB_FLOAT, 4},
                     {0, MB_DOUBLE, 5},   {0, MB_COMPLEX, 6}, {0, MB_STRING, 7},   {0, MB_DCOMPLEX, 9},
                     {0, MB_PTR, 10},     {0, MB_OBJREF, 11}, {0, MB_UINT, 12},    {0, MB_ULONG, 13},
                     {1, MB64_L64, 14},   {1, MB64_UL64, 15}};

// Reads count dimensions from v, beginning at element first. Any type that converts to LONG64 will
// do. The caller must make sure that first + count does not pass the end of v and that count fits
// dims.
void dims_from_var(KWO_VARIABLE *v, int first, int count, int *n_dim, KWO_MEMINT *dims) {
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 1);
  std::vector<KWO_LONG64> d((size_t)n);
  KWO_ConvertRun(data, d.data(), n, v->type, TYP_LONG64, KWO_CONVERT_NORMAL);
  *n_dim = count;
  for (int i = 0; i < count; i++) dims[i] = d[(size_t)(first + i)];
}

// Settles the type first, then the dimensions, then the contents. Type 0 means undecided up to the
// end: with VALUE the value's own type is then kept, otherwise it becomes FLOAT.
KWO_VARIABLE *rtn_make_array(int argc, KWO_VARIABLE *argv[], char *argk) {
  MakeArrKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[KWO_MAX_ARRAY_DIM + 1];
  argc = KWO_KWProcessByOffset(argc, argv, argk, kMakeArrKw, plain, 1, &kw);
  // SIZE, DIMENSION and VALUE are read further down, so the release of keyword storage waits until
  // the routine is left.
  KWO_KWFreeGuard guard{&kw.free_required};
  int type = 0, count = 0;
  for (auto &t : kMakeArrTypes)
    if ((t.word ? kw.type_bits64 : kw.type_bits) & t.bit) {
      count++;
      type = t.type;
    }
  if (count > 1) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "for KWO data type");
  if (kw.type_there && kw.type) type = kw.type;
  KWO_MEMINT size_n = 0;
  std::vector<KWO_LONG64> size_v;
  if (kw.size) {
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(kw.size, &n, &data, 1);
    size_v.resize((size_t)n);
    KWO_ConvertRun(data, size_v.data(), n, kw.size->type, TYP_LONG64, KWO_CONVERT_NORMAL);
    size_n = n;
    // A size vector holds the number of dimensions, the dimensions, the type code and the element
    // count. For a 2 by 3 float array that is 2, 2, 3, 4, 6, so the type is the last but one, 4.
    // An explicit type takes precedence.
    if (type == 0 && n >= 2) type = (int)size_v[(size_t)(n - 2)];
  }
  int nozero = kw.nozero;
  if (kw.boolean) {
    // BOOLEAN overrides every other type choice and ignores NOZERO, so the bytes start at a
    // defined value.
    type = TYP_BYTE;
    nozero = 0;
  } else if (type > 15 || type == TYP_STRUCT || type < 0) {
    KWO_Message(KWO_M_ARRAY_BADTYPE, MSG_LONGJMP);
  }
  double inc = kw.inc_there ? kw.inc : 1.0;
  double start = kw.start_there ? kw.start : 0.0;
  int n_dim = 0;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  // Plain arguments come first, then SIZE, then DIMENSION; the sources are not mixed.
  if (argc > 0) {
    KWO_DimsFromArgs(argc, plain, &n_dim, dims);
  } else if (kw.size) {
    // Three entries of a size vector are not dimensions, so lengths 4 to 11 stand for 1 to 8
    // dimensions. The vector 2, 2, 3, 4, 6 has length 5 and yields the 2 dimensions 2 and 3, read
    // from index 1 on.
    if (size_n < 4 || size_n > 11) KWO_Message(KWO_M_ARRAY_NODIMS, MSG_LONGJMP);
    n_dim = (int)(size_n - 3);
    for (int i = 0; i < n_dim; i++) dims[i] = size_v[(size_t)(i + 1)];
  } else if (kw.dimension) {
    // A scalar DIMENSION counts as a single dimension. The limit of 8 keeps the copy inside dims.
    KWO_MEMINT n = (kw.dimension->flags & VAR_ARRAY) ? kw.dimension->value.arr->n_elts : 1;
    if (n < 1 || n > 8) KWO_Message_BADARRDNUM(MSG_LONGJMP);
    dims_from_var(kw.dimension, 0, (int)n, &n_dim, dims);
  }
  if (n_dim == 0) KWO_Message(KWO_M_ARRAY_NODIMS, MSG_LONGJMP);
  if (kw.boolean && kw.index) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Keyword INDEX is not allowed with BOOLEAN.");
  KWO_VARIABLE *r;
  if (kw.value) {
    if (kw.test) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    KWO_VARIABLE *val = kw.value;
    KWO_VARIABLE *conv = nullptr;
    // Converted only when a type was asked for and differs, so that the replicated element already
    // has the final type.
    if (type && val->type != type) val = conv = KWO_VarTypeConvert(val, type);
    r = KWO_Replicate(val, n_dim, dims, &kw.tp);
    // Replicate has made its own copies, so the converted temporary can go. The comparison
    // protects the caller's variable should the conversion hand back its argument.
    if (conv && conv != kw.value) KWO_Deltmp(conv);
  } else {
    if (type == 0) type = TYP_FLOAT;
    if (type == TYP_POINTER || type == TYP_OBJREF) nozero = 0;
    // TEST comes before INDEX, and INDEX before NOZERO, so an index fill is not skipped because of
    // NOZERO.
    int init = kw.test ? KWO_ARR_INI_TEST : kw.index ? KWO_ARR_INI_INDEX : nozero ? KWO_ARR_INI_NOP : 0;
    r = KWO_BasicArray(type, n_dim, dims, start, inc, init, &kw.tp);
  }
  // The type check leaves a TEST result alone, which is an integer scalar and not the array.
  if (kw.boolean && r->type == TYP_BYTE) {
    // BOOLEAN of a byte array: every non-zero element becomes 1.
    KWO_ARRAY *a = r->value.arr;
    if (r->flags & VAR_ARRAY)
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) a->data[i] = a->data[i] ? 1 : 0;
    r->flags |= VAR_BOOLEAN;
  }
  return r;
}

// Only the pool rows, with offsets into IndgenKw, so the routines using this table must pass that
// structure.
KWO_KWDEF kTpoolOnlyKw[] = {
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KWO_KW_SPEC(IndgenKw, tp.max_present), KWO_KW_VAL(IndgenKw, tp.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KWO_KW_SPEC(IndgenKw, tp.min_present), KWO_KW_VAL(IndgenKw, tp.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KWO_KW_SPEC(IndgenKw, tp.nothread_present), KWO_KW_VAL(IndgenKw, tp.nothread)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The first plain argument is the value and the rest are dimensions, hence argc - 1 and plain + 1
// below.
KWO_VARIABLE *rtn_replicate(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndgenKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[11];
  argc = KWO_KWProcessByOffset(argc, argv, argk, kTpoolOnlyKw, plain, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  int n_dim;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_VARIABLE *value = plain[0];
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  KWO_DimsFromArgs(argc - 1, plain + 1, &n_dim, dims);
  return KWO_Replicate(value, n_dim, dims, &kw.tp);
}

// Overwrites all of X, one line of it, or several parallel lines with a single value, leaving X's
// type and shape alone. The arguments are X and value, then a dimension with a location, then a
// second dimension with a list of positions along it.
void rtn_replicate_inplace(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndgenKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[7];
  argc = KWO_KWProcessByOffset(argc, argv, argk, kTpoolOnlyKw, plain, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  // The optional arguments come in pairs, so only 2, 4 or 6 are valid.
  if (argc & 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP, "REPLICATE_INPLACE");
  KWO_VARIABLE *x = plain[0], *value = plain[1];
  if (x->flags & VAR_FILE) KWO_MessageVE_NOFILE(x, MSG_LONGJMP);
  // A constant or temporary is refused because the change is made in X itself and would have
  // nowhere to stay.
  if (x->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(x, MSG_LONGJMP);
  if (x->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(x, MSG_LONGJMP);
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  // Value's element is read in memory; a file variable's records are in its
  // file (one of X's type would not pass through a conversion).
  if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
  KWO_VARIABLE *conv = nullptr;
  if (x->type == TYP_STRUCT) {
    // Structures are not converted, so both definitions must match. Other values are converted to
    // X's type, never the other way round.
    if (value->type != TYP_STRUCT || !KWO_StructDefsMatch(x->value.s.sdef, value->value.s.sdef))
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(x), KWO_VarName(value));
  } else if (value->type != x->type) {
    value = conv = KWO_VarTypeConvert(value, x->type);
  }
  KWO_MEMINT vn = (value->flags & VAR_ARRAY) ? value->value.arr->n_elts : 1;
  if (vn != 1) KWO_MessageVarError(KWO_M_NOT1ELT, value, MSG_LONGJMP);
  const UCHAR *src = (value->flags & VAR_ARRAY) ? value->value.arr->data : reinterpret_cast<UCHAR *>(&value->value);
  // X's shape: a scalar counts as one dimension of 1.
  int nd = 1;
  KWO_MEMINT dim[KWO_MAX_ARRAY_DIM] = {1, 1, 1, 1, 1, 1, 1, 1};
  UCHAR *xdata;
  KWO_MEMINT esz;
  if (x->flags & VAR_ARRAY) {
    nd = x->value.arr->n_dim;
    for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) dim[i] = x->value.arr->dim[i];
    xdata = x->value.arr->data;
    esz = x->value.arr->elt_len;
  } else {
    xdata = reinterpret_cast<UCHAR *>(&x->value);
    esz = KWO_TypeSizeFunc(x->type);
  }
  KWO_MEMINT stride[KWO_MAX_ARRAY_DIM];
  stride[0] = 1;
  // stride[i] is the distance in elements between neighbours along dimension i, with the first
  // dimension varying fastest. A 3 by 4 array has strides 1 and 3, and the later ones are 12.
  for (int i = 1; i < KWO_MAX_ARRAY_DIM; i++) stride[i] = stride[i - 1] * dim[i - 1];
  KWO_MEMINT total = stride[KWO_MAX_ARRAY_DIM - 1] * dim[KWO_MAX_ARRAY_DIM - 1];
  std::vector<std::pair<KWO_MEMINT, KWO_MEMINT>> lines;  // (start, step), count below
  KWO_MEMINT count = total;
  if (argc == 2) {
    // No dimension given: all of X is treated as one line of total elements with step 1.
    lines.push_back({0, 1});
  } else {
    // Dimensions are numbered from 1 by the caller, hence the d1 - 1 in the indexing below.
    KWO_LONG64 d1 = KWO_Long64Scalar(plain[2]);
    if (d1 < 1 || d1 > nd) KWO_Message(KWO_M_REPINPL_A3RANGE, MSG_LONGJMP, KWO_VarName(plain[2]));
    KWO_MEMINT ln;
    char *ld;
    KWO_VarGetData(plain[3], &ln, &ld, 1);
    if (ln != nd) KWO_Message(KWO_M_REPINPL_A4DIM, MSG_LONGJMP, KWO_VarName(plain[3]));
    std::vector<KWO_LONG64> loc((size_t)ln);
    KWO_ConvertRun(ld, loc.data(), ln, plain[3]->type, TYP_LONG64, KWO_CONVERT_NORMAL);
    for (int i = 0; i < nd; i++)
      if (loc[(size_t)i] < 0 || loc[(size_t)i] >= dim[i])
        KWO_Message(KWO_M_REPINPL_A4RANGE, MSG_LONGJMP, KWO_VarName(plain[3]));
    // The location's entry along D1 is left out, since the line covers that dimension from end to
    // end. For a 3 by 4 array, D1 = 1 and location 0, 2, the base is 2 * 3 = 6 and the line is
    // elements 6, 7 and 8.
    KWO_MEMINT base = 0;
    for (int i = 0; i < nd; i++)
      if (i != d1 - 1) base += loc[(size_t)i] * stride[i];
    count = dim[d1 - 1];
    KWO_MEMINT step = stride[d1 - 1];
    if (argc == 4) {
      lines.push_back({base, step});
    } else {
      KWO_LONG64 d2 = KWO_Long64Scalar(plain[4]);
      if (d2 < 1 || d2 > nd) KWO_Message(KWO_M_REPINPL_A5RANGE, MSG_LONGJMP, KWO_VarName(plain[4]));
      KWO_MEMINT rn;
      char *rd;
      KWO_VarGetData(plain[5], &rn, &rd, 1);
      if (rn > dim[d2 - 1]) KWO_Message(KWO_M_REPINPL_A6TOOMANYELTS, MSG_LONGJMP, KWO_VarName(plain[5]));
      std::vector<KWO_LONG64> range((size_t)rn);
      KWO_ConvertRun(rd, range.data(), rn, plain[5]->type, TYP_LONG64, KWO_CONVERT_NORMAL);
      // Range values address X along D2; values outside it are refused.
      KWO_MEMINT b2 = base;
      // The location's D2 part is taken out so that each range value can supply its own.
      // Continuing the 3 by 4 example with D2 = 2 and range 0, 3: 6 - 6 = 0, so the lines start at
      // 0 and 9. When D2 equals D1 the base holds no such part.
      if (d2 != d1) b2 -= loc[(size_t)(d2 - 1)] * stride[d2 - 1];
      for (KWO_MEMINT i = 0; i < rn; i++) {
        if (range[(size_t)i] < 0 || range[(size_t)i] >= dim[d2 - 1])
          KWO_Message(KWO_M_REPINPL_A6TOOMANYELTS, MSG_LONGJMP, KWO_VarName(plain[5]));
        lines.push_back({b2 + (d2 != d1 ? range[(size_t)i] * stride[d2 - 1] : 0), step});
      }
    }
  }
  // X's one element replicated from X itself is already in place (the
  // fill would free the value it copies).
  if (value == x) return;
  // Every line is written before the old values go.
  kwo_heap::StoreHold hold;
  // The arguments were all checked while the lines were collected, so a bad range value is
  // reported before anything in X has changed.
  for (auto &ln : lines) {
    // Line starts are in elements, so they are scaled by the element size to get a byte address.
    UCHAR *dst = xdata + ln.first * esz;
    if (x->type == TYP_STRUCT) {
      KWO_STRUCTDEF *def = x->value.s.sdef;
      for (KWO_MEMINT k = 0; k < count; k++)
        KWO_DataCopyOwned(dst + k * ln.second * esz, const_cast<UCHAR *>(src), x, 1);
      (void)def;
    } else if (x->type == TYP_POINTER || x->type == TYP_OBJREF) {
      // Overwritten references are dropped, the value's raised once per copy.
      for (KWO_MEMINT k = 0; k < count; k++) KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(dst + k * ln.second * esz), 1);
      replicate_elems(x->type, src, dst, ln.second, count, 1);
    } else {
      // The final 1 has old strings deleted before they are replaced. For numbers it has no
      // effect.
      replicate_elems(x->type, src, dst, ln.second, count, 1);
    }
  }
  if (conv && conv != plain[1]) KWO_Deltmp(conv);
}

// Name, then the least and the greatest number of plain arguments. MAKE_ARRAY allows 0 because its
// dimensions can come from SIZE or DIMENSION. STRARR and BOOLARR have no keyword flag, as their
// shared body does not process keywords.
KWO_SYSFUN_DEF2 kArrFunctions[] = {
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_BYTE>, "BYTARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_INT>, "INTARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_LONG>, "LONARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_FLOAT>, "FLTARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_DOUBLE>, "DBLARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_COMPLEX>, "COMPLEXARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_DCOMPLEX>, "DCOMPLEXARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_UINT>, "UINTARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_ULONG>, "ULONARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_LONG64>, "LON64ARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_ULONG64>, "ULON64ARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_OBJREF>, "OBJARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_arr<TYP_POINTER>, "PTRARR", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)plain_arr<TYP_STRING, 0>, "STRARR", 1, 8, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)plain_arr<TYP_BYTE, 1>, "BOOLARR", 1, 8, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_BYTE>, "BINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_UINT>, "UINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_LONG>, "LINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_ULONG>, "ULINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_LONG64>, "L64INDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_ULONG64>, "UL64INDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_FLOAT>, "FINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_DOUBLE>, "DINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_COMPLEX>, "CINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_DCOMPLEX>, "DCINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)typed_indgen<TYP_STRING>, "SINDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_indgen, "INDGEN", 1, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_make_array, "MAKE_ARRAY", 0, 8, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_replicate, "REPLICATE", 2, 10, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

// Kept apart from the functions because this routine returns nothing. The cast to the generic type
// hides the signature, so a routine placed in the wrong table would still compile.
KWO_SYSFUN_DEF2 kArrProcedures[] = {
    {(KWO_SYSRTN_GENERIC)rtn_replicate_inplace, "REPLICATE_INPLACE", 2, 6, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

namespace kwo_struct {
// The second argument tells functions (1) from procedures (0). The counts come from the table
// sizes, so a new row is registered without further changes.
void register_arrcreate_routines() {
  KWO_SysRtnAdd(kArrFunctions, 1, (int)(sizeof kArrFunctions / sizeof kArrFunctions[0]));
  KWO_SysRtnAdd(kArrProcedures, 0, (int)(sizeof kArrProcedures / sizeof kArrProcedures[0]));
}
}  // namespace kwo_struct
