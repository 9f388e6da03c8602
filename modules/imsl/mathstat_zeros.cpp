// Zeros of functions, polynomials and systems: MATHSTAT_196 (a function of
// one variable written in the language), 197 (a polynomial) and 198 (a
// system, with an optional Jacobian written in the language).
#include <cmath>
#include <limits>
#include <vector>

#include "imslx/zeros.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;

// The user functions the procedures name: kept from call to call, so a
// call with an empty name calls the function the previous call named.
KWO_IDENT *mathstat_zero_fcn_id = nullptr;
// Used by mathstat_198 alone, while the function slot above is shared: a function named in
// mathstat_196 is the one mathstat_198 calls when its own name is empty, and the other way round.
KWO_IDENT *mathstat_zero_jac_id = nullptr;

template <typename T>
T zerofcn_cb(T x) {
  // The value returned if the user function fails before the assignment below, so the solver gets
  // a defined number back.
  T v = std::numeric_limits<T>::quiet_NaN();
  CallbackContext::current->error.run(
      [&] { v = static_cast<T>(mathstat_call_scalar(0, kwo_type_of<T>(), &x)); });
  return v;
}

// The index picks the function in the order the CallbackContext was given them: 0 for the system,
// 1 for the Jacobian. After a failure the whole output becomes NaN, including elements already
// filled in.
template <typename T>
void vector_cb(int which, int n, T *x, T *out, KWO_MEMINT n_out) {
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(which, kwo_type_of<T>(), x, n, out, n_out); }))
    for (KWO_MEMINT i = 0; i < n_out; ++i) out[i] = std::numeric_limits<T>::quiet_NaN();
}
template <typename T>
void zerosys_cb(int n, T *x, T *fx) {
  vector_cb(0, n, x, fx, n);
}
// The Jacobian has n * n elements, 9 for three equations. The cast comes before the multiplication
// so that the product is formed in KWO_MEMINT and not in int.
template <typename T>
void zerosys_jac_cb(int n, T *x, T *fjac) {
  vector_cb(1, n, x, fjac, static_cast<KWO_MEMINT>(n) * n);
}

// The user function a call runs: refused when no call has named one yet.
KWO_IDENT *named_function(Args &a, int i, KWO_IDENT **slot) {
  // The slot is set before it is tested, so a name given in this very call counts. Only an empty
  // name with nothing kept from earlier is refused.
  mathstat_set_slot(a, i, slot);
  if (!*slot) a.refuse(i, "function name", "names no user function, and no earlier call named one");
  return *slot;
}

}  // namespace

