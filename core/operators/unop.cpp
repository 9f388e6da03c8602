// Unary operators and element-wise math: records, kernels, tables, the driver,
// BOOLEAN and ABS, and the directory of all operator kernel tables.
#include <cmath>
#include <type_traits>
#include "operators/ops_internal.h"
#include "operators/cplx.h"
#include "operators/kernels_internal.h"

using namespace kwo_ops;

namespace {

// Applies a unary operator or math function to a scalar or an array of any type. Each operator has
// a kernel table indexed by type code and is paired with a record that gives, for the same code,
// the result type and the type the operand is converted to. The driver picks the kernel by the
// operand's original type, converts the data if the record asks for it, then runs the kernel
// directly for a scalar or through the threaded splitter for an array. Tables and records must
// therefore agree: a kernel reads the converted type and writes the result type.
typedef KWO_ULONG64 U64;
#define UARGS const void *s, void *d, U64 n
#define GU(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(static_cast<KWO_UNOP_KERNEL>(f))
typedef KWO_COMPLEX CF;
typedef KWO_DCOMPLEX CD;

// Element i is read before it is written, so s and d may be the same buffer when both element
// types have the same width. The driver relies on this for its in-place runs.
template <class A, class R, class Op> inline void urun(const void *s, void *d, U64 n, Op op) {
  const A *a = static_cast<const A *>(s);
  R *o = static_cast<R *>(d);
  for (U64 i = 0; i < n; i++) o[i] = op(a[i]);
}

// Refusals with the unary convention.
void ur_string(UARGS) { raise_plain(KWO_M_ILLGL_STRING_OP); }
// A refusal raises without touching its arguments, which is why the driver can call one with a
// null result before any conversion.
void ur_complex(UARGS) { raise_plain(KWO_M_ILLGL_COMPLEX_OP); }
void ur_float(UARGS) { raise_plain(KWO_M_ILLGL_FLOAT_OP); }
void ur_ptr(UARGS) { raise_plain(KWO_M_ILLGL_PTR_OP); }
void ur_obj(UARGS) { raise_plain(KWO_M_ILLGL_OBJREF_OP); }

template <class T> using UT = std::make_unsigned_t<T>;
// Works in unsigned arithmetic, where wraparound is defined, and then narrows. The most negative
// value maps to itself: for 16 bits, -32768 gives 32768, which narrows back to -32768. A BYTE 1
// becomes 255.
template <class T> inline T wneg(T x) { return (T)(UT<T>)(0u - (uint64_t)(UT<T>)x); }

// ---- negation ----
template <class T> void u_neg(UARGS) { urun<T, T>(s, d, n, [](T x) -> T { return wneg(x); }); }
template <class T> void u_fneg(UARGS) { urun<T, T>(s, d, n, [](T x) -> T { return -x; }); }
template <class C> void u_cneg(UARGS) { urun<C, C>(s, d, n, [](const C &x) -> C { return C{-x.r, -x.i}; }); }
// ---- NOT ----
template <class T> void u_not(UARGS) { urun<T, T>(s, d, n, [](T x) -> T { return (T)~x; }); }
template <class T> void u_fnot(UARGS) { urun<T, T>(s, d, n, [](T x) -> T { return x == 0 ? (T)1 : (T)0; }); }
// Takes identifiers, not values, and writes one byte each, so the record in use must give a BYTE
// result for pointers and objects.
void u_idnot(UARGS) { urun<KWO_HVID, UCHAR>(s, d, n, [](KWO_HVID x) -> UCHAR { return x == 0; }); }
// ---- ~ and truth ----
template <class T> void u_lnot(UARGS) { urun<T, UCHAR>(s, d, n, [](T x) -> UCHAR { return x == 0; }); }
template <class C> void u_clnot(UARGS) { urun<C, UCHAR>(s, d, n, [](const C &x) -> UCHAR { return x.r == 0 && x.i == 0; }); }
// A string counts as false only when its length is 0, so "0" is true; the text is not parsed as a
// number.
void u_slnot(UARGS) { urun<KWO_STRING, UCHAR>(s, d, n, [](const KWO_STRING &x) -> UCHAR { return x.slen == 0; }); }
template <class T> void u_truth(UARGS) { urun<T, UCHAR>(s, d, n, [](T x) -> UCHAR { return x != 0; }); }
template <class C> void u_ctruth(UARGS) { urun<C, UCHAR>(s, d, n, [](const C &x) -> UCHAR { return x.r != 0 || x.i != 0; }); }
void u_struth(UARGS) { urun<KWO_STRING, UCHAR>(s, d, n, [](const KWO_STRING &x) -> UCHAR { return x.slen != 0; }); }
// ---- overload entries ----
void ov_entry(const char *method, const void *s, void *d, U64 n, KWO_UNOP_KERNEL fallback) {
  // A count of 0 is the driver's signal for an overloaded object: s and d are then whole
  // variables, not element data, and the method writes its result into d. With a real count the
  // fallback treats the elements as plain identifiers, or the operation is refused when there is
  // none.
  if (n == 0) {
    KWO_VARIABLE *obj = const_cast<KWO_VARIABLE *>(static_cast<const KWO_VARIABLE *>(s));
    KWO_OverloadCallMethod(method, obj, static_cast<KWO_VARIABLE *>(d), 0, nullptr);
    return;
  }
  if (fallback) fallback(s, d, n);
  else raise_plain(KWO_M_ILLGL_OBJREF_OP);
}
void ov_minus(UARGS) { ov_entry("_OVERLOADMINUSUNARY", s, d, n, nullptr); }
void ov_not(UARGS) { ov_entry("_OVERLOADNOT", s, d, n, u_idnot); }
void ov_tilde(UARGS) { ov_entry("_OVERLOADTILDE", s, d, n, u_idnot); }
// ---- ABS and SIGNUM ----
template <class T> void u_abs(UARGS) {
  // The most negative integer has no positive counterpart and comes back unchanged through wneg.
  if constexpr (std::is_signed_v<T>) urun<T, T>(s, d, n, [](T x) -> T { return x < 0 ? wneg(x) : x; });
  else urun<T, T>(s, d, n, [](T x) -> T { return x; });
}
template <class T> void u_fabs(UARGS) { urun<T, T>(s, d, n, [](T x) -> T { return std::fabs(x); }); }
void u_cabs(UARGS) {
  // The squares are formed in double because they could overflow a float: a part of 3e30 squares
  // to 9e60.
  urun<CF, float>(s, d, n, [](const CF &x) -> float { return (float)std::sqrt((double)x.r * x.r + (double)x.i * x.i); });
}
void u_dcabs(UARGS) { urun<CD, double>(s, d, n, [](const CD &x) -> double { return dcabs(x.r, x.i); }); }
template <class T> void u_signum(UARGS) {
  if constexpr (std::is_signed_v<T>) urun<T, T>(s, d, n, [](T x) -> T { return x > 0 ? 1 : (x < 0 ? -1 : 0); });
  else urun<T, T>(s, d, n, [](T x) -> T { return x != 0 ? 1 : 0; });
}
template <class T> void u_fsignum(UARGS) {
  // The last arm is reached only by NaN, which is passed through.
  urun<T, T>(s, d, n, [](T x) -> T { return x > 0 ? (T)1 : (x < 0 ? (T)-1 : (x == 0 ? (T)0 : x)); });
}
void u_csignum(UARGS) {
  urun<CF, CF>(s, d, n, [](const CF &x) -> CF {
    float m = (float)std::sqrt((double)x.r * x.r + (double)x.i * x.i);
    // Without the zero test, a zero operand would give 0 / 0, a NaN in both parts. Otherwise the
    // value is scaled to length 1: (3, 4) gives (0.6, 0.8).
    return m == 0 ? CF{0, 0} : CF{x.r / m, x.i / m};
  });
}
void u_dcsignum(UARGS) {
  urun<CD, CD>(s, d, n, [](const CD &x) -> CD {
    double m = dcabs(x.r, x.i);
    return m == 0 ? CD{0, 0} : CD{x.r / m, x.i / m};
  });
}

// ---- math functions ----
// (name_x and name_xf: the DOUBLE and FLOAT functions of one value, which
// the decoded form's built-in calls take for a scalar.)
#define RMATH(name, expr)                                                                                    \
  double name##_x(double x) { return (expr); }                                                              \
  float name##_xf(float v) { double x = v; return (float)(expr); }                                          \
  void name##_f(UARGS) { urun<float, float>(s, d, n, [](float v) -> float { return name##_xf(v); }); }     \
  void name##_d(UARGS) { urun<double, double>(s, d, n, [](double x) -> double { return name##_x(x); }); }
// The same with a vector path for FLOAT.
#define RMATHV(name, expr, vfn)                                                                             \
  void name##_f(UARGS) {                                                                                   \
    if (vec_float_math(VecFloatFn::vfn, static_cast<const float *>(s), static_cast<float *>(d), n)) return; \
    urun<float, float>(s, d, n, [](float v) -> float { double x = v; return (float)(expr); });              \
  }                                                                                                        \
  double name##_x(double x) { return (expr); }                                                             \
  void name##_d(UARGS) { urun<double, double>(s, d, n, [](double x) -> double { return name##_x(x); }); }
