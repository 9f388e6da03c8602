// Splines: MATHSTAT_114 (the knots for interpolating data with a spline of
// a given order), MATHSTAT_113 (cubic splines with end conditions or shape
// preservation as piecewise polynomials, B-spline interpolation and
// least-squares fits in one or two dimensions, copied into seven variables:
// domain and target dimension, order, number of coefficients and of knots
// or breakpoints per dimension, knots or breakpoints, coefficients),
// MATHSTAT_123 (a least-squares spline under constraints on its values and
// derivatives, copied alike), MATHSTAT_190 (values or derivatives of a spline or piecewise polynomial
// given as a structure with those quantities), MATHSTAT_189 (its integral)
// and MATHSTAT_214 (data smoothed by error detection).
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

// Copies a record's quantities into the seven variables v[0] to v[6]: the
// domain and target dimension, per dimension the order, the number of
// coefficients and the length of the knot (breakpoint) sequence, the
// sequences one after another and the n_coef coefficients.
template <typename T>
void record_to_vars(int d, int target, const int *order, const int *num_coef, const int *lengths, T *const *seq,
                    const T *coef, KWO_MEMINT n_coef, KWO_VARIABLE **v) {
  KWO_VarCopy(KWO_GettmpLong(d), v[0]);
  KWO_VarCopy(KWO_GettmpLong(target), v[1]);
  store_vector<KWO_LONG>(v[2], order, d);
  store_vector<KWO_LONG>(v[3], num_coef, d);
  store_vector<KWO_LONG>(v[4], lengths, d);
  std::vector<T> all;
  for (int i = 0; i < d; ++i) all.insert(all.end(), seq[i], seq[i] + lengths[i]);
  store_vector<T>(v[5], all.data(), static_cast<KWO_MEMINT>(all.size()));
  store_vector<T>(v[6], coef, n_coef);
}

template <typename T>
void spline_to_vars(const Imsl_spline_record<T> *r, KWO_VARIABLE **v) {
  KWO_MEMINT nc = 1;
  for (int i = 0; i < r->domain_dim; ++i) nc *= r->num_coef[i];
  record_to_vars(r->domain_dim, r->target_dim, r->order, r->num_coef, r->num_knots, r->knots, r->coef[0], nc, v);
}

template <typename T>
void ppoly_to_vars(const Imsl_ppoly_record<T> *r, KWO_VARIABLE **v) {
  record_to_vars(r->domain_dim, r->target_dim, r->order, r->num_coef, r->num_breakpoints, r->breakpoints, r->coef[0],
                 r->num_coef[0], v);
}

// The short name of MATHSTAT_113: the STRING in argument 28, else the one in
// argument 27, at most 15 bytes.
std::string short_name(Args &a) {
  const int i = (a.present(28) && a.variable(28)->type == TYP_STRING) ? 28 : 27;
  std::string s = a.text(i, "short name");
  if (s.size() > 15) s.resize(15);
  return s;
}

