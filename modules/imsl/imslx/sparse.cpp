// Sparse LU and Cholesky solvers over CXSparse (double and double complex;
// single precision data is widened for the factorisation and narrowed back).
#include "sparse.h"

#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using imslx::Half;
using imslx::SparseElement;
using cd = std::complex<double>;

// CXSparse's real (cs_di) and complex (cs_ci) functions under one name each,
// chosen by the value type S (double or std::complex<double>).
template <typename S>
struct Cs;
// M serves for both triplet and compressed-column matrices, Sym holds the ordering and analysis,
// and Num the numeric factors.
template <>
struct Cs<double> {
  using M = cs_di;
  using Sym = cs_dis;
  using Num = cs_din;
  // v asks for room for values as well as the pattern; t chooses triplet form (1) or compressed
  // columns (0).
  static M *spalloc(int m, int n, int nz, int v, int t) { return cs_di_spalloc(m, n, nz, v, t); }
};
template <>
struct Cs<cd> {
  using M = cs_ci;
  using Sym = cs_cis;
  using Num = cs_cin;
  static M *spalloc(int m, int n, int nz, int v, int t) { return cs_ci_spalloc(m, n, nz, v, t); }
};
// The overloads from here on let the templates call CXSparse by argument type alone. entry appends
// to a triplet matrix without looking for an earlier element at (i, j), so duplicates stay until
// dupl.
int entry(cs_di *a, int i, int j, double x) { return cs_di_entry(a, i, j, x); }
int entry(cs_ci *a, int i, int j, cd x) { return cs_ci_entry(a, i, j, x); }
cs_di *compress(const cs_di *a) { return cs_di_compress(a); }
cs_ci *compress(const cs_ci *a) { return cs_ci_compress(a); }
// Sums entries at the same position. It works on compressed columns only, so it has to follow
// compress, and it returns 0 on failure.
int dupl(cs_di *a) { return cs_di_dupl(a); }
int dupl(cs_ci *a) { return cs_ci_dupl(a); }
// With v of 0 only the pattern is transposed. With v of 1 the values come along, and complex ones
// are conjugated too.
cs_di *transpose(const cs_di *a, int v) { return cs_di_transpose(a, v); }
cs_ci *transpose(const cs_ci *a, int v) { return cs_ci_transpose(a, v); }
// The last argument, 0, asks for the analysis for LU rather than QR.
cs_dis *sqr(int order, const cs_di *a) { return cs_di_sqr(order, a, 0); }
cs_cis *sqr(int order, const cs_ci *a) { return cs_ci_sqr(order, a, 0); }
// tol is the share of a column's largest candidate that the diagonal must reach to be kept as
// pivot; 1.0 amounts to partial pivoting.
cs_din *lu(const cs_di *a, const cs_dis *s, double tol) { return cs_di_lu(a, s, tol); }
cs_cin *lu(const cs_ci *a, const cs_cis *s, double tol) { return cs_ci_lu(a, s, tol); }
// Order 1 applies a fill-reducing ordering, so the result carries a permutation that solving has
// to undo.
cs_dis *schol(const cs_di *a) { return cs_di_schol(1, a); }
cs_cis *schol(const cs_ci *a) { return cs_ci_schol(1, a); }
cs_din *chol(const cs_di *a, const cs_dis *s) { return cs_di_chol(a, s); }
cs_cin *chol(const cs_ci *a, const cs_cis *s) { return cs_ci_chol(a, s); }
// Overwrites x with the solution and takes the first entry of each column as the diagonal, so L
// must be stored that way.
void lsolve(const cs_di *l, double *x) { cs_di_lsolve(l, x); }
void lsolve(const cs_ci *l, cd *x) { cs_ci_lsolve(l, x); }
// Takes the last entry of each column as the diagonal, the opposite of lsolve.
void usolve(const cs_di *u, double *x) { cs_di_usolve(u, x); }
void usolve(const cs_ci *u, cd *x) { cs_ci_usolve(u, x); }
void ltsolve(const cs_di *l, double *x) { cs_di_ltsolve(l, x); }  // L' x = b
void ltsolve(const cs_ci *l, cd *x) { cs_ci_ltsolve(l, x); }      // L^H x = b