// The plain FLOAT forms widen to double, evaluate there and round once at the end. Arguments
// outside a function's domain are not refused; sqrt(-1), for instance, yields the library's NaN.
// The entries with a vector path fall back to the same scalar loop when vec_float_math returns
// false.
RMATH(m_acos, std::acos(x))
RMATHV(m_alog, std::log(x), Log)
RMATH(m_alog10, std::log10(x))
RMATH(m_alog2, std::log(x) / 0.6931471805599453)
RMATH(m_asin, std::asin(x))
RMATH(m_atan, std::atan(x))
RMATHV(m_cos, std::cos(x), Cos)
RMATH(m_cosh, std::cosh(x))
RMATHV(m_exp, std::exp(x), Exp)
RMATHV(m_sin, std::sin(x), Sin)
RMATH(m_sinh, std::sinh(x))
RMATH(m_sqrt, std::sqrt(x))
RMATH(m_tan, std::tan(x))
RMATH(m_tanh, std::tanh(x))

inline double cmod_f(const CF &z) { return (double)(float)std::sqrt((double)z.r * z.r + (double)z.i * z.i); }
inline double cmod(const CF &z) { return cmod_f(z); }
inline double cmod(const CD &z) { return dcabs(z.r, z.i); }
// Factors that scale the angle, which is the imaginary part of the natural logarithm, to base 10
// or base 2. The digits differ between the two types, so sharing one set would change results in
// the last places.
template <class C> struct K;
template <> struct K<CF> { static constexpr double l10 = 0.4342944920063019, l2 = 1.4426950216293335; };
template <> struct K<CD> { static constexpr double l10 = 0.43429448190325176, l2 = 1.4426950408889634; };
template <class C> using RT = typename CReal<C>::T;

