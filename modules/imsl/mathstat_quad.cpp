// Quadrature rules and the quadrature and numerical derivatives of
// functions written in the language: MATHSTAT_148 (points and weights of a
// Gauss rule), 150 (one integral by one of ten methods, among them
// two-dimensional integrals with variable inner limits) and 219 (the
// derivative of a function of one variable), 151 and 401 (integrals over
// hyper-rectangles).
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "imslx/quad.h"
#include "imslx/quad_rule.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;

// The user functions the procedures name: kept from call to call, so a
// call with an empty name calls the function the previous call named.
KWO_IDENT *mathstat_quad_fcn_id = nullptr;
// The inner limits of the two-dimensional integral, set and used by method 9 of MATHSTAT_150
// alone. The integrand slot above is shared more widely: 150, 151, 401 and 219 all use it, so an
// empty name in one of them can pick up a function named in another.
KWO_IDENT *mathstat_quad_g_id = nullptr;
KWO_IDENT *mathstat_quad_h_id = nullptr;

// Trampolines: user function `which` of the current context; NaN after an
// error in it, which the layer reports and the guard then replaces by the
// error itself.
template <typename T, int which>
T quad_cb(T x) {
  // v is assigned only once the user call has returned, so an error inside it leaves the NaN in
  // place. That is why the result of run needs no test here.
  T v = std::numeric_limits<T>::quiet_NaN();
  CallbackContext::current->error.run(
      [&] { v = static_cast<T>(mathstat_call_scalar(which, kwo_type_of<T>(), &x)); });
  return v;
}
template <typename T>
T quad2d_cb(T x, T y) {
  // The two-dimensional integrand is always slot 0; the limits in slots 1 and 2 depend on one
  // variable and go through quad_cb.
  T v = std::numeric_limits<T>::quiet_NaN();
  CallbackContext::current->error.run(
      [&] { v = static_cast<T>(mathstat_call_scalar2(0, kwo_type_of<T>(), &x, &y)); });
  return v;
}

// f(n, x): the user function gets a copy of the point and answers one value.
template <typename T>
T quadn_cb(int n, T *x) {
  // v doubles as the one-element output array of the vector call.
  T v = std::numeric_limits<T>::quiet_NaN();
  CallbackContext::current->error.run([&] { mathstat_call_vector(0, kwo_type_of<T>(), x, n, &v, 1); });
  return v;
}

// The user function a call runs: refused when no call has named one yet.
KWO_IDENT *named_function(Args &a, int i, KWO_IDENT **slot) {
  // The slot is updated first and tested afterwards, so a name given now counts at once, and an
  // earlier one serves when none is given.
  mathstat_set_slot(a, i, slot);
  if (!*slot) a.refuse(i, "function name", "names no user function, and no earlier call named one");
  return *slot;
}

// A flag counts when given and not 0.
bool flag(Args &a, int i) { return a.present(i) && a.integer(i, "flag") != 0; }

// The kinds a method's flags choose, the later test winning; a method whose
// flags choose none gets 0, which the layer refuses.
int chosen(Args &a, std::initializer_list<std::pair<int, int>> tests) {
  // Later pairs overwrite earlier ones. For {31, IMSL_SIN}, {18, IMSL_COS} with both flags set,
  // kind ends as IMSL_COS, so the order of the list is part of the behaviour.
  int kind = 0;
  for (const auto &[arg, k] : tests)
    if (flag(a, arg)) kind = k;
  return kind;
}

