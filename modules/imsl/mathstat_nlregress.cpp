// Regression fits: MATHSTAT_279 ("LNORMREGRESS", least absolute values,
// least p-th powers or least maximum value) and nonlinear fits of a model
// written in the language, MATHSTAT_165 ("NONLINREGRESS") and MATHSTAT_283
// ("NONLINOPT", under bounds and linear constraints). The model function takes the observation's
// independent values and the parameters (copies of the layer's vectors)
// and answers the model's value; the optional derivative function takes
// the same and answers the p derivatives. Each call keeps its own
// functions (a context per call), so a model that itself fits a model
// leaves the outer fit intact; no lock is held, the module being entered
// from the interpreter's thread only.
#include <climits>
#include <limits>
#include <vector>

#include "imslx/nlregress.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
namespace nl = imslx::nlregress;

// The functions the latest calls named: the model always, the derivatives
// when a call names them.
KWO_IDENT *mathstat_nonlin_fcn_id = nullptr;
KWO_IDENT *mathstat_nonlin_jac_id = nullptr;

template <typename T>
T model_cb(int nind, const T *xi, int p, const T *theta) {
  double v = std::numeric_limits<double>::quiet_NaN();
  const void *xs[2] = {xi, theta};
  const KWO_MEMINT ns[2] = {nind, p};
  CallbackContext::current->error.run([&] { v = mathstat_call_vectors(0, kwo_type_of<T>(), 2, xs, ns, nullptr, 0); });
  return static_cast<T>(v);
}

template <typename T>
void jacobian_cb(int nind, const T *xi, int p, const T *theta, T *fjac) {
  const void *xs[2] = {xi, theta};
  const KWO_MEMINT ns[2] = {nind, p};
  if (!CallbackContext::current->error.run([&] { mathstat_call_vectors(1, kwo_type_of<T>(), 2, xs, ns, fjac, p); }))
    for (int j = 0; j < p; ++j) fjac[j] = std::numeric_limits<T>::quiet_NaN();
}

// The model function's name: a STRING naming a function.
void set_model(Args &a, int i) {
  if (!mathstat_set_slot(a, i, &mathstat_nonlin_fcn_id)) a.refuse(i, "model function", "must be the name of a function");
}

// Refuses the numbers of parameters (argument ip), independent variables
// (ii) and observations (in) of a nonlinear fit when out of range.
void check_sizes(Args &a, KWO_LONG p, int ip, KWO_LONG nind, int ii, KWO_LONG n, int in) {
  if (p < 1 || p > 10000) a.refuse(ip, "number of parameters", "must be from 1 to 10000");
  if (nind < 1 || nind > 10000) a.refuse(ii, "number of independent variables", "must be from 1 to 10000");
  if (n < 1 || n > INT_MAX || static_cast<double>(n) * (nind + p) > 1e12) a.refuse(in, "number of observations", "is out of range");
}

}  // namespace

