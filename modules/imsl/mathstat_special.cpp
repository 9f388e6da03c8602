// Special functions and distributions: the table evaluator MATHSTAT_135,
// complex Bessel sequences (104) and the binomial, hypergeometric, Poisson,
// RJ and non-central t procedures (111, 149, 172, 213, 263).
#include <cstring>
#include <utility>

#include "imslx/special.h"
#include "mathstat.h"
#include "mathstat_pool.h"

namespace kwo_imsl {
namespace {

// A layer function called with the elements of its inputs.
template <typename T>
struct Entry {
  // Number of T values that call reads from in. An absent function has arity 0 and a null call,
  // and callers test call before they use the entry.
  int arity;
  T (*call)(const T *in);
};

// Gives library functions with different parameter counts one signature, so that a single table
// can hold them and a single loop can call them.
template <auto F>
struct Adapt;
// T is deduced from the function's return type alone. The parameter types go into A, and each
// argument is passed as a T, converted implicitly if its parameter differs.
template <typename T, typename... A, T (*F)(A...)>
struct Adapt<F> {
  static constexpr int arity = sizeof...(A);
  template <size_t... I>
  static T call_n(const T *in, std::index_sequence<I...>) {
    // The index pack spreads the array over the parameters: for three parameters this becomes
    // F(in[0], in[1], in[2]), so in must hold at least arity elements.
    return F(in[I]...);
  }
  static T call(const T *in) { return call_n(in, std::index_sequence_for<A...>{}); }
};

struct SpecialRow {
  const char *name;
  Entry<float> f;
  Entry<double> d;
  Entry<float> f2;  // the derivative or the inverse, or none
  Entry<double> d2;
  // The library half the row's functions belong to. It is handed to mathstat_leave after the loop,
  // so it has to match the prefix of the functions: imsl_ with HALF_MATH, imsls_ with HALF_STAT.
  int half;
  template <typename T>
  const Entry<T> &pick(bool second) const {
    // The branch is resolved at compile time because the float and double entries have different
    // types and only one of them can bind to the return type.
    if constexpr (std::is_same_v<T, float>)
      return second ? f2 : f;
    else
      return second ? d2 : d;
  }
};

// The decltype operand is not evaluated, so nothing is called with the null pointer. It only
// yields the return type, which means a double function put in a float column fails to compile.
#define E(fn) Entry<decltype(Adapt<fn>::call(nullptr))>{Adapt<fn>::arity, &Adapt<fn>::call}
#define NONE(T) Entry<T>{0, nullptr}
#define M1(name, fn) {name, E(imsl_f_##fn), E(imsl_d_##fn), NONE(float), NONE(double), HALF_MATH}
#define M2(name, fn, fn2) {name, E(imsl_f_##fn), E(imsl_d_##fn), E(imsl_f_##fn2), E(imsl_d_##fn2), HALF_MATH}
#define S1(name, fn) {name, E(imsls_f_##fn), E(imsls_d_##fn), NONE(float), NONE(double), HALF_STAT}
#define S2(name, fn, fn2) {name, E(imsls_f_##fn), E(imsls_d_##fn), E(imsls_f_##fn2), E(imsls_d_##fn2), HALF_STAT}

// Rows are found by name, so their order is free but each name must be unique. A row's functions
// may take at most three inputs, the size of the position, role and input arrays in mathstat_135.
const SpecialRow mathstat_special_functions[] = {
    M1("BESSK0_EXP", bessel_exp_K0),
    M1("BESSK1_EXP", bessel_exp_K1),
    M1("BESSI0_EXP", bessel_exp_I0),
    M1("BESSI1_EXP", bessel_exp_I1),
    M1("FRESNEL_SINE", fresnel_integral_S),
    M1("FRESNEL_COSINE", fresnel_integral_C),
    M1("ELRF", elliptic_integral_RF),
    M1("ELRD", elliptic_integral_RD),
    M1("ELRC", elliptic_integral_RC),
    M1("ELE", elliptic_integral_E),
    M1("ELK", elliptic_integral_K),
    M2("KELVIN_BEI0", kelvin_bei0, kelvin_bei0_derivative),
    M2("KELVIN_BER0", kelvin_ber0, kelvin_ber0_derivative),
    M2("KELVIN_KEI0", kelvin_kei0, kelvin_kei0_derivative),
    M2("KELVIN_KER0", kelvin_ker0, kelvin_ker0_derivative),
    M2("AIRY_AI", airy_Ai, airy_Ai_derivative),
    M2("AIRY_BI", airy_Bi, airy_Bi_derivative),
    M2("ERF", erf, erf_inverse),
    M2("ERFC", erfc, erfc_inverse),
    M1("GAMMA", gamma),
    M1("LNGAMMA", log_gamma),
    S2("NORMALCDF", normal_cdf, normal_inverse_cdf),
    M1("BETA", beta),
    M1("LNBETA", log_beta),
    M1("GAMMAI", gamma_incomplete),
    S2("CHISQCDF", chi_squared_cdf, chi_squared_inverse_cdf),
    S2("CHISQCDF_NC", non_central_chi_sq, non_central_chi_sq_inv),
    S2("TCDF", t_cdf, t_inverse_cdf),
    S1("GAMMACDF", gamma_cdf),
    M1("BETAI", beta_incomplete),
    S2("FCDF", F_cdf, F_inverse_cdf),
    S2("BETACDF", beta_cdf, beta_inverse_cdf),
    S1("BINORMALCDF", bivariate_normal_cdf),
};
static_assert(sizeof mathstat_special_functions / sizeof mathstat_special_functions[0] == 33);
#undef E
#undef NONE
#undef M1
#undef M2
#undef S1
#undef S2

// Exact, case-sensitive search. The result points into the constant table and stays valid for the
// whole run; null means that no row has the name.
const SpecialRow *find_special(const std::string &name) {
  for (const SpecialRow &r : mathstat_special_functions)
    if (name == r.name) return &r;
  return nullptr;
}

// The inputs of MATHSTAT_135 by their order.
const char *const kInputRoles[3] = {"x", "second input", "third input"};
// The second and third inputs come after the result in argument 6, so a one-input call simply ends
// there.
const int kInputPositions[3] = {2, 7, 8};

}  // namespace

// MATHSTAT_135: the function of a named row over count elements of one,
// two or three inputs (7, 8 or 9 arguments).
void mathstat_135(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_135", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "element count");
  const KWO_LONG selector = a.integer(4, "selector");
  const std::string name = a.text(5, "function name");
  const SpecialRow *row = find_special(name);
  if (!row) a.refuse(5, "function name", "names no special function");
  // Seven arguments give one input, eight give two and nine give three. Other counts are not
  // rejected here but by the comparison with the row's arity.
  const int inputs = argc - 6;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Zero picks the function itself and any other selector the second one: for ERF, selector 1
    // gives erf_inverse.
    const Entry<T> &e = row->pick<T>(selector != 0);
    if (!e.call) a.refuse(4, "selector", "asks for a second function this function lacks");
    // This must precede the loop that fills x, since inputs comes straight from argc and x has
    // three slots. ERF called with eight arguments is refused here: it takes 1 input, the call
    // gives 2.
    if (e.arity != inputs) {
      char text[96];
      std::snprintf(text, sizeof text, "names a function of %d input%s, the call gives %d", e.arity,
                    e.arity == 1 ? "" : "s", inputs);
      a.refuse(5, "function name", text);
    }
    const T *x[3] = {};
    for (int k = 0; k < inputs; ++k) x[k] = a.in<T>(kInputPositions[k], kInputRoles[k], n);
    T *r = a.out<T>(6, "result", n);
    // Every argument has been checked by now, so a refusal cannot occur between enter and leave. A
    // non-zero return ends the call without a matching leave.
    if (mathstat_enter(name.c_str())) return;
    // Each element is independent: the loop is split over the pool.
    mathstat_split(mathstat_slices(n), n, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
      // Local to the slice, so that slices running at the same time do not overwrite each other's
      // inputs. Each slice writes only r[lo] up to r[hi - 1].
      T in[3];
      for (KWO_MEMINT i = lo; i < hi; ++i) {
        for (int k = 0; k < inputs; ++k) in[k] = x[k][i];
        r[i] = e.call(in);
      }
    });
    int last = 0;
    mathstat_leave(row->half, &last, status, 1);
  });
}

