// Spline knots, interpolation, values and integrals: MATHSTAT_114 (the knots
// for interpolating data with a spline of a given order), MATHSTAT_113 (the
// interpolating spline, copied into seven variables: domain and target
// dimension, order, number of coefficients and of knots per dimension,
// knots, coefficients), MATHSTAT_190 (values or derivatives of a spline
// given as a structure with those quantities) and MATHSTAT_189 (its
// integral). Served: B-splines in one dimension (113 selectors 2 and 4, the
// interpolation and the least-squares fit; 189 and
// 190 with the spline flag 0 in dimension 1); the other selectors raise the
// layer's "unknown function" error.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "imslx/spline.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;

// Replaces variable dst by a vector of n elements of type E copied from src.
template <typename E, typename S>
void store_vector(KWO_VARIABLE *dst, const S *src, KWO_MEMINT n) {
  KWO_VARIABLE *tmp = nullptr;
  auto *p = reinterpret_cast<E *>(KWO_MakeTempVector(kwo_type_of<E>(), n, KWO_ARR_INI_ZERO, &tmp));
  for (KWO_MEMINT i = 0; i < n; ++i) p[i] = static_cast<E>(src[i]);
  KWO_VarCopy(tmp, dst);
}

// Copies a spline record into the seven variables v[0] to v[6].
template <typename T>
void spline_to_vars(const Imsl_spline_record<T> *r, KWO_VARIABLE **v) {
  const int d = r->domain_dim;
  KWO_VarCopy(KWO_GettmpLong(r->domain_dim), v[0]);
  KWO_VarCopy(KWO_GettmpLong(r->target_dim), v[1]);
  store_vector<KWO_LONG>(v[2], r->order, d);
  store_vector<KWO_LONG>(v[3], r->num_coef, d);
  store_vector<KWO_LONG>(v[4], r->num_knots, d);
  KWO_MEMINT nk = 0, nc = 1;
  for (int i = 0; i < d; ++i) {
    nk += r->num_knots[i];
    nc *= r->num_coef[i];
  }
  std::vector<T> knots;
  knots.reserve(static_cast<size_t>(nk));
  for (int i = 0; i < d; ++i) knots.insert(knots.end(), r->knots[i], r->knots[i] + r->num_knots[i]);
  store_vector<T>(v[5], knots.data(), nk);
  store_vector<T>(v[6], r->coef[0], nc);
}

// The short name of MATHSTAT_113: the STRING in argument 28, else the one in
// argument 27, at most 15 bytes.
std::string short_name(Args &a) {
  const int i = (a.present(28) && a.variable(28)->type == TYP_STRING) ? 28 : 27;
  std::string s = a.text(i, "short name");
  if (s.size() > 15) s.resize(15);
  return s;
}

#define SPLINE_CREATE(T, ...)                                                          \
  [&] {                                                                                \
    if constexpr (std::is_same_v<T, float>) return imslx::imsl_f_spline_create(__VA_ARGS__); \
    else return imslx::imsl_d_spline_create(__VA_ARGS__);                              \
  }()

// A call this build does not serve: the frame is entered under the short
// name and the layer's fatal "unknown function" error raised.
void unserved(const char *name, KWO_LONG *status) {
  if (mathstat_enter(name)) return;
  imslx::unknown_function(imslx::Half::Math, name);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

// A one-dimensional spline record rebuilt from the structure in argument i
// (tags ORDER, NUM_COEF, NUM_KNOTS, KNOTS, COEF, their types and element
// counts checked; a missing tag is the core's error). Null when the layer
// refuses to make it.
template <typename T>
Imsl_spline_record<T> *spline_from_struct(Args &a, int i) {
  KWO_VARIABLE *v = a.variable(i);
  const KWO_LONG order = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(v, "ORDER", TYP_LONG, 1, nullptr));
  const KWO_LONG ncoef = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(v, "NUM_COEF", TYP_LONG, 1, nullptr));
  const KWO_LONG nknots = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(v, "NUM_KNOTS", TYP_LONG, 1, nullptr));
  if (order < 1 || ncoef < order || ncoef > (1L << 28) || nknots != order + ncoef)
    a.refuse(i, "spline", "must have an order of at least 1, at least as many coefficients and order + NUM_COEF knots");
  const T *knots = static_cast<const T *>(KWO_StructGetTagAddress(v, "KNOTS", kwo_type_of<T>(), order + ncoef, nullptr));
  const T *coef = static_cast<const T *>(KWO_StructGetTagAddress(v, "COEF", kwo_type_of<T>(), ncoef, nullptr));
  const int ord = static_cast<int>(order), nc = static_cast<int>(ncoef);
  Imsl_spline_record<T> *r = SPLINE_CREATE(T, 1, 1, &ord, &nc, imslx::OptionList{});
  if (r) {
    std::memcpy(r->coef[0], coef, sizeof(T) * static_cast<size_t>(nc));
    std::memcpy(r->knots[0], knots, sizeof(T) * static_cast<size_t>(ord + nc));
  }
  return r;
}

struct Release {
  void *p;
  ~Release() { imsl_free_allocated_memory(p); }
};

