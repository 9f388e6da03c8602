// Array comparison: ARRAY_EQUAL and the comparison engines under it.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// Exact equality of one pair by comparison type; nan: two NaNs are equal.
template <class T> inline bool eq(const T &a, const T &b, bool) { return a == b; }
// The plain comparison settles ordinary values and treats 0.0 and -0.0 as equal. A NaN differs
// even from itself, so only the second half can match two of them, and only when nan is set.
inline bool feq(double a, double b, bool nan) { return a == b || (nan && std::isnan(a) && std::isnan(b)); }
// Widening a float to double is exact, so sharing feq gives the same answer as comparing the
// floats themselves.
template <> inline bool eq(const float &a, const float &b, bool nan) { return feq(a, b, nan); }
template <> inline bool eq(const double &a, const double &b, bool nan) { return feq(a, b, nan); }
// The NaN rule applies to each part separately: with nan set, (NaN, 1) equals (NaN, 1) but not
// (NaN, 2).
template <> inline bool eq(const KWO_COMPLEX &a, const KWO_COMPLEX &b, bool nan) {
  return feq(a.r, b.r, nan) && feq(a.i, b.i, nan);
}
template <> inline bool eq(const KWO_DCOMPLEX &a, const KWO_DCOMPLEX &b, bool nan) {
  return feq(a.r, b.r, nan) && feq(a.i, b.i, nan);
}
template <> inline bool eq(const KWO_STRING &a, const KWO_STRING &b, bool) { return KWO_StrCmp(&a, &b) == 0; }

// Within-tolerance test of one pair.
template <class T> inline bool near_u(T a, T b, T t) { return (a > b ? a - b : b - a) <= t; }
// The difference of two 64-bit values can need 65 bits, and the most negative value has no
// positive counterpart in its own type, so the work is done in 128 bits. A negative tolerance
// counts by its size: -3 allows a distance of 3.
template <class T> inline bool near_s(T a, T b, T t) {
  const __int128 d = static_cast<__int128>(a) - static_cast<__int128>(b);
  const __int128 m = t < 0 ? -static_cast<__int128>(t) : static_cast<__int128>(t);
  return (d < 0 ? -d : d) <= m;
}
// A distance of exactly the tolerance still matches, and the sign of the tolerance is ignored. If
// only one side is NaN, the difference is NaN and the comparison is false.
template <class T> inline bool near_f(T a, T b, T t, bool nan) {
  if (nan && std::isnan(a) && std::isnan(b)) return true;
  const T d = std::fabs(a - b);
  return std::islessequal(d, std::fabs(t));  // quiet: a NaN difference raises no flag
}
// The tolerance is a radius in the complex plane, compared as squares so that no root is needed. A
// difference of 3+4i with tolerance 5+0i gives 25 <= 25 and matches. The NaN rule here asks for
// all four parts to be NaN, unlike the exact test, which judges each part by itself.
template <class C, class T> inline bool near_c(const C &a, const C &b, const C &t, bool nan) {
  if (nan && std::isnan(a.r) && std::isnan(a.i) && std::isnan(b.r) && std::isnan(b.i)) return true;
  const T dr = a.r - b.r, di = a.i - b.i;
  return std::islessequal(dr * dr + di * di, t.r * t.r + t.i * t.i);
}

// Walks n pairs; steps are 0 for a scalar side. Answers 1 when every pair
// matches (or, with not_equal, when none does), stopping at the first deciding pair.
template <class T, class Pred>
unsigned char walk(const void *l, const void *r, KWO_MEMINT n, KWO_MEMINT ls, KWO_MEMINT rs, bool not_equal,
                   Pred pred) {
  const T *a = static_cast<const T *>(l), *b = static_cast<const T *>(r);
  // The two directions differ in which pair decides. For {1,2} against {3,2}, the not_equal loop
  // passes the first pair and answers 0 at the second, while the other loop answers 0 at the
  // first.
  if (not_equal) {
    for (KWO_MEMINT i = 0; i < n; i++, a += ls, b += rs)
      if (pred(*a, *b)) return 0;
  } else {
    for (KWO_MEMINT i = 0; i < n; i++, a += ls, b += rs)
      if (!pred(*a, *b)) return 0;
  }
  return 1;
}

// Pair count and steps; false when the answer is 0 without reading elements.
bool pair_count(KWO_MEMINT nl, KWO_MEMINT nr, int la, int ra, int flags, KWO_MEMINT &n, KWO_MEMINT &ls,
                KWO_MEMINT &rs) {
  // A step of 0 keeps the pointer on the single scalar value, so it is compared with each element
  // of the other side.
  ls = la ? 1 : 0;
  rs = ra ? 1 : 0;
  if (la && ra) {
    // Only the numbers of elements are compared, not the shapes, so a 2 by 3 array can equal a
    // vector of 6. With different lengths allowed, just the common leading part counts: 5 against
    // 3 elements gives 3 pairs.
    if (nl != nr && !(flags & KWO_ARRCMP_DIFFERENT_LENGTHS)) return false;
    n = nl < nr ? nl : nr;
  } else if (la) {
    n = nl;
  } else if (ra) {
    n = nr;
  } else {
    n = 1;
  }
  return true;
}

