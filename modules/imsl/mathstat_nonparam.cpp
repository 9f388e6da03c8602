// Nonparametric and goodness-of-fit tests: MATHSTAT_252 ("COCHRANQ"),
// MATHSTAT_256 ("CSTRENDS", Cox-Stuart), MATHSTAT_257 ("TIE_STATS"),
// MATHSTAT_258 ("NCTRENDS", Noether), MATHSTAT_259 ("KTRENDS", Jonckheere),
// MATHSTAT_260 ("KRUSKAL_WALLIS"), MATHSTAT_261 ("FRIEDMANS_TEST"),
// MATHSTAT_265 ("KOLMOGOROV2") and MATHSTAT_269 ("KOLMOGOROV1", against a
// distribution function written in the language), MATHSTAT_270
// ("MVAR_NORMALITY", Mardia's tests) and MATHSTAT_277 ("RANDOMNESS_TEST").
#include <climits>
#include <limits>
#include <optional>
#include <vector>

#include "imslx/nonparam.h"
#include "mathstat.h"
#include "mathstat_stat_util.h"

namespace kwo_imsl {

namespace {

namespace np = imslx::nonparam;
using namespace stat_util;

// The distribution function of MATHSTAT_269, kept from call to call.
KWO_IDENT *mathstat_ks_cdf_id = nullptr;

// The group sizes of MATHSTAT_259 and MATHSTAT_260 and their total.
std::vector<int> group_sizes(Args &a, int i, KWO_LONG k, KWO_MEMINT *total) {
  // The sizes arrive as KWO_LONG and leave as int, the element type in which np::k_trends and
  // np::kruskal_wallis are given them. Argument i must hold k of them.
  const KWO_LONG *p = a.in<KWO_LONG>(i, "group sizes", k);
  std::vector<int> ni(p, p + k);
  *total = 0;
  // The total grows while the sizes are checked, so one pass serves both. Sizes 3, 4 and 5 give
  // 12, which the callers then demand as the length of the observations.
  for (int v : ni) {
    // Zero passes this test: an empty group stays in the list and adds nothing to the total.
    if (v < 0) a.refuse(i, "group sizes", "must not be negative");
    *total += v;
  }
  return ni;
}

}  // namespace

// The pattern here recurs in the routines below: read the arguments, let by_precision pick the
// element type T, compute through double vectors, then write back in T. Arguments are fetched
// before mathstat_enter, so the computation starts with its whole input at hand.
void mathstat_252(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_252", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of blocks"), k = int_count(a, 4, "number of treatments");
  // The product is formed in double so that the test itself cannot overflow. 100000 blocks by
  // 20000 treatments make 2e9 and are refused; what passes keeps n * k within 1e9, which also lets
  // both counts fit the casts to int.
  if (static_cast<double>(n) * static_cast<double>(k) > 1e9) a.refuse(3, "number of blocks", "makes too large a table");
  // The tag serves only to carry a type: T is what its pointer type points to, and its value is
  // not used. The lambda is compiled once for each element type.
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Whatever T is, the data come out as doubles, so a single call to the np function serves both
    // precisions. Only the results are narrowed to T.
    const std::vector<double> x = reals<T>(a, 2, "observations", n * k);
    // The final true marks an output the caller has to supply; Out objects built without it are
    // optional.
    Out<T> q(a, 5, "Q statistic", 1, true);
    T *result = a.out<T>(6, "p-value", 1);
    // A true answer ends the call before anything is computed: the p-value is not assigned and
    // neither leave nor write is reached.
    if (mathstat_enter("COCHRANQ")) return;
    *result = static_cast<T>(np::cochran_q("imsls_cochran_q_test", static_cast<int>(n), static_cast<int>(k), x.data(), q.ptr()));
    leave(status);
    q.write();
  });
}

