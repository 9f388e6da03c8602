// Programming: MATHSTAT_154 (linear programs), 178 (quadratic programs), 218
// (a function written in the language minimised under linear constraints)
// and 501 (general nonlinear programs whose objective and constraints are a
// procedure written in the language).
#include <limits>
#include <vector>

#include "imslx/program.h"
#include "mathstat_minimize.h"

namespace kwo_imsl {

namespace {

using imslx::Word;

// Whole-number arguments that size arrays: at least `least`, and small
// enough for the layer's int counts.
int size_arg(Args &a, int i, const char *role, KWO_LONG least) {
  // The bound also selects the message: with least = 1 a value of 0 is refused as not positive,
  // with least = 0 a value of -1 is refused as negative.
  const KWO_LONG v = a.integer(i, role);
  if (v < least) a.refuse(i, role, least > 0 ? "must be positive" : "must not be negative");
  return static_cast<int>(v);
}

// The number of equality constraints (argument i), at most the m constraints.
int equalities(Args &a, int i, int m) {
  // With m = 3 the values 0 to 3 pass. With m = 0 only 0 does, so a problem without constraints
  // cannot claim equalities.
  const int e = size_arg(a, i, "number of equality constraints", 0);
  if (e > m) a.refuse(i, "number of equality constraints", "must not exceed the number of constraints");
  return e;
}

// r x c, refused when it would not fit the layer's counts.
KWO_MEMINT product(Args &a, int i, const char *role, KWO_MEMINT r, KWO_MEMINT c) {
  // Dividing the limit instead of multiplying first keeps the test itself from overflowing, and c
  // = 0 is let through before the division. For r = c = 50000 the limit 2147483647 / 50000 is
  // 42949, so the product is refused.
  if (c != 0 && r > std::numeric_limits<int>::max() / c) a.refuse(i, role, "is too large");
  return r * c;
}

// Appends an option that takes one value: the code word, then the value right after it. The two
// must stay adjacent, because nothing else in the list ties a value to its option.
void add(std::vector<Word> &w, int code, Word value) {
  w.push_back(Word::integer(code));
  w.push_back(value);
}

// ---- Callback adapters ----

template <typename T>
void mincongen_cb(int n, T *x, T *value) {
  // The layer's callback has no context parameter, so the user function is reached through
  // CallbackContext::current, which must be set for as long as the solver runs. Slot 0 is the
  // objective: n values in, one out. When the run reports failure, NaN is stored so that the
  // solver does not read an unset value.
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(0, kwo_type_of<T>(), x, n, value, 1); }))
    *value = std::numeric_limits<T>::quiet_NaN();
}
template <typename T>
void mincongen_grad_cb(int n, T *x, T *g) {
  // Slot 1 is the gradient, with n values in and n out. After a failure all n entries are
  // overwritten, so no partly filled gradient reaches the solver.
  if (!CallbackContext::current->error.run([&] { mathstat_call_vector(1, kwo_type_of<T>(), x, n, g, n); }))
    for (int i = 0; i < n; ++i) g[i] = std::numeric_limits<T>::quiet_NaN();
}
template <typename T>
void cnlp_cb(int n, T *x, int which, T *value, int *flag) {
  // which is handed on unchanged, so one user procedure answers for the objective and the
  // constraints alike. A failed call yields both a NaN value and a flag of 1.
  if (!CallbackContext::current->error.run(
          [&] { mathstat_call_nlp(0, kwo_type_of<T>(), x, n, which, value, flag); })) {
    *value = std::numeric_limits<T>::quiet_NaN();
    *flag = 1;
  }
}
template <typename T>
void cnlp_grad_cb(int n, T *x, int which, T *g) {
  // A gradient request has no flag to give back, hence the null pointer; NaN in g is the only sign
  // of failure.
  if (!CallbackContext::current->error.run(
          [&] { mathstat_call_nlp(1, kwo_type_of<T>(), x, n, which, g, nullptr); }))
    for (int i = 0; i < n; ++i) g[i] = std::numeric_limits<T>::quiet_NaN();
}

}  // namespace