const char *const k_bad_internal = "unexpected type in KWO_ArrayCompareInternal()";

}  // namespace

// Both buffers must already hold elements of the given type, as this reads them without
// converting. la and ra say whether a side is an array, and a length counts only for a side that
// is one.
extern "C" unsigned char KWO_ArrayCompareInternal(int type, const void *l, const void *r, KWO_MEMINT nl, KWO_MEMINT nr,
                                                  int la, int ra, int flags) {
  KWO_MEMINT n, ls, rs;
  if (!pair_count(nl, nr, la, ra, flags, n, ls, rs)) return 0;
  // With no pairs to look at the answer is 1, whichever direction was asked for. This comes before
  // the switch, so the type is not examined for empty input.
  if (n == 0) return 1;
  const bool ne = (flags & KWO_ARRCMP_NOT_EQUAL) != 0, nan = (flags & KWO_ARRCMP_NAN) != 0;
#define KWO_AC_CASE(TC, T)                                                                        \
  case TC:                                                                                      \
    return walk<T>(l, r, n, ls, rs, ne, [nan](const T &a, const T &b) { return eq(a, b, nan); });
  // Each listed type returns from its own case, so only an unlisted one gets past the switch to
  // the error. Pointers and object references are compared by their handle values, not by what
  // they refer to.
  switch (type) {
    KWO_AC_CASE(TYP_BYTE, UCHAR)
    KWO_AC_CASE(TYP_INT, KWO_INT)
    KWO_AC_CASE(TYP_UINT, KWO_UINT)
    KWO_AC_CASE(TYP_LONG, KWO_LONG)
    KWO_AC_CASE(TYP_ULONG, KWO_ULONG)
    KWO_AC_CASE(TYP_LONG64, KWO_LONG64)
    KWO_AC_CASE(TYP_ULONG64, KWO_ULONG64)
    KWO_AC_CASE(TYP_FLOAT, float)
    KWO_AC_CASE(TYP_DOUBLE, double)
    KWO_AC_CASE(TYP_COMPLEX, KWO_COMPLEX)
    KWO_AC_CASE(TYP_DCOMPLEX, KWO_DCOMPLEX)
    KWO_AC_CASE(TYP_STRING, KWO_STRING)
    KWO_AC_CASE(TYP_POINTER, KWO_HVID)
    KWO_AC_CASE(TYP_OBJREF, KWO_HVID)
    default: break;
  }
#undef KWO_AC_CASE
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, k_bad_internal);
  return 0;
}

// tol must point to one value of the same type as both buffers. It is read once and copied into
// the test. Strings, pointers and object references have no case here and end in the error.
extern "C" unsigned char KWO_ArrayCompareInternalTolerance(int type, const void *l, const void *r, KWO_MEMINT nl,
                                                           KWO_MEMINT nr, int la, int ra, int flags,
                                                           const void *tol) {
  KWO_MEMINT n, ls, rs;
  if (!pair_count(nl, nr, la, ra, flags, n, ls, rs)) return 0;
  if (n == 0) return 1;
  const bool ne = (flags & KWO_ARRCMP_NOT_EQUAL) != 0, nan = (flags & KWO_ARRCMP_NAN) != 0;
// EXPR is expanded inside the lambda, so a, b and t in the cases below are the lambda's own names.
// The integer tests have no use for nan, and the cast to void marks it as used for them.
#define KWO_AC_TOL(TC, T, EXPR)                                   \
  case TC: {                                                      \
    const T t = *static_cast<const T *>(tol);                     \
    return walk<T>(l, r, n, ls, rs, ne, [t, nan](const T &a, const T &b) { \
      (void)nan;                                                  \
      return EXPR;                                                \
    });                                                           \
  }
  // The complex cases wrap their expression in parentheses, because the preprocessor would
  // otherwise split it at the comma between the template arguments.
  switch (type) {
    KWO_AC_TOL(TYP_BYTE, UCHAR, near_u(a, b, t))
    KWO_AC_TOL(TYP_UINT, KWO_UINT, near_u(a, b, t))
    KWO_AC_TOL(TYP_ULONG, KWO_ULONG, near_u(a, b, t))
    KWO_AC_TOL(TYP_ULONG64, KWO_ULONG64, near_u(a, b, t))
    KWO_AC_TOL(TYP_INT, KWO_INT, near_s(a, b, t))
    KWO_AC_TOL(TYP_LONG, KWO_LONG, near_s(a, b, t))
    KWO_AC_TOL(TYP_LONG64, KWO_LONG64, near_s(a, b, t))
    KWO_AC_TOL(TYP_FLOAT, float, near_f(a, b, t, nan))
    KWO_AC_TOL(TYP_DOUBLE, double, near_f(a, b, t, nan))
    KWO_AC_TOL(TYP_COMPLEX, KWO_COMPLEX, (near_c<KWO_COMPLEX, float>(a, b, t, nan)))
    KWO_AC_TOL(TYP_DCOMPLEX, KWO_DCOMPLEX, (near_c<KWO_DCOMPLEX, double>(a, b, t, nan)))
    default: break;
  }
#undef KWO_AC_TOL
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, k_bad_internal);
  return 0;
}