void mathstat_256(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_256", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  // Argument 4 is optional. Its two integers do not depend on the precision, so they are fetched
  // once, outside the lambda, and dk stays null when they are absent.
  const bool disp = a.present(4);
  const KWO_LONG *dk = disp ? a.in<KWO_LONG>(4, "dispersion groups", 2) : nullptr;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    const double fuzz = static_cast<double>(a.scalar<T>(5, "fuzz"));
    Out<T> stats(a, 6, "statistics", 4);
    CountOut ties(a, 7, "number of ties");
    Out<T> p(a, 8, "probabilities", 8, true);
    if (mathstat_enter("CSTRENDS")) return;
    // The flag disp tells the layer whether the two group numbers count. Without argument 4 they
    // are passed as 0 and dk is not dereferenced.
    np::cox_stuart("imsls_cox_stuart_trends_test", static_cast<int>(n), x.data(), fuzz, disp,
                   disp ? static_cast<int>(dk[0]) : 0, disp ? static_cast<int>(dk[1]) : 0, p.ptr(), stats.ptr(), ties.ptr());
    leave(status);
    // The comma operator runs these writes from left to right, after leave(status) has dealt with
    // the status. An output without its write would not be handed back.
    p.write(), stats.write(), ties.write();
  });
}

void mathstat_257(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_257", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    // The fuzz is read in the caller's precision and widened exactly as the observations are. A
    // single-precision 0.1 becomes about 0.1000000015 in double, so ties are judged on values
    // rounded to T, not on the decimal text the user typed.
    const double fuzz = static_cast<double>(a.scalar<T>(4, "fuzz"));
    Out<T> out(a, 5, "tie statistics", 4, true);
    if (mathstat_enter("TIE_STATS")) return;
    np::tie_statistics("imsls_tie_statistics", static_cast<int>(n), x.data(), fuzz, out.ptr());
    leave(status);
    out.write();
  });
}

void mathstat_258(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_258", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    const double fuzz = static_cast<double>(a.scalar<T>(4, "fuzz"));
    Out<T> stats(a, 5, "statistics", 3);
    // CountOut takes no T: counts are integers in either precision, while the statistics and
    // probabilities follow the type of the call.
    CountOut ties(a, 6, "number of tied triples");
    Out<T> p(a, 7, "probabilities", 3, true);
    if (mathstat_enter("NCTRENDS")) return;
    np::noether("imsls_noether_cyclical_trend", static_cast<int>(n), x.data(), fuzz, p.ptr(), stats.ptr(), ties.ptr());
    leave(status);
    p.write(), stats.write(), ties.write();
  });
}

void mathstat_259(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_259", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG k = int_count(a, 4, "number of groups");
  KWO_MEMINT total = 0;
  // The sizes in argument 2 must be read before the observations, because their sum is the length
  // demanded of argument 3. That is also why this stands ahead of the precision switch.
  const std::vector<int> ni = group_sizes(a, 2, k, &total);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 3, "observations", total);
    Out<T> out(a, 5, "statistics", 6, true);
    if (mathstat_enter("KTRENDS")) return;
    np::k_trends("imsls_k_trends_test", static_cast<int>(k), ni.data(), x.data(), out.ptr());
    leave(status);
    out.write();
  });
}

void mathstat_260(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_260", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG k = int_count(a, 4, "number of groups");
  KWO_MEMINT total = 0;
  const std::vector<int> ni = group_sizes(a, 2, k, &total);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // All groups lie in one flat array of total values, and ni is what tells the layer where one
    // group stops and the next begins. Sizes 2 and 3 call for five observations.
    const std::vector<double> x = reals<T>(a, 3, "observations", total);
    const double fuzz = static_cast<double>(a.scalar<T>(5, "fuzz"));
    Out<T> out(a, 6, "statistics", 4, true);
    if (mathstat_enter("KRUSKAL_WALLIS")) return;
    np::kruskal_wallis("imsls_kruskal_wallis_test", static_cast<int>(k), ni.data(), x.data(), fuzz, out.ptr());
    leave(status);
    out.write();
  });
}

