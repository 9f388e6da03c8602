// Eigenproblems on LAPACK: ?geev for general matrices, ?syevr/?heevr for
// symmetric and Hermitian ones, ?sygv for the generalised symmetric problem
// and ?ggev for the generalised one. The row-major matrices are transposed
// into LAPACK's column-major order first (symmetric ones need no
// transposition: their lower triangle is read as the upper of the view,
// conjugated for Hermitian ones, which ?heevr is told).
#include "eigen.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

extern "C" {
using cf = std::complex<float>;
using cd = std::complex<double>;
// These follow the Fortran calling convention: each declared argument is passed by address, while
// the trailing size_t values are the hidden lengths of the character arguments, passed by value.
// There is one length per character argument, which is why the calls end in two or three 1s.
void sgeev_(const char *, const char *, const int *, float *, const int *, float *, float *, float *, const int *,
            float *, const int *, float *, const int *, int *, size_t, size_t);
void dgeev_(const char *, const char *, const int *, double *, const int *, double *, double *, double *, const int *,
            double *, const int *, double *, const int *, int *, size_t, size_t);
// The complex routines return the eigenvalues in one array and take an extra real workspace; the
// real ones split the eigenvalues into real and imaginary arrays. The branches on T below exist
// for this difference.
void cgeev_(const char *, const char *, const int *, cf *, const int *, cf *, cf *, const int *, cf *, const int *,
            cf *, const int *, float *, int *, size_t, size_t);
void zgeev_(const char *, const char *, const int *, cd *, const int *, cd *, cd *, const int *, cd *, const int *,
            cd *, const int *, double *, int *, size_t, size_t);
void ssyevr_(const char *, const char *, const char *, const int *, float *, const int *, const float *, const float *,
             const int *, const int *, const float *, int *, float *, float *, const int *, int *, float *,
             const int *, int *, const int *, int *, size_t, size_t, size_t);
void dsyevr_(const char *, const char *, const char *, const int *, double *, const int *, const double *,
             const double *, const int *, const int *, const double *, int *, double *, double *, const int *, int *,
             double *, const int *, int *, const int *, int *, size_t, size_t, size_t);
void cheevr_(const char *, const char *, const char *, const int *, cf *, const int *, const float *, const float *,
             const int *, const int *, const float *, int *, float *, cf *, const int *, int *, cf *, const int *,
             float *, const int *, int *, const int *, int *, size_t, size_t, size_t);
void zheevr_(const char *, const char *, const char *, const int *, cd *, const int *, const double *,
             const double *, const int *, const int *, const double *, int *, double *, cd *, const int *, int *,
             cd *, const int *, double *, const int *, int *, const int *, int *, size_t, size_t, size_t);
void ssygv_(const int *, const char *, const char *, const int *, float *, const int *, float *, const int *, float *,
            float *, const int *, int *, size_t, size_t);
void dsygv_(const int *, const char *, const char *, const int *, double *, const int *, double *, const int *,
            double *, double *, const int *, int *, size_t, size_t);
void sggev_(const char *, const char *, const int *, float *, const int *, float *, const int *, float *, float *,
            float *, float *, const int *, float *, const int *, float *, const int *, int *, size_t, size_t);
void dggev_(const char *, const char *, const int *, double *, const int *, double *, const int *, double *, double *,
            double *, double *, const int *, double *, const int *, double *, const int *, int *, size_t, size_t);
void cggev_(const char *, const char *, const int *, cf *, const int *, cf *, const int *, cf *, cf *, cf *,
            const int *, cf *, const int *, cf *, const int *, float *, int *, size_t, size_t);
void zggev_(const char *, const char *, const int *, cd *, const int *, cd *, const int *, cd *, cd *, cd *,
            const int *, cd *, const int *, cd *, const int *, double *, int *, size_t, size_t);
}

