// The inline scalar operators shared by the interpreter loop and the decoded
// form, and the stores of their results into plain variables. Not exported.
#pragma once
#include "compiler/hot_inline.h"
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "compiler/interp_int.h"

namespace kwo_interp {

// Each file of the loop has its own copy of these helpers, so that each
// inlines them as the loop did when it was one file.
namespace {

// ---- Inline scalar operators ----
// Two plain numeric scalars are combined here without the operator machinery;
// the results are those of the operator kernels (wrapping integers, IEEE
// floats, comparisons as BYTE 0 or 1). Everything else answers false and goes
// the general way.

// Types the inline path computes in: the signed integer kinds, BYTE, FLOAT
// and DOUBLE (unsigned and complex types take the general way).
inline bool inline_type(int t) {
  return t == TYP_LONG || t == TYP_LONG64 || t == TYP_INT || t == TYP_DOUBLE || t == TYP_FLOAT || t == TYP_BYTE;
}

inline bool plain_scalar(const KWO_VARIABLE *v) {
  return !(v->flags & (VAR_NOT_SCALAR | VAR_NULL)) && inline_type(v->type);
}

// Value of a plain scalar converted to computation type c (a widening, exact
// or rounded as the conversion routine rounds a single element).
template <class T>
inline T scalar_as(const KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_BYTE: return (T)v->value.c;
    case TYP_INT: return (T)v->value.i;
    case TYP_LONG: return (T)v->value.l;
    case TYP_LONG64: return (T)v->value.l64;
    case TYP_FLOAT: return (T)v->value.f;
    default: return (T)v->value.d;
  }
}

template <class T>
inline T wrap_op(int op, T x, T y) {
  using U = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;
  switch (op) {
    case OP_ADD: return (T)((U)x + (U)y);
    case OP_SUB: return (T)((U)x - (U)y);
    default: return (T)((U)x * (U)y);
  }
}

inline bool cmp_op(int op, auto x, auto y) {
  switch (op) {
    case OP_EQ: return x == y;
    case OP_NE: return x != y;
    case OP_LE: return x <= y;
    case OP_LT: return x < y;
    case OP_GE: return x >= y;
    default: return x > y;
  }
}

// Computes l op r into *out (type *out_type); false when the operands or the
// operator are not for the inline path.
bool scalar_binop(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r, KWO_ALLTYPES *out, int *out_type) {
  bool cmp;
  const KWO_OPREC *rec;
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: cmp = false; rec = &KWO_OpRecArith; break;
    case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT: cmp = true; rec = &KWO_OpRecCompare; break;
    default: return false;
  }
  if (!plain_scalar(l) || !plain_scalar(r)) return false;
  int lt = l->type, rt = r->type;
  int p = KWO_BINOP_PAIR(lt, rt);
  int lc = rec->left_conv[p] ? rec->left_conv[p] : lt;
  int rc = rec->right_conv[p] ? rec->right_conv[p] : rt;
  if (lc != rc || !inline_type(lc)) return false;
  int res = rec->result_type[p];
  if (res != (cmp ? TYP_BYTE : lc)) return false;
  if (rec->kernel_slot && rec->kernel_slot[p] != lc) return false;
  // Integer division keeps its own rules (division by zero): general way.
  if (op == OP_DIV && lc != TYP_FLOAT && lc != TYP_DOUBLE) return false;
  std::memset(out, 0, sizeof *out);
  *out_type = res;
  switch (lc) {
    case TYP_LONG: {
      int32_t x = scalar_as<int32_t>(l), y = scalar_as<int32_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->l = wrap_op<int32_t>(op, x, y);
      return true;
    }
    case TYP_LONG64: {
      int64_t x = scalar_as<int64_t>(l), y = scalar_as<int64_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->l64 = wrap_op<int64_t>(op, x, y);
      return true;
    }
    case TYP_INT: {
      int16_t x = scalar_as<int16_t>(l), y = scalar_as<int16_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->i = wrap_op<int16_t>(op, x, y);
      return true;
    }
    case TYP_BYTE: {
      uint8_t x = scalar_as<uint8_t>(l), y = scalar_as<uint8_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->c = wrap_op<uint8_t>(op, x, y);
      return true;
    }
    case TYP_FLOAT: {
      // Only exact widenings reach FLOAT: BYTE, INT and FLOAT operands.
      if ((lt != TYP_FLOAT && lt != TYP_INT && lt != TYP_BYTE) || (rt != TYP_FLOAT && rt != TYP_INT && rt != TYP_BYTE))
        return false;
      float x = scalar_as<float>(l), y = scalar_as<float>(r);
      if (cmp) { out->c = cmp_op(op, x, y); return true; }
      switch (op) {
        case OP_ADD: out->f = x + y; break;
        case OP_SUB: out->f = x - y; break;
        case OP_MUL: out->f = x * y; break;
        default: out->f = x / y; break;
      }
      return true;
    }
    default: {
      // DOUBLE: LONG64 operands would round; general way for them.
      if (lt == TYP_LONG64 || rt == TYP_LONG64) return false;
      double x = scalar_as<double>(l), y = scalar_as<double>(r);
      if (cmp) { out->c = cmp_op(op, x, y); return true; }
      switch (op) {
        case OP_ADD: out->d = x + y; break;
        case OP_SUB: out->d = x - y; break;
        case OP_MUL: out->d = x * y; break;
        default: out->d = x / y; break;
      }
      return true;
    }
  }
}