namespace {

// The order is passed by address in the real type of the complex argument, for example const float
// * for std::complex<float>.
template <typename C>
using BesselFn = C *(*)(const typename C::value_type *, const C *, int, imslx::OptionList);

struct BesselRow {
  const char *name;
  BesselFn<std::complex<float>> c;
  BesselFn<std::complex<double>> z;
};
const BesselRow mathstat_bessel_functions[] = {
    {"BESSI", imsl_c_bessel_Ix_adr, imsl_z_bessel_Ix_adr},
    {"BESSJ", imsl_c_bessel_Jx_adr, imsl_z_bessel_Jx_adr},
    {"BESSK", imsl_c_bessel_Kx_adr, imsl_z_bessel_Kx_adr},
    {"BESSY", imsl_c_bessel_Yx_adr, imsl_z_bessel_Yx_adr},
};

}  // namespace

// MATHSTAT_104: n consecutive orders of a complex Bessel function at each of
// the points, the orders of the first point first.
void mathstat_104(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_104", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "number of orders");
  const KWO_LONG points = a.count_of(5, "number of points");
  const std::string name = a.text(6, "function name");
  const BesselRow *row = nullptr;
  for (const BesselRow &r : mathstat_bessel_functions)
    if (name == r.name) row = &r;
  if (!row) a.refuse(6, "function name", "must be BESSI, BESSJ, BESSK or BESSY");
  // The function and the tag must be of the same precision. They are passed together because the
  // two columns of a row have different pointer types.
  auto run = [&](auto fn, auto *tag) {
    using C = std::remove_pointer_t<decltype(tag)>;
    using R = typename C::value_type;
    const R order = a.scalar<R>(2, "order");
    const C *z = a.in<C>(3, "z", points);
    // The cast comes before the product so that the total is computed as KWO_MEMINT and not as
    // KWO_LONG.
    C *r = a.out<C>(7, "result", static_cast<KWO_MEMINT>(n) * points);
    if (mathstat_enter(name.c_str())) return;
    for (KWO_LONG i = 0; i < points; ++i) {
      // The library writes straight into the result, so its return value is not needed. With n = 3
      // and two points, the first point fills r[0] to r[2] and the second r[3] to r[5].
      const imslx::Word words[] = {imslx::Word::integer(IMSL_RETURN_USER),
                                   imslx::Word::address(r + static_cast<KWO_MEMINT>(i) * n)};
      fn(&order, &z[i], static_cast<int>(n), {words, 2});
    }
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  };
  if (code == TYP_DCOMPLEX)
    run(row->z, static_cast<std::complex<double> *>(nullptr));
  else
    run(row->c, static_cast<std::complex<float> *>(nullptr));
}

