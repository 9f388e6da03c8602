// Subscript lists: ranges copied straight into a result, and index vectors of
// element (or byte) offsets for the gather and scatter drivers.
#include "operators/ops_internal.h"
#include "operators/subsidx.h"

using namespace kwo_ops;

namespace {

// Turns a subscript list on the operand stack into either a finished copy or a vector of offsets.
// A mask packs one 3-bit code per subscript, and this table says how many operands each code
// takes, -1 marking codes that are refused. Both entry points decode the mask into Range records,
// count negative bounds from the end, check them and then lay out the dimensions with the first
// varying fastest. The copying one returns null, with nothing released, when it meets an index
// array, which leaves the operands for the offset-building one.
const int kOps[8] = {1, 0, 2, 1, 3, 2, -1, -1};

// A zero mask means k plain subscripts of one operand each. For k = 2 and mask 17 (codes 2 and 1)
// the sum is 2 + 0 = 2.
int operand_count(int k, int mask) {
  if (mask == 0) return k;
  int n = 0;
  for (int i = 0; i < k; i++) {
    int c = (mask >> (3 * i)) & 7;
    n += kOps[c] < 0 ? 0 : kOps[c];
  }
  return n;
}

// The first subscript sits in the highest field: with k = 2 and mask 17, i = 0 shifts by 3 and
// gives 2, i = 1 gives 1.
int code_of(int mask, int k, int i) { return (mask >> (3 * (k - 1 - i))) & 7; }

// Shared by all scalars: what KWO_SubscriptScalarDesc returns holds only until its next call.
KWO_ARRAY g_scalar_desc;

// Bound of subscript i.
// The extent of dimension i when k subscripts are given: all elements for
// one subscript; a dimension past the value's own is 1, whatever the
// descriptor holds there.
KWO_MEMINT bound(const KWO_ARRAY *arr, int k, int i) {
  if (k == 1) return arr->n_elts;
  return i < arr->n_dim ? arr->dim[i] : 1;
}

// Both bounds are inclusive and lo is where the walk starts, so lo is the larger one under a
// negative stride. The count is set once the bounds have passed legal, or from the element count
// for an index array.
struct Range {
  KWO_MEMINT lo, hi, stride, count;
  KWO_VARIABLE *index;  // index-array operand (general form), or null
  KWO_VARIABLE *scalar; // scalar index operand (for messages)
  int code;
};

// A negative bound counts from the end when it reaches no further back than
// the first element (n >= 0, so -n never overflows while -lo could).
void adjust(Range &r, KWO_MEMINT n) {
  // With n = 10, -3 becomes 7, while -11 stays negative and is then turned down by legal.
  if (r.lo < 0 && r.lo >= -n) r.lo += n;
  if (r.hi < 0 && r.hi >= -n) r.hi += n;
}
bool legal(const Range &r, KWO_MEMINT n) {
  if (r.stride > 0) return 0 <= r.lo && r.lo <= r.hi && r.hi < n;
  return 0 <= r.hi && r.hi <= r.lo && r.lo < n;
}

// Zero has to stop here, as the element count is later found by dividing by the stride.
KWO_MEMINT read_stride(KWO_VARIABLE *op, KWO_VARIABLE *var) {
  KWO_MEMINT s = KWO_MEMINTScalar(op);
  if (s == 0) KWO_Message(KWO_M_ILLGL_STRIDE, MSG_LONGJMP, KWO_VarName(var));
  return s;
}

// Reads the operands of subscript i (code c) starting at ops[pos] in source order.
void read_range(Range &r, int c, KWO_VARIABLE **ops, KWO_MEMINT n, KWO_VARIABLE *var, const char *mask_err) {
  r.stride = 1;
  r.index = nullptr;
  r.scalar = nullptr;
  r.code = c;
  switch (c) {
    case 0:
      r.scalar = ops[0];
      r.lo = r.hi = KWO_MEMINTScalar(ops[0]);
      break;
    case 1: r.lo = 0; r.hi = n - 1; break;
    case 2: r.lo = KWO_MEMINTScalar(ops[0]); r.hi = KWO_MEMINTScalar(ops[1]); break;
    case 3: r.lo = KWO_MEMINTScalar(ops[0]); r.hi = n - 1; break;
    case 4:
      r.stride = read_stride(ops[2], var);
      r.hi = KWO_MEMINTScalar(ops[1]);
      r.lo = KWO_MEMINTScalar(ops[0]);
      break;
    case 5:
      r.stride = read_stride(ops[1], var);
      r.lo = KWO_MEMINTScalar(ops[0]);
      // The end is the last element even for a negative stride, so with n = 10, 9:*:-1 selects one
      // element and 5:*:-1 fails in legal.
      r.hi = n - 1;
      break;
    default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, mask_err);
  }
}