namespace {

using imslx::Half;

// The real type that belongs to T: float for float and for complex<float>, double for the other
// two. Eigenvalues of symmetric problems and range limits use it.
template <typename T>
using Real = decltype(std::abs(T{}));

// Widens before multiplying, so that index products such as n * n are formed in size_t rather than
// in int.
size_t sz(int n) { return static_cast<size_t>(n); }
// One length that covers the minimum workspace of ?geev, ?syevr/?heevr and ?sygv; the 26 n is what
// ?syevr asks for. At the largest accepted order, 46340, it is 1204904, well within an int.
int lwork_of(int n) { return 26 * n + 64; }

// LAPACK's view of a row-major matrix: its transpose.
template <typename T>
std::vector<T> column_major(int n, const T *a) {
  // Element (i, j) moves from i * n + j to i + j * n; with n = 3, element (0, 1) moves from index
  // 1 to index 3. Without this LAPACK would see the transpose, which has the same eigenvalues but
  // in general other right eigenvectors.
  std::vector<T> c(sz(n) * sz(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) c[sz(i) + sz(j) * sz(n)] = a[sz(i) * sz(n) + sz(j)];
  return c;
}

// Copies LAPACK's column-major vectors into a row-major result.
template <typename S, typename T>
void row_major(int n, const std::vector<S> &v, T *out) {
  // Component i of vector j lands at i * n + j, so the eigenvectors are the columns of the
  // row-major result, in the order of the eigenvalues.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out[sz(i) * sz(n) + sz(j)] = T(v[sz(i) + sz(j) * sz(n)]);
}

// Real eigenvectors of ?geev/?ggev as complex ones: a complex pair j, j + 1
// is stored as the real and imaginary parts of vector j.
template <typename R>
std::vector<std::complex<R>> paired(int n, const std::vector<R> &vr, const R *imag) {
  // Expands the packed real storage into n full complex columns, in the same column-major layout,
  // so that real and complex problems share row_major afterwards.
  std::vector<std::complex<R>> v(sz(n) * sz(n));
  for (int j = 0; j < n; ++j) {
    // A nonzero imaginary part marks the first of a conjugate pair, whose member with the positive
    // imaginary part LAPACK puts first. The test on j + 1 keeps the read of the next column inside
    // the array.
    if (imag[j] != 0 && j + 1 < n) {
      for (int i = 0; i < n; ++i) {
        const R re = vr[sz(i) + sz(j) * sz(n)], im = vr[sz(i) + sz(j + 1) * sz(n)];
        v[sz(i) + sz(j) * sz(n)] = {re, im};
        // The second eigenvalue is the conjugate of the first, and so is its vector; it needs no
        // storage of its own in vr.
        v[sz(i) + sz(j + 1) * sz(n)] = {re, -im};
      }
      // Steps over the partner column, which is already written. With imaginary parts 0, 2, -2,
      // column 0 is copied as real, j = 1 fills columns 1 and 2, and the loop ends.
      ++j;
    } else {
      for (int i = 0; i < n; ++i) v[sz(i) + sz(j) * sz(n)] = vr[sz(i) + sz(j) * sz(n)];
    }
  }
  return v;
}

bool order_ok(const char *name, int n) {
  // 46340 squared is 2147395600, which still fits a 32-bit int, while 46341 squared does not.
  // Orders of zero or less are refused too, so the code after this check can rely on at least one
  // row.
  if (n >= 1 && n <= 46340) return true;
  imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                "The order %d must lie between 1 and 46340.", n);
  return false;
}

// Reports only; the caller still has to return, which the functions below do in the same
// statement.
void no_convergence(const char *name, int info) {
  imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NO_CONVERGENCE, name,
                "The iteration for the eigenvalues did not converge (LAPACK info %d).", info);
}

// Gives the caller's array, or n elements from malloc that the caller then owns. It can return
// null, so the result is tested before the copy. It is called after LAPACK has succeeded, so a
// failed solve leaves nothing to free.
template <typename T>
T *result_of(const imslx::Word *user, int n) {
  return user ? static_cast<T *>(user->p) : static_cast<T *>(std::malloc(sizeof(T) * sz(n)));
}

