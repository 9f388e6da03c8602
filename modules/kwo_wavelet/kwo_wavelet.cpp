// Discrete wavelet transforms with the caller's filters: WV_PWT, one
// filtering step on a vector, and WV_DWT, the multi-level transform of an
// array of any number of dimensions, forward or inverse, with periodic
// boundaries.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_WAVELET_COEFFSIZE", "%NScaling and Wavelet vectors are not the same size."},
    {"KWO_M_WAVELET_DATASIZE", "%NInput array dimensions must be less than 4 or a power of 2."},
};
enum { M_COEFFSIZE = 0, M_DATASIZE = -1 };
KWO_MSG_BLOCK *g_block = nullptr;

struct Keywords {
  int kw_free;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG inverse;
  KWO_LONG n_levels;
};
// WV_PWT processes with mask 1 and WV_DWT with mask 2: N_LEVELS is WV_DWT's.
KWO_KWDEF keywords[] = {
    {"DOUBLE", TYP_LONG, 3, KWO_KWF_ZERO, KWO_KW_GIVEN2(Keywords, double_given), KWO_KW_OFFSETOF2(Keywords, dbl)},
    {"INVERSE", TYP_LONG, 3, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Keywords, inverse)},
    {"N_LEVELS", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Keywords, n_levels)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

bool power_of_two(KWO_MEMINT n) { return n > 0 && (n & (n - 1)) == 0; }

KWO_MEMINT n_elements(KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }

template <typename T>
T *data_of(KWO_VARIABLE *v) {
  return reinterpret_cast<T *>((v->flags & VAR_ARRAY) ? v->value.arr->data : v->value.bytes);
}

// The filters of one call in the working type.
template <typename T>
struct Filter {
  const T *c;
  const T *r;
  int k;
  KWO_MEMINT o1, o2;
};

// One filtering step on the first n elements of a (n a power of two) with
// the work vector w of at least n elements. Indices wrap around n; the
// offsets are reduced first so that every index is taken modulo n.
template <typename T>
void step(T *a, KWO_MEMINT n, const Filter<T> &f, bool inverse, T *w) {
  const KWO_MEMINT mask = n - 1, half = n / 2, pairs = n > 1 ? half : 1;
  const KWO_MEMINT o1 = f.o1 & mask, o2 = f.o2 & mask;
  const int K = f.k;
  // The forward step writes every element of w once (both halves are the
  // same element only when n is 1); the inverse step adds into it.
  if (inverse || n == 1) std::fill(w, w + n, T(0));
  for (KWO_MEMINT i = 0; i < pairs; ++i) {
    const KWO_MEMINT j1 = (o1 + 2 * i) & mask, j2 = (o2 + 2 * i) & mask;
    // Away from the end of the vector the taps read (or write) one run.
    const bool run1 = j1 + K <= n, run2 = j2 + K <= n;
    if (!inverse) {
      T s = 0, d = 0;
      if (run1)
        for (int k = 0; k < K; ++k) s += f.c[k] * a[j1 + k];
      else
        for (int k = 0; k < K; ++k) s += f.c[k] * a[(j1 + k) & mask];
      if (run2)
        for (int k = 0; k < K; ++k) d += f.r[k] * a[j2 + k];
      else
        for (int k = 0; k < K; ++k) d += f.r[k] * a[(j2 + k) & mask];
      if (n == 1) {
        w[0] = s + d;
      } else {
        w[i] = s;
        w[i + half] = d;
      }
    } else {
      const T s = a[i], d = a[i + half];
      if (run1)
        for (int k = 0; k < K; ++k) w[j1 + k] += f.c[k] * s;
      else
        for (int k = 0; k < K; ++k) w[(j1 + k) & mask] += f.c[k] * s;
      if (run2)
        for (int k = 0; k < K; ++k) w[j2 + k] += f.r[k] * d;
      else
        for (int k = 0; k < K; ++k) w[(j2 + k) & mask] += f.r[k] * d;
    }
  }
  std::copy(w, w + n, a);
}

