// Element-wise math functions: the front ends of SIN .. TANH, SQRT, SIGNUM,
// the logical truth routines, CONJ and IMAGINARY. The kernels live in the
// operator tables; these routines pick a row and a type rule and call the
// element-wise drivers.
#include <cstring>

#include "arrays_int.h"
#include "kwo.h"

using namespace kwo_arrays;

namespace {

// Gives a fresh temporary the given scalar type, value zero.
inline void scalar_zero(KWO_VARIABLE *v, int type) {
  v->type = static_cast<UCHAR>(type);
  // Clears the whole value, not just the member the type uses, so either component of a complex
  // scalar also reads as zero.
  std::memset(&v->value, 0, sizeof v->value);
}

// Shared path of the one-argument routines. argk goes on unparsed with a null thread-pool record;
// atan_rtn does the reverse, parsing its keywords first and passing kw.tp with a null argk.
inline KWO_VARIABLE *unary(int argc, KWO_VARIABLE *argv[], char *argk, const KWO_UNOPREC *rec, int row) {
  return KWO_UnaryOpApply(argc, argv, argk, nullptr, rec, KWO_OpKernelDir[row]);
}

// Each use defines one routine that differs from its siblings only in the kernel row; the type
// rule is KWO_UnOpRecMath for them all.
#define KWO_MATH_FRONT(fn, row)                                  \
  KWO_VARIABLE *fn(int argc, KWO_VARIABLE *argv[], char *argk) { \
    return unary(argc, argv, argk, &KWO_UnOpRecMath, row);       \
  }
KWO_MATH_FRONT(acos_rtn, KWO_OPK_ACOS)
KWO_MATH_FRONT(alog_rtn, KWO_OPK_ALOG)
KWO_MATH_FRONT(alog10_rtn, KWO_OPK_ALOG10)
KWO_MATH_FRONT(alog2_rtn, KWO_OPK_ALOG2)
KWO_MATH_FRONT(asin_rtn, KWO_OPK_ASIN)
KWO_MATH_FRONT(cos_rtn, KWO_OPK_COS)
KWO_MATH_FRONT(cosh_rtn, KWO_OPK_COSH)
KWO_MATH_FRONT(exp_rtn, KWO_OPK_EXP)
KWO_MATH_FRONT(sin_rtn, KWO_OPK_SIN)
KWO_MATH_FRONT(sinh_rtn, KWO_OPK_SINH)
KWO_MATH_FRONT(sqrt_rtn, KWO_OPK_SQRT)
KWO_MATH_FRONT(tan_rtn, KWO_OPK_TAN)
KWO_MATH_FRONT(tanh_rtn, KWO_OPK_TANH)
#undef KWO_MATH_FRONT

KWO_VARIABLE *signum_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return unary(argc, argv, argk, &KWO_UnOpRecSame, KWO_OPK_SIGNUM);
}
KWO_VARIABLE *logical_true_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return unary(argc, argv, argk, &KWO_UnOpRecLogical, KWO_OPK_TRUTH);
}

// Keyword record of ATAN and of the routines with thread-pool keywords only.
struct AtanKw {
  // KwGuard keeps the address of this field, so the record must be declared before the guard and
  // outlive it.
  int free_required;
  KWO_LONG phase;
  KWO_TPOOL_PARAMS tp;
};
// The offsets are taken from AtanKw, so this table may only be used to fill an AtanKw; g_tp_kw is
// tied to TpKw in the same way.
KWO_KWDEF g_atan_kw[] = {{"PHASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(AtanKw, phase)},
                         KWO_AR_TPOOL_KW(AtanKw),
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
struct TpKw {
  int free_required;
  KWO_TPOOL_PARAMS tp;
};
KWO_KWDEF g_tp_kw[] = {KWO_AR_TPOOL_KW(TpKw), {nullptr, 0, 0, 0, nullptr, nullptr}};

bool is_float_kind(int t) {
  return t == TYP_FLOAT || t == TYP_DOUBLE || t == TYP_COMPLEX || t == TYP_DCOMPLEX;
}

KWO_VARIABLE *atan_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  AtanKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  // np is the number of positional arguments and selects the form: one gives the plain arctangent,
  // two give ATAN(y, x).
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_atan_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  if (np == 1) {
    int t = pargs[0]->type;
    // PHASE counts only for complex input; with a FLOAT argument it is ignored and the ordinary
    // ATAN row runs.
    bool phase = kw.phase != 0 && (t == TYP_COMPLEX || t == TYP_DCOMPLEX);
    return KWO_UnaryOpApply(1, pargs, nullptr, &kw.tp, phase ? &KWO_UnOpRecPhase : &KWO_UnOpRecMath,
                            KWO_OpKernelDir[phase ? KWO_OPK_ATAN_PHASE : KWO_OPK_ATAN]);
  }
  KWO_VARIABLE *y = pargs[0], *x = pargs[1];
  TmpGuard conv;
  // With two LONG arguments neither operand is floating, so x is made FLOAT to bring a floating
  // type into the arithmetic type rule. If y is DOUBLE and x is LONG, nothing is converted here.
  if (!is_float_kind(y->type) && !is_float_kind(x->type)) {
    KWO_VARIABLE *cx = KWO_VarTypeConvert(x, TYP_FLOAT);
    // The conversion may hand back x itself, which belongs to the caller; only a new variable is
    // given to the guard.
    if (cx != x) conv.v = cx;
    x = cx;
  }
  return KWO_BinOpCall(&kw.tp, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_ATAN2], y, x);
}