// An inline result: the first eight bytes of the value (the other eight are
// zero) and its type.
struct Quick {
  uint64_t bits;
  int type;
};

// The value of a signed integer scalar of type T widened to 64 bits.
template <class T>
inline int64_t int_value_of(const KWO_VARIABLE *v) {
  T x;
  std::memcpy(&x, &v->value, sizeof x);
  return x;
}

// The operands of two INT, LONG or LONG64 scalars widened to 64 bits and the
// type they compute in, the wider of the two (the narrower widens exactly, as
// the operator tables promote them); false for any other operands.
KWO_HOT bool int_operands(const KWO_VARIABLE *l, const KWO_VARIABLE *r, int64_t *x,
                                                        int64_t *y, int *type) {
  if ((l->flags | r->flags) & (VAR_NOT_SCALAR | VAR_NULL)) return false;
  int pair = l->type * 16 + r->type;
  if (pair == TYP_LONG * 16 + TYP_LONG) {  // the commonest pairs, before the jump table
    *x = int_value_of<KWO_LONG>(l);
    *y = int_value_of<KWO_LONG>(r);
    *type = TYP_LONG;
    return true;
  }
  if (pair == TYP_LONG * 16 + TYP_INT) {  // a LONG and a small integer constant
    *x = int_value_of<KWO_LONG>(l);
    *y = int_value_of<KWO_INT>(r);
    *type = TYP_LONG;
    return true;
  }
  switch (pair) {
#define KWO_INT_PAIR(lt, LT, rt, RT, wt)  \
  case lt * 16 + rt:                      \
    *x = int_value_of<LT>(l);             \
    *y = int_value_of<RT>(r);             \
    *type = wt;                           \
    return true;
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_LONG, KWO_LONG, TYP_LONG)
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_INT, KWO_INT, TYP_INT)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_LONG64, KWO_LONG64, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_INT, KWO_INT, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_LONG, KWO_LONG, TYP_LONG64)
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_LONG64, KWO_LONG64, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG, KWO_LONG, TYP_LONG64, KWO_LONG64, TYP_LONG64)
#undef KWO_INT_PAIR
    default: return false;
  }
}

// The bits of a value of an integer type computed in 64 bits: the low
// bytes of the type's width (wrapping as the kernels do).
inline uint64_t int_bits_of(int type, int64_t v) {
  return type == TYP_LONG ? (uint32_t)(uint64_t)v : type == TYP_INT ? (uint16_t)(uint64_t)v : (uint64_t)v;
}

// scalar_binop with the frequent cases first: two signed integer scalars are
// computed here (a comparison gives BYTE 0 or 1), and everything else
// (integer division included) takes the table-driven way.
KWO_HOT bool scalar_binop_fast(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r,
                                                              Quick *q) {
  int64_t x, y;
  int t;
  if (int_operands(l, r, &x, &y, &t)) {
    switch (op) {
      case OP_ADD: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_ADD, x, y)); q->type = t; return true;
      case OP_SUB: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_SUB, x, y)); q->type = t; return true;
      case OP_MUL: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_MUL, x, y)); q->type = t; return true;
      case OP_EQ: q->bits = x == y; q->type = TYP_BYTE; return true;
      case OP_NE: q->bits = x != y; q->type = TYP_BYTE; return true;
      case OP_LE: q->bits = x <= y; q->type = TYP_BYTE; return true;
      case OP_LT: q->bits = x < y; q->type = TYP_BYTE; return true;
      case OP_GE: q->bits = x >= y; q->type = TYP_BYTE; return true;
      case OP_GT: q->bits = x > y; q->type = TYP_BYTE; return true;
      default: break;
    }
  }
  KWO_ALLTYPES val;
  int vt;
  if (!scalar_binop(op, l, r, &val, &vt)) return false;
  // Only the field of the type is read: the result was written as a cleared
  // union plus that field, and reading it whole would wait for the two
  // stores to merge.
  q->type = vt;
  switch (vt) {
    case TYP_BYTE: q->bits = val.c; break;
    case TYP_INT: q->bits = (uint16_t)val.i; break;
    case TYP_LONG: q->bits = (uint32_t)val.l; break;
    case TYP_FLOAT: {
      uint32_t b;
      std::memcpy(&b, &val.f, sizeof b);
      q->bits = b;
      break;
    }
    default: std::memcpy(&q->bits, &val, sizeof q->bits); break;  // LONG64, DOUBLE
  }
  return true;
}

