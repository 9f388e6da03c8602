// Dense linear systems (math half) over LAPACK with 32-bit integers.
// Matrices are row-major: element (i, j) of an n by n matrix at [i * n + j].
#ifndef KWO_IMSLX_LINEAR_H
#define KWO_IMSLX_LINEAR_H

#include <complex>

#include "imslx.h"

// The solution of a x = b by LU factorisation with partial pivoting.
// Options: IMSL_RETURN_USER 10260 (address: x), IMSL_INVERSE_USER 10153
// (address: the inverse of a is written there too), IMSL_INVERSE_ONLY 10155
// (no value: only the inverse, b may be null). Without a user address the
// result (x, or the inverse with IMSL_INVERSE_ONLY) is allocated for the
// caller. A singular matrix is a fatal error (type 4) and writes nothing; an
// ill-conditioned one a warning (type 3).
float *imsl_f_lin_sol_gen(int n, const float *a, const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_gen(int n, const double *a, const double *b, imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_gen(int n, const std::complex<float> *a, const std::complex<float> *b,
                                        imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_gen(int n, const std::complex<double> *a, const std::complex<double> *b,
                                         imslx::OptionList options);

// The min(m, n) singular values of the m by n matrix a, largest first.
// Options: IMSL_RETURN_USER 10260 (address: the values), IMSL_RANK_ADR 11001
// (address of a real tolerance, address of an int: receives the number of
// singular values above it; a negative tolerance is relative to the
// largest value), IMSL_U_USER 10200 (address: the m by min(m, n) left
// vectors), IMSL_V_USER 10203 (address: the n by n right vectors),
// IMSL_INVERSE_USER 10153 (address: the n by m generalized inverse, from the
// values above the tolerance when one is given).
float *imsl_f_lin_svd_gen(int m, int n, const float *a, imslx::OptionList options);
double *imsl_d_lin_svd_gen(int m, int n, const double *a, imslx::OptionList options);
// The complex members give the singular values as complex numbers with
// zero imaginary parts; their tolerance is real.
std::complex<float> *imsl_c_lin_svd_gen(int m, int n, const std::complex<float> *a, imslx::OptionList options);
std::complex<double> *imsl_z_lin_svd_gen(int m, int n, const std::complex<double> *a, imslx::OptionList options);

// The same for Hermitian (symmetric) positive definite matrices by Cholesky
// factorisation (not positive definite: a fatal error), and for real
// symmetric non-negative definite ones (zero pivots give zero rows of the
// factor and zero components of x; no IMSL_CONDITION). All three share the
// options IMSL_FACTOR_ONLY 10006, IMSL_SOLVE_ONLY 10007, IMSL_FACTOR_USER
// 10151 (pivots and factor for the general solver, the factor alone for the
// others; written by a factoring call, read back with IMSL_SOLVE_ONLY),
// IMSL_TRANSPOSE 10001 (solve a^T x = b) and IMSL_CONDITION 10270 (address
// of a real: the estimated condition number; every such address given
// receives it).
float *imsl_f_lin_sol_posdef(int n, const float *a, const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_posdef(int n, const double *a, const double *b, imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_posdef(int n, const std::complex<float> *a, const std::complex<float> *b,
                                           imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_posdef(int n, const std::complex<double> *a, const std::complex<double> *b,
                                            imslx::OptionList options);
float *imsl_f_lin_sol_nonnegdef(int n, const float *a, const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_nonnegdef(int n, const double *a, const double *b, imslx::OptionList options);

// The least-squares solution of a x = b, a m by n, by QR factorisation with
// column pivoting. Options: IMSL_RETURN_USER 10260 (x, n values),
// IMSL_BASIS_ADR 11002 (address of a real tolerance, address of an int: the
// columns whose |R(i,i)| exceeds tolerance times |R(1,1)| form the basis,
// and their number is written there; the other components of x are 0),
// IMSL_PIVOT 10171 (address of n ints: non-zero entries keep their columns
// in front; receives the column order, 1-based), IMSL_Q_USER 10178 (address:
// the m by m orthogonal factor), IMSL_RESIDUAL_USER 10173 (address: b - a x),
// IMSL_FACTOR_ONLY 10006, IMSL_SOLVE_ONLY 10007 and IMSL_FACTOR_USER 10151
// (address of min(m, n) reals, address of m * n reals: the Householder
// scalars and the QR array, column-major as LAPACK keeps them; read back with
// IMSL_SOLVE_ONLY together with IMSL_PIVOT).
float *imsl_f_lin_least_squares_gen(int m, int n, const float *a, const float *b, imslx::OptionList options);
double *imsl_d_lin_least_squares_gen(int m, int n, const double *a, const double *b, imslx::OptionList options);

enum : int { IMSL_BASIS_ADR = 11002, IMSL_PIVOT = 10171, IMSL_Q_USER = 10178, IMSL_RESIDUAL_USER = 10173 };
enum : int { IMSL_TRANSPOSE = 10001, IMSL_FACTOR_ONLY = 10006, IMSL_SOLVE_ONLY = 10007, IMSL_FACTOR_USER = 10151,
             IMSL_CONDITION = 10270 };
enum : int { IMSL_INVERSE_USER = 10153, IMSL_INVERSE_ONLY = 10155, IMSL_RANK_ADR = 11001, IMSL_U_USER = 10200,
             IMSL_V_USER = 10203 };

#endif
