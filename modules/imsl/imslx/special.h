// Special functions and distribution functions of both halves, in single
// and double precision. Single precision evaluates in double and rounds; a
// value beyond FLOAT's range is reported as an overflow.
#ifndef KWO_IMSLX_SPECIAL_H
#define KWO_IMSLX_SPECIAL_H

#include <complex>

#include "imslx.h"

#define IMSLX_SPECIAL_1(name) \
  float imsl_f_##name(float x); \
  double imsl_d_##name(double x);
#define IMSLX_SPECIAL_2(name) \
  float imsl_f_##name(float x, float y); \
  double imsl_d_##name(double x, double y);
#define IMSLX_SPECIAL_3(name) \
  float imsl_f_##name(float x, float y, float z); \
  double imsl_d_##name(double x, double y, double z);
#define IMSLX_SPECIAL_4(name) \
  float imsl_f_##name(float x, float y, float z, float w); \
  double imsl_d_##name(double x, double y, double z, double w);
#define IMSLX_STAT_1(name) \
  float imsls_f_##name(float x); \
  double imsls_d_##name(double x);
#define IMSLX_STAT_2(name) \
  float imsls_f_##name(float x, float y); \
  double imsls_d_##name(double x, double y);
#define IMSLX_STAT_3(name) \
  float imsls_f_##name(float x, float y, float z); \
  double imsls_d_##name(double x, double y, double z);

// Math half.
IMSLX_SPECIAL_1(bessel_exp_K0)
IMSLX_SPECIAL_1(bessel_exp_K1)
IMSLX_SPECIAL_1(bessel_exp_I0)
IMSLX_SPECIAL_1(bessel_exp_I1)
IMSLX_SPECIAL_1(fresnel_integral_S)
IMSLX_SPECIAL_1(fresnel_integral_C)
IMSLX_SPECIAL_3(elliptic_integral_RF)
IMSLX_SPECIAL_3(elliptic_integral_RD)
IMSLX_SPECIAL_2(elliptic_integral_RC)
IMSLX_SPECIAL_4(elliptic_integral_RJ)
IMSLX_SPECIAL_1(elliptic_integral_E)
IMSLX_SPECIAL_1(elliptic_integral_K)
IMSLX_SPECIAL_1(kelvin_bei0)
IMSLX_SPECIAL_1(kelvin_ber0)
IMSLX_SPECIAL_1(kelvin_kei0)
IMSLX_SPECIAL_1(kelvin_ker0)
IMSLX_SPECIAL_1(kelvin_bei0_derivative)
IMSLX_SPECIAL_1(kelvin_ber0_derivative)
IMSLX_SPECIAL_1(kelvin_kei0_derivative)
IMSLX_SPECIAL_1(kelvin_ker0_derivative)
IMSLX_SPECIAL_1(airy_Ai)
IMSLX_SPECIAL_1(airy_Bi)
IMSLX_SPECIAL_1(airy_Ai_derivative)
IMSLX_SPECIAL_1(airy_Bi_derivative)
IMSLX_SPECIAL_1(erf)
IMSLX_SPECIAL_1(erfc)
IMSLX_SPECIAL_1(erf_inverse)
IMSLX_SPECIAL_1(erfc_inverse)
IMSLX_SPECIAL_1(gamma)
IMSLX_SPECIAL_1(log_gamma)
IMSLX_SPECIAL_2(beta)
IMSLX_SPECIAL_2(log_beta)
IMSLX_SPECIAL_2(gamma_incomplete)    // (a, x): the lower incomplete gamma function
IMSLX_SPECIAL_3(beta_incomplete)     // (x, a, b): the regularized incomplete beta function

// Statistics half.
IMSLX_STAT_1(normal_cdf)
IMSLX_STAT_1(normal_inverse_cdf)
IMSLX_STAT_2(chi_squared_cdf)          // (chi2, df)
IMSLX_STAT_2(chi_squared_inverse_cdf)  // (p, df)
IMSLX_STAT_3(non_central_chi_sq)       // (chi2, df, delta)
IMSLX_STAT_3(non_central_chi_sq_inv)   // (p, df, delta)
IMSLX_STAT_2(t_cdf)                    // (t, df)
IMSLX_STAT_2(t_inverse_cdf)            // (p, df)
IMSLX_STAT_2(gamma_cdf)                // (x, a)
IMSLX_STAT_3(F_cdf)                    // (f, df1, df2)
IMSLX_STAT_3(F_inverse_cdf)            // (p, df1, df2)
IMSLX_STAT_3(beta_cdf)                 // (x, a, b)
IMSLX_STAT_3(beta_inverse_cdf)         // (p, a, b)
IMSLX_STAT_3(bivariate_normal_cdf)     // (x, y, rho)

float imsls_f_binomial_cdf(int k, int n, float p);
double imsls_d_binomial_cdf(int k, int n, double p);
float imsls_f_hypergeometric_cdf(int k, int n, int m, int l);  // k of n drawn, m marked among l
double imsls_d_hypergeometric_cdf(int k, int n, int m, int l);
float imsls_f_poisson_cdf(int k, float theta);
double imsls_d_poisson_cdf(int k, double theta);
float imsls_f_non_central_t_cdf(float t, int df, float delta);
double imsls_d_non_central_t_cdf(double t, int df, double delta);
float imsls_f_non_central_t_inv_cdf(float p, int df, float delta);
double imsls_d_non_central_t_inv_cdf(double p, int df, double delta);

#undef IMSLX_SPECIAL_1
#undef IMSLX_SPECIAL_2
#undef IMSLX_SPECIAL_3
#undef IMSLX_SPECIAL_4
#undef IMSLX_STAT_1
#undef IMSLX_STAT_2
#undef IMSLX_STAT_3

// Complex Bessel functions of the n orders order, order+1, ..., at z. The
// values go to a new array the caller frees with imsl_free_allocated_memory,
// or, with the option IMSL_RETURN_USER (10260) and an address, there. Null
// when an error was reported.
#define IMSLX_BESSEL(L)                                                                                              \
  std::complex<float> *imsl_c_bessel_##L##x_adr(const float *order, const std::complex<float> *z, int n,            \
                                                  imslx::OptionList options);                                      \
  std::complex<double> *imsl_z_bessel_##L##x_adr(const double *order, const std::complex<double> *z, int n,         \
                                                   imslx::OptionList options);
IMSLX_BESSEL(I)
IMSLX_BESSEL(J)
IMSLX_BESSEL(K)
IMSLX_BESSEL(Y)
#undef IMSLX_BESSEL

#endif
