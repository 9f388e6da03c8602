// Element loops of the binary operators and their kernel tables.
#include <cmath>
#include <type_traits>
#include "operators/ops_internal.h"
#include "operators/cplx.h"
#include "operators/kernels_internal.h"
#include "operators/pow_elem.h"

using namespace kwo_ops;

#include <atomic>

namespace {
// Integer-divide-by-zero bits raised by kernels running on pool workers; the
// splitter hands them to the math-error word once the workers are done.
std::atomic<int> g_worker_math_bits{0};
}  // namespace

// On the main thread the bit goes straight into the math-error word. A pool worker only ORs it
// into the shared atomic, where it waits for flush_worker_math_bits. Relaxed order is enough here
// because the bit carries no other data with it.
void kwo_ops::note_int_div_zero() {
  if (KWO_ThreadIsMain()) KWO_ExceptAddFPE(0x1);
  else g_worker_math_bits.fetch_or(0x1, std::memory_order_relaxed);
}

// The exchange reads and clears the bits in one step, so a bit is reported once even if another
// worker ORs in a new one at that moment; a late bit waits for the next flush. Call it after the
// workers are done, or their bits surface with a later operation.
void kwo_ops::flush_worker_math_bits() {
  int bits = g_worker_math_bits.exchange(0, std::memory_order_relaxed);
  if (bits) KWO_ExceptAddFPE(bits);
}

namespace {

typedef KWO_ULONG64 U64;
// The shared kernel signature. ls and rs are nonzero when that operand advances with the result
// index and 0 when it is a scalar; n counts result elements. lt and rt are operand type codes,
// read only by the complex multiply and divide and by the overload entries.
#define KARGS const void *l, const void *r, void *res, U64 n, int ls, int rs, int lt, int rt
// The static_cast selects the template instance and makes the compiler check it against the kernel
// signature; only then is the type erased for the table. A caller has to cast back to
// KWO_BINOP_KERNEL before calling.
#define G(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(static_cast<KWO_BINOP_KERNEL>(f))

// One loop over result elements with the scalar operand hoisted.
template <class A, class R, class Op>
inline void run(const void *l, const void *r, void *res, U64 n, int ls, int rs, Op op) {
  // Both operands are read as the same type A, so they must be converted before a kernel runs. A
  // scalar operand is copied before the first store, so writing results cannot change it midway.
  // That copy happens even when n is 0, so a scalar pointer must be readable.
  const A *a = static_cast<const A *>(l);
  const A *b = static_cast<const A *>(r);
  R *o = static_cast<R *>(res);
  if (ls && rs) {
    for (U64 i = 0; i < n; i++) o[i] = op(a[i], b[i]);
  } else if (ls) {
    const A bv = *b;
    for (U64 i = 0; i < n; i++) o[i] = op(a[i], bv);
  } else if (rs) {
    const A av = *a;
    for (U64 i = 0; i < n; i++) o[i] = op(av, b[i]);
  } else {
    const A av = *a, bv = *b;
    // With two scalars op still runs for each element rather than once, which s_add relies on:
    // each result string gets a buffer of its own.
    for (U64 i = 0; i < n; i++) o[i] = op(av, bv);
  }
}

// Wrapping integer arithmetic, computed in an unsigned type at least 32 bits
// wide (the product is the one ^ uses).
template <class T> using W = kwo_pow::Wide<T>;
// Signed overflow is undefined in C++, so the sum is formed unsigned and cut back to T. BYTE 200 +
// 100 is 300 and is stored as 44; INT 32767 + 1 becomes -32768.
template <class T> inline T wadd(T a, T b) { return (T)((W<T>)a + (W<T>)b); }
// Wraps below zero in the same way: BYTE 5 - 10 gives 251.
template <class T> inline T wsub(T a, T b) { return (T)((W<T>)a - (W<T>)b); }
using kwo_pow::wrap_mul;

// ---- arithmetic on one type ----
template <class T> void k_add(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return wadd(x, y); }); }
template <class T> void k_sub(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return wsub(x, y); }); }
template <class T> void k_mul(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return wrap_mul(x, y); }); }
template <class T> void f_add(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x + y; }); }
template <class T> void f_sub(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x - y; }); }
template <class T> void f_mul(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x * y; }); }
template <class T> void f_div(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x / y; }); }
template <class C> void c_add(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return cadd(x, y); });
}
template <class C> void c_sub(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return csub(x, y); });
}
// Tests the type code an operand had before conversion. The complex kernels use it to tell a real
// operand, whose imaginary part is only filler, from a truly complex one.
inline bool real_type(int t) { return t != TYP_COMPLEX && t != TYP_DCOMPLEX && t != TYP_STRING; }
// A real factor scales both parts directly instead of going through cmul. This keeps the filler
// zero out of the products: 2 * (Inf, 1) gives (Inf, 2), while the full formula would add 0 * Inf
// and turn the imaginary part into NaN.
template <class C> void c_mul(KARGS) {
  if (real_type(lt))
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return C{y.r * x.r, y.i * x.r}; });
  else if (real_type(rt))
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return C{x.r * y.r, x.i * y.r}; });
  else
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return cmul(x, y); });
}
// As in c_mul, a real operand takes a shorter path. A real divisor divides each part, so (6, 4) /
// 2 is (3, 2); a real dividend passes only its real part to cdiv_real.
template <class C> void c_div(KARGS) {
  if (real_type(lt))
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return cdiv_real<C>(x.r, y); });
  else if (real_type(rt))
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return C{x.r / y.r, x.i / y.r}; });
  else
    run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return cdiv(x, y); });
}

