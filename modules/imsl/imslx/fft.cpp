// Fast Fourier transforms over FFTW (double precision; single-precision
// data is widened and the result rounded). Plans are made once per
// transform, length, direction and alignment with FFTW_ESTIMATE over scratch
// buffers (so the caller's arrays are never planned over) and kept; each
// call executes its plan on the caller's input when it is aligned as FFTW
// wants and on a copy otherwise, into a scratch buffer the result is then
// rearranged from, so input and output may be the same memory.
#include "fft.h"

#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

using imslx::Half;

namespace {

enum Kind { SINE = 1, COSINE = 2, REAL = 3, COMPLEX = 4 };
constexpr uint32_t MAGIC = 0x5446574b;  // "KWFT"
constexpr long MAX_POINTS = 1L << 30;

// Memory aligned as FFTW's plans expect, freed with the owner.
struct Buffer {
  void *p = nullptr;
  size_t bytes = 0;
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { fftw_free(p); }
  // At least `want` bytes (the contents are not kept).
  template <typename T>
  T *get(size_t count) {
    const size_t want = count * sizeof(T);
    if (want > bytes) {
      fftw_free(p);
      p = fftw_malloc(want);
      bytes = p ? want : 0;
    }
    return static_cast<T *>(p);
  }
};

// Transforms: forward and backward real (halfcomplex), 1-D and 2-D complex
// each way, sine and cosine.
enum PlanKind { R2C, C2R, DFT1_F, DFT1_B, DFT2_F, DFT2_B, DST1, DCT1 };

// The plans made so far, by transform and lengths. They are made over
// aligned arrays and so run only on arrays aligned as FFTW wants (inputs
// that are not are copied: an unaligned plan would round differently).
class Plans {
 public:
  // The plan, made on first use over scratch arrays of `in_count` and
  // `out_count` doubles; null when FFTW cannot make it.
  fftw_plan get(PlanKind kind, int n, int m, size_t in_count, size_t out_count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = std::make_tuple(static_cast<int>(kind), n, m);
    auto it = plans_.find(key);
    if (it != plans_.end()) return it->second;
    // A long-lived cache of many lengths stays small: plans hold only their
    // factors and twiddle tables, and the set is cleared when it grows large.
    if (plans_.size() >= 64) clear_locked();
    Buffer bi, bo;
    double *in = bi.get<double>(in_count);
    double *out = bo.get<double>(out_count);
    if (!in || !out) return nullptr;
    const unsigned flags = FFTW_ESTIMATE;
    auto *ci = reinterpret_cast<fftw_complex *>(in);
    auto *co = reinterpret_cast<fftw_complex *>(out);
    fftw_plan p = nullptr;
    switch (kind) {
      case R2C: p = fftw_plan_dft_r2c_1d(n, in, co, flags); break;
      case C2R: p = fftw_plan_dft_c2r_1d(n, ci, out, flags); break;
      case DFT1_F: p = fftw_plan_dft_1d(n, ci, co, FFTW_FORWARD, flags); break;
      case DFT1_B: p = fftw_plan_dft_1d(n, ci, co, FFTW_BACKWARD, flags); break;
      case DFT2_F: p = fftw_plan_dft_2d(n, m, ci, co, FFTW_FORWARD, flags); break;
      case DFT2_B: p = fftw_plan_dft_2d(n, m, ci, co, FFTW_BACKWARD, flags); break;
      case DST1: p = fftw_plan_r2r_1d(n, in, out, FFTW_RODFT00, flags); break;
      case DCT1: p = fftw_plan_r2r_1d(n, in, out, FFTW_REDFT00, flags); break;
    }
    if (p) plans_.emplace(key, p);
    return p;
  }
  ~Plans() { clear_locked(); }

