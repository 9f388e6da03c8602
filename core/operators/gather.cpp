// Gather and scatter kernels through index arrays, with their tables.
#include <cmath>
#include "operators/ops_internal.h"
#include "operators/subsidx.h"

using namespace kwo_ops;

namespace {

// Reads and writes array elements through an index array. Templates build one plain copying loop
// for each pair of index type and element width, and two tables offer them by index type and
// element type. Elements that own strings or heap references go through the general routines,
// which first bring the index to LONG64 and then copy one element at a time or fix up ownership
// afterwards. Out-of-range indices are clipped when check is set, or reported through *error when
// strict is set as well.
struct W16 {
  uint64_t a, b;
};

// Reading an index element as the kernels do: with the check flag clipped
// (Clip.clipped tells the strict flag that the value was out of range),
// without it used as it is.
template <class IX> inline Clip read_ix(IX v, KWO_MEMINT n, bool check) {
  if constexpr (std::is_floating_point_v<IX>) {
    if (check) return clip_double((double)v, n);
    // NaN has no integer value and its conversion would be undefined, so it reads as index 0.
    if (!(v == v)) return {0, false};
    // Fractions are cut toward zero: 2.9 reads as 2 and -0.5 as 0.
    return {(KWO_MEMINT)std::trunc((double)v), false};
  } else if constexpr (std::is_same_v<IX, KWO_ULONG64>) {
    if (check) return clip_unsigned(v, n);
    return {(KWO_MEMINT)v, false};
  } else if constexpr (std::is_signed_v<IX>) {
    if (check) return clip_signed((KWO_LONG64)v, n);
    return {(KWO_MEMINT)v, false};
  } else {
    if (check) return clip_unsigned((KWO_ULONG64)v, n);
    return {(KWO_MEMINT)v, false};
  }
}

// A scalar index keeps its value in the variable cell itself, so callers can treat it as an array
// of one element.
const UCHAR *index_data(KWO_VARIABLE *ix) {
  return (ix->flags & VAR_NOT_SCALAR) ? ix->value.arr->data : reinterpret_cast<const UCHAR *>(&ix->value);
}

// Positions are absolute: p runs from first and also addresses result, so result is the start of
// the whole output. With first = 4 and count = 2, only o[4] and o[5] are written, which lets
// separate ranges share one result. A strict failure leaves the elements before p written.
template <class IX, class E>
void gather_k(KWO_VARIABLE *, const UCHAR *src, KWO_MEMINT, KWO_VARIABLE *index, KWO_MEMINT first, KWO_MEMINT count,
              int check, KWO_MEMINT n, int strict, UCHAR *result, int *error) {
  const IX *ix = reinterpret_cast<const IX *>(index_data(index));
  const E *s = reinterpret_cast<const E *>(src);
  E *o = reinterpret_cast<E *>(result);
  if (check) {
    for (KWO_MEMINT p = first; p < first + count; p++) {
      Clip c = read_ix<IX>(ix[p], n, true);
      if (c.clipped && strict) {
        *error = 1;
        return;
      }
      o[p] = s[c.v];
    }
  } else {
    // Nothing bounds the index here; the caller must know that every value lies in 0 to n - 1.
    for (KWO_MEMINT p = first; p < first + count; p++) o[p] = s[read_ix<IX>(ix[p], n, false).v];
  }
}

// Stores run in index order, so when an index occurs twice the later source element stays. With
// single set, s[0] goes to every target. A strict failure does not undo the stores already made.
template <class IX, class E>
void scatter_k(KWO_VARIABLE *, UCHAR *dst, KWO_MEMINT, KWO_VARIABLE *index, KWO_MEMINT count, int check, KWO_MEMINT n,
               int strict, const UCHAR *src, int single, int *error) {
  const IX *ix = reinterpret_cast<const IX *>(index_data(index));
  const E *s = reinterpret_cast<const E *>(src);
  E *o = reinterpret_cast<E *>(dst);
  if (single) {
    for (KWO_MEMINT j = 0; j < count; j++) {
      Clip c = read_ix<IX>(ix[j], n, check != 0);
      if (c.clipped && strict) {
        *error = 1;
        return;
      }
      o[c.v] = s[0];
    }
  } else {
    for (KWO_MEMINT j = 0; j < count; j++) {
      Clip c = read_ix<IX>(ix[j], n, check != 0);
      if (c.clipped && strict) {
        *error = 1;
        return;
      }
      o[c.v] = s[j];
    }
  }
}

// Plain kernels move bits, so only the width matters and COMPLEX shares the 8-byte loop with
// DOUBLE. STRING, STRUCT, POINTER and OBJREF fall to 0, which keeps them away from loops that
// would copy references without counting them.
int width_of(int elt_type) {
  switch (elt_type) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_DOUBLE: case TYP_LONG64: case TYP_ULONG64: case TYP_COMPLEX: return 8;
    case TYP_DCOMPLEX: return 16;
    default: return 0;
  }
}

