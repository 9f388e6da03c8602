// FFT: the discrete Fourier transform of an array of one to eight dimensions,
// forward (divided by N) or inverse (unscaled), over all dimensions or one.
#include <cstring>
#include <vector>

#include "math/fft_int.h"

namespace kwo_math {

namespace {

struct FftKw {
  int free_required;
  KWO_LONG center;
  KWO_LONG core;
  KWO_LONG dimension;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG inverse;
  KWO_LONG overwrite;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_fft_kw[] = {
    {"CENTER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(FftKw, center)},
    {"CORE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(FftKw, core)},
    {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(FftKw, dimension)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_MT_GIVEN(FftKw, double_given), KWO_MT_OFF(FftKw, dbl)},
    {"INVERSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(FftKw, inverse)},
    {"OVERWRITE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(FftKw, overwrite)},
    KWO_MT_TPOOL_KW(FftKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Circular shift of the working variable by `sign` * (n / 2) along the
// transformed dimensions, through SHIFT; the result is moved back into w.
void center_shift(KWO_VARIABLE *w, int dimension, int sign) {
  const KWO_ARRAY *a = w->value.arr;
  KWO_VARIABLE *vec = nullptr;
  auto *s = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempVector(TYP_LONG64, a->n_dim, 0, &vec));
  TmpGuard vg{vec};
  for (int i = 0; i < a->n_dim; i++)
    if (dimension == 0 || dimension == i + 1) s[i] = sign * (a->dim[i] / 2);
  auto shift = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "SHIFT"));
  if (!shift) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "SHIFT is not registered");
  const UCHAR flags = w->flags;
  w->flags = static_cast<UCHAR>(flags & ~VAR_TEMPORARY);
  KWO_VARIABLE *args[2] = {w, vec};
  char argk[2] = {0, 0};
  KWO_VARIABLE *r = nullptr;
  try {
    r = shift(2, args, argk);
    KWO_VarCopy(r, w);
  } catch (...) {
    w->flags = flags;
    throw;
  }
  w->flags = flags;
}

// The linear-algebra module's transform does the work, but the result type
// stays FFT's own: the module would give 64-bit integers double precision
// and refuse strings, so an argument of another type than the result goes to
// it already converted (the module converts it anyway: still one copy).
KWO_VARIABLE *hand_over(KWO_SYSRTN_FUN mkl, int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *a,
                        int rtype) {
  if (a->type == rtype) return mkl(argc, argv, argk);
  TmpGuard wg{KWO_VarTypeConvert(a, rtype)};
  std::vector<KWO_VARIABLE *> args(argv, argv + argc);
  for (auto &v : args)
    if (v == a) v = wg.v;
  KWO_VARIABLE *r = mkl(argc, args.data(), argk);
  if (r == wg.v) wg.v = nullptr;
  return r;
}

}  // namespace

KWO_VARIABLE *fft_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  FftKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_fft_kw, pargs, 1, &kw);
  // Values are plain numbers: the keyword storage is released at once, so
  // routines called from here may process keywords of their own.
  if (kw.free_required) KWO_KWFree();
  KWO_VARIABLE *a = pargs[0];
  if ((a->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(a->type)) KWO_VarEnsureSimple(a);
  if (!(a->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(a, MSG_LONGJMP);
  const int nd = a->value.arr->n_dim;
  if (kw.dimension < 0 || kw.dimension > nd) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSION");

  char allow[KWO_NUM_TYPES] = {0};
  allow[TYP_COMPLEX] = allow[TYP_DCOMPLEX] = 1;
  KWO_VARIABLE *targ[1] = {a};
  const int rtype = ez_select_type(allow, kw.double_given, kw.dbl != 0, 0, 0, 1, targ);

  if (!kw.core && (nd < 8 || kw.dimension != 0)) {
    auto mkl = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "MKL_FFT"));
    if (mkl) return hand_over(mkl, argc, argv, argk, a, rtype);
  }

  int sign = -1;
  if (kw.inverse)
    sign = 1;
  else if (np > 1 && pargs[1])
    sign = KWO_LongScalar(pargs[1]) < 0 ? -1 : 1;

  const int real = a->type != TYP_COMPLEX && a->type != TYP_DCOMPLEX;

  KWO_VARIABLE *w = KWO_VarTypeConvert(a, rtype);
  TmpGuard wg;
  const void *src = nullptr;
  if (w != a) {
    wg.v = w;
  } else if ((a->flags & VAR_TEMPORARY) || (kw.overwrite && !(a->flags & VAR_CONSTANT))) {
    w = a;
  } else if (kw.center && sign == 1) {
    w = KWO_Gettmp();
    wg.v = w;
    KWO_VarCopy(a, w);
  } else {
    // A new result array; the engine reads the argument and writes the result.
    const KWO_ARRAY *aa = a->value.arr;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    for (int i = 0; i < aa->n_dim; i++) dims[i] = aa->dim[i];
    KWO_MakeTempArray(rtype, aa->n_dim, dims, 1, &w);
    wg.v = w;
    src = aa->data;
  }

  if (kw.center && sign == 1) center_shift(w, kw.dimension, -1);

  KWO_ARRAY *wa = w->value.arr;
  int nt = 1;
  const int pool = pool_threads();
  if (pool > 1 && KWO_TpoolUseThreads(wa->n_elts, &kw.tp)) nt = pool;
  const int scale = sign == -1 ? -1 : 0;
  // OVERWRITE of a variable transforms its own data: that is never left half
  // done by a user interrupt.
  const bool poll = w != a || (a->flags & VAR_TEMPORARY);
  if (rtype == TYP_DCOMPLEX)
    fft_d(reinterpret_cast<double *>(wa->data), wa->n_dim, wa->dim, sign, real, scale, kw.dimension, nt,
          static_cast<const double *>(src), poll);
  else
    fft_f(reinterpret_cast<float *>(wa->data), wa->n_dim, wa->dim, sign, real, scale, kw.dimension, nt,
          static_cast<const float *>(src), poll);

  if (kw.center && sign == -1) center_shift(w, kw.dimension, 1);
  wg.v = nullptr;
  return w;
}

}  // namespace kwo_math