namespace {

// A procedure of one scalar result: f(T *tag) computes it after the checks.
template <typename F>
void scalar_procedure(Args &a, const char *name, int result_pos, int half, F &&f) {
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_run(name, half, status, [&] {
    // Stays false unless the lambda runs and gets past mathstat_enter; mathstat_run receives it as
    // the outcome.
    bool entered = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      // Two stages: f reads its arguments now, while a refusal is still possible before enter, and
      // returns a closure that does the computation later.
      auto value = f(tag);  // reads the checked inputs; computes after enter
      T *r = a.out<T>(result_pos, "result", 1);
      if (mathstat_enter(name)) return;
      entered = true;
      *r = value();
    });
    return entered;
  });
}

}  // namespace

void mathstat_111(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_111", argc, argv);
  const KWO_LONG k = a.integer(2, "k"), n = a.integer(3, "n");
  scalar_procedure(a, "BINOMIALCDF", 5, HALF_STAT, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T p = a.scalar<T>(4, "p");
    // Captured by value because p is gone once this lambda returns, and scalar_procedure calls the
    // closure only after that.
    return [=] {
      if constexpr (std::is_same_v<T, float>) return imsls_f_binomial_cdf(k, n, p);
      else return imsls_d_binomial_cdf(k, n, p);
    };
  });
}