// Arguments: 2 the model function, 3 the number of parameters, 4 x (n x
// nind), 5 y, 6 nind, 7 n; 8 to 11 the limits (iterations, good digits,
// Jacobian and SSE evaluations); 12 the derivative function; 13 to 19 the
// tolerances and steps; 20 and 21 the starting values and scales; 22 to 27
// receive the degrees of freedom, the rank, SSE, the fitted values, the
// residuals and R; 28 the parameters.
void mathstat_165(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_165", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  set_model(a, 2);
  const bool with_jac = mathstat_set_slot(a, 12, &mathstat_nonlin_jac_id);
  const KWO_LONG p = a.count_of(3, "number of parameters");
  const KWO_LONG nind = a.count_of(6, "number of independent variables");
  const KWO_LONG n = a.count_of(7, "number of observations");
  check_sizes(a, p, 3, nind, 6, n, 7);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(4, "x", n * nind);
    const T *y = a.in<T>(5, "y", n);
    T *out = a.out<T>(28, "parameters", p);
    std::vector<T> buffer(static_cast<size_t>(p));
    std::vector<Word> w{Word::integer(nl::RETURN_USER), Word::address(buffer.data())};
    const std::pair<int, int> values[] = {{16, nl::SSE_ABS_EPS}, {15, nl::SSE_REL_EPS}, {13, nl::GRADIENT_EPS},
                                          {14, nl::STEP_EPS},    {19, nl::TOLERANCE},   {18, nl::INITIAL_TRUST_REGION},
                                          {17, nl::MAX_STEP}};
    for (const auto &v : values)
      if (a.present(v.first))
        w.push_back(Word::integer(v.second)), w.push_back(Word::address(const_cast<T *>(a.in<T>(v.first, "value", 1))));
    const std::pair<int, int> counts[] = {{8, nl::MAX_ITERATIONS}, {10, nl::MAX_JACOBIAN_EVALUATIONS},
                                          {11, nl::MAX_SSE_EVALUATIONS}, {9, nl::GOOD_DIGIT}};
    for (const auto &c : counts)
      if (a.present(c.first)) w.push_back(Word::integer(c.second)), w.push_back(Word::integer(a.integer(c.first, "limit")));
    const struct {
      int i, code;
      KWO_MEMINT n;
      bool write;
      const char *role;
    } arrays[] = {{20, nl::THETA_GUESS, p, false, "starting values"},
                  {21, nl::THETA_SCALE, p, false, "scales"},
                  {22, nl::DF, 1, true, "degrees of freedom"},
                  {23, nl::R_RANK, 1, true, "rank"},
                  {24, nl::SSE, 1, true, "SSE"},
                  {25, nl::PREDICTED, n, true, "fitted values"},
                  {26, nl::RESIDUAL, n, true, "residuals"},
                  {27, nl::R_USER, p * p, true, "R"}};
    for (const auto &ar : arrays) {
      if (!a.present(ar.i)) continue;
      w.push_back(Word::integer(ar.code));
      if (ar.i == 23)  // the rank is a LONG
        w.push_back(Word::address(a.out<KWO_LONG>(ar.i, ar.role, 1)));
      else
        w.push_back(Word::address(ar.write ? a.out<T>(ar.i, ar.role, ar.n) : const_cast<T *>(a.in<T>(ar.i, ar.role, ar.n))));
    }
    if (with_jac) w.push_back(Word::integer(nl::JACOBIAN)), w.push_back(Word::function(&jacobian_cb<T>));
    if (mathstat_enter("NONLINREGRESS")) return;
    CallbackContext ctx(mathstat_nonlin_fcn_id, mathstat_nonlin_jac_id);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsls_f_nonlinear_regression(model_cb<float>, static_cast<int>(p), static_cast<int>(nind), static_cast<int>(n),
                                     x, y, {w.data(), w.size()});
      else
        imsls_d_nonlinear_regression(model_cb<double>, static_cast<int>(p), static_cast<int>(nind),
                                     static_cast<int>(n), x, y, {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    std::copy(buffer.begin(), buffer.end(), out);
  });
}

