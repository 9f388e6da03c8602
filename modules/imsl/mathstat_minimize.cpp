// Minimisation: MATHSTAT_142 (a function of one variable written in the
// language, with or without its derivative), 143 (a function of n
// variables, with an optional gradient) and 163 (nonlinear least squares,
// with an optional Jacobian and optional bounds).
#include <limits>
#include <vector>

#include "imslx/minimize.h"
#include "imslx/program.h"
#include "mathstat_minimize.h"

namespace kwo_imsl {

// A call with an empty name minimises the function an earlier call named.
KWO_IDENT *mathstat_min_fcn_id = nullptr;
// All three minimisers share this slot, but each uses it only if its own mathstat_set_slot call
// answered true. A derivative left from an earlier call is therefore not applied to a new
// function.
KWO_IDENT *mathstat_min_grad_id = nullptr;

namespace {

using imslx::Word;

// The number which picks the user function: 0 is the objective and 1 the derivative, in the order
// in which MATHSTAT_142 gives them to CallbackContext. The minimiser's callback has no slot for
// user data, so the context is reached through CallbackContext::current.
template <typename T>
T scalar_cb(int which, T x) {
  // If the user function fails, v keeps this NaN and the minimiser gets a defined value.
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

// f(n, x): the user function gets x as an n-element vector and answers one
// value.
template <typename T>
T fminv_cb(int n, T *x) {
  T v = std::numeric_limits<T>::quiet_NaN();
  // Here v itself is the output buffer of the call, so a failed call could have left something in
  // it. It is therefore set back to NaN and not just initialised.
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(0, kwo_type_of<T>(), x, n, &v, 1); }))
    v = std::numeric_limits<T>::quiet_NaN();
  return v;
}
// grad(n, x, g): exactly n values.
template <typename T>
void fminv_grad_cb(int n, T *x, T *g) {
  // On failure the whole gradient becomes NaN, so the minimiser cannot mix new components with old
  // ones.
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(1, kwo_type_of<T>(), x, n, g, n); }))
    for (int i = 0; i < n; ++i) g[i] = std::numeric_limits<T>::quiet_NaN();
}

// f(m, n, x, fx) and jac(m, n, x, fjac): the user function gets m as a
// LONG64 and x, and answers exactly m (m times n) values.
template <typename T>
void nlinlsq_cb(int m, int n, T *x, T *f) {
  // The residual vector has m values, one per function, and not n. All of them become NaN on
  // failure.
  if (!CallbackContext::current->error.run(
          [&] { mathstat_call_count_vector(0, kwo_type_of<T>(), m, x, n, f, m); }))
    for (int i = 0; i < m; ++i) f[i] = std::numeric_limits<T>::quiet_NaN();
}
template <typename T>
void nlinlsq_jac_cb(int m, int n, T *x, T *fjac) {
  // The product is formed in KWO_MEMINT, the type the count of expected values and the loop use: m
  // = 10 and n = 3 ask for 30 values.
  const KWO_MEMINT mn = static_cast<KWO_MEMINT>(m) * n;
  if (!CallbackContext::current->error.run(
          [&] { mathstat_call_count_vector(1, kwo_type_of<T>(), m, x, n, fjac, mn); }))
    for (KWO_MEMINT i = 0; i < mn; ++i) fjac[i] = std::numeric_limits<T>::quiet_NaN();
}

}  // namespace

KWO_IDENT *mathstat_min_objective(Args &a, int i) {
  // The answer of mathstat_set_slot is ignored on purpose: what counts is whether the slot holds a
  // function afterwards, whether from this call or an earlier one. Only an empty slot is refused.
  mathstat_set_slot(a, i, &mathstat_min_fcn_id);
  if (!mathstat_min_fcn_id) a.refuse(i, "function name", "names no user function, and no earlier call named one");
  return mathstat_min_fcn_id;
}

