// Fetch and store through index arrays, insertion of an array at a position,
// and subscripts of objects that overload the brackets.
#include "objects/heap_fast.h"
#include "operators/ops_internal.h"

using namespace kwo_ops;

namespace {

// Brings a stored value to the target's type: matching structures, truth for a
// boolean target, otherwise a conversion. May return the value itself.
KWO_VARIABLE *value_for_target(KWO_VARIABLE *target, KWO_VARIABLE *value) {
  // Structures are never converted. Sharing one definition is enough, and different definitions
  // must pass KWO_StructDefsMatch; then the value is returned as it is.
  if (target->type == TYP_STRUCT) {
    if (value->type != TYP_STRUCT || !(value->flags & VAR_STRUCT) ||
        (value->value.s.sdef != target->value.s.sdef &&
         !KWO_StructDefsMatch(value->value.s.sdef, target->value.s.sdef)))
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(target), KWO_VarName(value));
    return value;
  }
  // This must come before the type comparison. A plain byte value of 4 has the same type as a
  // boolean target and would otherwise be stored as 4 instead of as a truth value.
  if (target->type == TYP_BYTE && (target->flags & VAR_BOOLEAN)) {
    KWO_VARIABLE *argv[1] = {value};
    return KWO_Boolean(1, argv, nullptr);
  }
  if (target->type != value->type) return KWO_VarTypeConvert(value, target->type);
  return value;
}

// Numeric and string indices in memory pass straight through; file variables, structures, pointers
// and object references go to KWO_VarEnsureSimple.
void refuse_index(KWO_VARIABLE *index) {
  if ((index->flags & VAR_FILE) || index->type == TYP_STRUCT || index->type == TYP_POINTER ||
      index->type == TYP_OBJREF)
    KWO_VarEnsureSimple(index);
}

}  // namespace

namespace kwo_ops {

// A value or index whose data lies in the target's own (a[[1, 0]] = a,
// a[2:0:-1] = a, (*p)[ix] = *p, a[a] = v) is read from a copy: the store would
// read elements it has already overwritten, and strings or heap ids it has
// already released. Answers v itself when it is apart from the target.
KWO_VARIABLE *apart_from(KWO_VARIABLE *target, KWO_VARIABLE *v) {
  Data t = var_data(target), d = var_data(v);
  // Both ranges are half open, so data that begins exactly where the other ends counts as apart.
  // For a target at bytes 0 to 40, a value starting at byte 40 needs no copy, but one starting at
  // 32 does.
  if (d.data >= t.data + t.n * t.elt || t.data >= d.data + d.n * d.elt) return v;
  KWO_STRUCTDEF *sdef = v->type == TYP_STRUCT ? v->value.s.sdef : nullptr;
  KWO_VARIABLE *copy = nullptr;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_VarMakeTempFromTemplate(v, v->type, sdef, &copy, 0));
  std::memcpy(out, d.data, (size_t)(d.n * d.elt));
  // The bytes were copied as they stand, so any references in them still belong to v as well. This
  // step works on the copied bytes and therefore has to follow the memcpy.
  own_refs(v->type, sdef, out, d.n);
  // The template call is given just the type, and a boolean shares its type with plain bytes, so
  // the flag is carried over by hand.
  copy->flags |= (UCHAR)(v->flags & VAR_BOOLEAN);
  if (v->type == TYP_STRING) copy->flags |= VAR_DYNAMIC;
  return copy;
}

}  // namespace kwo_ops