// One dimension's lines [first, last) of WV_DWT: line l starts at
// (l / stride) * n * stride + l % stride and steps by stride. Each worker has
// its own line buffer and work vector.
template <typename T>
struct Lines {
  T *data;
  const Filter<T> *f;
  KWO_MEMINT n, stride, stop, first, last;
  bool inverse;
  bool done;  // set once the lines are transformed
};

template <typename T>
void run_lines(const Lines<T> &w) {
  // Lines of the first dimension are contiguous and transformed where they
  // lie; the others are gathered into the line buffer and put back.
  std::vector<T> line(static_cast<size_t>(w.stride > 1 ? w.n : 0)), work(static_cast<size_t>(w.n));
  for (KWO_MEMINT l = w.first; l < w.last; ++l) {
    T *p = w.data + (l / w.stride) * w.n * w.stride + l % w.stride;
    T *v = w.stride > 1 ? line.data() : p;
    if (w.stride > 1)
      for (KWO_MEMINT j = 0; j < w.n; ++j) v[j] = p[j * w.stride];
    if (!w.inverse)
      for (KWO_MEMINT len = w.n; len >= w.stop; len /= 2) step(v, len, *w.f, false, work.data());
    else
      for (KWO_MEMINT len = w.stop; len <= w.n; len *= 2) step(v, len, *w.f, true, work.data());
    if (w.stride > 1)
      for (KWO_MEMINT j = 0; j < w.n; ++j) p[j * w.stride] = v[j];
  }
}

template <typename T>
KWO_LONG64 lines_work(void *arg) {
  auto *w = static_cast<Lines<T> *>(arg);
  run_lines(*w);
  w->done = true;
  return 0;
}

// WV_DWT on data of the working type: every dimension longer than 4, first
// dimension first, each line gathered, transformed down to (forward) or up
// from (inverse) the stop length and put back; the lines of a dimension are
// spread over the thread pool when the array is large enough.
template <typename T>
void dwt(T *data, const KWO_ARRAY *arr, const Filter<T> &f, bool inverse, KWO_LONG n_levels) {
  KWO_TPOOL_STATE pool;
  KWO_TpoolGetState(&pool);
  KWO_TPOOL_PARAMS params{};
  const bool threaded = pool.nthreads > 1 && KWO_TpoolUseThreads(arr->n_elts, &params);
  KWO_MEMINT stride = 1;
  for (int d = 0; d < arr->n_dim; ++d) {
    const KWO_MEMINT n = arr->dim[d];
    if (n > 4) {
      KWO_MEMINT stop = 4;
      if (n_levels > 0 && n_levels - 1 < 62) stop = std::max<KWO_MEMINT>(4, n >> (n_levels - 1));
      const KWO_MEMINT n_lines = arr->n_elts / n;
      const int parts = threaded ? static_cast<int>(std::min<KWO_MEMINT>(pool.nthreads, n_lines)) : 1;
      std::vector<Lines<T>> work;
      for (int t = 0; t < parts; ++t)
        work.push_back({data, &f, n, stride, stop, n_lines * t / parts, n_lines * (t + 1) / parts, inverse, false});
      if (parts > 1) KWO_TpoolDoWork(lines_work<T>, parts, work.data(), sizeof(Lines<T>), nullptr, MSG_RET, nullptr);
      // Whatever the pool did not do (all of it without threads) is done here.
      for (Lines<T> &w : work)
        if (!w.done) run_lines(w);
    }
    stride *= n;
  }
}

// Converted arguments that this call owns, freed when it ends however it ends.
struct Owned {
  std::vector<KWO_VARIABLE *> temps;
  KWO_VARIABLE *convert(KWO_VARIABLE *v, int type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
    if (c != v) temps.push_back(c);
    return c;
  }
  void keep(KWO_VARIABLE *v) { temps.erase(std::remove(temps.begin(), temps.end(), v), temps.end()); }
  ~Owned() {
    for (KWO_VARIABLE *t : temps) KWO_Deltmp(t);
  }
};

