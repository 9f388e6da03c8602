// Banded and iterative linear systems: MATHSTAT_201 ("SP_BDFAC") and 204
// ("SP_BDSOL"), factor and solve for general band matrices; 202
// ("SP_BDPDFAC") and 203 ("SP_BDPDSOL") for positive definite ones; 205
// ("SP_CG") and 206 ("SP_GMRES"), conjugate gradients and GMRES, whose
// matrix-vector products (and preconditioner) are user functions written in
// the language.
#include <complex>
#include <limits>
#include <vector>

#include "imslx/banded.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
using cf = std::complex<float>;
using cd = std::complex<double>;

// The user functions the last iterative calls named (a call with an empty
// product name uses the function an earlier call named) and the size of the
// running call, which the trampolines read.
KWO_IDENT *mathstat_iter_product_fn = nullptr;
KWO_IDENT *mathstat_iter_precond_fn = nullptr;
int mathstat_iter_size = 0;

template <typename T>
T *gen_band_of(int n, const T *a, int nl, int nu, const T *b, imslx::OptionList list) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_lin_sol_gen_band(n, a, nl, nu, b, list);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_lin_sol_gen_band(n, a, nl, nu, b, list);
  else if constexpr (std::is_same_v<T, cf>) return imsl_c_lin_sol_gen_band(n, a, nl, nu, b, list);
  else return imsl_z_lin_sol_gen_band(n, a, nl, nu, b, list);
}

template <typename T>
T *posdef_band_of(int n, const T *a, int nc, const T *b, imslx::OptionList list) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_lin_sol_posdef_band(n, a, nc, b, list);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_lin_sol_posdef_band(n, a, nc, b, list);
  else if constexpr (std::is_same_v<T, cf>) return imsl_c_lin_sol_posdef_band(n, a, nc, b, list);
  else return imsl_z_lin_sol_posdef_band(n, a, nc, b, list);
}

// The sizes of a band call: the order and the codiagonals, each checked
// against the order so the element counts below are those LAPACK reads.
struct Band {
  KWO_LONG n, lower, upper;
  KWO_MEMINT rows() const { return static_cast<KWO_MEMINT>(lower) + upper + 1; }
  KWO_MEMINT elements() const { return rows() * n; }
  KWO_MEMINT factor_elements() const { return (2 * static_cast<KWO_MEMINT>(lower) + upper + 1) * n; }
};

KWO_LONG codiagonals(Args &a, int i, KWO_LONG n, const char *role) {
  const KWO_LONG c = a.count_of(i, role);
  if (n > 0 && c >= n) a.refuse(i, role, "must be less than the order");
  return c;
}

void blocking_factor(Args &a, int i, KWO_LONG code, std::vector<Word> &w) {
  if (a.present(i) && code != TYP_COMPLEX) {
    w.push_back(Word::integer(IMSL_BLOCKING_FACTOR));
    w.push_back(Word::integer(a.integer(i, "blocking factor")));
  }
}

template <typename R>
void condition(Args &a, int i, std::vector<Word> &w) {
  if (a.present(i)) {
    w.push_back(Word::integer(10270));
    w.push_back(Word::address(a.out<R>(i, "condition number", 1)));
  }
}

}  // namespace