// Uses sin z = (w - 1/w) / 2i with w = exp(iz), which takes a single exponential. With w = b + ia
// and c = |w|^2, 1/w is (b - ia) / c, and dividing by 2i swaps the parts and negates the new
// imaginary one.
template <class C> C c_sin(const C &z) {
  C w = cexp_(C{-z.i, z.r});
  RT<C> b = w.r, a = w.i, c = a * a + b * b;
  return C{(a + a / c) / 2, -(b - b / c) / 2};
}
// Same w as in c_sin, with cos z = (w + 1/w) / 2, so the parts stay in place.
template <class C> C c_cos(const C &z) {
  C w = cexp_(C{-z.i, z.r});
  RT<C> b = w.r, a = w.i, c = a * a + b * b;
  return C{(b + b / c) / 2, (a - a / c) / 2};
}
template <class C> C c_sinh(const C &z) {
  C p = cexp_(z), m = cexp_(C{-z.r, -z.i});
  return C{(p.r - m.r) / 2, (p.i - m.i) / 2};
}
template <class C> C c_cosh(const C &z) {
  C p = cexp_(z), m = cexp_(C{-z.r, -z.i});
  return C{(p.r + m.r) / 2, (p.i + m.i) / 2};
}
// p and q are the distances from z to -1 and +1; half their sum A gives the size of the imaginary
// part, and half their difference B the real part. For z = 2, p = 3 and q = 1, so A = 2 and B = 1:
// asin has real part pi/2, acos has 0, and both have imaginary part -log(2 + sqrt(3)). On the real
// axis (y = 0) both functions take the negative sign.
template <class C> C c_asin_acos(const C &z, bool acos_) {
  double x = z.r, y = z.i;
  double p = dcabs(x + 1, y), q = dcabs(x - 1, y);
  double A = (p + q) / 2, B = (p - q) / 2;
  double s = acos_ ? (y < 0 ? 1 : -1) : (y > 0 ? 1 : -1);
  double im = s * std::log(A + std::sqrt(A * A - 1));
  return C{(RT<C>)(acos_ ? std::acos(B) : std::asin(B)), (RT<C>)im};
}
template <class C> C c_atan(const C &z) {
  double x = z.r, y = z.i;
  // atan2 keeps the right quadrant once |z| exceeds 1: for z = 2 it takes (4, -3), and half of
  // that angle is atan(2), about 1.107. Dividing first would land on the wrong branch.
  double re = std::atan2(2 * x, 1 - x * x - y * y) / 2;
  double im = std::log(((y + 1) * (y + 1) + x * x) / ((y - 1) * (y - 1) + x * x)) / 4;
  return C{(RT<C>)re, (RT<C>)im};
}
// An expression that contains braces with a comma has to be passed in its own parentheses, or the
// preprocessor would split it into two arguments.
#define CMATH(name, expr)                                                      \
  template <class C> void name(UARGS) { urun<C, C>(s, d, n, [](const C &z) -> C { return (expr); }); }
