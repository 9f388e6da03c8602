// MKL_FFT: the discrete Fourier transform of all dimensions of an array or
// along one, in place, on FFTW's guru interface. A small descriptor of our
// own (create, set value, commit, compute, free, error text) stands between
// the routine and FFTW; committed plans are cached by shape, strides,
// precision, direction and thread count, so that repeated small transforms
// do not plan again.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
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

// Scales a contiguous run (the whole array, or one block along the higher
// dimensions). A large run is scaled by the core's thread pool in as many
// pieces as the transform had threads: a single thread would cost a
// sizeable share of the transform.
void scale_all(void *data, la_int n, double factor, bool dbl, int threads) {
  const la_int esz = dbl ? static_cast<la_int>(sizeof(la_z)) : static_cast<la_int>(sizeof(la_c));
  constexpr la_int min_piece = 1 << 16;
  const int pieces = static_cast<int>(std::min<la_int>(std::min(threads, 16), n / min_piece));
  if (pieces < 2) {
    scale_run(ScaleWork{data, n, factor, dbl});
    return;
  }
  std::array<ScaleWork, 16> work;
  const la_int share = n / pieces;
  for (int i = 0; i < pieces; ++i) {
    const la_int first = i * share, count = i == pieces - 1 ? n - first : share;
    work[i] = ScaleWork{static_cast<char *>(data) + first * esz, count, factor, dbl};
  }
  KWO_TpoolDoWork(scale_piece, pieces, work.data(), sizeof(ScaleWork), nullptr, MSG_LONGJMP, nullptr);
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
    if (sign == FFTW_FORWARD && forward_scale != 1) scale_all(data, n, forward_scale, dbl, threads);
    return DFT_OK;
  }
};

// ---- Long transforms in pieces ----
//
// A long transform into a new result runs as rows of contiguous rank-1
// transforms, cut into pieces of some millions of elements; each piece is
// shared out to the core's pool, every part on one of the library's threads
// with a plan of its own, and a user interrupt ends the routine between
// pieces (all parts have finished). An array over several dimensions goes
// one dimension at a time, rows that are apart gathered into scratch and
// put back; a long vector goes by the six-step split n = n1 * n2 (see
// six_step).

// Elements of a piece: more for more of the library's threads, which
// larger pieces keep busy between their meeting points.
la_int piece_elts(int threads) { return (la_int(1) << 22) * std::min(threads, 4); }

[[noreturn]] void dft_fail(int status);

struct Pieces {
  bool dbl;
  int sign, threads;
  size_t esz;

  // The plan of `rows` transforms of length n, one after another in place
  // at data, on one of the library's threads (made on the interpreter's
  // thread: the plan cache is its own).
  void *plan(la_int n, la_int rows, unsigned char *data) const {
    PlanKey k{};
    k.dbl = dbl;
    k.sign = sign;
    k.threads = 1;
    k.rank = 1;
    k.dims[0] = {n, 1, 1};
    if (rows > 1) k.loops[k.howmany_rank++] = {rows, n, n};
    void *p = plan_for(k, data);
    if (!p) dft_fail(DFT_NO_PLAN);
    return p;
  }
  // Runs a plan on other data of its layout (any thread).
  void execute(void *plan, unsigned char *data) const {
    if (dbl) {
      auto *d = reinterpret_cast<fftw_complex *>(data);
      fftw_execute_dft(static_cast<fftw_plan>(plan), d, d);
    } else {
      auto *d = reinterpret_cast<fftwf_complex *>(data);
      fftwf_execute_dft(static_cast<fftwf_plan>(plan), d, d);
    }
  }
};

// exp(sign 2 pi i p / n) for 0 <= p < n from two tables: p = hi * L + lo.
struct Twiddles {
  la_int n, L;
  int shift;
  std::vector<la_z> hi, lo;
  Twiddles(la_int n_, int sign) : n(n_), L(1), shift(0) {
    while (L * L < n) {
      L *= 2;
      shift++;
    }
    const double f = sign * 2 * M_PI / static_cast<double>(n);
    for (la_int h = 0; h * L < n; ++h) hi.push_back(std::polar(1.0, f * static_cast<double>(h * L)));
    for (la_int l = 0; l < L; ++l) lo.push_back(std::polar(1.0, f * static_cast<double>(l)));
  }
  la_z at(la_int p) const { return hi[static_cast<size_t>(p >> shift)] * lo[static_cast<size_t>(p & (L - 1))]; }
};