// Gathers the options, then runs the solver under a CallbackContext, through which zerofcn_cb
// reaches the user function.
void mathstat_196(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_196", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = named_function(a, 2, &mathstat_zero_fcn_id);
  const bool given_roots = a.present(3);
  // One zero is sought when argument 3 is absent. The count also sizes the zeros, the guesses and
  // the iteration counts, so it is checked before any of those arrays is requested.
  const KWO_LONG nroots = given_roots ? a.integer(3, "number of zeros") : 1;
  if (nroots < 1) a.refuse(3, "number of zeros", "must be positive");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    std::vector<Word> w;
    T *out = a.out<T>(11, "zeros", nroots);
    w.push_back(Word::integer(IMSL_RETURN_USER));
    w.push_back(Word::address(out));
    if (given_roots) {
      w.push_back(Word::integer(IMSL_NUM_ROOTS));
      w.push_back(Word::integer(nroots));
    }
    // The four options that take the address of a single real differ only in position, code and
    // role, so one loop over a table handles them.
    struct RealOption {
      int pos, code;
      const char *role;
    };
    const RealOption reals[] = {{7, IMSL_ERR_REL_ADR, "relative error"},
                                {6, IMSL_ERR_ABS_ADR, "absolute error"},
                                {8, IMSL_EPS_ADR, "multiple-zero distance"},
                                {5, IMSL_ETA_ADR, "multiple-zero spread"}};
    for (const RealOption &r : reals)
      if (a.present(r.pos)) {
        w.push_back(Word::integer(r.code));
        // Word::address takes a pointer to non-const, hence the cast on what is an input argument.
        w.push_back(Word::address(const_cast<T *>(a.in<T>(r.pos, r.role, 1))));
      }
    if (a.present(4)) {
      w.push_back(Word::integer(IMSL_MAX_ITN));
      w.push_back(Word::integer(a.integer(4, "iterations")));
    }
    if (a.present(9)) {
      w.push_back(Word::integer(IMSL_XGUESS));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(9, "guesses", nroots))));
    }
    if (a.present(10)) {
      w.push_back(Word::integer(IMSL_INFO));
      w.push_back(Word::address(a.out<KWO_LONG>(10, "iteration counts", nroots)));
    }
    if (mathstat_enter("ZEROFCN")) return;
    // The context must exist before the solver runs, since the callback reads it, and it must
    // outlive mathstat_guard, which is given it along with the solver call.
    CallbackContext ctx(fn);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_zeros_fcn(zerofcn_cb<float>, {w.data(), w.size()});
      else
        imsl_d_zeros_fcn(zerofcn_cb<double>, {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// No user function is involved, so there is no CallbackContext; mathstat_run takes the place of
// the explicit mathstat_leave of the other two procedures.
void mathstat_197(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_197", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG ncoef = a.count_of(3, "number of coefficients");
  // A polynomial with four coefficients has degree 3 and three zeros. One coefficient, or none,
  // gives a zero count of 0 and never a negative length.
  const KWO_MEMINT nzeros = ncoef > 1 ? ncoef - 1 : 0;
  // Two tags are needed because the zeros are complex even when the coefficients are real. The
  // result is false when mathstat_enter ends the call early and true once the layer has run.
  auto run = [&](auto *tag, auto *ctag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using C = std::remove_pointer_t<decltype(ctag)>;
    const T *coef = a.in<T>(2, "coefficients", ncoef);
    C *out = a.out<C>(6, "zeros", nzeros);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(out)};
    // Jenkins-Traub is the default: it is left out only when argument 5 is present and argument 4
    // is not. With both present it is still chosen.
    if (!(a.present(5) && !a.present(4))) w.push_back(Word::integer(IMSL_JENKINS_TRAUB));
    if (mathstat_enter("ZEROPOLY")) return false;
    const imslx::OptionList list{w.data(), w.size()};
    const int ndeg = static_cast<int>(ncoef - 1);
    if constexpr (std::is_same_v<T, float>) imsl_f_zeros_poly(ndeg, coef, list);
    else if constexpr (std::is_same_v<T, double>) imsl_d_zeros_poly(ndeg, coef, list);
    else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_zeros_poly(ndeg, coef, list);
    else imsl_z_zeros_poly(ndeg, coef, list);
    return true;
  };
  using cf = std::complex<float>;
  using cd = std::complex<double>;
  mathstat_run("ZEROPOLY", HALF_MATH, status, [&] {
    // Real types pair with the complex type of the same precision and complex types pair with
    // themselves. A type code outside these four runs nothing and answers false.
    switch (code) {
      case TYP_FLOAT: return run(static_cast<float *>(nullptr), static_cast<cf *>(nullptr));
      case TYP_DOUBLE: return run(static_cast<double *>(nullptr), static_cast<cd *>(nullptr));
      case TYP_COMPLEX: return run(static_cast<cf *>(nullptr), static_cast<cf *>(nullptr));
      case TYP_DCOMPLEX: return run(static_cast<cd *>(nullptr), static_cast<cd *>(nullptr));
      default: return false;
    }
  });
}

// Follows the same path as mathstat_196, with vector callbacks: zerosys_cb returns n values for n
// unknowns, so n sizes the guess as well as the solution.
void mathstat_198(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_198", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = named_function(a, 2, &mathstat_zero_fcn_id);
  const KWO_LONG n = a.integer(3, "number of equations");
  if (n < 1) a.refuse(3, "number of equations", "must be positive");
  // The answer of mathstat_set_slot, and not the content of the slot, decides whether this call
  // uses a Jacobian.
  const bool jacobian = mathstat_set_slot(a, 4, &mathstat_zero_jac_id);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *out = a.out<T>(9, "solution", n);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(out)};
    if (a.present(6)) {
      w.push_back(Word::integer(IMSL_ERR_REL_ADR));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(6, "relative error", 1))));
    }
    if (a.present(5)) {
      w.push_back(Word::integer(IMSL_MAX_ITN));
      w.push_back(Word::integer(a.integer(5, "iterations")));
    }
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_XGUESS));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "guess", n))));
    }
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_FNORM));
      w.push_back(Word::address(a.out<T>(8, "function norm", 1)));
    }
    if (jacobian) {
      w.push_back(Word::integer(IMSL_JACOBIAN));
      // The callback is instantiated for T, so its element type matches that of the solver chosen
      // below.
      w.push_back(Word::function(&zerosys_jac_cb<T>));
    }
    if (mathstat_enter("ZEROSYS")) return;
    // Without a Jacobian the second place is null, even if the slot still holds a function named
    // in an earlier call.
    CallbackContext ctx(fn, jacobian ? mathstat_zero_jac_id : nullptr);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_zeros_sys_eqn(zerosys_cb<float>, static_cast<int>(n), {w.data(), w.size()});
      else
        imsl_d_zeros_sys_eqn(zerosys_cb<double>, static_cast<int>(n), {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
