// Hypothesis tests: MATHSTAT_118 ("CHISQTEST", chi-squared goodness of fit
// against a distribution function written in the language).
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

}  // namespace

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
    auto real = [&](int i, const char *role, KWO_MEMINT k) {
      const T *p = a.in<T>(i, role, k);
      return std::vector<double>(p, p + k);
    };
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
