// Band and sparse matrix products and matrix norms: MATHSTAT_209
// ("SP_MVMULBAND") and 210 ("SP_MVMULCOORD"), a band or sparse matrix times
// a vector; 215, 216 and 217 ("MATRIX_NORM"), the norm of a dense, a sparse
// and a band matrix.
#include <complex>
#include <cstring>
#include <vector>

#include "imslx/constants.h"
#include "imslx/products.h"
#include "mathstat.h"
#include "mathstat_sparse_elements.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
using cf = std::complex<float>;
using cd = std::complex<double>;

// The element type picks the layer function at compile time. With if constexpr the branches not
// taken are discarded in each instantiation, so the four return types never have to convert to one
// another. The last branch takes whatever is not float, double or cf, which here means cd; a new
// element type needs its own test above it.
template <typename T>
T *band_product(const char *e, imslx::OptionList l) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_mat_mul_rect_band(e, l);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_mat_mul_rect_band(e, l);
  else if constexpr (std::is_same_v<T, cf>) return imsl_c_mat_mul_rect_band(e, l);
  else return imsl_z_mat_mul_rect_band(e, l);
}

// Chooses by type the same way as band_product. The string e goes through unchanged, and the
// caller uses it to ask for the plain or the transposed product.
template <typename T>
T *coordinate_product(const char *e, imslx::OptionList l) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_mat_mul_rect_coordinate(e, l);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_mat_mul_rect_coordinate(e, l);
  else if constexpr (std::is_same_v<T, cf>) return imsl_c_mat_mul_rect_coordinate(e, l);
  else return imsl_z_mat_mul_rect_coordinate(e, l);
}

// Norm flags read by value: the option word when the flag is not 0.
void flag(Args &a, int i, int code, std::vector<Word> &w) {
  // The option is a bare word with no value after it, so a flag of 0 must add nothing at all. The
  // words land in w in the order of the calls.
  if (a.integer(i, "norm flag") != 0) w.push_back(Word::integer(code));
}

}  // namespace

