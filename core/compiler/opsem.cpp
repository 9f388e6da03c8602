// Run-time actions of the instructions that need more than a few lines:
// operators, truth tests, subscripted fetch and store, FOR and FOREACH
// loops, CASE tests, increments, dereference and reference chains.
#include "compiler/interp_int.h"
#include "objects/collection_direct.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kwo_op {

KWO_VARIABLE g_undef_cell{};

void free_if_temp(KWO_VARIABLE *v) {
  if (v) free_temp_fast(v);
}

namespace {

UCHAR *elem_data(KWO_VARIABLE *v) {
  return (v->flags & VAR_NOT_SCALAR) ? v->value.arr->data : reinterpret_cast<UCHAR *>(&v->value);
}

// Address of element off: an array's own element length steps, since a
// structure's element is as long as its definition, not a type size.
UCHAR *element_address(KWO_VARIABLE *v, int64_t off) {
  if (v->flags & VAR_NOT_SCALAR) return v->value.arr->data + off * (int64_t)v->value.arr->elt_len;
  return reinterpret_cast<UCHAR *>(&v->value) + off * (int64_t)KWO_TypeSizeFunc(v->type);
}

// The single element a truth test looks at; refuses longer arrays.
UCHAR *truth_element(KWO_VARIABLE *v) {
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  if (v->flags & VAR_STRUCT) KWO_VarTypeError(v, 1 << TYP_STRUCT, 0, 0, 0);
  if (v->flags & VAR_ARRAY) {
    if (v->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
    return v->value.arr->data;
  }
  return reinterpret_cast<UCHAR *>(&v->value);
}

bool truth(KWO_VARIABLE *v, bool pred) {
  if (v->flags & VAR_NULL) return false;
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  UCHAR *d = truth_element(v);
  KWO_ALLTYPES x;
  std::memcpy(&x, d, (size_t)KWO_TypeSizeFunc(v->type));
  switch (v->type) {
    case TYP_BYTE: return pred ? x.c != 0 : (x.c & 1);
    case TYP_INT: return pred ? x.i != 0 : (x.i & 1);
    case TYP_UINT: return pred ? x.ui != 0 : (x.ui & 1);
    case TYP_LONG: return pred ? x.l != 0 : (x.l & 1);
    case TYP_ULONG: return pred ? x.ul != 0 : (x.ul & 1);
    case TYP_LONG64: return pred ? x.l64 != 0 : (x.l64 & 1);
    case TYP_ULONG64: return pred ? x.ul64 != 0 : (x.ul64 & 1);
    case TYP_FLOAT: return x.f != 0 || std::isnan(x.f);
    case TYP_DOUBLE: return x.d != 0 || std::isnan(x.d);
    case TYP_COMPLEX: return x.cmp.r != 0 || x.cmp.i != 0 || std::isnan(x.cmp.r) || std::isnan(x.cmp.i);
    case TYP_DCOMPLEX: return x.dcmp.r != 0 || x.dcmp.i != 0 || std::isnan(x.dcmp.r) || std::isnan(x.dcmp.i);
    case TYP_STRING: return x.str.slen != 0;
    case TYP_POINTER: case TYP_OBJREF: return KWO_VarIsTrue(v, 3) != 0;
    default: KWO_VarTypeError(v, 1 << v->type, 0, 0, 0); return false;
  }
}

bool is_null_value(KWO_VARIABLE *v) {
  if (v->flags & VAR_NULL) return true;
  if (v->type == TYP_UNDEFINED) return true;
  if ((v->type == TYP_POINTER || v->type == TYP_OBJREF) && !(v->flags & VAR_NOT_SCALAR))
    return v->value.hvid == 0 || KWO_HeapVarHashFind(v->value.hvid) == nullptr;
  return false;
}

// Reads an index from a scalar as KWO_MEMINTScalar does: floating values
// truncated, NaN and overflow -2^63 (out of range, never element 0), and a
// ULONG64 by its bit pattern (so its maximum is -1, the last element).
int64_t index_value(KWO_VARIABLE *s) {
  UCHAR *d = (s->flags & VAR_ARRAY) ? s->value.arr->data : reinterpret_cast<UCHAR *>(&s->value);
  KWO_ALLTYPES x;
  std::memcpy(&x, d, (size_t)KWO_TypeSizeFunc(s->type));
  auto trunc = [](double v) -> int64_t {
    if (std::isnan(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18) return INT64_MIN;
    return (int64_t)v;
  };
  switch (s->type) {
    case TYP_BYTE: return x.c;
    case TYP_INT: return x.i;
    case TYP_UINT: return x.ui;
    case TYP_LONG: return x.l;
    case TYP_ULONG: return x.ul;
    case TYP_LONG64: return x.l64;
    case TYP_ULONG64: return (int64_t)x.ul64;
    case TYP_FLOAT: return trunc(x.f);
    case TYP_DOUBLE: return trunc(x.d);
    case TYP_COMPLEX: return trunc(x.cmp.r);
    case TYP_DCOMPLEX: return trunc(x.dcmp.r);
    case TYP_STRING: return KWO_Long64Scalar(s);
    default: KWO_VarTypeError(s, 1 << s->type, 0, 0, 0); return 0;
  }
}

bool subs_simple(KWO_VARIABLE **first, int k, int32_t mask, bool *any_null) {
  *any_null = false;
  if (mask != 0) return false;
  for (int i = 0; i < k; i++) {
    KWO_VARIABLE *s = first[i];
    if (s->flags & VAR_NULL) { *any_null = true; continue; }
    if (s->flags & (VAR_ARRAY | VAR_STRUCT | VAR_FILE)) return false;
    if (s->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(s, MSG_LONGJMP);
  }
  return true;
}

// Element offset of scalar subscripts; raises the range error.
int64_t element_offset(KWO_VARIABLE *var, KWO_VARIABLE **first, int k) {
  int64_t n_elts = 1;
  int n_dim = 0;
  const KWO_MEMINT *dims = nullptr;
  if (var->flags & VAR_NOT_SCALAR) {
    n_elts = var->value.arr->n_elts;
    n_dim = var->value.arr->n_dim;
    dims = var->value.arr->dim;
  }
  if (k > 1 && k > (n_dim > 0 ? n_dim : 1)) {
    // Extra trailing subscripts must be 0 (dimension 1).
  }
  int64_t off = 0, stride = 1;
  for (int i = 0; i < k; i++) {
    int64_t bound = k == 1 ? n_elts : (i < n_dim ? dims[i] : 1);
    int64_t ix = index_value(first[i]);
    if (ix < 0 && ix >= -bound) ix += bound;
    if (ix < 0 || ix >= bound) {
      std::string vn = KWO_VarName(var);
      KWO_Message(KWO_M_BADARRSUB, MSG_LONGJMP, vn.c_str(), KWO_VarName(first[i]));
    }
    off += ix * stride;
    stride *= bound;
  }
  return off;
}

KWO_VARIABLE *null_temp() { return KWO_GettmpNULL(); }

void pop_subs(KWO_VARIABLE **first, int n) {
  for (int i = 0; i < n; i++) {
    bool seen = false;
    for (int j = 0; j < i; j++) seen |= first[j] == first[i];
    if (!seen) free_if_temp(first[i]);
  }
}

// The range extraction and the gather free a temporary variable when they
// answer a result; *consumed says so.
KWO_VARIABLE *fetch_general(KWO_VARIABLE *var, KWO_VARIABLE **top, int k, int32_t mask, bool *consumed) {
  if (KWO_SubscriptHasArray(k, mask, top) == 0 || (mask != 0)) {
    bool has_arr = false;
    for (int i = 0; i < KWO_SubscriptOperandCount(k, mask); i++)
      if (top[-i]->flags & VAR_ARRAY) has_arr = true;
    if (!has_arr) {
      KWO_ARRAY *arr;
      UCHAR *data;
      if (var->flags & VAR_NOT_SCALAR) {
        arr = var->value.arr;
        data = arr->data;
      } else {
        arr = KWO_SubscriptScalarDesc(var, k);
        data = reinterpret_cast<UCHAR *>(&var->value);
      }
      KWO_VARIABLE *r = KWO_SubscriptExtractRange(var, arr, data, k, mask, top, nullptr);
      if (r) {
        *consumed = true;
        return r;
      }
    }
  }
  if (k == 1 && mask == 0 && (top[0]->flags & VAR_ARRAY)) {
    *consumed = true;
    return KWO_SubscriptByIndexArray(var, top[0], 1, 0);
  }
  KWO_VARIABLE *vec = KWO_SubscriptGeneral(var, top, k, mask, nullptr, 0);
  if (!vec) return null_temp();
  *consumed = true;
  return KWO_SubscriptByIndexArray(var, vec, 0, 1);
}

KWO_VARIABLE *fetch_element(KWO_VARIABLE *var, int64_t off, bool *consumed) {
  if (var->flags & VAR_STRUCT) {
    // A structure element is rebuilt as a scalar structure value.
    *consumed = true;
    return KWO_SubscriptByIndexArray(var, KWO_GettmpLong64(off), 0, 1);
  }
  KWO_VARIABLE *t = KWO_Gettmp();
  size_t sz = (size_t)KWO_TypeSizeFunc(var->type);
  UCHAR *d = element_address(var, off);
  t->type = var->type;
  t->flags = (UCHAR)(VAR_TEMPORARY | (var->flags & VAR_BOOLEAN));
  std::memcpy(&t->value, d, sz);
  if (var->type == TYP_STRING) {
    // The copy owns its text: freeing the temporary frees it.
    t->flags |= VAR_DYNAMIC;
    if (t->value.str.slen) KWO_StrDup(&t->value.str, 1);
  } else if (var->type == TYP_POINTER || var->type == TYP_OBJREF) {
    KWO_HeapIncrRefCount(&t->value.hvid, 1);
  }
  return t;
}

}  // namespace

bool truth_classic(KWO_VARIABLE *v) { return truth(v, false); }
bool truth_pred(KWO_VARIABLE *v) { return truth(v, true); }

KWO_VARIABLE *binop(int op, KWO_VARIABLE *l, KWO_VARIABLE *r, int reuse) {
  if (op == OP_MATMUL || op == OP_MATMUL2) {
    return KWO_OpMatrixMultiply(l, r, op == OP_MATMUL2 ? 1 : 0);
  }
  bool ovl = KWO_ObjHasOverloads(l) || KWO_ObjHasOverloads(r);
  if (!ovl && (op == OP_EQ || op == OP_NE) && ((l->flags & VAR_NULL) || (r->flags & VAR_NULL))) {
    int tl = is_null_value(l) ? 0 : l->type;
    int tr = is_null_value(r) ? 0 : r->type;
    bool eq = tl == tr;
    free_if_temp(l);
    if (r != l) free_if_temp(r);
    return KWO_GettmpByte((op == OP_EQ) == eq ? 1 : 0);
  }
  if (!ovl) {
    // Undefined operands, !NULL included, are refused by every other operator.
    if (l->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(l, MSG_LONGJMP);
    if (r->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(r, MSG_LONGJMP);
  }
  int k;
  const KWO_OPREC *rec = &KWO_OpRecArith;
  switch (op) {
    case OP_ADD: k = KWO_OPK_PLUS; break;
    case OP_SUB: k = KWO_OPK_MINUS; break;
    case OP_MUL: k = KWO_OPK_MUL; break;
    case OP_DIV: k = KWO_OPK_DIV; break;
    case OP_MIN: k = KWO_OPK_MIN; break;
    case OP_MAX: k = KWO_OPK_MAX; break;
    case OP_MOD: k = KWO_OPK_MOD; break;
    case OP_AND: k = KWO_OPK_AND; break;
    case OP_OR: k = KWO_OPK_OR; break;
    case OP_XOR: k = KWO_OPK_XOR; break;
    case OP_EQ: k = KWO_OPK_EQ; rec = &KWO_OpRecCompare; break;
    case OP_NE: k = KWO_OPK_NE; rec = &KWO_OpRecCompare; break;
    case OP_LE: k = KWO_OPK_LE; rec = &KWO_OpRecCompare; break;
    case OP_LT: k = KWO_OPK_LT; rec = &KWO_OpRecCompare; break;
    case OP_GE: k = KWO_OPK_GE; rec = &KWO_OpRecCompare; break;
    case OP_GT: k = KWO_OPK_GT; rec = &KWO_OpRecCompare; break;
    case OP_POW:
      return KWO_BinOpApplyPower(nullptr, &KWO_PowRec, KWO_OpKernelDir[KWO_OPK_POWER], l, r, reuse);
    default:
      KWO_Message(KWO_M_BADOPCOD, MSG_LONGJMP, (unsigned)op, 0u);
      return nullptr;
  }
  return KWO_BinOpApply(nullptr, rec, KWO_OpKernelDir[k], l, r, reuse);
}

KWO_VARIABLE *unop(int op, KWO_VARIABLE *v) {
  KWO_VARIABLE *argv[1] = {v};
  if (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL)) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  switch (op) {
    case OP_NEG: return KWO_UnaryOpApply(1, argv, nullptr, nullptr, &KWO_UnOpRecSame, KWO_OpKernelDir[KWO_OPK_NEG]);
    case OP_NOT: return KWO_UnaryOpApply(1, argv, nullptr, nullptr, &KWO_UnOpRecNot, KWO_OpKernelDir[KWO_OPK_NOT]);
    default: return KWO_UnaryOpApply(1, argv, nullptr, nullptr, &KWO_UnOpRecLogical, KWO_OpKernelDir[KWO_OPK_LNOT]);
  }
}

KWO_VARIABLE *sysvar_cell(UCHAR *pc, int flag_off, int ptr_off) {
  void *slot = kwo_code_ptr(pc, ptr_off);
  UCHAR pending = pc[flag_off];
  if (pending) {
    KWO_InterpResolveSysvar(&pending, &slot, 1);
    kwo_code_set_ptr(pc, ptr_off, slot);
    pc[flag_off] = pending;
  }
  return &static_cast<KWO_SYSVAR *>(slot)->variable;
}

UCHAR *subscript_fetch(UCHAR *pc, KWO_VARIABLE **&sp, KWO_VARIABLE *svcell, bool keep) {
  bool sys = svcell != nullptr;
  int pop = pc[1];
  int k = sys ? pc[3] : pc[2];
  int32_t mask = kwo_code_i32(pc, 4);
  int n = KWO_SubscriptOperandCount(k, mask);
  int len = sys ? 16 : 8;
  KWO_VARIABLE *var = sys ? svcell : sp[0];
  int above = (sys ? 0 : 1) + (keep ? 1 : 0);  // entries above the subscript operands
  KWO_VARIABLE **top = sp - above;
  KWO_VARIABLE **first = top - n + 1;
  if (sys && !(var->flags & VAR_NOT_SCALAR)) KWO_MessageVarError(KWO_M_NOTARRAY, var, MSG_LONGJMP);
  KWO_VARIABLE *result;
  bool consumed = false;
  if (var->flags & VAR_FILE) {
    if (mask & 0x7 << (3 * (k - 1))) KWO_Message(KWO_M_BAD_FILE_SUBS, MSG_LONGJMP, KWO_VarName(var));
    KWO_VARIABLE *recv = KWO_AssocRead(var, KWO_Long64Scalar(first[0]));
    if (k > 1) {
      bool rc = false;
      result = fetch_general(recv, top, k - 1, mask, &rc);
      if (!rc) free_if_temp(recv);
    } else {
      result = recv;
    }
  } else if (var->type == TYP_UNDEFINED && !(var->flags & VAR_NOT_SCALAR)) {
    KWO_MessageVE_UNDEFVAR(var, MSG_LONGJMP);
    return pc;
  } else if (var->type == TYP_OBJREF && !(var->flags & VAR_NOT_SCALAR) && k == 1 && mask == 0 &&
             kwo_coll::direct_fetch(var, first[0], &result)) {
    // A collection element read on the native store.
  } else if (!(var->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(var)) {
    result = KWO_OverloadBracketsCall(var, k, mask, top, nullptr, nullptr);
  } else {
    bool any_null;
    if (subs_simple(first, k, mask, &any_null) &&
        !(var->flags & VAR_STRUCT) && var->type != TYP_STRUCT) {
      result = any_null ? null_temp() : fetch_element(var, element_offset(var, first, k), &consumed);
    } else {
      result = fetch_general(var, top, k, mask, &consumed);
    }
  }
  bool var_temp = !sys && !consumed && result != var && (var->flags & VAR_TEMPORARY);
  if (pop) {
    KWO_VARIABLE *between = keep ? sp[-1] : nullptr;
    pop_subs(first, n);
    sp = first - 1;
    if (keep) *++sp = between;
    if (!sys) {
      *++sp = result;
    } else {
      *++sp = result;
    }
  } else {
    if (sys) *++sp = result;
    else sp[0] = result;
  }
  if (var_temp) KWO_Deltmp(var);
  return pc + len;
}

namespace {

// A record of a file variable that a store or an increment changes in
// part: the first subscript is the record number; the record is read, the
// change made to it by the subscripts that follow, and written back.
struct FileRecord {
  KWO_VARIABLE *file = nullptr, *data = nullptr;
  KWO_LONG64 number = 0;
  // Reads the record number from the first subscript. With whole set and no
  // other subscript, answers false (the record is used whole); otherwise
  // reads the record and drops the first subscript from the list.
  bool open(KWO_VARIABLE *var, KWO_VARIABLE **&first, int &k, int32_t &mask, bool whole) {
    if (mask & (0x7 << (3 * (k - 1)))) KWO_Message(KWO_M_BAD_FILE_SUBS, MSG_LONGJMP, KWO_VarName(var));
    number = KWO_Long64Scalar(first[0]);
    if (whole && k == 1) return false;
    file = var;
    data = KWO_AssocRead(var, number);
    first++;
    k--;
    mask &= (1 << (3 * k)) - 1;
    return true;
  }
  void write_back() {
    if (!data) return;
    KWO_AssocWrite(file, number, data);
    KWO_Deltmp(data);
    data = nullptr;
  }
};

}  // namespace

UCHAR *subscript_store(UCHAR *pc, KWO_VARIABLE **&sp, KWO_VARIABLE *svcell) {
  bool sys = svcell != nullptr;
  int pop = pc[1];
  int k = sys ? pc[3] : pc[2];
  int32_t mask = kwo_code_i32(pc, 4);
  int n = KWO_SubscriptOperandCount(k, mask);
  int len = sys ? 16 : 8;
  KWO_VARIABLE *target = sys ? svcell : sp[0];
  KWO_VARIABLE *value = sys ? sp[0] : sp[-1];
  KWO_VARIABLE **top = sys ? sp - 1 : sp - 2;
  KWO_VARIABLE **first = top - n + 1;
  if (!sys && (target->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_MessageVE_NOEXPR(target, MSG_LONGJMP);
  if (sys && !(target->flags & VAR_NOT_SCALAR)) KWO_MessageVarError(KWO_M_NOTARRAY, target, MSG_LONGJMP);
  // A read-only system variable refuses element stores as it refuses whole ones.
  if (sys && (target->flags & VAR_CONSTANT)) KWO_Message(KWO_M_SYSV_NOWRT, MSG_LONGJMP, KWO_VarName(target));
  // The value is consumed by every path below.
  sp = top;
  KWO_VARIABLE **operands = first;
  FileRecord rec;
  if ((target->flags & VAR_FILE) && rec.open(target, first, k, mask, k == 1)) {
    // Elements of a record: stored into the record read, written back below.
    target = rec.data;
  }
  if (target->flags & VAR_FILE) {
    KWO_AssocWrite(target, rec.number, value);
    free_if_temp(value);
  } else if (target->type == TYP_OBJREF && !(target->flags & VAR_NOT_SCALAR) && k == 1 && mask == 0 &&
             kwo_coll::direct_store(target, first[0], value, pop != 0)) {
    // A collection element stored on the native store.
  } else if (!(target->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(target)) {
    KWO_OverloadBracketsCall(target, k, mask, top, nullptr, value);
  } else if (target->type == TYP_UNDEFINED && !(target->flags & VAR_NOT_SCALAR)) {
    KWO_MessageVE_UNDEFVAR(target, MSG_LONGJMP);
  } else {
    bool any_null;
    if (subs_simple(first, k, mask, &any_null)) {
      if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
      if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
      if (!any_null) {
        int64_t off = element_offset(target, first, k);
        UCHAR *dst = element_address(target, off);
        if (value->flags & VAR_ARRAY) {
          KWO_MEMINT pos[8] = {0};
          int64_t rem = off;
          for (int i = 0; i < k && i < 8; i++) {
            int64_t d = (target->flags & VAR_NOT_SCALAR) && i < target->value.arr->n_dim
                            ? (k == 1 ? target->value.arr->n_elts : target->value.arr->dim[i])
                            : 1;
            pos[i] = d ? rem % d : 0;
            rem = d ? rem / d : 0;
          }
          KWO_ArrayInsertAt(target, value, pos, k, dst);
        } else if (target->flags & VAR_STRUCT) {
          KWO_StructAssignElement(value, target, dst, elem_data(value));
        } else if (target->type == TYP_STRING) {
          auto *s = reinterpret_cast<KWO_STRING *>(dst);
          KWO_StrDelete(s, 1);
          std::memset(s, 0, sizeof *s);
          KWO_ConvertRun(elem_data(value), s, 1, value->type, TYP_STRING, KWO_CONVERT_NORMAL);
          if (value->type == TYP_STRING && s->slen && !(s->stype & KWO_STRING_DYNAMIC)) KWO_StrDup(s, 1);
        } else if (target->flags & VAR_BOOLEAN) {
          UCHAR b = (UCHAR)(KWO_VarIsTrue(value, 3 | KWO_TRUE_NONZERO) ? 1 : 0);
          *dst = b;
        } else if (target->type == TYP_POINTER || target->type == TYP_OBJREF) {
          KWO_HVID old;
          std::memcpy(&old, dst, sizeof old);
          KWO_ConvertRun(elem_data(value), dst, 1, value->type, target->type, KWO_CONVERT_NORMAL);
          KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(dst), 1);
          KWO_HeapDecrRefCount(&old, 1);
        } else {
          KWO_ConvertRun(elem_data(value), dst, 1, value->type, target->type, KWO_CONVERT_NORMAL);
        }
      }
      free_if_temp(value);
    } else if (k == 1 && mask == 0 && (first[0]->flags & VAR_ARRAY) && !(KWO_FrameCurrent->routine &&
                                                                       (KWO_FrameCurrent->routine->flags & 0x2000))) {
      KWO_SubscriptStoreByIndexArray(target, first[0], value, 1);
    } else {
      KWO_VARIABLE *vec = KWO_SubscriptGeneral(target, top, k, mask, nullptr, 0);
      if (vec) {
        KWO_SubscriptStoreByIndexArray(target, vec, value, 0);
        free_if_temp(vec);
      } else {
        free_if_temp(value);
      }
    }
  }
  rec.write_back();
  if (pop) {
    pop_subs(operands, n);
    sp = operands - 1;
  }
  return pc + len;
}

UCHAR *subscript_incdec(UCHAR *pc, KWO_VARIABLE **&sp, int increment) {
  int pop = pc[1];
  int k = pc[2];
  int32_t mask = kwo_code_i32(pc, 4);
  int n = KWO_SubscriptOperandCount(k, mask);
  KWO_VARIABLE *var = sp[0];
  KWO_VARIABLE **top = sp - 1;
  KWO_VARIABLE **first = top - n + 1;
  if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(var, MSG_LONGJMP);
  if (var->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(var, MSG_LONGJMP);
  sp = top;
  KWO_VARIABLE **operands = first;
  FileRecord rec;
  if (var->flags & VAR_FILE) {
    rec.open(var, first, k, mask, false);
    var = rec.data;
  }
  if (rec.data && k == 0) {
    KWO_VarIncDec(var, nullptr, increment);
  } else if (!(var->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(var)) {
    KWO_VARIABLE *cur = KWO_OverloadBracketsCall(var, k, mask, top, nullptr, nullptr);
    KWO_VarIncDec(cur, nullptr, increment);
    KWO_OverloadBracketsCall(var, k, mask, top, nullptr, cur);
  } else {
    KWO_VarIncDecCheck(var, increment);
    bool any_null;
    if (subs_simple(first, k, mask, &any_null)) {
      if (!any_null) {
        KWO_VarIncrementData(var->type, element_address(var, element_offset(var, first, k)), 1, increment);
      }
    } else if (k == 1 && mask == 0 && (first[0]->flags & VAR_ARRAY) && !(KWO_FrameCurrent->routine->flags & 0x2000)) {
      KWO_VarIncDecSubscripted(var, first[0], 1, increment);
    } else {
      KWO_VARIABLE *vec = KWO_SubscriptGeneral(var, top, k, mask, nullptr, 0);
      if (vec) {
        KWO_VarIncDecSubscripted(var, vec, 0, increment);
        free_if_temp(vec);
      }
    }
  }
  rec.write_back();
  if (pop) {
    pop_subs(operands, n);
    sp = operands - 1;
  }
  return pc + 8;
}

void incdec(KWO_VARIABLE *v, int increment) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if ((v->flags & VAR_NOT_SCALAR) || v->type == TYP_OBJREF) {
    KWO_VarIncDec(v, nullptr, increment);
    return;
  }
  switch (v->type) {
    case TYP_BYTE: case TYP_INT: case TYP_UINT: case TYP_LONG: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
    case TYP_FLOAT: case TYP_DOUBLE: case TYP_COMPLEX: case TYP_DCOMPLEX:
      KWO_VarIncrementData(v->type, &v->value, 1, increment);
      break;
    default:
      KWO_VarTypeError(v, 1 << v->type, 0, 0, 0);
  }
}

KWO_VARIABLE *deref(KWO_VARIABLE *p) {
  if (p->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(p, MSG_LONGJMP);
  if (p->type != TYP_POINTER) KWO_MessageVE_REQPTR(p, MSG_LONGJMP);
  KWO_HEAPVAR *hv = p->value.hvid ? KWO_HeapVarHashFind(p->value.hvid) : nullptr;
  if (!hv) {
    if (p->value.hvid == 0) KWO_Message(KWO_M_PTR_NULL, MSG_LONGJMP, KWO_VarName(p));
    KWO_Message(KWO_M_PTR_BAD, MSG_LONGJMP, KWO_VarName(p));
  }
  KWO_VARIABLE *r = &hv->value;
  // The cell stays on the operand stack while the statement goes on; code
  // it calls may free the pointer (the record is then kept, see the heap).
  hv->flags |= KWO_HV_DEREFERENCED;
  if (p->flags & VAR_TEMPORARY) {
    if (hv->refcount <= 1 && !(hv->flags & 0x60) && KWO_HeapRefCount_IsEnabled()) {
      KWO_VARIABLE *t = KWO_Gettmp();
      *t = hv->value;
      t->flags |= VAR_TEMPORARY;
      hv->value.type = TYP_UNDEFINED;
      hv->value.flags = 0;
      r = t;
    }
    KWO_Deltmp(p);
  }
  return r;
}

}  // namespace kwo_op