extern "C" {

// The result takes its shape from index and its type from src. A temporary src is released here,
// while a temporary index is released only when consume_index is set.
KWO_VARIABLE *KWO_SubscriptByIndexArray(KWO_VARIABLE *src, KWO_VARIABLE *index, int check, int consume_index) {
  refuse_index(index);
  if (src->flags & VAR_FILE) KWO_MessageVE_NOFILE(src, MSG_LONGJMP);
  Data sd = var_data(src);
  KWO_STRUCTDEF *sdef = src->type == TYP_STRUCT ? src->value.s.sdef : nullptr;
  KWO_VARIABLE *res = nullptr;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_VarMakeTempFromTemplate(index, src->type, sdef, &res, 0));
  if (src->type == TYP_BYTE && (src->flags & VAR_BOOLEAN)) res->flags |= VAR_BOOLEAN;
  KWO_MEMINT count = n_elts(index);
  int strict = KWO_SubscriptStrict();
  int error = 0;
  int it = index->type, st = src->type;
  // Types 1 to 15 map to table slots 0 to 14. A type outside that range, or an empty slot, falls
  // back to KWO_IndexGatherAny.
  KWO_INDEX_GATHER_KERNEL kernel =
      (it >= 1 && it <= 15 && st >= 1 && st <= 15) ? KWO_IndexGatherKernels[it - 1][st - 1] : nullptr;
  if (count > 0) {
    if (!kernel) {
      KWO_IndexGatherAny(src, sd.data, sd.elt, index, 0, count, check, sd.n, strict, out, &error);
    } else {
      int threads = pool_threads();
      // A chunk of zero means the gather runs on the calling thread.
      KWO_LONG64 chunk = 0;
      if (threads > 1 && KWO_TpoolUseThreads(count, nullptr)) chunk = KWO_TpoolChunkAligned(count, threads, (int)sd.elt);
      if (chunk >= 1) {
        // Up to eight work items fit on the stack; beyond that the scratch comes from a temporary
        // kept in holder, which must be deleted after use.
        KWO_INDEX_GATHER_WORK local[8];
        KWO_VARIABLE *holder = nullptr;
        KWO_INDEX_GATHER_WORK *items = reinterpret_cast<KWO_INDEX_GATHER_WORK *>(KWO_GetScratchOnThreshold(
            reinterpret_cast<char *>(local), 8, threads, sizeof(KWO_INDEX_GATHER_WORK), &holder));
        for (int t = 0; t < threads; t++) {
          KWO_INDEX_GATHER_WORK &w = items[t];
          w.kernel = kernel;
          w.src_var = src;
          w.src = sd.data;
          w.elt_len = sd.elt;
          w.index = index;
          w.first = t * chunk;
          // The last thread takes what is left. With 1000 indices, 4 threads and a chunk of 256,
          // the first three take 256 each and the last takes 232. This needs (threads - 1) * chunk
          // to stay within count.
          w.count = (t == threads - 1) ? count - (KWO_MEMINT)(threads - 1) * chunk : chunk;
          w.check = check;
          w.n = sd.n;
          w.strict = strict;
          w.result = out;
          // Each item has its own error field, so threads do not write to a shared one; the fields
          // are merged after the work is done.
          w.error = 0;
        }
        int errs = 0;
        // Read the flags before the pool releases the scratch holder.
        KWO_TpoolDoWork(KWO_IndexGatherWorker, threads, items, sizeof(KWO_INDEX_GATHER_WORK), nullptr, MSG_LONGJMP,
                        nullptr);
        for (int t = 0; t < threads; t++) errs |= items[t].error;
        if (holder) KWO_Deltmp(holder);
        if (strict && errs) error = 1;
      } else {
        kernel(src, sd.data, sd.elt, index, 0, count, check, sd.n, strict, out, &error);
      }
    }
  }
  if (src->type == TYP_STRING) res->flags |= VAR_DYNAMIC;
  // The message names src, so it has to be raised before src is released.
  if (error) KWO_Message(KWO_M_ILLGL_ARRSUBS, MSG_LONGJMP, KWO_VarName(src));
  free_if_tmp(src);
  // For an expression that indexes a variable by itself, src and index are the same variable, and
  // without this test it would be released twice.
  if (consume_index && index != src) free_if_tmp(index);
  return res;
}

