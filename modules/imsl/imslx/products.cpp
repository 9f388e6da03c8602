// Band and sparse matrix-vector products and matrix norms. Every form of a
// matrix is reduced to a list of (row, column, value) entries, which the
// products and norms share.
#include "products.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "constants.h"

namespace {

using imslx::Half;

template <typename T>
struct Entry {
  long row, col;
  T val;
};

void bad(const char *name, const char *text) {
  imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name, "%s", text);
}

// The entries of a band matrix; nrows by ncols, or with `symmetric` n by n
// from the upper band (nuca + 1 rows), mirrored.
template <typename T>
bool band_entries(const char *name, long nrows, long ncols, long nl, long nu, const T *a, bool symmetric,
                  std::vector<Entry<T>> &out) {
  if (nrows < 1 || ncols < 1 || nl < 0 || nu < 0 || nl >= nrows || nu >= ncols || !a ||
      (symmetric && (nl != nu || nrows != ncols))) {
    bad(name, "The band's sizes are not valid (rows, columns, codiagonals; a symmetric band is square with as many "
              "lower as upper codiagonals).");
    return false;
  }
  for (long j = 0; j < ncols; ++j)
    for (long i = std::max(0L, j - nu); i <= std::min(nrows - 1, j + (symmetric ? 0 : nl)); ++i) {
      const T v = a[(nu + i - j) * ncols + j];
      out.push_back({i, j, v});
      if (symmetric && i != j) out.push_back({j, i, v});
    }
  return true;
}

template <typename T>
bool coordinate_entries(const char *name, long nrows, long ncols, long nz, const imslx::SparseElement<T> *a,
                        bool symmetric, std::vector<Entry<T>> &out) {
  if (nrows < 1 || ncols < 1 || nz < 0 || (nz > 0 && !a) || (symmetric && nrows != ncols)) {
    bad(name, "The sparse matrix's sizes are not valid (a symmetric one is square).");
    return false;
  }
  for (long k = 0; k < nz; ++k) {
    const imslx::SparseElement<T> &e = a[k];
    if (e.row < 0 || e.row >= nrows || e.col < 0 || e.col >= ncols) {
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                    "The element %ld lies at (%d, %d), outside the %ld by %ld matrix.", k, e.row, e.col, nrows,
                    ncols);
      return false;
    }
    out.push_back({e.row, e.col, e.val});
    if (symmetric && e.row != e.col) out.push_back({e.col, e.row, e.val});
  }
  // Elements at one position add up.
  std::sort(out.begin(), out.end(),
            [](const Entry<T> &x, const Entry<T> &y) { return x.row != y.row ? x.row < y.row : x.col < y.col; });
  size_t w = 0;
  for (size_t r = 0; r < out.size(); ++r)
    if (w > 0 && out[w - 1].row == out[r].row && out[w - 1].col == out[r].col) out[w - 1].val += out[r].val;
    else out[w++] = out[r];
  out.resize(w);
  return true;
}

// "A*x" (false) or "trans(A)*x" (true); another expression is refused.
bool transposed_of(const char *name, const char *expression, bool *ok) {
  *ok = true;
  if (expression && std::strcmp(expression, "A*x") == 0) return false;
  if (expression && std::strcmp(expression, "trans(A)*x") == 0) return true;
  *ok = false;
  imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                "The expression \"%s\" is neither \"A*x\" nor \"trans(A)*x\".", expression ? expression : "");
  return false;
}

// The product; `sparse` picks the matrix option's form.
template <typename T>
T *mat_mul(const char *name, bool sparse, const char *expression, imslx::OptionList options) {
  imslx::begin(Half::Math);
  const imslx::OptionSpec table[] = {
      {IMSL_A_MATRIX, sparse ? "iiia" : "iiiia"}, {IMSL_X_VECTOR, "ia"}, {IMSL_RETURN_USER_VECTOR, "a"}};
  imslx::Options o(Half::Math, name, table, 3, options);
  if (!o.ok()) return nullptr;
  bool ok = true;
  const bool trans = transposed_of(name, expression, &ok);
  if (!ok) return nullptr;
  const imslx::Word *am = o.find(IMSL_A_MATRIX), *xv = o.find(IMSL_X_VECTOR), *rv = o.find(IMSL_RETURN_USER_VECTOR);
  if (!am || !xv || !rv) {
    bad(name, "IMSL_A_MATRIX, IMSL_X_VECTOR and IMSL_RETURN_USER_VECTOR are all required.");
    return nullptr;
  }
  const long nrows = am[0].i, ncols = am[1].i;
  std::vector<Entry<T>> e;
  if (sparse ? !coordinate_entries(name, nrows, ncols, am[2].i,
                                   static_cast<const imslx::SparseElement<T> *>(am[3].p), false, e)
             : !band_entries(name, nrows, ncols, am[2].i, am[3].i, static_cast<const T *>(am[4].p), false, e))
    return nullptr;
  const long nx = trans ? nrows : ncols, ny = trans ? ncols : nrows;
  if (xv[0].i != nx || !xv[1].p) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "The vector has %ld elements; the product needs %ld.", xv[0].i, nx);
    return nullptr;
  }
  const T *x = static_cast<const T *>(xv[1].p);
  std::vector<T> y(static_cast<size_t>(ny));
  for (const Entry<T> &en : e)
    if (trans) y[static_cast<size_t>(en.col)] += en.val * x[en.row];
    else y[static_cast<size_t>(en.row)] += en.val * x[en.col];
  T *out = static_cast<T *>(rv->p);
  std::copy(y.begin(), y.end(), out);
  return out;
}

