// Fits with user functions and scattered-data interpolation: MATHSTAT_139
// ("FCNLSQ", least squares with a basis function written in the language),
// MATHSTAT_180 ("RADBF", a radial-basis fit with a radial function written
// in the language or the built-in multiquadric, returned as a structure),
// MATHSTAT_179 ("RADBE", such a fit evaluated) and MATHSTAT_185
// ("SCAT2DINTERP", scattered two-dimensional data interpolated on a grid).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "imslx/fit.h"
#include "mathstat.h"

namespace kwo_imsl {

// The basis or radial function of the latest call that named one, and the
// delta of the built-in multiquadric.
KWO_IDENT *mathstat_fit_fcn_id = nullptr;
// Held in double for both precisions. multiquadric is handed nothing but r, so its delta must be
// stored here before the layer is called; radial_fit_to_struct also copies it into DELTA.
double mathstat_radial_delta = 1.0;

namespace {

using imslx::Word;

// Picks the float or double entry point by a type T that must be in scope where the macro is used.
// The branch not taken is discarded at compile time inside a template, so the argument types need
// only suit one of the two functions. The lambda is called at once, which lets the macro yield a
// value.
#define FIT_CALL(fn, ...)                                                   \
  [&] {                                                                     \
    if constexpr (std::is_same_v<T, float>) return imsl_f_##fn(__VA_ARGS__); \
    else return imsl_d_##fn(__VA_ARGS__);                                   \
  }()

// Trampolines: an error inside the user function is kept by the context
// and answered as NaN, which stops the layer.
template <typename T>
T basis_cb(int k, T x) {
  double v = std::numeric_limits<double>::quiet_NaN();
  // If the user function fails, the assignment to v is not reached and the NaN set above is what
  // the layer gets back.
  CallbackContext::current->error.run([&] { v = mathstat_call_side(0, kwo_type_of<T>(), k, &x, nullptr); });
  return static_cast<T>(v);
}

// Serves both the fit and its evaluation; the function called is the one of the context that the
// entry procedure made around the layer call.
template <typename T>
T radial_cb(T r) {
  double v = std::numeric_limits<double>::quiet_NaN();
  CallbackContext::current->error.run([&] { v = mathstat_call_scalar(0, kwo_type_of<T>(), &r); });
  return static_cast<T>(v);
}

// The built-in radial function sqrt(r^2 + delta^2), in double precision.
template <typename T>
T multiquadric(T r) {
  const double d = static_cast<double>(r);
  // With r = 3 and a delta of 4 this gives sqrt(9 + 16) = 5.
  return static_cast<T>(std::sqrt(d * d + mathstat_radial_delta * mathstat_radial_delta));
}

// Address of tag i in the structure data at base. i is the position in the tag list the definition
// was made from, and T must be that tag's type, since nothing here checks it.
template <typename T>
T *tag_data(KWO_STRUCTDEF *def, char *base, int i) {
  return reinterpret_cast<T *>(base + def->tags[i].offset);
}

// The radial-fit structure of a fit record: DIMENSION, NUM_CENTERS,
// EXTRA_TERMS, CENTERS (d by m), COEFFICIENTS (m), RADIAL_FCN, DELTA.
template <typename T>
void radial_fit_to_struct(const Imsl_radial_fit<T> *r, KWO_VARIABLE *out, const std::string &fcn) {
  const KWO_MEMINT d = r->dimension, m = r->num_centers;
  // The first number is the count of dimensions and the sizes follow: for d = 2 and m = 5, {2, 2,
  // 5} describes ten centers values and {1, 5} five coefficients.
  KWO_MEMINT centers_dims[] = {2, d, m}, coef_dims[] = {1, m};
  auto type = [](int t) { return reinterpret_cast<void *>(static_cast<intptr_t>(t)); };
  // The order matters twice: the tag_data calls below address the tags by these positions, and the
  // empty entry ends the list. Tags with null dimensions are scalars. CENTERS, COEFFICIENTS and
  // DELTA take the precision of the call, while mathstat_179 looks all of them up by name.
  KWO_TAGDEF tags[] = {{const_cast<char *>("DIMENSION"), nullptr, type(TYP_LONG), 0},
                       {const_cast<char *>("NUM_CENTERS"), nullptr, type(TYP_LONG), 0},
                       {const_cast<char *>("EXTRA_TERMS"), nullptr, type(TYP_LONG), 0},
                       {const_cast<char *>("CENTERS"), centers_dims, type(kwo_type_of<T>()), 0},
                       {const_cast<char *>("COEFFICIENTS"), coef_dims, type(kwo_type_of<T>()), 0},
                       {const_cast<char *>("RADIAL_FCN"), nullptr, type(TYP_STRING), 0},
                       {const_cast<char *>("DELTA"), nullptr, type(kwo_type_of<T>()), 0},
                       {}};
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, tags);
  KWO_VARIABLE *tmp = nullptr;
  char *base = KWO_MakeTempStructVector(def, 1, &tmp, 1);
  *tag_data<KWO_LONG>(def, base, 0) = r->dimension;
  *tag_data<KWO_LONG>(def, base, 1) = r->num_centers;
  *tag_data<KWO_LONG>(def, base, 2) = r->extra_terms;
  T *c = tag_data<T>(def, base, 3);
  // The values are copied, not pointed to, because the caller frees the fit record as soon as this
  // function is done.
  for (KWO_MEMINT i = 0; i < d * m; ++i) c[i] = r->centers[i];
  T *k = tag_data<T>(def, base, 4);
  for (KWO_MEMINT i = 0; i < m; ++i) k[i] = r->coefficients[i];
  // An empty string records that the built-in multiquadric was used; mathstat_179 decides by the
  // length of this tag.
  KWO_StrStore(tag_data<KWO_STRING>(def, base, 5), fcn.c_str());
  *tag_data<T>(def, base, 6) = static_cast<T>(mathstat_radial_delta);
  KWO_VarCopy(tmp, out);
}

// Frees a block allocated by the layer at the end of the scope, so it must be declared where
// everything that reads the block comes before that end.
struct Release {
  void *p;
  ~Release() { imsl_free_allocated_memory(p); }
};

}  // namespace