 private:
  void clear_locked() {
    for (auto &e : plans_) fftw_destroy_plan(e.second);
    plans_.clear();
  }
  std::mutex mutex_;
  std::map<std::tuple<int, int, int>, fftw_plan> plans_;
};

Plans &plans() {
  static Plans *all = new Plans;  // kept for the process: FFTW may be unloaded first
  return *all;
}

// Scratch arrays of a call, kept for the next call when they are not large
// (so repeated transforms of a length touch warm memory). One set for the
// process, held by a call from start to end.
constexpr size_t KEEP_BYTES = size_t(64) << 20;
struct Scratch {
  Buffer a, b;
};
class ScratchUse {
 public:
  ScratchUse() : lock_(mutex()), s_(set()) {}
  ~ScratchUse() {
    for (Buffer *x : {&s_.a, &s_.b})
      if (x->bytes > KEEP_BYTES) {
        fftw_free(x->p);
        x->p = nullptr;
        x->bytes = 0;
      }
  }
  Scratch &operator*() { return s_; }

 private:
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static Scratch &set() {
    static Scratch *s = new Scratch;  // kept for the process
    return *s;
  }
  std::lock_guard<std::mutex> lock_;
  Scratch &s_;
};

bool aligned_for_fftw(const void *p) { return fftw_alignment_of(static_cast<double *>(const_cast<void *>(p))) == 0; }

// The n elements of p as DOUBLE (real or complex) aligned for FFTW's plans:
// p itself when it is, else a copy in the first scratch array; null when
// that cannot be had.
template <typename T>
const double *direct_input(Scratch &sc, const T *p, size_t n) {
  if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::complex<double>>)
    if (aligned_for_fftw(p)) return reinterpret_cast<const double *>(p);
  if constexpr (std::is_floating_point_v<T>) {
    double *w = sc.a.get<double>(n);
    if (w)
      for (size_t i = 0; i < n; ++i) w[i] = static_cast<double>(p[i]);
    return w;
  } else {
    auto *w = sc.a.get<std::complex<double>>(n);
    if (w)
      for (size_t i = 0; i < n; ++i) w[i] = std::complex<double>(p[i]);
    return reinterpret_cast<const double *>(w);
  }
}

bool plan_failed(const char *name, fftw_plan p) {
  if (p) return false;
  imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name, "Out of memory.");
  return true;
}

template <typename T>
bool check_block(const char *name, const imslx::Options &o, Kind kind, int n) {
  const imslx::Word *w = o.find(IMSL_FFT_PARAMS);
  if (!w) return true;
  uint32_t head[4] = {};
  if (w[0].p) std::memcpy(head, w[0].p, sizeof head);
  if (head[0] == MAGIC && head[1] == static_cast<uint32_t>(kind) && head[2] == sizeof(T) &&
      head[3] == static_cast<uint32_t>(n))
    return true;
  imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                "The initialisation block was not made for this transform of length %d.", n);
  return false;
}

// Common start of every transform: the option table, the length check, the
// block check and the output (the user's or a new one).
template <typename T, typename R>
R *start(const char *name, long points, long least, Kind kind, int n, imslx::OptionList options, bool *backward) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"}, {IMSL_FFT_PARAMS, "a"}, {IMSL_FFT_BACKWARD, ""}};
  imslx::Options o(Half::Math, name, table, 3, options);
  if (!o.ok()) return nullptr;
  if (points < least || points > MAX_POINTS) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The number of points (%ld) must lie between %ld and 2^30.", points, least);
    return nullptr;
  }
  if (!check_block<T>(name, o, kind, n)) return nullptr;
  *backward = o.find(IMSL_FFT_BACKWARD) != nullptr;
  const imslx::Word *wr = o.find(IMSL_RETURN_USER);
  R *out = wr ? static_cast<R *>(wr[0].p) : static_cast<R *>(std::malloc(sizeof(R) * static_cast<size_t>(points)));
  if (!out)
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name, "Out of memory.");
  return out;
}

