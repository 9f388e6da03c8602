// Fast Fourier transforms over FFTW (double precision; single-precision
// data is widened and the result rounded). Plans are made for each call with
// FFTW_ESTIMATE over scratch buffers, so the caller's arrays are never
// planned over and input and output may be the same memory.
#include "fft.h"

#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using imslx::Half;

namespace {

enum Kind { SINE = 1, COSINE = 2, REAL = 3, COMPLEX = 4 };
constexpr uint32_t MAGIC = 0x5446574b;  // "KWFT"
constexpr long MAX_POINTS = 1L << 30;

struct Plan {
  fftw_plan p = nullptr;
  ~Plan() {
    if (p) fftw_destroy_plan(p);
  }
};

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
  const size_t N = static_cast<size_t>(n);
  std::vector<double> a(p, p + N), b(N);
  if (!back) {
    Plan pl;
    pl.p = fftw_plan_r2r_1d(n, a.data(), b.data(), FFTW_R2HC, FFTW_ESTIMATE);
    fftw_execute(pl.p);
    // Halfcomplex r0 r1 .. r(n/2) i((n+1)/2-1) .. i1 to r0 r1 i1 r2 i2 ...
    out[0] = static_cast<T>(b[0]);
    for (size_t k = 1; 2 * k - 1 < N; ++k) {
      out[2 * k - 1] = static_cast<T>(b[k]);
      if (2 * k < N) out[2 * k] = static_cast<T>(b[N - k]);
    }
  } else {
    b[0] = a[0];
    for (size_t k = 1; 2 * k - 1 < N; ++k) {
      b[k] = a[2 * k - 1];
      if (2 * k < N) b[N - k] = a[2 * k];
    }
    Plan pl;
    pl.p = fftw_plan_r2r_1d(n, b.data(), a.data(), FFTW_HC2R, FFTW_ESTIMATE);
    fftw_execute(pl.p);
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<T>(a[i]);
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
  std::vector<std::complex<double>> a(p, p + N), b(N);
  auto *fa = reinterpret_cast<fftw_complex *>(a.data());
  auto *fb = reinterpret_cast<fftw_complex *>(b.data());
  const int sign = back ? FFTW_BACKWARD : FFTW_FORWARD;
  Plan pl;
  pl.p = two ? fftw_plan_dft_2d(n, m, fa, fb, sign, FFTW_ESTIMATE) : fftw_plan_dft_1d(n, fa, fb, sign, FFTW_ESTIMATE);
  fftw_execute(pl.p);
  for (size_t i = 0; i < N; ++i) out[i] = std::complex<T>(b[i]);
  return out;
}

template <typename T>
T *trig_fft(const char *name, Kind kind, int n, const T *p, imslx::OptionList options) {
  bool back = false;
  T *out = start<T, T>(name, n, kind == COSINE ? 2 : 1, kind, n, options, &back);
  if (!out) return nullptr;
  const size_t N = static_cast<size_t>(n);
  std::vector<double> a(p, p + N), b(N);
  Plan pl;
  pl.p = fftw_plan_r2r_1d(n, a.data(), b.data(), kind == SINE ? FFTW_RODFT00 : FFTW_REDFT00, FFTW_ESTIMATE);
  fftw_execute(pl.p);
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