// The value is first brought to the target's type, then value and index are both moved clear of
// the target's memory, and only then does the scatter write. The caller's index is not released
// here, but a temporary value is.
void KWO_SubscriptStoreByIndexArray(KWO_VARIABLE *target, KWO_VARIABLE *index, KWO_VARIABLE *value, int check) {
  // The old elements go once every element is stored.
  kwo_heap::StoreHold hold;
  if (target->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(target, MSG_LONGJMP);
  if (target->flags & VAR_FILE) KWO_MessageVE_NOFILE(target, MSG_LONGJMP);
  refuse_index(index);
  KWO_VARIABLE *conv = value_for_target(target, value);
  if (conv == value) conv = apart_from(target, value);
  KWO_VARIABLE *given_index = index;
  // The original pointer is kept so that the end of the function can tell a private copy, which it
  // must delete, from the caller's index.
  index = apart_from(target, index);
  Data td = var_data(target);
  KWO_MEMINT ni = n_elts(index);
  Data vd = var_data(conv);
  // One value is spread over all the indices; otherwise the counts must agree. Five indices accept
  // one value or five.
  int single = vd.n == 1;
  if (!single && vd.n != ni) KWO_Message(KWO_M_BAD_SUBS_ARRAY, MSG_LONGJMP, KWO_VarName(target));
  int error = 0;
  int it = index->type, tt = target->type;
  // Unlike the gather, a table entry is called without a null test, so all 15 by 15 slots must
  // hold a kernel.
  KWO_INDEX_SCATTER_KERNEL kernel = (it >= 1 && it <= 15 && tt >= 1 && tt <= 15)
                                        ? KWO_IndexScatterKernels[it - 1][tt - 1]
                                        : KWO_IndexScatterAny;
  kernel(target, td.data, td.elt, index, ni, check, td.n, KWO_SubscriptStrict(), vd.data, single, &error);
  if (error) KWO_Message(KWO_M_ILLGL_ARRSUBS, MSG_LONGJMP, KWO_VarName(target));
  if (index != given_index) KWO_Deltmp(index);
  // conv may be a conversion or a separated copy. When it is neither, it is value itself, and the
  // next line alone releases it.
  if (conv != value) free_if_tmp(conv);
  free_if_tmp(value);
}

// dest must already point at the insert position inside the target. The positions serve for bounds
// checks alone and are never added to dest.
void KWO_ArrayInsertAt(KWO_VARIABLE *target, KWO_VARIABLE *source, const KWO_MEMINT *positions, int k, UCHAR *dest) {
  kwo_heap::StoreHold hold;
  KWO_ARRAY tdesc;
  // The descriptor is copied because the source may ask for a scalar descriptor with the same
  // second argument below, and that call must not disturb the target's.
  if (!(target->flags & VAR_NOT_SCALAR)) tdesc = *KWO_SubscriptScalarDesc(target, 1);
  KWO_ARRAY *ta = (target->flags & VAR_NOT_SCALAR) ? target->value.arr : &tdesc;
  KWO_VARIABLE *conv = value_for_target(target, source);
  // Frees the converted value on leaving the function; source itself stays with the caller.
  struct Free {
    KWO_VARIABLE *c, *s;
    ~Free() {
      if (c != s && c && is_tmp(c)) KWO_Deltmp(c);
    }
  } guard{conv, source};
  KWO_ARRAY *sa = (conv->flags & VAR_NOT_SCALAR) ? conv->value.arr : KWO_SubscriptScalarDesc(conv, 1);
  KWO_MEMINT elt = ta->elt_len;
  KWO_STRUCTDEF *sdef = target->type == TYP_STRUCT ? target->value.s.sdef : nullptr;
  // With one subscript both arrays are treated as flat vectors, whatever their dimensions. In a
  // target of 10 elements, position 7 accepts a source of 3 elements but not 4.
  if (k == 1) {
    if (positions[0] < 0 || positions[0] + sa->n_elts > ta->n_elts)
      KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, KWO_VarName(target));
    store_elements(target->type, sdef, dest, sa->data, elt, sa->n_elts);
  } else {
    // Dimensions up to k are read even when the source has fewer, so the unused entries of sa->dim
    // must hold 1 for the checks and the run count to work.
    for (int d = 0; d < k; d++)
      if (positions[d] < 0 || positions[d] + sa->dim[d] > ta->dim[d])
        KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, KWO_VarName(target));
    // A source with more dimensions than subscripts does not fit the position.
    for (int d = k; d < sa->n_dim; d++)
      if (sa->dim[d] > 1) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, KWO_VarName(target));
    // Strides are in bytes, with the first dimension contiguous. A 10 by 5 target of 4-byte
    // elements gets strides 4 and 40.
    KWO_MEMINT tstride[KWO_MAX_ARRAY_DIM], s = elt;
    for (int d = 0; d < k; d++) {
      tstride[d] = s;
      s *= ta->dim[d];
    }
    // The source is stored as contiguous runs along its first dimension: a 3 by 2 source makes two
    // runs of three elements. In the target above, the second run starts 40 bytes after dest.
    KWO_MEMINT runs = 1;
    for (int d = 1; d < k; d++) runs *= sa->dim[d];
    KWO_MEMINT idx[KWO_MAX_ARRAY_DIM] = {0};
    const UCHAR *src = sa->data;
    KWO_MEMINT run_len = sa->dim[0];
    for (KWO_MEMINT r = 0; r < runs; r++) {
      KWO_MEMINT off = 0;
      for (int d = 1; d < k; d++) off += idx[d] * tstride[d];
      store_elements(target->type, sdef, dest + off, src, elt, run_len);
      src += run_len * elt;
      // Counts like an odometer: dimension 1 moves fastest, and when it reaches its end it returns
      // to zero and carries into the next.
      for (int d = 1; d < k; d++) {
        if (++idx[d] < sa->dim[d]) break;
        idx[d] = 0;
      }
    }
  }
  if (target->type == TYP_STRING) target->flags |= VAR_DYNAMIC;
}