KWO_VARIABLE *transform(int argc, KWO_VARIABLE *argv[], char *argk, bool multi) {
  Keywords kw{};
  KWO_KWProcessByOffset(argc, argv, argk, keywords, nullptr, multi ? 2 : 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  for (int i = 0; i < 5; ++i) {
    KWO_VarEnsureSimple(argv[i]);
    if (argv[i]->type == TYP_STRING) KWO_MessageVE_NOSTRING(argv[i], MSG_LONGJMP);
  }
  KWO_VARIABLE *input = argv[0];
  if (!(input->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(input, MSG_LONGJMP);
  const KWO_MEMINT k = n_elements(argv[1]);
  if (n_elements(argv[2]) != k) KWO_MessageFromBlock(g_block, M_COEFFSIZE, MSG_LONGJMP);
  const KWO_MEMINT o1 = KWO_LongScalar(argv[3]), o2 = KWO_LongScalar(argv[4]);
  if (multi && kw.n_levels < 0) KWO_Message(KWO_M_BADARGVAL2, MSG_LONGJMP, "N_LEVELS", "Must be >= 0");
  const KWO_ARRAY *shape = input->value.arr;
  if (multi) {
    for (int d = 0; d < shape->n_dim; ++d)
      if (shape->dim[d] > 4 && !power_of_two(shape->dim[d])) KWO_MessageFromBlock(g_block, M_DATASIZE, MSG_LONGJMP);
  } else if (!power_of_two(shape->n_elts)) {
    KWO_MessageFromBlock(g_block, M_DATASIZE, MSG_LONGJMP);
  }
  const bool dbl = kw.double_given ? kw.dbl != 0 : input->type == TYP_DOUBLE;
  const int type = dbl ? TYP_DOUBLE : TYP_FLOAT;

  Owned owned;
  KWO_VARIABLE *result = owned.convert(input, type);
  if (result == input) {
    // The caller's values stay as they are: the transform runs in a copy.
    char *d = KWO_VarMakeTempFromTemplate(input, type, nullptr, &result, 0);
    std::memcpy(d, input->value.arr->data, static_cast<size_t>(input->value.arr->arr_len));
  } else {
    owned.keep(result);
  }
  KWO_VARIABLE *c = owned.convert(argv[1], type), *r = owned.convert(argv[2], type);
  auto run = [&](auto *data) {
    using T = std::remove_pointer_t<decltype(data)>;
    Filter<T> f{data_of<T>(c), data_of<T>(r), static_cast<int>(k), o1, o2};
    if (multi) {
      dwt(data, result->value.arr, f, kw.inverse != 0, kw.n_levels);
    } else {
      std::vector<T> work(static_cast<size_t>(result->value.arr->n_elts));
      step(data, result->value.arr->n_elts, f, kw.inverse != 0, work.data());
    }
  };
  if (dbl) run(reinterpret_cast<double *>(result->value.arr->data));
  else run(reinterpret_cast<float *>(result->value.arr->data));
  return result;
}

KWO_VARIABLE *wv_dwt(int argc, KWO_VARIABLE *argv[], char *argk) { return transform(argc, argv, argk, true); }
KWO_VARIABLE *wv_pwt(int argc, KWO_VARIABLE *argv[], char *argk) { return transform(argc, argv, argk, false); }

KWO_SYSFUN_DEF2 functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(wv_dwt), "WV_DWT", 5, 5, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(wv_pwt), "WV_PWT", 5, 5, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

const kwo_module::Spec spec{nullptr,   0, nullptr, "KWO_MBLK_WAVELET", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  nullptr,    functions,          KWO_MODULE_COUNT(functions),
                            nullptr,   0};

}  // namespace

KWO_MODULE_ENTRY(spec)