// The option words the procedures build, each value checked as it is read.
template <typename T>
struct Words {
  // Args is held by reference, so a Words object must not outlive the procedure's own Args. The
  // struct stays an aggregate and is built as {a, {}}.
  Args &a;
  std::vector<Word> w;
  void real(int code, int i, const char *role) {
    w.push_back(Word::integer(code));
    // The scalar is read in the precision of the call and widened, since the option word carries a
    // double.
    w.push_back(Word::real(static_cast<double>(a.scalar<T>(i, role))));
  }
  void integer(int code, int i, const char *role) {
    w.push_back(Word::integer(code));
    w.push_back(Word::integer(a.integer(i, role)));
  }
  // The element type is named by the caller because outputs differ: counts are KWO_LONG, error
  // estimates are T. It cannot be deduced from the arguments.
  template <typename E>
  void output(int code, int i, const char *role, KWO_MEMINT n = 1) {
    w.push_back(Word::integer(code));
    w.push_back(Word::address(a.out<E>(i, role, n)));
  }
  // The tail every method but 6 and 8 ends with.
  void tail() {
    // Options special to a method are added before this tail, so they come first in the list.
    real(IMSL_ERR_ABS, 19, "absolute error");
    real(IMSL_ERR_REL, 21, "relative error");
    integer(IMSL_MAX_SUBINTER, 26, "maximum subintervals");
    output<KWO_LONG>(IMSL_N_SUBINTER, 29, "subintervals used");
    output<KWO_LONG>(IMSL_N_EVALS, 28, "evaluations");
    output<T>(IMSL_ERR_EST, 20, "error estimate");
  }
  // The list points into w's storage. Take it after the last option has been added, because a
  // later push_back may move the words.
  imslx::OptionList list() const { return {w.data(), w.size()}; }
};

// The layer function of the precision T.
#define QUAD_CALL(fn, ...)                                                    \
  [&] {                                                                       \
    if constexpr (std::is_same_v<T, float>) return imsl_f_##fn(__VA_ARGS__);  \
    else return imsl_d_##fn(__VA_ARGS__);                                     \
  }()

}  // namespace