// Turns the subscripts on the stack into method arguments. A plain subscript is passed as the
// stack variable itself, and a range becomes a new LONG64 vector of low, high and stride. With
// consumed null, the stack operands stay with the caller.
void KWO_OverloadBracketsArgs(KWO_VARIABLE *obj, int k, KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top, int *consumed,
                              KWO_VARIABLE **is_range, KWO_VARIABLE **values) {
  // Stack operands taken by each 3-bit mask code: one for a plain subscript, none for the full
  // range, two for low and high, one for low alone, three for low, high and stride, two for low
  // and stride. The last two codes are rejected in the switch.
  static const int kOps[8] = {1, 0, 2, 1, 3, 2, 0, 0};
  KWO_VARIABLE *ir = nullptr;
  KWO_LONG *flags = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, k, 0, &ir));
  KWO_VARIABLE **sp = top + 1;
  int used = 0;
  for (int i = k - 1; i >= 0; i--) {
    // The last subscript sits in the lowest three bits, so the mask is read upward while the stack
    // is read downward. For k = 2 and mask 17, the last code is 1 and the first is 2: the full
    // range, then a low and high pair, using two operands in total.
    int c = (mask >> (3 * (k - 1 - i))) & 7;
    int cnt = kOps[c];
    sp -= cnt;
    used += cnt;
    if (c == 0) {
      values[i] = sp[0];
      flags[i] = 0;
      continue;
    }
    // Parts that a range leaves out keep these defaults, so the full range becomes [0, -1, 1] and
    // a range with just a low bound of 3 becomes [3, -1, 1].
    KWO_LONG64 lo = 0, hi = -1, st = 1;
    switch (c) {
      case 1: break;
      case 2: hi = KWO_MEMINTScalar(sp[1]); lo = KWO_MEMINTScalar(sp[0]); break;
      case 3: lo = KWO_MEMINTScalar(sp[0]); break;
      case 4:
        st = KWO_MEMINTScalar(sp[2]);
        if (st == 0) KWO_Message(KWO_M_ILLGL_STRIDE, MSG_LONGJMP, KWO_VarName(obj));
        hi = KWO_MEMINTScalar(sp[1]);
        lo = KWO_MEMINTScalar(sp[0]);
        break;
      case 5:
        st = KWO_MEMINTScalar(sp[1]);
        if (st == 0) KWO_Message(KWO_M_ILLGL_STRIDE, MSG_LONGJMP, KWO_VarName(obj));
        lo = KWO_MEMINTScalar(sp[0]);
        break;
      default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_SubscriptExtractRange() - Bad subscript mask");
    }
    // (The range's operands are this call's to free only when it takes
    // them; otherwise the caller pops and frees them itself.)
    if (consumed)
      for (int j = 0; j < cnt; j++) free_if_tmp(sp[j]);
    KWO_VARIABLE *rv = nullptr;
    KWO_LONG64 *r = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempVector(TYP_LONG64, 3, 0, &rv));
    r[0] = lo;
    r[1] = hi;
    r[2] = st;
    values[i] = rv;
    flags[i] = 1;
  }
  if (consumed) *consumed = used;
  *is_range = ir;
}

