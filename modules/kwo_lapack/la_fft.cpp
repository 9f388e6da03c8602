// MKL_FFT: the discrete Fourier transform of all dimensions of an array or
// along one, in place, on FFTW's guru interface. A small descriptor of our
// own (create, set value, commit, compute, free, error text) stands between
// the routine and FFTW; committed plans are cached by shape, strides,
// precision, direction and thread count, so that repeated small transforms
// do not plan again.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

// The descriptor's parameter codes and values.
enum DftParam { DFT_FORWARD_SCALE = 4, DFT_NUMBER_OF_TRANSFORMS = 7, DFT_PLACEMENT = 11, DFT_INPUT_STRIDES = 12,
                DFT_INPUT_DISTANCE = 14, DFT_THREAD_LIMIT = 27 };
enum DftValue { DFT_COMPLEX = 32, DFT_SINGLE = 35, DFT_DOUBLE = 36, DFT_INPLACE = 43 };
enum DftStatus { DFT_OK = 0, DFT_BAD_PARAMETER = 1, DFT_NO_PLAN = 2, DFT_NOT_COMMITTED = 3 };

const char *dft_error_message(int status) {
  switch (status) {
    case DFT_BAD_PARAMETER: return "Fourier transform: inconsistent configuration";
    case DFT_NO_PLAN: return "Fourier transform: the transform library could not plan the transform";
    case DFT_NOT_COMMITTED: return "Fourier transform: descriptor used before commit";
    default: return "Fourier transform: unknown error";
  }
}

// A committed FFTW plan for one layout; the cache owns it.
struct PlanKey {
  bool dbl;
  int sign, threads, rank, howmany_rank;
  std::array<fftw_iodim64, 8> dims;
  std::array<fftw_iodim64, 2> loops;
  bool operator==(const PlanKey &o) const {
    if (dbl != o.dbl || sign != o.sign || threads != o.threads || rank != o.rank || howmany_rank != o.howmany_rank)
      return false;
    auto same = [](const fftw_iodim64 &a, const fftw_iodim64 &b) { return a.n == b.n && a.is == b.is && a.os == b.os; };
    for (int i = 0; i < rank; ++i)
      if (!same(dims[i], o.dims[i])) return false;
    for (int i = 0; i < howmany_rank; ++i)
      if (!same(loops[i], o.loops[i])) return false;
    return true;
  }
};

struct CachedPlan {
  PlanKey key;
  void *plan;  // fftw_plan or fftwf_plan
};

void destroy(const CachedPlan &c) {
  if (c.key.dbl) fftw_destroy_plan(static_cast<fftw_plan>(c.plan));
  else fftwf_destroy_plan(static_cast<fftwf_plan>(c.plan));
}

// The most recently used plans first; the oldest is dropped beyond 16.
std::vector<CachedPlan> g_plans;

void *plan_for(const PlanKey &k, void *data) {
  for (size_t i = 0; i < g_plans.size(); ++i)
    if (g_plans[i].key == k) {
      std::rotate(g_plans.begin(), g_plans.begin() + static_cast<long>(i), g_plans.begin() + static_cast<long>(i) + 1);
      return g_plans[0].plan;
    }
  // Estimated, unaligned plans: planning does not touch the data, and the
  // plan serves any array of the same layout.
  const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
  void *p;
  if (k.dbl) {
    fftw_plan_with_nthreads(k.threads);
    auto *d = static_cast<fftw_complex *>(data);
    p = fftw_plan_guru64_dft(k.rank, k.dims.data(), k.howmany_rank, k.loops.data(), d, d, k.sign, flags);
  } else {
    fftwf_plan_with_nthreads(k.threads);
    auto *d = static_cast<fftwf_complex *>(data);
    p = fftwf_plan_guru64_dft(k.rank, k.dims.data(), k.howmany_rank, k.loops.data(), d, d, k.sign, flags);
  }
  if (!p) return nullptr;
  g_plans.insert(g_plans.begin(), CachedPlan{k, p});
  if (g_plans.size() > 16) {
    destroy(g_plans.back());
    g_plans.pop_back();
  }
  return p;
}