namespace {
// A complex tolerance is zero only when both parts are, and -0.0 counts as zero while NaN does
// not. Types outside the list give false, which sends the caller on to its own type check.
bool tolerance_is_zero(int type, const char *d) {
  switch (type) {
    case TYP_BYTE: return *reinterpret_cast<const UCHAR *>(d) == 0;
    case TYP_INT: return *reinterpret_cast<const KWO_INT *>(d) == 0;
    case TYP_UINT: return *reinterpret_cast<const KWO_UINT *>(d) == 0;
    case TYP_LONG: return *reinterpret_cast<const KWO_LONG *>(d) == 0;
    case TYP_ULONG: return *reinterpret_cast<const KWO_ULONG *>(d) == 0;
    case TYP_LONG64: return *reinterpret_cast<const KWO_LONG64 *>(d) == 0;
    case TYP_ULONG64: return *reinterpret_cast<const KWO_ULONG64 *>(d) == 0;
    case TYP_FLOAT: return *reinterpret_cast<const float *>(d) == 0.0f;
    case TYP_DOUBLE: return *reinterpret_cast<const double *>(d) == 0.0;
    case TYP_COMPLEX: {
      const KWO_COMPLEX *c = reinterpret_cast<const KWO_COMPLEX *>(d);
      return c->r == 0.0f && c->i == 0.0f;
    }
    case TYP_DCOMPLEX: {
      const KWO_DCOMPLEX *c = reinterpret_cast<const KWO_DCOMPLEX *>(d);
      return c->r == 0.0 && c->i == 0.0;
    }
    default: return false;
  }
}

bool numeric_type(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE: case TYP_COMPLEX:
    case TYP_DCOMPLEX: case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64: return true;
    default: return false;
  }
}
}  // namespace