// Common body of LOGICAL_AND and LOGICAL_OR: it parses the thread-pool keywords, then runs the
// given row under the comparison type rule.
KWO_VARIABLE *logical_binary(int argc, KWO_VARIABLE *argv[], char *argk, int row) {
  TpKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tp_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  return KWO_BinOpCall(&kw.tp, &KWO_OpRecCompare, KWO_OpKernelDir[row], pargs[0], pargs[1]);
}
KWO_VARIABLE *logical_and_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return logical_binary(argc, argv, argk, KWO_OPK_LOGICAL_AND);
}
KWO_VARIABLE *logical_or_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return logical_binary(argc, argv, argk, KWO_OPK_LOGICAL_OR);
}

// Conjugation: copy the real part, flip the sign bit of the imaginary part.
// Works on the bit patterns so NaN payloads survive; source may equal result.
template <class U>
void conj_kernel(const void *source, void *result, KWO_ULONG64 count) {
  // The cast comes before the shift so that the shift is done in U's width: bit 31 for uint32_t,
  // bit 63 for uint64_t.
  const U sign = (U)1 << (sizeof(U) * 8 - 1);
  for (KWO_ULONG64 i = 0; i < count; i++) {
    U parts[2];
    // Both components are read into a local before anything is written, which is what allows
    // source and result to be the same buffer.
    std::memcpy(parts, static_cast<const char *>(source) + i * 2 * sizeof(U), sizeof parts);
    // Flipping the bit also turns an imaginary +0.0 into -0.0.
    parts[1] ^= sign;
    std::memcpy(static_cast<char *>(result) + i * 2 * sizeof(U), parts, sizeof parts);
  }
}

// Imaginary part of each complex element.
template <class P>
void imag_kernel(const void *source, void *result, KWO_ULONG64 count) {
  // Element i has its imaginary part at component 2 * i + 1: for float and i = 2 that is byte 20
  // of the source, written to byte 8 of the result.
  for (KWO_ULONG64 i = 0; i < count; i++)
    std::memcpy(static_cast<char *>(result) + i * sizeof(P),
                static_cast<const char *>(source) + (2 * i + 1) * sizeof(P), sizeof(P));
}