void free_ops(KWO_VARIABLE **first, int nops, KWO_VARIABLE *keep = nullptr) {
  for (int j = 0; j < nops; j++)
    if (first[j] != keep) free_if_tmp(first[j]);
}

bool any_null(KWO_VARIABLE **first, int nops) {
  for (int j = 0; j < nops; j++)
    if (first[j]->flags & VAR_NULL) return true;
  return false;
}

KWO_ARRAY *desc_of(KWO_VARIABLE *var, int k) {
  if (var->flags & VAR_NOT_SCALAR) return var->value.arr;
  return KWO_SubscriptScalarDesc(var, k);
}

}  // namespace

extern "C" {

KWO_ARRAY *KWO_SubscriptScalarDesc(KWO_VARIABLE *var, int n_dim) {
  KWO_ARRAY *a = &g_scalar_desc;
  a->elt_len = tsize(var->type);
  a->n_elts = 1;
  a->arr_len = a->elt_len;
  a->data = reinterpret_cast<UCHAR *>(&var->value);
  a->n_dim = (UCHAR)(n_dim < 1 ? 1 : (n_dim > 8 ? 8 : n_dim));
  a->flags = 0;
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) a->dim[i] = 1;
  return a;
}

int KWO_SubscriptStrict(void) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f || !f->routine) return 0;
  return (f->routine->flags & KWO_PROBLK_STRICTARRSUBS) ? 1 : 0;
}

int KWO_SubscriptHasArray(int k, KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top) {
  if (mask != 0) return 1;
  for (int j = 0; j < k; j++)
    if (top[-j]->flags & VAR_ARRAY) return 1;
  return 0;
}

// On success or a null operand, var is released if temporary, and so are the operands when
// consumed is given. A null return for an index array releases nothing and leaves consumed unset.
KWO_VARIABLE *KWO_SubscriptExtractRange(KWO_VARIABLE *var, KWO_ARRAY *arr, UCHAR *data, int k,
                                        KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top, int *consumed) {
  int nops = operand_count(k, mask);
  KWO_VARIABLE **first = top - (nops - 1);
  if (any_null(first, nops)) {
    if (consumed) {
      *consumed = nops;
      free_ops(first, nops);
    }
    free_if_tmp(var);
    KWO_VARIABLE *r = KWO_GettmpNULL();
    return r;
  }
  Range rg[KWO_MAX_ARRAY_DIM];
  // Last subscript first, popping its operands from the top.
  KWO_VARIABLE **sp = top + 1;
  for (int i = k - 1; i >= 0; i--) {
    int c = code_of(mask, k, i);
    int cnt = (c < 6) ? kOps[c] : 0;
    sp -= cnt;
    if (c == 0 && (sp[0]->flags & VAR_ARRAY)) return nullptr;
    read_range(rg[i], c, sp, bound(arr, k, i), var, "KWO_SubscriptExtractRange() - Bad subscript mask");
  }
  for (int i = k - 1; i >= 0; i--) {
    KWO_MEMINT n = bound(arr, k, i);
    adjust(rg[i], n);
    if (!legal(rg[i], n)) {
      if (rg[i].code == 0) KWO_Message(KWO_M_BADARRSUB, MSG_LONGJMP, KWO_VarName(var), KWO_VarName(rg[i].scalar));
      KWO_Message(KWO_M_ILLGL_RANGE, MSG_LONGJMP, KWO_VarName(var));
    }
    // For 2:9:3 this is 7 / 3 + 1 = 3 (elements 2, 5, 8); for 9:2:-3 it is -7 / -3 + 1 = 3 (9, 6,
    // 3).
    rg[i].count = (rg[i].hi - rg[i].lo) / rg[i].stride + 1;
  }
  // The operands are released only now because the message above can still name the scalar index.
  if (consumed) {
    *consumed = nops;
    free_ops(first, nops);
  }

  KWO_MEMINT counts[KWO_MAX_ARRAY_DIM];
  KWO_MEMINT step[KWO_MAX_ARRAY_DIM];
  KWO_MEMINT elt = arr->elt_len;
  KWO_MEMINT start = 0, span = elt;
  // Here span is the byte distance between neighbours in dimension i. For 4-byte elements,
  // dimensions 10 by 5 and [2:6:2, 1:3], the steps are 8 and 40 and start is 8 + 40 = 48, so the
  // runs begin at bytes 48, 88 and 128.
  for (int i = 0; i < k; i++) {
    counts[i] = rg[i].count;
    step[i] = span * rg[i].stride;
    start += rg[i].lo * span;
    span *= bound(arr, k, i);
  }
  KWO_VARIABLE *res = nullptr;
  UCHAR *out;
  KWO_STRUCTDEF *sdef = nullptr;
  if (var->type == TYP_STRUCT) {
    sdef = var->value.s.sdef;
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(sdef, k, counts, &res, 0));
  } else {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(var->type, k, counts, 1, &res));
  }
  if (var->type == TYP_BYTE && (var->flags & VAR_BOOLEAN)) res->flags |= VAR_BOOLEAN;

  // Odometer over dimensions 1..k-1; runs of the first dimension.
  KWO_MEMINT idx[KWO_MAX_ARRAY_DIM] = {0};
  UCHAR *dst = out;
  KWO_MEMINT total = 1;
  for (int i = 1; i < k; i++) total *= counts[i];
  for (KWO_MEMINT run = 0; run < total; run++) {
    KWO_MEMINT off = start;
    for (int i = 1; i < k; i++) off += idx[i] * step[i];
    const UCHAR *src = data + off;
    if (rg[0].stride == 1) {
      std::memcpy(dst, src, (size_t)(counts[0] * elt));
      dst += counts[0] * elt;
    } else {
      for (KWO_MEMINT j = 0; j < counts[0]; j++) {
        std::memcpy(dst, src + j * step[0], (size_t)elt);
        dst += elt;
      }
    }
    // The carry stops at the first dimension that has not run out: with counts 3 and 2 beyond the
    // first, (2, 0) is followed by (0, 1).
    for (int i = 1; i < k; i++) {
      if (++idx[i] < counts[i]) break;
      idx[i] = 0;
    }
  }
  KWO_MEMINT nres = res->value.arr->n_elts;
  own_refs(var->type, sdef, out, nres);
  if (var->type == TYP_STRING) res->flags |= VAR_DYNAMIC;
  // A temporary var may hold the bytes just copied, so it goes last.
  free_if_tmp(var);
  return res;
}