// Arguments: 1 status, 2 the basis function's name, 3 the number of basis functions, 4 abscissae,
// 5 data values, 6 the number of data, 7 weights; 8 receives the intercept, 9 the sum of squared
// errors and 10 the coefficients. 7, 8 and 9 are optional, and each adds an option to the list
// only when present.
void mathstat_139(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_139", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // A name is required in each call here, so a function left in the slot by an earlier call is not
  // picked up silently.
  if (a.text(2, "basis function").empty()) a.refuse(2, "basis function", "names no function");
  mathstat_set_slot(a, 2, &mathstat_fit_fcn_id);
  const KWO_MEMINT nbasis = a.count_of(3, "number of basis functions"), ndata = a.count_of(6, "number of data");
  mathstat_run("FCNLSQ", HALF_MATH, status, [&] {
    bool served = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const T *x = a.in<T>(4, "abscissae", ndata), *f = a.in<T>(5, "data values", ndata);
      T *coef = a.out<T>(10, "coefficients", nbasis);
      // The list alternates option codes with their values. IMSL_RETURN_USER makes the layer write
      // the coefficients straight into the caller's variable, so the pointer it returns can be
      // ignored.
      std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(coef)};
      if (a.present(7)) {
        w.push_back(Word::integer(IMSL_FIT_WEIGHTS));
        w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "weights", ndata))));
      }
      if (a.present(8)) {
        w.push_back(Word::integer(IMSL_INTERCEPT));
        w.push_back(Word::address(a.out<T>(8, "intercept", 1)));
      }
      if (a.present(9)) {
        w.push_back(Word::integer(IMSL_FIT_SSE));
        w.push_back(Word::address(a.out<T>(9, "sum of squared errors", 1)));
      }
      // Entered only after the last argument check: a refusal long-jumps out, and by then no name
      // has been pushed that would stay in the ring.
      if (mathstat_enter("FCNLSQ")) return;
      served = true;
      // Must live for the whole layer call, because basis_cb reaches the user function through the
      // current context.
      CallbackContext ctx(mathstat_fit_fcn_id);
      mathstat_guard(ctx, [&] {
        FIT_CALL(user_fcn_least_squares, basis_cb<T>, static_cast<int>(nbasis), static_cast<int>(ndata), x, f,
                 imslx::OptionList{w.data(), w.size()});
      });
    });
    return served;
  });
}