// One deleter for all six CXSparse structures, chosen by pointer type. Each owns inner arrays, so
// a plain free of the outer pointer would leak them.
struct CsFree {
  void operator()(cs_di *p) const { cs_di_spfree(p); }
  void operator()(cs_dis *p) const { cs_di_sfree(p); }
  void operator()(cs_din *p) const { cs_di_nfree(p); }
  void operator()(cs_ci *p) const { cs_ci_spfree(p); }
  void operator()(cs_cis *p) const { cs_ci_sfree(p); }
  void operator()(cs_cin *p) const { cs_ci_nfree(p); }
};
template <typename S>
using Matrix = std::unique_ptr<typename Cs<S>::M, CsFree>;
template <typename S>
using Symbolic = std::unique_ptr<typename Cs<S>::Sym, CsFree>;
template <typename S>
using Numeric = std::unique_ptr<typename Cs<S>::Num, CsFree>;

// The value type the factorisation works in for element type T.
template <typename T>
using Wide = std::conditional_t<std::is_floating_point_v<T>, double, cd>;

// A complex value is finite only when both its parts are.
bool finite(double x) { return std::isfinite(x); }
bool finite(cd x) { return std::isfinite(x.real()) && std::isfinite(x.imag()); }
// The identity for real values lets the Hermitian code below serve real symmetric matrices as
// well.
double conjugate(double x) { return x; }
cd conjugate(cd x) { return std::conj(x); }

// Passes the text as an argument to "%s", so a percent sign in it is not read as a format.
void terminal(const char *name, int code, const char *text) {
  imslx::report(Half::Math, imslx::TERMINAL, code, name, "%s", text);
}

// A compressed-column copy of the elements (duplicates summed), or null
// after reporting a bad size or index. With lower_only, elements above the
// diagonal are refused and the matrix is returned transposed (CXSparse's
// Cholesky reads the upper triangle).
template <typename T, typename S = Wide<T>>
Matrix<S> compress(const char *name, int n, int nz, const SparseElement<T> *a, bool lower_only) {
  if (n < 1 || nz < 1 || !a) {
    terminal(name, imslx::code::MATH_ILLEGAL_OPTION_VALUE,
             "The order and the number of elements must be positive and the matrix given.");
    return nullptr;
  }
  // Triplet form with room for exactly nz entries, as many as the loop can add.
  Matrix<S> t(Cs<S>::spalloc(n, n, nz, 1, 1));
  if (!t) return nullptr;
  for (int k = 0; k < nz; ++k) {
    const SparseElement<T> &e = a[k];
    // The check has to come before entry, since CXSparse enlarges the matrix to fit an index past
    // its end instead of refusing it.
    if (e.row < 0 || e.row >= n || e.col < 0 || e.col >= n) {
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                    "The element %d lies at (%d, %d), outside the %d by %d matrix.", k, e.row, e.col, n, n);
      return nullptr;
    }
    // Giving both triangles is an error here, not a redundancy: an element (0, 2) is refused,
    // while (2, 0) is stored at (0, 2).
    if (lower_only && e.row < e.col) {
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                    "The element %d lies at (%d, %d), above the diagonal; give the lower triangle only.", k, e.row,
                    e.col);
      return nullptr;
    }
    // The upper triangle of a Hermitian matrix holds the conjugates.
    if (lower_only) entry(t.get(), e.col, e.row, conjugate(S(e.val)));
    else entry(t.get(), e.row, e.col, S(e.val));
  }
  Matrix<S> c(compress(t.get()));
  // Elements given twice add up: 1.5 and 2 at the same position become 3.5.
  if (!c || !dupl(c.get())) return nullptr;
  return c;
}

// Sorts the row indices of each column (a transpose twice).
template <typename M>
std::unique_ptr<M, CsFree> sorted(const M *m) {
  // A transpose visits the columns in order and so writes ascending row indices; the second one
  // restores the orientation. For complex values the two conjugations cancel.
  std::unique_ptr<M, CsFree> t(transpose(m, 1));
  return t ? std::unique_ptr<M, CsFree>(transpose(t.get(), 1)) : nullptr;
}