CMATH(cm_exp, cexp_(z))
CMATH(cm_alog, clog_(z))
CMATH(cm_alog10, (C{(RT<C>)std::log10(cmod(z)), (RT<C>)(std::atan2((double)z.i, (double)z.r) * K<C>::l10)}))
CMATH(cm_alog2, (C{(RT<C>)(std::log(cmod(z)) / 0.6931471805599453), (RT<C>)(std::atan2((double)z.i, (double)z.r) * K<C>::l2)}))
CMATH(cm_sin, c_sin(z))
CMATH(cm_cos, c_cos(z))
CMATH(cm_tan, cdiv(c_sin(z), c_cos(z)))
CMATH(cm_sinh, c_sinh(z))
CMATH(cm_cosh, c_cosh(z))
CMATH(cm_tanh, cdiv(c_sinh(z), c_cosh(z)))
CMATH(cm_asin, c_asin_acos(z, false))
CMATH(cm_acos, c_asin_acos(z, true))
CMATH(cm_atan, c_atan(z))
CMATH(cm_sqrt, csqrt_(z))
void u_phase_c(UARGS) { urun<CF, float>(s, d, n, [](const CF &z) -> float { return (float)std::atan2((double)z.i, (double)z.r); }); }
// The angle is in radians; a negative real value with a +0 imaginary part gives pi.
void u_phase_d(UARGS) { urun<CD, double>(s, d, n, [](const CD &z) -> double { return std::atan2(z.i, z.r); }); }

typedef unsigned char B1;
typedef KWO_INT I2;
typedef KWO_UINT U2;
typedef KWO_LONG I4;
typedef KWO_ULONG U4;
typedef KWO_LONG64 I8;
typedef KWO_ULONG64 U8;

// Kept as named constants because KWO_OpIsRefusalKernel recognises refusals by comparing addresses
// with these.
const KWO_SYSRTN_GENERIC RS = GU(ur_string), RC = GU(ur_complex), RF = GU(ur_float), RP = GU(ur_ptr),
                         RO = GU(ur_obj);