// Brings both sides to one type, fetches their data, prepares the tolerance and then hands over to
// one of the two engines. With the quiet flag, operands that cannot be compared answer 0 where the
// other path raises a message.
extern "C" unsigned char KWO_ArrayCompare(KWO_VARIABLE *left, KWO_VARIABLE *right, int flags,
                                          KWO_VARIABLE *tolerance) {
  if (left == right) return 1;
  const bool quiet = (flags & KWO_ARRCMP_QUIET) != 0;
  // A guard is filled only when a conversion returned a different variable. Filling it
  // unconditionally would make it free the caller's own variable.
  TmpGuard gl, gr, gt;
  KWO_VARIABLE *l = left, *r = right;
  int type;
  if (left->type == right->type) {
    if (quiet && (left->type == TYP_UNDEFINED || left->type == TYP_STRUCT)) return 0;
    type = left->type;
  } else {
    if (flags & KWO_ARRCMP_NO_TYPECONV) return 0;
    if (quiet) {
      if (left->type == TYP_UNDEFINED || right->type == TYP_UNDEFINED) return 0;
    } else {
      if (left->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(left, MSG_LONGJMP);
      if (right->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(right, MSG_LONGJMP);
    }
    // Mixed types are compared in the type that a binary operation on the two would produce, so
    // neither side is simply forced into the type of the other.
    type = KWO_BinOpResultType[KWO_BINOP_PAIR(left->type, right->type)];
    if (quiet) {
      l = KWO_VarConvertIfNeeded(left, type);
      if (l != left) gl.v = l;
      r = KWO_VarConvertIfNeeded(right, type);
      if (r != right) gr.v = r;
      // In quiet mode a side that did not reach the common type means the pair cannot be compared,
      // and the answer is 0.
      if (l->type != type || r->type != type) return 0;
    } else {
      l = KWO_VarTypeConvert(left, type);
      if (l != left) gl.v = l;
      r = KWO_VarTypeConvert(right, type);
      if (r != right) gr.v = r;
    }
  }
  // Two structures have equal types and skip the conversion above, so without the quiet flag they
  // arrive here. The message gets the original variable, not a temporary.
  if (l->type == TYP_STRUCT) KWO_MessageVE_NOSTRUCT(left, MSG_LONGJMP);
  if (r->type == TYP_STRUCT) KWO_MessageVE_NOSTRUCT(right, MSG_LONGJMP);
  KWO_MEMINT nl, nr;
  char *dl, *dr;
  // The data is fetched after the conversion, so counts and pointers belong to the converted
  // variables.
  KWO_VarGetData(l, &nl, &dl, 0);
  KWO_VarGetData(r, &nr, &dr, 0);
  const char *tdata = nullptr;
  if (tolerance) {
    if ((tolerance->flags & VAR_FILE) || !numeric_type(tolerance->type) )
      if (tolerance->type != TYP_STRING) KWO_VarEnsureSimple(tolerance);
    KWO_VARIABLE *t = KWO_VarTypeConvert(tolerance, type);
    if (t != tolerance) gt.v = t;
    // The test is on the comparison type, so any tolerance is refused for strings, even a zero
    // one.
    if (type == TYP_STRING) KWO_MessageVE_NOSTRING(t, MSG_LONGJMP);
    KWO_MEMINT nt;
    char *td;
    KWO_VarGetData(t, &nt, &td, 0);
    // The count is tested and not the array flag, so an array of one element is accepted as a
    // tolerance.
    if (nt != 1) KWO_Message(KWO_M_NOT1ELT, MSG_LONGJMP, KWO_VarName(tolerance));
    // A zero tolerance leaves tdata null and so selects the exact engine. The test follows the
    // conversion, so a small value that becomes 0 in the comparison type also means exact
    // comparison.
    if (!tolerance_is_zero(type, td)) tdata = td;
    if (tdata && !numeric_type(type)) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Bad type code in KWO_ArrayCompare");
  }
  // Other types have no NaN, so the flag is dropped for them before an engine is called.
  if (!(type == TYP_FLOAT || type == TYP_DOUBLE || type == TYP_COMPLEX || type == TYP_DCOMPLEX))
    flags &= ~KWO_ARRCMP_NAN;
  // An array of one element is still an array here. It is not stretched like a scalar and has to
  // pass the length check.
  const int la = (l->flags & VAR_ARRAY) ? 1 : 0, ra = (r->flags & VAR_ARRAY) ? 1 : 0;
  // tdata may point into the converted temporary, which its guard keeps until this function
  // returns.
  if (tdata) return KWO_ArrayCompareInternalTolerance(type, dl, dr, nl, nr, la, ra, flags, tdata);
  return KWO_ArrayCompareInternal(type, dl, dr, nl, nr, la, ra, flags);
}

namespace {

struct AeKw {
  int free_required;
  KWO_LONG flags;
  KWO_VARIABLE *tolerance;
};

// The five switches share one flags field, and each entry carries its own KWO_ARRCMP bit, so the
// combined value can be passed straight to KWO_ArrayCompare.
KWO_KWDEF g_ae_kw[] = {
    {"DIFFERENT_LENGTHS", TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | KWO_ARRCMP_DIFFERENT_LENGTHS, nullptr,
     KWO_AR_OFF(AeKw, flags)},
    {"NAN", TYP_LONG, 1, KWO_KWF_VALUE | KWO_ARRCMP_NAN, nullptr, KWO_AR_OFF(AeKw, flags)},
    {"NOT_EQUAL", TYP_LONG, 1, KWO_KWF_VALUE | KWO_ARRCMP_NOT_EQUAL, nullptr, KWO_AR_OFF(AeKw, flags)},
    {"NO_TYPECONV", TYP_LONG, 1, KWO_KWF_VALUE | KWO_ARRCMP_NO_TYPECONV, nullptr, KWO_AR_OFF(AeKw, flags)},
    {"QUIET", TYP_LONG, 1, KWO_KWF_VALUE | KWO_ARRCMP_QUIET, nullptr, KWO_AR_OFF(AeKw, flags)},
    {"TOLERANCE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_AR_OFF(AeKw, tolerance)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *array_equal_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  AeKw kw;
  // Zeroed first, so keywords that are not given read as no flags and no tolerance.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_ae_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *res = KWO_GettmpByte(0);
  // A TOLERANCE keyword whose variable is undefined counts as not given, and the comparison is
  // exact.
  KWO_VARIABLE *tol = (kw.tolerance && kw.tolerance->type != TYP_UNDEFINED) ? kw.tolerance : nullptr;
  res->value.c = KWO_ArrayCompare(pargs[0], pargs[1], kw.flags, tol);
  return res;
}

}  // namespace

void kwo_arrays_register_arrcompare(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(array_equal_rtn), "ARRAY_EQUAL", 2, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  // The count is taken from the size of the table, so a further entry needs no change here.
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