template <typename T>
T *real_fft(const char *name, int n, const T *p, imslx::OptionList options) {
  bool back = false;
  T *out = start<T, T>(name, n, 1, REAL, n, options, &back);
  if (!out) return nullptr;
  const size_t N = static_cast<size_t>(n), H = N / 2 + 1;
  ScratchUse use;
  Scratch &sc = *use;
  if (!back) {
    // The input as it is when it is DOUBLE and aligned (FFTW's r2c leaves
    // it unchanged), else an aligned copy.
    const double *in = direct_input(sc, p, N);
    fftw_plan pl = in ? plans().get(R2C, n, 0, N, 2 * H) : nullptr;
    auto *c = sc.b.get<fftw_complex>(H);
    if (!c) pl = nullptr;
    if (plan_failed(name, pl)) return nullptr;
    fftw_execute_dft_r2c(pl, const_cast<double *>(in), c);
    // Re P0, then Re Pk, Im Pk for k = 1 .. (n-1)/2, then Re P(n/2) for even n:
    // the interleaved complex result from its second double on.
    const double *flat = &c[0][0];
    out[0] = static_cast<T>(flat[0]);
    for (size_t i = 1; i < N; ++i) out[i] = static_cast<T>(flat[i + 1]);
  } else {
    auto *c = sc.a.get<fftw_complex>(H);
    double *r = sc.b.get<double>(N);
    fftw_plan pl = c && r ? plans().get(C2R, n, 0, 2 * H, N) : nullptr;
    if (plan_failed(name, pl)) return nullptr;
    double *flat = &c[0][0];
    flat[0] = static_cast<double>(p[0]);
    flat[1] = 0;
    for (size_t i = 1; i < N; ++i) flat[i + 1] = static_cast<double>(p[i]);
    if (N % 2 == 0) flat[N + 1] = 0;
    fftw_execute_dft_c2r(pl, c, r);
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<T>(r[i]);
  }
  return out;
}

template <typename T>
std::complex<T> *complex_fft(const char *name, int n, int m, bool two, const std::complex<T> *p,
                             imslx::OptionList options) {
  bool back = false;
  const long points = static_cast<long>(n) * (two ? m : 1);
  if (two && (n < 1 || m < 1)) {
    imslx::begin(Half::Math);
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The dimensions (%d, %d) must be positive.", n, m);
    return nullptr;
  }
  std::complex<T> *out = start<T, std::complex<T>>(name, points, 1, COMPLEX, n, options, &back);
  if (!out) return nullptr;
  const size_t N = static_cast<size_t>(points);
  ScratchUse use;
  Scratch &sc = *use;
  const PlanKind kind = two ? (back ? DFT2_B : DFT2_F) : (back ? DFT1_B : DFT1_F);
  // FFTW's out-of-place complex transforms leave their input unchanged.
  const auto *in = reinterpret_cast<const fftw_complex *>(direct_input(sc, p, N));
  fftw_plan pl = in ? plans().get(kind, n, two ? m : 0, 2 * N, 2 * N) : nullptr;
  auto *b = sc.b.get<std::complex<double>>(N);
  if (!b) pl = nullptr;
  if (plan_failed(name, pl)) return nullptr;
  fftw_execute_dft(pl, const_cast<fftw_complex *>(in), reinterpret_cast<fftw_complex *>(b));
  for (size_t i = 0; i < N; ++i) out[i] = std::complex<T>(b[i]);
  return out;
}

template <typename T>
T *trig_fft(const char *name, Kind kind, int n, const T *p, imslx::OptionList options) {
  bool back = false;
  T *out = start<T, T>(name, n, kind == COSINE ? 2 : 1, kind, n, options, &back);
  if (!out) return nullptr;
  const size_t N = static_cast<size_t>(n);
  ScratchUse use;
  Scratch &sc = *use;
  // The r2r transforms of rank one leave an out-of-place input unchanged.
  const double *in = direct_input(sc, p, N);
  fftw_plan pl = in ? plans().get(kind == SINE ? DST1 : DCT1, n, 0, N, N) : nullptr;
  double *b = sc.b.get<double>(N);
  if (!b) pl = nullptr;
  if (plan_failed(name, pl)) return nullptr;
  fftw_execute_r2r(pl, const_cast<double *>(in), b);
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<T>(b[i]);
  return out;
}