// True when the pattern of the square matrix m equals its transpose's.
template <typename M>
bool symmetric_pattern(const M *m) {
  // Both sides need sorted columns, because the arrays are compared position by position and equal
  // patterns in a different order would seem unequal.
  std::unique_ptr<M, CsFree> s = sorted(m);
  std::unique_ptr<M, CsFree> t(s ? transpose(s.get(), 0) : nullptr);
  // Running out of memory also answers false, which only steers the caller to the other ordering.
  if (!t) return false;
  const int n = m->n;
  // The column starts are compared first; once they agree, both index arrays hold the same number
  // of entries.
  return std::equal(s->p, s->p + n + 1, t->p) && std::equal(s->i, s->i + s->p[n], t->i);
}

// True when p holds a permutation of 0..n-1.
bool is_permutation(const int *p, int n) {
  std::vector<char> seen(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    // n entries in range without a repeat must cover every index, so no second pass is needed. {0,
    // 2, 2} fails at its last entry.
    if (p[i] < 0 || p[i] >= n || seen[static_cast<size_t>(p[i])]) return false;
    seen[static_cast<size_t>(p[i])] = 1;
  }
  return true;
}

// Narrows the result to T, into the caller's array if IMSL_RETURN_USER gives one, else into a
// malloc'ed array that passes to the caller.
template <typename T, typename S>
T *solution(const imslx::Options &o, int n, const std::vector<S> &x) {
  const imslx::Word *r = o.find(IMSL_RETURN_USER);
  T *out = r ? static_cast<T *>(r->p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!out) return nullptr;
  for (int i = 0; i < n; ++i) out[i] = T(x[static_cast<size_t>(i)]);
  return out;
}

// What both solvers read first: whether only the factor is made (asked for,
// or no right-hand side), the factor handed back (with IMSL_SOLVE_ONLY) and
// the widened right-hand side. False after an error.
template <typename S, typename T>
bool request(const char *name, const imslx::Options &o, int supply_code, int n, const T *b, bool *factor_only,
             const imslx::Word **supplied, std::vector<S> &bd) {
  if (!o.ok()) return false;
  *factor_only = o.find(IMSL_FACTOR_ONLY) != nullptr || !b;
  *supplied = o.find(supply_code);
  // This check is the only effect of IMSL_SOLVE_ONLY; it is the presence of a supplied factor that
  // makes the solvers skip the factorisation.
  if (o.find(IMSL_SOLVE_ONLY) && !*supplied) {
    terminal(name, imslx::code::MATH_ILLEGAL_OPTION_VALUE, "IMSL_SOLVE_ONLY needs a factor handed back.");
    return false;
  }
  // Without b the vector stays empty. That is harmless because factor_only is then true and the
  // solvers return before they use it.
  if (b)
    for (int i = 0; i < n; ++i) bd.push_back(S(b[i]));
  return true;
}

// ---- LU ----

// Solves with L (unit lower, diagonal first) and U (diagonal last) of
// P A Q = L U: x = Q U\(L\(P b)).
template <typename M, typename S>
std::vector<S> lu_solve(const M *L, const M *U, const int *pinv, const int *q, int n, const S *b) {
  // pinv maps a row of A to its pivot position, while q maps a position back to a column of A.
  // With pinv {1, 0} and b {5, 7}, y starts as {7, 5}.
  std::vector<S> y(static_cast<size_t>(n)), x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) y[static_cast<size_t>(pinv[i])] = b[i];
  lsolve(L, y.data());
  usolve(U, y.data());
  // A null q means the natural column order.
  for (int k = 0; k < n; ++k) x[static_cast<size_t>(q ? q[k] : k)] = y[static_cast<size_t>(k)];
  return x;
}

// Reports carry this one name whatever the element type.
const char *const kGen = "imsl_lin_sol_gen_coordinate";

