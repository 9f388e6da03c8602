// VALUE_LOCATE: the interval of a monotonic vector into which each element of
// a value falls, by binary search.
#include <cmath>
#include <cstring>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// "x below v" per vector type; floating values: x counts as below v unless x >= v
// (quiet comparisons, so a NaN raises no invalid-operation flag).
template <class T> inline bool below(const T &x, const T &v) { return x < v; }
// When either operand is NaN the comparison fails and x counts as below, so a NaN in the vector
// moves an ascending search to the left.
template <> inline bool below(const float &x, const float &v) { return !std::isgreaterequal(x, v); }
template <> inline bool below(const double &x, const double &v) { return !std::isgreaterequal(x, v); }
// Strings follow the order of KWO_StrCmp, so the vector must be sorted in that same order.
template <> inline bool below(const KWO_STRING &x, const KWO_STRING &v) { return KWO_StrCmp(&x, &v) < 0; }

// Integers and strings have no NaN, so the test in locate is constantly false for them; the two
// specializations cover the floating types.
template <class T> inline bool is_nan(const T &) { return false; }
template <> inline bool is_nan(const float &x) { return std::isnan(x); }
template <> inline bool is_nan(const double &x) { return std::isnan(x); }

template <class T, class I>
void locate(const char *vdata, KWO_MEMINT n, const char *xdata, KWO_MEMINT nx, char *out) {
  const T *v = reinterpret_cast<const T *>(vdata);
  const T *x = reinterpret_cast<const T *>(xdata);
  I *o = reinterpret_cast<I *>(out);
  // Descending when the last element is below the first (for floating
  // vectors: when v[0] <= v[n-1] does not hold).
  bool desc;
  // Equal ends count as ascending, which includes a vector of one ordinary element. A NaN at
  // either end makes the comparison fail and selects the descending search.
  if constexpr (std::is_floating_point_v<T>) desc = !std::islessequal(v[0], v[n - 1]);
  else desc = below(v[n - 1], v[0]);
  // Into a new result: a user interrupt ends the routine between blocks.
  KWO_MEMINT done = 0;
  for (KWO_MEMINT k = 0; k < nx; k++) {
    if (KWO_InterruptDue(&done, 8)) KWO_InterruptRaise();
    // A NaN cannot be placed in any interval, so it gets -1 without a search, the same answer as a
    // value before the first element.
    if (is_nan(x[k])) {
      o[k] = -1;
      continue;
    }
    // lo and hi start just outside the vector and are never used as an index, since mid always
    // lies strictly between them. A value before the first element therefore leaves -1, and one
    // past the last leaves n - 1.
    KWO_MEMINT lo = -1, hi = n;
    while (hi - lo > 1) {
      KWO_MEMINT mid = (lo + hi) / 2;
      // Ascending 2, 5, 8, 10 with x = 5: mid 1 is not above x, so lo = 1; mid 2 is, so hi = 2,
      // and the answer is 1. Descending 10, 8, 5, 2 with x = 8: mid 1 sets hi = 1, mid 0 sets lo =
      // 0, and the answer is 0, because an equal element closes the interval there.
      if (desc != below(x[k], v[mid])) hi = mid;
      else lo = mid;
    }
    o[k] = static_cast<I>(lo);
  }
}

using LocateK = void (*)(const char *, KWO_MEMINT, const char *, KWO_MEMINT, char *);

// The slots follow the type codes, so the order of the lines matters. Complex types have no kernel
// because they have no order.
#define KWO_VL_ROW(I)                                                                                           \
  {nullptr,                                                                                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<UCHAR, I>),                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_INT, I>),                                                   \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_LONG, I>),                                                  \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<float, I>),                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<double, I>),                                                    \
   nullptr,                                                                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_STRING, I>),                                                \
   nullptr,                                                                                                     \
   nullptr,                                                                                                     \
   nullptr,                                                                                                     \
   nullptr,                                                                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_UINT, I>),                                                  \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_ULONG, I>),                                                 \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_LONG64, I>),                                                \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&locate<KWO_ULONG64, I>)}

// LONG results, then LONG64 results.
const KWO_KernelTable g_locate_rows[2] = {KWO_VL_ROW(KWO_LONG), KWO_VL_ROW(KWO_LONG64)};

struct LocateKw {
  int free_required;
  KWO_LONG l64;
};

KWO_KWDEF g_locate_kw[] = {{"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(LocateKw, l64)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};

// Brings both arguments to the vector's type, makes a result shaped like the values and runs the
// kernel for that type and index width.
KWO_VARIABLE *value_locate(int argc, KWO_VARIABLE *argv[], char *argk) {
  LocateKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_locate_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *vec = pargs[0], *val = pargs[1];
  KWO_MEMINT n;
  char *vdata;
  KWO_VarGetData(vec, &n, &vdata, 1);
  if (vec->type == TYP_COMPLEX || vec->type == TYP_DCOMPLEX) KWO_MessageVE_NOCOMPLEX(vec, MSG_LONGJMP);
  // The width depends on the vector's length and not on the number of values, because the results
  // are positions in the vector, from -1 to n - 1.
  const int wide = (kw.l64 || n >= 2147483648LL) ? 1 : 0;
  KWO_MEMINT nx;
  char *xdata;
  KWO_VarGetData(val, &nx, &xdata, 1);
  TmpGuard conv;
  KWO_VARIABLE *x = val;
  // The kernel compares elements of one type only, and the vector's type decides. A DOUBLE value
  // sought in an integer vector is therefore compared after its conversion to that integer type.
  if (val->type != vec->type) {
    x = KWO_VarTypeConvert(val, vec->type);
    // The guard gets only a newly made variable. The caller's own argument must not be handed to
    // it.
    if (x != val) conv.v = x;
    // Pointer and count are fetched again because the old ones refer to the unconverted argument.
    // The converted variable must live until the kernel has finished reading from it.
    KWO_VarGetData(x, &nx, &xdata, 1);
  }
  KWO_VARIABLE *res = nullptr;
  char *out = KWO_VarMakeTempFromTemplate(x, wide ? TYP_LONG64 : TYP_LONG, nullptr, &res, 0);
  reinterpret_cast<LocateK>(g_locate_rows[wide][vec->type])(vdata, n, xdata, nx, out);
  return res;
}

}  // namespace

void kwo_arrays_register_value_locate(void) {
  // Exactly two positional arguments are required, which lets value_locate use both entries of
  // pargs without a test.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(value_locate), "VALUE_LOCATE", 2, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
