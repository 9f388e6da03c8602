// Hypothesis tests: MATHSTAT_118 ("CHISQTEST", chi-squared goodness of fit
// against a distribution function written in the language), MATHSTAT_186
// ("SIGNTEST"), MATHSTAT_167 ("NORM1SAMP", inference on one normal
// sample), MATHSTAT_168 ("NORM2SAMP", two normal samples), MATHSTAT_125 ("CONTINGENCY"), MATHSTAT_170 ("NORMALITY",
// Shapiro-Wilk, Lilliefors or chi-squared) and MATHSTAT_195 ("WILCOXON", rank-sum or signed-rank).
#include <climits>
#include <limits>
#include <vector>

#include "imslx/tests.h"
#include "mathstat.h"

namespace kwo_imsl {

namespace {

// The distribution function the calls name: kept from call to call, so a
// call with an empty name uses the one the previous call named.
KWO_IDENT *mathstat_chisq_cdf_id = nullptr;

// Calls the language's distribution function with x in the precision T.
template <typename T>
double chisq_cdf_cb(double x, void *) {
  // Start from NaN because the assignment below happens only if the user function returns
  // normally; after an error held by run(), the layer is handed NaN instead of a stale or made-up
  // probability.
  double v = std::numeric_limits<double>::quiet_NaN();
  // The user function gets its argument through an address plus a type code, so the value must
  // really be stored as a T. In single precision an x of 0.1 reaches it as about 0.10000000149,
  // and the answer is rounded to T in the same way.
  const T arg = static_cast<T>(x);
  CallbackContext::current->error.run([&] { v = static_cast<T>(mathstat_call_scalar(0, kwo_type_of<T>(), &arg)); });
  return v;
}

// n values of type T read from argument i, in double precision.
template <typename T>
std::vector<double> reals(Args &a, int i, const char *role, KWO_MEMINT n) {
  // in() is asked for n elements before any is read, so p + n stays within what was checked. The
  // copy is made for double input too, which lets the callers pass one kind of buffer to the
  // layer; n of 0 gives an empty vector.
  const T *p = a.in<T>(i, role, n);
  return std::vector<double>(p, p + n);
}

// The result groups of one call: each given output argument is checked
// before the layer call and gets a zeroed buffer the layer fills; copy()
// converts the buffers into the arguments, after an error-free call only.
template <typename T>
class Results {
 public:
  // Keeps a reference, so the Args object must outlive this one. The callers declare it at the top
  // of the procedure and build Results inside the typed lambda, where T is known.
  explicit Results(Args &a) : a_(a) {}
  // Ties three things together: the argument at pos, a buffer of k doubles, and the pointer field
  // the layer will write through. When the argument is absent, slot keeps the value it had, so the
  // options struct's own default tells the layer what to do. The buffers belong to this object,
  // which must therefore live until the layer call and copy() are done.
  void add(int pos, const char *role, KWO_MEMINT k, double *&slot) {
    if (!a_.present(pos)) return;
    outs_.push_back({a_.out<T>(pos, role, k), std::vector<double>(static_cast<size_t>(k), 0.0)});
    slot = outs_.back().buf.data();  // a vector keeps its storage when moved
  }
  // The conversion from double to T happens here, element by element, so single-precision results
  // are rounded once, at the end. Call it after mathstat_leave, as the procedures below do.
  void copy() const {
    for (const Out &o : outs_) std::copy(o.buf.begin(), o.buf.end(), o.target);
  }