// The gather and the scatter kernels, each with what stands where no kernel
// fits, so that one selection serves both tables.
struct GatherKernels {
  using K = KWO_INDEX_GATHER_KERNEL;
  template <class IX, class E> static constexpr K kernel = gather_k<IX, E>;
  // A gather slot may be null and must be tested before the call; KWO_IndexGatherAny takes the
  // same arguments and can stand in.
  static constexpr K none = nullptr;
};
struct ScatterKernels {
  using K = KWO_INDEX_SCATTER_KERNEL;
  template <class IX, class E> static constexpr K kernel = scatter_k<IX, E>;
  // Here the general routine fills the gaps, so a scatter slot can be called without a test.
  static constexpr K none = KWO_IndexScatterAny;
};

template <class P, class IX> constexpr typename P::K kernel_w(int w) {
  switch (w) {
    case 1: return P::template kernel<IX, uint8_t>;
    case 2: return P::template kernel<IX, uint16_t>;
    case 4: return P::template kernel<IX, uint32_t>;
    case 8: return P::template kernel<IX, uint64_t>;
    case 16: return P::template kernel<IX, W16>;
    default: return P::none;
  }
}

// Table positions are type codes less one: row 0, column 0 stands for index type 1 and element
// type 1. An index type without a case gets P::none for the whole row.
template <class P> typename P::K kernel_for(int row, int col) {
  int ixt = row + 1, w = width_of(col + 1);
  switch (ixt) {
    case TYP_BYTE: return kernel_w<P, uint8_t>(w);
    case TYP_INT: return kernel_w<P, KWO_INT>(w);
    case TYP_LONG: return kernel_w<P, KWO_LONG>(w);
    case TYP_FLOAT: return kernel_w<P, float>(w);
    case TYP_DOUBLE: return kernel_w<P, double>(w);
    case TYP_UINT: return kernel_w<P, KWO_UINT>(w);
    case TYP_ULONG: return kernel_w<P, KWO_ULONG>(w);
    case TYP_LONG64: return kernel_w<P, KWO_LONG64>(w);
    case TYP_ULONG64: return kernel_w<P, KWO_ULONG64>(w);
    default: return P::none;
  }
}

// The 15 columns here and the 15 rows below must agree with the table bounds; a further type code
// needs both extended.
#define ROW15(f, r) f(r, 0), f(r, 1), f(r, 2), f(r, 3), f(r, 4), f(r, 5), f(r, 6), f(r, 7), f(r, 8), f(r, 9), \
    f(r, 10), f(r, 11), f(r, 12), f(r, 13), f(r, 14)
#define ALLROWS(f) {ROW15(f, 0)}, {ROW15(f, 1)}, {ROW15(f, 2)}, {ROW15(f, 3)}, {ROW15(f, 4)}, {ROW15(f, 5)}, \
    {ROW15(f, 6)}, {ROW15(f, 7)}, {ROW15(f, 8)}, {ROW15(f, 9)}, {ROW15(f, 10)}, {ROW15(f, 11)}, {ROW15(f, 12)}, \
    {ROW15(f, 13)}, {ROW15(f, 14)}