// The norm of a list of entries of an nrows by ncols matrix.
template <typename R>
R norm_of(const char *name, long nrows, long ncols, const std::vector<Entry<R>> &e, const imslx::Options &o) {
  const bool one = o.find(IMSL_ONE_NORM), inf = o.find(IMSL_INF_NORM);
  if (one && inf) {
    bad(name, "IMSL_ONE_NORM and IMSL_INF_NORM exclude each other.");
    return std::numeric_limits<R>::quiet_NaN();
  }
  if (!one && !inf) {
    // Frobenius, scaled against overflow.
    double scale = 0, ssq = 1;
    for (const Entry<R> &en : e) {
      const double v = std::fabs(static_cast<double>(en.val));
      if (v == 0) continue;
      if (scale < v) {
        ssq = 1 + ssq * (scale / v) * (scale / v);
        scale = v;
      } else {
        ssq += (v / scale) * (v / scale);
      }
    }
    return static_cast<R>(scale * std::sqrt(ssq));
  }
  std::vector<double> sums(static_cast<size_t>(one ? ncols : nrows));
  for (const Entry<R> &en : e) sums[static_cast<size_t>(one ? en.col : en.row)] += std::fabs(static_cast<double>(en.val));
  (void)nrows;
  return static_cast<R>(*std::max_element(sums.begin(), sums.end()));
}

template <typename F>
auto guarded(const char *name, F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    using Ret = decltype(f());
    if constexpr (std::is_pointer_v<Ret>) return nullptr;
    else return std::numeric_limits<Ret>::quiet_NaN();
  }
}

const imslx::OptionSpec kDenseNorm[] = {{IMSL_ONE_NORM, ""}, {IMSL_INF_NORM, ""}};
const imslx::OptionSpec kStoredNorm[] = {{IMSL_SYMMETRIC, ""}, {IMSL_ONE_NORM, ""}, {IMSL_INF_NORM, ""}};

template <typename R>
R dense_norm(const char *name, int nrows, int ncols, const R *a, imslx::OptionList options) {
  imslx::begin(Half::Math);
  imslx::Options o(Half::Math, name, kDenseNorm, 2, options);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  if (!o.ok()) return nan;
  if (nrows < 1 || ncols < 1 || !a) {
    bad(name, "The matrix must have at least one row and one column.");
    return nan;
  }
  std::vector<Entry<R>> e;
  e.reserve(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
  for (long i = 0; i < nrows; ++i)
    for (long j = 0; j < ncols; ++j) e.push_back({i, j, a[i * ncols + j]});
  return norm_of(name, nrows, ncols, e, o);
}

template <typename R>
R coordinate_norm(const char *name, int nrows, int ncols, int nz, const imslx::SparseElement<R> *a,
                  imslx::OptionList options) {
  imslx::begin(Half::Math);
  imslx::Options o(Half::Math, name, kStoredNorm, 3, options);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  if (!o.ok()) return nan;
  std::vector<Entry<R>> e;
  if (!coordinate_entries(name, nrows, ncols, nz, a, o.find(IMSL_SYMMETRIC), e)) return nan;
  return norm_of(name, nrows, ncols, e, o);
}

template <typename R>
R band_norm(const char *name, int n, const R *a, int nl, int nu, imslx::OptionList options) {
  imslx::begin(Half::Math);
  imslx::Options o(Half::Math, name, kStoredNorm, 3, options);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  if (!o.ok()) return nan;
  std::vector<Entry<R>> e;
  if (!band_entries(name, n, n, nl, nu, a, o.find(IMSL_SYMMETRIC), e)) return nan;
  return norm_of(name, n, n, e, o);
}

}  // namespace

#define IMSLX_PRODUCTS(p, T)                                                                                   \
  T *imsl_##p##_mat_mul_rect_band(const char *expression, imslx::OptionList options) {                         \
    const char *name = "imsl_" #p "_mat_mul_rect_band";                                                        \
    return guarded(name, [&] { return mat_mul<T>(name, false, expression, options); });                       \
  }                                                                                                            \
  T *imsl_##p##_mat_mul_rect_coordinate(const char *expression, imslx::OptionList options) {                   \
    const char *name = "imsl_" #p "_mat_mul_rect_coordinate";                                                  \
    return guarded(name, [&] { return mat_mul<T>(name, true, expression, options); });                        \
  }
IMSLX_PRODUCTS(f, float)
IMSLX_PRODUCTS(d, double)
IMSLX_PRODUCTS(c, std::complex<float>)
IMSLX_PRODUCTS(z, std::complex<double>)
#undef IMSLX_PRODUCTS

#define IMSLX_NORMS(p, R)                                                                                      \
  R imsl_##p##_matrix_norm(int nrows, int ncols, const R *a, imslx::OptionList options) {                      \
    const char *name = "imsl_" #p "_matrix_norm";                                                              \
    return guarded(name, [&] { return dense_norm(name, nrows, ncols, a, options); });                         \
  }                                                                                                            \
  R imsl_##p##_matrix_norm_coordinate(int nrows, int ncols, int nz, const imslx::SparseElement<R> *a,          \
                                      imslx::OptionList options) {                                             \
    const char *name = "imsl_" #p "_matrix_norm_coordinate";                                                   \
    return guarded(name, [&] { return coordinate_norm(name, nrows, ncols, nz, a, options); });                \
  }                                                                                                            \
  R imsl_##p##_matrix_norm_band(int n, const R *a, int nlca, int nuca, imslx::OptionList options) {            \
    const char *name = "imsl_" #p "_matrix_norm_band";                                                         \
    return guarded(name, [&] { return band_norm(name, n, a, nlca, nuca, options); });                         \
  }
IMSLX_NORMS(f, float)
IMSLX_NORMS(d, double)
#undef IMSLX_NORMS