 private:
  // target has room for exactly buf.size() elements of T, since both were made from the same k;
  // copy() relies on that.
  struct Out {
    T *target;
    std::vector<double> buf;
  };
  Args &a_;
  std::vector<Out> outs_;
};

// A count the layer's int sizes hold.
KWO_LONG int_count(Args &a, int i, const char *role) {
  const KWO_LONG n = a.count_of(i, role);
  // INT_MAX itself passes. Later static_cast<int> conversions of the count depend on this check to
  // keep its value.
  if (n > INT_MAX) a.refuse(i, role, "is too large");
  return n;
}

}  // namespace

// Shows the order the procedures here follow: read the type code, status and counts; inside the
// typed lambda fetch and check the arguments; enter the frame; call the layer in double precision;
// leave; then store the secondary outputs. Fetching an argument after mathstat_enter would break
// the pattern of having all checks done before the frame is entered.
void mathstat_186(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_186", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  // The tag is used for its type alone: its pointee becomes T, the working precision that
  // by_precision picks from the type code. The pointer itself is never read.
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    // Without arguments 4 and 5 the hypothesis is that the 0.5 quantile, the median, is 0. Note
    // that the layer call takes q before pct, the reverse of the argument order.
    const double pct = a.present(4) ? static_cast<double>(a.scalar<T>(4, "percentage")) : 0.5;
    const double q = a.present(5) ? static_cast<double>(a.scalar<T>(5, "percentile")) : 0.0;
    KWO_LONG *npos = a.present(6) ? a.out<KWO_LONG>(6, "positive deviations", 1) : nullptr;
    KWO_LONG *nzero = a.present(7) ? a.out<KWO_LONG>(7, "zero deviations", 1) : nullptr;
    T *result = a.out<T>(8, "p-value", 1);
    if (mathstat_enter("SIGNTEST")) return;
    // The layer writes int counts, so they go to locals first and are widened to KWO_LONG after
    // the leave. Both addresses are passed even when neither count was asked for.
    int pos = 0, zero = 0;
    *result = static_cast<T>(imslx::tests::sign_test("imsls_sign_test", static_cast<int>(n), x.data(), q, pct, &pos, &zero));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (npos) *npos = pos;
    if (nzero) *nzero = zero;
  };
  by_precision(code, work);
}

void mathstat_167(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_167", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    imslx::tests::OneSample o;
    // Overwrites a field only when its argument is given, so an omitted confidence or hypothesized
    // value leaves the default that OneSample sets.
    auto value = [&](int i, const char *role, double &slot) {
      if (a.present(i)) slot = static_cast<double>(a.scalar<T>(i, role));
    };
    value(4, "confidence of the mean", o.conf_mean);
    value(8, "hypothesized mean", o.mean0);
    value(9, "confidence of the variance", o.conf_var);
    value(11, "hypothesized variance", o.var0);
    // From here to the output of the mean, each destination is checked and buffered before the
    // frame is entered. The third number in an add() is the element count the caller's array must
    // hold, for example 2 for the two ends of an interval.
    Results<T> res(a);
    res.add(5, "t test", 3, o.t_test);
    res.add(6, "confidence interval of the mean", 2, o.ci_mean);
    res.add(7, "confidence interval of the variance", 2, o.ci_var);
    res.add(10, "standard deviation", 1, o.std_dev);
    res.add(12, "chi-squared test", 3, o.chi_test);
    T *result = a.out<T>(13, "mean", 1);
    if (mathstat_enter("NORM1SAMP")) return;
    *result = static_cast<T>(imslx::tests::normal_one_sample("imsls_normal_one_sample", static_cast<int>(n), x.data(), o));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    res.copy();
  };
  by_precision(code, work);
}

void mathstat_125(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_125", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrow = int_count(a, 3, "number of rows");
  const KWO_LONG ncol = int_count(a, 4, "number of columns");
  // Multiplying as doubles keeps the test itself from overflowing. A table of 50000 by 30000 gives
  // 1.5e9 and is refused, while 30000 by 30000 gives 9e8 and passes.
  if (static_cast<double>(nrow) * static_cast<double>(ncol) > 1e9) a.refuse(3, "number of rows", "makes too large a table");
  // Widening nrow before the multiplication makes the product a KWO_MEMINT; the limit above has
  // already capped it at 1e9.
  const KWO_MEMINT cells = static_cast<KWO_MEMINT>(nrow) * ncol;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> table = reals<T>(a, 2, "table", cells);
    imslx::tests::Contingency c;
    Results<T> res(a);
    res.add(5, "Pearson test", 3, c.pearson);
    res.add(6, "likelihood-ratio test", 3, c.likelihood);
    res.add(7, "expected counts", cells, c.expected);
    res.add(8, "cell chi-squared", cells, c.cell_chi2);
    // One total for each row and each column, so a 3 by 4 table needs 7 elements here against 12
    // for the cell arrays.
    res.add(9, "totals", nrow + ncol, c.totals);
    res.add(10, "standardized residuals", cells, c.residuals);
    T *result = a.out<T>(11, "p-value", 1);
    if (mathstat_enter("CONTINGENCY")) return;
    *result = static_cast<T>(imslx::tests::contingency_table("imsls_contingency_table", static_cast<int>(nrow),
                                                             static_cast<int>(ncol), table.data(), c));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    res.copy();
  };
  by_precision(code, work);
}

