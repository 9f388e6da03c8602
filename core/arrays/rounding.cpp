// CEIL, FLOOR and ROUND, ISHFT, FINITE, CHECK_MATH and the exported finiteness
// test of a double.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "arrays_int.h"
#include "arrays/rounding_kernel.h"
#include "kwo.h"

using namespace kwo_arrays;

extern "C" int finite(double x) KWO_FINITE_NOEXCEPT {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return ((b >> 52) & 0x7FF) != 0x7FF;
}

namespace {

// Gives a fresh temporary the given scalar type, value zero.
inline void scalar_zero(KWO_VARIABLE *v, int type) {
  v->type = static_cast<UCHAR>(type);
  std::memset(&v->value, 0, sizeof v->value);
}

// ---------------------------------------------------------------- rounding

// Converts an integral double to R. NaN and values outside R's range give R's
// most negative value and raise the invalid-operation flag, as the processor's
// own conversion does (computed here so no undefined conversion takes place).
template <class R>
inline R to_int(double v) {
  constexpr double lo = -static_cast<double>(std::numeric_limits<R>::max()) - 1.0;  // -2^(w-1), exact
  if (!(v >= lo && v < -lo)) {
    std::feraiseexcept(FE_INVALID);
    return std::numeric_limits<R>::min();
  }
  return static_cast<R>(v);
}

struct CeilOp {
  static double apply(double x) { return std::ceil(x); }
};
struct FloorOp {
  static double apply(double x) { return std::floor(x); }
};
struct RoundOp {
  static double apply(double x) { return std::trunc(x < 0 ? x - 0.5 : x + 0.5); }
};

// One kernel: source elements S (real part first for complex), result R.
template <class Op, class P, int Stride, class R>
void round_kernel(const void *source, void *result, KWO_ULONG64 count) {
  const char *s = static_cast<const char *>(source);
  char *d = static_cast<char *>(result);
  for (KWO_ULONG64 i = 0; i < count; i++) {
    P x;
    std::memcpy(&x, s + i * Stride * sizeof(P), sizeof x);
    R r = to_int<R>(Op::apply(static_cast<double>(x)));
    // Source and result may share storage (a reused temporary), so the write
    // follows the read of the same element and never overtakes later reads.
    std::memcpy(d + i * sizeof(R), &r, sizeof r);
  }
}

// Row of one rounding: kernels in the FLOAT, DOUBLE, COMPLEX and DCOMPLEX slots.
#define KWO_ROUND_ROW(Op, R)                                                                                   \
  {nullptr, nullptr, nullptr, nullptr, reinterpret_cast<KWO_SYSRTN_GENERIC>(round_kernel<Op, float, 1, R>),    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(round_kernel<Op, double, 1, R>),                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(round_kernel<Op, float, 2, R>), nullptr, nullptr,                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(round_kernel<Op, double, 2, R>), nullptr, nullptr, nullptr, nullptr,   \
   nullptr, nullptr}

const KWO_KernelTable g_round_rows[6] = {KWO_ROUND_ROW(CeilOp, KWO_LONG),  KWO_ROUND_ROW(CeilOp, KWO_LONG64),
                                         KWO_ROUND_ROW(FloorOp, KWO_LONG), KWO_ROUND_ROW(FloorOp, KWO_LONG64),
                                         KWO_ROUND_ROW(RoundOp, KWO_LONG), KWO_ROUND_ROW(RoundOp, KWO_LONG64)};
#undef KWO_ROUND_ROW

struct RoundKw {
  int free_required;
  KWO_LONG l64;
  KWO_TPOOL_PARAMS tp;
};
KWO_KWDEF g_round_kw[] = {{"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RoundKw, l64)},
                          KWO_AR_TPOOL_KW(RoundKw),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

bool is_integer_type(int t) {
  return t == TYP_BYTE || t == TYP_INT || t == TYP_LONG || t == TYP_UINT || t == TYP_ULONG || t == TYP_LONG64 ||
         t == TYP_ULONG64;
}

// Shared driver of CEIL, FLOOR and ROUND; rows: the LONG row, then the LONG64 row.
KWO_VARIABLE *rounding_driver(int argc, KWO_VARIABLE *argv[], char *argk, const KWO_KernelTable *rows) {
  RoundKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_round_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *x = pargs[0];
  const int t = x->type;
  if (is_integer_type(t) && !(x->flags & VAR_FILE)) return kw.l64 ? KWO_VarTypeConvert(x, TYP_LONG64) : x;
  if (t == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(x, MSG_LONGJMP);
  if ((x->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(t) || t == TYP_POINTER || t == TYP_OBJREF)
    KWO_VarEnsureSimple(x);
  if (t == TYP_STRING) KWO_MessageVE_NOSTRING(x, MSG_LONGJMP);
  const int rt = kw.l64 ? TYP_LONG64 : TYP_LONG;
  auto kernel = reinterpret_cast<KWO_UNOP_KERNEL>(rows[kw.l64 ? 1 : 0][t]);
  if (!kernel) KWO_VarEnsureSimple(x);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(x, &n, &data, 1);
  KWO_VARIABLE *res;
  char *out;
  const bool reuse = (x->flags & VAR_TEMPORARY) && t == (kw.l64 ? TYP_DOUBLE : TYP_FLOAT);
  if (reuse) {
    res = x;
    out = data;
  } else if (x->flags & VAR_ARRAY) {
    out = KWO_MakeTempArray(rt, x->value.arr->n_dim, x->value.arr->dim, KWO_ARR_INI_NOP, &res);
  } else {
    res = KWO_Gettmp();
    scalar_zero(res, rt);
    out = reinterpret_cast<char *>(&res->value);
  }
  KWO_ElementwiseRunThreaded(kernel, t, data, rt, out, n, 1, &kw.tp);
  if (reuse) res->type = static_cast<UCHAR>(rt);
  return res;
}

KWO_VARIABLE *ceil_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return rounding_driver(argc, argv, argk, &g_round_rows[0]);
}
KWO_VARIABLE *floor_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return rounding_driver(argc, argv, argk, &g_round_rows[2]);
}
KWO_VARIABLE *round_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return rounding_driver(argc, argv, argk, &g_round_rows[4]);
}

// ---------------------------------------------------------------- ISHFT

// Rotation of the bit pattern: left for s >= 0, right for s < 0; counts are
// taken modulo the width.
template <class U>
inline U rotate_bits(U v, KWO_LONG s) {
  constexpr int w = sizeof(U) * 8;
  int k = static_cast<int>(((static_cast<KWO_LONG64>(s) % w) + w) % w);
  if (k == 0) return v;
  return static_cast<U>((v << k) | (v >> (w - k)));
}

template <class T, bool Rotate>
void ishft_kernel(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int, int) {
  using U = std::make_unsigned_t<T>;
  const T *a = static_cast<const T *>(l);
  const KWO_LONG *s = static_cast<const KWO_LONG *>(r);
  T *o = static_cast<T *>(res);
  for (KWO_ULONG64 i = 0; i < n; i++) {
    U v = static_cast<U>(a[ls ? i : 0]);
    KWO_LONG k = s[rs ? i : 0];
    o[i] = static_cast<T>(Rotate ? rotate_bits<U>(v, k) : kwo_shift_bits<U>(v, k));
  }
}

#define KWO_G(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
const KWO_KernelTable g_ishft_rows[2] = {
    {nullptr, KWO_G((ishft_kernel<UCHAR, false>)), KWO_G((ishft_kernel<KWO_UINT, false>)),
     KWO_G((ishft_kernel<KWO_ULONG, false>)), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     KWO_G((ishft_kernel<KWO_UINT, false>)), KWO_G((ishft_kernel<KWO_ULONG, false>)),
     KWO_G((ishft_kernel<KWO_ULONG64, false>)), KWO_G((ishft_kernel<KWO_ULONG64, false>))},
    {nullptr, KWO_G((ishft_kernel<UCHAR, true>)), KWO_G((ishft_kernel<KWO_INT, true>)),
     KWO_G((ishft_kernel<KWO_LONG, true>)), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     KWO_G((ishft_kernel<KWO_UINT, true>)), KWO_G((ishft_kernel<KWO_ULONG, true>)),
     KWO_G((ishft_kernel<KWO_LONG64, true>)), KWO_G((ishft_kernel<KWO_ULONG64, true>))}};

struct IshftKw {
  int free_required;
  KWO_LONG circular;
  KWO_TPOOL_PARAMS tp;
};
KWO_KWDEF g_ishft_kw[] = {{"CIRCULAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(IshftKw, circular)},
                          KWO_AR_TPOOL_KW(IshftKw),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *ishft_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  IshftKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_ishft_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *p1 = pargs[0];
  if (p1->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(p1, MSG_LONGJMP);
  if ((p1->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(p1->type)) KWO_VarEnsureSimple(p1);
  const int t = p1->type;
  auto kernel = reinterpret_cast<KWO_BINOP_KERNEL>(g_ishft_rows[kw.circular ? 1 : 0][t]);
  if (!kernel) KWO_MessageVarError(KWO_M_ISHFT_BADTYPE, p1, MSG_LONGJMP);
  TmpGuard conv;
  KWO_VARIABLE *p2 = KWO_VarTypeConvert(pargs[1], TYP_LONG);
  if (p2 != pargs[1]) conv.v = p2;
  KWO_MEMINT n1, n2;
  char *d1, *d2;
  KWO_VarGetData(p1, &n1, &d1, 1);
  KWO_VarGetData(p2, &n2, &d2, 1);
  const bool shift_advances = (p2->flags & VAR_ARRAY) && n2 > 1;
  KWO_MEMINT count = n1;
  KWO_VARIABLE *shape = p1;
  if (shift_advances && n2 < n1) {
    count = n2;
    shape = p2;
  }
  KWO_VARIABLE *res;
  char *out;
  if (count == 1 || !(shape->flags & VAR_ARRAY)) {
    res = KWO_Gettmp();
    scalar_zero(res, t);
    out = reinterpret_cast<char *>(&res->value);
  } else if (shape->value.arr->n_elts == count) {
    out = KWO_MakeTempArray(t, shape->value.arr->n_dim, shape->value.arr->dim, KWO_ARR_INI_NOP, &res);
  } else {
    out = KWO_MakeTempVector(t, count, KWO_ARR_INI_NOP, &res);
  }
  if (count > 0)
    KWO_TpoolRunBinary(kernel, t, t, d1, TYP_LONG, TYP_LONG, d2, t, out, count, n1 > 1, shift_advances, &kw.tp);
  return res;
}

// ---------------------------------------------------------------- FINITE

// Classes of a bit pattern tested by the FINITE rows, in row order.
enum FiniteTest { T_FINITE, T_INF, T_PINF, T_NINF, T_NAN, T_PNAN, T_NNAN };

template <class U, int ExpBits, int FracBits, int Test>
inline bool test_bits(U b) {
  const U frac = b & ((static_cast<U>(1) << FracBits) - 1);
  const U exp = (b >> FracBits) & ((static_cast<U>(1) << ExpBits) - 1);
  const bool neg = (b >> (ExpBits + FracBits)) != 0;
  const bool ones = exp == ((static_cast<U>(1) << ExpBits) - 1);
  switch (Test) {
    case T_FINITE: return !ones;
    case T_INF: return ones && frac == 0;
    case T_PINF: return ones && frac == 0 && !neg;
    case T_NINF: return ones && frac == 0 && neg;
    case T_NAN: return ones && frac != 0;
    case T_PNAN: return ones && frac != 0 && !neg;
    default: return ones && frac != 0 && neg;
  }
}

// Parts per element 1 (real) or 2 (complex); P the part type.
template <class P, int Parts, int Test>
void finite_kernel(const void *source, void *result, KWO_ULONG64 count) {
  using U = std::conditional_t<sizeof(P) == 4, uint32_t, uint64_t>;
  constexpr int frac_bits = sizeof(P) == 4 ? 23 : 52;
  constexpr int exp_bits = sizeof(P) == 4 ? 8 : 11;
  const char *s = static_cast<const char *>(source);
  UCHAR *o = static_cast<UCHAR *>(result);
  for (KWO_ULONG64 i = 0; i < count; i++) {
    U b[Parts];
    std::memcpy(b, s + i * Parts * sizeof(P), sizeof b);
    bool r = test_bits<U, exp_bits, frac_bits, Test>(b[0]);
    if (Parts == 2) {
      bool ri = test_bits<U, exp_bits, frac_bits, Test>(b[Parts - 1]);
      r = Test == T_FINITE ? (r && ri) : (r || ri);
    }
    o[i] = r ? 1 : 0;
  }
}

// Integers are always finite, never infinite or NaN.
template <bool Value>
void int_finite_kernel(const void *, void *result, KWO_ULONG64 count) {
  std::memset(result, Value ? 1 : 0, static_cast<size_t>(count));
}

// Row of one test: integer slots all 1 (finite row) or all 0, floating slots by bit pattern.
#define KWO_FINITE_ROW(Test)                                                                                   \
  {nullptr, KWO_G(int_finite_kernel<Test == T_FINITE>), KWO_G(int_finite_kernel<Test == T_FINITE>),           \
   KWO_G(int_finite_kernel<Test == T_FINITE>), KWO_G((finite_kernel<float, 1, Test>)),                         \
   KWO_G((finite_kernel<double, 1, Test>)), KWO_G((finite_kernel<float, 2, Test>)),                           \
   KWO_G((finite_kernel<float, 1, Test>)), nullptr, KWO_G((finite_kernel<double, 2, Test>)), nullptr, nullptr, \
   KWO_G(int_finite_kernel<Test == T_FINITE>), KWO_G(int_finite_kernel<Test == T_FINITE>),                    \
   KWO_G(int_finite_kernel<Test == T_FINITE>), KWO_G(int_finite_kernel<Test == T_FINITE>)}
const KWO_KernelTable g_finite_rows[7] = {KWO_FINITE_ROW(T_FINITE), KWO_FINITE_ROW(T_INF),  KWO_FINITE_ROW(T_PINF),
                                          KWO_FINITE_ROW(T_NINF),   KWO_FINITE_ROW(T_NAN),  KWO_FINITE_ROW(T_PNAN),
                                          KWO_FINITE_ROW(T_NNAN)};
#undef KWO_FINITE_ROW

struct FiniteKw {
  int free_required;
  int mode;
  KWO_LONG sign;
  KWO_TPOOL_PARAMS tp;
};
KWO_KWDEF g_finite_kw[] = {
    {"INFINITY", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_AR_OFF(FiniteKw, mode)},
    {"NAN", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_AR_OFF(FiniteKw, mode)},
    {"SIGN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(FiniteKw, sign)},
    KWO_AR_TPOOL_KW(FiniteKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *finite_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  FiniteKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_finite_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  if (kw.mode == 3) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_VARIABLE *x = pargs[0];
  TmpGuard conv;
  if (x->type == TYP_STRING && !(x->flags & VAR_FILE)) {
    KWO_VARIABLE *cx = KWO_VarTypeConvert(x, TYP_FLOAT);
    if (cx != x) conv.v = cx;
    x = cx;
  }
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(x, &n, &data, 1);
  int row = 0;
  if (kw.mode) row = (kw.mode == 1 ? 1 : 4) + (kw.sign > 0 ? 1 : kw.sign < 0 ? 2 : 0);
  auto kernel = reinterpret_cast<KWO_UNOP_KERNEL>(g_finite_rows[row][x->type]);
  if (!kernel) KWO_VarEnsureSimple(x);
  KWO_VARIABLE *res;
  char *out;
  if (x->flags & VAR_ARRAY) {
    out = KWO_MakeTempArray(TYP_BYTE, x->value.arr->n_dim, x->value.arr->dim, KWO_ARR_INI_NOP, &res);
  } else {
    res = KWO_Gettmp();
    scalar_zero(res, TYP_BYTE);
    out = reinterpret_cast<char *>(&res->value);
  }
  KWO_ElementwiseRunThreaded(kernel, x->type, data, TYP_BYTE, out, n, 1, &kw.tp);
  return res;
}

// ---------------------------------------------------------------- CHECK_MATH

struct CheckMathKw {
  int free_required;
  int abort_present;
  KWO_LONG abort;
  int mask_present;
  KWO_LONG mask;
  KWO_LONG noclear;
  KWO_LONG print;
  int trap_present;
  KWO_LONG trap;
};
KWO_KWDEF g_check_math_kw[] = {
    {"ABORT", TYP_LONG, 1, 0, KWO_AR_GIVEN(CheckMathKw, abort_present), KWO_AR_OFF(CheckMathKw, abort)},
    {"MASK", TYP_LONG, 1, 0, KWO_AR_GIVEN(CheckMathKw, mask_present), KWO_AR_OFF(CheckMathKw, mask)},
    {"NOCLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(CheckMathKw, noclear)},
    {"PRINT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(CheckMathKw, print)},
    {"TRAP", TYP_LONG, 1, 0, KWO_AR_GIVEN(CheckMathKw, trap_present), KWO_AR_OFF(CheckMathKw, trap)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *check_math_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  CheckMathKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_check_math_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  // Read the positional values before changing any process-wide state.
  int print_arg = np > 0 ? KWO_LongScalar(pargs[0]) : 0;
  int inhibit = np > 1 ? KWO_LongScalar(pargs[1]) : 0;
  if (kw.abort_present) KWO_FPESetTrapping(kw.abort != 0);
  if (np > 1)
    KWO_ExceptSetLevel(inhibit == 0 ? 1 : 0);
  else if (kw.trap_present)
    KWO_ExceptSetLevel(kw.trap != 0 ? 2 : 1);
  const int mask = kw.mask_present ? kw.mask : 65535;
  const int print = (np > 0 && print_arg != 0) ? 1 : (kw.print != 0);
  const int value = KWO_ExceptCheckFPE(print, 0, kw.noclear == 0, mask);
  return KWO_GettmpLong(value);
}

}  // namespace

KWO_SYSRTN_GENERIC kwo_rounding_kernel(int which, int type) {
  if (which < 0 || which > 2 || type < 0 || type >= KWO_NUM_TYPES) return nullptr;
  return g_round_rows[which * 2][type];
}

KWO_SYSRTN_GENERIC kwo_ishft_kernel(int type) {
  if (type < 0 || type >= KWO_NUM_TYPES) return nullptr;
  return g_ishft_rows[0][type];
}

void kwo_arrays_register_rounding(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {KWO_G(ceil_rtn), "CEIL", 1, 1, F, 0},
      {KWO_G(check_math_rtn), "CHECK_MATH", 0, 2, F, 0},
      {KWO_G(finite_rtn), "FINITE", 1, 1, F, 0},
      {KWO_G(floor_rtn), "FLOOR", 1, 1, F, 0},
      {KWO_G(ishft_rtn), "ISHFT", 2, 2, F, 0},
      {KWO_G(round_rtn), "ROUND", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