// A call this build does not serve: the frame is entered under the short
// name and the layer's fatal "unknown function" error raised.
void unserved(const char *name, KWO_LONG *status) {
  if (mathstat_enter(name)) return;
  imslx::unknown_function(imslx::Half::Math, name);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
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

// A LONG tag of a structure: its first n elements.
const KWO_LONG *long_tag(KWO_VARIABLE *v, const char *tag, KWO_MEMINT n) {
  return static_cast<const KWO_LONG *>(KWO_StructGetTagAddress(v, tag, TYP_LONG, n, nullptr));
}

// The record of a spline (ppoly false: d dimensions, tags ORDER, NUM_COEF,
// NUM_KNOTS, KNOTS, COEF) or of a piecewise polynomial (one dimension, tags
// ORDER, NUM_COEF, NUM_BREAKPOINTS, BREAKPOINTS, COEF) rebuilt from the
// structure in argument i. The tags' types and element counts and the
// counts' agreement are checked first (a missing tag is the core's error);
// the record is made by the layer, null when it refuses.
template <typename T>
void *record_from_struct(Args &a, int i, int d, bool ppoly) {
  KWO_VARIABLE *v = a.variable(i);
  const KWO_LONG *order = long_tag(v, "ORDER", d), *ncoef = long_tag(v, "NUM_COEF", d);
  const KWO_LONG *nseq = long_tag(v, ppoly ? "NUM_BREAKPOINTS" : "NUM_KNOTS", d);
  KWO_MEMINT total_seq = 0, total_coef = 1;
  int ord[2], nc[2], ns[2];
  for (int j = 0; j < d; ++j) {
    const bool good = ppoly ? order[j] >= 1 && order[j] <= 64 && nseq[j] >= 2 && nseq[j] <= (1L << 24) &&
                                  ncoef[j] == order[j] * nseq[j]
                            : order[j] >= 1 && order[j] <= 64 && ncoef[j] >= order[j] && ncoef[j] <= (1L << 26) &&
                                  nseq[j] == order[j] + ncoef[j];
    if (!good)
      a.refuse(i, ppoly ? "piecewise polynomial" : "spline",
               ppoly ? "must have an order of 1 to 64, at least two breakpoints and order times their number of "
                       "coefficients"
                     : "must have an order of 1 to 64, at least as many coefficients and order + NUM_COEF knots");
    ord[j] = static_cast<int>(order[j]);
    nc[j] = static_cast<int>(ncoef[j]);
    ns[j] = static_cast<int>(nseq[j]);
    total_seq += nseq[j];
    total_coef *= ncoef[j];
  }
  if (total_coef > (1L << 28)) a.refuse(i, "spline", "has too many coefficients");
  const T *seq = static_cast<const T *>(
      KWO_StructGetTagAddress(v, ppoly ? "BREAKPOINTS" : "KNOTS", kwo_type_of<T>(), total_seq, nullptr));
  const T *coef = static_cast<const T *>(KWO_StructGetTagAddress(v, "COEF", kwo_type_of<T>(), total_coef, nullptr));
  if (ppoly) {
    auto *r = SPLINE_CALL(ppoly_create, 1, 1, ord, ns, imslx::OptionList{});
    if (r) {
      std::memcpy(r->breakpoints[0], seq, sizeof(T) * static_cast<size_t>(ns[0]));
      std::memcpy(r->coef[0], coef, sizeof(T) * static_cast<size_t>(nc[0]));
    }
    return r;
  }
  auto *r = SPLINE_CALL(spline_create, d, 1, ord, nc, imslx::OptionList{});
  if (r) {
    std::memcpy(r->coef[0], coef, sizeof(T) * static_cast<size_t>(total_coef));
    for (int j = 0; j < d; ++j) {
      std::memcpy(r->knots[j], seq, sizeof(T) * static_cast<size_t>(ns[j]));
      seq += ns[j];
    }
  }
  return r;
}

}  // namespace