// Makes a temporary of the given type with the shape of v (a scalar for a scalar).
char *make_like(KWO_VARIABLE *v, int type, KWO_VARIABLE **out) {
  // Returns the address to write the elements to: the array's data, or the value field of a
  // scalar. Both start out zeroed, and imaginary_rtn relies on that for real input.
  if (v->flags & VAR_ARRAY)
    return KWO_MakeTempArray(type, v->value.arr->n_dim, v->value.arr->dim, KWO_ARR_INI_ZERO, out);
  KWO_VARIABLE *r = KWO_Gettmp();
  scalar_zero(r, type);
  *out = r;
  return reinterpret_cast<char *>(&r->value);
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_conj(int argc, KWO_VARIABLE *argv[], char *argk) {
  TpKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tp_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *v = pargs[0];
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if ((v->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(v->type)) KWO_VarEnsureSimple(v);
  TmpGuard conv;
  if (v->type != TYP_COMPLEX && v->type != TYP_DCOMPLEX) {
    // DOUBLE and the 64-bit integers go to double complex, everything else to single: a LONG64
    // becomes DCOMPLEX, a LONG becomes COMPLEX.
    int to = (v->type == TYP_DOUBLE || v->type == TYP_LONG64 || v->type == TYP_ULONG64) ? TYP_DCOMPLEX : TYP_COMPLEX;
    KWO_VARIABLE *cv = KWO_VarTypeConvert(v, to);
    if (cv != v) conv.v = cv;
    v = cv;
  }
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 1);
  KWO_VARIABLE *res = v;
  char *out = data;
  // A temporary, whether passed in or made by the conversion, is conjugated in place and returned.
  // A variable that is not temporary must keep its value, so it gets a new result.
  if (v->flags & VAR_TEMPORARY) {
    // Without this the guard would delete the variable being returned.
    if (v == conv.v) conv.v = nullptr;  // the converted value becomes the result
  } else {
    out = make_like(v, v->type, &res);
  }
  // Only the two complex types can reach this point, so a test for COMPLEX is enough to choose the
  // component width.
  KWO_UNOP_KERNEL k = v->type == TYP_COMPLEX ? conj_kernel<uint32_t> : conj_kernel<uint64_t>;
  KWO_ElementwiseRunThreaded(k, v->type, data, v->type, out, n, 1, &kw.tp);
  return res;
}

namespace {

KWO_VARIABLE *imaginary_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  TpKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tp_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *v = pargs[0];
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 1);
  const int t = v->type;
  // Only DCOMPLEX and DOUBLE give a DOUBLE result; a LONG64, for example, gives FLOAT zeros.
  const int rt = (t == TYP_DCOMPLEX || t == TYP_DOUBLE) ? TYP_DOUBLE : TYP_FLOAT;
  KWO_VARIABLE *res;
  char *out = make_like(v, rt, &res);
  // Real input matches neither branch, so no kernel runs and the zeros from make_like are the
  // answer.
  if (t == TYP_COMPLEX)
    KWO_ElementwiseRunThreaded(imag_kernel<float>, t, data, rt, out, n, 1, &kw.tp);
  else if (t == TYP_DCOMPLEX)
    KWO_ElementwiseRunThreaded(imag_kernel<double>, t, data, rt, out, n, 1, &kw.tp);
  return res;
}

}  // namespace

void kwo_arrays_register_mathfn(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
// lo and hi bound the positional argument count. ATAN alone has a range, 1 to 2, which atan_rtn
// tells apart by np.
#define KWO_MF(fn, name, lo, hi) {reinterpret_cast<KWO_SYSRTN_GENERIC>(fn), name, lo, hi, F, 0}
  static KWO_SYSFUN_DEF2 functions[] = {
      KWO_MF(acos_rtn, "ACOS", 1, 1),       KWO_MF(alog_rtn, "ALOG", 1, 1),
      KWO_MF(alog10_rtn, "ALOG10", 1, 1),   KWO_MF(alog2_rtn, "ALOG2", 1, 1),
      KWO_MF(asin_rtn, "ASIN", 1, 1),       KWO_MF(atan_rtn, "ATAN", 1, 2),
      KWO_MF(KWO_conj, "CONJ", 1, 1),       KWO_MF(cos_rtn, "COS", 1, 1),
      KWO_MF(cosh_rtn, "COSH", 1, 1),       KWO_MF(exp_rtn, "EXP", 1, 1),
      KWO_MF(imaginary_rtn, "IMAGINARY", 1, 1), KWO_MF(logical_and_rtn, "LOGICAL_AND", 2, 2),
      KWO_MF(logical_or_rtn, "LOGICAL_OR", 2, 2), KWO_MF(logical_true_rtn, "LOGICAL_TRUE", 1, 1),
      KWO_MF(signum_rtn, "SIGNUM", 1, 1),   KWO_MF(sin_rtn, "SIN", 1, 1),
      KWO_MF(sinh_rtn, "SINH", 1, 1),       KWO_MF(sqrt_rtn, "SQRT", 1, 1),
      KWO_MF(tan_rtn, "TAN", 1, 1),         KWO_MF(tanh_rtn, "TANH", 1, 1),
  };
#undef KWO_MF
  // The count comes from the array itself, so a new entry needs no other change here.
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
