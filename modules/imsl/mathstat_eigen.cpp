// Eigenproblems: MATHSTAT_133 ("EIG"), the eigenvalues (and optionally
// eigenvectors) of a general, symmetric or Hermitian matrix; 134
// ("EIGSYMGEN"), the generalised symmetric problem; 222 ("GENEIG"), the
// generalised problem of a general matrix pair.
#include <complex>
#include <vector>

#include "imslx/eigen.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {
using imslx::Word;
using cf = std::complex<float>;
using cd = std::complex<double>;
}  // namespace

// MATHSTAT_133: argument 4 given chooses the symmetric (Hermitian) solver,
// whose eigenvalues and range are real; the general solver's eigenvalues
// and all eigenvectors of a general matrix are complex.
void mathstat_133(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_133", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order");
  const bool sym = a.present(4);
  const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using C = std::complex<R>;
    const T *m = a.in<T>(2, "matrix", nn);
    // Eigenvalues: real for the symmetric solvers, complex otherwise;
    // eigenvectors: of the matrix's type for the symmetric ones.
    void *values = sym ? static_cast<void *>(a.out<R>(9, "eigenvalues", n))
                       : static_cast<void *>(a.out<C>(9, "eigenvalues", n));
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(values)};
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_VECTORS_USER));
      w.push_back(Word::address(sym ? static_cast<void *>(a.out<T>(8, "eigenvectors", nn))
                                    : static_cast<void *>(a.out<C>(8, "eigenvectors", nn))));
    }
    if (a.present(5)) {
      if (!a.present(6)) a.refuse(6, "upper end of the range", "is required with argument 5");
      w.push_back(Word::integer(IMSL_RANGE));
      w.push_back(Word::address(const_cast<R *>(a.in<R>(5, "lower end of the range", 1))));
      w.push_back(Word::address(const_cast<R *>(a.in<R>(6, "upper end of the range", 1))));
    }
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_RETURN_NUMBER));
      w.push_back(Word::address(a.out<KWO_LONG>(7, "number of eigenvalues", 1)));
    }
    if (mathstat_enter("EIG")) return false;
    const int order = static_cast<int>(n);
    const imslx::OptionList l{w.data(), w.size()};
    if constexpr (std::is_same_v<T, float>) sym ? (void)imsl_f_eig_sym(order, m, l) : (void)imsl_f_eig_gen(order, m, l);
    else if constexpr (std::is_same_v<T, double>)
      sym ? (void)imsl_d_eig_sym(order, m, l) : (void)imsl_d_eig_gen(order, m, l);
    else if constexpr (std::is_same_v<T, cf>)
      sym ? (void)imsl_c_eig_herm(order, m, l) : (void)imsl_c_eig_gen(order, m, l);
    else sym ? (void)imsl_z_eig_herm(order, m, l) : (void)imsl_z_eig_gen(order, m, l);
    return true;
  };
  mathstat_run("EIG", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_134: a x = lambda b x for symmetric a and positive definite b
// (double precision for type code 5, single for any other).
void mathstat_134(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_134", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
  by_precision(code, [&](auto *tag) {
    using R = std::remove_pointer_t<decltype(tag)>;
    const R *m = a.in<R>(2, "first matrix", nn), *b = a.in<R>(3, "second matrix", nn);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<R>(6, "eigenvalues", n))};
    if (a.present(5)) {
      w.push_back(Word::integer(IMSL_VECTORS_USER));
      w.push_back(Word::address(a.out<R>(5, "eigenvectors", nn)));
    }
    if (mathstat_enter("EIGSYMGEN")) return;
    if constexpr (std::is_same_v<R, float>) imsl_f_eig_symgen(static_cast<int>(n), m, b, {w.data(), w.size()});
    else imsl_d_eig_symgen(static_cast<int>(n), m, b, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// MATHSTAT_222: a x = lambda b x, lambda = alpha / beta; beta is real for
// real matrices.
void mathstat_222(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_222", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using C = std::complex<R>;
    using B = std::conditional_t<std::is_floating_point_v<T>, R, C>;
    const T *m = a.in<T>(2, "first matrix", nn), *b = a.in<T>(3, "second matrix", nn);
    C *alpha = a.out<C>(5, "alpha", n);
    B *beta = a.out<B>(6, "beta", n);
    std::vector<Word> w;
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_VECTORS_USER));
      w.push_back(Word::address(a.out<C>(7, "eigenvectors", nn)));
    }
    if (mathstat_enter("GENEIG")) return false;
    const int order = static_cast<int>(n);
    const imslx::OptionList l{w.data(), w.size()};
    if constexpr (std::is_same_v<T, float>) imsl_f_geneig(order, m, b, alpha, beta, l);
    else if constexpr (std::is_same_v<T, double>) imsl_d_geneig(order, m, b, alpha, beta, l);
    else if constexpr (std::is_same_v<T, cf>) imsl_c_geneig(order, m, b, alpha, beta, l);
    else imsl_z_geneig(order, m, b, alpha, beta, l);
    return true;
  };
  mathstat_run("GENEIG", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

}  // namespace kwo_imsl