void mathstat_113(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_113", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const std::string name = short_name(a);
  const KWO_LONG selector = a.integer(29, "function selector");
  if (selector < 0 || selector > 5) a.refuse(29, "function selector", "must be 0 to 5");
  const bool two = selector == 3 || selector == 5, lsq = selector == 4 || selector == 5;
  const bool cubic = selector <= 1;
  if (a.integer(26, "dimension") != (two ? 2 : 1))
    a.refuse(26, "dimension", two ? "must be 2 for this function" : "must be 1 for this function");
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return unserved(name.c_str(), status);
  // Check every output variable before anything runs.
  for (int i = 31; i <= 37; ++i)
    if (i >= argc || (argv[i]->flags & (VAR_FILE | VAR_CONSTANT)))
      a.refuse(i, "output variable", "must be a variable that can be written");
  if (a.present(14) && !lsq) a.refuse(14, "spline space dimension", "is taken only by the least-squares fits");
  const KWO_MEMINT n = a.count_of(5, "number of data");
  const KWO_MEMINT ny = two ? a.count_of(6, "number of y data") : 0;
  // The least-squares fits' spline space dimensions (their numbers of
  // coefficients, so of knots with the orders).
  const KWO_MEMINT m = lsq ? a.count_of(14, "spline space dimension") : n;
  const KWO_MEMINT my = lsq && two ? a.count_of(15, "spline space dimension in y") : ny;
  // Argument 30 asks for a spline copy and enables the orders; the record is
  // copied as what the function returns (a piecewise polynomial for the
  // cubic splines, a spline for the others).
  const bool with_order = a.present(7) && a.present(30);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x data", n);
    const T *y = two ? a.in<T>(3, "y data", ny) : nullptr;
    const T *f = two ? a.in<T>(4, "data values", n * ny) : a.in<T>(3, "data values", n);
    std::vector<Word> w;
    KWO_LONG kx = 4, ky = 4;
    if (with_order) {
      kx = a.integer(7, "order");
      w.push_back(Word::integer(IMSL_SPLINE_ORDER));
      w.push_back(Word::integer(kx));
      if (two) {
        ky = a.integer(8, "order in y");
        w.push_back(Word::integer(ky));
      }
    }
    auto addr = [](const T *p) { return Word::address(const_cast<T *>(p)); };
    if (a.present(9)) {
      if (kx < 1) a.refuse(7, "order", "must be positive");
      if (ky < 1) a.refuse(8, "order in y", "must be positive");
      w.push_back(Word::integer(IMSL_SPLINE_KNOTS_OPT));
      w.push_back(addr(a.in<T>(9, "knots", m + kx)));
      if (two) w.push_back(addr(a.in<T>(10, "knots in y", my + ky)));
    }
    if (a.present(12)) {
      w.push_back(Word::integer(IMSL_WEIGHTS));
      w.push_back(addr(a.in<T>(12, "weights", n)));
      if (two) w.push_back(addr(a.in<T>(13, "weights in y", ny)));
    }
    if (a.present(16)) w.push_back(Word::integer(IMSL_OPTIMIZE));
    if (a.present(11)) {
      w.push_back(Word::integer(IMSL_SSE));
      w.push_back(Word::address(a.out<T>(11, "sum of squared errors", 1)));
    }
    if (a.present(21)) w.push_back(Word::integer(IMSL_PERIODIC));
    for (int i : {19, 17}) {
      if (!a.present(i)) continue;
      w.push_back(Word::integer(i == 19 ? IMSL_LEFT : IMSL_RIGHT));
      w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(i, "end condition", 1))));
      w.push_back(addr(a.in<T>(i + 1, "end value", 1)));
    }
    if (a.present(23)) {
      w.push_back(Word::integer(IMSL_CONCAVE_ITMAX));
      w.push_back(Word::integer(a.integer(23, "iterations")));
    }
    if (a.present(22)) w.push_back(Word::integer(IMSL_CONCAVE));
    if (a.present(24)) {
      w.push_back(Word::integer(IMSL_WEIGHTS));
      w.push_back(addr(a.in<T>(24, "weights", n)));
    }
    // Option 11012 is passed on as given; none of the six functions takes
    // it, so their option tables refuse it.
    if (a.present(25)) {
      w.push_back(Word::integer(11012));
      w.push_back(addr(a.in<T>(25, "option 11012 value", 1)));
    }
    if (mathstat_enter(name.c_str())) return;
    const imslx::OptionList opts{w.data(), w.size()};
    const int ni = static_cast<int>(n), nyi = static_cast<int>(ny), mi = static_cast<int>(m), myi = static_cast<int>(my);
    void *rec = nullptr;
    switch (selector) {
      case 0: rec = SPLINE_CALL(cub_spline_interp_e_cnd, ni, x, f, opts); break;
      case 1: rec = SPLINE_CALL(cub_spline_interp_shape, ni, x, f, opts); break;
      case 2: rec = SPLINE_CALL(spline_interp, ni, x, f, opts); break;
      case 3: rec = SPLINE_CALL(spline_2d_interp, ni, x, nyi, y, f, opts); break;
      case 4: rec = SPLINE_CALL(spline_least_squares, ni, x, f, mi, opts); break;
      default: rec = SPLINE_CALL(spline_2d_least_squares, ni, x, nyi, y, f, mi, myi, opts); break;
    }
    Release release{rec};
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0 && rec) {
      if (cubic) ppoly_to_vars(static_cast<Imsl_ppoly_record<T> *>(rec), argv + 31);
      else spline_to_vars(static_cast<Imsl_spline_record<T> *>(rec), argv + 31);
    }
  });
}

void mathstat_123(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_123", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  for (int i = 12; i <= 18; ++i)
    if (i >= argc || (argv[i]->flags & (VAR_FILE | VAR_CONSTANT)))
      a.refuse(i, "output variable", "must be a variable that can be written");
  const KWO_MEMINT n = a.count_of(4, "number of data"), m = a.count_of(5, "spline space dimension");
  const KWO_MEMINT ncon = a.count_of(7, "number of constraints");
  const KWO_LONG nhard = a.integer(8, "number of hard constraints"), k = a.integer(10, "order");
  if (k < 1) a.refuse(10, "order", "must be positive");
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return unserved("CONLSQ", status);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x data", n), *f = a.in<T>(3, "data values", n);
    const T *con = a.in<T>(6, "constraints", 5 * ncon);
    std::vector<Word> w{Word::integer(IMSL_NHARD), Word::integer(nhard), Word::integer(IMSL_SPLINE_ORDER),
                        Word::integer(k)};
    if (a.present(11)) {
      w.push_back(Word::integer(IMSL_SPLINE_KNOTS_OPT));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(11, "knots", m + k))));
    }
    if (a.present(9)) {
      w.push_back(Word::integer(IMSL_WEIGHTS));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(9, "weights", n))));
    }
    if (mathstat_enter("CONLSQ")) return;
    auto *r = SPLINE_CALL(spline_lsq_constrained, static_cast<int>(n), x, f, static_cast<int>(m), static_cast<int>(ncon),
                          con, imslx::OptionList{w.data(), w.size()});
    Release release{r};
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0 && r) spline_to_vars(r, argv + 12);
  });
}