// Slot order: UNDEF BYTE INT LONG FLOAT DOUBLE COMPLEX STRING STRUCT DCOMPLEX POINTER OBJREF UINT ULONG LONG64 ULONG64
#define UTBL(b, i, lo, f, dd, c, s, dc, p, o, ui, ul, l64, ul64) \
  { RS, b, i, lo, f, dd, c, s, nullptr, dc, p, o, ui, ul, l64, ul64 }
// Integer and STRING slots hold the FLOAT kernel, which would misread raw integers or strings.
// Such a table therefore needs a record that converts those types to FLOAT first, as
// KWO_UnOpRecMath does.
#define MTBL(fn, cfn)                                                                                             \
  UTBL(GU(fn##_f), GU(fn##_f), GU(fn##_f), GU(fn##_f), GU(fn##_d), GU(cfn<CF>), GU(fn##_f), GU(cfn<CD>), RP, RO,  \
       GU(fn##_f), GU(fn##_f), GU(fn##_f), GU(fn##_f))

}  // namespace

namespace kwo_ops {
// Indexed like u_tables. A null entry means that there is no function of one DOUBLE value to call
// directly, as for ABS, the phase and the logical operators.
const ScalarMathD u_scalar_d[21] = {nullptr,    m_acos_x, m_alog_x, m_alog10_x, m_alog2_x, m_asin_x, m_atan_x,
                                    nullptr,    m_cos_x,  m_cosh_x, m_exp_x,    nullptr,   nullptr,  nullptr,
                                    nullptr,    nullptr,  m_sin_x,  m_sinh_x,   m_sqrt_x,  m_tan_x,  m_tanh_x};
// ALOG, COS, EXP and SIN are null here as well: their FLOAT kernels have a vector path and define
// no function of a single float.
const ScalarMathF u_scalar_f[21] = {nullptr,    m_acos_xf, nullptr,   m_alog10_xf, m_alog2_xf, m_asin_xf, m_atan_xf,
                                    nullptr,    nullptr,   m_cosh_xf, nullptr,     nullptr,    nullptr,   nullptr,
                                    nullptr,    nullptr,   nullptr,   m_sinh_xf,   m_sqrt_xf,  m_tan_xf,  m_tanh_xf};
// This address doubles as a marker: the driver compares the chosen kernel with it so that a truth
// test on an object looks at its identifier instead of calling an overload method.
const KWO_SYSRTN_GENERIC u_truth_ids = GU(u_truth<U4>);
// Positions are shared with the scalar function arrays and the start of KWO_OpKernelDir, so a
// table cannot be moved alone. Some slots borrow a kernel of the same width but other signedness,
// since the outcome is the same bits: UINT negation runs as u_neg<I2>, and 1 becomes 65535.
const KWO_KernelTable u_tables[21] = {
    /* 0 ABS */
    UTBL(GU(u_abs<B1>), GU(u_abs<I2>), GU(u_abs<I4>), GU(u_fabs<float>), GU(u_fabs<double>), GU(u_cabs),
         GU(u_fabs<float>), GU(u_dcabs), RP, RO, GU(u_abs<U2>), GU(u_abs<U4>), GU(u_abs<I8>), GU(u_abs<U8>)),
    /* 1 */ MTBL(m_acos, cm_acos),
    /* 2 */ MTBL(m_alog, cm_alog),
    /* 3 */ MTBL(m_alog10, cm_alog10),
    /* 4 */ MTBL(m_alog2, cm_alog2),
    /* 5 */ MTBL(m_asin, cm_asin),
    /* 6 */ MTBL(m_atan, cm_atan),
    /* 7 ATAN phase */ UTBL(RF, RF, RF, RF, RF, GU(u_phase_c), RF, GU(u_phase_d), RF, RF, RF, RF, RF, RF),
    /* 8 */ MTBL(m_cos, cm_cos),
    /* 9 */ MTBL(m_cosh, cm_cosh),
    /* 10 */ MTBL(m_exp, cm_exp),
    /* 11 negation */
    UTBL(GU(u_neg<B1>), GU(u_neg<I2>), GU(u_neg<I4>), GU(u_fneg<float>), GU(u_fneg<double>), GU(u_cneg<CF>),
         GU(u_fneg<float>), GU(u_cneg<CD>), RP, GU(ov_minus), GU(u_neg<I2>), GU(u_neg<I4>), GU(u_neg<I8>),
         GU(u_neg<I8>)),
    /* 12 ~ */
    UTBL(GU(u_lnot<B1>), GU(u_lnot<I2>), GU(u_lnot<I4>), GU(u_lnot<float>), GU(u_lnot<double>), GU(u_clnot<CF>),
         GU(u_slnot), GU(u_clnot<CD>), GU(u_idnot), GU(ov_tilde), GU(u_lnot<U2>), GU(u_lnot<U4>), GU(u_lnot<I8>),
         GU(u_lnot<U8>)),
    /* 13 truth */
    UTBL(GU(u_truth<B1>), GU(u_truth<I2>), GU(u_truth<U4>), GU(u_truth<float>), GU(u_truth<double>),
         GU(u_ctruth<CF>), GU(u_struth), GU(u_ctruth<CD>), GU(u_truth<U4>), GU(u_truth<U4>), GU(u_truth<U2>),
         GU(u_truth<U4>), GU(u_truth<I8>), GU(u_truth<U8>)),
    /* 14 NOT */
    UTBL(GU(u_not<B1>), GU(u_not<I2>), GU(u_not<I4>), GU(u_fnot<float>), GU(u_fnot<double>), RC, RS, RC,
         GU(u_idnot), GU(ov_not), GU(u_not<U2>), GU(u_not<U4>), GU(u_not<I8>), GU(u_not<U8>)),
    /* 15 SIGNUM */
    UTBL(GU(u_signum<B1>), GU(u_signum<I2>), GU(u_signum<I4>), GU(u_fsignum<float>), GU(u_fsignum<double>),
         GU(u_csignum), GU(u_fsignum<float>), GU(u_dcsignum), RP, RO, GU(u_signum<U2>), GU(u_signum<U4>),
         GU(u_signum<I8>), GU(u_signum<U8>)),
    /* 16 */ MTBL(m_sin, cm_sin),
    /* 17 */ MTBL(m_sinh, cm_sinh),
    /* 18 */ MTBL(m_sqrt, cm_sqrt),
    /* 19 */ MTBL(m_tan, cm_tan),
    /* 20 */ MTBL(m_tanh, cm_tanh),
};
}  // namespace kwo_ops

// ---- records ----
namespace {
// The values have to equal the slot order of the kernel tables, because the driver uses one type
// code to index both.
enum : UCHAR { _ = 0, B = 1, I = 2, L = 3, F = 4, D = 5, C = 6, S = 7, St = 8, DC = 9, P = 10, O = 11, UI = 12,
               UL = 13, L64 = 14, UL64 = 15 };
}
extern "C" {
//                                       U  B  I  L  F  D  C  S  St DC  P  O  UI  UL  L64  UL64
const KWO_UNOPREC KWO_UnOpRecSame = {{_, B, I, L, F, D, C, F, St, DC, P, O, UI, UL, L64, UL64},
                                     {_, B, I, L, F, D, C, F, St, DC, P, O, UI, UL, L64, UL64}};
// In each record the first row is the result type and the second the type the kernel reads.
// Pointers and objects give BYTE here, matching the one byte u_idnot writes. The FLOAT entries for
// STRING are not reached with the NOT table, which refuses strings first.
const KWO_UNOPREC KWO_UnOpRecNot = {{_, B, I, L, F, D, C, F, St, DC, B, B, UI, UL, L64, UL64},
                                    {_, B, I, L, F, D, C, F, St, DC, P, O, UI, UL, L64, UL64}};
// Operands keep their own type, so a string is judged by its length, and the result is BYTE
// throughout. The UNDEF slot is not reached, as the driver raises on an undefined operand.
const KWO_UNOPREC KWO_UnOpRecLogical = {{B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B},
                                        {_, B, I, L, F, D, C, S, St, DC, P, O, UI, UL, L64, UL64}};
// Complex operands are read as complex but yield their real counterpart: COMPLEX gives FLOAT and
// DCOMPLEX gives DOUBLE.
const KWO_UNOPREC KWO_UnOpRecAbs = {{_, B, I, L, F, D, F, F, St, D, P, O, UI, UL, L64, UL64},
                                    {_, B, I, L, F, D, C, F, St, DC, P, O, UI, UL, L64, UL64}};
const KWO_UNOPREC KWO_UnOpRecMath = {{_, F, F, F, F, D, C, F, St, DC, P, O, F, F, F, F},
                                     {_, F, F, F, F, D, C, F, St, DC, P, O, F, F, F, F}};
// The row for real types only keeps the record complete for the phase table, whose kernels refuse
// everything but the two complex types.
const KWO_UNOPREC KWO_UnOpRecPhase = {{_, F, F, F, F, D, F, F, St, D, P, O, F, F, F, F},
                                      {_, F, F, F, F, D, C, F, St, DC, P, O, F, F, F, F}};

const KWO_SYSRTN_GENERIC *KWO_OpKernelDir[KWO_OPK_COUNT] = {
    u_tables[0], u_tables[1], u_tables[2], u_tables[3], u_tables[4], u_tables[5], u_tables[6], u_tables[7],
    u_tables[8], u_tables[9], u_tables[10], u_tables[11], u_tables[12], u_tables[13], u_tables[14], u_tables[15],
    u_tables[16], u_tables[17], u_tables[18], u_tables[19], u_tables[20],
    k_plus_tbl, k_and_tbl, k_land_tbl, k_atan2_tbl, k_div_tbl, k_eq_tbl, k_ge_tbl, k_gt_tbl, k_le_tbl, k_lt_tbl,
    k_max_tbl, k_min_tbl, k_mod_tbl, k_mul_tbl, k_ne_tbl, k_or_tbl, k_lor_tbl, k_minus_tbl, k_xor_tbl,
    power_table()};

// A new refusal kernel must be added here. Otherwise the splitter could hand it to pool threads,
// and the driver would convert the operand before the operation fails.
int KWO_OpIsRefusalKernel(KWO_SYSRTN_GENERIC k) {
  return k == reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_OpRefuseString) ||
         k == reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_OpRefuseComplex) ||
         k == reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_OpRefuseFloat) ||
         k == reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_OpRefusePointer) ||
         k == reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_OpRefuseObjref) || k == RS || k == RC || k == RF || k == RP ||
         k == RO;
}