// Either takes the factor handed back or factorises a, then solves unless only the factor is
// wanted. Null is the result after an error, but also after a successful call that only makes the
// factor.
template <typename T, typename S = Wide<T>>
T *gen_coordinate(int n, int nz, const SparseElement<T> *a, const T *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {
      {IMSL_FACTOR_ONLY, ""},     {IMSL_SOLVE_ONLY, ""}, {IMSL_RETURN_USER, "a"},
      {IMSL_RETURN_NUMBER_OF_NONZEROS, "a"}, {IMSL_RETURN_SPARSE_LU_FACTOR, "aaa"},
      {IMSL_SUPPLY_SPARSE_LU_FACTOR, "iaaa"}, {IMSL_PIVOTING_ORDER, "i"},
      {10001, ""}, {11100, ""}, {11123, "a"}, {11118, "a"}, {11104, "a"}, {10270, "a"}, {11099, "i"},
      {11116, "a"}, {11105, "a"}, {11106, "i"}, {11117, "ai"}, {11107, "aaa"}};
  imslx::Options o(Half::Math, kGen, table, sizeof table / sizeof table[0], options);
  bool factor_only = false;
  const imslx::Word *supplied = nullptr;
  std::vector<S> bd;
  // Comes before the sizes are checked; a negative n copies nothing from b and is refused later on
  // either path.
  if (!request(kGen, o, IMSL_SUPPLY_SPARSE_LU_FACTOR, n, b, &factor_only, &supplied, bd)) return nullptr;

  if (supplied) {
    // A factor handed back: its elements split into L and U, its two
    // orderings checked as permutations and U's diagonal checked whole.
    const long count = supplied[0].i;
    const auto *f = static_cast<const SparseElement<T> *>(supplied[1].p);
    const int *rowperm = static_cast<const int *>(supplied[2].p), *colperm = static_cast<const int *>(supplied[3].p);
    // Each column of U needs a pivot, so a usable factor has at least n elements.
    if (n < 1 || count < n || !f || !rowperm || !colperm) {
      terminal(kGen, imslx::code::MATH_ILLEGAL_OPTION_VALUE,
               "The factor handed back has fewer entries than the order, or lacks an array.");
      return nullptr;
    }
    // lu_solve uses both arrays as indices for writing, so a value out of range would write
    // outside its vectors.
    if (!is_permutation(rowperm, n) || !is_permutation(colperm, n)) {
      terminal(kGen, imslx::code::MATH_ILLEGAL_OPTION_VALUE,
               "The orderings of the factor handed back are not permutations of the rows and columns.");
      return nullptr;
    }
    // L gets n extra places for its unit diagonal, which the element list does not contain.
    Matrix<S> lt(Cs<S>::spalloc(n, n, static_cast<int>(count) + n, 1, 1)),
        ut(Cs<S>::spalloc(n, n, static_cast<int>(count), 1, 1));
    if (!lt || !ut) return nullptr;
    for (int j = 0; j < n; ++j) entry(lt.get(), j, j, S(1));
    for (long k = 0; k < count; ++k) {
      const SparseElement<T> &e = f[k];
      if (e.row < 0 || e.row >= n || e.col < 0 || e.col >= n) {
        imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, kGen,
                      "The factor's element %ld lies at (%d, %d), outside the %d by %d matrix.", k, e.row, e.col,
                      n, n);
        return nullptr;
      }
      // Diagonal elements go to U; the ones on L's diagonal were entered above.
      entry(e.row > e.col ? lt.get() : ut.get(), e.row, e.col, S(e.val));
    }
    Matrix<S> lc(compress(lt.get())), uc(compress(ut.get()));
    if (!lc || !uc || !dupl(lc.get()) || !dupl(uc.get())) return nullptr;
    // The elements may come in any order, but lsolve needs the diagonal first and usolve needs it
    // last. Sorting the rows of a triangular matrix gives both.
    Matrix<S> L = sorted(lc.get()), U = sorted(uc.get());
    if (!L || !U) return nullptr;
    for (int j = 0; j < n; ++j) {
      // In sorted upper triangular columns the pivot can only be the last entry. An empty column
      // has last below p[j], and a missing diagonal shows as a row index other than j.
      const int last = U->p[j + 1] - 1;
      if (last < U->p[j] || U->i[last] != j || U->x[last] == S(0) || !finite(U->x[last])) {
        imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, kGen,
                      "The factor handed back has no usable pivot in column %d.", j);
        return nullptr;
      }
    }
    // With a supplied factor, a request for the factor alone ends once the checks have passed.
    if (factor_only) return nullptr;
    return solution<T>(o, n, lu_solve(L.get(), U.get(), rowperm, colperm, n, bd.data()));
  }

  Matrix<S> A = compress(kGen, n, nz, a, false);
  if (!A) return nullptr;
  // Without a choice: AMD of A+A' for a matrix whose pattern is symmetric
  // (far less fill on such matrices), else AMD of A'A.
  int order = symmetric_pattern(A.get()) ? 1 : 2;
  // The option's numbers differ from CXSparse's: 0 becomes 2 (A'A), 1 stays 1 (A+A') and 2 becomes
  // 0 (natural order).
  if (const imslx::Word *w = o.find(IMSL_PIVOTING_ORDER)) {
    if (w[0].i < 0 || w[0].i > 2) {
      terminal(kGen, imslx::code::MATH_ILLEGAL_OPTION_VALUE, "The ordering choice must be 0, 1 or 2.");
      return nullptr;
    }
    order = w[0].i == 0 ? 2 : w[0].i == 1 ? 1 : 0;
  }
  // sqr does the ordering and analysis only; lu needs its result, so a null here skips the
  // factorisation and ends in the report below.
  Symbolic<S> Sy(sqr(order, A.get()));
  // Under the symmetric ordering a diagonal pivot is kept unless another
  // entry of its column is ten times larger, which keeps the ordering's
  // fill; otherwise partial pivoting.
  Numeric<S> N(Sy ? lu(A.get(), Sy.get(), order == 1 ? 0.1 : 1.0) : nullptr);
  if (!N) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, kGen,
                  "The matrix is structurally or numerically singular.");
    return nullptr;
  }
  // A pivot of exactly zero cannot occur past cs_lu; a non-finite one means
  // the data held an infinity or NaN.
  for (int j = 0; j < n; ++j)
    if (!finite(N->U->x[N->U->p[j + 1] - 1])) {
      // Reported before any output is written, so the caller's addresses keep their contents.
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, kGen,
                    "The factor has a pivot that is not finite in column %d.", j);
      return nullptr;
    }
  const int lnz = N->L->p[n], unz = N->U->p[n];
  // L's unit diagonal is not counted, as it is not handed back. With n = 3, 5 entries in L and 6
  // in U this gives 5 - 3 + 6 = 8, the exact size of the array filled below.
  const int entries = lnz - n + unz;
  if (const imslx::Word *w = o.find(IMSL_RETURN_NUMBER_OF_NONZEROS)) *static_cast<int *>(w->p) = entries;
  if (const imslx::Word *w = o.find(IMSL_RETURN_SPARSE_LU_FACTOR)) {
    auto *f = static_cast<SparseElement<T> *>(std::malloc(sizeof(SparseElement<T>) * static_cast<size_t>(entries)));
    int *rp = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(n)));
    int *cp = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(n)));
    if (!f || !rp || !cp) {
      // free ignores null, so this covers any mix of failed allocations. The caller's addresses
      // are set only after all three have succeeded.
      std::free(f), std::free(rp), std::free(cp);
      terminal(kGen, imslx::code::MATH_ILLEGAL_OPTION_VALUE, "No memory for the factor.");
      return nullptr;
    }
    int k = 0;
    for (int j = 0; j < n; ++j) {
      // Writes column by column, L's part below the diagonal and then U's with it. The indices are
      // those of the permuted matrix, which is what the branch for a supplied factor splits again
      // by row and column.
      for (int p = N->L->p[j]; p < N->L->p[j + 1]; ++p)
        if (N->L->i[p] != j) f[k++] = {N->L->i[p], j, T(N->L->x[p])};
      for (int p = N->U->p[j]; p < N->U->p[j + 1]; ++p) f[k++] = {N->U->i[p], j, T(N->U->x[p])};
    }
    // Stores the orderings in the directions lu_solve expects: a row's pivot position, and the
    // column at each position. The natural order has no q, so the identity is written out.
    for (int i = 0; i < n; ++i) rp[i] = N->pinv[i], cp[i] = Sy->q ? Sy->q[i] : i;
    *static_cast<void **>(w[0].p) = f;
    *static_cast<void **>(w[1].p) = rp;
    *static_cast<void **>(w[2].p) = cp;
  }
  if (factor_only) return nullptr;
  return solution<T>(o, n, lu_solve(N->L, N->U, N->pinv, Sy->q, n, bd.data()));
}