// Eigenvalues, and on request right eigenvectors, of a general matrix. The result is complex even
// for real input, since a real matrix can have complex eigenvalues.
template <typename T>
std::complex<Real<T>> *eig_gen(const char *name, int n, const T *a, imslx::OptionList options) {
  using R = Real<T>;
  using C = std::complex<R>;
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_VECTORS_USER, "a"}};
  imslx::Options o(Half::Math, name, table, 2, options);
  if (!o.ok() || !order_ok(name, n) || !a) return nullptr;
  const imslx::Word *vu = o.find(IMSL_VECTORS_USER);
  const char *jobvr = vu ? "V" : "N";
  // LAPACK overwrites its input, so it works on the transposed copy and the caller's matrix stays
  // intact. Without vectors vr shrinks to one element, and ldvr is then 1 because a leading
  // dimension must be at least 1.
  std::vector<T> m = column_major(n, a), vr(vu ? sz(n) * sz(n) : 1), work(sz(lwork_of(n)));
  const int lw = lwork_of(n), one = 1, ldvr = vu ? n : 1;
  int info = 0;
  std::vector<C> values(sz(n)), vectors;
  if constexpr (std::is_floating_point_v<T>) {
    std::vector<T> wr(sz(n)), wi(sz(n));
    if constexpr (std::is_same_v<T, float>)
      sgeev_("N", jobvr, &n, m.data(), &n, wr.data(), wi.data(), nullptr, &one, vr.data(), &ldvr, work.data(), &lw,
             &info, 1, 1);
    else
      dgeev_("N", jobvr, &n, m.data(), &n, wr.data(), wi.data(), nullptr, &one, vr.data(), &ldvr, work.data(), &lw,
             &info, 1, 1);
    for (int j = 0; j < n; ++j) values[sz(j)] = {wr[sz(j)], wi[sz(j)]};
    // The real routine packs complex vectors into pairs of real columns, so they are unpacked
    // using the imaginary parts of the eigenvalues.
    if (info == 0 && vu) vectors = paired(n, vr, wi.data());
  } else {
    std::vector<R> rwork(2 * sz(n));
    if constexpr (std::is_same_v<T, cf>)
      cgeev_("N", jobvr, &n, m.data(), &n, values.data(), nullptr, &one, vr.data(), &ldvr, work.data(), &lw,
             rwork.data(), &info, 1, 1);
    else
      zgeev_("N", jobvr, &n, m.data(), &n, values.data(), nullptr, &one, vr.data(), &ldvr, work.data(), &lw,
             rwork.data(), &info, 1, 1);
    if (info == 0 && vu) vectors = vr;
  }
  // The comma expression reports the failure and then yields null. It stands before the copies, so
  // the caller's arrays are not touched when the solve fails.
  if (info != 0) return no_convergence(name, info), nullptr;
  // The caller's vector array must hold n * n complex elements, for real input as well.
  if (vu) row_major(n, vectors, static_cast<C *>(vu->p));
  C *out = result_of<C>(o.find(IMSL_RETURN_USER), n);
  if (out) std::copy(values.begin(), values.end(), out);
  return out;
}