double KWO_DComplexAbs(KWO_DCOMPLEX z) { return dcabs(z.r, z.i); }
void KWO_DComplexDivide(const KWO_DCOMPLEX *a, const KWO_DCOMPLEX *b, KWO_DCOMPLEX *out) { *out = cdiv(*a, *b); }

// Keywords, when given, replace the caller's params for the splitting of array work. The returned
// temporary belongs to the caller; argv[0] is not freed here, though a temporary array may be
// emptied into the result.
KWO_VARIABLE *KWO_UnaryOpApply(int argc, KWO_VARIABLE *argv[], char *argk, const void *params,
                               const KWO_UNOPREC *unrec, const KWO_SYSRTN_GENERIC *kernels) {
  KWO_TPOOL_PARAMS local_params;
  if (argk) {
    KWO_TpoolProcessKeywords(argc, argv, argk, &local_params);
    params = &local_params;
  }
  KWO_VARIABLE *v = argv[0];
  int t = v->type;
  if (t == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  KWO_UNOP_KERNEL kernel = reinterpret_cast<KWO_UNOP_KERNEL>(kernels[t]);
  if (v->flags & (VAR_FILE | VAR_STRUCT)) KWO_VarEnsureSimple(v);
  int rt = unrec->result_type[t], c = unrec->conv_type[t];
  if (!kernel || rt == TYP_UNDEFINED) KWO_VarEnsureSimple(v);
  KWO_VARIABLE *res = KWO_Gettmp();
  res->type = (UCHAR)rt;

  // The variables themselves are passed with a count of 0, which ov_entry takes as a method call;
  // conversion and the array path are skipped.
  if (kernels[t] != u_truth_ids && t == TYP_OBJREF && KWO_ObjHasOverloads(v)) {
    kernel(v, res, 0);
    return res;
  }

  // A refused operation fails before the operand is converted.
  if (KWO_OpIsRefusalKernel(kernels[t])) kernel(&v->value, nullptr, 1);

  if (v->flags & VAR_ARRAY) {
    KWO_ARRAY *arr = v->value.arr;
    KWO_MEMINT n = arr->n_elts;
    // A temporary's array can become the result when the element width does not change: EXP of a
    // FLOAT temporary allocates no second array, while ABS of a COMPLEX one does, as its elements
    // shrink.
    if (is_tmp(v) && tsize(rt) == tsize(t) && t != TYP_STRING && (v->flags & VAR_DYNAMIC) &&
        !(arr->flags & (KWO_A_NO_GUARD | KWO_A_SHM))) {
      if (c != t) KWO_ConvertRunThreaded(arr->data, arr->data, n, t, c, KWO_CONVERT_NORMAL, params);
      res->value.arr = arr;
      res->flags |= VAR_ARRAY | VAR_DYNAMIC;
      // Ownership moves before the kernel runs, because the splitter can be ended by a user
      // interrupt between pieces. At that moment only res may refer to the array, or it would be
      // released twice.
      v->flags &= (UCHAR)~(VAR_ARRAY | VAR_DYNAMIC);
      std::memset(&v->value, 0, sizeof v->value);
      KWO_ElementwiseRunThreaded(kernel, c, arr->data, rt, arr->data, n, 1, params);
    } else {
      KWO_ARRAY *ra = KWO_MakeArray(arr->n_dim, arr->dim, res, tsize(rt));
      if (c != t) {
        // The result buffer also holds the converted operand. That fits because, in the records
        // above, a defined type that needs converting goes to FLOAT and has a FLOAT result as
        // well.
        KWO_ConvertRunThreaded(arr->data, ra->data, n, t, c, KWO_CONVERT_NORMAL, params);
        KWO_ElementwiseRunThreaded(kernel, c, ra->data, rt, ra->data, n, 1, params);
      } else {
        KWO_ElementwiseRunThreaded(kernel, c, arr->data, rt, ra->data, n, 1, params);
      }
    }
  } else {
    KWO_ALLTYPES local;
    std::memset(&local, 0, sizeof local);
    const void *src = &v->value;
    if (c != t) {
      // A scalar is converted into a local copy, so the operand keeps its type and value.
      KWO_ConvertRun(&v->value, &local, 1, t, c, KWO_CONVERT_NORMAL);
      src = &local;
    }
    kernel(src, &res->value, 1);
  }
  // The ~ of a boolean stays a boolean. The table's address identifies the operator, so a caller
  // has to pass u_tables' own entry, not a copy.
  if (kernels == u_tables[KWO_OPK_LNOT] && t == TYP_BYTE && (v->flags & VAR_BOOLEAN)) res->flags |= VAR_BOOLEAN;
  return res;
}

// The flag is added afterwards because the driver marks only ~ results as boolean. An object is
// true when its identifier is nonzero, whatever it overloads.
KWO_VARIABLE *KWO_Boolean(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *r = KWO_UnaryOpApply(argc, argv, argk, nullptr, &KWO_UnOpRecLogical, u_tables[KWO_OPK_TRUTH]);
  r->flags |= VAR_BOOLEAN;
  return r;
}

KWO_VARIABLE *KWO_Abs(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_UnaryOpApply(argc, argv, argk, nullptr, &KWO_UnOpRecAbs, u_tables[KWO_OPK_ABS]);
}

}  // extern "C"