void mathstat_114(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_114", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_MEMINT n = a.count_of(3, "number of data");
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
  const bool one = a.integer(7, "dimension") == 1;
  const bool ppoly = a.integer(8, "piecewise-polynomial flag") != 0;
  if (ppoly && !one) a.refuse(8, "piecewise-polynomial flag", "must be 0 in two dimensions");
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return unserved("SPINTEG", status);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T lo = a.scalar<T>(2, "lower limit"), hi = a.scalar<T>(3, "upper limit");
    const T ylo = one ? T(0) : a.scalar<T>(4, "lower limit in y"), yhi = one ? T(0) : a.scalar<T>(5, "upper limit in y");
    T *out = a.out<T>(9, "integral", 1);
    void *r = record_from_struct<T>(a, one ? 4 : 6, one ? 1 : 2, ppoly);
    Release release{r};
    if (mathstat_enter("SPINTEG")) return;
    if (r) {
      if (ppoly) *out = SPLINE_CALL(cub_spline_integral, lo, hi, static_cast<Imsl_ppoly_record<T> *>(r));
      else if (one) *out = SPLINE_CALL(spline_integral, lo, hi, static_cast<Imsl_spline_record<T> *>(r));
      else *out = SPLINE_CALL(spline_2d_integral, lo, hi, ylo, yhi, static_cast<Imsl_spline_record<T> *>(r));
    }
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_190(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_190", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const bool one = a.integer(9, "dimension") == 1;
  const bool ppoly = a.integer(10, "piecewise-polynomial flag") != 0;
  if (ppoly && !one) a.refuse(10, "piecewise-polynomial flag", "must be 0 in two dimensions");
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return unserved("SPVALUE", status);
  const KWO_MEMINT n = a.count_of(5, "number of x points");
  const KWO_MEMINT ny = one ? 1 : a.count_of(6, "number of y points");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x points", n);
    const T *y = one ? nullptr : a.in<T>(3, "y points", ny);
    T *out = a.out<T>(11, "values", n * ny);
    const KWO_LONG deriv = a.integer(7, "derivative order");
    const KWO_LONG deriv_y = one ? 0 : a.integer(8, "derivative order in y");
    void *r = record_from_struct<T>(a, one ? 3 : 4, one ? 1 : 2, ppoly);
    Release release{r};
    std::vector<Word> w{Word::integer(IMSL_SPLINE_GRID), Word::integer(n), Word::address(const_cast<T *>(x))};
    if (!one) {
      w.push_back(Word::integer(ny));
      w.push_back(Word::address(const_cast<T *>(y)));
    }
    w.push_back(Word::address(out));
    w.push_back(Word::integer(IMSL_SPLINE_DERIV));
    w.push_back(Word::integer(deriv));
    if (!one) w.push_back(Word::integer(deriv_y));
    const imslx::OptionList opts{w.data(), w.size()};
    if (mathstat_enter("SPVALUE")) return;
    if (r) {
      if (ppoly) SPLINE_CALL(cub_spline_value, T(0), static_cast<Imsl_ppoly_record<T> *>(r), opts);
      else if (one) SPLINE_CALL(spline_value, T(0), static_cast<Imsl_spline_record<T> *>(r), opts);
      else SPLINE_CALL(spline_2d_value, T(0), T(0), static_cast<Imsl_spline_record<T> *>(r), opts);
    }
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_214(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_214", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_MEMINT n = a.count_of(4, "number of data");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x data", n), *y = a.in<T>(3, "y data", n);
    T *out = a.out<T>(8, "smoothed values", n);
    const KWO_LONG itmax = a.present(5) ? a.integer(5, "passes") : 500;
    const double dis = a.present(6) ? static_cast<double>(a.scalar<T>(6, "distance")) : 1.0;
    const double stop = a.present(7) ? static_cast<double>(a.scalar<T>(7, "stopping value")) : 0.0;
    const Word w[] = {Word::integer(IMSL_RETURN_USER), Word::address(out), Word::integer(IMSL_SMOOTH_ITMAX),
                      Word::integer(itmax), Word::integer(IMSL_SMOOTH_DISTANCE), Word::real(dis),
                      Word::integer(IMSL_SMOOTH_STOP), Word::real(stop)};
    if (mathstat_enter("SMOOTHDATA1D")) return;
    SPLINE_CALL(smooth_1d_data, static_cast<int>(n), x, y, imslx::OptionList{w, 8});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
