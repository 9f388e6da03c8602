// Minimisation: MATHSTAT_142 (a function of one variable written in the
// language, with or without its derivative).
#include <limits>
#include <vector>

#include "imslx/minimize.h"
#include "mathstat.h"

namespace kwo_imsl {

// The objective and its derivative named by the minimisation and
// programming procedures: kept from call to call, so a call with an empty
// name minimises the function an earlier call named.
KWO_IDENT *mathstat_min_fcn_id = nullptr;
KWO_IDENT *mathstat_min_grad_id = nullptr;

namespace {

using imslx::Word;

template <typename T>
T scalar_cb(int which, T x) {
  T v = std::numeric_limits<T>::quiet_NaN();
  CallbackContext::current->error.run(
      [&] { v = static_cast<T>(mathstat_call_scalar(which, kwo_type_of<T>(), &x)); });
  return v;
}
template <typename T>
T fmin_cb(T x) {
  return scalar_cb<T>(0, x);
}
template <typename T>
T fmin_grad_cb(T x) {
  return scalar_cb<T>(1, x);
}

}  // namespace

void mathstat_142(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_142", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_set_slot(a, 2, &mathstat_min_fcn_id);
  if (!mathstat_min_fcn_id) a.refuse(2, "function name", "names no user function, and no earlier call named one");
  const bool deriv = mathstat_set_slot(a, 5, &mathstat_min_grad_id);
  auto run = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T lo = a.scalar<T>(3, "first value parameter"), hi = a.scalar<T>(4, "second value parameter");
    const double guess = a.scalar<T>(13, "guess");
    const KWO_LONG max_fcn = a.integer(10, "maximum evaluations");
    T *result = a.out<T>(14, "result", 1);
    std::vector<Word> w{Word::integer(IMSL_MIN_XGUESS), Word::real(guess)};
    T *fvalue = nullptr, *gvalue = nullptr;
    if (deriv) {
      const double err_rel = a.scalar<T>(7, "relative error"), grad_tol = a.scalar<T>(12, "gradient tolerance");
      fvalue = a.out<T>(8, "function value", 1);
      gvalue = a.out<T>(9, "derivative value", 1);
      w.insert(w.end(), {Word::integer(IMSL_ERR_REL), Word::real(err_rel), Word::integer(IMSL_GRAD_TOL),
                         Word::real(grad_tol), Word::integer(IMSL_MAX_FCN), Word::integer(max_fcn),
                         Word::integer(IMSL_FVALUE), Word::address(fvalue), Word::integer(IMSL_GVALUE),
                         Word::address(gvalue)});
    } else {
      const double step = a.scalar<T>(6, "step"), err_abs = a.scalar<T>(11, "absolute error");
      w.insert(w.end(), {Word::integer(IMSL_STEP), Word::real(step), Word::integer(IMSL_ERR_ABS),
                         Word::real(err_abs), Word::integer(IMSL_MAX_FCN), Word::integer(max_fcn)});
    }
    if (mathstat_enter("FMIN")) return;
    CallbackContext ctx(mathstat_min_fcn_id, deriv ? mathstat_min_grad_id : nullptr);
    T x{};
    const imslx::OptionList list{w.data(), w.size()};
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        x = deriv ? imsl_f_min_uncon_deriv(fmin_cb<float>, fmin_grad_cb<float>, lo, hi, list)
                  : imsl_f_min_uncon(fmin_cb<float>, lo, hi, list);
      else
        x = deriv ? imsl_d_min_uncon_deriv(fmin_cb<double>, fmin_grad_cb<double>, lo, hi, list)
                  : imsl_d_min_uncon(fmin_cb<double>, lo, hi, list);
    });
    *result = x;
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  };
  // FLOAT chooses single precision, every other code double.
  if (code == TYP_FLOAT) run(static_cast<float *>(nullptr));
  else run(static_cast<double *>(nullptr));
}

}  // namespace kwo_imsl