void mathstat_170(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_170", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  // One test per call: Lilliefors' (argument 4 receives D), the chi-squared
  // test (argument 6 the number of cells, 7 and 8 receive the degrees of
  // freedom and the statistic) or, by default, Shapiro-Wilk's (argument 5
  // receives W).
  const bool lillie = a.present(4), sw = a.present(5), chi = a.present(6);
  // The bools add up as ints, so two or three given selectors exceed 1. If 4 is among them it is
  // the one reported; otherwise the pair must be 5 and 6, and 5 is reported.
  if (lillie + sw + chi > 1) a.refuse(lillie ? 4 : 5, "test", "asks for a second test; give one of arguments 4, 5 and 6");
  if (!chi && (a.present(7) || a.present(8)))
    a.refuse(a.present(7) ? 7 : 8, "chi-squared result", "needs the number of cells (argument 6)");
  // Argument 6 is an input, unlike selectors 4 and 5, which are outputs whose presence picks the
  // test. Zero is a filler for the other tests, which never use ncat.
  const KWO_LONG ncat = chi ? a.integer(6, "number of cells") : 0;
  if (chi && (ncat < 4 || ncat > 1000000)) a.refuse(6, "number of cells", "must be from 4 to 1000000");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    // With neither 4 nor 5 given this stays null: Shapiro-Wilk may still run as the default, and
    // then just the p-value is returned.
    T *stat_out = lillie ? a.out<T>(4, "Lilliefors statistic", 1) : sw ? a.out<T>(5, "Shapiro-Wilk W", 1) : nullptr;
    T *df_out = chi && a.present(7) ? a.out<T>(7, "degrees of freedom", 1) : nullptr;
    T *chi_out = chi && a.present(8) ? a.out<T>(8, "chi-squared statistic", 1) : nullptr;
    T *result = a.out<T>(9, "p-value", 1);
    if (mathstat_enter("NORMALITY")) return;
    // stat is shared by the three tests and holds D, W or the chi-squared statistic depending on
    // the branch taken. df is filled by the chi-squared branch alone, and df_out is null in the
    // others.
    double stat = 0, df = 0;
    const int m = static_cast<int>(n);
    const char *fn = "imsls_normality_test";
    *result = static_cast<T>(lillie ? imslx::tests::lilliefors(fn, m, x.data(), &stat)
                             : chi  ? imslx::tests::chi_squared_normality(fn, m, x.data(), static_cast<int>(ncat), &df, &stat)
                                    : imslx::tests::shapiro_wilk(fn, m, x.data(), &stat));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (stat_out) *stat_out = static_cast<T>(stat);
    if (df_out) *df_out = static_cast<T>(df);
    if (chi_out) *chi_out = static_cast<T>(stat);
  };
  by_precision(code, work);
}