// Stores one element into a target slot, giving it its own references.
void store_elt(int type, KWO_STRUCTDEF *sdef, UCHAR *dst, const UCHAR *src, KWO_MEMINT elt) {
  if (dst == src) return;  // an element stored over itself keeps what it holds
  switch (type) {
    case TYP_STRING: {
      // Copy the text first: the source may share storage with the target.
      KWO_STRING *d = reinterpret_cast<KWO_STRING *>(dst);
      KWO_STRING copy = *reinterpret_cast<const KWO_STRING *>(src);
      KWO_StrDup(&copy, 1);
      KWO_StrDelete(d, 1);
      *d = copy;
      break;
    }
    case TYP_STRUCT:
      if (sdef && sdef->contains_dynamic) {
        // The source's references are counted before the target's are dropped. If both hold the
        // last reference to the same heap variable, the reverse order could release it while it is
        // still needed.
        KWO_StructDataIncrRef(sdef, const_cast<UCHAR *>(src), 1);
        KWO_StructDataDecrRef(sdef, dst, 1);
        // The old strings must go while dst still points to them, as the copy below overwrites
        // those pointers. The copied strings are then duplicated, so that source and target do not
        // share text.
        KWO_StructDataFreeStrings(sdef, dst, 1, MSG_LONGJMP, nullptr);
        std::memmove(dst, src, (size_t)elt);
        KWO_StructDataDupStrings(sdef, dst, 1);
      } else {
        std::memmove(dst, src, (size_t)elt);
      }
      break;
    case TYP_POINTER:
    case TYP_OBJREF: {
      KWO_HVID nid = *reinterpret_cast<const KWO_HVID *>(src);
      KWO_HVID old = *reinterpret_cast<KWO_HVID *>(dst);
      // Increment first, for the same reason as with structures: nid and old may be the same heap
      // variable.
      KWO_HeapIncrRefCount(&nid, 1);
      KWO_HeapDecrRefCount(&old, 1);
      *reinterpret_cast<KWO_HVID *>(dst) = nid;
      break;
    }
    default: std::memmove(dst, src, (size_t)elt); break;
  }
}

// Releases the converted copy of an index array when the kernel leaves.
struct ConvertedIndex {
  KWO_VARIABLE *c, *orig;
  ~ConvertedIndex() {
    // When the index was LONG64 already, c is the caller's own variable and must not be deleted.
    if (c != orig) KWO_Deltmp(c);
  }
};

KWO_STRUCTDEF *def_of(KWO_VARIABLE *v) { return (v && v->type == TYP_STRUCT) ? v->value.s.sdef : nullptr; }

}  // namespace

namespace kwo_ops {
// Owning types need the release and count steps of store_elt for each element; other types move as
// one block, where memmove allows source and target to overlap.
void store_elements(int type, KWO_STRUCTDEF *sdef, UCHAR *dst, const UCHAR *src, KWO_MEMINT elt, KWO_MEMINT n) {
  if (type == TYP_STRING || type == TYP_STRUCT || type == TYP_POINTER || type == TYP_OBJREF) {
    for (KWO_MEMINT i = 0; i < n; i++) store_elt(type, sdef, dst + i * elt, src + i * elt, elt);
  } else {
    std::memmove(dst, src, (size_t)(n * elt));
  }
}
}  // namespace kwo_ops