void mathstat_148(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_148", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.integer(2, "number of points");
  // n sizes both output arrays below, so it is checked before they are requested.
  if (n < 1) a.refuse(2, "number of points", "must be positive");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *weights = a.out<T>(3, "weights", n);
    T *points = a.out<T>(4, "points", n);
    // All four flags are read without a presence test, unlike the optional arguments further down.
    const bool f5 = a.integer(5, "flag") != 0, f6 = a.integer(6, "flag") != 0, f7 = a.integer(7, "flag") != 0,
               f8 = a.integer(8, "flag") != 0;
    std::vector<Word> w;
    // The tests are independent, so several flags add several words. Flag 8 is tested ahead of
    // flag 7, which fixes their order in the list.
    if (f5) w.push_back(Word::integer(IMSL_CHEBYSHEV_FIRST));
    if (f6) w.push_back(Word::integer(IMSL_CHEBYSHEV_SECOND));
    if (f8) w.push_back(Word::integer(IMSL_HERMITE));
    if (f7) w.push_back(Word::integer(IMSL_COSH));
    // Fixed points and weight parameters are passed by address, so the words refer to the caller's
    // own values of type T.
    auto value = [&](int i, const char *role) { return Word::address(const_cast<T *>(a.in<T>(i, role, 1))); };
    if (a.present(14)) {
      w.push_back(Word::integer(IMSL_FIXED_POINT));
      w.push_back(value(14, "fixed point"));
    }
    // Argument 12 decides for the pair: 13 is read only when 12 is present, and both addresses
    // must follow the option word.
    if (a.present(12)) {
      w.push_back(Word::integer(IMSL_TWO_FIXED_POINTS));
      w.push_back(value(12, "first fixed point"));
      w.push_back(value(13, "second fixed point"));
    }
    if (a.present(9)) {
      // A selector of 1 takes alpha alone. Any other value, 0 included, selects the Jacobi weight
      // and reads beta as well.
      if (a.integer(9, "weight selector") == 1) {
        w.push_back(Word::integer(IMSL_GEN_LAGUERRE));
        w.push_back(value(10, "alpha"));
      } else {
        w.push_back(Word::integer(IMSL_JACOBI));
        w.push_back(value(10, "alpha"));
        w.push_back(value(11, "beta"));
      }
    }
    if (mathstat_enter("GQUAD")) return;
    if constexpr (std::is_same_v<T, float>)
      imsl_f_gauss_quad_rule(static_cast<int>(n), weights, points, {w.data(), w.size()});
    else
      imsl_d_gauss_quad_rule(static_cast<int>(n), weights, points, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_150(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_150", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG method = a.integer(36, "method");
  // Keeps the switches below to methods 0 to 9, so that their default branches stand for known
  // methods.
  const bool runs = method >= 0 && method <= 9;
  // The name is stored even when the method runs nothing, so a later call with an empty name can
  // still use it. Only a method that runs insists on having a function.
  mathstat_set_slot(a, 2, &mathstat_quad_fcn_id);
  if (runs && !mathstat_quad_fcn_id) a.refuse(2, "function name", "names no user function, and no earlier call named one");
  if (method == 9) {
    named_function(a, 10, &mathstat_quad_g_id);
    named_function(a, 11, &mathstat_quad_h_id);
  }
  // A method outside 0 to 9 calls nothing and leaves the output as it was.
  bool entered = false;
  // A method out of range still goes through mathstat_enter, and so reaches the shared
  // mathstat_leave at the end, without reading any other argument.
  if (!runs) {
    entered = !mathstat_enter("INTFCN");
  } else {
    by_precision(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      Words<T> w{a, {}};
      T lo = 0, hi = 0, p1 = 0, p2 = 0;
      int kind = 0, npoints = 0;
      const T *points = nullptr;
      // Method 6 has no upper limit and method 4 neither limit; the arguments a method does not
      // use are not read.
      if (method != 4 && method != 6) hi = a.scalar<T>(4, "upper limit");
      if (method != 4) lo = a.scalar<T>(3, "lower limit");
      switch (method) {
        case 1:
          // The rule is the one option method 1 has beyond the common tail.
          w.integer(IMSL_RULE, 30, "rule");
          w.tail();
          break;
        case 2:
          // The count is read first because it gives the length of the array of points.
          npoints = static_cast<int>(a.count_of(33, "number of singular points"));
          points = a.in<T>(32, "singular points", npoints);
          w.tail();
          break;
        case 3:
          // With flags 13 and 15 both set, kind ends as IMSL_ALG_RIGHT_LOG; with none set it stays
          // 0. The exponents are read whichever kind is chosen.
          kind = chosen(a, {{12, IMSL_ALG}, {13, IMSL_ALG_LEFT_LOG}, {14, IMSL_ALG_LOG}, {15, IMSL_ALG_RIGHT_LOG}});
          p1 = a.scalar<T>(8, "exponent alpha");
          p2 = a.scalar<T>(9, "exponent beta");
          w.tail();
          break;
        case 4:
          // Method 4 has one finite bound, which travels in lo. It is read even for IMSL_INF_INF.
          lo = a.scalar<T>(7, "bound");
          // Flag 16 wins over 22, and 22 over 23.
          kind = chosen(a, {{23, IMSL_INF_INF}, {22, IMSL_BOUND_INF}, {16, IMSL_INF_BOUND}});
          w.tail();
          break;
        case 5:
        case 6:
          // Methods 5 and 6 share the choice of sine or cosine and the frequency, and differ in
          // their options. With both flags set the cosine wins.
          kind = chosen(a, {{31, IMSL_SIN}, {18, IMSL_COS}});
          p1 = a.scalar<T>(6, "frequency");
          if (method == 5) {
            w.tail();
          } else {
            const KWO_LONG cycles = a.integer(24, "maximum cycles");
            // The number of cycles is the length of the error list requested next, so a negative
            // value has to be refused before that. The same argument is then passed on as the
            // cycle limit.
            if (cycles < 0) a.refuse(24, "maximum cycles", "must not be negative");
            w.template output<T>(IMSL_ERR_LIST, 27, "cycle errors", cycles);
            w.integer(IMSL_MAX_CYCLES, 24, "maximum cycles");
            w.integer(IMSL_MAX_MOMENTS, 25, "maximum moments");
            w.real(IMSL_ERR_ABS, 19, "absolute error");
            w.integer(IMSL_MAX_SUBINTER, 26, "maximum subintervals");
            w.template output<KWO_LONG>(IMSL_N_EVALS, 28, "evaluations");
            w.template output<T>(IMSL_ERR_EST, 20, "error estimate");
          }
          break;
        case 7:
          p1 = a.scalar<T>(5, "Cauchy point");
          w.tail();
          break;
        case 8:
          // Method 8 takes no subinterval options and reports no evaluation count, so it lists its
          // three options itself.
          w.real(IMSL_ERR_ABS, 19, "absolute error");
          w.real(IMSL_ERR_REL, 21, "relative error");
          w.template output<T>(IMSL_ERR_EST, 20, "error estimate");
          break;
        default:
          // Only methods 0 and 9 get here, and both need nothing but the tail.
          w.tail();
      }
      T *result = a.out<T>(37, "integral", 1);
      // This return leaves the lambda, not the procedure. entered is still false then, so the test
      // after the lambda ends the call without mathstat_leave.
      if (mathstat_enter("INTFCN")) return;
      entered = true;
      // The slot order has to match the callbacks: quad_cb<T, 1> calls g and quad_cb<T, 2> calls
      // h. For the other methods both are null, so a limit function kept from an earlier call is
      // not offered.
      CallbackContext ctx(mathstat_quad_fcn_id, method == 9 ? mathstat_quad_g_id : nullptr,
                          method == 9 ? mathstat_quad_h_id : nullptr);
      T value = 0;
      // All options are in place by now, so the pointer in l stays good through the call.
      const imslx::OptionList l = w.list();
      auto f = quad_cb<T, 0>;
      mathstat_guard(ctx, [&] {
        // Uses what the first switch prepared: for method 4 lo is the bound, and p1 is an
        // exponent, a frequency or the Cauchy point, depending on the method.
        switch (method) {
          case 0: value = QUAD_CALL(int_fcn_sing, f, lo, hi, l); break;
          case 1: value = QUAD_CALL(int_fcn, f, lo, hi, l); break;
          case 2: value = QUAD_CALL(int_fcn_sing_pts, f, lo, hi, npoints, points, l); break;
          case 3: value = QUAD_CALL(int_fcn_alg_log, f, lo, hi, kind, p1, p2, l); break;
          case 4: value = QUAD_CALL(int_fcn_inf, f, lo, kind, l); break;
          case 5: value = QUAD_CALL(int_fcn_trig, f, lo, hi, kind, p1, l); break;
          case 6: value = QUAD_CALL(int_fcn_fourier, f, lo, kind, p1, l); break;
          case 7: value = QUAD_CALL(int_fcn_cauchy, f, lo, hi, p1, l); break;
          case 8: value = QUAD_CALL(int_fcn_smooth, f, lo, hi, l); break;
          // Method 9 integrates over lo to hi in the outer variable and gets the inner limits as
          // functions, g before h.
          default: value = QUAD_CALL(int_fcn_2d, quad2d_cb<T>, lo, hi, quad_cb<T, 1>, quad_cb<T, 2>, l);
        }
      });
      *result = value;
    });
  }
  // Both paths above meet here, so mathstat_leave runs once, and only after a successful
  // mathstat_enter.
  if (!entered) return;
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

namespace {

// MATHSTAT_151 (adaptive) and 401 (quasi-Monte Carlo): the integral of a
// function of n variables over a hyper-rectangle.
void hyper(const char *proc, const char *name, bool qmc, int argc, KWO_VARIABLE *argv[]) {
  Args a(proc, argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // The integrand slot is shared with the one-dimensional procedures, so an empty name may refer
  // to a function one of them was given.
  KWO_IDENT *fn = named_function(a, 2, &mathstat_quad_fcn_id);
  const KWO_LONG n = a.integer(5, "number of variables");
  if (n < 1) a.refuse(5, "number of variables", "must be positive");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *lo = a.in<T>(3, "lower limits", n);
    const T *hi = a.in<T>(4, "upper limits", n);
    std::vector<Word> w;
    auto address = [&](int option, void *p) {
      w.push_back(Word::integer(option));
      w.push_back(Word::address(p));
    };
    // The two tolerances are read without a presence test, the relative one first although its
    // argument number is higher.
    address(IMSL_ERR_REL_ADR, const_cast<T *>(a.in<T>(9, "relative error", 1)));
    address(IMSL_ERR_ABS_ADR, const_cast<T *>(a.in<T>(7, "absolute error", 1)));
    if (a.present(6)) address(IMSL_MAX_EVALS, const_cast<KWO_LONG *>(a.in<KWO_LONG>(6, "maximum evaluations", 1)));
    if (a.present(8)) address(IMSL_ERR_EST, a.out<T>(8, "error estimate", 1));
    // qmc is tested before the argument because in MATHSTAT_151 argument 10 is the result, not the
    // base.
    if (qmc && a.present(10)) address(IMSL_QMC_BASE, const_cast<KWO_LONG *>(a.in<KWO_LONG>(10, "base", 1)));
    if (qmc && a.present(11)) address(IMSL_QMC_SKIP, const_cast<KWO_LONG *>(a.in<KWO_LONG>(11, "skip", 1)));
    // The two extra options of the quasi-Monte Carlo form move its result from argument 10 to 12.
    T *result = a.out<T>(qmc ? 12 : 10, "integral", 1);
    if (mathstat_enter(name)) return;
    CallbackContext ctx(fn);
    // The integral is collected in a local and stored in the caller's argument after the guarded
    // call.
    T value = 0;
    const imslx::OptionList l{w.data(), w.size()};
    const int nv = static_cast<int>(n);
    mathstat_guard(ctx, [&] {
      if (qmc) value = QUAD_CALL(int_fcn_qmc, quadn_cb<T>, nv, lo, hi, l);
      else value = QUAD_CALL(int_fcn_hyper_rect, quadn_cb<T>, nv, lo, hi, l);
    });
    *result = value;
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace

void mathstat_151(int argc, KWO_VARIABLE *argv[], char *) {
  // The first string names the procedure for argument handling, the second is the name given to
  // mathstat_enter; false selects the adaptive integrator and its argument layout.
  hyper("MATHSTAT_151", "INTFCNHYPER", false, argc, argv);
}

void mathstat_401(int argc, KWO_VARIABLE *argv[], char *) {
  hyper("MATHSTAT_401", "INTFCN_QMC", true, argc, argv);
}

void mathstat_219(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_219", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // The function differentiated comes from the same slot as the integrands, so it also replaces
  // the one they would reuse.
  KWO_IDENT *fn = named_function(a, 2, &mathstat_quad_fcn_id);
  by_precision(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const T x = a.scalar<T>(3, "point");
      Words<T> w{a, {}};
      // Order, initial step and relative error are all read without a presence test. Each adds a
      // code and a value, six words in total.
      w.integer(IMSL_ORDER, 6, "order");
      w.real(IMSL_INITIAL_STEPSIZE, 4, "initial step");
      w.real(IMSL_RELATIVE_ERROR, 5, "relative error");
      T *result = a.out<T>(7, "derivative", 1);
      if (mathstat_enter("FCN_DERIV")) return;
      CallbackContext ctx(fn);
      T value = 0;
      // The list is taken inside the call, when w is complete. The derivative uses the same
      // one-variable callback as the integrals, bound to slot 0 of ctx.
      mathstat_guard(ctx, [&] { value = QUAD_CALL(fcn_derivative, quad_cb<T, 0>, x, w.list()); });
      *result = value;
      int last = 0;
      mathstat_leave(HALF_MATH, &last, status, 1);
    });
}

}  // namespace kwo_imsl
