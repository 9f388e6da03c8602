// The typed handlers of the decoded form's operators, made from one table of
// (operator, type): the types the handlers compute in, the operators each
// takes, and the value each computes, as the operator kernels compute it
// (integers wrap, a zero divisor keeps the dividend or gives 0 and raises
// the integer-divide bit, floats are IEEE). The loop's labels and the choice
// of a handler for the types an entry meets are made from the same lists.
// Not exported.
#pragma once
#include "compiler/hot_inline.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "compiler/interp_decoded.h"
#include "operators/cplx.h"
#include "operators/pow_elem.h"
#include "values/convert_cvt.h"

namespace kwo_ops {
void note_int_div_zero();
}

namespace kwo_decoded {

// The types with typed handlers: (type code, name, C type). The unsigned
// types compute in their own C types, so that division, MOD, the order and
// MIN/MAX are unsigned, as their kernels are.
#define KWO_DT_INTS(X)                                                                                    \
  X(TYP_BYTE, byte, uint8_t) X(TYP_INT, int, int16_t) X(TYP_UINT, uint, uint16_t) X(TYP_LONG, long, int32_t) \
  X(TYP_ULONG, ulong, uint32_t) X(TYP_LONG64, long64, int64_t) X(TYP_ULONG64, ulong64, uint64_t)
#define KWO_DT_FLOATS(X) X(TYP_FLOAT, float, float) X(TYP_DOUBLE, double, double)
#define KWO_DT_TYPES(X) KWO_DT_INTS(X) KWO_DT_FLOATS(X)
// The complex types, whose handlers are + - * / of two of one type (their
// kernels take a real operand another way).
#define KWO_DC_TYPES(X) X(TYP_COMPLEX, cf, KWO_COMPLEX) X(TYP_DCOMPLEX, cd, KWO_DCOMPLEX)

// The operators: those every typed type takes, then the bitwise ones the
// integers take (XOR) and those floats take too (AND, OR: by truth).
#define KWO_DT_ARITH(X) X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(MIN) X(MAX) X(AND) X(OR)
#define KWO_DT_CMP(X) X(EQ) X(NE) X(LE) X(LT) X(GE) X(GT)

// Handler numbers after the kinds (DKind): for each type, its arithmetic
// operators, XOR (integers only), its comparisons, and its compare-and-branch
// entries; then the FOR steps by type (without and with an increment).
enum TypedKind : uint16_t {
  T_BEFORE = K_BUILT - 1,
#define KWO_DT_KINDS(tc, n, T)                                                                                \
  T_ADD_##n, T_SUB_##n, T_MUL_##n, T_DIV_##n, T_MOD_##n, T_MIN_##n, T_MAX_##n, T_AND_##n, T_OR_##n, T_XOR_##n, \
      T_EQ_##n, T_NE_##n, T_LE_##n, T_LT_##n, T_GE_##n, T_GT_##n, J_EQ_##n, J_NE_##n, J_LE_##n, J_LT_##n,       \
      J_GE_##n, J_GT_##n, F_##n, FS_##n, P_POW_##n,
  KWO_DT_TYPES(KWO_DT_KINDS)
#undef KWO_DT_KINDS
#define KWO_DC_KINDS(tc, n, C) C_ADD_##n, C_SUB_##n, C_MUL_##n, C_DIV_##n,
  KWO_DC_TYPES(KWO_DC_KINDS)
#undef KWO_DC_KINDS
  // The subscript reads and stores of an array of each typed type.
#define KWO_DS_KINDS(tc, n, T) S_RD_##n, S_WR_##n,
  KWO_DT_TYPES(KWO_DS_KINDS)
#undef KWO_DS_KINDS
  // a[i]++ and a[i]-- as a statement, after its first run.
  S_INCDEC,
  // The reads of a structure's (or SELF's) scalar tag of each typed type.
#define KWO_DG_KINDS(tc, n, T) G_RD_##n,
  KWO_DT_TYPES(KWO_DG_KINDS)
#undef KWO_DG_KINDS
  // A chain's TAGREF_BEGIN and its TAG noted by the site record, after the
  // first run noted it so.
  G_NOTE,
  // The store that closes such a noted chain, after its first run.
  G_SET,
  T_KINDS
};

// The subscript read (store: the store) handler of an array of type t, or
// 0 when t has none.
int typed_subscript_kind(int t, bool store);
// The tag read handler of a scalar tag of type t, or 0 when t has none.
int typed_tag_kind(int t);

// The typed handler of a binary operator (opcode op) on two plain scalars
// of type t, or of its compare-and-branch entry (branch); 0 when t has none.
int typed_binop_kind(int op, int t, bool branch);
// The FOR step handler of a loop of type t (with an increment: step), or 0.
int typed_for_kind(int t, bool step);
// The typed handler of ^ for a base of type tl and an exponent of type tr,
// or 0. g_pow_exp[tl][tr] tells the handlers which pairs they take (the
// base stays as it is: the result's type) and the type the exponent
// reaches the element rule in, as the operator's tables convert it (0: no
// handler).
int typed_pow_kind(int tl, int tr);
extern uint8_t g_pow_exp[16][16];

// The type a binary operator computes in for two plain scalars of other
// types, when it converts both to one type with a typed handler and
// computes there as two of that type do: mixed_types()[op - OP_ADD][tl * 16
// + tr], 0 for the other pairs (made on the first call).
using MixedTable = uint8_t[OP_GT - OP_ADD + 1][256];
const MixedTable &mixed_types();
extern const MixedTable *g_mixed;


// ---- The values ----
template <class T>
using Wide = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;

template <int Op, class T>
KWO_HOT T int_arith(T x, T y) {
  using W = Wide<T>;
  if constexpr (Op == OP_ADD) return (T)((W)x + (W)y);
  else if constexpr (Op == OP_SUB) return (T)((W)x - (W)y);
  else if constexpr (Op == OP_MUL) return (T)((W)x * (W)y);
  else if constexpr (Op == OP_MIN) return (y < x) ? y : x;
  else if constexpr (Op == OP_MAX) return (x > y) ? x : y;
  else if constexpr (Op == OP_AND) return (T)(x & y);
  else if constexpr (Op == OP_OR) return (T)(x | y);
  else if constexpr (Op == OP_XOR) return (T)(x ^ y);
  else if constexpr (Op == OP_DIV || Op == OP_MOD) {
    if (__builtin_expect(y == 0, 0)) {
      kwo_ops::note_int_div_zero();
      return Op == OP_MOD ? (T)0 : x;
    }
    if constexpr (sizeof(T) < 4) {
      return Op == OP_MOD ? (T)((int32_t)x % (int32_t)y) : (T)((int32_t)x / (int32_t)y);
    } else if constexpr (std::is_signed_v<T>) {
      if (y == -1) return Op == OP_MOD ? (T)0 : (T)((W)0 - (W)x);
      return Op == OP_MOD ? (T)(x % y) : (T)(x / y);
    } else {
      return Op == OP_MOD ? (T)(x % y) : (T)(x / y);
    }
  } else {
    return x;  // (no such handler is chosen)
  }
}

template <int Op, class T>
KWO_HOT T float_arith(T x, T y) {
  if constexpr (Op == OP_ADD) return x + y;
  else if constexpr (Op == OP_SUB) return x - y;
  else if constexpr (Op == OP_MUL) return x * y;
  else if constexpr (Op == OP_DIV) return x / y;
  else if constexpr (Op == OP_MOD) {
    if constexpr (std::is_same_v<T, float>) return (float)std::fmod((double)x, (double)y);
    else return std::fmod(x, y);
  } else if constexpr (Op == OP_MIN) return (y < x) ? y : x;
  else if constexpr (Op == OP_MAX) return (x > y) ? x : y;
  else if constexpr (Op == OP_AND) return x != 0 ? y : (T)0;
  else if constexpr (Op == OP_OR) return x != 0 ? x : y;
  else return x;  // (XOR of floats: no such handler is chosen)
}

template <int Op, class T>
KWO_HOT T arith(T x, T y) {
  if constexpr (std::is_floating_point_v<T>) return float_arith<Op, T>(x, y);
  else return int_arith<Op, T>(x, y);
}

template <int Op, class T>
KWO_HOT bool compare(T x, T y) {
  if constexpr (Op == OP_EQ) return x == y;
  else if constexpr (Op == OP_NE) return x != y;
  else if constexpr (Op == OP_LE) return x <= y;
  else if constexpr (Op == OP_LT) return x < y;
  else if constexpr (Op == OP_GE) return x >= y;
  else return x > y;
}

// The type and flags bytes of a cell as one word.
KWO_HOT uint16_t head_of(const KWO_VARIABLE *v) {
  uint16_t h;
  std::memcpy(&h, v, 2);
  return h;
}
// A plain scalar of type tc, perhaps a temporary or a constant.
constexpr uint16_t kTempHead = (uint16_t)(VAR_TEMPORARY << 8);
constexpr uint16_t kLooseHead = (uint16_t)((VAR_TEMPORARY | VAR_CONSTANT) << 8);
KWO_HOT bool plain_of(uint16_t h, int tc) { return (uint16_t)(h & ~kLooseHead) == tc; }

template <class T>
KWO_HOT T value_as(const KWO_VARIABLE *v) {
  T x;
  std::memcpy(&x, &v->value, sizeof x);
  return x;
}

// Whether type code h (flags included: none) is one of the typed types.
constexpr uint32_t kTypedMask = 0
#define KWO_DT_BIT(tc, n, T) | (1u << tc)
    KWO_DT_TYPES(KWO_DT_BIT)
#undef KWO_DT_BIT
    ;
KWO_HOT bool typed_type(uint16_t h) { return h < 32 && ((kTypedMask >> h) & 1); }

// A plain scalar of type code h (one of the typed types) converted to T as
// the conversion engine converts it.
template <class T>
KWO_HOT T converted(const KWO_VARIABLE *v, uint16_t h) {
  switch (h) {
#define KWO_DT_CONVERT(tc, n, S) \
  case tc: return kwo_values::cvt<S, T>(value_as<S>(v));
    KWO_DT_TYPES(KWO_DT_CONVERT)
#undef KWO_DT_CONVERT
    default: return T{};
  }
}

// The truth of a plain number of a typed type, by the rule of the test
// (pred: nonzero; else integers by their lowest bit): -1 for anything else.
KWO_HOT int plain_truth(const KWO_VARIABLE *v, bool pred) {
  const uint16_t h = head_of(v) & ~kLooseHead;
  // (A comparison's BYTE 0 or 1 first, without the switch's table.)
  if (__builtin_expect(h == TYP_BYTE, 1)) return pred ? value_as<uint8_t>(v) != 0 : (int)(value_as<uint8_t>(v) & 1);
  switch (h) {
#define KWO_DT_TRUTH_INT(tc, n, T) \
  case tc: return pred ? value_as<T>(v) != 0 : (int)(value_as<T>(v) & 1);
    KWO_DT_INTS(KWO_DT_TRUTH_INT)
#undef KWO_DT_TRUTH_INT
    case TYP_FLOAT: return value_as<float>(v) != 0 || std::isnan(value_as<float>(v));
    case TYP_DOUBLE: return value_as<double>(v) != 0 || std::isnan(value_as<double>(v));
    default: return -1;
  }
}

// A CASE label against its selector of type T: 1 equal, 0 not, -1 when
// the label is no plain number of a typed type (the stored test decides).
template <class T>
KWO_HOT int case_equal(const KWO_VARIABLE *sel, const KWO_VARIABLE *label, uint16_t hl) {
  if (!typed_type(hl)) return -1;
  return value_as<T>(sel) == converted<T>(label, hl);
}

// Writes a plain scalar of type tc into cell v (the rest of the value zero).
// (Three plain stores: the head word, the value's low and high halves.)
template <class T>
KWO_HOT void put_scalar(KWO_VARIABLE *v, int tc, T x) {
  static_assert(offsetof(KWO_VARIABLE, value) == 8 && sizeof(KWO_VARIABLE) == 24, "cell layout");
  static_assert(sizeof(T) <= 16, "a scalar value");
  const uint64_t head = (uint64_t)(uint32_t)tc;
  char *c = reinterpret_cast<char *>(v);
  std::memcpy(c, &head, 8);
  if constexpr (sizeof(T) <= 8) {
    const uint64_t zero = 0;
    uint64_t lo = 0;
    std::memcpy(&lo, &x, sizeof x);
    std::memcpy(c + 8, &lo, 8);
    std::memcpy(c + 16, &zero, 8);
  } else {
    uint64_t w[2] = {0, 0};
    std::memcpy(w, &x, sizeof x);
    std::memcpy(c + 8, w, 16);
  }
}

// Whether a constant operand of another type than the other operand's may
// take that type once: the operator converts it to the type it computes in,
// which is the other's, and computes there (the kernels of the pair take
// that type); the converted copy then serves every time.
bool constant_takes(int op, int const_type, int other_type, bool const_left);

// ---- The exact scalar way ----
// l op r of two plain numeric scalars (any types, temporaries consumed by
// the caller) into *out, by the operator's own tables and kernel: the
// result type into *type. False when that way would refuse (a refusal
// kernel, a string or heap result): the general way raises its error.
bool scalar_kernel(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r, KWO_ALLTYPES *out, int *type);
// The same for the unary operators (OP_NEG, OP_NOT, OP_LNOT).
bool scalar_unary(int op, const KWO_VARIABLE *v, KWO_ALLTYPES *out, int *type);
// A plain numeric scalar (no flag but the temporary's or the constant's):
// the types the scalar ways take.
KWO_HOT bool number_scalar(const KWO_VARIABLE *v) {
  static_assert(TYP_ULONG64 == 15, "types");
  return v->type < 16 && (v->flags & ~(VAR_TEMPORARY | VAR_CONSTANT)) == 0 && ((kNumberTypes >> v->type) & 1);
}

// A number of typed type `to` made of x as a run of the conversion engine
// makes it, into *out; false for a type without typed handlers.
template <class S>
KWO_HOT bool typed_convert_to(int to, S x, KWO_ALLTYPES *out) {
  switch (to) {
#define KWO_DCONV_TO(tc, n, T)        \
  case tc: {                          \
    const T y = kwo_values::cvt<S, T>(x); \
    std::memcpy(out, &y, sizeof y);   \
    return true;                      \
  }
    KWO_DT_TYPES(KWO_DCONV_TO)
#undef KWO_DCONV_TO
    default: return false;
  }
}
// The same from a value of typed type `from`.
KWO_HOT bool typed_convert(int from, int to, const KWO_ALLTYPES *src, KWO_ALLTYPES *out) {
  switch (from) {
#define KWO_DCONV_FROM(tc, n, T)           \
  case tc: {                               \
    T x;                                   \
    std::memcpy(&x, src, sizeof x);        \
    return typed_convert_to<T>(to, x, out); \
  }
    KWO_DT_TYPES(KWO_DCONV_FROM)
#undef KWO_DCONV_FROM
    default: return false;
  }
}

// base ^ exponent for a base l of type TC, the exponent r of any type the
// table lets this base take, converted to the type the table names (an
// integer exponent read as a 64-bit one first, then cast as the conversion
// engine casts integers): false for other operands. What the ^ entries and
// the loops' ^ step compute.
template <class T, int TC>
KWO_HOT bool typed_pow(const KWO_VARIABLE *l, const KWO_VARIABLE *r, T *z) {
  const uint16_t hl = head_of(l), hr = head_of(r);
  if (__builtin_expect(hl != TC || hr >= 16 || !g_pow_exp[TC][hr], 0)) return false;
  const T x = value_as<T>(l);
  if (hr == TYP_FLOAT || hr == TYP_DOUBLE) {
    if constexpr (std::is_floating_point_v<T>) {
      *z = kwo_pow::pow_elem<T, T>(x, hr == TYP_FLOAT ? (T)value_as<float>(r) : (T)value_as<double>(r));
      return true;
    }
    return false;
  }
  uint64_t e64;
  switch (hr) {
#define KWO_TYPED_POWE(hc, E) \
  case hc: e64 = (uint64_t)(std::conditional_t<std::is_signed_v<E>, int64_t, uint64_t>)value_as<E>(r); break;
    KWO_TYPED_POWE(TYP_BYTE, uint8_t)
    KWO_TYPED_POWE(TYP_INT, int16_t)
    KWO_TYPED_POWE(TYP_UINT, uint16_t)
    KWO_TYPED_POWE(TYP_LONG, int32_t)
    KWO_TYPED_POWE(TYP_ULONG, uint32_t)
    KWO_TYPED_POWE(TYP_LONG64, int64_t)
    KWO_TYPED_POWE(TYP_ULONG64, uint64_t)
#undef KWO_TYPED_POWE
    default: return false;
  }
  switch (g_pow_exp[TC][hr]) {
    case TYP_LONG: *z = kwo_pow::pow_elem<T, int32_t>(x, (int32_t)e64); break;
    case TYP_ULONG: *z = kwo_pow::pow_elem<T, uint32_t>(x, (uint32_t)e64); break;
    case TYP_LONG64: *z = kwo_pow::pow_elem<T, int64_t>(x, (int64_t)e64); break;
    default: *z = kwo_pow::pow_elem<T, uint64_t>(x, e64); break;
  }
  return true;
}

}  // namespace kwo_decoded
