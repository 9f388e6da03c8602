// Dense linear systems: MATHSTAT_152 ("INV"), the inverse of a matrix;
// 157 and 158, factor and solve (LU, Cholesky, non-negative definite by a
// selector); 176 ("QRFAC") and 177 ("QRSOL"), least squares by QR
// factorisation; 193 ("SVDCOMP"), the singular value decomposition; 221
// ("LINLSQ"), least squares under linear constraints.
#include <complex>
#include <vector>

#include "imslx/linear.h"
#include "imslx/lsq_constraints.h"
#include "mathstat.h"

namespace kwo_imsl {


void mathstat_152(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_152", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order");
  auto run = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The cast comes before the multiplication, so the product is formed in KWO_MEMINT: an order
    // of 50000 gives 2500000000 elements, which would not fit in 32 bits.
    const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
    const T *m = a.in<T>(2, "matrix", nn);
    T *inv = a.out<T>(4, "inverse", nn);
    // The arrays are fetched before this point, so an argument error shows up before the numerical
    // part begins. A true answer skips the solver, and false is passed back through by_type_code
    // to mathstat_run.
    if (mathstat_enter("INV")) return false;
    // The option list is a flat run of words in which the address must directly follow the key it
    // belongs to. The count of 3 passed with w below has to match this array.
    const imslx::Word w[] = {imslx::Word::integer(IMSL_INVERSE_ONLY), imslx::Word::integer(IMSL_INVERSE_USER),
                             imslx::Word::address(inv)};
    const int order = static_cast<int>(n);
    // The branches must be if constexpr: each solver accepts one element type, so a plain if would
    // make the compiler check calls with the wrong pointer type. The right-hand side is null
    // because only the inverse is asked for.
    if constexpr (std::is_same_v<T, float>) imsl_f_lin_sol_gen(order, m, nullptr, {w, 3});
    else if constexpr (std::is_same_v<T, double>) imsl_d_lin_sol_gen(order, m, nullptr, {w, 3});
    else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_lin_sol_gen(order, m, nullptr, {w, 3});
    else imsl_z_lin_sol_gen(order, m, nullptr, {w, 3});
    return true;
  };
  // by_type_code hands over two type tags. The inverse needs only the element type, so the second
  // tag is dropped here.
  mathstat_run("INV", HALF_MATH, status,
               [&] { return by_type_code(code, [&](auto *tag, auto *) { return run(tag); }); });
}

namespace {

// All solvers share this shape: order, matrix, right-hand side, option list. That lets the factor
// and solve routines pick one at run time and call it in the same way.
template <typename T>
using Solver = T *(*)(int, const T *, const T *, imslx::OptionList);

// The solver of a selector for element type T (null: none).
template <typename T>
Solver<T> solver_of(KWO_LONG selector) {
  // Selector 0 is the general solver and 1 the positive definite one. The last arm takes whatever
  // is left, which is only 2 once selector_of has checked the value. The complex types have no
  // solver for 2, so callers must test for null before the call.
  if constexpr (std::is_same_v<T, float>)
    return selector == 0 ? imsl_f_lin_sol_gen : selector == 1 ? imsl_f_lin_sol_posdef : imsl_f_lin_sol_nonnegdef;
  else if constexpr (std::is_same_v<T, double>)
    return selector == 0 ? imsl_d_lin_sol_gen : selector == 1 ? imsl_d_lin_sol_posdef : imsl_d_lin_sol_nonnegdef;
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return selector == 0 ? imsl_c_lin_sol_gen : selector == 1 ? imsl_c_lin_sol_posdef : nullptr;
  else
    return selector == 0 ? imsl_z_lin_sol_gen : selector == 1 ? imsl_z_lin_sol_posdef : nullptr;
}

// Both tables are indexed by the selector, in the same order as solver_of: selector 1 factors as
// CHFAC and solves as CHSOL. A new selector would need an entry in each table, an arm in solver_of
// and a wider range in selector_of.
const char *const kFactorNames[3] = {"LUFAC", "CHFAC", "CHNNDFAC"};
const char *const kSolveNames[3] = {"LUSOL", "CHSOL", "CHNNDSOL"};

// The answer indexes the name tables and chooses the solver with no further test, so the range has
// to be enforced here.
KWO_LONG selector_of(Args &a, int i) {
  const KWO_LONG s = a.integer(i, "selector");
  if (s < 0 || s > 2) a.refuse(i, "selector", "must be 0, 1 or 2");
  return s;
}

}  // namespace