// ---- Cholesky ----

const char *const kPd = "imsl_lin_sol_posdef_coordinate";

// x = P' L'\(L\(P b)), L in compressed columns with the diagonal first.
template <typename M, typename S>
std::vector<S> chol_solve(const M *L, const int *perm, int n, const S *b) {
  // perm[i] is the original index at position i, so one array serves both ways: it gathers b on
  // the way in and scatters x on the way out.
  std::vector<S> y(static_cast<size_t>(n)), x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = b[perm[i]];
  lsolve(L, y.data());
  // For complex values this solves with the conjugate transpose, as a factorisation L L^H
  // requires.
  ltsolve(L, y.data());
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(perm[i])] = y[static_cast<size_t>(i)];
  return x;
}

// Builds L from a factor handed back, checking it whole, or reports why not.
template <typename T, typename S = Wide<T>>
Matrix<S> supplied_cholesky(int n, const ImslxCholeskyFactor<T> *f) {
  // Returns an empty Matrix, so that each check can report and leave in one statement.
  auto bad = [](const char *text) {
    terminal(kPd, imslx::code::MATH_ILLEGAL_OPTION_VALUE, text);
    return Matrix<S>();
  };
  // An index or value array may be null when its count is 0, as for a diagonal matrix.
  if (!f || !f->col_start || !f->value_start || !f->perm || !f->diag || (f->n_row_index > 0 && !f->row_index) ||
      (f->n_offdiag > 0 && !f->offdiag))
    return bad("The factor handed back lacks an array.");
  // A start of 0 together with the steps checked next keeps every column start between 0 and the
  // last one.
  if (f->col_start[0] != 0 || f->value_start[0] != 0) return bad("The factor's column starts do not begin at 0.");
  for (int j = 0; j < n; ++j)
    if (f->col_start[j + 1] < f->col_start[j] || f->value_start[j + 1] - f->value_start[j] !=
                                                     f->col_start[j + 1] - f->col_start[j])
      return bad("The factor's column starts are not consistent.");
  // As the starts never decrease, comparing the last one with the array lengths bounds them all.
  const long k = f->col_start[n];
  if (k > f->n_row_index || f->value_start[n] > f->n_offdiag)
    return bad("The factor's column starts reach past its arrays.");
  if (!is_permutation(f->perm, n)) return bad("The factor's ordering is not a permutation.");
  // Allocated in compressed form and filled directly, with room for k off-diagonal entries and n
  // diagonal ones.
  Matrix<S> L(Cs<S>::spalloc(n, n, static_cast<int>(k) + n, 1, 0));
  if (!L) return nullptr;
  int w = 0;
  for (int j = 0; j < n; ++j) {
    // The diagonal of a Cholesky factor is real and positive.
    const S d = S(f->diag[j]);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(std::real(d) > 0) || std::imag(d) != 0 || !finite(d)) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, kPd,
                    "The factor handed back has no positive diagonal in column %d.", j);
      return nullptr;
    }
    // Each column opens with its diagonal, the place where lsolve and ltsolve look for it.
    L->p[j] = w;
    L->i[w] = j;
    L->x[w++] = d;
    int prev = j;
    for (int p = f->col_start[j]; p < f->col_start[j + 1]; ++p) {
      const int r = f->row_index[p];
      // prev starts at the diagonal, so this one test refuses entries on or above it, repeats and
      // unsorted rows. In column 1 the rows 2, 4 pass, while 2, 2 and 1, 3 do not.
      if (r <= prev || r >= n) return bad("The factor's rows are not increasing below the diagonal.");
      prev = r;
      L->i[w] = r;
      // Values are found by their offset within the column, counted from the column's own start in
      // value_start.
      L->x[w++] = S(f->offdiag[f->value_start[j] + (p - f->col_start[j])]);
    }
  }
  // Closes the last column; the solves take the end of column j from p[j + 1].
  L->p[n] = w;
  return L;
}

