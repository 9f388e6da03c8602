// Banded systems (LAPACK with 32-bit integers) and the two iterative
// solvers, which see the matrix only through a user product function.
//
// Band storage of an n by n matrix with nlca lower and nuca upper
// codiagonals: a row-major (nlca + nuca + 1) by n array, element (i, j) of
// the matrix at a[(nuca + i - j) * n + j]. Positive definite band matrices
// keep their upper triangle the same way with ncoda codiagonals:
// (ncoda + 1) by n, element (i, j), i <= j, at a[(ncoda + i - j) * n + j].
#ifndef KWO_IMSLX_BANDED_H
#define KWO_IMSLX_BANDED_H

#include <complex>

#include "imslx.h"

// The solution of a x = b for a general band matrix by LU factorisation with
// partial pivoting. Options: IMSL_RETURN_USER 10260 (address: x),
// IMSL_FACTOR_ONLY 10006, IMSL_SOLVE_ONLY 10007, IMSL_FACTOR_USER 10151
// (address of n ints: the pivots, address of (2 nlca + nuca + 1) n values:
// the factor; written by a factoring call, read back with IMSL_SOLVE_ONLY),
// IMSL_TRANSPOSE 10001 (solve a^T x = b), IMSL_BLOCKING_FACTOR 11119 (an
// integer: accepted, the factorisation chooses its own blocking) and
// IMSL_CONDITION 10270 (address of a real: the estimated condition number,
// needs the matrix). A singular matrix is a fatal error (type 4), an
// ill-conditioned one a warning (type 3).
float *imsl_f_lin_sol_gen_band(int n, const float *a, int nlca, int nuca, const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_gen_band(int n, const double *a, int nlca, int nuca, const double *b,
                                imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_gen_band(int n, const std::complex<float> *a, int nlca, int nuca,
                                             const std::complex<float> *b, imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_gen_band(int n, const std::complex<double> *a, int nlca, int nuca,
                                              const std::complex<double> *b, imslx::OptionList options);

// The same for Hermitian (symmetric) positive definite band matrices by
// Cholesky factorisation; IMSL_FACTOR_USER takes the factor alone
// ((ncoda + 1) n values); no IMSL_TRANSPOSE or IMSL_BLOCKING_FACTOR. Not
// positive definite: a fatal error.
float *imsl_f_lin_sol_posdef_band(int n, const float *a, int ncoda, const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_posdef_band(int n, const double *a, int ncoda, const double *b, imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_posdef_band(int n, const std::complex<float> *a, int ncoda,
                                                const std::complex<float> *b, imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_posdef_band(int n, const std::complex<double> *a, int ncoda,
                                                 const std::complex<double> *b, imslx::OptionList options);

// Conjugate gradients for a symmetric positive definite matrix given by
// amultp(p, z): z = a p (n values each). Options: IMSL_RETURN_USER 10260,
// IMSL_MAX_ITER 10307 (address of an int: the iteration limit, default n;
// receives the iterations used), IMSL_REL_ERR 10305 (address of a real: the
// relative residual to reach, default sqrt(eps)), IMSL_JACOBI 10244
// (address of n reals: the diagonal, a Jacobi preconditioner), IMSL_PRECOND
// 10306 (a function precond(r, z): z = M^-1 r). No convergence within the
// limit, a product that is not finite or a matrix found not positive
// definite: a fatal error.
float *imsl_f_lin_sol_def_cg(int n, void (*amultp)(float *, float *), const float *b, imslx::OptionList options);
double *imsl_d_lin_sol_def_cg(int n, void (*amultp)(double *, double *), const double *b,
                              imslx::OptionList options);

// Restarted GMRES with right preconditioning for a general matrix given by
// amultp. Options: IMSL_RETURN_USER 10260, IMSL_GMRES_MAX_ITER 11200
// (address of an int: the limit on products, default 1000; receives the
// number used), IMSL_REL_ERR 10305, IMSL_HOUSEHOLDER_REORTHOG 11121 (no
// value: each new basis vector is orthogonalised twice),
// IMSL_MAX_KRYLOV_SUBSPACE_DIM 11120 (an integer, default min(n, 20)),
// IMSL_PRECOND 10306.
float *imsl_f_lin_sol_gen_min_residual(int n, void (*amultp)(float *, float *), const float *b,
                                       imslx::OptionList options);
double *imsl_d_lin_sol_gen_min_residual(int n, void (*amultp)(double *, double *), const double *b,
                                        imslx::OptionList options);

enum : int { IMSL_BLOCKING_FACTOR = 11119, IMSL_REL_ERR = 10305, IMSL_MAX_ITER = 10307, IMSL_JACOBI = 10244,
             IMSL_PRECOND = 10306, IMSL_GMRES_MAX_ITER = 11200, IMSL_HOUSEHOLDER_REORTHOG = 11121,
             IMSL_MAX_KRYLOV_SUBSPACE_DIM = 11120 };

#endif