template <typename T>
T *init_block(const char *name, Kind kind, int n) {
  imslx::begin(Half::Math);
  if (n < (kind == COSINE ? 2 : 1) || n > MAX_POINTS) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The number of points (%d) is out of range.", n);
    return nullptr;
  }
  const size_t count = static_cast<size_t>(imslx_fft_block_elements(n));
  T *b = static_cast<T *>(std::calloc(count, sizeof(T)));
  if (!b) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name, "Out of memory.");
    return nullptr;
  }
  const uint32_t head[4] = {MAGIC, static_cast<uint32_t>(kind), sizeof(T), static_cast<uint32_t>(n)};
  std::memcpy(b, head, sizeof head);
  return b;
}

}  // namespace

long imslx_fft_block_elements(int n) { return 4L * n + 15; }

float *imsl_f_fft_real(int n, const float *p, imslx::OptionList o) { return real_fft("imsl_f_fft_real", n, p, o); }
double *imsl_d_fft_real(int n, const double *p, imslx::OptionList o) { return real_fft("imsl_d_fft_real", n, p, o); }
std::complex<float> *imsl_c_fft_complex(int n, const std::complex<float> *p, imslx::OptionList o) {
  return complex_fft("imsl_c_fft_complex", n, 1, false, p, o);
}
std::complex<double> *imsl_z_fft_complex(int n, const std::complex<double> *p, imslx::OptionList o) {
  return complex_fft("imsl_z_fft_complex", n, 1, false, p, o);
}
std::complex<float> *imsl_c_fft_2d_complex(int n, int m, const std::complex<float> *p, imslx::OptionList o) {
  return complex_fft("imsl_c_fft_2d_complex", n, m, true, p, o);
}
std::complex<double> *imsl_z_fft_2d_complex(int n, int m, const std::complex<double> *p, imslx::OptionList o) {
  return complex_fft("imsl_z_fft_2d_complex", n, m, true, p, o);
}
float *imsl_f_fft_sine(int n, const float *p, imslx::OptionList o) { return trig_fft("imsl_f_fft_sine", SINE, n, p, o); }
double *imsl_d_fft_sine(int n, const double *p, imslx::OptionList o) { return trig_fft("imsl_d_fft_sine", SINE, n, p, o); }
float *imsl_f_fft_cosine(int n, const float *p, imslx::OptionList o) {
  return trig_fft("imsl_f_fft_cosine", COSINE, n, p, o);
}
double *imsl_d_fft_cosine(int n, const double *p, imslx::OptionList o) {
  return trig_fft("imsl_d_fft_cosine", COSINE, n, p, o);
}

float *imsl_f_fft_real_init(int n) { return init_block<float>("imsl_f_fft_real_init", REAL, n); }
double *imsl_d_fft_real_init(int n) { return init_block<double>("imsl_d_fft_real_init", REAL, n); }
float *imsl_c_fft_complex_init(int n) { return init_block<float>("imsl_c_fft_complex_init", COMPLEX, n); }
double *imsl_z_fft_complex_init(int n) { return init_block<double>("imsl_z_fft_complex_init", COMPLEX, n); }
float *imsl_f_fft_sine_init(int n) { return init_block<float>("imsl_f_fft_sine_init", SINE, n); }
double *imsl_d_fft_sine_init(int n) { return init_block<double>("imsl_d_fft_sine_init", SINE, n); }
float *imsl_f_fft_cosine_init(int n) { return init_block<float>("imsl_f_fft_cosine_init", COSINE, n); }
double *imsl_d_fft_cosine_init(int n) { return init_block<double>("imsl_d_fft_cosine_init", COSINE, n); }
