// Hypothesis tests: MATHSTAT_118 ("CHISQTEST", chi-squared goodness of fit
// against a distribution function written in the language), MATHSTAT_186
// ("SIGNTEST"), MATHSTAT_167 ("NORM1SAMP", inference on one normal
// sample), MATHSTAT_168 ("NORM2SAMP", two normal samples), MATHSTAT_125 ("CONTINGENCY"), MATHSTAT_170 ("NORMALITY",
// Shapiro-Wilk) and MATHSTAT_195 ("WILCOXON", rank-sum or signed-rank).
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
  double v = std::numeric_limits<double>::quiet_NaN();
  const T arg = static_cast<T>(x);
  CallbackContext::current->error.run([&] { v = static_cast<T>(mathstat_call_scalar(0, kwo_type_of<T>(), &arg)); });
  return v;
}

// n values of type T read from argument i, in double precision.
template <typename T>
std::vector<double> reals(Args &a, int i, const char *role, KWO_MEMINT n) {
  const T *p = a.in<T>(i, role, n);
  return std::vector<double>(p, p + n);
}

// A count the layer's int sizes hold.
KWO_LONG int_count(Args &a, int i, const char *role) {
  const KWO_LONG n = a.count_of(i, role);
  if (n > INT_MAX) a.refuse(i, role, "is too large");
  return n;
}

}  // namespace

void mathstat_186(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_186", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    const double pct = a.present(4) ? static_cast<double>(a.scalar<T>(4, "percentage")) : 0.5;
    const double q = a.present(5) ? static_cast<double>(a.scalar<T>(5, "percentile")) : 0.0;
    KWO_LONG *npos = a.present(6) ? a.out<KWO_LONG>(6, "positive deviations", 1) : nullptr;
    KWO_LONG *nzero = a.present(7) ? a.out<KWO_LONG>(7, "zero deviations", 1) : nullptr;
    T *result = a.out<T>(8, "p-value", 1);
    if (mathstat_enter("SIGNTEST")) return;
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
    auto value = [&](int i, const char *role, double &slot) {
      if (a.present(i)) slot = static_cast<double>(a.scalar<T>(i, role));
    };
    value(4, "confidence of the mean", o.conf_mean);
    value(8, "hypothesized mean", o.mean0);
    value(9, "confidence of the variance", o.conf_var);
    value(11, "hypothesized variance", o.var0);
    // Results go to buffers first and reach the arguments only after an
    // error-free call.
    struct Out { int pos; const char *role; int k; double *imslx::tests::OneSample::*slot; };
    const Out outs[] = {{5, "t test", 3, &imslx::tests::OneSample::t_test},
                        {6, "confidence interval of the mean", 2, &imslx::tests::OneSample::ci_mean},
                        {7, "confidence interval of the variance", 2, &imslx::tests::OneSample::ci_var},
                        {10, "standard deviation", 1, &imslx::tests::OneSample::std_dev},
                        {12, "chi-squared test", 3, &imslx::tests::OneSample::chi_test}};
    double bufs[5][3] = {};
    T *targets[5] = {};
    for (int k = 0; k < 5; ++k)
      if (a.present(outs[k].pos)) {
        targets[k] = a.out<T>(outs[k].pos, outs[k].role, outs[k].k);
        o.*(outs[k].slot) = bufs[k];
      }
    T *result = a.out<T>(13, "mean", 1);
    if (mathstat_enter("NORM1SAMP")) return;
    *result = static_cast<T>(imslx::tests::normal_one_sample("imsls_normal_one_sample", static_cast<int>(n), x.data(), o));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    for (int k = 0; k < 5; ++k)
      if (targets[k]) std::copy(bufs[k], bufs[k] + outs[k].k, targets[k]);
  };
  by_precision(code, work);
}