// Integer quotient and remainder: a zero divisor keeps the dividend (/) or gives
// 0 (MOD) and raises the integer-divide-by-zero bit once per chunk.
template <class T> inline T iquot(T x, T y) {
  // Narrow types divide as 32-bit values, where the quotient always fits. INT -32768 / -1 is 32768
  // there and wraps to -32768 in the cast back.
  if constexpr (sizeof(T) < 4) {
    return (T)((int32_t)x / (int32_t)y);
  } else if constexpr (std::is_signed_v<T>) {
    // The most negative value divided by -1 does not fit its type, which is undefined and traps on
    // some processors. Negating by wrapping subtraction returns that value unchanged and is exact
    // for the others.
    if (y == -1) return wsub((T)0, x);
    return x / y;
  } else {
    return x / y;
  }
}
// The remainder takes the sign of the dividend: -7 MOD 3 is -1.
template <class T> inline T irem(T x, T y) {
  if constexpr (sizeof(T) < 4) {
    return (T)((int32_t)x % (int32_t)y);
  } else if constexpr (std::is_signed_v<T>) {
    // The remainder by -1 is 0 for any x, and answering directly avoids the same overflow as in
    // iquot.
    if (y == -1) return 0;
    return x % y;
  } else {
    return x % y;
  }
}
// One body serves / and MOD. The flag is local to the call, so the loop touches no shared state,
// and the bit is noted once after it, from whichever thread ran the chunk.
template <class T, bool MOD> void k_divmod(KARGS) {
  bool zero = false;
  run<T, T>(l, r, res, n, ls, rs, [&zero](T x, T y) -> T {
    // This test must precede iquot and irem, which divide without checking. 7 / 0 gives 7 and 7
    // MOD 0 gives 0.
    if (y == 0) {
      zero = true;
      return MOD ? (T)0 : x;
    }
    return MOD ? irem(x, y) : iquot(x, y);
  });
  if (zero) note_int_div_zero();
}
// The result has the sign of the dividend, so -5.5 MOD 2 is -1.5. A zero divisor yields NaN and
// does not raise the integer-divide bit.
void fmod_f(KARGS) { run<float, float>(l, r, res, n, ls, rs, [](float x, float y) -> float { return (float)std::fmod((double)x, (double)y); }); }
void fmod_d(KARGS) { run<double, double>(l, r, res, n, ls, rs, [](double x, double y) -> double { return std::fmod(x, y); }); }

// ---- minimum and maximum ----
template <class T> void k_min(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return (y < x) ? y : x; }); }
// When the comparison fails, k_min returns the left operand and k_max the right one. Operand order
// therefore matters with NaN: for NaN and 1 the minimum is NaN and the maximum is 1.
template <class T> void k_max(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return (x > y) ? x : y; }); }
// Squared magnitudes order complex values without a square root: (3, 4) gives 25.
template <class C> inline auto mag2(const C &z) { return z.r * z.r + z.i * z.i; }
template <class C> void c_min(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return mag2(y) < mag2(x) ? y : x; });
}
// The >= keeps the left operand on a tie, as c_min does: for (3, 4) and (5, 0), both 25, either
// kernel returns (3, 4).
template <class C> void c_max(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return mag2(x) >= mag2(y) ? x : y; });
}

