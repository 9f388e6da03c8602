// The binary operator driver: result type, operand conversion, shape, reuse of
// an operand's array, and the hand-over of the element loop to the kernels.
#include "operators/ops_internal.h"
#include "operators/kernels_internal.h"

using namespace kwo_ops;

namespace {

struct Operand {
  KWO_VARIABLE *var;   // cell in use (may be a converted temporary)
  int own_type;        // type before conversion
  int eff_type;        // type of the data handed to the kernel
  bool array;
  const void *data;
  KWO_ALLTYPES local;  // converted scalar
};

// Converts an array operand to type c, in place when it may, otherwise into a new
// temporary array that replaces it (the old one freed when a temporary).
void convert_array(Operand &op, int c, const void *params) {
  KWO_VARIABLE *v = op.var;
  KWO_ARRAY *arr = v->value.arr;
  int t = v->type;
  if (is_tmp(v) && tsize(t) >= tsize(c) && t != TYP_STRING && !(arr->flags & (KWO_A_NO_GUARD | KWO_A_SHM))) {
    KWO_ConvertRunThreaded(arr->data, arr->data, arr->n_elts, t, c, KWO_CONVERT_NORMAL, params);
    arr->elt_len = tsize(c);
    arr->arr_len = arr->n_elts * arr->elt_len;
    // The trailing guard word follows the (now shorter) data.
    if (!(arr->flags & KWO_A_NO_GUARD)) {
      const uint64_t guard = KWO_ARRAY_GUARD_WORD;
      std::memcpy(arr->data + ((arr->arr_len + 7) & ~(KWO_MEMINT)7), &guard, sizeof guard);
    }
    v->type = (UCHAR)c;
    v->flags &= (UCHAR)~VAR_BOOLEAN;
  } else {
    KWO_VARIABLE *nv = KWO_Gettmp();
    nv->type = (UCHAR)c;
    KWO_ARRAY *na = KWO_MakeArray(arr->n_dim, arr->dim, nv, tsize(c));
    if (c == TYP_STRING) std::memset(na->data, 0, (size_t)na->arr_len);
    KWO_ConvertRunThreaded(arr->data, na->data, arr->n_elts, t, c, KWO_CONVERT_NORMAL, params);
    if (c == TYP_STRING) nv->flags |= VAR_DYNAMIC;
    // The original operand is freed with the others when the driver ends.
    op.var = nv;
  }
  op.data = op.var->value.arr->data;
}

void prepare(Operand &op, int conv, const void *params) {
  KWO_VARIABLE *v = op.var;
  if (op.array) {
    if (conv) convert_array(op, conv, params);
    else op.data = v->value.arr->data;
    op.eff_type = conv ? conv : op.own_type;
  } else {
    if (conv) {
      std::memset(&op.local, 0, sizeof op.local);
      KWO_ConvertRun(&v->value, &op.local, 1, v->type, conv, KWO_CONVERT_NORMAL);
      op.data = &op.local;
      op.eff_type = conv;
    } else {
      op.data = &v->value;
      op.eff_type = op.own_type;
    }
  }
}

// A converted scalar string holds text of its own.
void release_local(Operand &op) {
  if (!op.array && op.data == &op.local && op.eff_type == TYP_STRING) KWO_StrDelete(&op.local.str, 1);
}

bool can_take(KWO_VARIABLE *v, bool array, bool allowed, KWO_MEMINT elt, KWO_MEMINT n) {
  if (!array || (v->flags & (VAR_FILE | VAR_STRUCT))) return false;
  if (v->flags & VAR_CONSTANT) return false;
  if (!(is_tmp(v) || allowed)) return false;
  if (!(v->flags & VAR_DYNAMIC)) return false;
  KWO_ARRAY *a = v->value.arr;
  return a->elt_len == elt && a->n_elts == n && !(a->flags & (KWO_A_NO_GUARD | KWO_A_SHM));
}

KWO_VARIABLE *apply(const void *params, const UCHAR *result_tbl, const UCHAR *slot_tbl, const UCHAR *lconv_tbl,
                    const UCHAR *rconv_tbl, const KWO_SYSRTN_GENERIC *kernels, KWO_VARIABLE *left,
                    KWO_VARIABLE *right, int reuse) {
  int lt = left->type, rt = right->type;
  bool larr = not_scalar(left), rarr = not_scalar(right);

  // Objects whose class overloads operators go to their methods.
  if (kernels != k_land_tbl && kernels != k_lor_tbl &&
      ((lt == TYP_OBJREF && KWO_ObjHasOverloads(left)) || (rt == TYP_OBJREF && KWO_ObjHasOverloads(right)))) {
    KWO_VARIABLE *r = KWO_Gettmp();
    int p = KWO_BINOP_PAIR(TYP_OBJREF, TYP_OBJREF);
    KWO_BINOP_KERNEL entry =
        reinterpret_cast<KWO_BINOP_KERNEL>(slot_tbl ? kernels[slot_tbl[p]] : kernels[p]);
    entry(left, right, r, 0, 0, 0, 0, 0);
    free_if_tmp(left);
    if (right != left) free_if_tmp(right);
    return r;
  }

  if (lt == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(left, MSG_LONGJMP);
  if (rt == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(right, MSG_LONGJMP);
  if (left->flags & (VAR_FILE | VAR_STRUCT)) KWO_VarEnsureSimple(left);
  if (right->flags & (VAR_FILE | VAR_STRUCT)) KWO_VarEnsureSimple(right);

  int p = KWO_BINOP_PAIR(lt, rt);
  int restype = result_tbl[p];
  KWO_BINOP_KERNEL kernel = reinterpret_cast<KWO_BINOP_KERNEL>(slot_tbl ? kernels[slot_tbl[p]] : kernels[p]);
  if (!kernel || restype == TYP_UNDEFINED) {
    // No common type (a structure never gets here): refuse as the conversion would.
    KWO_VarEnsureSimple(left);
    KWO_VarEnsureSimple(right);
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_BinOpApply() - no kernel for operand types");
  }
  int lc = lconv_tbl[p], rc = rconv_tbl[p];
  // A refused operation fails before any operand is converted, except that a
  // value that cannot become a heap reference is reported as such.
  bool to_ref = lc == TYP_POINTER || lc == TYP_OBJREF || rc == TYP_POINTER || rc == TYP_OBJREF;
  if (!to_ref && KWO_OpIsRefusalKernel(reinterpret_cast<KWO_SYSRTN_GENERIC>(kernel)))
    kernel(&left->value, &right->value, nullptr, 1, 0, 0, lt, rt);

  Operand L{left, lt, lt, larr, nullptr, {}};
  Operand R{right, rt, rt, rarr, nullptr, {}};

  if (!larr && !rarr) {
    prepare(L, lc, params);
    prepare(R, rc, params);
    KWO_VARIABLE *res = KWO_Gettmp();
    std::memset(&res->value, 0, sizeof res->value);
    res->type = (UCHAR)restype;
    if (restype == TYP_STRING) res->flags |= VAR_DYNAMIC;
    kernel(L.data, R.data, &res->value, 1, 0, 0, lt, rt);
    release_local(L);
    release_local(R);
    free_if_tmp(left);
    if (right != left) free_if_tmp(right);
    return res;
  }

  prepare(L, lc, params);
  prepare(R, rc, params);

  // Shape: the shorter array operand; the left one on a tie.
  Operand *shape;
  if (L.array && R.array)
    shape = (R.var->value.arr->n_elts < L.var->value.arr->n_elts) ? &R : &L;
  else
    shape = L.array ? &L : &R;
  KWO_ARRAY *sa = shape->var->value.arr;
  KWO_MEMINT count = sa->n_elts;
  KWO_MEMINT rsize = tsize(restype);

  KWO_VARIABLE *res = KWO_Gettmp();
  res->type = (UCHAR)restype;
  Operand *donor = nullptr;
  // Taking an operand's POINTER or OBJREF array would overwrite the heap
  // references it holds without releasing them: such results, like STRING
  // ones, get an array of their own.
  if (restype != TYP_STRING && restype != TYP_POINTER && restype != TYP_OBJREF) {
    if (can_take(R.var, R.array, (reuse & 2) != 0, rsize, count)) donor = &R;
    else if (can_take(L.var, L.array, (reuse & 1) != 0, rsize, count)) donor = &L;
  }
  void *rdata;
  if (donor) {
    KWO_ARRAY *a = donor->var->value.arr;
    if (a != sa) {
      a->n_dim = sa->n_dim;
      std::memcpy(a->dim, sa->dim, sizeof a->dim);
    }
    res->value.arr = a;
    res->flags |= VAR_ARRAY | VAR_DYNAMIC;
    donor->var->flags &= (UCHAR)~(VAR_ARRAY | VAR_DYNAMIC);
    // The donor cell keeps nothing; leave it a harmless scalar.
    std::memset(&donor->var->value, 0, sizeof donor->var->value);
    rdata = a->data;
  } else {
    KWO_ARRAY *a = KWO_MakeArray(sa->n_dim, sa->dim, res, rsize);
    if (restype == TYP_STRING) {
      std::memset(a->data, 0, (size_t)a->arr_len);
      res->flags |= VAR_DYNAMIC;
    }
    rdata = a->data;
  }

  // A compound assignment writes into its variable's own array: that work is
  // never left half done by a user interrupt.
  const bool named_donor = donor && !is_tmp(donor->var);
  run_binary(kernel, L.eff_type, lt, L.data, R.eff_type, rt, R.data, restype, rdata, count, L.array ? 1 : 0,
             R.array ? 1 : 0, params, !named_donor);
  release_local(L);
  release_local(R);
  // Converted operands and temporaries are consumed.
  if (L.var != left) free_if_tmp(L.var);
  if (R.var != right) free_if_tmp(R.var);
  free_if_tmp(left);
  if (right != left) free_if_tmp(right);
  return res;
}

}  // namespace

extern "C" {

KWO_VARIABLE *KWO_BinOpApply(const void *params, const KWO_OPREC *oprec, const KWO_SYSRTN_GENERIC *kernels,
                             KWO_VARIABLE *left, KWO_VARIABLE *right, int reuse) {
  return apply(params, oprec->result_type, oprec->kernel_slot, oprec->left_conv, oprec->right_conv, kernels, left,
               right, reuse);
}

KWO_VARIABLE *KWO_BinOpApplyPower(const void *params, const KWO_POWREC *powrec, const KWO_SYSRTN_GENERIC *kernels,
                                  KWO_VARIABLE *left, KWO_VARIABLE *right, int reuse) {
  return apply(params, powrec->result_type, nullptr, powrec->left_conv, powrec->right_conv, kernels, left, right,
               reuse);
}

KWO_VARIABLE *KWO_BinOpCall(const void *params, const KWO_OPREC *oprec, const KWO_SYSRTN_GENERIC *kernels,
                            KWO_VARIABLE *left, KWO_VARIABLE *right) {
  KWO_VARIABLE *ops[2] = {left, right};
  for (int i = 0; i < 2; i++) {
    if (!is_tmp(ops[i])) continue;
    if (i == 1 && right == left) {
      ops[1] = ops[0];
      continue;
    }
    // Move the value into a fresh temporary; the caller's cell stays a scalar INT.
    KWO_VARIABLE *fresh = KWO_Gettmp();
    fresh->type = ops[i]->type;
    fresh->flags = ops[i]->flags;
    fresh->flags2 = 0;
    fresh->value = ops[i]->value;
    ops[i]->type = TYP_INT;
    ops[i]->flags = VAR_TEMPORARY;
    std::memset(&ops[i]->value, 0, sizeof ops[i]->value);
    ops[i] = fresh;
  }
  return KWO_BinOpApply(params, oprec, kernels, ops[0], ops[1], 0);
}

}  // extern "C"