// Stores an inline result in v's value and type.
inline void store_scalar(KWO_VARIABLE *v, const Quick &q) {
  uint64_t w[2] = {q.bits, 0};
  std::memcpy(&v->value, w, sizeof w);
  v->type = (UCHAR)q.type;
}

inline void free_temp(KWO_VARIABLE *v) { kwo_op::free_temp_fast(v); }

// A named cell an inline result may be stored into directly: no constant,
// temporary, array, structure, file, dynamic or heap value.
inline bool plain_target(const KWO_VARIABLE *v) {
  // (The four types as bits of one mask: types are below 32.)
  constexpr uint32_t owning = 1u << TYP_STRING | 1u << TYP_POINTER | 1u << TYP_OBJREF | 1u << TYP_STRUCT;
  static_assert(TYP_STRING < 32 && TYP_POINTER < 32 && TYP_OBJREF < 32 && TYP_STRUCT < 32, "type bits");
  return (v->flags & ~VAR_BOOLEAN) == 0 && v->type < 32 && !((owning >> v->type) & 1);
}

// A numeric type whose scalar value is held in the cell alone.
inline bool plain_number(int t) {
  return t != TYP_UNDEFINED && t != TYP_STRING && t != TYP_POINTER && t != TYP_OBJREF && t != TYP_STRUCT;
}

// x = l op r for two plain variables of one type, LONG, LONG64 or DOUBLE,
// added, subtracted or multiplied (DOUBLE also divided), into a plain target
// x: stored at once, as the general way would. False for everything else.
KWO_HOT bool same_type_arith(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r,
                                                            KWO_VARIABLE *x) {
  if ((l->flags | r->flags) != 0 || l->type != r->type) return false;
  switch (l->type) {
    case TYP_LONG: {
      if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return false;
      int32_t v = wrap_op<int32_t>(op, l->value.l, r->value.l);
      std::memset(&x->value, 0, sizeof x->value);
      x->value.l = v;
      break;
    }
    case TYP_LONG64: {
      if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return false;
      int64_t v = wrap_op<int64_t>(op, l->value.l64, r->value.l64);
      std::memset(&x->value, 0, sizeof x->value);
      x->value.l64 = v;
      break;
    }
    case TYP_DOUBLE: {
      double a = l->value.d, b = r->value.d, v;
      switch (op) {
        case OP_ADD: v = a + b; break;
        case OP_SUB: v = a - b; break;
        case OP_MUL: v = a * b; break;
        case OP_DIV: v = a / b; break;
        default: return false;
      }
      std::memset(&x->value, 0, sizeof x->value);
      x->value.d = v;
      break;
    }
    default: return false;
  }
  x->type = l->type;
  x->flags = 0;
  x->flags2 = 0;
  return true;
}

// The value of an inline operator that replaces its operands lv and rv: a
// left operand that is a temporary holding a plain number (the inline path
// took it) becomes the result in place, as freeing it and taking a cell would
// hand back the same kind of cell.
inline KWO_VARIABLE *quick_result(KWO_VARIABLE *lv, KWO_VARIABLE *rv, const Quick &q) {
  KWO_VARIABLE *t;
  if ((lv->flags & ~VAR_BOOLEAN) == VAR_TEMPORARY) {
    if (rv != lv) free_temp(rv);
    t = lv;
    t->flags = VAR_TEMPORARY;
    t->flags2 = 0;
  } else {
    free_temp(lv);
    if (rv != lv) free_temp(rv);
    t = kwo_temp::gettmp();
  }
  store_scalar(t, q);
  return t;
}

// x = value for a numeric scalar temporary and a plain variable x: the value
// moves in. False (nothing done) for every other assignment.
inline bool assign_quick(KWO_VARIABLE *value, KWO_VARIABLE *target) {
  if ((value->flags & ~VAR_BOOLEAN) != VAR_TEMPORARY || !plain_number(value->type) || !plain_target(target))
    return false;
  *target = *value;
  target->flags2 = 0;
  target->flags = value->flags & VAR_BOOLEAN;
  kwo_temp::freetmp(value);
  return true;
}

}  // namespace
}  // namespace kwo_interp
