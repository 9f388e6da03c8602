// Eigenproblems (math half) over LAPACK with 32-bit integers. Matrices are
// row-major n by n; eigenvectors come back as the columns of a row-major
// n by n matrix (component i of vector j at [i * n + j]).
#ifndef KWO_IMSLX_EIGEN_H
#define KWO_IMSLX_EIGEN_H

#include <complex>

#include "imslx.h"

// The eigenvalues of a general matrix, complex, in the order the QR
// algorithm finds them (conjugate pairs of a real matrix together, the one
// with positive imaginary part first). Options: IMSL_RETURN_USER 10260
// (address: the n values), IMSL_VECTORS_USER 10095 (address: the n by n
// complex eigenvectors, each of unit Euclidean norm). No convergence: a
// fatal error.
std::complex<float> *imsl_f_eig_gen(int n, const float *a, imslx::OptionList options);
std::complex<double> *imsl_d_eig_gen(int n, const double *a, imslx::OptionList options);
std::complex<float> *imsl_c_eig_gen(int n, const std::complex<float> *a, imslx::OptionList options);
std::complex<double> *imsl_z_eig_gen(int n, const std::complex<double> *a, imslx::OptionList options);

// The eigenvalues of a real symmetric (complex Hermitian) matrix, real, in
// ascending order; the lower triangle is read. Options: IMSL_RETURN_USER
// 10260, IMSL_VECTORS_USER 10095 (the n by n orthonormal eigenvectors, real
// or complex as the matrix), IMSL_RANGE 11008 (addresses of two reals elow
// and ehigh: only the eigenvalues in (elow, ehigh], written first; the
// other entries are left), IMSL_RETURN_NUMBER 10259 (address of an int: the
// number of eigenvalues returned).
float *imsl_f_eig_sym(int n, const float *a, imslx::OptionList options);
double *imsl_d_eig_sym(int n, const double *a, imslx::OptionList options);
float *imsl_c_eig_herm(int n, const std::complex<float> *a, imslx::OptionList options);
double *imsl_z_eig_herm(int n, const std::complex<double> *a, imslx::OptionList options);

// The generalised symmetric problem a x = lambda b x, a symmetric, b
// symmetric positive definite (lower triangles read): the eigenvalues in
// ascending order. Options: IMSL_RETURN_USER 10260, IMSL_VECTORS_USER 10095
// (the eigenvectors, b-orthonormal). b not positive definite: a fatal
// error.
float *imsl_f_eig_symgen(int n, const float *a, const float *b, imslx::OptionList options);
double *imsl_d_eig_symgen(int n, const double *a, const double *b, imslx::OptionList options);

// The generalised problem a x = lambda b x: lambda = alpha / beta (beta 0:
// an infinite eigenvalue), in the QZ algorithm's order. alpha is complex;
// beta is real for real matrices, complex for complex ones. Options:
// IMSL_VECTORS_USER 10095 (the n by n complex eigenvectors, each scaled so
// its largest component has |re| + |im| = 1).
void imsl_f_geneig(int n, const float *a, const float *b, std::complex<float> *alpha, float *beta,
                   imslx::OptionList options);
void imsl_d_geneig(int n, const double *a, const double *b, std::complex<double> *alpha, double *beta,
                   imslx::OptionList options);
void imsl_c_geneig(int n, const std::complex<float> *a, const std::complex<float> *b, std::complex<float> *alpha,
                   std::complex<float> *beta, imslx::OptionList options);
void imsl_z_geneig(int n, const std::complex<double> *a, const std::complex<double> *b, std::complex<double> *alpha,
                   std::complex<double> *beta, imslx::OptionList options);

enum : int { IMSL_VECTORS_USER = 10095, IMSL_RANGE = 11008, IMSL_RETURN_NUMBER = 10259 };

#endif