void mathstat_168(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_168", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n1 = int_count(a, 4, "first number of observations");
  const KWO_LONG n2 = int_count(a, 5, "second number of observations");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "first sample", n1), y = reals<T>(a, 3, "second sample", n2);
    imslx::tests::TwoSample o;
    auto value = [&](int i, const char *role, double &slot) {
      if (a.present(i)) slot = static_cast<double>(a.scalar<T>(i, role));
    };
    value(6, "confidence of the mean difference", o.conf_mean);
    value(7, "hypothesized difference", o.diff0);
    value(8, "confidence of the variances", o.conf_var);
    value(9, "hypothesized variance", o.var0);
    // The means and deviations come from the layer in pairs, but the caller receives them as four
    // separate scalars. The pairs are therefore collected in locals, outside Results, and must
    // stay in scope through the layer call.
    double means[2], sds[2];
    o.means = means;
    o.std_devs = sds;
    Results<T> res(a);
    res.add(12, "pooled interval", 2, o.ci_pooled);
    res.add(13, "Welch interval", 2, o.ci_welch);
    res.add(14, "pooled t test", 3, o.t_pooled);
    res.add(15, "Welch t test", 3, o.t_welch);
    res.add(16, "pooled variance", 1, o.pooled_var);
    res.add(17, "variance interval", 2, o.ci_var);
    res.add(18, "variance test", 3, o.chi_test);
    res.add(21, "ratio interval", 2, o.ci_ratio);
    res.add(22, "F test", 4, o.f_test);
    // pairs, pair_roles, pair_out and pair_values are parallel arrays and must keep the same
    // order. For k = 2, argument 19 is the first standard deviation and receives sds[0].
    const int pairs[4] = {10, 11, 19, 20};
    const char *pair_roles[4] = {"first mean", "second mean", "first standard deviation", "second standard deviation"};
    T *pair_out[4] = {};
    for (int k = 0; k < 4; ++k)
      if (a.present(pairs[k])) pair_out[k] = a.out<T>(pairs[k], pair_roles[k], 1);
    T *result = a.out<T>(23, "difference of the means", 1);
    if (mathstat_enter("NORM2SAMP")) return;
    *result = static_cast<T>(imslx::tests::normal_two_sample("imsls_normal_two_sample", static_cast<int>(n1), x.data(),
                                                             static_cast<int>(n2), y.data(), o));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    // Built after the layer call because it copies the values of means and sds, which are not set
    // before it.
    const double pair_values[4] = {means[0], means[1], sds[0], sds[1]};
    for (int k = 0; k < 4; ++k)
      if (pair_out[k]) *pair_out[k] = static_cast<T>(pair_values[k]);
    res.copy();
  };
  by_precision(code, work);
}

void mathstat_195(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_195", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 4, "number of observations");
  // The presence of the second count selects the test: with argument 5 it is the rank-sum test on
  // two samples, without it the signed-rank test on the first sample, and argument 3 is not read.
  const bool rank_sum = a.present(5);
  const KWO_LONG n2 = rank_sum ? int_count(a, 5, "second number of observations") : 0;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "first sample", n);
    if (rank_sum) {
      const std::vector<double> y = reals<T>(a, 3, "second sample", n2);
      const double fuzz = a.present(6) ? static_cast<double>(a.scalar<T>(6, "fuzz")) : 0.0;
      T *stat = a.present(7) ? a.out<T>(7, "statistics", 4) : nullptr;
      // The result's size depends on the test: one p-value here, but two values in the signed-rank
      // branch, so a caller switching tests must also resize argument 8.
      T *result = a.out<T>(8, "p-value", 1);
      if (mathstat_enter("WILCOXON")) return;
      // The layer always gets room for four statistics, wanted or not; they are converted to T and
      // stored only when argument 7 was given.
      double st[4] = {};
      *result = static_cast<T>(imslx::tests::wilcoxon_rank_sum("imsls_wilcoxon_rank_sum", static_cast<int>(n),
                                                               x.data(), static_cast<int>(n2), y.data(), fuzz, st));
      int last = 0;
      mathstat_leave(HALF_STAT, &last, status, 1);
      if (stat) std::copy(st, st + 4, stat);
    } else {
      const double fuzz = a.present(6) ? static_cast<double>(a.scalar<T>(6, "fuzz")) : 0.0;
      T *stat = a.present(7) ? a.out<T>(7, "statistics", 4) : nullptr;
      T *out = a.out<T>(8, "result", 2);
      if (mathstat_enter("WILCOXON")) return;
      double r[2] = {}, st[4] = {};
      imslx::tests::wilcoxon_sign_rank("imsls_wilcoxon_sign_rank", static_cast<int>(n), x.data(), fuzz, r, st);
      int last = 0;
      mathstat_leave(HALF_STAT, &last, status, 1);
      std::copy(r, r + 2, out);
      if (stat) std::copy(st, st + 4, stat);
    }
  };
  by_precision(code, work);
}

