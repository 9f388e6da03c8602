// Small pieces the statistics families share: their error reports, option
// addresses and the dense factorisations of their normal equations.
#ifndef KWO_IMSLX_STAT_COMMON_H
#define KWO_IMSLX_STAT_COMMON_H

#include <cstdlib>
#include <vector>

#include "imslx.h"

namespace imslx::stat {
// Reports a terminal argument error of the statistics half; answers false.
bool domain(const char *function, const char *text);
// Reports that memory ran out; answers false.
bool out_of_memory(const char *function);
// The k-th value word, an address, of an option given in the list, or null.
template <typename T>
T *address(const Options &o, int code, int k = 0) {
  const Word *w = o.find(code);
  return w ? static_cast<T *>(w[k].p) : nullptr;
}
// The result array of a function: the address its option `code` gives, or
// n new elements it returns (null, reported, when memory runs out).
template <typename T>
T *result_array(const char *function, const Options &o, int code, std::size_t n) {
  T *out = address<T>(o, code);
  if (!out && !(out = static_cast<T *>(std::malloc(sizeof(T) * (n ? n : 1))))) out_of_memory(function);
  return out;
}
// The lower Cholesky factor of the symmetric m x m matrix a (row-major) in
// place, its upper part zeroed; false when a pivot is not above tol times
// the largest diagonal element.
bool cholesky(std::vector<double> &a, long m, double tol = 1e-13);
// Solves L z = b in place for the ncol columns of b (m x ncol, row-major).
void forward(const std::vector<double> &l, long m, double *b, long ncol = 1);
// Solves a z = b in place for a symmetric positive definite a; false when
// it is not.
bool spd_solve(std::vector<double> a, long m, std::vector<double> &b);
// Inverts the symmetric positive definite a in place (Gauss-Jordan); false
// when it is not. With rel > 0, every pivot must also exceed rel times the
// larger of 1 and its diagonal element on entry (a singular matrix's
// rounding error is no pivot).
bool invert_spd(std::vector<double> &a, long m, double rel = 0);
// The upper triangular n x n R of the QR factorisation of the m x n
// row-major a, by Householder reflections (rows of R beyond m are zero).
std::vector<double> householder_r(std::vector<double> a, long m, long n);
// The number of diagonal elements of the n x n R above tol times the
// largest in magnitude.
long rank_of_r(const std::vector<double> &r, long n, double tol);
}  // namespace imslx::stat

#endif