// MATHSTAT_157: the factor of a matrix (and optionally its inverse and
// condition number), written into the caller's arrays.
void mathstat_157(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_157", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const KWO_LONG sel = selector_of(a, 10);
  const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using imslx::Word;
    // The solver is looked up first, so a complex matrix with selector 2 is refused before its
    // arrays are fetched.
    const Solver<T> fn = solver_of<T>(sel);
    if (!fn) a.refuse(10, "selector", "2 has no complex solver");
    const T *m = a.in<T>(2, "matrix", nn);
    // The order of the words matters: the arrays follow IMSL_FACTOR_USER directly. For LU these
    // are the pivots and then the factor; for the other two selectors the factor comes alone, and
    // argument 5 is not looked at.
    std::vector<Word> w{Word::integer(IMSL_FACTOR_ONLY), Word::integer(IMSL_FACTOR_USER)};
    if (sel == 0) w.push_back(Word::address(a.out<KWO_LONG>(5, "pivots", n)));
    w.push_back(Word::address(a.out<T>(3, "factor", nn)));
    // The condition number has the type of the second tag, R, which need not be the element type
    // T.
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_CONDITION));
      w.push_back(Word::address(a.out<R>(8, "condition number", 1)));
    }
    // Only the presence of argument 6 is tested here; its value is not read in this function.
    if (a.present(6)) w.push_back(Word::integer(IMSL_TRANSPOSE));
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_INVERSE_USER));
      w.push_back(Word::address(a.out<T>(7, "inverse", nn)));
    }
    if (a.present(9)) {  // an option this layer does not know: refused loudly by the solver
      w.push_back(Word::integer(11003));
      w.push_back(Word::address(a.bytes(9, "option 11003 value", 1, true)));
    }
    if (mathstat_enter(kFactorNames[sel])) return false;
    // The right-hand side is null, since IMSL_FACTOR_ONLY asks for no solution. The word list must
    // be complete by now, because a later push_back could move the storage behind w.data().
    fn(static_cast<int>(n), m, nullptr, {w.data(), w.size()});
    return true;
  };
  mathstat_run(kFactorNames[sel], HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_158: the solution of a x = b, from the matrix or from a factor
// MATHSTAT_157 wrote.
void mathstat_158(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_158", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const KWO_LONG sel = selector_of(a, 11);
  const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using imslx::Word;
    const Solver<T> fn = solver_of<T>(sel);
    if (!fn) a.refuse(11, "selector", "2 has no complex solver");
    const T *b = a.in<T>(2, "right-hand side", n);
    // The matrix may be left out, in which case the solver gets null. That goes together with a
    // factor given in argument 7.
    const T *m = a.present(3) ? a.in<T>(3, "matrix", nn) : nullptr;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(12, "solution", n))};
    // Arguments 9 and 10 both ask for the condition number. If both are present, the key is pushed
    // twice, each time with its own address.
    for (int pos : {9, 10})
      if (a.present(pos)) {
        w.push_back(Word::integer(IMSL_CONDITION));
        w.push_back(Word::address(a.out<R>(pos, "condition number", 1)));
      }
    if (a.present(5)) w.push_back(Word::integer(IMSL_TRANSPOSE));
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_INVERSE_USER));
      w.push_back(Word::address(a.out<T>(8, "inverse", nn)));
    }
    // A given factor switches the solver to solving only. The words repeat the order used by
    // MATHSTAT_157, pivots before factor for LU and the factor alone otherwise, so the selector
    // must be the one the factor was made with.
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_SOLVE_ONLY));
      w.push_back(Word::integer(IMSL_FACTOR_USER));
      // Word::address is given a non-const pointer, hence the cast. The pivots are still fetched
      // through a.in, as an input argument.
      if (sel == 0) w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(6, "pivots", n))));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "factor", nn))));
    }
    if (mathstat_enter(kSolveNames[sel])) return false;
    fn(static_cast<int>(n), m, b, {w.data(), w.size()});
    return true;
  };
  mathstat_run(kSolveNames[sel], HALF_MATH, status, [&] { return by_type_code(code, work); });
}

namespace {

// There are only two real versions, so every type but float takes the double call. It must not be
// instantiated for a complex type.
template <typename T>
T *least_squares_of(int m, int n, const T *a, const T *b, imslx::OptionList list) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_lin_least_squares_gen(m, n, a, b, list);
  else return imsl_d_lin_least_squares_gen(m, n, a, b, list);
}

}  // namespace