// Arguments: 2 abscissae, 3 data values, 4 the number of centers, 5 the dimension, 6 the number of
// data, 7 ratio, 8 centers, 9 seed, 10 the radial function, 11 delta, 12 weights, 13 the switch
// against SVD; 14 receives the structure. It calls mathstat_leave itself, since the structure may
// be built only after the error state is known and before the layer's record is freed.
void mathstat_180(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_180", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_MEMINT m = a.count_of(4, "number of centers"), d = a.count_of(5, "dimension");
  const KWO_MEMINT n = a.count_of(6, "number of data");
  // Checked by hand because the variable may well be undefined on entry, which Args::defined would
  // refuse.
  if (argc <= 14 || (argv[14]->flags & (VAR_FILE | VAR_CONSTANT)))
    a.refuse(14, "fit", "must be a variable that can be written");
  // A user function named in this call (its text kept as written), else
  // the built-in multiquadric.
  const bool user = mathstat_set_slot(a, 10, &mathstat_fit_fcn_id);
  const std::string fcn = user ? a.text(10, "radial function") : std::string();
  // Another type code selects no function: the frame is entered and left.
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return mathstat_run("RADBF", HALF_MATH, status, [] { return false; });
  by_real_code(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Each of the n points has d coordinates: 50 points in 2 dimensions need 100 values.
    const T *x = a.in<T>(2, "abscissae", d * n), *f = a.in<T>(3, "data values", n);
    const T *centers = a.in<T>(8, "centers", d * m);
    const KWO_LONG seed = a.integer(9, "seed");
    const T *delta = a.in<T>(11, "delta", 1);
    std::vector<Word> w{Word::integer(IMSL_CENTERS), Word::address(const_cast<T *>(centers)),
                        Word::integer(IMSL_SUPPLY_DELTA), Word::address(const_cast<T *>(delta)),
                        Word::integer(IMSL_RANDOM_SEED), Word::integer(seed)};
    if (a.present(12)) {
      w.push_back(Word::integer(IMSL_FIT_WEIGHTS));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(12, "weights", n))));
    }
    if (a.present(7)) {
      w.push_back(Word::integer(IMSL_CENTERS_RATIO));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "ratio", 1))));
    }
    // Presence alone turns the option on; the value of argument 13 is not read.
    if (a.present(13)) w.push_back(Word::integer(IMSL_NO_SVD));
    w.push_back(Word::integer(IMSL_SUPPLY_BASIS));
    w.push_back(user ? Word::function(radial_cb<T>) : Word::function(multiquadric<T>));
    if (mathstat_enter("RADBF")) return;
    // Set before the fit, as multiquadric reads it during the call. With a user function it still
    // matters, because it becomes the DELTA tag.
    mathstat_radial_delta = static_cast<double>(*delta);
    CallbackContext ctx(mathstat_fit_fcn_id);
    // Stays null if the guarded call is cut short, which the test before the structure is built
    // relies on.
    Imsl_radial_fit<T> *r = nullptr;
    mathstat_guard(ctx, [&] {
      r = FIT_CALL(radial_scattered_fit, static_cast<int>(d), static_cast<int>(n), x, f, static_cast<int>(m),
                   imslx::OptionList{w.data(), w.size()});
    });
    Release release{r};
    int last = 0;
    // Leaving comes first: on a failed fit the structure is not made and argument 14 keeps its old
    // value.
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0 && r) radial_fit_to_struct(r, argv[14], fcn);
  });
}