// Follows the same course as gen_coordinate: a supplied factor is checked and used, otherwise the
// lower triangle is factorised. Null again means either an error or a call that only makes the
// factor.
template <typename T, typename S = Wide<T>>
T *posdef_coordinate(int n, int nz, const SparseElement<T> *a, const T *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {
      {IMSL_FACTOR_ONLY, ""}, {IMSL_SOLVE_ONLY, ""}, {IMSL_RETURN_USER, "a"}, {IMSL_RETURN_NUMBER_OF_NONZEROS, "a"},
      {IMSL_SYMBOLIC_FACTOR, "a"}, {11088, ""}, {IMSL_NUMERIC_FACTOR, "a"}, {IMSL_SUPPLY_FACTOR, "a"},
      {11089, ""}, {11090, "a"}, {11091, "a"}, {11107, "aaa"}};
  imslx::Options o(Half::Math, kPd, table, sizeof table / sizeof table[0], options);
  bool factor_only = false;
  const imslx::Word *supplied = nullptr;
  std::vector<S> bd;
  if (!request(kPd, o, IMSL_SUPPLY_FACTOR, n, b, &factor_only, &supplied, bd)) return nullptr;
  if (supplied) {
    // The other path has this check in compress; here it must come before arrays of length n are
    // read.
    if (n < 1) {
      terminal(kPd, imslx::code::MATH_ILLEGAL_OPTION_VALUE, "The order must be positive.");
      return nullptr;
    }
    Matrix<S> L = supplied_cholesky(n, static_cast<const ImslxCholeskyFactor<T> *>(supplied->p));
    if (!L || factor_only) return nullptr;
    // The ordering is read from the caller's structure, since L holds only the triangle;
    // supplied_cholesky has already checked it as a permutation.
    return solution<T>(o, n, chol_solve(L.get(), static_cast<const ImslxCholeskyFactor<T> *>(supplied->p)->perm, n,
                                        bd.data()));
  }
  // The result is the upper triangle, which is what schol and chol read.
  Matrix<S> C = compress(kPd, n, nz, a, true);
  if (!C) return nullptr;
  Symbolic<S> Sy(schol(C.get()));
  Numeric<S> N(Sy ? chol(C.get(), Sy.get()) : nullptr);
  if (!N) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, kPd,
                  "The matrix is not positive definite.");
    return nullptr;
  }
  const typename Cs<S>::M *L = N->L;
  // The diagonal is the first entry of each column. The factorisation stops at a pivot that is
  // zero or negative, but a NaN passes such a comparison and has to be caught here.
  for (int j = 0; j < n; ++j)
    if (!finite(L->x[L->p[j]])) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, kPd,
                    "The factor has a diagonal that is not finite in column %d.", j);
      return nullptr;
    }
  std::vector<int> perm(static_cast<size_t>(n));
  // Inverts CXSparse's ordering into the direction that chol_solve and the returned factor use:
  // pinv {2, 0, 1} becomes perm {1, 2, 0}.
  for (int i = 0; i < n; ++i) perm[static_cast<size_t>(Sy->pinv[i])] = i;
  // Unlike the LU count, this one includes the diagonal.
  const int count = L->p[n];
  if (const imslx::Word *w = o.find(IMSL_RETURN_NUMBER_OF_NONZEROS)) *static_cast<int *>(w->p) = count;
  const imslx::Word *sw = o.find(IMSL_SYMBOLIC_FACTOR), *nw = o.find(IMSL_NUMERIC_FACTOR);
  // The factor is split between the two structures, so it is handed back only when both addresses
  // are given.
  if (sw && nw) {
    auto *sf = static_cast<ImslxSymbolicFactor *>(sw->p);
    auto *nf = static_cast<ImslxNumericFactor<T> *>(nw->p);
    *sf = {};
    *nf = {};
    const int k = count - n;
    // Asks for at least one element, because malloc(0) may return null and a diagonal matrix, with
    // k = 0, would then look like a lack of memory.
    const auto ints = [](int m) { return static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(m > 0 ? m : 1))); };
    sf->row_index = ints(k), sf->col_start = ints(n + 1), sf->value_start = ints(n + 1), sf->perm = ints(n);
    nf->offdiag = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(k > 0 ? k : 1)));
    nf->diag = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
    if (!sf->row_index || !sf->col_start || !sf->value_start || !sf->perm || !nf->offdiag || !nf->diag) {
      // Frees whatever was obtained and leaves null pointers in both structures, so freeing them
      // again does no harm.
      imsl_free_symbolic_factor(sf);
      std::free(nf->offdiag), std::free(nf->diag);
      *nf = {};
      terminal(kPd, imslx::code::MATH_ILLEGAL_OPTION_VALUE, "No memory for the factor.");
      return nullptr;
    }
    sf->n = nf->n = n;
    sf->n_row_index = nf->n_offdiag = k;
    nf->count = count;
    int w = 0;
    for (int j = 0; j < n; ++j) {
      // Indices and values are stored in step, so both start arrays are equal. Columns of L with
      // 3, 2 and 1 entries give the starts 0, 2, 3, 3, because the diagonal is kept apart.
      sf->col_start[j] = sf->value_start[j] = w;
      nf->diag[j] = T(L->x[L->p[j]]);
      for (int p = L->p[j] + 1; p < L->p[j + 1]; ++p, ++w) {
        sf->row_index[w] = L->i[p];
        nf->offdiag[w] = T(L->x[p]);
      }
      sf->perm[j] = perm[static_cast<size_t>(j)];
    }
    sf->col_start[n] = sf->value_start[n] = w;
  }
  if (factor_only) return nullptr;
  // Solves with the double precision factor, not the narrowed copy handed back, so asking for the
  // factor does not change the solution.
  return solution<T>(o, n, chol_solve(L, perm.data(), n, bd.data()));
}

