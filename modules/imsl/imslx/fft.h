// Fast Fourier transforms (real, complex, two-dimensional complex, sine and
// cosine) over FFTW, and their initialisation blocks.
//
// Transforms, unnormalised, of n points p into q:
//   real forward   q = [Re P0, Re P1, Im P1, Re P2, Im P2, ...] (Re P(n/2)
//                  last for even n), P = sum p_m exp(-2 pi i k m / n);
//                  backward takes that packed form and gives n times p
//   complex        forward exp(-2 pi i k m / n), backward exp(+...)
//   2-D complex    the same over an n x m row-major array
//   sine           q_k = 2 sum p_m sin((k+1)(m+1) pi / (n+1))
//   cosine         q_k = p_0 + (-1)^k p_(n-1) + 2 sum_(m=1..n-2) p_m cos(k m pi / (n-1))
// Options: IMSL_RETURN_USER (address: the output, n elements; the result
// is allocated when absent), IMSL_FFT_PARAMS (address: an initialisation
// block of this transform and length, checked), IMSL_FFT_BACKWARD (no value;
// the sine and cosine transforms are their own inverses up to a factor and
// take it too).
//
// An initialisation block is a byte format of ours, never a plan or any
// other pointer, so it may be copied, saved and read back: 4 n + 15
// elements of the transform's real element size (4 or 8 bytes), the first
// 16 bytes four 32-bit words "KWFT" (0x5446574b), the kind (1 sine,
// 2 cosine, 3 real, 4 complex), the element size and n, the rest zero.
// A block whose header does not name the transform and length it is used
// with is refused (MATH_ILLEGAL_OPTION_VALUE, terminal).
#ifndef KWO_IMSLX_FFT_H
#define KWO_IMSLX_FFT_H

#include <complex>

#include "imslx.h"

enum : int { IMSL_FFT_BACKWARD = 10008, IMSL_FFT_PARAMS = 10009 };

float *imsl_f_fft_real(int n, const float *p, imslx::OptionList options);
double *imsl_d_fft_real(int n, const double *p, imslx::OptionList options);
std::complex<float> *imsl_c_fft_complex(int n, const std::complex<float> *p, imslx::OptionList options);
std::complex<double> *imsl_z_fft_complex(int n, const std::complex<double> *p, imslx::OptionList options);
std::complex<float> *imsl_c_fft_2d_complex(int n, int m, const std::complex<float> *p, imslx::OptionList options);
std::complex<double> *imsl_z_fft_2d_complex(int n, int m, const std::complex<double> *p, imslx::OptionList options);
float *imsl_f_fft_sine(int n, const float *p, imslx::OptionList options);
double *imsl_d_fft_sine(int n, const double *p, imslx::OptionList options);
float *imsl_f_fft_cosine(int n, const float *p, imslx::OptionList options);
double *imsl_d_fft_cosine(int n, const double *p, imslx::OptionList options);

// Initialisation blocks (4 n + 15 elements, see above); null and a
// terminal error for n < 1.
float *imsl_f_fft_real_init(int n);
double *imsl_d_fft_real_init(int n);
float *imsl_c_fft_complex_init(int n);
double *imsl_z_fft_complex_init(int n);
float *imsl_f_fft_sine_init(int n);
double *imsl_d_fft_sine_init(int n);
float *imsl_f_fft_cosine_init(int n);
double *imsl_d_fft_cosine_init(int n);

// The number of elements of an initialisation block of length n.
long imslx_fft_block_elements(int n);

#endif