// Index arrays in all subscripts are paired element by element; any other mix gives the product of
// the selections. Returns LONG64 offsets, or null when the per-dimension form finds a null
// operand. var itself is not released here.
KWO_VARIABLE *KWO_SubscriptGeneral(KWO_VARIABLE *var, KWO_VARIABLE **top, int k, KWO_SUBSCRIPT_MASK mask,
                                   int *consumed, int byte_offsets) {
  int nops = operand_count(k, mask);
  KWO_VARIABLE **first = top - (nops - 1);
  KWO_ARRAY *arr = desc_of(var, k);
  KWO_MEMINT elt = arr->elt_len;
  int strict = KWO_SubscriptStrict();

  if (mask == 0) {
    for (int j = 0; j < k; j++)
      if (first[j]->flags & (VAR_FILE | VAR_STRUCT))
        KWO_Message(KWO_M_NO_STRUC_FILE, MSG_LONGJMP, KWO_VarName(first[j]));
    bool all_arrays = true;
    for (int j = 0; j < k; j++)
      if (!(first[j]->flags & VAR_ARRAY)) all_arrays = false;
    if (all_arrays) {
      if (consumed) *consumed = k;
      KWO_MEMINT cnt = first[0]->value.arr->n_elts;
      for (int j = 1; j < k; j++)
        if (first[j]->value.arr->n_elts != cnt) KWO_Message(KWO_M_BAD_ARRAY_SUBS, MSG_LONGJMP, KWO_VarName(var));
      KWO_VARIABLE *conv[KWO_MAX_ARRAY_DIM];
      for (int j = 0; j < k; j++) {
        conv[j] = first[j];
        // Other types must be converted, since clip_elt reads a type it does not know as index 0.
        if (!index_type_ok(first[j]->type)) conv[j] = KWO_VarTypeConvert(first[j], TYP_LONG64);
      }
      KWO_VARIABLE *vec;
      KWO_LONG64 *out;
      bool reused = false;
      // The first index vector can become the result because each out[j] is written only after
      // element j of every vector has been read.
      if (consumed && conv[0]->type == TYP_LONG64 && is_tmp(conv[0]) && (conv[0]->flags & VAR_DYNAMIC)) {
        vec = conv[0];
        out = reinterpret_cast<KWO_LONG64 *>(vec->value.arr->data);
        reused = true;
      } else {
        KWO_ARRAY *a0 = first[0]->value.arr;
        out = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempArray(TYP_LONG64, a0->n_dim, a0->dim, 1, &vec));
      }
      KWO_MEMINT steps[KWO_MAX_ARRAY_DIM], s = byte_offsets ? elt : 1;
      for (int i = 0; i < k; i++) {
        steps[i] = s;
        s *= bound(arr, k, i);
      }
      for (KWO_MEMINT j = 0; j < cnt; j++) {
        KWO_MEMINT sum = 0;
        for (int i = 0; i < k; i++) {
          // With n = 10, an index of 12 reads as 9 and -3 as 0, unless strict subscripting refuses
          // them.
          Clip c = clip_elt(conv[i]->value.arr->data, conv[i]->type, j, bound(arr, k, i));
          if (c.clipped && strict) KWO_Message(KWO_M_ILLGL_ARRSUBS, MSG_LONGJMP, KWO_VarName(var));
          sum += steps[i] * c.v;
        }
        out[j] = sum;
      }
      for (int j = 0; j < k; j++)
        if (conv[j] != first[j] && conv[j] != vec) KWO_Deltmp(conv[j]);
      if (consumed) {
        for (int j = 0; j < k; j++)
          if (!(reused && j == 0 && conv[0] == first[0])) free_if_tmp(first[j]);
      }
      return vec;
    }
  }

  // Per-dimension form.
  if (consumed) *consumed = nops;
  if (any_null(first, nops)) {
    if (consumed) free_ops(first, nops);
    return nullptr;
  }
  Range rg[KWO_MAX_ARRAY_DIM];
  KWO_VARIABLE **sp = first;
  for (int i = 0; i < k; i++) {
    int c = mask ? code_of(mask, k, i) : 0;
    int cnt = (c < 6) ? kOps[c] : 0;
    KWO_MEMINT n = bound(arr, k, i);
    if (c == 0 && (sp[0]->flags & VAR_ARRAY)) {
      rg[i] = Range{0, 0, 1, sp[0]->value.arr->n_elts, sp[0], nullptr, 0};
    } else {
      read_range(rg[i], c, sp, n, var, "KWO_SubscriptGeneral() - Bad subscript mask");
      // From here on rg[i].scalar may point to a released operand, so the range message below
      // names only var. Index arrays are kept until their dimension is laid out.
      if (consumed)
        for (int j = 0; j < cnt; j++) free_if_tmp(sp[j]);
    }
    sp += cnt;
  }
  KWO_MEMINT counts[KWO_MAX_ARRAY_DIM];
  for (int i = 0; i < k; i++) {
    if (!rg[i].index) {
      KWO_MEMINT n = bound(arr, k, i);
      adjust(rg[i], n);
      if (!legal(rg[i], n)) KWO_Message(KWO_M_ILLGL_RANGE, MSG_LONGJMP, KWO_VarName(var));
      rg[i].count = (rg[i].hi - rg[i].lo) / rg[i].stride + 1;
    }
    counts[i] = rg[i].count;
  }
  KWO_VARIABLE *vec;
  KWO_LONG64 *out = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempArray(TYP_LONG64, k, counts, 1, &vec));
  out[0] = 0;
  KWO_MEMINT m = 1, s = byte_offsets ? elt : 1;
  for (int d = 0; d < k; d++) {
    KWO_MEMINT n = bound(arr, k, d);
    KWO_VARIABLE *ix = rg[d].index, *conv = nullptr;
    if (ix) {
      conv = ix;
      if (!index_type_ok(ix->type)) conv = KWO_VarTypeConvert(ix, TYP_LONG64);
    }
    // The first m offsets are the pattern that each block copies, so block 0, which overwrites
    // them, must come last. With extent 10, selections {1, 2} and {0, 1, 2} first give 1, 2; then
    // 21, 22 and 11, 12 are written behind them, and 1, 2 stay in front.
    for (KWO_MEMINT c = counts[d] - 1; c >= 0; c--) {
      KWO_MEMINT sel;
      if (ix) {
        Clip cl = clip_elt(conv->value.arr->data, conv->type, c, n);
        if (cl.clipped && strict) KWO_Message(KWO_M_ILLGL_ARRSUBS, MSG_LONGJMP, KWO_VarName(var));
        sel = cl.v;
      } else {
        sel = rg[d].lo + c * rg[d].stride;
      }
      KWO_MEMINT add = s * sel;
      KWO_LONG64 *blk = out + c * m;
      for (KWO_MEMINT e = 0; e < m; e++) blk[e] = out[e] + add;
    }
    if (conv && conv != ix) KWO_Deltmp(conv);
    if (ix && consumed) free_if_tmp(ix);
    m *= counts[d];
    // Offsets grow by the full extent of the dimension, whereas m grows by the number selected.
    s *= n;
  }
  return vec;
}

}  // extern "C"