void mathstat_261(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_261", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of blocks"), k = int_count(a, 4, "number of treatments");
  // The same bound as for Cochran's test, again taken in double before n * k is formed as an
  // integer.
  if (static_cast<double>(n) * static_cast<double>(k) > 1e9) a.refuse(3, "number of blocks", "makes too large a table");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n * k);
    const double fuzz = static_cast<double>(a.scalar<T>(5, "fuzz"));
    const double alpha = static_cast<double>(a.scalar<T>(6, "significance level"));
    // These three are optional. The rank sums need k elements, one for each treatment, whereas the
    // other lengths are fixed.
    Out<T> stats(a, 7, "statistics", 4), lsd(a, 8, "least significant difference", 1), sums(a, 9, "rank sums", k);
    // The p-value goes straight into the caller's argument, cast from double to T, and so needs no
    // write() at the end.
    T *result = a.out<T>(10, "p-value", 1);
    if (mathstat_enter("FRIEDMANS_TEST")) return;
    *result = static_cast<T>(np::friedman("imsls_friedmans_test", static_cast<int>(n), static_cast<int>(k), x.data(),
                                          fuzz, alpha, sums.ptr(), stats.ptr(), lsd.ptr()));
    leave(status);
    stats.write(), lsd.write(), sums.write();
  });
}

void mathstat_265(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_265", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nx = int_count(a, 4, "first number of observations"), ny = int_count(a, 5, "second number of observations");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The samples may differ in length. Each has its own count and, below, its own counter of
    // missing values.
    const std::vector<double> x = reals<T>(a, 2, "first sample", nx), y = reals<T>(a, 3, "second sample", ny);
    Out<T> diffs(a, 6, "differences", 3);
    CountOut mx(a, 7, "first missing count"), my(a, 8, "second missing count");
    Out<T> p(a, 9, "probabilities", 3, true);
    if (mathstat_enter("KOLMOGOROV2")) return;
    np::ks_two("imsls_kolmogorov_two", static_cast<int>(nx), x.data(), static_cast<int>(ny), y.data(), p.ptr(),
               diffs.ptr(), mx.ptr(), my.ptr());
    leave(status);
    p.write(), diffs.write(), mx.write(), my.write();
  });
}

void mathstat_269(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_269", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  a.text(2, "distribution function");
  // A call that does not set the slot is refused even when an earlier call left a function there,
  // so the stored id does not act as a default.
  if (!mathstat_set_slot(a, 2, &mathstat_ks_cdf_id)) a.refuse(2, "distribution function", "must name a user function");
  const KWO_LONG n = int_count(a, 4, "number of observations");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 3, "observations", n);
    Out<T> diffs(a, 5, "differences", 3);
    CountOut missing(a, 6, "missing count");
    Out<T> p(a, 7, "probabilities", 3, true);
    if (mathstat_enter("KOLMOGOROV1")) return;
    // real_callback<T> is a plain function pointer and can capture nothing, so the context is what
    // ties it to the user's function. It has to exist before ks_one starts and stay alive until
    // the guarded call is over.
    CallbackContext ctx(mathstat_ks_cdf_id);
    mathstat_guard(ctx, [&] {
      np::ks_one("imsls_kolmogorov_one", real_callback<T>, nullptr, static_cast<int>(n), x.data(), p.ptr(), diffs.ptr(),
                 missing.ptr());
    });
    leave(status);
    p.write(), diffs.write(), missing.write();
  });
}

void mathstat_270(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_270", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of rows"), k = int_count(a, 4, "number of variables");
  // The limit on k is needed besides the one on the table, since the covariances take k * k
  // elements. One row of 1e9 variables would pass the first test yet ask for 1e18 covariances;
  // with k at most 10000 they stay within 1e8.
  if (static_cast<double>(n) * static_cast<double>(k) > 1e9 || k > 10000) a.refuse(4, "number of variables", "makes too large a problem");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "data", n * k);
    // Both vectors are declared outside the conditions below because o keeps only pointers into
    // them. Declared inside, they would be gone before mvar_normality reads the data.
    std::vector<double> freq, weight;
    np::MvarNormality o;
    // The assignment fills the outer vector first, and data() is then taken from that vector, not
    // from a temporary. If the argument is absent, o.freq keeps its default.
    if (a.present(5)) o.freq = (freq = reals<T>(a, 5, "frequencies", n)).data();
    if (a.present(6)) o.weight = (weight = reals<T>(a, 6, "weights", n)).data();
    Out<T> dist(a, 7, "distances", n), means(a, 8, "means", k), nsum(a, 10, "sum of frequencies", 1);
    Out<T> cov(a, 11, "covariances", k * k), out(a, 12, "statistics", 6, true);
    CountOut missing(a, 9, "rows with missing values");
    o.dist = dist.ptr();
    o.means = means.ptr();
    o.n_sum = nsum.ptr();
    o.cov = cov.ptr();
    o.n_missing = missing.ptr();
    if (mathstat_enter("MVAR_NORMALITY")) return;
    np::mvar_normality("imsls_multivar_normality_test", static_cast<int>(n), static_cast<int>(k), x.data(), o, out.ptr());
    // The outcome is taken before leave(status) and tested after it. A failed computation
    // therefore still goes through leave, but none of the caller's output arguments is written.
    const bool ok = layer_ok();
    leave(status);
    if (!ok) return;
    out.write(), dist.write(), means.write(), nsum.write(), cov.write(), missing.write();
  });
}