// Rows [first, first + rows) of a pass in `parts` parts (at most 16, and
// one a row at most) on the core's pool: f(part, first row, rows).
struct RowsWork {
  void (*fn)(const void *ctx, int part, la_int first, la_int rows);
  const void *ctx;
  int part;
  la_int first, rows;
};

KWO_LONG64 rows_piece(void *arg) {
  const auto &w = *static_cast<RowsWork *>(arg);
  w.fn(w.ctx, w.part, w.first, w.rows);
  return 0;
}

int parts_of(int threads, la_int rows) { return static_cast<int>(std::min<la_int>(std::min(threads, 16), rows)); }
la_int part_start(la_int first, la_int rows, int parts, int i) { return first + rows * i / parts; }

template <class F>
void on_rows(int parts, la_int first, la_int rows, const F &f) {
  auto fn = [](const void *c, int i, la_int a, la_int m) { (*static_cast<const F *>(c))(i, a, m); };
  std::array<RowsWork, 16> work;
  for (int i = 0; i < parts; ++i) {
    const la_int a = part_start(first, rows, parts, i), b = part_start(first, rows, parts, i + 1);
    work[i] = RowsWork{fn, &f, i, a, b - a};
  }
  if (parts > 1 && KWO_TpoolDoWork(rows_piece, parts, work.data(), sizeof(RowsWork), nullptr, MSG_LONGJMP, nullptr))
    return;
  for (int i = 0; i < parts; ++i) rows_piece(&work[i]);  // one part, or the pool could not be had
}

// Rows j of n1 elements after the first transforms: element k times
// w^(j k), scaled.
template <class T>
void twiddle_rows(T *p, la_int first, la_int rows, la_int n1, const Twiddles &tw, double scale) {
  for (la_int j = first; j < first + rows; ++j) {
    T *row = p + static_cast<size_t>(j * n1);
    la_int at = 0;
    for (la_int k = 0; k < n1; ++k) {
      const la_z f = tw.at(at) * scale;
      if constexpr (std::is_same_v<T, la_z>) row[k] *= f;
      else row[k] *= la_c(static_cast<float>(f.real()), static_cast<float>(f.imag()));
      at += j;
      if (at >= tw.n) at -= tw.n;
    }
  }
}

// dst[c * rows + r] = src[r * cols + c] for the columns c in [c0, c0 + m),
// in tiles that stay in the cache.
template <class T>
void transpose_cols(const T *src, T *dst, la_int rows, la_int cols, la_int c0, la_int m) {
  constexpr la_int B = 32;
  for (la_int cb = c0; cb < c0 + m; cb += B)
    for (la_int rb = 0; rb < rows; rb += B) {
      const la_int ce = std::min(cb + B, c0 + m), re = std::min(rb + B, rows);
      for (la_int c = cb; c < ce; ++c)
        for (la_int r = rb; r < re; ++r) dst[c * rows + r] = src[r * cols + c];
    }
}

// The factor n1 of n nearest below its square root, or 0 when n has none
// worth the split.
la_int split_factor(la_int n) {
  la_int best = 0;
  for (la_int f = 2; f * f <= n; ++f)
    if (n % f == 0) best = f;
  return best >= 64 ? best : 0;
}

// `count` transforms of length n, piece by piece with a user interrupt
// polled between pieces; each of the pool's parts of a piece runs
// f(piece's first, part's first, transforms, plan), with the plan for the
// part's transforms as contiguous rows (planned at rows, when given).
template <class T, class F>
void in_parts(const Pieces &pc, la_int n, la_int count, const F &f, T *rows) {
  const la_int piece = std::max<la_int>(1, piece_elts(pc.threads) / n);
  for (la_int c = 0; c < count; c += piece) {
    KWO_InterruptCheck();
    const la_int m = std::min(piece, count - c);
    const int parts = parts_of(pc.threads, m);
    std::array<void *, 16> plans{};
    for (int i = 0; rows && i < parts; ++i) {
      const la_int a = part_start(c, m, parts, i);
      plans[i] = pc.plan(n, part_start(c, m, parts, i + 1) - a, reinterpret_cast<unsigned char *>(rows + (a - c) * n));
    }
    on_rows(parts, c, m, [&](int i, la_int a, la_int k) { f(c, a, k, plans[i]); });
  }
}

