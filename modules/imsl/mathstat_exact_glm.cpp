// MATHSTAT_282 ("CAT_GLM"): generalised linear models for categorical data.
// Every option the call gives is read; the design is laid out from the
// data first, so each output is checked against its real size before the
// fit runs.
#include <climits>
#include <string>
#include <vector>

#include "imslx/exact_glm.h"
#include "mathstat.h"
#include "mathstat_stat_util.h"

namespace kwo_imsl {

namespace {

using stat_util::int_count;

int small_int(Args &a, int i, const char *role) {
  const KWO_LONG v = a.integer(i, role);
  if (v < INT_MIN || v > INT_MAX) a.refuse(i, role, "is out of range");
  return static_cast<int>(v);
}

// Builds an int copy of a KWO_LONG array. Glm keeps only a pointer to such data, so the caller
// must hold the returned vector until the fit is over.
std::vector<int> ints(Args &a, int i, const char *role, KWO_MEMINT n) {
  const KWO_LONG *p = a.in<KWO_LONG>(i, role, n);
  std::vector<int> v;
  for (KWO_MEMINT k = 0; k < n; ++k) {
    if (p[k] < INT_MIN || p[k] > INT_MAX) a.refuse(i, role, "holds a value out of range");
    v.push_back(static_cast<int>(p[k]));
  }
  return v;
}

}  // namespace

void mathstat_282(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_282", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  namespace cg = imslx::catglm;
  // Glm is filled in stages: scalars and column lists here, then the data, tolerance and starting
  // values once the precision is known. It refers to its arrays by raw pointer and owns none of
  // those set here.
  cg::Glm g;
  g.n_obs = static_cast<int>(int_count(a, 27, "number of observations"));
  g.n_class = static_cast<int>(int_count(a, 20, "number of classification variables"));
  g.n_cont = static_cast<int>(int_count(a, 22, "number of continuous variables"));
  g.model = small_int(a, 19, "model");
  g.ncol = static_cast<int>(int_count(a, 30, "number of columns"));
  // Formed in double so that two large int counts cannot overflow before the comparison.
  if (static_cast<double>(g.n_obs) * g.ncol > 1e9) a.refuse(30, "number of columns", "makes too large a data set");
  // Declared outside the blocks that fill them because g points into them until cg::fit returns.
  std::vector<int> class_cols, cont_cols, effects;
  // Argument 23 switches on the explicit column layout and makes arguments 29 and 9 be read with
  // it. Without it, g keeps its default response column and column lists.
  if (a.present(23)) {
    g.y_col = small_int(a, 23, "response column");
    class_cols = ints(a, 29, "classification columns", g.n_class);
    cont_cols = ints(a, 9, "continuous columns", g.n_cont);
    g.class_cols = class_cols.data();
    g.cont_cols = cont_cols.data();
  }
  if (a.present(10)) g.max_halvings = small_int(a, 10, "step halvings");
  if (a.present(11)) g.max_iter = small_int(a, 11, "iterations");
  // The test runs whether or not arguments 10 and 11 were given, so it covers the defaults too.
  // Zero halvings are accepted, zero iterations are not.
  if (g.max_iter < 1 || g.max_halvings < 0) a.refuse(11, "iterations", "must be positive (and the step halvings not negative)");
  // Arguments 21 and 17 matter only alongside argument 12; argument 17 gives the number of
  // elements read from it.
  if (a.present(12)) {
    g.n_effects = static_cast<int>(int_count(a, 21, "number of effects"));
    g.effects_len = static_cast<int>(int_count(a, 17, "length of the effects"));
    effects = ints(a, 12, "effects", g.effects_len);
    g.effects = effects.data();
  }
  if (a.present(13)) g.max_class = small_int(a, 13, "largest number of class values");
  if (a.present(14)) g.freq_col = small_int(a, 14, "frequency column");
  // Columns count from 0: with 5 columns, 0 to 4 are accepted and 5 is refused.
  if (a.present(14) && (g.freq_col < 0 || g.freq_col >= g.ncol)) a.refuse(14, "frequency column", "must name a column of the data");
  // The presence of argument 26 drops the intercept; its value is not looked at.
  g.intercept = !a.present(26);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *xp = a.in<T>(2, "data", static_cast<KWO_MEMINT>(g.n_obs) * g.ncol);
    // The fit works in double whatever the caller's precision. This copy lives to the end of the
    // lambda, past the fit that reads it through g.x.
    const std::vector<double> x(xp, xp + static_cast<KWO_MEMINT>(g.n_obs) * g.ncol);
    g.x = x.data();
    if (a.present(8)) g.eps = static_cast<double>(a.scalar<T>(8, "tolerance"));
    // Written as a negated comparison so that a NaN tolerance is refused as well as zero and
    // negative ones.
    if (!(g.eps > 0)) a.refuse(8, "tolerance", "must be positive");
    cg::Layout l;
    std::string why;
    // The layout has to come before the outputs, since it yields the number of coefficients and
    // the class levels that size them. Its own explanation becomes the text of the refusal.
    if (!cg::layout(g, l, why)) a.refuse(2, "data", why.c_str());
    // Model 1 has one more row of statistics than coefficients. With p = 3 that makes 4 rows, so
    // argument 5 needs 16 elements, while the covariances stay at 3 by 3 = 9.
    const KWO_MEMINT p = l.n_coef, rows = p + (g.model == 1 ? 1 : 0);
    std::vector<double> init;
    // Exactly p starting values are read; the extra row of model 1 is not among them.
    if (a.present(25)) {
      const T *ip = a.in<T>(25, "starting coefficients", p);
      init.assign(ip, ip + p);
      g.init = init.data();
    }
    // Argument 4 takes the levels of the classification variables end to end. Two variables with 3
    // and 2 levels need 5 elements.
    KWO_MEMINT levels = 0;
    for (const auto &lv : l.levels) levels += static_cast<KWO_MEMINT>(lv.size());
    // Outputs: checked now, written from these buffers after an error-free fit.
    std::vector<double> coef(static_cast<size_t>(rows * 4)), cov(static_cast<size_t>(p * p)), means(static_cast<size_t>(p)),
        cases(static_cast<size_t>(g.n_obs) * 4);
    std::vector<int> obs(static_cast<size_t>(g.n_obs));
    double crit = 0;
    int iters = 0;
    T *o_coef = a.present(5) ? a.out<T>(5, "coefficient statistics", rows * 4) : nullptr;
    T *o_cov = a.present(6) ? a.out<T>(6, "covariances", p * p) : nullptr;
    T *o_crit = a.present(7) ? a.out<T>(7, "criterion", 1) : nullptr;
    T *o_means = a.present(18) ? a.out<T>(18, "means", p) : nullptr;
    T *o_cases = a.present(3) ? a.out<T>(3, "case analysis", static_cast<KWO_MEMINT>(g.n_obs) * 4) : nullptr;
    KWO_LONG *o_obs = a.present(15) ? a.out<KWO_LONG>(15, "observation status", g.n_obs) : nullptr;
    KWO_LONG *o_iter = a.present(28) ? a.out<KWO_LONG>(28, "iterations", 1) : nullptr;
    T *o_values = a.present(4) ? a.out<T>(4, "class values", levels) : nullptr;
    // The counts in argument 24 go with argument 4: they are needed to split the joined values, so
    // they are required when it is given and ignored otherwise.
    KWO_LONG *o_counts = a.present(4) ? a.out<KWO_LONG>(24, "class value counts", g.n_class) : nullptr;
    KWO_LONG *result = a.out<KWO_LONG>(31, "rows left out", 1);
    // Fit gets a buffer only for an output the call asked for; its other pointers keep their
    // defaults.
    cg::Fit f;
    if (o_coef) f.coef_stat = coef.data();
    if (o_cov) f.cov = cov.data();
    if (o_crit) f.criterion = &crit;
    if (o_means) f.means = means.data();
    if (o_cases) f.case_analysis = cases.data();
    if (o_obs) f.obs_status = obs.data();
    if (o_iter) f.iterations = &iters;
    if (mathstat_enter("CAT_GLM")) return;
    const int left = cg::fit("imsls_categorical_glm", g, l, f);
    // A negative return or an error recorded in the layer counts as failure, and then the caller's
    // outputs, the result included, stay untouched.
    const bool ok = left >= 0 && stat_util::layer_ok();
    if (ok) {
      *result = left;
      if (o_coef) std::copy(coef.begin(), coef.end(), o_coef);
      if (o_cov) std::copy(cov.begin(), cov.end(), o_cov);
      if (o_crit) *o_crit = static_cast<T>(crit);
      if (o_means) std::copy(means.begin(), means.end(), o_means);
      if (o_cases) std::copy(cases.begin(), cases.end(), o_cases);
      if (o_obs) std::copy(obs.begin(), obs.end(), o_obs);
      if (o_iter) *o_iter = iters;
      if (o_values) {
        // k runs on across the variables while the counts restart per variable: levels {1, 2, 5}
        // and {0, 1} give the values 1, 2, 5, 0, 1 and the counts 3, 2.
        KWO_MEMINT k = 0;
        for (int v = 0; v < g.n_class; ++v) {
          o_counts[v] = static_cast<KWO_LONG>(l.levels[v].size());
          for (double e : l.levels[v]) o_values[k++] = static_cast<T>(e);
        }
      }
    }
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