// MATHSTAT_201: the LU factor of a general band matrix and its pivots,
// written into the caller's arrays.
void mathstat_201(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_201", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order");
  const Band band{n, codiagonals(a, 4, n, "lower codiagonals"), codiagonals(a, 5, n, "upper codiagonals")};
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    const T *m = a.in<T>(2, "band matrix", band.elements());
    std::vector<Word> w{Word::integer(10006), Word::integer(10151), Word::address(a.out<KWO_LONG>(7, "pivots", n)),
                        Word::address(a.out<T>(6, "factor", band.factor_elements()))};
    blocking_factor(a, 8, code, w);
    condition<R>(a, 9, w);
    if (mathstat_enter("SP_BDFAC")) return false;
    gen_band_of<T>(static_cast<int>(n), m, static_cast<int>(band.lower), static_cast<int>(band.upper), nullptr,
                   {w.data(), w.size()});
    return true;
  };
  mathstat_run("SP_BDFAC", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_202: the Cholesky factor of a positive definite band matrix.
void mathstat_202(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_202", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order");
  const Band band{n, 0, codiagonals(a, 4, n, "codiagonals")};
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    const T *m = a.in<T>(2, "band matrix", band.elements());
    std::vector<Word> w{Word::integer(10006), Word::integer(10151),
                        Word::address(a.out<T>(6, "factor", band.elements()))};
    condition<R>(a, 5, w);
    if (mathstat_enter("SP_BDPDFAC")) return false;
    posdef_band_of<T>(static_cast<int>(n), m, static_cast<int>(band.upper), nullptr, {w.data(), w.size()});
    return true;
  };
  mathstat_run("SP_BDPDFAC", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_203: the solution of a positive definite band system, from the
// matrix or from the factor MATHSTAT_202 wrote.
void mathstat_203(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_203", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const Band band{n, 0, codiagonals(a, 5, n, "codiagonals")};
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    const T *b = a.in<T>(2, "right-hand side", n);
    const T *m = a.present(3) || !a.present(6) ? a.in<T>(3, "band matrix", band.elements()) : nullptr;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(9, "solution", n))};
    if (a.present(6)) {
      w.push_back(Word::integer(10007));
      w.push_back(Word::integer(10151));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "factor", band.elements()))));
    }
    condition<R>(a, 8, w);
    if (mathstat_enter("SP_BDPDSOL")) return false;
    posdef_band_of<T>(static_cast<int>(n), m, static_cast<int>(band.upper), b, {w.data(), w.size()});
    return true;
  };
  mathstat_run("SP_BDPDSOL", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

// MATHSTAT_204: the solution of a general band system, from the matrix or
// from the factor and pivots MATHSTAT_201 wrote.
void mathstat_204(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_204", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order");
  const Band band{n, codiagonals(a, 5, n, "lower codiagonals"), codiagonals(a, 6, n, "upper codiagonals")};
  auto work = [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    const T *b = a.in<T>(2, "right-hand side", n);
    const T *m = a.present(3) || !a.present(8) ? a.in<T>(3, "band matrix", band.elements()) : nullptr;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(13, "solution", n))};
    if (a.present(8)) {
      w.push_back(Word::integer(10007));
      w.push_back(Word::integer(10151));
      w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(10, "pivots", n))));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(9, "factor", band.factor_elements()))));
    }
    blocking_factor(a, 11, code, w);
    if (a.present(7)) w.push_back(Word::integer(10001));
    condition<R>(a, 12, w);
    if (mathstat_enter("SP_BDSOL")) return false;
    gen_band_of<T>(static_cast<int>(n), m, static_cast<int>(band.lower), static_cast<int>(band.upper), b,
                   {w.data(), w.size()});
    return true;
  };
  mathstat_run("SP_BDSOL", HALF_MATH, status, [&] { return by_type_code(code, work); });
}

namespace {

// The trampolines: z = f(p) for the product (0) and the preconditioner (1),
// p holding the current call's n values; an error inside the function
// leaves z NaN, which stops the solver, and is raised by the guard.
template <typename T, int which>
void iter_cb(T *p, T *z) {
  const KWO_MEMINT n = mathstat_iter_size;
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(which, kwo_type_of<T>(), p, n, z, n); }))
    for (KWO_MEMINT i = 0; i < n; ++i) z[i] = std::numeric_limits<T>::quiet_NaN();
}

// What both iterative procedures share: the product function (refused when
// no call has named one yet), the preconditioner of this call (argument 7,
// a non-empty STRING) and the size.
struct Iterative {
  KWO_IDENT *product;
  KWO_IDENT *precond;  // null: none this call
  KWO_LONG n;
};