// Serves real symmetric and complex Hermitian matrices alike; the eigenvalues are real in both
// cases, hence the return type. Only one triangle of the matrix is read.
template <typename T>
Real<T> *eig_sym(const char *name, int n, const T *a, imslx::OptionList options) {
  using R = Real<T>;
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"}, {IMSL_VECTORS_USER, "a"}, {IMSL_RANGE, "aa"}, {IMSL_RETURN_NUMBER, "a"}};
  imslx::Options o(Half::Math, name, table, 4, options);
  if (!o.ok() || !order_ok(name, n) || !a) return nullptr;
  const imslx::Word *vu = o.find(IMSL_VECTORS_USER), *range = o.find(IMSL_RANGE), *num = o.find(IMSL_RETURN_NUMBER);
  R vl = 0, vh = 0;
  // The two limits are read as Real<T>, so they must be floats for the f and c functions and
  // doubles for the d and z ones. LAPACK takes the interval as open below and closed above: an
  // eigenvalue equal to the lower end is left out.
  if (range) {
    vl = *static_cast<const R *>(range[0].p);
    vh = *static_cast<const R *>(range[1].p);
    // Written as a negation so that a NaN limit is refused along with equal or reversed ones.
    if (!(vl < vh)) {
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                    "The range's lower end %g must lie below its upper end %g.", static_cast<double>(vl),
                    static_cast<double>(vh));
      return nullptr;
    }
  }
  // The row-major lower triangle is the column-major upper one (of the
  // conjugate, for a Hermitian matrix: its eigenvectors are conjugated
  // back below).
  std::vector<T> m(a, a + sz(n) * sz(n)), z(sz(n) * sz(n)), work(sz(lwork_of(n)));
  // w has room for all n eigenvalues even when a range selects fewer, because the number is not
  // known before the call. rwork is passed for the Hermitian routines alone.
  std::vector<R> w(sz(n)), rwork(24 * sz(n) + 64);
  std::vector<int> isuppz(2 * sz(n)), iwork(10 * sz(n) + 64);
  // zero fills the two arguments for selection by index, which LAPACK ignores when it selects by
  // value or takes all.
  const int lw = lwork_of(n), lrw = static_cast<int>(rwork.size()), liw = static_cast<int>(iwork.size()), zero = 0;
  // A tolerance of 0 leaves the choice to LAPACK, which then uses one based on the machine
  // precision.
  const R abstol = 0;
  int found = 0, info = 0;
  const char *jobz = vu ? "V" : "N", *rng = range ? "V" : "A";
  if constexpr (std::is_same_v<T, float>)
    ssyevr_(jobz, rng, "U", &n, m.data(), &n, &vl, &vh, &zero, &zero, &abstol, &found, w.data(), z.data(), &n,
            isuppz.data(), work.data(), &lw, iwork.data(), &liw, &info, 1, 1, 1);
  else if constexpr (std::is_same_v<T, double>)
    dsyevr_(jobz, rng, "U", &n, m.data(), &n, &vl, &vh, &zero, &zero, &abstol, &found, w.data(), z.data(), &n,
            isuppz.data(), work.data(), &lw, iwork.data(), &liw, &info, 1, 1, 1);
  else if constexpr (std::is_same_v<T, cf>)
    cheevr_(jobz, rng, "U", &n, m.data(), &n, &vl, &vh, &zero, &zero, &abstol, &found, w.data(), z.data(), &n,
            isuppz.data(), work.data(), &lw, rwork.data(), &lrw, iwork.data(), &liw, &info, 1, 1, 1);
  else
    zheevr_(jobz, rng, "U", &n, m.data(), &n, &vl, &vh, &zero, &zero, &abstol, &found, w.data(), z.data(), &n,
            isuppz.data(), work.data(), &lw, rwork.data(), &lrw, iwork.data(), &liw, &info, 1, 1, 1);
  if (info != 0) return no_convergence(name, info), nullptr;
  // Equals n when no range is given; with a range it can be anything from 0 to n.
  if (num) *static_cast<int *>(num->p) = found;
  if (vu) {
    // The column-major eigenvectors of the view, conjugated for a Hermitian
    // matrix (the view is its conjugate); the columns past `found` are 0.
    T *out = static_cast<T *>(vu->p);
    // The caller's array is always the full n x n, however few eigenvalues the range holds. With n
    // = 4 and found = 1, column 0 gets the vector and columns 1 to 3 stay 0.
    std::fill(out, out + sz(n) * sz(n), T(0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < found; ++j) {
        const T v = z[sz(i) + sz(j) * sz(n)];
        // If conj(A) z = w z with w real, conjugating both sides gives A conj(z) = w conj(z), so
        // the conjugate is the eigenvector of the caller's matrix. For real types conj would
        // return a complex value, hence the compile-time branch.
        if constexpr (std::is_floating_point_v<T>) out[sz(i) * sz(n) + sz(j)] = v;
        else out[sz(i) * sz(n) + sz(j)] = std::conj(v);
      }
  }
  // The array has room for n values, but only the first found, in ascending order, are written;
  // IMSL_RETURN_NUMBER tells a caller who gives a range how many to read.
  R *out = result_of<R>(o.find(IMSL_RETURN_USER), n);
  if (out) std::copy(w.begin(), w.begin() + found, out);
  return out;
}