// Transforms along one dimension in place: length len, elements `inner`
// apart, for each of `inner` columns in each of `outer` blocks. Rows that
// are apart are gathered into the part's own rows of scratch (one piece's
// worth), transformed there and put back.
template <class T>
void along(const Pieces &pc, T *data, la_int len, la_int inner, la_int outer, T *scratch) {
  if (inner == 1) {
    in_parts(pc, len, outer, [&](la_int, la_int a, la_int, void *plan) {
      pc.execute(plan, reinterpret_cast<unsigned char *>(data + a * len));
    }, data);
    return;
  }
  // A few neighbouring columns at a time: each element read is a short run.
  constexpr la_int B = 8;
  auto base = [&](la_int t) { return data + (t / inner) * inner * len + t % inner; };
  in_parts(pc, len, inner * outer, [&](la_int first, la_int a, la_int k, void *plan) {
    T *rows = scratch + (a - first) * len;
    for (la_int tb = a; tb < a + k; tb += B)
      for (la_int l = 0; l < len; ++l)
        for (la_int t = tb; t < std::min(tb + B, a + k); ++t) rows[(t - a) * len + l] = base(t)[l * inner];
    pc.execute(plan, reinterpret_cast<unsigned char *>(rows));
    for (la_int tb = a; tb < a + k; tb += B)
      for (la_int l = 0; l < len; ++l)
        for (la_int t = tb; t < std::min(tb + B, a + k); ++t) base(t)[l * inner] = rows[(t - a) * len + l];
  }, scratch);
}

// The transform of the vector src (n elements) into dst, with scratch of
// n elements (src's own data may serve). With x[j1 n2 + j2]: dst gets the
// transpose, the n2 rows of length n1 are transformed and twiddled; scratch
// gets its transpose, whose n1 rows of length n2 are transformed; dst gets
// that transpose, the result in order. Every step goes piece by piece, each
// piece's rows transposed and transformed while they are in the cache.
template <class T>
void six_step(const Pieces &pc, la_int n, la_int n1, const T *src, T *dst, T *scratch, double scale) {
  const la_int n2 = n / n1;
  const Twiddles tw(n, pc.sign);
  // One step: the rows of `to` (each a column of `from`), piece by piece;
  // each of the pool's parts of a piece transposes its rows, transforms
  // them on one of the library's threads and twiddles them.
  auto step = [&](const T *from, T *to, la_int rows, la_int cols, bool transform, bool twiddle) {
    in_parts(pc, rows, cols, [&](la_int, la_int a, la_int k, void *plan) {
      transpose_cols(from, to, rows, cols, a, k);
      if (transform) pc.execute(plan, reinterpret_cast<unsigned char *>(to + a * rows));
      if (twiddle) twiddle_rows(to, a, k, rows, tw, scale);
    }, transform ? to : nullptr);
  };
  step(src, dst, n1, n2, true, true);
  step(dst, scratch, n2, n1, true, false);
  step(scratch, dst, n1, n2, false, false);
}

// Every dimension of the array in place, or dimension d (1-based) alone.
template <class T>
void by_dimension(const Pieces &pc, Owned &own, const KWO_ARRAY *arr, int d, T *data) {
  T *scratch = nullptr;
  for (int i = 0; i < arr->n_dim; ++i) {
    if (d && i != d - 1) continue;
    la_int inner = 1, outer = 1;
    for (int j = 0; j < i; ++j) inner *= arr->dim[j];
    for (int j = i + 1; j < arr->n_dim; ++j) outer *= arr->dim[j];
    const la_int len = arr->dim[i];
    if (len == 1) continue;
    if (inner > 1 && !scratch)
      scratch = reinterpret_cast<T *>(
          own.scratch(std::max<la_int>(piece_elts(pc.threads), len), static_cast<KWO_MEMINT>(sizeof(T))));
    along(pc, data, len, inner, outer, scratch);
  }
}