// ---- AND, OR, XOR ----
template <class T> void k_and(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return (T)(x & y); }); }
template <class T> void k_or(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return (T)(x | y); }); }
template <class T> void k_xor(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return (T)(x ^ y); }); }
// Floating operands are not combined bit by bit: a nonzero left operand selects the right one,
// otherwise the result is 0. 5.0 AND 2.5 is 2.5. NaN counts as nonzero.
template <class T> void f_and(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x != 0 ? y : (T)0; }); }
// The left operand if it is nonzero, else the right: 5.0 OR 2.5 is 5.0 and 0.0 OR 2.5 is 2.5.
template <class T> void f_or(KARGS) { run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return x != 0 ? x : y; }); }
// A complex value counts as true when either part is nonzero.
template <class C> void c_and(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return (x.r != 0 || x.i != 0) ? y : C{0, 0}; });
}
template <class C> void c_or(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C { return (x.r != 0 || x.i != 0) ? x : y; });
}
void s_and(KARGS) {
  run<KWO_STRING, KWO_STRING>(l, r, res, n, ls, rs, [](const KWO_STRING &x, const KWO_STRING &y) -> KWO_STRING {
    return x.slen != 0 ? y : KWO_STRING{0, 0, nullptr};
  });
  // The loop copied descriptors only, so the results still point at the operands' characters.
  // Duplicating in place gives each result its own storage; without it, operand and result would
  // both claim one buffer.
  KWO_StrDup(static_cast<KWO_STRING *>(res), (KWO_MEMINT)n);
}
void s_or(KARGS) {
  run<KWO_STRING, KWO_STRING>(l, r, res, n, ls, rs,
                              [](const KWO_STRING &x, const KWO_STRING &y) -> KWO_STRING { return x.slen != 0 ? x : y; });
  KWO_StrDup(static_cast<KWO_STRING *>(res), (KWO_MEMINT)n);
}
}  // namespace

// Pointer AND/OR: the result owns its references. Shared with the overload entries.
void kwo_ops::ptr_and(KARGS) {
  // The loop copies heap identifiers as plain numbers, 0 being the null one. The counts are raised
  // afterwards over the finished result; skipping that would let a heap variable be freed while
  // the result still refers to it.
  run<KWO_HVID, KWO_HVID>(l, r, res, n, ls, rs, [](KWO_HVID x, KWO_HVID y) -> KWO_HVID { return x != 0 ? y : 0; });
  KWO_HeapIncrRefCount(static_cast<KWO_HVID *>(res), (KWO_MEMINT)n);
}
void kwo_ops::ptr_or(KARGS) {
  run<KWO_HVID, KWO_HVID>(l, r, res, n, ls, rs, [](KWO_HVID x, KWO_HVID y) -> KWO_HVID { return x != 0 ? x : y; });
  KWO_HeapIncrRefCount(static_cast<KWO_HVID *>(res), (KWO_MEMINT)n);
}

namespace {
// ---- string concatenation ----
void s_add(KARGS) {
  run<KWO_STRING, KWO_STRING>(l, r, res, n, ls, rs, [](const KWO_STRING &x, const KWO_STRING &y) -> KWO_STRING {
    KWO_STRING o{0, 0, nullptr};
    int32_t len = x.slen + y.slen;
    // An empty result keeps the null descriptor and allocates nothing.
    if (len == 0) return o;
    // Both parts are copied in, so the buffer is taken unfilled.
    o.s = static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(len) + 1));
    // MSG_LONGJMP does not return here, so the code below can rely on the buffer.
    if (!o.s) KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, MSG_LONGJMP, nullptr, "to duplicate string");
    o.slen = len;
    // Marks the characters as owned by this string, so that they are released with it.
    o.stype = KWO_STRING_DYNAMIC;
    // The length checks keep memcpy away from the null pointer an empty string may hold. "ab" +
    // "cde" has length 5 and takes 6 bytes with the terminator.
    if (x.slen) std::memcpy(o.s, x.s, (size_t)x.slen);
    if (y.slen) std::memcpy(o.s + x.slen, y.s, (size_t)y.slen);
    o.s[len] = 0;
    return o;
  });
}

// ---- comparisons (BYTE results) ----
#define CMPK(name, expr)                                                                                       \
  template <class T> void name(KARGS) {                                                                        \
    run<T, UCHAR>(l, r, res, n, ls, rs, [](const T &x, const T &y) -> UCHAR { return (expr) ? 1 : 0; });     \
  }
