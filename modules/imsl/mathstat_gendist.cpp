// General distributions from user functions and tables: MATHSTAT_303
// ("RANDOM_NPP", events of a Poisson process whose intensity is a function
// written in the language), MATHSTAT_307 ("CONT_TABLE") and MATHSTAT_308
// ("RAND_GEN_CONT"), MATHSTAT_309 ("DISCR_TABLE") and MATHSTAT_311
// ("RAND_GEN_DISCR"), MATHSTAT_310 ("BINOMIALPDF") and MATHSTAT_250
// ("BINOMIALCOEF").
#include <climits>
#include <limits>
#include <vector>

#include "imslx/gendist.h"
#include "mathstat.h"
#include "mathstat_stat_util.h"

namespace kwo_imsl {

namespace {

namespace gd = imslx::gendist;
using namespace stat_util;

// The user function of MATHSTAT_303, MATHSTAT_307 and MATHSTAT_309, kept
// from call to call.
KWO_IDENT *mathstat_rand_fcn_id = nullptr;

// The probability function called with a LONG64 point; its answer in the
// precision T.
template <typename T>
double discr_cb(long k, void *) {
  // NaN is the answer when the user function fails before v is assigned, so the table builder gets
  // a defined value that cannot pass for a probability.
  double v = std::numeric_limits<double>::quiet_NaN();
  // The call below is told TYP_LONG64 and gets an address, so the point must first sit in a
  // KWO_LONG64: a C++ long has only 32 bits on some platforms.
  const KWO_LONG64 arg = k;
  // The answer is narrowed to T and then widened to double, so a single-precision run works with
  // single-precision probabilities: 0.1 comes back as about 0.100000001.
  CallbackContext::current->error.run([&] { v = static_cast<T>(mathstat_call_scalar(0, TYP_LONG64, &arg)); });
  return v;
}

// A false answer from mathstat_set_slot is refused here even if the slot still holds a function
// from an earlier call.
void name_slot(Args &a, int i) {
  a.text(i, "function name");
  if (!mathstat_set_slot(a, i, &mathstat_rand_fcn_id)) a.refuse(i, "function name", "must name a user function");
}

// The range is tested on the wide value before the cast, so 2147483648 is refused instead of
// turning into another int. INT_MIN and INT_MAX themselves pass.
int to_int(Args &a, int i, const char *role) {
  const KWO_LONG v = a.integer(i, role);
  if (v < INT_MIN || v > INT_MAX) a.refuse(i, role, "is out of range");
  return static_cast<int>(v);
}

// A scalar counts as one element, because only a variable with VAR_ARRAY set has an array
// descriptor to read n_elts from.
KWO_MEMINT element_count(Args &a, int i) {
  KWO_VARIABLE *v = a.variable(i);
  return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
}

}  // namespace

void mathstat_303(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_303", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  name_slot(a, 4);
  const KWO_LONG neub = int_count(a, 7, "largest number of events");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Reals are read in the working precision T and widened, because the layer function takes
    // doubles for either precision.
    auto val = [&](int i, const char *role) { return static_cast<double>(a.scalar<T>(i, role)); };
    const double tbegin = val(2, "start time"), tend = val(3, "end time");
    const double tmin = val(5, "least intensity"), tmax = val(6, "greatest intensity");
    KWO_LONG *ne = a.out<KWO_LONG>(8, "number of events", 1);
    T *out = a.out<T>(9, "event times", neub);
    // The events are computed in doubles and converted to T when copied out. The buffer has room
    // for neub events, the same limit that is passed to gd::npp.
    std::vector<double> times(static_cast<size_t>(neub));
    if (mathstat_enter("RANDOM_NPP")) return;
    int count = 0;
    CallbackContext ctx(mathstat_rand_fcn_id);
    mathstat_guard(ctx, [&] {
      count = gd::npp("imsls_random_npp", tbegin, tend, real_callback<T>, nullptr, tmin, tmax, static_cast<int>(neub), times.data());
    });
    // The outcome is taken before leave(status) runs, and the caller's count and times are written
    // only when it is good.
    const bool ok = layer_ok();
    leave(status);
    if (!ok) return;
    *ne = count;
    // Only the events found are copied: with room for 10 and a count of 3, elements 3 to 9 of the
    // caller's array are not written here.
    std::copy(times.begin(), times.begin() + count, out);
  });
}