// Solves A x = w B x for symmetric A and symmetric positive definite B.
template <typename R>
R *eig_symgen(const char *name, int n, const R *a, const R *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_VECTORS_USER, "a"}};
  imslx::Options o(Half::Math, name, table, 2, options);
  if (!o.ok() || !order_ok(name, n) || !a || !b) return nullptr;
  const imslx::Word *vu = o.find(IMSL_VECTORS_USER);
  // Both matrices are copied because LAPACK overwrites them: m receives the eigenvectors when they
  // are requested, and bm the Cholesky factor of B.
  std::vector<R> m(a, a + sz(n) * sz(n)), bm(b, b + sz(n) * sz(n)), w(sz(n)), work(sz(lwork_of(n)));
  // Type 1 selects the form A x = w B x among the three that ?sygv solves.
  const int itype = 1, lw = lwork_of(n);
  int info = 0;
  if constexpr (std::is_same_v<R, float>)
    ssygv_(&itype, vu ? "V" : "N", "U", &n, m.data(), &n, bm.data(), &n, w.data(), work.data(), &lw, &info, 1, 1);
  else
    dsygv_(&itype, vu ? "V" : "N", "U", &n, m.data(), &n, bm.data(), &n, w.data(), work.data(), &lw, &info, 1, 1);
  // An info above n comes from the Cholesky factorisation of B, not from the eigenvalue iteration:
  // n = 4 and info = 6 mean that the leading minor of order 2 failed. This test must come before
  // the general one below, which would report it as a lack of convergence.
  if (info > n) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, name,
                  "The second matrix is not positive definite: its leading minor of order %d is not.", info - n);
    return nullptr;
  }
  if (info != 0) return no_convergence(name, info), nullptr;
  // The vectors are scaled so that x'B x = 1, not to unit length, and they do need the change of
  // layout although the input did not.
  if (vu) row_major(n, m, static_cast<R *>(vu->p));
  R *out = result_of<R>(o.find(IMSL_RETURN_USER), n);
  if (out) std::copy(w.begin(), w.end(), out);
  return out;
}

// Each eigenvalue is returned as the pair alpha, beta and is not divided out, because beta can be
// 0 for an infinite eigenvalue. B is real for real matrices and complex for complex ones. Nothing
// is returned, so a failure shows only in the reported error, with alpha, beta and the vectors
// left as they were.
template <typename T, typename B>
void geneig(const char *name, int n, const T *a, const T *b, std::complex<Real<T>> *alpha, B *beta,
            imslx::OptionList options) {
  using R = Real<T>;
  using C = std::complex<R>;
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_VECTORS_USER, "a"}};
  imslx::Options o(Half::Math, name, table, 1, options);
  if (!o.ok() || !order_ok(name, n)) return;
  if (!a || !b || !alpha || !beta) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "The matrices and the arrays for alpha and beta are all required.");
    return;
  }
  const imslx::Word *vu = o.find(IMSL_VECTORS_USER);
  const char *jobvr = vu ? "V" : "N";
  // ?ggev has its own workspace length, 16 n + 64, above the 8 n its real form needs. Both
  // matrices are transposed, since the two must be seen in the same orientation.
  std::vector<T> am = column_major(n, a), bm = column_major(n, b), vr(vu ? sz(n) * sz(n) : 1),
                 work(16 * sz(n) + 64);
  const int lw = static_cast<int>(work.size()), one = 1, ldvr = vu ? n : 1;
  int info = 0;
  std::vector<C> al(sz(n)), vectors;
  std::vector<B> be(sz(n));
  if constexpr (std::is_floating_point_v<T>) {
    std::vector<T> ar(sz(n)), ai(sz(n));
    if constexpr (std::is_same_v<T, float>)
      sggev_("N", jobvr, &n, am.data(), &n, bm.data(), &n, ar.data(), ai.data(), be.data(), nullptr, &one, vr.data(),
             &ldvr, work.data(), &lw, &info, 1, 1);
    else
      dggev_("N", jobvr, &n, am.data(), &n, bm.data(), &n, ar.data(), ai.data(), be.data(), nullptr, &one, vr.data(),
             &ldvr, work.data(), &lw, &info, 1, 1);
    for (int j = 0; j < n; ++j) al[sz(j)] = {ar[sz(j)], ai[sz(j)]};
    // The imaginary part of alpha alone identifies the pairs: beta is real here, so dividing by it
    // would not turn a complex eigenvalue into a real one.
    if (info == 0 && vu) vectors = paired(n, vr, ai.data());
  } else {
    std::vector<R> rwork(8 * sz(n));
    if constexpr (std::is_same_v<T, cf>)
      cggev_("N", jobvr, &n, am.data(), &n, bm.data(), &n, al.data(), be.data(), nullptr, &one, vr.data(), &ldvr,
             work.data(), &lw, rwork.data(), &info, 1, 1);
    else
      zggev_("N", jobvr, &n, am.data(), &n, bm.data(), &n, al.data(), be.data(), nullptr, &one, vr.data(), &ldvr,
             work.data(), &lw, rwork.data(), &info, 1, 1);
    if (info == 0 && vu) vectors = vr;
  }
  if (info != 0) return no_convergence(name, info);
  if (vu) row_major(n, vectors, static_cast<C *>(vu->p));
  std::copy(al.begin(), al.end(), alpha);
  std::copy(be.begin(), be.end(), beta);
}

