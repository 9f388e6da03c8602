// The bracket constructor: joining values along a dimension.
#include <vector>
#include "operators/ops_internal.h"

using namespace kwo_ops;

// Joins n values into one new temporary along the zero-based dimension level, in two passes. The
// first settles the result type and shape and notes how many elements each value adds per round;
// the second copies those runs in turn until the result is full. Type and shape errors leave
// through MSG_LONGJMP in the first pass, before the result exists. The values passed in are not
// freed here.
extern "C" KWO_VARIABLE *KWO_ArrayConcatenate(int n, KWO_VARIABLE **values, int level) {
  if (level > 7) KWO_Message(KWO_M_RESTOOMANYDIMS, MSG_LONGJMP);
  if (level < 0) level = 0;
  // Bookkeeping for up to 64 values lives on the stack.
  KWO_VARIABLE *local_vals[64];
  KWO_MEMINT local_chunk[64], local_pos[64];
  std::vector<KWO_VARIABLE *> big_vals;
  std::vector<KWO_MEMINT> big_chunk, big_pos;
  KWO_VARIABLE **vals = local_vals;
  KWO_MEMINT *chunk = local_chunk, *pos = local_pos;
  if (n > 64) {
    big_vals.resize((size_t)n);
    big_chunk.resize((size_t)n);
    big_pos.resize((size_t)n);
    vals = big_vals.data();
    chunk = big_chunk.data();
    pos = big_pos.data();
  }
  int m = 0;
  for (int i = 0; i < n; i++)
    if (!(values[i]->flags & VAR_NULL)) vals[m++] = values[i];
  // Null values add nothing and were dropped above; when no other value is left, which includes n
  // = 0, the result is null too.
  if (m == 0) return KWO_GettmpNULL();

  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  for (int d = 0; d < KWO_MAX_ARRAY_DIM; d++) dims[d] = 1;
  // The result has at least level + 1 dimensions even when the values have fewer: two scalars
  // joined at level 1 give 1 by 2.
  int ndim = level + 1;
  int rtype = 0;
  bool boolean = true;
  KWO_STRUCTDEF *sdef = nullptr;
  KWO_MEMINT P = 1;
  for (int i = 0; i < m; i++) {
    KWO_VARIABLE *v = vals[i];
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    // Result type: the later value is the left operand of the fold.
    if (i == 0) {
      rtype = v->type;
    } else if (v->type == TYP_STRUCT || rtype == TYP_STRUCT) {
      rtype = TYP_STRUCT;
    } else {
      rtype = KWO_BinOpResultType[KWO_BINOP_PAIR(v->type, rtype)];
    }
    // One value that is not a flagged BYTE is enough to lose the boolean mark on the result.
    if (!(v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN))) boolean = false;
    if (i == 0) {
      if (v->type == TYP_STRUCT) sdef = v->value.s.sdef;
    } else if (sdef) {
      if (v->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(v, MSG_LONGJMP);
      KWO_STRUCTDEF *d = v->value.s.sdef;
      if (d != sdef && !KWO_StructDefsMatch(d, sdef))
        KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(vals[0]), KWO_VarName(v));
    } else if (v->type == TYP_STRUCT) {
      KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
    }
    bool arr = (v->flags & VAR_NOT_SCALAR) != 0;
    if (i == 0) {
      if (arr) {
        KWO_ARRAY *a = v->value.arr;
        for (int d = 0; d < KWO_MAX_ARRAY_DIM; d++) dims[d] = a->dim[d];
        if (a->n_dim > ndim) ndim = a->n_dim;
        // P is the number of elements below level, so P * dim[level] elements of a value lie
        // together in storage. Later arrays reuse this P, since their lower dimensions must equal
        // these.
        for (int d = 0; d < level; d++) P *= a->dim[d];
        dims[level] = a->dim[level];
        chunk[i] = P * a->dim[level];
      } else {
        dims[level] = 1;
        chunk[i] = 1;
      }
    } else if (arr) {
      KWO_ARRAY *a = v->value.arr;
      int top = ndim > a->n_dim ? ndim : a->n_dim;
      for (int d = 0; d < top; d++) {
        KWO_MEMINT sz = a->dim[d];
        if (d == level) dims[d] += sz;
        else if (sz != dims[d]) KWO_Message(KWO_M_CONARGMIS, MSG_LONGJMP, KWO_VarName(v));
      }
      if (a->n_dim > ndim) ndim = a->n_dim;
      chunk[i] = P * a->dim[level];
    } else {
      // A scalar adds a single element, so it fits only while every dimension other than level is
      // still 1.
      for (int d = 0; d < KWO_MAX_ARRAY_DIM; d++)
        if (d != level && dims[d] != 1) KWO_Message(KWO_M_CONARGMIS, MSG_LONGJMP, KWO_VarName(v));
      dims[level] += 1;
      chunk[i] = 1;
    }
    pos[i] = 0;
  }

  KWO_VARIABLE *res = nullptr;
  UCHAR *out;
  KWO_MEMINT relt;
  if (rtype == TYP_STRUCT) {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(sdef, ndim, dims, &res, 0));
    relt = sdef->length;
  } else {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(rtype, ndim, dims, 1, &res));
    relt = tsize(rtype);
  }
  if (boolean) res->flags |= VAR_BOOLEAN;
  if (rtype == TYP_STRING) res->flags |= VAR_DYNAMIC;

  KWO_MEMINT R = 1;
  for (int d = level + 1; d < KWO_MAX_ARRAY_DIM; d++) R *= dims[d];
  UCHAR *dst = out;
  // Example at level 0 with a 2 by 3 and a 1 by 3 array: the chunks are 2 and 1, dims becomes 3 by
  // 3 and R is 3, so each round takes 2 elements from the first and 1 from the second, and pos
  // remembers where each value goes on.
  for (KWO_MEMINT rep = 0; rep < R; rep++) {
    for (int i = 0; i < m; i++) {
      KWO_VARIABLE *v = vals[i];
      Data sd = var_data(v);
      const UCHAR *src = sd.data + pos[i] * sd.elt;
      KWO_MEMINT c = chunk[i];
      if (rtype == TYP_STRUCT) {
        std::memcpy(dst, src, (size_t)(c * relt));
        // The byte copy still shares heap references and strings with the source; these two calls
        // give the result its own.
        KWO_StructDataIncrRef(sdef, dst, c);
        KWO_StructDataDupStrings(sdef, dst, c);
      } else if (v->type == rtype) {
        std::memcpy(dst, src, (size_t)(c * relt));
        own_refs(rtype, nullptr, dst, c);
      } else {
        KWO_ConvertRunThreaded(src, dst, c, v->type, rtype, KWO_CONVERT_NORMAL, nullptr);
        if (rtype == TYP_POINTER || rtype == TYP_OBJREF) own_refs(rtype, nullptr, dst, c);
      }
      pos[i] += c;
      dst += c * relt;
    }
  }
  return res;
}