// MATHSTAT_176: the QR factor of an m by n matrix, with its pivots, basis
// size and optionally Q, written into the caller's arrays.
void mathstat_176(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_176", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG m = a.count_of(3, "rows"), n = a.count_of(4, "columns");
  // k is the smaller dimension, which is the number of Householder scalars: a 5 by 3 matrix has k
  // = 3 and mn = 15.
  const KWO_MEMINT mn = static_cast<KWO_MEMINT>(m) * n, k = m < n ? m : n;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using imslx::Word;
    const T *mat = a.in<T>(2, "matrix", mn);
    // Some keys take more than one word. IMSL_FACTOR_USER is followed by the scalars and then the
    // QR array, and IMSL_BASIS_ADR by the address of the tolerance and then that of the basis
    // size. Swapping two addresses would compile, since the words carry no role.
    std::vector<Word> w{Word::integer(IMSL_FACTOR_ONLY), Word::integer(IMSL_FACTOR_USER),
                        Word::address(a.out<T>(6, "Householder scalars", k)),
                        Word::address(a.out<T>(7, "QR array", mn)), Word::integer(IMSL_BASIS_ADR),
                        Word::address(const_cast<T *>(a.in<T>(9, "tolerance", 1))),
                        Word::address(a.out<KWO_LONG>(10, "basis size", 1)), Word::integer(IMSL_PIVOT),
                        Word::address(a.out<KWO_LONG>(5, "pivots", n))};
    // Q is the full square matrix of order m, not m by k: 25 elements for a 5 by 3 matrix.
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_Q_USER));
      w.push_back(Word::address(a.out<T>(8, "Q", static_cast<KWO_MEMINT>(m) * m)));
    }
    if (mathstat_enter("QRFAC")) return;
    least_squares_of<T>(static_cast<int>(m), static_cast<int>(n), mat, nullptr, {w.data(), w.size()});
    // mathstat_leave wants somewhere to put a value that this routine has no use for; the caller's
    // status is passed separately.
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// MATHSTAT_177: the least-squares solution, from the matrix or from the
// factor MATHSTAT_176 wrote.
void mathstat_177(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_177", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG m = a.count_of(4, "rows"), n = a.count_of(5, "columns");
  // The sizes have to agree with those of the MATHSTAT_176 call that made the factor, because k
  // and mn are worked out again here from this call's rows and columns.
  const KWO_MEMINT mn = static_cast<KWO_MEMINT>(m) * n, k = m < n ? m : n;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using imslx::Word;
    const T *b = a.in<T>(2, "right-hand side", m);
    const T *mat = a.present(3) ? a.in<T>(3, "matrix", mn) : nullptr;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(12, "solution", n)),
                        Word::integer(IMSL_BASIS_ADR), Word::address(const_cast<T *>(a.in<T>(9, "tolerance", 1))),
                        Word::address(a.out<KWO_LONG>(11, "basis size", 1))};
    // Argument 8, the QR array, decides whether a factor is used. When it is present the
    // Householder scalars and the pivots are fetched as well, in the word order MATHSTAT_176 uses.
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_SOLVE_ONLY));
      w.push_back(Word::integer(IMSL_FACTOR_USER));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "Householder scalars", k))));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(8, "QR array", mn))));
      w.push_back(Word::integer(IMSL_PIVOT));
      w.push_back(Word::address(a.out<KWO_LONG>(6, "pivots", n)));
    }
    // The residual has one value per row, m, while the solution has one per column, n.
    if (a.present(10)) {
      w.push_back(Word::integer(IMSL_RESIDUAL_USER));
      w.push_back(Word::address(a.out<T>(10, "residual", m)));
    }
    if (mathstat_enter("QRSOL")) return;
    least_squares_of<T>(static_cast<int>(m), static_cast<int>(n), mat, b, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// MATHSTAT_221: every argument required; the layer function is called
// with its positional arrays and the two reals as doubles.
void mathstat_221(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_221", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG m = a.count_of(2, "rows"), n = a.count_of(3, "unknowns"), nc = a.count_of(4, "constraints");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using imslx::Word;
    const T *b = a.in<T>(5, "right-hand side", m);
    const T *mat = a.in<T>(6, "matrix", static_cast<KWO_MEMINT>(m) * n);
    const T *c = a.in<T>(7, "constraint matrix", static_cast<KWO_MEMINT>(nc) * n);
    const T *bl = a.in<T>(8, "lower constraint bounds", nc), *bu = a.in<T>(9, "upper constraint bounds", nc);
    const T *xlb = a.in<T>(10, "lower bounds", n), *xub = a.in<T>(11, "upper bounds", n);
    // The tolerances are read in the working precision and widened in the option list below, where
    // Word::real gets a double.
    const T abs_tol = a.scalar<T>(12, "absolute tolerance"), rel_tol = a.scalar<T>(13, "relative tolerance");
    const KWO_LONG *types = a.in<KWO_LONG>(14, "constraint types", nc);
    T *res = a.out<T>(15, "residual", m);
    const KWO_LONG itmax = a.integer(16, "iterations");
    T *x = a.out<T>(17, "solution", n);
    if (mathstat_enter("LINLSQ")) return;
    // Five keys with one value each make the 10 words stated in both calls below, so adding an
    // option means changing those counts too. Each tolerance is tied to its key, so the order of
    // the pairs differs harmlessly from the order of the arguments.
    const Word w[] = {Word::integer(IMSL_RETURN_USER), Word::address(x),
                      Word::integer(IMSL_RESIDUAL_USER), Word::address(res),
                      Word::integer(IMSL_REL_FCN_TOL), Word::real(static_cast<double>(rel_tol)),
                      Word::integer(IMSL_ABS_FCN_TOL), Word::real(static_cast<double>(abs_tol)),
                      Word::integer(IMSL_ITMAX), Word::integer(itmax)};
    if constexpr (std::is_same_v<T, float>)
      imsl_f_lin_lsq_lin_constraints(static_cast<int>(m), static_cast<int>(n), static_cast<int>(nc), mat, b, c, bl,
                                     bu, types, xlb, xub, {w, 10});
    else
      imsl_d_lin_lsq_lin_constraints(static_cast<int>(m), static_cast<int>(n), static_cast<int>(nc), mat, b, c, bl,
                                     bu, types, xlb, xub, {w, 10});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_193(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_193", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG m = a.count_of(3, "rows"), n = a.count_of(4, "columns");
  // A 5 by 3 matrix gives k = 3 singular values, 15 elements for the left vectors (m by k), 9 for
  // the right vectors (n by n) and 15 for the inverse.
  const KWO_MEMINT mn = static_cast<KWO_MEMINT>(m) * n, k = m < n ? m : n;
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using imslx::Word;
    const T *mat = a.in<T>(2, "matrix", mn);
    T *values = a.out<T>(10, "singular values", k);
    // IMSL_RANK_ADR takes two addresses, first the tolerance and then the rank. The tolerance is
    // fetched as R, the second tag's type, while the singular values use the element type T.
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(values), Word::integer(IMSL_RANK_ADR),
                        Word::address(const_cast<R *>(a.in<R>(6, "tolerance", 1))),
                        Word::address(a.out<KWO_LONG>(7, "rank", 1))};
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_U_USER));
      w.push_back(Word::address(a.out<T>(8, "left vectors", m * k)));
    }
    if (a.present(9)) {
      w.push_back(Word::integer(IMSL_V_USER));
      w.push_back(Word::address(a.out<T>(9, "right vectors", static_cast<KWO_MEMINT>(n) * n)));
    }
    if (a.present(5)) {
      w.push_back(Word::integer(IMSL_INVERSE_USER));
      w.push_back(Word::address(a.out<T>(5, "inverse", mn)));
    }
    if (mathstat_enter("SVDCOMP")) return false;
    // The list is built only after the last push_back, because growing the vector could move its
    // words and leave the pointer dangling.
    const imslx::OptionList list{w.data(), w.size()};
    const int mm = static_cast<int>(m), nn = static_cast<int>(n);
    if constexpr (std::is_same_v<T, float>) imsl_f_lin_svd_gen(mm, nn, mat, list);
    else if constexpr (std::is_same_v<T, double>) imsl_d_lin_svd_gen(mm, nn, mat, list);
    else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_lin_svd_gen(mm, nn, mat, list);
    else imsl_z_lin_svd_gen(mm, nn, mat, list);
    return true;
  };
  // work is passed directly because it needs both tags, and its false answer after mathstat_enter
  // reaches mathstat_run.
  mathstat_run("SVDCOMP", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

}  // namespace kwo_imsl