// Arguments: 2 n, 3 nind, 4 the method (1 least absolute values, 2 least
// p-th powers, other least maximum value), 5 x (n x nind), 6 y, 7 no
// intercept; for method 2: 8 eps, 9 p, 10 the tolerance; 11 weights, 12
// frequencies; 13 to 22 receive the sum of absolute residuals, the largest,
// the criterion, the scale, the residuals, R, the rank, the iterations,
// the degrees of freedom and the rows missing; 23 the coefficients.
void mathstat_279(int argc, KWO_VARIABLE *argv[], char *) {
  namespace ln = imslx::lnorm;
  Args a("MATHSTAT_279", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(2, "number of observations");
  const KWO_LONG nind = a.count_of(3, "number of independent variables");
  const KWO_LONG method = a.integer(4, "method");
  if (n > INT_MAX || nind > 10000 || static_cast<double>(n) * (nind + 1) > 1e12) a.refuse(2, "number of observations", "is out of range");
  const KWO_LONG d = nind + (a.present(7) ? 0 : 1);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(5, "x", n * nind);
    const T *y = a.in<T>(6, "y", n);
    T *coef = a.out<T>(23, "coefficients", d);
    std::vector<Word> w;
    if (method == 1) {
      w = {Word::integer(ln::METHOD_LAV), Word::integer(ln::RETURN_USER), Word::address(coef)};
    } else if (method == 2) {
      w = {Word::integer(ln::METHOD_LLP), Word::real(static_cast<double>(a.scalar<T>(9, "power"))),
           Word::integer(ln::RETURN_USER), Word::address(coef),
           Word::integer(ln::TOLERANCE), Word::real(static_cast<double>(a.scalar<T>(10, "tolerance"))),
           Word::integer(ln::EPS), Word::real(static_cast<double>(a.scalar<T>(8, "eps")))};
    } else {
      w = {Word::integer(ln::METHOD_LMV), Word::integer(ln::RETURN_USER), Word::address(coef)};
    }
    if (a.present(11)) w.push_back(Word::integer(ln::WEIGHTS)), w.push_back(Word::address(const_cast<T *>(a.in<T>(11, "weights", n))));
    if (a.present(12))
      w.push_back(Word::integer(ln::FREQUENCIES)), w.push_back(Word::address(const_cast<T *>(a.in<T>(12, "frequencies", n))));
    if (a.present(7)) w.push_back(Word::integer(ln::NO_INTERCEPT));
    const std::pair<int, int> counts[] = {{19, ln::RANK}, {20, ln::ITERATIONS}, {22, ln::N_ROWS_MISSING}};
    for (const auto &c : counts)
      if (a.present(c.first)) w.push_back(Word::integer(c.second)), w.push_back(Word::address(a.out<KWO_LONG>(c.first, "count", 1)));
    const struct {
      int i, code;
      KWO_MEMINT n;
      const char *role;
    } outs[] = {{13, ln::SEA, 1, "sum of absolute residuals"}, {14, ln::MAX_RESIDUAL, 1, "largest residual"},
                {18, ln::R_USER, d * d, "R"},                 {21, ln::DEGREES_OF_FREEDOM, 1, "degrees of freedom"},
                {17, ln::RESIDUAL, n, "residuals"},           {16, ln::SCALE, 1, "scale"},
                {15, ln::CRITERION, 1, "criterion"}};
    for (const auto &o : outs)
      if (a.present(o.i)) w.push_back(Word::integer(o.code)), w.push_back(Word::address(a.out<T>(o.i, o.role, o.n)));
    if (mathstat_enter("LNORMREGRESS")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_Lnorm_regression(static_cast<int>(n), static_cast<int>(nind), x, y, {w.data(), w.size()});
    else
      imsls_d_Lnorm_regression(static_cast<int>(n), static_cast<int>(nind), x, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the model function, 3 the derivative function, 4 nind, 5
// and 8 the numbers of constraints and of equalities among them, 6 n, 7 the
// number of parameters, 9 the evaluation limit, 10 x (n x nind), 11 y, 12
// the starting values, 13 weights, 14 frequencies, 15 and 16 the bounds, 17
// and 18 the constraints' matrix and right-hand sides, 19 the accuracy; 20,
// 21 and 22 receive the active constraints, their number and multipliers,
// 23 to 26 the gradient, fitted values, residuals and SSE; 27 the
// parameters.
void mathstat_283(int argc, KWO_VARIABLE *argv[], char *) {
  namespace no = imslx::nlopt_fit;
  Args a("MATHSTAT_283", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  set_model(a, 2);
  const bool with_jac = mathstat_set_slot(a, 3, &mathstat_nonlin_jac_id);
  const KWO_LONG nind = a.count_of(4, "number of independent variables");
  const KWO_LONG n = a.count_of(6, "number of observations");
  const KWO_LONG p = a.count_of(7, "number of parameters");
  check_sizes(a, p, 7, nind, 4, n, 6);
  const bool constrained = a.present(17);
  const KWO_LONG m = constrained ? a.count_of(5, "number of constraints") : 0;
  const KWO_LONG me = constrained ? a.count_of(8, "number of equality constraints") : 0;
  if (m > 100000 || me > m) a.refuse(5, "number of constraints", "is out of range");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(10, "x", n * nind);
    const T *y = a.in<T>(11, "y", n);
    std::vector<Word> w{Word::integer(no::RETURN_USER), Word::address(a.out<T>(27, "parameters", p))};
    const struct {
      int i, code;
      KWO_MEMINT n;
      bool write;
      const char *role;
    } arrays[] = {{12, no::THETA_GUESS, p, false, "starting values"}, {15, no::LOWER_BOUNDS, p, false, "lower bounds"},
                  {16, no::UPPER_BOUNDS, p, false, "upper bounds"},   {14, no::FREQUENCIES, n, false, "frequencies"},
                  {13, no::WEIGHTS, n, false, "weights"},             {19, no::ACC, 1, false, "accuracy"}};
    for (const auto &ar : arrays)
      if (a.present(ar.i)) w.push_back(Word::integer(ar.code)), w.push_back(Word::address(const_cast<T *>(a.in<T>(ar.i, ar.role, ar.n))));
    if (a.present(9)) w.push_back(Word::integer(no::MAX_SSE_EVALUATIONS)), w.push_back(Word::integer(a.integer(9, "evaluation limit")));
    const struct {
      int i, code;
      KWO_MEMINT n;
      const char *role;
    } outs[] = {{26, no::SSE, 1, "SSE"}, {24, no::PREDICTED, n, "fitted values"}, {25, no::RESIDUAL, n, "residuals"}};
    for (const auto &o : outs)
      if (a.present(o.i)) w.push_back(Word::integer(o.code)), w.push_back(Word::address(a.out<T>(o.i, o.role, o.n)));
    if (with_jac) w.push_back(Word::integer(no::JACOBIAN)), w.push_back(Word::function(&jacobian_cb<T>));
    if (constrained) {
      w.push_back(Word::integer(no::LINEAR_CONSTRAINTS));
      w.push_back(Word::integer(m));
      w.push_back(Word::integer(me));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(17, "constraint matrix", m * p))));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(18, "constraint bounds", m))));
    }
    if (a.present(23)) w.push_back(Word::integer(no::GRADIENT)), w.push_back(Word::address(a.out<T>(23, "gradient", p)));
    if (a.present(21)) {
      w.push_back(Word::integer(no::ACTIVE_CONSTRAINTS));
      w.push_back(Word::address(a.out<KWO_LONG>(21, "number of active constraints", 1)));
      w.push_back(Word::address(a.out<KWO_LONG>(20, "active constraints", m > 0 ? m : 1)));
      w.push_back(Word::address(a.out<T>(22, "multipliers", m > 0 ? m : 1)));
    }
    if (mathstat_enter("NONLINOPT")) return;
    CallbackContext ctx(mathstat_nonlin_fcn_id, mathstat_nonlin_jac_id);
    mathstat_guard(ctx, [&] {
      if constexpr (std::is_same_v<T, float>)
        imsls_f_nonlinear_optimization(model_cb<float>, static_cast<int>(p), static_cast<int>(nind),
                                       static_cast<int>(n), x, y, {w.data(), w.size()});
      else
        imsls_d_nonlinear_optimization(model_cb<double>, static_cast<int>(p), static_cast<int>(nind),
                                       static_cast<int>(n), x, y, {w.data(), w.size()});
    });
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