extern "C" {

#define GK(r, c) kernel_for<GatherKernels>(r, c)
#define SK(r, c) kernel_for<ScatterKernels>(r, c)
const KWO_INDEX_GATHER_KERNEL KWO_IndexGatherKernels[15][15] = {ALLROWS(GK)};
const KWO_INDEX_SCATTER_KERNEL KWO_IndexScatterKernels[15][15] = {ALLROWS(SK)};

// Returns the index itself when it is LONG64, otherwise a converted copy that the caller must
// delete, even after an error. check is also an output: it is cleared when the range was dealt
// with here, and left set when the caller still has to clip.
KWO_VARIABLE *KWO_IndexToLong64(KWO_VARIABLE *index, KWO_MEMINT n, int *check, int strict, int *error) {
  if (index->type == TYP_LONG64) return index;
  KWO_VARIABLE *c = KWO_VarTypeConvert(index, TYP_LONG64);
  if (*check && (index->type == TYP_FLOAT || index->type == TYP_DOUBLE)) {
    // Floats beyond the 64-bit range convert to -2^63: clip them from the
    // value itself, as the kernels of the other element types do.
    *check = 0;
    const UCHAR *f = index_data(index);
    KWO_LONG64 *o = reinterpret_cast<KWO_LONG64 *>(const_cast<UCHAR *>(index_data(c)));
    KWO_MEMINT cnt = n_elts(index);
    for (KWO_MEMINT j = 0; j < cnt; j++) {
      Clip cl = clip_elt(f, index->type, j, n);
      if (cl.clipped && strict) {
        *error = 1;
        break;
      }
      o[j] = cl.v;
    }
  } else if (*check && index->type == TYP_ULONG64) {
    *check = 0;
    const KWO_ULONG64 *u = reinterpret_cast<const KWO_ULONG64 *>(index_data(index));
    KWO_LONG64 *o = reinterpret_cast<KWO_LONG64 *>(const_cast<UCHAR *>(index_data(c)));
    KWO_MEMINT cnt = n_elts(index);
    for (KWO_MEMINT j = 0; j < cnt; j++) {
      // The test uses the unsigned value, because 2^64 - 1 would look like -1 once it is signed.
      // With n = 10 it is stored as 9, the last element; values in range keep their conversion.
      if (u[j] >= (KWO_ULONG64)n || u[j] >= 0x8000000000000000ULL) {
        if (strict) {
          *error = 1;
          break;
        }
        o[j] = n - 1;
      }
    }
  }
  return c;
}

void KWO_IndexGatherAny(KWO_VARIABLE *src_var, const UCHAR *src, KWO_MEMINT elt, KWO_VARIABLE *index, KWO_MEMINT first,
                        KWO_MEMINT count, int check, KWO_MEMINT n, int strict, UCHAR *result, int *error) {
  KWO_VARIABLE *ix = KWO_IndexToLong64(index, n, &check, strict, error);
  ConvertedIndex guard{ix, index};
  // *error must be 0 on entry, since a value left from before would end the call here.
  if (*error) return;
  const KWO_LONG64 *iv = reinterpret_cast<const KWO_LONG64 *>(index_data(ix));
  int type = src_var->type;
  KWO_STRUCTDEF *sdef = def_of(src_var);
  // A structure without dynamic content needs no ownership work; a null sdef makes both loops skip
  // it.
  if (type == TYP_STRUCT && !(sdef && sdef->contains_dynamic)) sdef = nullptr;
  if (check) {
    for (KWO_MEMINT p = first; p < first + count; p++) {
      Clip c = clip_signed(iv[p], n);
      if (c.clipped && strict) {
        *error = 1;
        return;
      }
      std::memcpy(result + p * elt, src + c.v * elt, (size_t)elt);
      // References are taken element by element because a strict failure may stop the loop, and
      // what was written by then must own its content. The unchecked loop cannot stop early, so it
      // does this once for the whole range.
      if (type != TYP_STRUCT || sdef) own_refs(type, sdef, result + p * elt, 1);
    }
  } else {
    for (KWO_MEMINT p = first; p < first + count; p++)
      std::memcpy(result + p * elt, src + iv[p] * elt, (size_t)elt);
    if (type != TYP_STRUCT || sdef) own_refs(type, sdef, result + first * elt, count);
  }
}

void KWO_IndexScatterAny(KWO_VARIABLE *dst_var, UCHAR *dst, KWO_MEMINT elt, KWO_VARIABLE *index, KWO_MEMINT count,
                         int check, KWO_MEMINT n, int strict, const UCHAR *src, int single, int *error) {
  KWO_VARIABLE *ix = KWO_IndexToLong64(index, n, &check, strict, error);
  ConvertedIndex guard{ix, index};
  int type = dst_var->type;
  if (*error) {
    if (type == TYP_STRING) dst_var->flags |= VAR_DYNAMIC;
    return;
  }
  const KWO_LONG64 *iv = reinterpret_cast<const KWO_LONG64 *>(index_data(ix));
  KWO_STRUCTDEF *sdef = def_of(dst_var);
  for (KWO_MEMINT j = 0; j < count; j++) {
    KWO_MEMINT v = iv[j];
    if (check) {
      Clip c = clip_signed(v, n);
      if (c.clipped && strict) {
        *error = 1;
        // Leaves the loop rather than the function, so that the flag below is still set for
        // strings already stored.
        break;
      }
      v = c.v;
    }
    // store_elt releases what the target held, so a repeated index also frees the value stored by
    // the earlier pass.
    store_elt(type, sdef, dst + v * elt, src + (single ? 0 : j) * elt, elt);
  }
  if (type == TYP_STRING) dst_var->flags |= VAR_DYNAMIC;
}

// Unpacks a work record into a kernel call. The return value is 0 even on failure; the outcome has
// to be read from the record's error field.
KWO_LONG64 KWO_IndexGatherWorker(void *arg) {
  KWO_INDEX_GATHER_WORK *w = static_cast<KWO_INDEX_GATHER_WORK *>(arg);
  w->kernel(w->src_var, w->src, w->elt_len, w->index, w->first, w->count, w->check, w->n, w->strict, w->result,
            &w->error);
  return 0;
}

}  // extern "C"