void mathstat_125(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_125", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrow = int_count(a, 3, "number of rows");
  const KWO_LONG ncol = int_count(a, 4, "number of columns");
  if (static_cast<double>(nrow) * static_cast<double>(ncol) > 1e9) a.refuse(3, "number of rows", "makes too large a table");
  const KWO_MEMINT cells = static_cast<KWO_MEMINT>(nrow) * ncol;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> table = reals<T>(a, 2, "table", cells);
    using C = imslx::tests::Contingency;
    struct Out { int pos; const char *role; KWO_MEMINT k; double *C::*slot; };
    const Out outs[] = {{5, "Pearson test", 3, &C::pearson},     {6, "likelihood-ratio test", 3, &C::likelihood},
                        {7, "expected counts", cells, &C::expected}, {8, "cell chi-squared", cells, &C::cell_chi2},
                        {9, "totals", nrow + ncol, &C::totals},     {10, "standardized residuals", cells, &C::residuals}};
    C c;
    std::vector<std::vector<double>> bufs(6);
    T *targets[6] = {};
    for (int k = 0; k < 6; ++k)
      if (a.present(outs[k].pos)) {
        targets[k] = a.out<T>(outs[k].pos, outs[k].role, outs[k].k);
        bufs[k].assign(static_cast<size_t>(outs[k].k), 0.0);
        c.*(outs[k].slot) = bufs[k].data();
      }
    T *result = a.out<T>(11, "p-value", 1);
    if (mathstat_enter("CONTINGENCY")) return;
    *result = static_cast<T>(imslx::tests::contingency_table("imsls_contingency_table", static_cast<int>(nrow),
                                                             static_cast<int>(ncol), table.data(), c));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    for (int k = 0; k < 6; ++k)
      if (targets[k]) std::copy(bufs[k].begin(), bufs[k].end(), targets[k]);
  };
  by_precision(code, work);
}

void mathstat_170(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_170", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  if (a.present(4)) a.refuse(4, "Lilliefors statistic", "is not supported; the Shapiro-Wilk test is");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "observations", n);
    T *w_out = a.present(5) ? a.out<T>(5, "Shapiro-Wilk W", 1) : nullptr;
    T *result = a.out<T>(9, "p-value", 1);
    if (mathstat_enter("NORMALITY")) return;
    double w = 0;
    *result = static_cast<T>(imslx::tests::shapiro_wilk("imsls_normality_test", static_cast<int>(n), x.data(), &w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (w_out) *w_out = static_cast<T>(w);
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
    using S = imslx::tests::TwoSample;
    double means[2], sds[2], groups[9][4] = {};
    o.means = means;
    o.std_devs = sds;
    // Every other result: its argument, element count and buffer.
    struct Out { int pos; const char *role; int k; double *S::*slot; };
    const Out outs[] = {{12, "pooled interval", 2, &S::ci_pooled},  {13, "Welch interval", 2, &S::ci_welch},
                        {14, "pooled t test", 3, &S::t_pooled},     {15, "Welch t test", 3, &S::t_welch},
                        {16, "pooled variance", 1, &S::pooled_var}, {17, "variance interval", 2, &S::ci_var},
                        {18, "variance test", 3, &S::chi_test},     {21, "ratio interval", 2, &S::ci_ratio},
                        {22, "F test", 4, &S::f_test}};
    T *targets[9] = {};
    for (int k = 0; k < 9; ++k)
      if (a.present(outs[k].pos)) {
        targets[k] = a.out<T>(outs[k].pos, outs[k].role, outs[k].k);
        o.*(outs[k].slot) = groups[k];
      }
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
    const double pair_values[4] = {means[0], means[1], sds[0], sds[1]};
    for (int k = 0; k < 4; ++k)
      if (pair_out[k]) *pair_out[k] = static_cast<T>(pair_values[k]);
    for (int k = 0; k < 9; ++k)
      if (targets[k]) std::copy(groups[k], groups[k] + outs[k].k, targets[k]);
  };
  by_precision(code, work);
}

void mathstat_195(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_195", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 4, "number of observations");
  const bool rank_sum = a.present(5);
  const KWO_LONG n2 = rank_sum ? int_count(a, 5, "second number of observations") : 0;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> x = reals<T>(a, 2, "first sample", n);
    if (rank_sum) {
      const std::vector<double> y = reals<T>(a, 3, "second sample", n2);
      const double fuzz = a.present(6) ? static_cast<double>(a.scalar<T>(6, "fuzz")) : 0.0;
      T *stat = a.present(7) ? a.out<T>(7, "statistics", 4) : nullptr;
      T *result = a.out<T>(8, "p-value", 1);
      if (mathstat_enter("WILCOXON")) return;
      double st[4] = {};
      *result = static_cast<T>(imslx::tests::wilcoxon_rank_sum("imsls_wilcoxon_rank_sum", static_cast<int>(n),
                                                               x.data(), static_cast<int>(n2), y.data(), fuzz, st));
      int last = 0;
      mathstat_leave(HALF_STAT, &last, status, 1);
      if (stat) std::copy(st, st + 4, stat);
    } else {
      const double fuzz = a.present(6) ? static_cast<double>(a.scalar<T>(6, "fuzz")) : 0.0;
      if (a.present(7)) a.refuse(7, "statistics", "is read only in the rank-sum form");
      T *out = a.out<T>(8, "result", 2);
      if (mathstat_enter("WILCOXON")) return;
      double r[2] = {};
      imslx::tests::wilcoxon_sign_rank("imsls_wilcoxon_sign_rank", static_cast<int>(n), x.data(), fuzz, r);
      int last = 0;
      mathstat_leave(HALF_STAT, &last, status, 1);
      std::copy(r, r + 2, out);
    }
  };
  by_precision(code, work);
}