void mathstat_142(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_142", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_min_objective(a, 2);
  // This flag decides everything that follows: which arguments are read, which options are sent
  // and which minimiser runs.
  const bool deriv = mathstat_set_slot(a, 5, &mathstat_min_grad_id);
  auto run = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T lo = a.scalar<T>(3, "first value parameter"), hi = a.scalar<T>(4, "second value parameter");
    const double guess = a.scalar<T>(13, "guess");
    const KWO_LONG max_fcn = a.integer(10, "maximum evaluations");
    T *result = a.out<T>(14, "result", 1);
    // Each key is followed by its value, and the guess is common to both variants. The reals go in
    // as doubles even when T is float.
    std::vector<Word> w{Word::integer(IMSL_MIN_XGUESS), Word::real(guess)};
    T *fvalue = nullptr, *gvalue = nullptr;
    // The two variants stop on different criteria. With a derivative, the relative error and
    // gradient tolerance are read and the final function and derivative values are returned;
    // without one, the step and absolute error are read. Arguments of the variant not chosen are
    // not fetched.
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
    // The context must outlive the guarded call, since the callbacks look up the user functions
    // through it. Without a derivative the second entry is null, and fmin_grad_cb is not passed to
    // the minimiser.
    CallbackContext ctx(mathstat_min_fcn_id, deriv ? mathstat_min_grad_id : nullptr);
    // Starting at zero gives the result a defined value even if the guarded call ends before x is
    // assigned.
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

void mathstat_143(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_143", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = mathstat_min_objective(a, 2);
  const KWO_LONG n = a.integer(3, "number of variables");
  // The upper limit matters as well as the lower one, because n is cast to int for the minimiser.
  if (n < 1 || n > std::numeric_limits<int>::max()) a.refuse(3, "number of variables", "must be positive");
  const bool gradient = mathstat_set_slot(a, 4, &mathstat_min_grad_id);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *out = a.out<T>(18, "result", n);
    // The minimiser writes its solution directly into the caller's array, so there is no copy step
    // after the call.
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(out)};
    // Each row gives an argument position, the option key, the number of elements and the name of
    // the argument. The guess and the x scale have one element per variable; the other reals are
    // single values.
    const ArgOption arrays[] = {{15, IMSL_MIN_XGUESS, n, "guess"},
                                {16, IMSL_XSCALE, n, "x scale"},
                                {9, IMSL_GRAD_TOL_ADR, 1, "gradient tolerance"},
                                {12, IMSL_STEP_TOL_ADR, 1, "step tolerance"},
                                {14, IMSL_REL_FCN_TOL_ADR, 1, "relative function tolerance"},
                                {13, IMSL_MAX_STEP_ADR, 1, "maximum step"},
                                {11, IMSL_FSCALE_ADR, 1, "function scale"}};
    mathstat_add_options<T>(a, w, 'i', arrays);
    const ArgOption ints[] = {{8, IMSL_GOOD_DIGIT, 1, "good digits"},
                              {6, IMSL_MIN_MAX_ITN, 1, "maximum iterations"},
                              {7, IMSL_MAX_GRAD, 1, "maximum gradient evaluations"},
                              {5, IMSL_MAX_FCN, 1, "maximum evaluations"},
                              {10, IMSL_INIT_HESSIAN, 1, "initial Hessian"}};
    mathstat_add_options<T>(a, w, 'n', ints);
    if (a.present(17)) {
      w.push_back(Word::integer(IMSL_FVALUE));
      w.push_back(Word::address(a.out<T>(17, "function value", 1)));
    }
    // The gradient travels as an option, not as a parameter. The wrapper must be instantiated for
    // the same T as the minimiser, because Word::function does not show a wrong type at the call
    // below.
    if (gradient) {
      w.push_back(Word::integer(IMSL_GRAD));
      w.push_back(Word::function(&fminv_grad_cb<T>));
    }
    if (mathstat_enter("FMINV")) return;
    // The order is fixed by the callbacks: fminv_cb calls function 0 and fminv_grad_cb function 1.
    CallbackContext ctx(fn, gradient ? mathstat_min_grad_id : nullptr);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_min_uncon_multivar(fminv_cb<float>, static_cast<int>(n), {w.data(), w.size()});
      else
        imsl_d_min_uncon_multivar(fminv_cb<double>, static_cast<int>(n), {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_163(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_163", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = mathstat_min_objective(a, 2);
  const KWO_LONG m = a.integer(3, "number of functions"), n = a.integer(4, "number of variables");
  if (m < 1 || m > std::numeric_limits<int>::max()) a.refuse(3, "number of functions", "must be positive");
  // Dividing by m bounds the product, so m * n fits in an int: with m = 1000, n may be at most
  // 2147483. The line above must come first, as it rules out m = 0 as a divisor.
  if (n < 1 || n > std::numeric_limits<int>::max() / m) a.refuse(4, "number of variables", "must be positive");
  const bool bounded = a.present(25);
  // Bounds come as a pair or not at all. The refusal names the missing one: with only argument 25
  // given, it points at argument 26, the upper bounds.
  if (bounded != a.present(26))
    a.refuse(bounded ? 26 : 25, bounded ? "upper bounds" : "lower bounds", "must be given with the other bounds");
  const bool jacobian = mathstat_set_slot(a, 5, &mathstat_min_grad_id);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *xlb = bounded ? a.in<T>(25, "lower bounds", n) : nullptr;
    const T *xub = bounded ? a.in<T>(26, "upper bounds", n) : nullptr;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(a.out<T>(27, "result", n))};
    // The function scale has m elements, one per function, while the guess and the x scale have n.
    const ArgOption reals[] = {{16, IMSL_PROG_XGUESS, n, "guess"},
                               {20, IMSL_PROG_XSCALE, n, "x scale"},
                               {19, IMSL_LSQ_FSCALE, m, "function scale"},
                               {13, IMSL_LSQ_STEP_TOL_ADR, 1, "step tolerance"},
                               {15, IMSL_LSQ_REL_FCN_TOL_ADR, 1, "relative function tolerance"},
                               {12, IMSL_LSQ_GRAD_TOL_ADR, 1, "gradient tolerance"},
                               {14, IMSL_LSQ_MAX_STEP_ADR, 1, "maximum step"},
                               {11, IMSL_ABS_FCN_TOL_ADR, 1, "absolute function tolerance"},
                               {18, IMSL_INIT_TRUST_REGION_ADR, 1, "trust region"},
                               {17, IMSL_TOLERANCE_ADR, 1, "tolerance"}};
    mathstat_add_options<T>(a, w, 'i', reals);
    const ArgOption ints[] = {{9, IMSL_LSQ_GOOD_DIGIT, 1, "good digits"},
                              {8, IMSL_LSQ_MAX_ITN, 1, "maximum iterations"},
                              {10, IMSL_MAX_JACOBIAN, 1, "maximum Jacobian evaluations"},
                              {7, IMSL_PROG_MAX_FCN, 1, "maximum evaluations"}};
    mathstat_add_options<T>(a, w, 'n', ints);
    if (a.present(6)) w.push_back(Word::integer(IMSL_INTERN_SCALE));
    // The output sizes follow the problem: with m = 10 and n = 3 the inverse of J'J has 9
    // elements, the residuals 10 and the Jacobian further down 30.
    const ArgOption outs[] = {{23, IMSL_JTJ_INVERSE_USER, static_cast<KWO_MEMINT>(n) * n, "inverse of J'J"},
                              {22, IMSL_FVEC_USER, m, "residuals"}};
    mathstat_add_options<T>(a, w, 'o', outs);
    // The rank needs a call of its own because it is a KWO_LONG, while the other outputs have the
    // working precision T.
    const ArgOption rank[] = {{24, IMSL_RANK, 1, "rank"}};
    mathstat_add_options<KWO_LONG>(a, w, 'o', rank);
    const ArgOption jac_out[] = {{21, IMSL_FJAC_USER, static_cast<KWO_MEMINT>(m) * n, "Jacobian"}};
    mathstat_add_options<T>(a, w, 'o', jac_out);
    if (jacobian) {
      w.push_back(Word::integer(IMSL_JACOBIAN));
      w.push_back(Word::function(&nlinlsq_jac_cb<T>));
    }
    if (mathstat_enter("NLINLSQ")) return;
    CallbackContext ctx(fn, jacobian ? mathstat_min_grad_id : nullptr);
    const imslx::OptionList list{w.data(), w.size()};
    const int im = static_cast<int>(m), in = static_cast<int>(n);
    mathstat_guard(ctx, [&] {
      // The bounded solver takes the two bound arrays as parameters, and these are null unless
      // both were given, so it may be chosen only when bounded is true. Both solvers get the same
      // callback and option list.
      if constexpr (std::is_same_v<T, float>) {
        if (bounded) imsl_f_bounded_least_squares(nlinlsq_cb<float>, im, in, 0, xlb, xub, list);
        else imsl_f_nonlin_least_squares(nlinlsq_cb<float>, im, in, list);
      } else {
        if (bounded) imsl_d_bounded_least_squares(nlinlsq_cb<double>, im, in, 0, xlb, xub, list);
        else imsl_d_nonlin_least_squares(nlinlsq_cb<double>, im, in, list);
      }
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