// Complex equality compares the parts but complex ordering compares squared magnitudes, so for (3,
// 4) and (5, 0) LE and GE hold while EQ does not. The land and lor forms give 0 or 1 from truth
// values, unlike the bitwise k_and: 1 and 2 give 1 here but 0 there. For strings only the length
// decides truth.
CMPK(k_eq, x == y)
CMPK(k_ne, x != y)
CMPK(k_le, x <= y)
CMPK(k_lt, x < y)
CMPK(k_ge, x >= y)
CMPK(k_gt, x > y)
CMPK(c_eq, x.r == y.r && x.i == y.i)
CMPK(c_ne, !(x.r == y.r && x.i == y.i))
CMPK(c_le, mag2(x) <= mag2(y))
CMPK(c_lt, mag2(x) < mag2(y))
CMPK(c_ge, mag2(x) >= mag2(y))
CMPK(c_gt, mag2(x) > mag2(y))
CMPK(k_land, x != 0 && y != 0)
CMPK(k_lor, x != 0 || y != 0)
CMPK(c_land, (x.r != 0 || x.i != 0) && (y.r != 0 || y.i != 0))
CMPK(c_lor, (x.r != 0 || x.i != 0) || (y.r != 0 || y.i != 0))
CMPK(s_land, x.slen != 0 && y.slen != 0)
CMPK(s_lor, x.slen != 0 || y.slen != 0)
CMPK(s_eq, KWO_StrCmp(&x, &y) == 0)
CMPK(s_ne, KWO_StrCmp(&x, &y) != 0)
CMPK(s_le, KWO_StrCmp(&x, &y) <= 0)
CMPK(s_lt, KWO_StrCmp(&x, &y) < 0)
CMPK(s_ge, KWO_StrCmp(&x, &y) >= 0)
CMPK(s_gt, KWO_StrCmp(&x, &y) > 0)

// ---- three-way comparison (INT -1, 0, 1; NaN gives 0) ----
template <class T> void k_cmp3(KARGS) {
  run<T, KWO_INT>(l, r, res, n, ls, rs, [](T x, T y) -> KWO_INT { return x < y ? -1 : (x > y ? 1 : 0); });
}
// 0 means equal magnitude, not equal value: (3, 4) against (5, 0) gives 0.
template <class C> void c_cmp3(KARGS) {
  run<C, KWO_INT>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> KWO_INT {
    auto a = mag2(x), b = mag2(y);
    return a < b ? -1 : (a > b ? 1 : 0);
  });
}
void s_cmp3(KARGS) {
  run<KWO_STRING, KWO_INT>(l, r, res, n, ls, rs, [](const KWO_STRING &x, const KWO_STRING &y) -> KWO_INT {
    // Only the sign of the comparison is used, which also keeps a large return value from being
    // cut when stored as INT.
    int c = KWO_StrCmp(&x, &y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  });
}

// ---- two-argument ATAN ----
void atan2_f(KARGS) { run<float, float>(l, r, res, n, ls, rs, [](float y, float x) -> float { return (float)std::atan2((double)y, (double)x); }); }
// The left operand is y and the right one x, so the quadrant is kept: (1, -1) gives 3*pi/4.
void atan2_d(KARGS) { run<double, double>(l, r, res, n, ls, rs, [](double y, double x) -> double { return std::atan2(y, x); }); }
// Computes -i * log((x + i*y) / sqrt(x*x + y*y)). For y = 1 and x = 0 the quotient is i, its
// logarithm is (0, pi/2), and the result is pi/2.
template <class C> C catan2(const C &y, const C &x) {
  // i*y, formed by swapping the parts and negating the new real one.
  C iy{-y.i, y.r};
  C num{x.r + iy.r, x.i + iy.i};
  C x2 = cmul(x, x), y2 = cmul(y, y);
  C s = csqrt_(C{x2.r + y2.r, x2.i + y2.i});
  C q = cdiv(num, s);
  C lg = clog_(q);
  // Multiplying (a, b) by -i gives (b, -a).
  return C{lg.i, -lg.r};
}
template <class C> void c_atan2(KARGS) { run<C, C>(l, r, res, n, ls, rs, [](const C &y, const C &x) -> C { return catan2(y, x); }); }

}  // namespace

// ---- refusal kernels ----
extern "C" {
// These share the kernel signature so that a table slot can hold them. The error is raised when
// the kernel is called, not when the table is read.
void KWO_OpRefuseString(KARGS) { raise_plain(KWO_M_ILLGL_STRING_OP); }
void KWO_OpRefuseComplex(KARGS) { raise_plain(KWO_M_ILLGL_COMPLEX_OP); }
void KWO_OpRefuseFloat(KARGS) { raise_plain(KWO_M_ILLGL_FLOAT_OP); }
void KWO_OpRefusePointer(KARGS) { raise_plain(KWO_M_ILLGL_PTR_OP); }
void KWO_OpRefuseObjref(KARGS) { raise_plain(KWO_M_ILLGL_OBJREF_OP); }
}