// Arguments: 2 the points, 3 the fit structure, 5 the number of points, 6 the radial function; 7
// receives the values.
void mathstat_179(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_179", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_MEMINT n = a.count_of(5, "number of points");
  mathstat_run("RADBE", HALF_MATH, status, [&] {
    bool served = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      KWO_VARIABLE *s = a.variable(3);
      // The counts first, so the arrays read in place are checked against
      // them (a missing tag or a short array is the core's error).
      const KWO_LONG d = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(s, "DIMENSION", TYP_LONG, 1, nullptr));
      const KWO_LONG m = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(s, "NUM_CENTERS", TYP_LONG, 1, nullptr));
      const KWO_LONG extra = *static_cast<KWO_LONG *>(KWO_StructGetTagAddress(s, "EXTRA_TERMS", TYP_LONG, 1, nullptr));
      // The upper limits keep d and m within int for the casts below and hold d * m to at most
      // 2^46, so the size asked of CENTERS is computed without overflow.
      if (d < 1 || m < 1 || d > (1L << 20) || m > (1L << 26) || extra < 0)
        a.refuse(3, "fit", "must have a positive DIMENSION and NUM_CENTERS and EXTRA_TERMS not negative");
      // A local record whose arrays point into the caller's structure. Nothing is copied or
      // allocated, so nothing is released, and the structure has to stay in place until the call
      // is over.
      Imsl_radial_fit<T> fit{};
      fit.delta = *static_cast<T *>(KWO_StructGetTagAddress(s, "DELTA", kwo_type_of<T>(), 1, nullptr));
      const auto *name = static_cast<KWO_STRING *>(KWO_StructGetTagAddress(s, "RADIAL_FCN", TYP_STRING, 1, nullptr));
      // Asked for in type T, which is how radial_fit_to_struct stores it for the same type code.
      fit.coefficients = static_cast<T *>(KWO_StructGetTagAddress(s, "COEFFICIENTS", kwo_type_of<T>(), m, nullptr));
      fit.centers = static_cast<T *>(KWO_StructGetTagAddress(s, "CENTERS", kwo_type_of<T>(), static_cast<KWO_MEMINT>(d) * m, nullptr));
      fit.dimension = static_cast<int>(d);
      fit.num_centers = static_cast<int>(m);
      fit.extra_terms = static_cast<int>(extra);
      // Only the length of the stored name counts. The function really called is the one in the
      // slot: that of argument 6 if it names one, otherwise the last one named.
      const bool user = name->slen > 0;
      mathstat_set_slot(a, 6, &mathstat_fit_fcn_id);
      if (user && !mathstat_fit_fcn_id)
        a.refuse(6, "radial function", "names no function and none was named before");
      fit.radial_function = user ? radial_cb<T> : multiquadric<T>;
      const T *x = a.in<T>(2, "points", static_cast<KWO_MEMINT>(d) * n);
      T *out = a.out<T>(7, "values", n);
      const Word w[] = {Word::integer(IMSL_RETURN_USER), Word::address(out)};
      if (mathstat_enter("RADBE")) return;
      served = true;
      // Taken from the structure rather than left from the latest fit, so an older fit is
      // evaluated with its own delta.
      mathstat_radial_delta = static_cast<double>(fit.delta);
      CallbackContext ctx(mathstat_fit_fcn_id);
      mathstat_guard(ctx, [&] { FIT_CALL(radial_evaluate, static_cast<int>(n), x, &fit, imslx::OptionList{w, 2}); });
    });
    return served;
  });
}

// Arguments: 2 the data points, 3 their values, 4 and 5 the x and y grids, 6, 7 and 8 the numbers
// of data, x and y grid points; 9 receives the grid values. No user function takes part, so there
// is neither a callback context nor a guard.
void mathstat_185(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_185", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_MEMINT nd = a.count_of(6, "number of data"), nx = a.count_of(7, "number of x grid points");
  const KWO_MEMINT ny = a.count_of(8, "number of y grid points");
  mathstat_run("SCAT2DINTERP", HALF_MATH, status, [&] {
    bool served = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const T *xy = a.in<T>(2, "data points", 2 * nd), *f = a.in<T>(3, "data values", nd);
      const T *xo = a.in<T>(4, "x grid", nx), *yo = a.in<T>(5, "y grid", ny);
      // One value for each pair of grid points: 3 x points and 4 y points need room for 12.
      T *out = a.out<T>(9, "grid values", nx * ny);
      const Word w[] = {Word::integer(IMSL_RETURN_USER), Word::address(out)};
      if (mathstat_enter("SCAT2DINTERP")) return;
      // Stays false when the type code selects no precision, and that is how mathstat_run learns
      // that the layer was not called.
      served = true;
      FIT_CALL(scattered_2d_interp, static_cast<int>(nd), xy, f, static_cast<int>(nx), static_cast<int>(ny), xo, yo,
               imslx::OptionList{w, 2});
    });
    return served;
  });
}

}  // namespace kwo_imsl