// Arguments: 6 frequencies; 7 and 9 the bounds of the distribution's
// support; 8 the number of parameters estimated; 10 asks for equally
// probable cells, whose cutpoints are then written into 16, which otherwise
// holds the user's; 11, 12 and 13 receive each cell's part of the
// statistic, count and expected count, 14 the statistic, 15 its degrees of
// freedom, 17 the p-value.
void mathstat_118(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_118", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // Must run before the null check: it may update the remembered identifier from argument 2. The
  // refusal below then covers just the case where no name is known from this call or an earlier
  // one.
  mathstat_set_slot(a, 2, &mathstat_chisq_cdf_id);
  if (!mathstat_chisq_cdf_id) a.refuse(2, "distribution function", "names no user function, and no earlier call named one");
  const KWO_LONG ncat = a.count_of(3, "number of categories");
  const KWO_LONG n = a.count_of(5, "number of observations");
  if (n > INT_MAX || ncat > INT_MAX) a.refuse(3, "number of categories", "is too large");
  const bool bounded = a.present(7);
  if (bounded && !a.present(9)) a.refuse(9, "upper bound", "must be given with the lower bound");
  const double estimated = a.present(8) ? static_cast<double>(a.count_of(8, "parameters estimated")) : 0.0;
  // ncat cells are separated by ncat - 1 cutpoints, so 10 categories need 9. The guard keeps a
  // count of 0 from giving a length of -1.
  const KWO_MEMINT nc = ncat > 0 ? ncat - 1 : 0;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 4, "observations", n);
    // Declared out here so that the pointers stored in t stay valid: frequencies and cutpoints
    // point into these vectors, which must live until the layer returns. Without argument 6,
    // t.frequencies keeps its default.
    std::vector<double> freq, cut;
    imslx::tests::ChiSquaredFit t;
    if (a.present(6)) t.frequencies = (freq = reals<T>(a, 6, "frequencies", n)).data();
    if (bounded) {
      t.bounded = true;
      t.lower = static_cast<double>(a.scalar<T>(7, "lower bound"));
      t.upper = static_cast<double>(a.scalar<T>(9, "upper bound"));
    }
    t.equal = a.present(10);
    Results<T> res(a);
    // Argument 16 changes direction with argument 10. For equally probable cells it is an optional
    // output, filled through a buffer; otherwise it is fetched as an input of nc cutpoints with no
    // test for presence first.
    if (t.equal) res.add(16, "cutpoints", nc, t.used_cutpoints);
    else t.cutpoints = (cut = reals<T>(a, 16, "cutpoints", nc)).data();
    res.add(11, "cell chi-squared", ncat, t.cell_chi2);
    res.add(12, "cell counts", ncat, t.counts);
    res.add(13, "expected counts", ncat, t.expected);
    res.add(14, "chi-squared statistic", 1, t.chi2);
    res.add(15, "degrees of freedom", 1, t.df);
    T *result = a.out<T>(17, "p-value", 1);
    t.cdf = chisq_cdf_cb<T>;
    t.n = static_cast<int>(n);
    t.ncat = static_cast<int>(ncat);
    t.x = x.data();
    t.estimated = estimated;
    if (mathstat_enter("CHISQTEST")) return;
    double p = 0;
    // chisq_cdf_cb gets no user data and finds the function through CallbackContext::current, so
    // the context must exist while the layer runs. It is created after mathstat_enter succeeds,
    // and the layer call goes through mathstat_guard with it.
    CallbackContext ctx(mathstat_chisq_cdf_id);
    mathstat_guard(ctx, [&] { p = imslx::tests::chi_squared_fit("imsls_chi_squared_test", t); });
    *result = static_cast<T>(p);
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    res.copy();
  };
  by_precision(code, work);
}

}  // namespace kwo_imsl