namespace {
// ---- overload entries of the OBJREF slots ----
#define OVL(name, method, fallback) \
  void name(KARGS) { KWO_OverloadBinaryCall(l, r, res, n, ls, rs, lt, rt, method, fallback); }
// Each entry passes the whole operand block on, with lt and rt. Only AND, OR, EQ and NE supply a
// fallback kernel; the EQ and NE ones compare heap identifiers as unsigned numbers. The less-than
// and greater-than methods belong to the minimum and maximum operators, while ov_lt and ov_gt
// serve LT and GT.
OVL(ov_plus, "_OVERLOADPLUS", nullptr)
OVL(ov_minus, "_OVERLOADMINUS", nullptr)
OVL(ov_mul, "_OVERLOADASTERISK", nullptr)
OVL(ov_div, "_OVERLOADSLASH", nullptr)
OVL(ov_lt_min, "_OVERLOADLESSTHAN", nullptr)
OVL(ov_gt_max, "_OVERLOADGREATERTHAN", nullptr)
OVL(ov_mod, "_OVERLOADMOD", nullptr)
OVL(ov_xor, "_OVERLOADXOR", nullptr)
OVL(ov_caret, "_OVERLOADCARET", nullptr)
OVL(ov_ge, "_OVERLOADGE", nullptr)
OVL(ov_gt, "_OVERLOADGT", nullptr)
OVL(ov_le, "_OVERLOADLE", nullptr)
OVL(ov_lt, "_OVERLOADLT", nullptr)
OVL(ov_and, "_OVERLOADAND", kwo_ops::ptr_and)
OVL(ov_or, "_OVERLOADOR", kwo_ops::ptr_or)
OVL(ov_eq, "_OVERLOADEQ", k_eq<KWO_ULONG>)
OVL(ov_ne, "_OVERLOADNE", k_ne<KWO_ULONG>)

typedef unsigned char B1;
typedef KWO_INT I2;
typedef KWO_UINT U2;
typedef KWO_LONG I4;
typedef KWO_ULONG U4;
typedef KWO_LONG64 I8;
typedef KWO_ULONG64 U8;
typedef KWO_COMPLEX CF;
typedef KWO_DCOMPLEX CD;
// Keep these above the tables: objects in one source file are initialised in order of definition,
// and the tables and PowTable copy their values.
const KWO_SYSRTN_GENERIC RS = G(KWO_OpRefuseString), RC = G(KWO_OpRefuseComplex), RF = G(KWO_OpRefuseFloat),
                         RP = G(KWO_OpRefusePointer), RO = G(KWO_OpRefuseObjref);

// Slot order: UNDEF BYTE INT LONG FLOAT DOUBLE COMPLEX STRING STRUCT DCOMPLEX POINTER OBJREF UINT ULONG LONG64 ULONG64
#define TBL(b, i, lo, f, d, c, s, dc, p, o, ui, ul, l64, ul64) \
  { nullptr, b, i, lo, f, d, c, s, nullptr, dc, p, o, ui, ul, l64, ul64 }
}  // namespace

