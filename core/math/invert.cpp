// INVERT and the Gauss-Jordan matrix inversion kernels (FLOAT, DOUBLE,
// COMPLEX, DCOMPLEX) with pivot search along the row and column exchanges.
#include <cmath>
#include <cstring>

#include "kwo/mathfn.h"
#include "math/fft_int.h"

namespace kwo_math {

namespace {

// Arithmetic of one element type: magnitude, reciprocal, product, difference.
struct OpsF {
  using T = float;
  static double mag(T v) { return static_cast<double>(std::fabs(v)); }
  // The division is done in double and rounded once to single.
  static T recip(T v) { return static_cast<float>(1.0 / static_cast<double>(v)); }
  static bool zero(T v) { return v == 0.0f; }
  static T mul(T a, T b) { return a * b; }
  static T sub(T a, T b) { return a - b; }
  static T neg(T a) { return -a; }
};

struct OpsD {
  using T = double;
  static double mag(T v) { return std::fabs(v); }
  static T recip(T v) { return 1.0 / v; }
  static bool zero(T v) { return v == 0.0; }
  static T mul(T a, T b) { return a * b; }
  static T sub(T a, T b) { return a - b; }
  static T neg(T a) { return -a; }
};

// Modulus max * sqrt(1 + (min/max)^2); in single precision the ratio and its
// square are single, the root and the product double, the result single.
float cmodulus_f(KWO_COMPLEX v) {
  const float a = std::fabs(v.r), b = std::fabs(v.i);
  // Returning early on a zero component also covers 0 + 0i, where the ratio below would be 0/0.
  if (a == 0.0f) return b;
  if (b == 0.0f) return a;
  const float big = a > b ? a : b, sm = a > b ? b : a;
  // The ratio is at most 1, so its square cannot overflow. For 3e30 + 4e30i, squaring the
  // components would exceed single precision, while here q = 0.75 and the result is 4e30 * 1.25 =
  // 5e30.
  const float q = sm / big, q2 = q * q;
  return static_cast<float>(static_cast<double>(big) * std::sqrt(1.0 + static_cast<double>(q2)));
}

double cmodulus_d(KWO_DCOMPLEX v) {
  const double a = std::fabs(v.r), b = std::fabs(v.i);
  if (a == 0.0) return b;
  if (b == 0.0) return a;
  const double big = a > b ? a : b, sm = a > b ? b : a;
  const double q = sm / big;
  return big * std::sqrt(1.0 + q * q);
}

struct OpsC {
  using T = KWO_COMPLEX;
  static double mag(T v) { return static_cast<double>(cmodulus_f(v)); }
  // Smith's method; 1/d in double, rounded to single.
  static T recip(T v) {
    // Dividing by the larger component keeps |s| at or below 1. For 3 + 4i the second branch is
    // taken: s = 0.75, d = 6.25, and the result is 0.12 - 0.16i. A zero argument would divide by
    // zero, so gauss_jordan tests for it first.
    if (std::fabs(v.r) >= std::fabs(v.i)) {
      const float s = v.i / v.r, d = v.i * s + v.r;
      const float inv = static_cast<float>(1.0 / static_cast<double>(d));
      return {inv, -s * inv};
    }
    const float s = v.r / v.i, d = v.r * s + v.i;
    const float inv = static_cast<float>(1.0 / static_cast<double>(d));
    return {s * inv, -inv};
  }
  static bool zero(T v) { return v.r == 0.0f && v.i == 0.0f; }
  static T mul(T a, T b) { return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
  static T sub(T a, T b) { return {a.r - b.r, a.i - b.i}; }
  static T neg(T a) { return {-a.r, -a.i}; }
};

struct OpsDC {
  using T = KWO_DCOMPLEX;
  static double mag(T v) { return cmodulus_d(v); }
  static T recip(T v) {
    // Same scheme as OpsC, but s is divided by d directly instead of being multiplied by a rounded
    // 1/d, so the two are not interchangeable to the last bit.
    if (std::fabs(v.r) >= std::fabs(v.i)) {
      const double s = v.i / v.r, d = v.i * s + v.r;
      return {1.0 / d, -s / d};
    }
    const double s = v.r / v.i, d = v.r * s + v.i;
    return {s / d, -1.0 / d};
  }
  static bool zero(T v) { return v.r == 0.0 && v.i == 0.0; }
  static T mul(T a, T b) { return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
  static T sub(T a, T b) { return {a.r - b.r, a.i - b.i}; }
  static T neg(T a) { return {-a.r, -a.i}; }
};

// In place; element (row r, column c) at r * n + c. 0 inverted, 1 singular
// (zero pivot, stops at once), 2 inverted with a pivot below 1e-6.
template <class Ops>
int gauss_jordan(typename Ops::T *M, typename Ops::T *u, typename Ops::T *t, KWO_LONG64 *perm, KWO_LONG64 n) {
  using T = typename Ops::T;
  // Replaces M by its inverse, one row i at a time, using column exchanges for pivoting. u and t
  // are work space of n elements and perm of n integers. An empty matrix counts as inverted and
  // nothing is touched.
  if (n <= 0) return 0;
  int status = 0;
  for (KWO_LONG64 c = 0; c < n; c++) perm[c] = c;
  for (KWO_LONG64 i = 0; i < n; i++) {
    T *row_i = M + i * n;
    KWO_LONG64 p = i;
    double best = Ops::mag(row_i[i]);
    for (KWO_LONG64 c = i + 1; c < n; c++) {
      const double mg = Ops::mag(row_i[c]);
      // The strict comparison keeps the first of several equal magnitudes, so a tie with the
      // diagonal causes no exchange.
      if (mg > best) {
        best = mg;
        p = c;
      }
    }
    const T e = row_i[p];
    // The threshold is absolute and ignores the scale of the matrix: the diagonal matrix (1e-7, 1)
    // is inverted but reports 2.
    if (best < 1e-6) {
      // On this return M is left partly reduced, and the column exchanges made so far are not
      // undone.
      if (Ops::zero(e)) return 1;
      status = 2;
    }
    const T q = Ops::recip(e);
    for (KWO_LONG64 r = 0; r < n; r++) {
      T *row = M + r * n;
      // The old pivot column is saved in t before column i is moved into its place, because the
      // elimination below still needs it. Column i then receives its new values -t * q. With p ==
      // i the move does nothing and the rest still holds.
      t[r] = row[p];
      row[p] = row[i];
      row[i] = Ops::neg(Ops::mul(t[r], q));
    }
    for (KWO_LONG64 c = 0; c < n; c++) {
      u[c] = Ops::mul(q, row_i[c]);
      row_i[c] = u[c];
    }
    // Column i of the pivot row went through the scaling as an ordinary element; its proper value
    // is the reciprocal of the pivot, so it is set afterwards.
    row_i[i] = q;
    const KWO_LONG64 tmp = perm[i];
    perm[i] = perm[p];
    perm[p] = tmp;
    for (KWO_LONG64 r = 0; r < n; r++) {
      if (r == i) continue;
      T *row = M + r * n;
      const T tr = t[r];
      // Column i is skipped because it already holds its final value for this step. For rows (1,
      // 2) and (3, 4) the first step exchanges the columns, with pivot 2 and q = 0.5, and leaves
      // (0.5, 0.5) and (-2, 1).
      for (KWO_LONG64 c = 0; c < n; c++)
        if (c != i) row[c] = Ops::sub(row[c], Ops::mul(tr, u[c]));
    }
  }
  // Undo the column permutation on the rows of the inverse.
  for (KWO_LONG64 j = 0; j < n; j++) {
    // Column exchanges of the input show up as row exchanges of the inverse. Each swap puts row k
    // in its final place, so a cycle ends after fewer swaps than it has rows. In the 2 x 2 example
    // the rows (1.5, -0.5) and (-2, 1) are swapped, which gives the inverse (-2, 1), (1.5, -0.5).
    while (perm[j] != j) {
      const KWO_LONG64 k = perm[j];
      T *a = M + j * n, *b = M + k * n;
      for (KWO_LONG64 c = 0; c < n; c++) {
        const T x = a[c];
        a[c] = b[c];
        b[c] = x;
      }
      perm[j] = perm[k];
      perm[k] = k;
    }
  }
  return status;
}

}  // namespace

// Hands a two-dimensional matrix to LA_INVERT if that routine can be found, and otherwise inverts
// a private copy, or a temporary argument in place, with the kernels above. Both ways report 0, 1
// or 2 through the optional second argument.
KWO_VARIABLE *invert_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int dbl_given = 0, dbl = 0;
  const int np = KWO_EzProcessKeywords(argc, argv, argk, pargs, &dbl_given, &dbl);
  KWO_VARIABLE *a = pargs[0];
  KWO_VARIABLE *status_var = np > 1 ? pargs[1] : nullptr;
  if ((a->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(a->type)) KWO_VarEnsureSimple(a);
  if (!(a->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(a, MSG_LONGJMP);
  const KWO_ARRAY *arr = a->value.arr;
  // A one-element vector is accepted as a 1 x 1 matrix; a scalar has already been refused as not
  // being an array.
  const bool ok = (arr->n_dim == 1 && arr->n_elts == 1) || (arr->n_dim == 2 && arr->dim[0] == arr->dim[1]);
  if (!ok) KWO_MessageVarError(KWO_M_ARRAY_MUSTBESQ, a, MSG_LONGJMP);
  const KWO_LONG64 n = arr->dim[0];
  char allow[KWO_NUM_TYPES] = {0};
  allow[TYP_FLOAT] = allow[TYP_DOUBLE] = allow[TYP_COMPLEX] = allow[TYP_DCOMPLEX] = 1;
  KWO_VARIABLE *targ[1] = {a};
  const int type = ez_select_type(allow, dbl_given, dbl, 0, 0, 1, targ);

  if (arr->n_dim > 1) {
    auto la = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "LA_INVERT"));
    if (la) {
      KWO_VARIABLE *conv = KWO_VarTypeConvert(a, type);
      TmpGuard cg{conv != a ? conv : nullptr};
      KWO_VARIABLE *st = KWO_GettmpLong(0);
      TmpGuard sg{st};
      const UCHAR cflags = conv->flags, sflags = st->flags;
      // The temporary flags are hidden during the call because conv and st stay owned here: st is
      // read afterwards and the guards still refer to both. The saved flags have to come back on
      // the exception path as well.
      conv->flags = static_cast<UCHAR>(cflags & ~VAR_TEMPORARY);
      st->flags = static_cast<UCHAR>(sflags & ~VAR_TEMPORARY);
      KWO_VARIABLE *args[2] = {conv, st};
      char argk_la[] = {'\0', 'S', 'T', 'A', 'T', 'U', 'S', '\0'};
      KWO_VARIABLE *res = nullptr;
      try {
        res = la(2, args, argk_la);
      } catch (...) {
        conv->flags = cflags;
        st->flags = sflags;
        throw;
      }
      conv->flags = cflags;
      st->flags = sflags;
      KWO_LONG s = 0;
      if (st->type == TYP_LONG64 || st->type == TYP_ULONG64)
        s = static_cast<KWO_LONG>(static_cast<uint32_t>(st->value.ul64 & 0xffffffffu));
      else
        s = KWO_LongScalar(st);
      if (status_var) {
        KWO_ALLTYPES v;
        // Translates the sign of the returned status into the codes of gauss_jordan: positive
        // becomes 1, negative becomes 2.
        v.l = s > 0 ? 1 : (s < 0 ? 2 : 0);
        KWO_StoreScalar(status_var, TYP_LONG, &v);
      }
      return res;
    }
  }

  // The kernels overwrite their input, so r must not be the caller's named variable. A converted
  // array is already separate, a temporary argument is reused, and a named one is copied.
  KWO_VARIABLE *r = KWO_VarTypeConvert(a, type);
  TmpGuard rg;
  if (r != a) {
    rg.v = r;
  } else if (!(a->flags & VAR_TEMPORARY)) {
    r = KWO_Gettmp();
    rg.v = r;
    KWO_VarCopy(a, r);
  }
  const KWO_MEMINT esz = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  KWO_VARIABLE *sv = nullptr;
  // One block holds u, t and perm. For a 3 x 3 FLOAT matrix it is 48 bytes: u at 0, t at 12 and
  // perm at 24. Element sizes are multiples of 4, so the offset 2 * n * esz keeps perm on an
  // 8-byte boundary relative to the block.
  char *scratch = KWO_GetScratch(&sv, 2 * n * esz + 8 * n, 1);
  TmpGuard sg{sv};
  char *u = scratch, *t = scratch + n * esz;
  auto *perm = reinterpret_cast<KWO_LONG64 *>(scratch + 2 * n * esz);
  void *data = r->value.arr->data;
  int status = 0;
  switch (type) {
    case TYP_FLOAT:
      status = KWO_MatrixInvert(static_cast<float *>(data), reinterpret_cast<float *>(u), reinterpret_cast<float *>(t),
                                perm, n);
      break;
    case TYP_DOUBLE:
      status = KWO_MatrixInvert_d(static_cast<double *>(data), reinterpret_cast<double *>(u),
                                  reinterpret_cast<double *>(t), perm, n);
      break;
    case TYP_COMPLEX:
      status = KWO_MatrixInvert_c(static_cast<KWO_COMPLEX *>(data), reinterpret_cast<KWO_COMPLEX *>(u),
                                  reinterpret_cast<KWO_COMPLEX *>(t), perm, n);
      break;
    case TYP_DCOMPLEX:
      status = KWO_MatrixInvert_dc(static_cast<KWO_DCOMPLEX *>(data), reinterpret_cast<KWO_DCOMPLEX *>(u),
                                   reinterpret_cast<KWO_DCOMPLEX *>(t), perm, n);
      break;
    default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unexpected type in INVERT");
  }
  if (status_var) {
    KWO_ALLTYPES v;
    v.l = status;
    KWO_StoreScalar(status_var, TYP_LONG, &v);
  }
  rg.v = nullptr;
  return r;
}

}  // namespace kwo_math

// The caller provides the work arrays: n elements each for u and t and n 64-bit integers for perm.
// Their contents on entry do not matter. The other three entry points follow the same contract.
extern "C" int KWO_MatrixInvert(float *a, float *u, float *t, KWO_LONG64 *perm, KWO_LONG64 n) {
  return kwo_math::gauss_jordan<kwo_math::OpsF>(a, u, t, perm, n);
}
extern "C" int KWO_MatrixInvert_d(double *a, double *u, double *t, KWO_LONG64 *perm, KWO_LONG64 n) {
  return kwo_math::gauss_jordan<kwo_math::OpsD>(a, u, t, perm, n);
}
extern "C" int KWO_MatrixInvert_c(KWO_COMPLEX *a, KWO_COMPLEX *u, KWO_COMPLEX *t, KWO_LONG64 *perm, KWO_LONG64 n) {
  return kwo_math::gauss_jordan<kwo_math::OpsC>(a, u, t, perm, n);
}
extern "C" int KWO_MatrixInvert_dc(KWO_DCOMPLEX *a, KWO_DCOMPLEX *u, KWO_DCOMPLEX *t, KWO_LONG64 *perm,
                                   KWO_LONG64 n) {
  return kwo_math::gauss_jordan<kwo_math::OpsDC>(a, u, t, perm, n);
}