// Multiplies n complex elements by a real factor.
struct ScaleWork {
  void *data;
  la_int n;
  double factor;
  bool dbl;
};

void scale_run(const ScaleWork &w) {
  if (w.dbl) {
    auto *p = static_cast<la_z *>(w.data);
    for (la_int i = 0; i < w.n; ++i) p[i] *= w.factor;
  } else {
    auto *p = static_cast<la_c *>(w.data);
    const float f = static_cast<float>(w.factor);
    for (la_int i = 0; i < w.n; ++i) p[i] *= f;
  }
}

KWO_LONG64 scale_piece(void *arg) {
  scale_run(*static_cast<ScaleWork *>(arg));
  return 0;
}

// The descriptor: a one-dimensional (or rank-k) complex transform in place,
// optionally repeated with a stride and distance.
struct Dft {
  bool dbl = false;
  std::vector<la_int> lengths;  // the library's order: the last varies fastest
  double forward_scale = 1;
  la_int transforms = 1, distance = 0, stride = 1;
  int threads = 1;
  bool committed = false;
  PlanKey key{};
  void *plan = nullptr;
  int direction = -1;

  int set(int param, la_int value) {
    switch (param) {
      case DFT_NUMBER_OF_TRANSFORMS: transforms = value; break;
      case DFT_INPUT_DISTANCE: distance = value; break;
      case DFT_PLACEMENT:
        if (value != DFT_INPLACE) return DFT_BAD_PARAMETER;
        break;
      case DFT_THREAD_LIMIT: threads = static_cast<int>(std::max<la_int>(value, 1)); break;
      default: return DFT_BAD_PARAMETER;
    }
    committed = false;
    return DFT_OK;
  }
  int set_strides(const la_int s[2]) {
    stride = s[1];
    committed = false;
    return DFT_OK;
  }
  // The layout FFTW is given; the plan itself is made on the first compute
  // of a direction (the data address is known then).
  int commit() {
    if (lengths.empty() || lengths.size() > 8 || transforms < 1) return DFT_BAD_PARAMETER;
    key = PlanKey{};
    key.dbl = dbl;
    key.threads = threads;
    key.rank = static_cast<int>(lengths.size());
    la_int s = stride;
    for (int i = key.rank - 1; i >= 0; --i) {
      key.dims[i] = {lengths[i], s, s};
      s *= lengths[i];
    }
    key.howmany_rank = 0;
    if (transforms > 1) key.loops[key.howmany_rank++] = {transforms, distance, distance};
    committed = true;
    plan = nullptr;
    return DFT_OK;
  }
  int compute(void *data, int sign) {
    if (!committed) return DFT_NOT_COMMITTED;
    key.sign = sign;
    plan = plan_for(key, data);
    if (!plan) return DFT_NO_PLAN;
    la_int n = transforms;
    for (la_int l : lengths) n *= l;
    if (dbl) {
      fftw_execute_dft(static_cast<fftw_plan>(plan), static_cast<fftw_complex *>(data), static_cast<fftw_complex *>(data));
    } else {
      fftwf_execute_dft(static_cast<fftwf_plan>(plan), static_cast<fftwf_complex *>(data),
                        static_cast<fftwf_complex *>(data));
    }
    if (sign == FFTW_FORWARD && forward_scale != 1) scale(data, n);
    return DFT_OK;
  }
  // The elements one compute covers always form one contiguous run (the
  // whole array, or one block along the higher dimensions). A large run is
  // scaled by the core's thread pool in as many pieces as the transform had
  // threads: a single thread would cost a sizeable share of the transform.
  void scale(void *data, la_int n) {
    const la_int esz = dbl ? static_cast<la_int>(sizeof(la_z)) : static_cast<la_int>(sizeof(la_c));
    constexpr la_int min_piece = 1 << 16;
    const int pieces = static_cast<int>(std::min<la_int>(std::min(threads, 16), n / min_piece));
    if (pieces < 2) {
      scale_run(ScaleWork{data, n, forward_scale, dbl});
      return;
    }
    std::array<ScaleWork, 16> work;
    const la_int share = n / pieces;
    for (int i = 0; i < pieces; ++i) {
      const la_int first = i * share, count = i == pieces - 1 ? n - first : share;
      work[i] = ScaleWork{static_cast<char *>(data) + first * esz, count, forward_scale, dbl};
    }
    KWO_TpoolDoWork(scale_piece, pieces, work.data(), sizeof(ScaleWork), nullptr, MSG_LONGJMP, nullptr);
  }
};

