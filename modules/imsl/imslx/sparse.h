// Sparse linear systems in coordinate form, over CXSparse: general systems
// by LU factorisation with an AMD column ordering and partial pivoting,
// positive definite systems by a Cholesky factorisation with an AMD
// ordering. Both hand their factor back to the caller, who may hand it in
// again to solve further right-hand sides; a factor handed in is checked
// whole before it is used.
#ifndef KWO_IMSLX_SPARSE_H
#define KWO_IMSLX_SPARSE_H

#include <complex>

#include "imslx.h"
#include "products.h"

// The symbolic part of a Cholesky factor P A P' = L L' (the member order is
// read by the module by position): the off-diagonal entries of L column by
// column, their rows, where each column starts, and the ordering.
struct ImslxSymbolicFactor {
  int *row_index;    // rows of the off-diagonal entries (n_row_index)
  int *col_start;    // n + 1 starts of the columns in row_index
  int n_row_index;   // number of off-diagonal entries
  int *value_start;  // n + 1 starts of the columns in the numeric values
  int n;             // order
  int *perm;         // n: row i of P A is row perm[i] of A
};

// The numeric part: the diagonal of L and its off-diagonal values in the
// order of the symbolic part's row_index.
template <typename T>
struct ImslxNumericFactor {
  int n;
  int count;  // entries of L, the diagonal included
  int n_offdiag;
  T *offdiag;  // count - n values
  int reserved;
  T *diag;  // n values
};

// A Cholesky factor handed back to a solve: the addresses of the arrays a
// factorisation returned (in this order), with their element counts, which
// the solve checks before reading.
template <typename T>
struct ImslxCholeskyFactor {
  const int *col_start;    // n + 1
  const int *value_start;  // n + 1
  const int *perm;         // n
  const int *row_index;    // n_row_index
  const T *diag;           // n
  const T *offdiag;        // n_offdiag
  long n_row_index;
  long n_offdiag;
};

// Solves A x = b (b null: only the factor is made), A n by
// n with nz elements (elements at one position add up). Options:
// IMSL_FACTOR_ONLY 10006; IMSL_SOLVE_ONLY 10007 (with 11110, the factor
// handed back); IMSL_RETURN_USER 10260 (address of x); IMSL_RETURN_NUMBER_OF_NONZEROS
// 11092 (address of an int: entries of the factor); 11109 (three addresses
// of pointers that receive the factor's elements, then its row ordering
// (row i of A is row rowperm[i] of the factor) and its column ordering
// (column k of the factor is column colperm[k] of A), allocated here and
// freed by imsl_free_allocated_memory); 11110 (entries, elements, row and
// column ordering of a factor handed back); 11111 (ordering: 0 AMD of A'A,
// 1 AMD of A+A', 2 none; without it AMD of A+A' when the pattern is
// symmetric, else of A'A). Pivots: partial pivoting, except under AMD of
// A+A', where the diagonal is kept unless ten times smaller than the
// column's largest entry. The factor's elements hold L below the diagonal
// (its unit diagonal not stored) and U on and above it.
// Accepted tuning options CXSparse has no use for: 10001, 10270, 11099,
// 11100, 11104, 11105, 11106, 11107, 11116, 11117, 11118, 11123.
float *imsl_f_lin_sol_gen_coordinate(int n, int nz, const imslx::SparseElement<float> *a, const float *b,
                                     imslx::OptionList options);
double *imsl_d_lin_sol_gen_coordinate(int n, int nz, const imslx::SparseElement<double> *a, const double *b,
                                      imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_gen_coordinate(int n, int nz, const imslx::SparseElement<std::complex<float>> *a,
                                                   const std::complex<float> *b, imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_gen_coordinate(int n, int nz, const imslx::SparseElement<std::complex<double>> *a,
                                                    const std::complex<double> *b, imslx::OptionList options);

// Solves A x = b, A symmetric (complex: Hermitian) positive definite given
// by its lower triangle
// (row >= column; an element above the diagonal is an error). Options:
// 10006, 10007, 10260 and 11092 as above; IMSL_SYMBOLIC_FACTOR 11083
// (address of an ImslxSymbolicFactor to fill), 11088 (no value), IMSL_NUMERIC_FACTOR
// 11086 (address of an ImslxNumericFactor<T> to fill), 11087 (address of an
// ImslxCholeskyFactor<T> handed back); accepted tuning options 11089, 11090,
// 11091, 11107. Filled records are freed with the free functions below.
float *imsl_f_lin_sol_posdef_coordinate(int n, int nz, const imslx::SparseElement<float> *a, const float *b,
                                        imslx::OptionList options);
double *imsl_d_lin_sol_posdef_coordinate(int n, int nz, const imslx::SparseElement<double> *a, const double *b,
                                         imslx::OptionList options);
std::complex<float> *imsl_c_lin_sol_posdef_coordinate(int n, int nz,
                                                      const imslx::SparseElement<std::complex<float>> *a,
                                                      const std::complex<float> *b, imslx::OptionList options);
std::complex<double> *imsl_z_lin_sol_posdef_coordinate(int n, int nz,
                                                       const imslx::SparseElement<std::complex<double>> *a,
                                                       const std::complex<double> *b, imslx::OptionList options);
void imsl_f_free_numeric_factor(ImslxNumericFactor<float> *f);
void imsl_d_free_numeric_factor(ImslxNumericFactor<double> *f);
void imsl_c_free_numeric_factor(ImslxNumericFactor<std::complex<float>> *f);
void imsl_z_free_numeric_factor(ImslxNumericFactor<std::complex<double>> *f);
void imsl_free_symbolic_factor(ImslxSymbolicFactor *f);

enum : int {
  IMSL_FACTOR_ONLY = 10006,
  IMSL_SOLVE_ONLY = 10007,
  IMSL_SYMBOLIC_FACTOR = 11083,
  IMSL_NUMERIC_FACTOR = 11086,
  IMSL_SUPPLY_FACTOR = 11087,
  IMSL_RETURN_SPARSE_LU_FACTOR = 11109,
  IMSL_SUPPLY_SPARSE_LU_FACTOR = 11110,
  IMSL_RETURN_NUMBER_OF_NONZEROS = 11092,
  IMSL_PIVOTING_ORDER = 11111
};

#endif