// Releases the arrays but not the structure, which belongs to the caller. Setting the pointers to
// null makes a second call harmless.
template <typename T>
void free_numeric(ImslxNumericFactor<T> *f) {
  if (!f) return;
  std::free(f->offdiag);
  std::free(f->diag);
  f->offdiag = f->diag = nullptr;
}

}  // namespace

// The element type picks the working type: here float data is factorised in double and only the
// result is narrowed.
float *imsl_f_lin_sol_gen_coordinate(int n, int nz, const SparseElement<float> *a, const float *b,
                                     imslx::OptionList options) {
  return gen_coordinate(n, nz, a, b, options);
}
double *imsl_d_lin_sol_gen_coordinate(int n, int nz, const SparseElement<double> *a, const double *b,
                                      imslx::OptionList options) {
  return gen_coordinate(n, nz, a, b, options);
}
float *imsl_f_lin_sol_posdef_coordinate(int n, int nz, const SparseElement<float> *a, const float *b,
                                        imslx::OptionList options) {
  return posdef_coordinate(n, nz, a, b, options);
}
double *imsl_d_lin_sol_posdef_coordinate(int n, int nz, const SparseElement<double> *a, const double *b,
                                         imslx::OptionList options) {
  return posdef_coordinate(n, nz, a, b, options);
}
void imsl_f_free_numeric_factor(ImslxNumericFactor<float> *f) { free_numeric(f); }
void imsl_d_free_numeric_factor(ImslxNumericFactor<double> *f) { free_numeric(f); }
// The symbolic part holds only integers, so one function serves all element types. It is also used
// to clean up when posdef_coordinate runs out of memory.
void imsl_free_symbolic_factor(ImslxSymbolicFactor *f) {
  if (!f) return;
  std::free(f->row_index), std::free(f->col_start), std::free(f->value_start), std::free(f->perm);
  f->row_index = f->col_start = f->value_start = f->perm = nullptr;
}