void dft_check(int status) {
  if (status == DFT_OK) return;
  char text[1024];
  std::snprintf(text, sizeof text, "%s", dft_error_message(status));
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text);
}

struct FftKw {
  int kw_free;
  KWO_LONG center;
  KWO_LONG core;
  KWO_LONG dimension;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG inverse;
  KWO_LONG overwrite;
  KWO_TPOOL_PARAMS tp;
};

// CORE is accepted and ignored: the core's FFT hands over FFT(x, CORE=0).
KWO_KWDEF fft_keywords[] = {
    {"CENTER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FftKw, center)},
    {"CORE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FftKw, core)},
    {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FftKw, dimension)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(FftKw, double_given), KWO_KW_OFFSETOF2(FftKw, dbl)},
    {"INVERSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FftKw, inverse)},
    {"OVERWRITE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FftKw, overwrite)},
    KWO_KW_TPOOL_ENTRIES(FftKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

int transform_type(int type, int double_given, KWO_LONG dbl) {
  if (double_given) return dbl ? TYP_DCOMPLEX : TYP_COMPLEX;
  switch (type) {
    case TYP_DOUBLE:
    case TYP_DCOMPLEX:
    case TYP_LONG64:
    case TYP_ULONG64: return TYP_DCOMPLEX;
    default: return TYP_COMPLEX;
  }
}

// Circular shift of w by sign * floor(d / 2) along the transformed
// dimensions, through the core's SHIFT; the result replaces w's value.
void center_shift(Owned &own, KWO_VARIABLE *w, int dimension, int sign) {
  const KWO_ARRAY *a = w->value.arr;
  KWO_VARIABLE *sv = own.vector(TYP_LONG64, a->n_dim);
  auto *s = data_of<KWO_LONG64>(sv);
  for (int i = 0; i < a->n_dim; ++i)
    if (dimension == 0 || dimension == i + 1) s[i] = sign * (a->dim[i] / 2);
  auto shift = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "SHIFT"));
  if (!shift) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "SHIFT is not available");
  KWO_VARIABLE *args[2] = {w, sv};
  KWO_VARIABLE *r = shift(2, args, nullptr);
  const UCHAR flags = w->flags;
  w->flags = static_cast<UCHAR>(flags & ~VAR_TEMPORARY);
  KWO_VarCopy(r, w);
  w->flags = static_cast<UCHAR>(w->flags | (flags & VAR_TEMPORARY));
}

}  // namespace

void fft_start() {
  fftw_init_threads();
  fftwf_init_threads();
}

void fft_stop() {
  for (const CachedPlan &c : g_plans) destroy(c);
  g_plans.clear();
  fftw_cleanup_threads();
  fftwf_cleanup_threads();
}

KWO_VARIABLE *mkl_fft(int argc, KWO_VARIABLE *argv[], char *argk) {
  FftKw kw{};
  KWO_VARIABLE *pos[2] = {};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, fft_keywords, pos, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *a = pos[0];
  // Text and undefined values are refused before any conversion.
  if (a->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(a, MSG_LONGJMP);
  if (a->type == TYP_STRING) KWO_MessageVE_NOSTRING(a, MSG_LONGJMP);
  if (!(a->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(a, MSG_LONGJMP);
  KWO_VarEnsureSimple(a);
  const int k = a->value.arr->n_dim;
  const int D = static_cast<int>(kw.dimension);
  if (D < 0 || D > k || (D == 0 && k > 7)) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSION");
  int sign = -1;
  if (kw.inverse) sign = 1;
  else if (np > 1) sign = KWO_LongScalar(pos[1]) < 0 ? -1 : 1;
  const int tt = transform_type(a->type, kw.double_given, kw.dbl);
  Owned own;
  KWO_VARIABLE *w = own.convert(a, tt);
  if (w == a) {
    if (!(a->flags & VAR_TEMPORARY) && !(kw.overwrite && !(a->flags & VAR_CONSTANT))) {
      w = own.add(KWO_Gettmp());
      KWO_VarCopy(a, w);
    }
  }
  if (kw.center && sign == 1) center_shift(own, w, D, -1);
  const KWO_ARRAY *arr = w->value.arr;
  const la_int n = D ? arr->dim[D - 1] : arr->n_elts;
  int nthreads = 1;
  const int threads = la_use_thread_pool(n, &kw.tp, &nthreads) ? std::max(nthreads, 1) : 1;

  Dft dft;
  dft.dbl = tt == TYP_DCOMPLEX;
  la_int blocks = 1, block_len = 0;
  if (k == 1) {
    dft.lengths = {arr->n_elts};
  } else if (D == 0) {
    for (int i = k - 1; i >= 0; --i) dft.lengths.push_back(arr->dim[i]);
  } else if (D == 1) {
    dft.lengths = {arr->dim[0]};
    dft_check(dft.set(DFT_NUMBER_OF_TRANSFORMS, arr->n_elts / arr->dim[0]));
    dft_check(dft.set(DFT_INPUT_DISTANCE, arr->dim[0]));
  } else {
    la_int P = 1;
    for (int i = 0; i < D - 1; ++i) P *= arr->dim[i];
    dft.lengths = {arr->dim[D - 1]};
    dft_check(dft.set(DFT_NUMBER_OF_TRANSFORMS, P));
    dft_check(dft.set(DFT_INPUT_DISTANCE, 1));
    const la_int strides[2] = {0, P};
    dft_check(dft.set_strides(strides));
    block_len = P * arr->dim[D - 1];
    blocks = arr->n_elts / block_len;
  }
  dft.forward_scale = 1.0 / static_cast<double>(n);
  dft_check(dft.set(DFT_PLACEMENT, DFT_INPLACE));
  dft_check(dft.set(DFT_THREAD_LIMIT, threads));
  dft_check(dft.commit());
  // Blocks along the higher dimensions: one compute per block, the plan is
  // made once. A user interrupt ends the routine between blocks, unless the
  // transform works in place on the variable's own data (OVERWRITE), which
  // is never left half done.
  const size_t esz = dft.dbl ? sizeof(la_z) : sizeof(la_c);
  auto *data = reinterpret_cast<unsigned char *>(arr->data);
  const bool poll = w != a || (a->flags & VAR_TEMPORARY);
  for (la_int b = 0; b < blocks; ++b) {
    if (b && poll) KWO_InterruptCheck();
    dft_check(dft.compute(data + static_cast<size_t>(b * block_len) * esz, sign == -1 ? FFTW_FORWARD : FFTW_BACKWARD));
  }
  if (kw.center && sign == -1) center_shift(own, w, D, 1);
  own.release(w);
  return w;
}

KWO_VARIABLE *armpl_fft(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "ARMPL_FFT: the Arm Performance Libraries are not available on this system.");
  return nullptr;
}

}  // namespace kwo_lapack