void mathstat_277(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_277", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations"), k = int_count(a, 4, "number of cells");
  const KWO_LONG test = a.integer(5, "test");
  // The triplet test counts k * k * k cells, so 1000 already means 1e9 elements. The limit holds
  // for the other tests too.
  if (k > 1000) a.refuse(4, "number of cells", "must not exceed 1000");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    np::Randomness r;
    // A number outside 1 to 4 becomes 0. No count argument is claimed then, and np::randomness is
    // still called and gets the 0.
    r.test = test >= 1 && test <= 4 ? static_cast<int>(test) : 0;
    // The chosen test's outputs are required, the others not read.
    const KWO_MEMINT cells = r.test == 2 ? k * k : r.test == 4 ? k * k * k : k;
    // Indexed by the test: 1 stores its counts in argument 6, 2 in 9, 3 in 10 and 4 in 11. With k
    // = 10 the lengths are 10, 100, 10 and 1000. Entry 0 is a filler, not read because the lookup
    // needs a nonzero test.
    const int count_pos[5] = {0, 6, 9, 10, 11};
    const char *count_role[5] = {"", "run counts", "pair counts", "d-square counts", "triplet counts"};
    // Optional, because an Out made here claims a required argument. Only the outputs belonging to
    // the chosen test may be constructed.
    std::optional<Out<T>> counts, expected;
    if (r.test) counts.emplace(a, count_pos[r.test], count_role[r.test], cells, true);
    if (r.test == 1) expected.emplace(a, 7, "expected counts", k, true);
    // The lag is clamped to the int range before the cast, so a value too large for int arrives as
    // INT_MAX instead of wrapping to some unrelated lag. Argument 8 is read for test 2 alone.
    if (r.test == 2) r.lag = static_cast<int>(std::max<KWO_LONG>(INT_MIN, std::min<KWO_LONG>(INT_MAX, a.integer(8, "lag"))));
    // Asking for an output the chosen test does not produce is refused, not silently ignored. Both
    // refusals come before the Out objects for arguments 12 and 15 are made.
    if (r.test != 1 && a.present(12)) a.refuse(12, "covariances", "are given by the runs-up test only");
    if (r.test == 1 && a.present(15)) a.refuse(15, "expected cell count", "is not given by the runs-up test");
    Out<T> cov(a, 12, "covariances", k * k), df(a, 13, "degrees of freedom", 1), chi(a, 14, "chi-squared", 1),
        expect(a, 15, "expected cell count", 1);
    T *result = a.out<T>(16, "p-value", 1);
    // If no test was recognised, counts is empty and r.counts keeps its default. The same goes for
    // r.expected in every test but the first.
    if (counts) r.counts = counts->ptr();
    if (expected) r.expected = expected->ptr();
    r.covariances = cov.ptr();
    r.df = df.ptr();
    r.chi_squared = chi.ptr();
    r.expect = expect.ptr();
    if (mathstat_enter("RANDOMNESS_TEST")) return;
    *result = static_cast<T>(np::randomness("imsls_randomness_test", static_cast<int>(n), x.data(), static_cast<int>(k), r));
    const bool ok = layer_ok();
    leave(status);
    if (!ok) return;
    if (counts) counts->write();
    if (expected) expected->write();
    cov.write(), df.write(), chi.write(), expect.write();
  });
}

}  // namespace kwo_imsl
