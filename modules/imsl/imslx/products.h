// Products of band and sparse matrices with vectors, and matrix norms.
//
// Band storage of an nrows by ncols matrix with nlca lower and nuca upper
// codiagonals: a row-major (nlca + nuca + 1) by ncols array, element (i, j)
// at [(nuca + i - j) * ncols + j]. Sparse matrices in coordinate form are
// arrays of SparseElement, one per non-zero, with 0-based row and column
// (elements at one position add up).
#ifndef KWO_IMSLX_PRODUCTS_H
#define KWO_IMSLX_PRODUCTS_H

#include <complex>

#include "imslx.h"

namespace imslx {
// The library's element record: two 32-bit indices, then the value. Its
// sizes are pinned (12, 16, 16 and 24 bytes): the module reads and makes
// language structures of this layout.
template <typename T>
struct SparseElement {
  int row;
  int col;
  T val;
};
static_assert(sizeof(SparseElement<float>) == 12 && sizeof(SparseElement<double>) == 16 &&
                  sizeof(SparseElement<std::complex<float>>) == 16 &&
                  sizeof(SparseElement<std::complex<double>>) == 24,
              "the sparse element layout is pinned");
}  // namespace imslx

// The product "A*x" or "trans(A)*x" of a band matrix. Options (all three
// required): IMSL_A_MATRIX 10181 (nrows, ncols, nlca, nuca: integers, then
// the band's address), IMSL_X_VECTOR 10183 (its length: ncols for "A*x",
// nrows for "trans(A)*x"; its address), IMSL_RETURN_USER_VECTOR 11115 (the
// product's address: nrows values, or ncols when transposed).
float *imsl_f_mat_mul_rect_band(const char *expression, imslx::OptionList options);
double *imsl_d_mat_mul_rect_band(const char *expression, imslx::OptionList options);
std::complex<float> *imsl_c_mat_mul_rect_band(const char *expression, imslx::OptionList options);
std::complex<double> *imsl_z_mat_mul_rect_band(const char *expression, imslx::OptionList options);

// The same for a sparse matrix: IMSL_A_MATRIX 10181 takes nrows, ncols, the
// number of elements and their address.
float *imsl_f_mat_mul_rect_coordinate(const char *expression, imslx::OptionList options);
double *imsl_d_mat_mul_rect_coordinate(const char *expression, imslx::OptionList options);
std::complex<float> *imsl_c_mat_mul_rect_coordinate(const char *expression, imslx::OptionList options);
std::complex<double> *imsl_z_mat_mul_rect_coordinate(const char *expression, imslx::OptionList options);

// Norms of a real matrix: the Frobenius norm, or with IMSL_ONE_NORM 10323
// the largest column sum of magnitudes, with IMSL_INF_NORM 10324 the largest
// row sum (not both). IMSL_SYMMETRIC 11150 (sparse and band): only one
// triangle is stored (for a band, nuca + 1 rows holding the upper one, as
// in positive definite band storage; nlca must equal nuca), the other
// mirrors it. Bad sizes or indices: a terminal error and NaN.
float imsl_f_matrix_norm(int nrows, int ncols, const float *a, imslx::OptionList options);
double imsl_d_matrix_norm(int nrows, int ncols, const double *a, imslx::OptionList options);
float imsl_f_matrix_norm_coordinate(int nrows, int ncols, int nz, const imslx::SparseElement<float> *a,
                                    imslx::OptionList options);
double imsl_d_matrix_norm_coordinate(int nrows, int ncols, int nz, const imslx::SparseElement<double> *a,
                                     imslx::OptionList options);
float imsl_f_matrix_norm_band(int n, const float *a, int nlca, int nuca, imslx::OptionList options);
double imsl_d_matrix_norm_band(int n, const double *a, int nlca, int nuca, imslx::OptionList options);

enum : int { IMSL_A_MATRIX = 10181, IMSL_X_VECTOR = 10183, IMSL_RETURN_USER_VECTOR = 11115, IMSL_SYMMETRIC = 11150 };

#endif