Iterative iterative_setup(Args &a) {
  mathstat_set_slot(a, 2, &mathstat_iter_product_fn);
  if (!mathstat_iter_product_fn)
    a.refuse(2, "product function name", "names no user function, and no earlier call named one");
  const bool precond = mathstat_set_slot(a, 7, &mathstat_iter_precond_fn);
  const KWO_LONG n = a.count_of(4, "order");
  return {mathstat_iter_product_fn, precond ? mathstat_iter_precond_fn : nullptr, n};
}

// The words both iterative procedures begin with: the solution, the
// iteration limit (argument 6) under the procedure's code, the relative
// error (argument 5).
template <typename T>
std::vector<Word> leading_words(Args &a, const Iterative &it, int solution, int iter_code) {
  std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(solution, "solution", it.n))};
  if (a.present(6)) {
    w.push_back(Word::integer(iter_code));
    w.push_back(Word::address(a.out<KWO_LONG>(6, "iterations", 1)));
  }
  if (a.present(5)) {
    w.push_back(Word::integer(IMSL_REL_ERR));
    w.push_back(Word::address(const_cast<T *>(a.in<T>(5, "relative error", 1))));
  }
  return w;
}

// The words they end with: the preconditioner when this call names one.
template <typename T>
void precond_words(const Iterative &it, std::vector<Word> &w) {
  if (it.precond) {
    w.push_back(Word::integer(IMSL_PRECOND));
    w.push_back(Word::function(iter_cb<T, 1>));
  }
}

// Runs one iterative solve: the size stored, the user functions of this call
// in a callback context, the layer call guarded.
template <typename F>
void run_iterative(const Iterative &it, KWO_LONG *status, const char *name, F &&call) {
  if (mathstat_enter(name)) return;
  // A user function may itself run an iterative solve: the size of this
  // call comes back when the inner one ends, however it ends.
  struct Size {
    int saved = mathstat_iter_size;
    ~Size() { mathstat_iter_size = saved; }
  } outer;
  mathstat_iter_size = static_cast<int>(it.n);
  CallbackContext ctx(it.product, it.precond);
  mathstat_guard(ctx, call);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

}  // namespace

// MATHSTAT_205: conjugate gradients.
void mathstat_205(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_205", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const Iterative it = iterative_setup(a);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *b = a.in<T>(3, "right-hand side", it.n);
    std::vector<Word> w = leading_words<T>(a, it, 9, IMSL_MAX_ITER);
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_JACOBI));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(8, "Jacobi diagonal", it.n))));
    }
    precond_words<T>(it, w);
    run_iterative(it, status, "SP_CG", [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_lin_sol_def_cg(static_cast<int>(it.n), iter_cb<float, 0>, b, {w.data(), w.size()});
      else
        imsl_d_lin_sol_def_cg(static_cast<int>(it.n), iter_cb<double, 0>, b, {w.data(), w.size()});
    });
  });
}

// MATHSTAT_206: restarted GMRES.
void mathstat_206(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_206", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const Iterative it = iterative_setup(a);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *b = a.in<T>(3, "right-hand side", it.n);
    std::vector<Word> w = leading_words<T>(a, it, 10, IMSL_GMRES_MAX_ITER);
    if (a.present(9)) w.push_back(Word::integer(IMSL_HOUSEHOLDER_REORTHOG));
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_MAX_KRYLOV_SUBSPACE_DIM));
      w.push_back(Word::integer(a.integer(8, "Krylov subspace dimension")));
    }
    precond_words<T>(it, w);
    run_iterative(it, status, "SP_GMRES", [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_lin_sol_gen_min_residual(static_cast<int>(it.n), iter_cb<float, 0>, b, {w.data(), w.size()});
      else
        imsl_d_lin_sol_gen_min_residual(static_cast<int>(it.n), iter_cb<double, 0>, b, {w.data(), w.size()});
    });
  });
}

}  // namespace kwo_imsl