// All four inputs are integers, so the type code decides only the precision of the computation and
// of the result.
void mathstat_149(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_149", argc, argv);
  const KWO_LONG k = a.integer(2, "k"), n = a.integer(3, "sample size"), m = a.integer(4, "marked items"),
                 l = a.integer(5, "lot size");
  scalar_procedure(a, "HYPERGEOCDF", 6, HALF_STAT, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [=] {
      if constexpr (std::is_same_v<T, float>) return imsls_f_hypergeometric_cdf(k, n, m, l);
      else return imsls_d_hypergeometric_cdf(k, n, m, l);
    };
  });
}

// Takes four inputs, one more than the table evaluator can pass, and therefore has its own
// procedure.
void mathstat_213(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_213", argc, argv);
  scalar_procedure(a, "ELRJ", 6, HALF_MATH, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T x = a.scalar<T>(2, "x"), y = a.scalar<T>(3, "y"), z = a.scalar<T>(4, "z"), rho = a.scalar<T>(5, "rho");
    return [=] {
      if constexpr (std::is_same_v<T, float>) return imsl_f_elliptic_integral_RJ(x, y, z, rho);
      else return imsl_d_elliptic_integral_RJ(x, y, z, rho);
    };
  });
}

void mathstat_263(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_263", argc, argv);
  const KWO_LONG df = a.integer(3, "degrees of freedom");
  // Only the presence of argument 5 counts, not its value. When it is given, argument 2 is the
  // probability to invert rather than a t value.
  const bool inverse = a.present(5);
  scalar_procedure(a, "TCDF", 6, HALF_STAT, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T t = a.scalar<T>(2, "t"), delta = a.scalar<T>(4, "non-centrality");
    return [=] {
      if constexpr (std::is_same_v<T, float>)
        return inverse ? imsls_f_non_central_t_inv_cdf(t, df, delta) : imsls_f_non_central_t_cdf(t, df, delta);
      else
        return inverse ? imsls_d_non_central_t_inv_cdf(t, df, delta) : imsls_d_non_central_t_cdf(t, df, delta);
    };
  });
}

// MATHSTAT_172: the Poisson distribution function per element (k, theta).
void mathstat_172(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_172", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "element count");
  // The result has n elements, so scalar_procedure does not fit, but the entered flag follows the
  // same protocol.
  mathstat_run("POISSONCDF", HALF_STAT, status, [&] {
    bool entered = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      // k stays an integer array in both precisions while theta follows T. Elements are paired by
      // index, so both arrays need at least n of them.
      const KWO_LONG *k = a.in<KWO_LONG>(2, "k", n);
      const T *theta = a.in<T>(3, "theta", n);
      T *r = a.out<T>(5, "result", n);
      if (mathstat_enter("POISSONCDF")) return;
      entered = true;
      for (KWO_LONG i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, float>)
          r[i] = imsls_f_poisson_cdf(k[i], theta[i]);
        else
          r[i] = imsls_d_poisson_cdf(k[i], theta[i]);
      }
    });
    return entered;
  });
}

}  // namespace kwo_imsl