void mathstat_154(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_154", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // A linear program needs at least one constraint and one variable, so both lower limits are 1
  // here, unlike the other procedures of this group, which accept m = 0.
  const int m = size_arg(a, 5, "number of constraints", 1), n = size_arg(a, 6, "number of variables", 1);
  // The size is checked before the typed part, so the matrix is read with a length already known
  // to fit an int.
  const KWO_MEMINT mn = product(a, 2, "constraint matrix", m, n);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *A = a.in<T>(2, "constraint matrix", mn), *b = a.in<T>(3, "right-hand sides", m),
            *c = a.in<T>(4, "objective coefficients", n);
    std::vector<Word> w;
    // The solution is written straight into the caller's result argument, which is why the return
    // value of the solver is ignored below.
    add(w, IMSL_RETURN_USER, Word::address(a.out<T>(14, "result", n)));
    // Optional arguments add their option only when given, leaving the layer's default otherwise.
    // This one is passed by value, while the arrays and outputs below go by address.
    if (a.present(10)) add(w, IMSL_LP_MAX_ITN, Word::integer(a.integer(10, "maximum iterations")));
    // Constraint types, upper limits and dual values are per constraint and have m elements; the
    // bounds on the variables have n.
    if (a.present(7)) add(w, IMSL_CONSTR_TYPE, Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(7, "constraint types", m))));
    if (a.present(9)) add(w, IMSL_UPPER_LIMIT, Word::address(const_cast<T *>(a.in<T>(9, "upper limits", m))));
    if (a.present(12)) add(w, IMSL_LOWER_BOUND, Word::address(const_cast<T *>(a.in<T>(12, "lower bounds", n))));
    if (a.present(13)) add(w, IMSL_UPPER_BOUND, Word::address(const_cast<T *>(a.in<T>(13, "upper bounds", n))));
    if (a.present(8)) add(w, IMSL_DUAL, Word::address(a.out<T>(8, "dual values", m)));
    if (a.present(11)) add(w, IMSL_OBJ, Word::address(a.out<T>(11, "optimal value", 1)));
    // Every argument is read and checked above this line. A new option belongs there too, since w
    // must be complete before its data pointer is taken.
    if (mathstat_enter("LINPROG")) return;
    if constexpr (std::is_same_v<T, float>)
      imsl_f_lin_prog(m, n, A, b, c, {w.data(), w.size()});
    else
      imsl_d_lin_prog(m, n, A, b, c, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_178(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_178", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // m may be 0 here: mn is then 0, and the constraint matrix and right-hand sides are read with
  // length 0.
  const int m = size_arg(a, 6, "number of constraints", 0), n = size_arg(a, 7, "number of variables", 1);
  const int meq = equalities(a, 11, m);
  // The Hessian is n x n and gets its own check, because n * n can exceed the limit when m * n
  // does not.
  const KWO_MEMINT mn = product(a, 2, "constraint matrix", m, n), nn = product(a, 5, "Hessian", n, n);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *A = a.in<T>(2, "constraint matrix", mn), *b = a.in<T>(3, "right-hand sides", m),
            *g = a.in<T>(4, "linear coefficients", n), *h = a.in<T>(5, "Hessian", nn);
    std::vector<Word> w;
    add(w, IMSL_RETURN_USER, Word::address(a.out<T>(12, "result", n)));
    // The diagonal addition is an output of the solver, like the dual values and the optimum; no
    // option here changes how the problem is solved.
    if (a.present(10)) add(w, IMSL_ADD_TO_DIAG_H, Word::address(a.out<T>(10, "diagonal addition", 1)));
    if (a.present(9)) add(w, IMSL_DUAL, Word::address(a.out<T>(9, "dual values", m)));
    if (a.present(8)) add(w, IMSL_OBJ, Word::address(a.out<T>(8, "optimal value", 1)));
    if (mathstat_enter("QUADPROG")) return;
    // The required arrays go as plain parameters, with the equality count right after the sizes;
    // only results travel in the option list.
    if constexpr (std::is_same_v<T, float>)
      imsl_f_quadratic_prog(m, n, meq, A, b, g, h, {w.data(), w.size()});
    else
      imsl_d_quadratic_prog(m, n, meq, A, b, g, h, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_218(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_218", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = mathstat_min_objective(a, 2);
  const int nvar = size_arg(a, 3, "number of variables", 1), ncon = size_arg(a, 4, "number of constraints", 0);
  const int neq = equalities(a, 12, ncon);
  const KWO_MEMINT mn = product(a, 5, "constraint matrix", ncon, nvar);
  // Room for one entry per constraint plus a lower and an upper bound per variable: ncon = 2 and
  // nvar = 3 give 2 + 2 * 3 = 8. The active set and the multipliers share this length.
  const KWO_MEMINT n_active = static_cast<KWO_MEMINT>(ncon) + 2 * static_cast<KWO_MEMINT>(nvar);
  // The result says whether this call uses a gradient. It controls both the IMSL_GRADIENT option
  // and slot 1 of the context, and the two must agree.
  const bool gradient = mathstat_set_slot(a, 11, &mathstat_min_grad_id);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Both bound arrays are read without a presence test, in contrast to the optional guess below.
    const T *A = a.in<T>(5, "constraint matrix", mn), *b = a.in<T>(6, "right-hand sides", ncon),
            *xlb = a.in<T>(7, "lower bounds", nvar), *xub = a.in<T>(8, "upper bounds", nvar);
    std::vector<Word> w;
    add(w, IMSL_RETURN_USER, Word::address(a.out<T>(18, "result", nvar)));
    if (a.present(9)) add(w, IMSL_PROG_XGUESS, Word::address(const_cast<T *>(a.in<T>(9, "guess", nvar))));
    if (a.present(17)) add(w, IMSL_PROG_MAX_FCN, Word::integer(a.integer(17, "maximum evaluations")));
    if (a.present(10)) add(w, IMSL_TOLERANCE_ADR, Word::address(const_cast<T *>(a.in<T>(10, "tolerance", 1))));
    if (a.present(14))
      add(w, IMSL_ACTIVE_CONSTRAINTS_USER, Word::address(a.out<KWO_LONG>(14, "active constraints", n_active)));
    if (a.present(15))
      add(w, IMSL_NUMBER_ACTIVE_CONSTRAINTS, Word::address(a.out<KWO_LONG>(15, "number of active constraints", 1)));
    if (a.present(16))
      add(w, IMSL_LAGRANGE_MULTIPLIERS_USER, Word::address(a.out<T>(16, "Lagrange multipliers", n_active)));
    if (a.present(13)) add(w, IMSL_OBJ, Word::address(a.out<T>(13, "optimal value", 1)));
    // The callback is instantiated for the same T as the solver called below, so the array types
    // on both sides match.
    if (gradient) add(w, IMSL_GRADIENT, Word::function(&mincongen_grad_cb<T>));
    if (mathstat_enter("MINCONGEN")) return;
    // The context must outlive the solver call, since the callbacks look it up while the solver
    // runs. Slot 1 stays null without a gradient, and the layer is then not given the callback
    // that would use it.
    CallbackContext ctx(fn, gradient ? mathstat_min_grad_id : nullptr);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsl_f_min_con_gen_lin(mincongen_cb<float>, nvar, ncon, neq, A, b, xlb, xub, {w.data(), w.size()});
      else
        imsl_d_min_con_gen_lin(mincongen_cb<double>, nvar, ncon, neq, A, b, xlb, xub, {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_501(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_501", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  KWO_IDENT *fn = mathstat_min_objective(a, 2);
  const int m = size_arg(a, 3, "number of constraints", 0), n = size_arg(a, 4, "number of variables", 1);
  const int meq = equalities(a, 19, m);
  // The bound type is passed to the layer without a range check here.
  const int ibtype = static_cast<int>(a.integer(18, "bound type"));
  const bool gradient = mathstat_set_slot(a, 17, &mathstat_min_grad_id);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *xlb = a.in<T>(21, "lower bounds", n), *xub = a.in<T>(22, "upper bounds", n);
    std::vector<Word> w;
    add(w, IMSL_RETURN_USER, Word::address(a.out<T>(23, "result", n)));
    // Each row holds the argument number, the option code, the element count and the role. The
    // guess and the scale have one element per variable, the rows of the other tables a single
    // one.
    const ArgOption before[] = {{6, IMSL_PROG_XGUESS, n, "guess"}, {7, IMSL_PROG_XSCALE, n, "x scale"}};
    const ArgOption difftype[] = {{8, IMSL_DIFFTYPE, 1, "difference type"}};
    const ArgOption after[] = {{9, IMSL_EPSDIF_ADR, 1, "difference step"}, {10, IMSL_EPSFCN_ADR, 1, "function accuracy"},
                               {11, IMSL_TAUBND_ADR, 1, "bound crossing"},  {12, IMSL_DEL0_ADR, 1, "del0"},
                               {13, IMSL_SMALLW_ADR, 1, "smallw"},          {14, IMSL_DELMIN_ADR, 1, "delmin"},
                               {15, IMSL_SCFMAX_ADR, 1, "scfmax"},          {16, IMSL_TAU0_ADR, 1, "tau0"}};
    const ArgOption itmax[] = {{5, IMSL_NLP_ITMAX, 1, "maximum iterations"}};
    // The options are spread over four tables because the letter applies to a whole call: 'n' for
    // the difference type and the iteration limit, 'i' for the rest. The words follow the order of
    // the calls.
    mathstat_add_options<T>(a, w, 'i', before);
    mathstat_add_options<T>(a, w, 'n', difftype);
    mathstat_add_options<T>(a, w, 'i', after);
    mathstat_add_options<T>(a, w, 'n', itmax);
    if (a.present(20)) add(w, IMSL_OBJ, Word::address(a.out<T>(20, "optimal value", 1)));
    if (gradient) add(w, IMSL_GRADIENT, Word::function(&cnlp_grad_cb<T>));
    if (mathstat_enter("CONSTRAINED_NLP")) return;
    // As in the linearly constrained case, slot 0 is the user's procedure and slot 1 its gradient
    // or null, matching the numbers cnlp_cb and cnlp_grad_cb pass.
    CallbackContext ctx(fn, gradient ? mathstat_min_grad_id : nullptr);
    mathstat_guard(ctx, [&] {
      // Only the callback and the solver differ between the precisions; cnlp_cb is named with its
      // type so that each branch takes the matching instantiation.
      if constexpr (std::is_same_v<T, float>)
        imsl_f_constrained_nlp(cnlp_cb<float>, m, meq, n, ibtype, xlb, xub, {w.data(), w.size()});
      else
        imsl_d_constrained_nlp(cnlp_cb<double>, m, meq, n, ibtype, xlb, xub, {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