void mathstat_307(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_307", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  name_slot(a, 2);
  const KWO_LONG iopt = a.integer(3, "option"), ndata = int_count(a, 4, "number of rows");
  // The limit keeps ndata * 5 at 500000000 or less, and also makes the later cast of ndata to int
  // lossless.
  if (ndata > 100000000) a.refuse(4, "number of rows", "is too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *t = a.out<T>(5, "table", ndata * 5);
    // The table argument is input as well as output: its present contents are copied to doubles
    // and handed to the setup routine. Working on the copy leaves the caller's table as it was
    // when the setup fails.
    std::vector<double> table(t, t + ndata * 5);
    if (mathstat_enter("CONT_TABLE")) return;
    CallbackContext ctx(mathstat_rand_fcn_id);
    mathstat_guard(ctx, [&] {
      gd::continuous_table("imsls_continuous_table_setup", real_callback<T>, nullptr, iopt == 1 ? 1 : 0,
                           static_cast<int>(ndata), table.data());
    });
    const bool ok = layer_ok();
    leave(status);
    if (ok) std::copy(table.begin(), table.end(), t);
  });
}

void mathstat_308(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_308", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 2, "number of deviates"), ndata = int_count(a, 3, "number of rows");
  if (ndata > 100000000) a.refuse(3, "number of rows", "is too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *t = a.in<T>(4, "table", ndata * 5);
    // The table has the layout MATHSTAT_307 fills, five values for each row, and has to be given
    // with the same ndata.
    const std::vector<double> table(t, t + ndata * 5);
    T *out = a.out<T>(5, "deviates", n);
    std::vector<double> v(static_cast<size_t>(n));
    if (mathstat_enter("RAND_GEN_CONT")) return;
    gd::general_continuous("imsls_random_general_continuous", static_cast<int>(n), static_cast<int>(ndata), table.data(), v.data());
    const bool ok = layer_ok();
    leave(status);
    if (ok) std::copy(v.begin(), v.end(), out);
  });
}

void mathstat_309(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_309", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  name_slot(a, 2);
  const KWO_LONG nndx = int_count(a, 4, "index length");
  const int imin = to_int(a, 5, "smallest point");
  // The number of points is read before it is written: its value on entry goes through the checks
  // below and starts count, and the final count replaces it only on success.
  KWO_LONG *nmass = a.out<KWO_LONG>(6, "number of points", 1);
  // Argument 7 chooses between two modes: the table goes into the caller's array of room elements,
  // or into a new vector stored in argument 8.
  const bool caller_table = a.present(7);
  const KWO_LONG room = caller_table ? int_count(a, 9, "table length") : 0;
  if (*nmass > INT_MAX) a.refuse(6, "number of points", "is too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const double del = static_cast<double>(a.scalar<T>(3, "tolerance"));
    T *into = caller_table ? a.out<T>(8, "table", room) : nullptr;
    // The array must hold the index and at least one probability: an index length of 10 and 20
    // points need 30 elements, while 0 or fewer points count as 1 and need 11.
    if (caller_table && room < nndx + std::max<KWO_LONG>(*nmass, 1)) a.refuse(9, "table length", "leaves no room for the table");
    // The upper end was checked above, so only the lower end needs clamping before the cast to
    // int.
    int count = static_cast<int>(std::max<KWO_LONG>(*nmass, INT_MIN));
    // The builder may use what the index leaves free: 50 elements with an index of 10 allow 40
    // points. Without a caller's array a fixed limit applies.
    const long max_mass = caller_table ? static_cast<long>(room - nndx) : 10000000L;
    std::vector<double> table;
    // It starts false, so a guarded run that ends before the assignment counts as a failure and no
    // output is written.
    bool built = false;
    if (mathstat_enter("DISCR_TABLE")) return;
    CallbackContext ctx(mathstat_rand_fcn_id);
    mathstat_guard(ctx, [&] {
      built = gd::discrete_table("imsls_discrete_table_setup", discr_cb<T>, nullptr, del, static_cast<int>(nndx), imin,
                                 &count, max_mass, table);
    });
    const bool ok = built && layer_ok();
    if (ok) *nmass = count;
    if (ok && caller_table) std::copy(table.begin(), table.end(), into);
    leave(status);
    // The library's own table: a new vector of the working precision.
    if (ok && !caller_table && table.size() > 1) {
      // The length is known only after the build, so argument 8 is replaced as a whole instead of
      // being filled in place.
      KWO_VARIABLE *tmp = nullptr;
      T *d = reinterpret_cast<T *>(KWO_MakeTempVector(kwo_type_of<T>(), static_cast<KWO_MEMINT>(table.size()), KWO_ARR_INI_NOP, &tmp));
      std::copy(table.begin(), table.end(), d);
      KWO_VarCopy(tmp, a.variable(8));
    }
  });
}