// MATHSTAT_209: a band matrix times a vector.
void mathstat_209(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_209", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // The counts are read before the typed work because the array lengths checked there are computed
  // from them.
  const KWO_LONG nrows = a.count_of(2, "rows"), ncols = a.count_of(3, "columns");
  const KWO_LONG nl = a.count_of(4, "lower codiagonals"), nu = a.count_of(5, "upper codiagonals");
  auto work = [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Band storage has one row per codiagonal plus the diagonal, each ncols long: nl = 1, nu = 2
    // and ncols = 5 give 4 * 5 = 20 elements. The cast on nl makes the whole expression run in
    // KWO_MEMINT rather than KWO_LONG.
    const T *band = a.in<T>(6, "band matrix", (static_cast<KWO_MEMINT>(nl) + nu + 1) * ncols);
    const T *x = a.in<T>(7, "vector", ncols);
    T *y = a.out<T>(8, "product", nrows);
    // The list gives the matrix with its sizes, then the vector, then the place for the product.
    // Because y is handed over as the user's vector, the pointer band_product returns is not
    // needed.
    const Word w[] = {Word::integer(IMSL_A_MATRIX), Word::integer(nrows), Word::integer(ncols),
                      Word::integer(nl), Word::integer(nu), Word::address(const_cast<T *>(band)),
                      Word::integer(IMSL_X_VECTOR), Word::integer(ncols), Word::address(const_cast<T *>(x)),
                      Word::integer(IMSL_RETURN_USER_VECTOR), Word::address(y)};
    // A true result means the layer must not be called; the false returned here travels through
    // by_type_code to mathstat_run. The arguments have all been read by this point.
    if (mathstat_enter("SP_MVMULBAND")) return false;
    // The 11 is the number of words in w and has to change with the list.
    band_product<T>("A*x", {w, 11});
    return true;
  };
  // The procedure's body runs inside mathstat_run, which also gets the status argument, so there
  // is no mathstat_leave call here as there is in the norm procedures.
  mathstat_run("SP_MVMULBAND", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_210: a sparse matrix (or its transpose) times a vector.
void mathstat_210(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_210", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrows = a.count_of(2, "rows"), ncols = a.count_of(3, "columns"), nz = a.count_of(4, "non-zeros");
  // Only the presence of argument 7 is tested; its value is not read.
  const bool trans = a.present(7);
  // The vector holds as many elements as the product reads: the rows of the
  // transposed product, the columns otherwise.
  const KWO_LONG nx = trans ? nrows : ncols, ny = trans ? ncols : nrows;
  auto work = [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const imslx::SparseElement<T> *m = sparse_elements<T>(a, 5, nz);
    // For a 3 x 5 matrix the plain product reads 5 elements and writes 3, and the transposed one
    // reads 3 and writes 5. The matrix itself is described by nrows and ncols in both cases.
    const T *x = a.in<T>(6, "vector", nx);
    T *y = a.out<T>(8, "product", ny);
    // One word fewer than in the band product: the single count nz stands where the two codiagonal
    // counts stood, so the length passed below is 10.
    const Word w[] = {Word::integer(IMSL_A_MATRIX), Word::integer(nrows), Word::integer(ncols),
                      Word::integer(nz), Word::address(const_cast<imslx::SparseElement<T> *>(m)),
                      Word::integer(IMSL_X_VECTOR), Word::integer(nx), Word::address(const_cast<T *>(x)),
                      Word::integer(IMSL_RETURN_USER_VECTOR), Word::address(y)};
    if (mathstat_enter("SP_MVMULCOORD")) return false;
    coordinate_product<T>(trans ? "trans(A)*x" : "A*x", {w, 10});
    return true;
  };
  mathstat_run("SP_MVMULCOORD", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_215: the norm of a dense matrix.
void mathstat_215(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_215", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrows = a.count_of(2, "rows"), ncols = a.count_of(3, "columns");
  by_precision(code, [&](auto *tag) {
    using R = std::remove_pointer_t<decltype(tag)>;
    // The product is formed in KWO_MEMINT, since two KWO_LONG factors could overflow their own
    // type.
    const R *m = a.in<R>(4, "matrix", static_cast<KWO_MEMINT>(nrows) * ncols);
    std::vector<Word> w;
    // Both flags may be set, and then both words are passed in this order. With neither set the
    // list is empty and the layer uses its default norm.
    flag(a, 5, IMSL_ONE_NORM, w);
    flag(a, 6, IMSL_INF_NORM, w);
    R *out = a.out<R>(7, "norm", 1);
    // Leaving here skips mathstat_leave as well, so the two calls stay paired.
    if (mathstat_enter("MATRIX_NORM")) return;
    const imslx::OptionList l{w.data(), w.size()};
    if constexpr (std::is_same_v<R, float>) *out = imsl_f_matrix_norm(static_cast<int>(nrows), static_cast<int>(ncols), m, l);
    else *out = imsl_d_matrix_norm(static_cast<int>(nrows), static_cast<int>(ncols), m, l);
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// MATHSTAT_216: the norm of a sparse matrix.
void mathstat_216(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_216", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrows = a.count_of(2, "rows"), ncols = a.count_of(3, "columns"), nz = a.count_of(4, "non-zeros");
  by_precision(code, [&](auto *tag) {
    using R = std::remove_pointer_t<decltype(tag)>;
    const imslx::SparseElement<R> *m = sparse_elements<R>(a, 5, nz);
    std::vector<Word> w;
    // The symmetric word goes in ahead of the norm words, although its argument comes after
    // theirs.
    flag(a, 8, IMSL_SYMMETRIC, w);
    flag(a, 6, IMSL_ONE_NORM, w);
    flag(a, 7, IMSL_INF_NORM, w);
    R *out = a.out<R>(9, "norm", 1);
    if (mathstat_enter("MATRIX_NORM")) return;
    const imslx::OptionList l{w.data(), w.size()};
    // The layer takes int counts, so the KWO_LONG values are narrowed once for both precisions.
    const int r = static_cast<int>(nrows), c = static_cast<int>(ncols), k = static_cast<int>(nz);
    if constexpr (std::is_same_v<R, float>) *out = imsl_f_matrix_norm_coordinate(r, c, k, m, l);
    else *out = imsl_d_matrix_norm_coordinate(r, c, k, m, l);
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// MATHSTAT_217: the norm of a band matrix (with flag 8, a symmetric band
// holding the upper codiagonals and the diagonal only).
void mathstat_217(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_217", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(2, "order"), nl = a.count_of(3, "lower codiagonals"),
                 nu = a.count_of(4, "upper codiagonals");
  by_precision(code, [&](auto *tag) {
    using R = std::remove_pointer_t<decltype(tag)>;
    std::vector<Word> w;
    flag(a, 8, IMSL_SYMMETRIC, w);
    // This works only while the symmetric flag is the one option read so far. Adding a norm word
    // before this line would make every such call look symmetric and shorten the length checked
    // below.
    const bool symmetric = !w.empty();
    // A symmetric band leaves out the lower codiagonals: n = 4 with nl = nu = 1 needs (0 + 1 + 1)
    // * 4 = 8 elements, a general band (1 + 1 + 1) * 4 = 12.
    const R *m = a.in<R>(5, "band matrix", (static_cast<KWO_MEMINT>(symmetric ? 0 : nl) + nu + 1) * n);
    flag(a, 6, IMSL_ONE_NORM, w);
    flag(a, 7, IMSL_INF_NORM, w);
    R *out = a.out<R>(9, "norm", 1);
    if (mathstat_enter("MATRIX_NORM")) return;
    const imslx::OptionList l{w.data(), w.size()};
    // nl is passed on as given even for a symmetric band; only the length check above treats it as
    // 0.
    const int order = static_cast<int>(n), lo = static_cast<int>(nl), up = static_cast<int>(nu);
    if constexpr (std::is_same_v<R, float>) *out = imsl_f_matrix_norm_band(order, m, lo, up, l);
    else *out = imsl_d_matrix_norm_band(order, m, lo, up, l);
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