#define SPLINE_CALL(fn, ...)                                                  \
  [&] {                                                                       \
    if constexpr (std::is_same_v<T, float>) return imslx::imsl_f_##fn(__VA_ARGS__); \
    else return imslx::imsl_d_##fn(__VA_ARGS__);                              \
  }()

}  // namespace

void mathstat_113(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_113", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const std::string name = short_name(a);
  const KWO_LONG selector = a.integer(29, "function selector");
  const KWO_LONG dim = a.integer(26, "dimension");
  if ((selector != 2 && selector != 4) || dim != 1 || (code != TYP_FLOAT && code != TYP_DOUBLE))
    return unserved(name.c_str(), status);
  const bool lsq = selector == 4;
  // Argument 30 enables the order (option 10036). Its absence would ask for
  // a piecewise-polynomial copy, which in one dimension takes the same
  // elements as the spline copy.
  const bool as_spline = a.present(30);
  // Check every output variable before anything runs.
  for (int i = 31; i <= 37; ++i)
    if (i >= argc || (argv[i]->flags & (VAR_FILE | VAR_CONSTANT)))
      a.refuse(i, "output variable", "must be a variable that can be written");
  for (int i : {4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
    if (a.present(i) && !(lsq && i == 14)) a.refuse(i, "option", "is not taken by this spline fit in one dimension");
  const KWO_LONG n = a.count_of(5, "number of data");
  // The least-squares fit's spline space dimension (its number of
  // coefficients, so of knots with the order).
  const KWO_LONG m = lsq ? a.count_of(14, "spline space dimension") : n;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x data", n);
    const T *f = a.in<T>(3, "data values", n);
    std::vector<Word> w;
    KWO_LONG k = 4;
    if (a.present(7) && as_spline) {
      k = a.integer(7, "order");
      w.push_back(Word::integer(IMSL_SPLINE_ORDER));
      w.push_back(Word::integer(k));
    }
    if (a.present(9)) {
      if (k < 1) a.refuse(7, "order", "must be positive");
      w.push_back(Word::integer(IMSL_SPLINE_KNOTS_OPT));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(9, "knots", m + k))));
    }
    if (mathstat_enter(name.c_str())) return;
    const imslx::OptionList opts{w.data(), w.size()};
    auto *r = lsq ? SPLINE_CALL(spline_least_squares, static_cast<int>(n), x, f, static_cast<int>(m), opts)
                  : SPLINE_CALL(spline_interp, static_cast<int>(n), x, f, opts);
    Release release{r};
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0 && r) spline_to_vars(r, argv + 31);
  });
}

void mathstat_114(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_114", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "number of data");
  mathstat_run("BSKNOTS", HALF_MATH, status, [&] {
    bool served = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const T *x = a.in<T>(2, "data abscissae", n);
      const KWO_LONG k = a.present(4) ? a.integer(4, "order") : 4;
      if (k < 1) a.refuse(4, "order", "must be positive");
      T *knots = a.out<T>(7, "knots", n + k);
      std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(knots)};
      if (a.present(4)) {
        w.push_back(Word::integer(IMSL_SPLINE_ORDER));
        w.push_back(Word::integer(k));
      }
      if (a.present(6)) {
        w.push_back(Word::integer(IMSL_SPLINE_OPT_ITMAX));
        w.push_back(Word::integer(a.integer(6, "iterations")));
      }
      if (a.present(5)) w.push_back(Word::integer(IMSL_SPLINE_OPT));
      if (mathstat_enter("BSKNOTS")) return;
      served = true;
      SPLINE_CALL(spline_knots, static_cast<int>(n), x, imslx::OptionList{w.data(), w.size()});
    });
    return served;
  });
}

void mathstat_189(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_189", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  if (a.integer(7, "dimension") != 1 || a.integer(8, "piecewise-polynomial flag") != 0 ||
      (code != TYP_FLOAT && code != TYP_DOUBLE))
    return unserved("SPINTEG", status);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T lo = a.scalar<T>(2, "lower limit"), hi = a.scalar<T>(3, "upper limit");
    T *out = a.out<T>(9, "integral", 1);
    auto *r = spline_from_struct<T>(a, 4);
    Release release{r};
    if (mathstat_enter("SPINTEG")) return;
    if (r) *out = SPLINE_CALL(spline_integral, lo, hi, r);
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_190(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_190", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  if (a.integer(9, "dimension") != 1 || a.integer(10, "piecewise-polynomial flag") != 0 ||
      (code != TYP_FLOAT && code != TYP_DOUBLE))
    return unserved("SPVALUE", status);
  const KWO_LONG n = a.count_of(5, "number of x points");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x points", n);
    T *out = a.out<T>(11, "values", n);
    const KWO_LONG deriv = a.integer(7, "derivative order");
    auto *r = spline_from_struct<T>(a, 3);
    Release release{r};
    const Word w[] = {Word::integer(IMSL_SPLINE_GRID), Word::integer(n), Word::address(const_cast<T *>(x)),
                      Word::address(out), Word::integer(IMSL_SPLINE_DERIV), Word::integer(deriv)};
    if (mathstat_enter("SPVALUE")) return;
    if (r) SPLINE_CALL(spline_value, T(0), r, imslx::OptionList{w, 6});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