namespace kwo_ops {
// The index is the type code; UNDEF and STRUCT hold null, so a reader must check before calling.
// Unsigned slots reuse the signed kernels because wrapping addition yields the same bits: UINT
// 65535 + 1 is -1 + 1 as INT, 0 either way.
const KWO_KernelTable k_plus_tbl = TBL(G(k_add<B1>), G(k_add<I2>), G(k_add<I4>), G(f_add<float>), G(f_add<double>),
    G(c_add<CF>), G(s_add), G(c_add<CD>), RP, G(ov_plus), G(k_add<I2>), G(k_add<I4>), G(k_add<I8>), G(k_add<I8>));
const KWO_KernelTable k_minus_tbl = TBL(G(k_sub<B1>), G(k_sub<I2>), G(k_sub<I4>), G(f_sub<float>), G(f_sub<double>),
    G(c_sub<CF>), RS, G(c_sub<CD>), RP, G(ov_minus), G(k_sub<I2>), G(k_sub<I4>), G(k_sub<I8>), G(k_sub<I8>));
const KWO_KernelTable k_mul_tbl = TBL(G(k_mul<B1>), G(k_mul<I2>), G(k_mul<I4>), G(f_mul<float>), G(f_mul<double>),
    G(c_mul<CF>), RS, G(c_mul<CD>), RP, G(ov_mul), G(k_mul<U2>), G(k_mul<I4>), G(k_mul<I8>), G(k_mul<I8>));
// Division needs true unsigned kernels: ULONG 4294967295 / 2 is 2147483647, but the same bits read
// as LONG are -1 and would give 0.
const KWO_KernelTable k_div_tbl = TBL(G((k_divmod<B1, false>)), G((k_divmod<I2, false>)), G((k_divmod<I4, false>)),
    G(f_div<float>), G(f_div<double>), G(c_div<CF>), RS, G(c_div<CD>), RP, G(ov_div), G((k_divmod<U2, false>)),
    G((k_divmod<U4, false>)), G((k_divmod<I8, false>)), G((k_divmod<U8, false>)));
const KWO_KernelTable k_mod_tbl = TBL(G((k_divmod<B1, true>)), G((k_divmod<I2, true>)), G((k_divmod<I4, true>)),
    G(fmod_f), G(fmod_d), RC, RS, RC, RP, G(ov_mod), G((k_divmod<U2, true>)), G((k_divmod<U4, true>)),
    G((k_divmod<I8, true>)), G((k_divmod<U8, true>)));
// Order depends on signedness as well: UINT 65535 is above 1, yet as INT it is -1 and below it.
const KWO_KernelTable k_min_tbl = TBL(G(k_min<B1>), G(k_min<I2>), G(k_min<I4>), G(k_min<float>), G(k_min<double>),
    G(c_min<CF>), RS, G(c_min<CD>), RP, G(ov_lt_min), G(k_min<U2>), G(k_min<U4>), G(k_min<I8>), G(k_min<U8>));
const KWO_KernelTable k_max_tbl = TBL(G(k_max<B1>), G(k_max<I2>), G(k_max<I4>), G(k_max<float>), G(k_max<double>),
    G(c_max<CF>), RS, G(c_max<CD>), RP, G(ov_gt_max), G(k_max<U2>), G(k_max<U4>), G(k_max<I8>), G(k_max<U8>));
const KWO_KernelTable k_and_tbl = TBL(G(k_and<B1>), G(k_and<I2>), G(k_and<I4>), G(f_and<float>), G(f_and<double>),
    G(c_and<CF>), G(s_and), G(c_and<CD>), G(ptr_and), G(ov_and), G(k_and<I2>), G(k_and<I4>), G(k_and<I8>),
    G(k_and<I8>));
const KWO_KernelTable k_or_tbl = TBL(G(k_or<B1>), G(k_or<I2>), G(k_or<I4>), G(f_or<float>), G(f_or<double>),
    G(c_or<CF>), G(s_or), G(c_or<CD>), G(ptr_or), G(ov_or), G(k_or<I2>), G(k_or<I4>), G(k_or<I8>), G(k_or<I8>));
// Unlike AND and OR, XOR has no select form for floating, complex or string operands, so those
// slots refuse.
const KWO_KernelTable k_xor_tbl = TBL(G(k_xor<B1>), G(k_xor<I2>), G(k_xor<I4>), RF, RF, RC, RS, RC, RP, G(ov_xor),
    G(k_xor<I2>), G(k_xor<I4>), G(k_xor<I8>), G(k_xor<I8>));
// Equality is the same for signed and unsigned bits, so the signed kernels serve both. Pointers
// compare by heap identifier.
const KWO_KernelTable k_eq_tbl = TBL(G(k_eq<B1>), G(k_eq<I2>), G(k_eq<I4>), G(k_eq<float>), G(k_eq<double>),
    G(c_eq<CF>), G(s_eq<KWO_STRING>), G(c_eq<CD>), G(k_eq<I4>), G(ov_eq), G(k_eq<I2>), G(k_eq<I4>), G(k_eq<I8>), G(k_eq<I8>));
const KWO_KernelTable k_ne_tbl = TBL(G(k_ne<B1>), G(k_ne<I2>), G(k_ne<I4>), G(k_ne<float>), G(k_ne<double>),
    G(c_ne<CF>), G(s_ne<KWO_STRING>), G(c_ne<CD>), G(k_ne<I4>), G(ov_ne), G(k_ne<I2>), G(k_ne<I4>), G(k_ne<I8>), G(k_ne<I8>));
// The ordering operators share one layout: unsigned types get their own kernels, and pointers,
// which allow EQ and NE, are refused.
#define ORDER_TBL(name, k, c, s, ov)                                                                               \
  const KWO_KernelTable name = TBL(G(k<B1>), G(k<I2>), G(k<I4>), G(k<float>), G(k<double>), G(c<CF>), G(s<KWO_STRING>),       \
                                   G(c<CD>), RP, G(ov), G(k<U2>), G(k<U4>), G(k<I8>), G(k<U8>));
ORDER_TBL(k_le_tbl, k_le, c_le, s_le, ov_le)
ORDER_TBL(k_lt_tbl, k_lt, c_lt, s_lt, ov_lt)
ORDER_TBL(k_ge_tbl, k_ge, c_ge, s_ge, ov_ge)
ORDER_TBL(k_gt_tbl, k_gt, c_gt, s_gt, ov_gt)
const KWO_KernelTable k_land_tbl = TBL(G(k_land<B1>), G(k_land<I2>), G(k_land<I4>), G(k_land<float>),
    G(k_land<double>), G(c_land<CF>), G(s_land<KWO_STRING>), G(c_land<CD>), G(k_land<I4>), G(k_land<I4>), G(k_land<I2>),
    G(k_land<I4>), G(k_land<I8>), G(k_land<I8>));
// Object references are tested here for a non-null identifier, as in k_land_tbl, with no overload
// method involved.
const KWO_KernelTable k_lor_tbl = TBL(G(k_lor<B1>), G(k_lor<I2>), G(k_lor<I4>), G(k_lor<float>), G(k_lor<double>),
    G(c_lor<CF>), G(s_lor<KWO_STRING>), G(c_lor<CD>), G(k_lor<I4>), G(k_lor<I4>), G(k_lor<I2>), G(k_lor<I4>), G(k_lor<I8>),
    G(k_lor<I8>));
// The integer slots are null, so integer operands must be converted to a floating type before the
// lookup.
const KWO_KernelTable k_atan2_tbl = TBL(nullptr, nullptr, nullptr, G(atan2_f), G(atan2_d), G(c_atan2<CF>), RS,
    G(c_atan2<CD>), RP, RO, nullptr, nullptr, nullptr, nullptr);
}  // namespace kwo_ops