void mathstat_118(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_118", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_set_slot(a, 2, &mathstat_chisq_cdf_id);
  if (!mathstat_chisq_cdf_id) a.refuse(2, "distribution function", "names no user function, and no earlier call named one");
  const KWO_LONG ncat = a.count_of(3, "number of categories");
  const KWO_LONG n = a.count_of(5, "number of observations");
  if (a.present(8)) a.refuse(8, "option 13450", "is not supported");
  const bool equal = a.present(10);
  if (equal && !a.present(7)) a.refuse(7, "lower bound", "must be given with equal cells");
  if (equal && !a.present(9)) a.refuse(9, "upper bound", "must be given with equal cells");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    auto real = [&](int i, const char *role, KWO_MEMINT k) { return reals<T>(a, i, role, k); };
    const std::vector<double> x = real(4, "observations", n);
    const double estimated = static_cast<double>(a.scalar<T>(16, "parameters estimated"));
    std::vector<double> freq, cut;
    imslx::tests::ChiSquaredFit t;
    if (a.present(6)) t.frequencies = (freq = real(6, "frequencies", n)).data();
    if (equal) {
      t.equal = true;
      t.lower = static_cast<double>(a.scalar<T>(7, "lower bound"));
      t.upper = static_cast<double>(a.scalar<T>(9, "upper bound"));
    } else if (a.present(7)) {
      t.cutpoints = (cut = real(7, "cutpoints", ncat > 0 ? ncat - 1 : 0)).data();
    }
    // Outputs are checked before the test runs and written after it.
    const KWO_MEMINT nc = ncat > 0 ? ncat - 1 : 0;
    struct Out { int pos; const char *role; KWO_MEMINT k; double *imslx::tests::ChiSquaredFit::*slot; };
    const Out outs[] = {{11, "cell counts", ncat, &imslx::tests::ChiSquaredFit::counts},
                        {12, "expected counts", ncat, &imslx::tests::ChiSquaredFit::expected},
                        {13, "cell chi-squared", ncat, &imslx::tests::ChiSquaredFit::cell_chi2},
                        {14, "summary", 3, &imslx::tests::ChiSquaredFit::summary},
                        {15, "cutpoints used", nc, &imslx::tests::ChiSquaredFit::used_cutpoints}};
    std::vector<std::vector<double>> bufs(5);
    T *targets[5] = {};
    for (int k = 0; k < 5; ++k)
      if (a.present(outs[k].pos)) {
        targets[k] = a.out<T>(outs[k].pos, outs[k].role, outs[k].k);
        bufs[k].assign(static_cast<size_t>(outs[k].k), 0.0);
        t.*(outs[k].slot) = bufs[k].data();
      }
    T *result = a.out<T>(17, "p-value", 1);
    if (n > INT_MAX || ncat > INT_MAX) a.refuse(3, "number of categories", "is too large");
    t.cdf = chisq_cdf_cb<T>;
    t.n = static_cast<int>(n);
    t.ncat = static_cast<int>(ncat);
    t.x = x.data();
    t.estimated = estimated;
    if (mathstat_enter("CHISQTEST")) return;
    double p = 0;
    CallbackContext ctx(mathstat_chisq_cdf_id);
    mathstat_guard(ctx, [&] { p = imslx::tests::chi_squared_fit("imsls_chi_squared_test", t); });
    *result = static_cast<T>(p);
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    for (int k = 0; k < 5; ++k)
      if (targets[k]) std::copy(bufs[k].begin(), bufs[k].end(), targets[k]);
  };
  by_precision(code, work);
}

}  // namespace kwo_imsl