// A fetch passes the range flags and then the subscripts; a store puts obj and value in front of
// them. A fetch returns a new temporary holding the method's result, and a store returns null.
KWO_VARIABLE *KWO_OverloadBracketsCall(KWO_VARIABLE *obj, int k, KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top,
                                       int *consumed, KWO_VARIABLE *value) {
  // A store by a built-in bracket method is complete before the old values go.
  kwo_heap::StoreHold hold(value != nullptr);
  KWO_VARIABLE *vals[KWO_MAX_ARRAY_DIM];
  KWO_VARIABLE *ir = nullptr;
  KWO_OverloadBracketsArgs(obj, k, mask, top, consumed, &ir, vals);
  KWO_LONG *flags = reinterpret_cast<KWO_LONG *>(ir->value.arr->data);
  // The three extra slots are for obj, value and the range flags.
  KWO_VARIABLE *args[KWO_MAX_ARRAY_DIM + 3];
  int n = 0;
  if (value) {
    args[n++] = obj;
    args[n++] = value;
  }
  args[n++] = ir;
  for (int i = 0; i < k; i++) args[n++] = vals[i];
  bool had_tmp[KWO_MAX_ARRAY_DIM + 3];
  for (int i = 0; i < n; i++) {
    // The temporary mark is taken off during the call so that the method sees the arguments as
    // ordinary variables. If one variable fills two slots, the first records the mark and the
    // second finds it already cleared, so it is still restored.
    had_tmp[i] = (args[i]->flags & VAR_TEMPORARY) != 0;
    args[i]->flags &= (UCHAR)~VAR_TEMPORARY;
  }
  struct Restore {
    KWO_VARIABLE **a;
    bool *h;
    int n;
    ~Restore() {
      for (int i = 0; i < n; i++)
        if (h[i]) a[i]->flags |= VAR_TEMPORARY;
    }
  };
  KWO_VARIABLE *res = nullptr;
  {
    // The inner block ends before the clean-up below, so the marks are back by the time
    // free_if_tmp looks at them.
    Restore rs{args, had_tmp, n};
    if (value) {
      KWO_OverloadCallMethod("_OVERLOADBRACKETSLEFTSIDE", obj, nullptr, n, args);
    } else {
      res = KWO_Gettmp();
      KWO_OverloadCallMethod("_OVERLOADBRACKETSRIGHTSIDE", obj, res, n, args);
    }
  }
  for (int i = k - 1; i >= 0; i--) {
    // Range vectors were made for this call and are deleted in any case. Plain subscripts came
    // from the stack and are released only when this call takes the operands.
    if (flags[i]) KWO_Deltmp(vals[i]);
    else if (consumed) free_if_tmp(vals[i]);
  }
  KWO_Deltmp(ir);
  if (value) free_if_tmp(value);
  return res;
}

}  // extern "C"