// Object references are refused here instead of going to an overload method.
extern "C" const KWO_KernelTable KWO_OpCompare3Kernels = TBL(G(k_cmp3<B1>), G(k_cmp3<I2>), G(k_cmp3<I4>),
    G(k_cmp3<float>), G(k_cmp3<double>), G(c_cmp3<CF>), G(s_cmp3), G(c_cmp3<CD>), RP, RO, G(k_cmp3<U2>),
    G(k_cmp3<U4>), G(k_cmp3<I8>), G(k_cmp3<U8>));

// ======================= Power kernels =======================
namespace {

// Real bases: one element by the rules the interpreter's typed entries share.
template <class B, class E> void p_int(KARGS) {
  // Base and exponent differ in type, which run cannot express, so the scalar case is handled by
  // pinning the index to 0. The result has the type of the base.
  const B *a = static_cast<const B *>(l);
  const E *b = static_cast<const E *>(r);
  B *o = static_cast<B *>(res);
  for (U64 i = 0; i < n; i++) o[i] = kwo_pow::pow_elem<B, E>(a[ls ? i : 0], b[rs ? i : 0]);
}
// Raises by repeated squaring, one step per exponent bit. For e = 5 (binary 101) the result takes
// b, base goes to b^2 and then b^4, and the result becomes b^5. An exponent of 0 skips the loop
// and gives (1, 0), even for a zero base.
template <class C, class E> inline C cpow_int(const C &b, E e) {
  bool neg;
  auto ue = kwo_pow::magnitude(e, &neg);
  C result{1, 0}, base = b;
  while (ue) {
    if (ue & 1) result = cmul(result, base);
    ue >>= 1;
    // The test saves a squaring whose value would never be used.
    if (ue) base = cmul(base, base);
  }
  // A negative exponent is worked out as positive and inverted at the end: (0, 2)^-2 comes from
  // (-4, 0) and gives -0.25.
  return neg ? cdiv(C{1, 0}, result) : result;
}
template <class C, class E> void p_cint(KARGS) {
  const C *a = static_cast<const C *>(l);
  const E *b = static_cast<const E *>(r);
  C *o = static_cast<C *>(res);
  for (U64 i = 0; i < n; i++) o[i] = cpow_int<C, E>(a[ls ? i : 0], b[rs ? i : 0]);
}
template <class T> void p_real(KARGS) {
  run<T, T>(l, r, res, n, ls, rs, [](T x, T y) -> T { return kwo_pow::real_pow<T>(x, y); });
}
template <class C> void p_cplx(KARGS) {
  run<C, C>(l, r, res, n, ls, rs, [](const C &x, const C &y) -> C {
    // A zero base is settled first because its logarithm is not finite. 0^0 is 1; any other
    // exponent gives 0.
    if (x.r == 0 && x.i == 0) return (y.r == 0 && y.i == 0) ? C{1, 0} : C{0, 0};
    return cexp_(cmul(y, clog_(x)));
  });
}

// Kernel for a base type and an exponent type as they reach the kernel.
KWO_SYSRTN_GENERIC pow_kernel(int bt, int et) {
// Expands to a return for the four integer exponent types. Any other exponent drops out of the
// inner switch, and an integer base then ends at the final null.
#define EXPS(B)                                 \
  switch (et) {                                 \
    case TYP_LONG: return G((p_int<B, I4>));    \
    case TYP_LONG64: return G((p_int<B, I8>));  \
    case TYP_ULONG: return G((p_int<B, U4>));   \
    case TYP_ULONG64: return G((p_int<B, U8>)); \
    default: break;                             \
  }
  switch (bt) {
    case TYP_BYTE: EXPS(B1) break;
    case TYP_UINT: EXPS(U2) break;
    case TYP_INT: EXPS(I2) break;
    case TYP_LONG: EXPS(I4) break;
    case TYP_ULONG: EXPS(U4) break;
    case TYP_LONG64: EXPS(I8) break;
    case TYP_ULONG64: EXPS(U8) break;
    case TYP_FLOAT:
    case TYP_DOUBLE:
    case TYP_COMPLEX:
    case TYP_DCOMPLEX:
      break;
    default: return nullptr;
  }
#undef EXPS
  bool fl = bt == TYP_FLOAT;
  bool cx = bt == TYP_COMPLEX || bt == TYP_DCOMPLEX;
  // Floating and complex bases use the integer-exponent kernels when the exponent is LONG or
  // wider, so x^2 is not computed through logarithms for complex values.
  if (bt == TYP_FLOAT || bt == TYP_DOUBLE || cx) {
    switch (et) {
      case TYP_LONG:
        return cx ? (bt == TYP_COMPLEX ? G((p_cint<CF, I4>)) : G((p_cint<CD, I4>)))
                  : (fl ? G((p_int<float, I4>)) : G((p_int<double, I4>)));
      case TYP_LONG64:
        return cx ? (bt == TYP_COMPLEX ? G((p_cint<CF, I8>)) : G((p_cint<CD, I8>)))
                  : (fl ? G((p_int<float, I8>)) : G((p_int<double, I8>)));
      case TYP_ULONG:
        return cx ? (bt == TYP_COMPLEX ? G((p_cint<CF, U4>)) : G((p_cint<CD, U4>)))
                  : (fl ? G((p_int<float, U4>)) : G((p_int<double, U4>)));
      case TYP_ULONG64:
        return cx ? (bt == TYP_COMPLEX ? G((p_cint<CF, U8>)) : G((p_cint<CD, U8>)))
                  : (fl ? G((p_int<float, U8>)) : G((p_int<double, U8>)));
      default: break;
    }
    // Any exponent type left over is taken to be converted already, since these kernels read both
    // operands as the base's type.
    if (cx) return bt == TYP_COMPLEX ? G(p_cplx<CF>) : G(p_cplx<CD>);
    return fl ? G(p_real<float>) : G(p_real<double>);
  }
  return nullptr;
}

// Maps each operand type pair to its power kernel. The constructor leaves entries with an UNDEF
// operand alone; they are null because the one instance has static storage, which is zeroed first.
struct PowTable {
  KWO_SYSRTN_GENERIC k[KWO_BINOP_NPAIRS];
  PowTable() {
    for (int rt = 1; rt <= 15; rt++)
      for (int lt = 1; lt <= 15; lt++) {
        int p = KWO_BINOP_PAIR(lt, rt);
        KWO_SYSRTN_GENERIC f = nullptr;
        // The order of the tests matters: an object reference wins over a pointer or structure on
        // the other side, so its overload method gets the call. A structure paired with an
        // ordinary type keeps null.
        if (lt == TYP_OBJREF || rt == TYP_OBJREF) {
          f = G(ov_caret);
        } else if (lt == TYP_POINTER || rt == TYP_POINTER) {
          f = RP;
        } else if (lt != TYP_STRUCT && rt != TYP_STRUCT) {
          int bt = KWO_PowResultType[p];
          // A zero conversion entry means the exponent stays in its own type, so rt itself picks
          // the kernel.
          int et = KWO_PowRightConv[p] ? KWO_PowRightConv[p] : rt;
          // An exponent narrower than LONG never reaches a kernel unconverted.
          f = pow_kernel(bt, et);
        }
        k[p] = f;
      }
  }
};
const PowTable pow_table;

}  // namespace

// Index the result with KWO_BINOP_PAIR(left, right) and check for null. The table is filled during
// static initialisation, so initialisers in other source files must not depend on it.
const KWO_SYSRTN_GENERIC *kwo_ops::power_table() { return pow_table.k; }