using cf = std::complex<float>;
// Works in double complex, with b widened on the way in and the solution narrowed on the way out.
cf *imsl_c_lin_sol_gen_coordinate(int n, int nz, const SparseElement<cf> *a, const cf *b, imslx::OptionList options) {
  return gen_coordinate(n, nz, a, b, options);
}
cd *imsl_z_lin_sol_gen_coordinate(int n, int nz, const SparseElement<cd> *a, const cd *b, imslx::OptionList options) {
  return gen_coordinate(n, nz, a, b, options);
}
// For complex elements the matrix is taken as Hermitian: only the lower triangle is given, and the
// upper one is implied by conjugation.
cf *imsl_c_lin_sol_posdef_coordinate(int n, int nz, const SparseElement<cf> *a, const cf *b,
                                     imslx::OptionList options) {
  return posdef_coordinate(n, nz, a, b, options);
}
cd *imsl_z_lin_sol_posdef_coordinate(int n, int nz, const SparseElement<cd> *a, const cd *b,
                                     imslx::OptionList options) {
  return posdef_coordinate(n, nz, a, b, options);
}
void imsl_c_free_numeric_factor(ImslxNumericFactor<cf> *f) { free_numeric(f); }
void imsl_z_free_numeric_factor(ImslxNumericFactor<cd> *f) { free_numeric(f); }