void dft_fail(int status) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s", dft_error_message(status));
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text);
  std::abort();
}

void dft_check(int status) {
  if (status != DFT_OK) dft_fail(status);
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
  const KWO_ARRAY *in = a->value.arr;
  const la_int n = D ? in->dim[D - 1] : in->n_elts;
  int nthreads = 1;
  const int threads = la_use_thread_pool(n, &kw.tp, &nthreads) ? std::max(nthreads, 1) : 1;
  Owned own;
  KWO_VARIABLE *w = own.convert(a, tt);
  // OVERWRITE of a variable transforms its own data, which is never left
  // half done; any other transform makes a new result, and a long one goes
  // in pieces between which a user interrupt ends the routine.
  const bool overwrite = w == a && !(a->flags & VAR_TEMPORARY) && kw.overwrite && !(a->flags & VAR_CONSTANT);
  const bool pieces = !overwrite && in->n_elts >= 2 * piece_elts(1);
  // A long vector (the one dimension longer than 1, when it is transformed)
  // goes by the six-step split, from the argument into a new array.
  int along = 0;
  for (int i = 0; i < k; ++i)
    if (in->dim[i] > 1) along = along ? -1 : i + 1;
  const la_int n1 = pieces && along > 0 && (D == 0 || D == along) ? split_factor(in->n_elts) : 0;
  const bool shift_first = kw.center && sign == 1;
  if (w == a && !(a->flags & VAR_TEMPORARY) && !overwrite && !(n1 && !shift_first)) {
    w = own.add(KWO_Gettmp());
    KWO_VarCopy(a, w);
  }
  if (shift_first) center_shift(own, w, D, -1);
  const KWO_ARRAY *arr = w->value.arr;
  if (pieces) {
    const bool dbl = tt == TYP_DCOMPLEX;
    const Pieces pc{dbl, sign == -1 ? FFTW_FORWARD : FFTW_BACKWARD, threads, dbl ? sizeof(la_z) : sizeof(la_c)};
    const double scale = sign == -1 ? 1.0 / static_cast<double>(n) : 1.0;
    auto *data = reinterpret_cast<unsigned char *>(arr->data);
    if (n1) {
      KWO_VARIABLE *r = nullptr;
      void *out = KWO_VarMakeTempFromTemplate(w, tt, nullptr, &r, 0);
      own.add(r);
      // A variable's data are only read; a working copy or a temporary
      // serves as the scratch.
      void *scratch = (w != a || (a->flags & VAR_TEMPORARY))
                          ? static_cast<void *>(arr->data)
                          : static_cast<void *>(own.scratch(arr->n_elts, static_cast<KWO_MEMINT>(pc.esz)));
      if (dbl)
        six_step(pc, arr->n_elts, n1, reinterpret_cast<const la_z *>(data), static_cast<la_z *>(out),
                 static_cast<la_z *>(scratch), scale);
      else
        six_step(pc, arr->n_elts, n1, reinterpret_cast<const la_c *>(data), static_cast<la_c *>(out),
                 static_cast<la_c *>(scratch), scale);
      w = r;
    } else {
      if (dbl) by_dimension(pc, own, arr, D, reinterpret_cast<la_z *>(data));
      else by_dimension(pc, own, arr, D, reinterpret_cast<la_c *>(data));
      if (scale != 1) {
        KWO_InterruptCheck();
        scale_all(data, arr->n_elts, scale, dbl, threads);
      }
    }
    if (kw.center && sign == -1) center_shift(own, w, D, 1);
    own.release(w);
    return w;
  }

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
  // transform works in place on the variable's own data (OVERWRITE).
  const size_t esz = dft.dbl ? sizeof(la_z) : sizeof(la_c);
  auto *data = reinterpret_cast<unsigned char *>(arr->data);
  for (la_int b = 0; b < blocks; ++b) {
    if (b && !overwrite) KWO_InterruptCheck();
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