// Runs f and turns a failed vector allocation into a reported error, so that this exception does
// not leave the public functions. A failed malloc in result_of does not pass through here; it
// gives a null result.
template <typename F>
auto guarded(const char *name, F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    // The void case, used by geneig, has no value to return and must not compile the return of
    // null.
    if constexpr (!std::is_void_v<decltype(f())>) return nullptr;
  }
}

}  // namespace

// Defines the general and the generalised function for one element type: p is the letter in the
// public name, T the element type. The name is also built as a string, so errors carry the
// function that was called. The conditional type makes beta real for real T, matching what ?ggev
// fills in.
#define IMSLX_EIG(p, T)                                                                                        \
  std::complex<Real<T>> *imsl_##p##_eig_gen(int n, const T *a, imslx::OptionList options) {                    \
    return guarded("imsl_" #p "_eig_gen", [&] { return eig_gen("imsl_" #p "_eig_gen", n, a, options); });      \
  }                                                                                                            \
  void imsl_##p##_geneig(int n, const T *a, const T *b, std::complex<Real<T>> *alpha,                          \
                         std::conditional_t<std::is_floating_point_v<T>, T, std::complex<Real<T>>> *beta,      \
                         imslx::OptionList options) {                                                          \
    guarded("imsl_" #p "_geneig", [&] { geneig("imsl_" #p "_geneig", n, a, b, alpha, beta, options); });      \
  }
IMSLX_EIG(f, float)
IMSLX_EIG(d, double)
IMSLX_EIG(c, cf)
IMSLX_EIG(z, cd)
#undef IMSLX_EIG

float *imsl_f_eig_sym(int n, const float *a, imslx::OptionList options) {
  return guarded("imsl_f_eig_sym", [&] { return eig_sym("imsl_f_eig_sym", n, a, options); });
}
double *imsl_d_eig_sym(int n, const double *a, imslx::OptionList options) {
  return guarded("imsl_d_eig_sym", [&] { return eig_sym("imsl_d_eig_sym", n, a, options); });
}
float *imsl_c_eig_herm(int n, const cf *a, imslx::OptionList options) {
  // Shares the template with the symmetric functions; the complex element type selects ?heevr and
  // the final conjugation, and the eigenvalues come back as plain floats.
  return guarded("imsl_c_eig_herm", [&] { return eig_sym("imsl_c_eig_herm", n, a, options); });
}
double *imsl_z_eig_herm(int n, const cd *a, imslx::OptionList options) {
  return guarded("imsl_z_eig_herm", [&] { return eig_sym("imsl_z_eig_herm", n, a, options); });
}
float *imsl_f_eig_symgen(int n, const float *a, const float *b, imslx::OptionList options) {
  // Both matrices are captured by reference and not modified, since the template works on its own
  // copies.
  return guarded("imsl_f_eig_symgen", [&] { return eig_symgen("imsl_f_eig_symgen", n, a, b, options); });
}
double *imsl_d_eig_symgen(int n, const double *a, const double *b, imslx::OptionList options) {
  return guarded("imsl_d_eig_symgen", [&] { return eig_symgen("imsl_d_eig_symgen", n, a, b, options); });
}