void mathstat_310(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_310", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int k = to_int(a, 2, "number of successes"), n = to_int(a, 3, "number of trials");
  mathstat_run("BINOMIALPDF", HALF_STAT, status, [&] {
    // This tells mathstat_run whether by_real_code entered the lambda. It is set before
    // mathstat_enter, so an early return there still counts as having run.
    bool ran = false;
    by_real_code(code, [&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      const double p = static_cast<double>(a.scalar<T>(4, "probability"));
      T *out = a.out<T>(5, "probability", 1);
      ran = true;
      if (mathstat_enter("BINOMIALPDF")) return;
      *out = static_cast<T>(gd::binomial_pdf("imsls_binomial_pdf", k, n, p));
    });
    return ran;
  });
}

void mathstat_311(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_311", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 2, "number of deviates");
  const int imin = to_int(a, 3, "smallest point");
  const KWO_LONG nmass = int_count(a, 4, "number of points");
  const bool cumulative = a.present(6);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // A table of MATHSTAT_309 holds its index behind the nmass cumulative
    // probabilities: whatever the array holds beyond them.
    const KWO_MEMINT have = a.present(5) ? element_count(a, 5) : 0;
    // With 30 elements and nmass 20 the index length is 10. It is 0 when the array ends with the
    // probabilities or argument 6 is absent.
    const KWO_MEMINT nndx = cumulative && have > nmass ? have - nmass : 0;
    const T *p = a.in<T>(5, "probabilities", nmass + nndx);
    const std::vector<double> probs(p, p + nmass + nndx);
    KWO_LONG *out = a.out<KWO_LONG>(7, "deviates", n);
    // The generator fills ints, so the deviates are widened to KWO_LONG in the copy at the end.
    std::vector<int> v(static_cast<size_t>(n));
    if (mathstat_enter("RAND_GEN_DISCR")) return;
    gd::general_discrete("imsls_random_general_discrete", static_cast<int>(n), imin, static_cast<int>(nmass), probs.data(),
                         cumulative, static_cast<int>(std::min<KWO_MEMINT>(nndx, INT_MAX)), v.data());
    const bool ok = layer_ok();
    leave(status);
    if (ok) std::copy(v.begin(), v.end(), out);
  });
}

void mathstat_250(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_250", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const int n = to_int(a, 2, "n"), m = to_int(a, 3, "m");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *out = a.out<T>(4, "coefficient", 1);
    if (mathstat_enter("BINOMIALCOEF")) return;
    *out = static_cast<T>(gd::binomial_coefficient("imsls_binomial_coefficient", n, m));
    leave(status);
  });
}

}  // namespace kwo_imsl
