// Analyses of variance and multiple comparisons (see anova.h).
#include "anova.h"
#include "stat_common.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_roots.h>
#include <gsl/gsl_sf_gamma.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using imslx::Half;
using imslx::Word;
namespace an = imslx::anova;

namespace {

using imslx::stat::address;
using imslx::stat::domain;
using imslx::stat::result_array;

// Returned for rejected input, and also stored in result cells that have no defined value, such as
// a standard deviation from one observation.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integrates f over [a, b] (b infinite: [a, inf)) to a relative 1e-11.
template <typename F>
double integrate(F &&f, double a, double b) {
  // GSL takes a plain function pointer and a void pointer, so a captureless lambda receives the
  // address of f and calls it back. f must be a temporary at the call: with an lvalue F would be a
  // reference type and F * would not compile.
  gsl_function g;
  g.function = [](double x, void *p) { return (*static_cast<F *>(p))(x); };
  g.params = &f;
  gsl_integration_workspace *w = gsl_integration_workspace_alloc(200);
  double r = 0, err = 0;
  // GSL's default handler aborts the process, and a tolerance this tight can end in a roundoff
  // status. With the handler off the best estimate reached is still in r. The previous handler
  // goes back afterwards, which also works when studentized_range_P nests one integration inside
  // another.
  gsl_error_handler_t *old = gsl_set_error_handler_off();
  if (std::isinf(b)) gsl_integration_qagiu(&g, a, 1e-14, 1e-11, 200, w, &r, &err);
  else gsl_integration_qag(&g, a, b, 1e-14, 1e-11, 200, GSL_INTEG_GAUSS41, w, &r, &err);
  gsl_set_error_handler(old);
  gsl_integration_workspace_free(w);
  return r;
}

// P(range of k standard normals <= w).
double range_P(double w, double k) {
  // The negated comparison sends a NaN width here as well as zero and negative ones.
  if (!(w > 0)) return 0;
  const double c = 1 / std::sqrt(2 * M_PI);
  // The variable z is the largest of the k values: k ways to choose it, its normal density, and
  // the chance that the other k - 1 fall within w below it. The normal density beyond 9 is about
  // 1e-18, so the finite limits lose nothing at this tolerance.
  const double v = integrate(
      [&](double z) {
        // Far in the tails the difference of the two probabilities can round to zero, and the test
        // below then gives a plain 0 instead of calling pow.
        const double d = gsl_cdf_ugaussian_P(z) - gsl_cdf_ugaussian_P(z - w);
        return d > 0 ? k * c * std::exp(-z * z / 2) * std::pow(d, k - 1) : 0.0;
      },
      -9, 9 + w);
  // Quadrature error can push the value slightly outside 0 to 1, so it is clamped before it is
  // used as a probability.
  return std::min(1.0, std::max(0.0, v));
}

}  // namespace

namespace imslx::anova {

// Distribution function of the range of k standard normals divided by an independent estimate of
// their standard deviation on df degrees of freedom. It averages range_P(q * s, k) over the
// distribution of that estimate s, so each outer integration point costs a whole inner
// integration.
double studentized_range_P(double q, double k, double df) {
  if (std::isnan(q) || !(k >= 2)) return kNaN;
  if (!(q > 0)) return 0;
  // With very many degrees of freedom s is practically 1 and the mixture reduces to the plain
  // range. Infinite, zero, negative and NaN df take this branch too.
  if (!(df > 0) || std::isinf(df) || df > 1e6) return range_P(q, k);
  // Mix over s = sqrt(chi2_df / df), whose density is concentrated near 1.
  const double lc = 0.5 * df * std::log(df) - gsl_sf_lngamma(0.5 * df) - (0.5 * df - 1) * std::log(2.0);
  // The density is built in logarithms because its separate factors overflow for large df; the
  // constant lc is computed once outside. The test on s avoids log(0) at the lower limit.
  auto dens = [&](double s) { return s > 0 ? std::exp(lc + (df - 1) * std::log(s) - 0.5 * df * s * s) : 0.0; };
  // The spread of s is about 1 / sqrt(2 df), so for df = 8 it is 0.25 and the integral stops at
  // 11. Up to 4 degrees of freedom the tail is too long for that cut and the range stays infinite,
  // which selects the other GSL routine in integrate.
  const double sd = 1 / std::sqrt(2 * df), hi = df > 4 ? 1 + 40 * sd : HUGE_VAL;
  const double v = integrate([&](double s) { return dens(s) * range_P(q * s, k); }, 0, hi);
  return std::min(1.0, std::max(0.0, v));
}

// Inverts studentized_range_P by bracketing the quantile and then refining it. It answers NaN for
// p outside the open interval 0 to 1 or k below 2, and HUGE_VAL when the quantile is out of reach.
double studentized_range_Pinv(double p, double k, double df) {
  if (!(p > 0 && p < 1) || !(k >= 2)) return kNaN;
  double lo = 0, hi = 1, fhi;
  // Doubles hi until the probability there reaches p, keeping the last value that fell short as
  // lo. For p = 0.95, k = 3 and df = 10 the quantile is about 3.88, so hi runs 1, 2, 4 and the
  // bracket is [2, 4]. The function is -p at 0, so the bracket has the sign change that Brent's
  // method requires.
  while ((fhi = studentized_range_P(hi, k, df) - p) < 0) {
    lo = hi, hi *= 2;
    if (hi > 1e6) return HUGE_VAL;
  }
  // Brent's method on the bracket.
  auto f = [&](double q) { return studentized_range_P(q, k, df) - p; };
  gsl_function g;
  g.function = [](double q, void *c) { return (*static_cast<decltype(f) *>(c))(q); };
  g.params = &f;
  gsl_root_fsolver *sv = gsl_root_fsolver_alloc(gsl_root_fsolver_brent);
  gsl_root_fsolver_set(sv, &g, lo, hi);
  double q = 0.5 * (lo + hi);
  for (int it = 0; it < 100; ++it) {
    gsl_root_fsolver_iterate(sv);
    q = gsl_root_fsolver_root(sv);
    // The absolute tolerance is 0, so the bracket has to shrink to a relative width of 1e-11. The
    // bound of 100 steps ends the loop in any case, with the latest estimate as the answer.
    if (gsl_root_test_interval(gsl_root_fsolver_x_lower(sv), gsl_root_fsolver_x_upper(sv), 0, 1e-11) == GSL_SUCCESS) break;
  }
  gsl_root_fsolver_free(sv);
  return q;
}

}  // namespace imslx::anova

namespace {

// The 15 values of an analysis of variance (as in regression).
void anova_table(double dfm, double dfe, double ssm, double sse, double mean, double *t) {
  // Sums of squares and degrees of freedom add up to the totals. For groups {1, 3} and {5, 7}: dfm
  // 1, dfe 2, ssm 16, sse 4, so msm is 16, mse is 2 and F is 8.
  const double dft = dfm + dfe, sst = ssm + sse, msm = dfm > 0 ? ssm / dfm : kNaN, mse = dfe > 0 ? sse / dfe : kNaN;
  const double f = msm / mse;
  // The callers use t[9], the p-value, as their result, so the order is fixed. In the example
  // above it is about 0.106, followed by R-squared 80, adjusted R-squared 70, error deviation
  // 1.414, mean 4 and coefficient of variation 35.4. The p-value is NaN when F is not finite, as
  // with no error variation.
  const double v[15] = {dfm, dfe, dft, ssm, sse, sst, msm, mse, f,
                        std::isfinite(f) ? gsl_cdf_fdist_Q(f, dfm, dfe) : kNaN, 100 * ssm / sst,
                        100 * (1 - mse / (sst / dft)), std::sqrt(mse), mean, 100 * std::sqrt(mse) / mean};
  std::copy(v, v + 15, t);
}

// One-way analysis of g groups whose observations lie one after another in y, n[k] of them for
// group k. Two passes gather counts and means, then squared deviations; the optional outputs are
// filled from these, and the p-value of the F test is the result. NaN observations count as
// missing.
template <typename T>
T anova_oneway(const char *name, int g, const int *n, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {an::CONFIDENCE, "a"},    {an::ANOVA_TABLE_USER, "a"}, {an::DUNN_SIDAK, "a"}, {an::BONFERRONI, "a"},
      {an::GROUP_COUNTS_USER, "a"}, {an::GROUP_MEANS_USER, "a"}, {an::GROUP_STD_DEVS_USER, "a"}, {an::TUKEY, "a"},
      {an::SCHEFFE, "a"},       {an::ONE_AT_A_TIME, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return static_cast<T>(kNaN);
  if (g < 2 || !n || !y) return domain(name, "There must be at least two groups."), static_cast<T>(kNaN);
  // This option holds the address of a percentage, unlike the confidence option of the nested and
  // balanced designs, which holds the number itself.
  const double conf = address<const T>(o, an::CONFIDENCE) ? static_cast<double>(*address<const T>(o, an::CONFIDENCE)) : 95;
  if (!(conf > 0 && conf < 100)) return domain(name, "The confidence level must lie strictly between 0 and 100."), static_cast<T>(kNaN);
  std::vector<double> cnt(g, 0.0), mean(g, 0.0), ss(g, 0.0);
  long at = 0;
  double total = 0, nall = 0;
  for (long k = 0; k < g; ++k) {
    if (n[k] < 0) return domain(name, "A group count is negative."), static_cast<T>(kNaN);
    // The position advances for missing values too, because n[k] counts the places in y and not
    // the usable observations. The count that enters the statistics is cnt[k].
    for (long i = 0; i < n[k]; ++i, ++at) {
      const double v = y[at];
      if (std::isnan(v)) continue;
      if (!std::isfinite(v)) return domain(name, "The observations must be finite."), static_cast<T>(kNaN);
      cnt[k] += 1, mean[k] += v;
    }
  }
  // The second pass needs the finished means, so y is walked again from the start, skipping the
  // same NaN entries.
  at = 0;
  for (long k = 0; k < g; ++k) {
    // Must come before the division: a group with n[k] = 0, or with nothing but missing values,
    // would divide by zero.
    if (cnt[k] == 0) return domain(name, "A group has no observation."), static_cast<T>(kNaN);
    mean[k] /= cnt[k];
    total += mean[k] * cnt[k], nall += cnt[k];
    for (long i = 0; i < n[k]; ++i, ++at)
      if (!std::isnan(static_cast<double>(y[at]))) ss[k] += (y[at] - mean[k]) * (y[at] - mean[k]);
  }
  const double grand = total / nall, dfe = nall - g, dfm = g - 1;
  // The error variance needs at least one degree of freedom; three usable observations in three
  // groups leave none.
  if (!(dfe > 0)) return domain(name, "There must be more observations than groups."), static_cast<T>(kNaN);
  double ssm = 0, sse = 0;
  for (long k = 0; k < g; ++k) ssm += cnt[k] * (mean[k] - grand) * (mean[k] - grand), sse += ss[k];
  double t[15];
  anova_table(dfm, dfe, ssm, sse, grand, t);
  if (T *a = address<T>(o, an::ANOVA_TABLE_USER))
    for (int i = 0; i < 15; ++i) a[i] = static_cast<T>(t[i]);
  if (int *c = address<int>(o, an::GROUP_COUNTS_USER))
    for (long k = 0; k < g; ++k) c[k] = static_cast<int>(cnt[k]);
  if (T *m = address<T>(o, an::GROUP_MEANS_USER))
    for (long k = 0; k < g; ++k) m[k] = static_cast<T>(mean[k]);
  // The deviation divides by the count less one, so a group with a single observation gets NaN
  // while the rest of the array is still filled.
  if (T *s = address<T>(o, an::GROUP_STD_DEVS_USER))
    for (long k = 0; k < g; ++k) s[k] = static_cast<T>(cnt[k] > 1 ? std::sqrt(ss[k] / (cnt[k] - 1)) : kNaN);
  // The pairwise methods below differ only in their critical value; they share the pooled error
  // variance s2. Four groups make 6 pairs.
  const double alpha = 1 - conf / 100, s2 = sse / dfe, pairs = g * (g - 1) / 2.0;
  // With 6 pairs and alpha 0.05 the tail area of the t quantile is 0.025 for one at a time, 0.05 /
  // 12 = 0.004167 for Bonferroni and about 0.004256 for Dunn-Sidak, so the last interval is
  // slightly narrower than Bonferroni's. Tukey's entry is a placeholder.
  const std::pair<int, double> methods[] = {
      {an::ONE_AT_A_TIME, gsl_cdf_tdist_Qinv(alpha / 2, dfe)},
      {an::BONFERRONI, gsl_cdf_tdist_Qinv(alpha / (2 * pairs), dfe)},
      {an::DUNN_SIDAK, gsl_cdf_tdist_Qinv((1 - std::pow(1 - alpha, 1 / pairs)) / 2, dfe)},
      {an::SCHEFFE, std::sqrt(dfm * gsl_cdf_fdist_Qinv(alpha, dfm, dfe))},
      {an::TUKEY, 0}};
  for (const auto &m : methods) {
    T *out = address<T>(o, m.first);
    if (!out) continue;
    // Tukey's value needs repeated double integration, so it is worked out only when its output
    // was asked for. The studentized range is scaled by the error of one mean and the half width
    // below by the error of a difference, hence the division by the square root of 2.
    const double crit = m.first == an::TUKEY ? an::studentized_range_Pinv(1 - alpha, g, dfe) / std::sqrt(2.0) : m.second;
    long row = 0;
    // Rows run (1,2), (1,3) up to (g-1,g), five values each: the two group numbers from 1, the
    // difference of the means and its lower and upper limits. The output must hold 5 g (g - 1) / 2
    // values.
    for (long i = 0; i < g; ++i)
      for (long j = i + 1; j < g; ++j, ++row) {
        const double d = mean[i] - mean[j], h = crit * std::sqrt(s2 * (1 / cnt[i] + 1 / cnt[j]));
        const double v[5] = {static_cast<double>(i + 1), static_cast<double>(j + 1), d, d - h, d + h};
        for (int c = 0; c < 5; ++c) out[row * 5 + c] = static_cast<T>(v[c]);
      }
  }
  return static_cast<T>(t[9]);
}

// Step-down comparison of sorted means with a critical range that depends on how many means are
// spanned (Student-Newman-Keuls). The result has g - 1 entries: entry i is the size of the
// homogeneous set starting at the i-th smallest mean, or 0 when no new set starts there.
template <typename T>
T *multiple_comparisons(const char *name, int g, const T *means, int df, T se, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{an::RETURN_USER, "a"}, {an::ALPHA, "r"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return nullptr;
  const double alpha = o.find(an::ALPHA) ? o.find(an::ALPHA)[0].r : 0.01;
  if (g < 2 || !means || df < 1 || !(se > 0) || !std::isfinite(static_cast<double>(se)))
    return domain(name, "There must be two means or more, positive degrees of freedom and standard error."), nullptr;
  if (!(alpha > 0 && alpha < 1)) return domain(name, "The significance level must lie strictly between 0 and 1."), nullptr;
  std::vector<double> m(means, means + g);
  for (double v : m)
    if (!std::isfinite(v)) return domain(name, "The means must be finite."), nullptr;
  std::sort(m.begin(), m.end());
  // homog[i][j]: the means i..j (sorted) are declared equal: inside a set
  // already declared equal, or their range is below the critical range of
  // their count.
  std::vector<std::vector<char>> homog(g, std::vector<char>(g, 0));
  // The widest spans have to come first, because a narrower span is accepted without a test when
  // it lies inside one already accepted. In the other order that lookup would find nothing.
  for (long r = g; r >= 2; --r) {
    // The studentized range is in units of the standard error of a mean, so the multiplication by
    // se turns it into a difference that compares directly with m[j] - m[i].
    const double crit = an::studentized_range_Pinv(1 - alpha, static_cast<double>(r), df) * se;
    for (long i = 0; i + r - 1 < g; ++i) {
      const long j = i + r - 1;
      bool inside = false;
      for (long a = 0; a <= i && !inside; ++a)
        for (long b = j; b < g && !inside; ++b)
          if ((a != i || b != j) && homog[a][b]) inside = true;
      // A pair inside an accepted set stays equal even if its own range exceeds the smaller
      // critical range of fewer means.
      homog[i][j] = inside || m[j] - m[i] <= crit;
    }
  }
  // There are g - 1 entries because a set starting at the largest mean would hold that mean alone.
  T *out = result_array<T>(name, o, an::RETURN_USER, g - 1);
  if (!out) return nullptr;
  long reach = -1;  // the last mean covered by a set starting earlier
  for (long i = 0; i + 1 < g; ++i) {
    long j = i;
    for (long b = g - 1; b > i; --b)
      if (homog[i][b]) {
        j = b;
        break;
      }
    // A set is reported only if it reaches past the sets that started earlier. If means 0 to 2 of
    // four are equal and the last stands apart, the result is 3, 0, 0; if means 1 to 3 are equal
    // as well, it is 3, 3, 0.
    out[i] = static_cast<T>(j > i && j > reach ? j - i + 1 : 0);
    reach = std::max(reach, j);
  }
  return out;
}

// Writes the means of every subgroup of nf factors from the marginal
// means (by subset bitmask, row-major over the subset's factors): index
// row-major over L_k + 1 values per factor, L_k standing for all levels.
template <typename T>
void subgroup_means(T *mo, int nf, const int *lv, const std::vector<std::vector<double>> &marg) {
  long cells = 1;
  for (int k = 0; k < nf; ++k) cells *= lv[k] + 1;
  std::vector<long> lvl(nf);
  for (long c = 0; c < cells; ++c) {
    unsigned mask = 0;
    long rest = c, cc = 0, mult = 1;
    // Reads c as a mixed-radix number, last factor fastest. With levels 2 and 3 there are 12
    // cells, and c = 7 gives 7 % 4 = 3 for the second factor, which stands for all its levels, and
    // level 1 for the first.
    for (int k = nf - 1; k >= 0; --k) lvl[k] = rest % (lv[k] + 1), rest /= lv[k] + 1;
    for (int k = 0; k < nf; ++k)
      if (lvl[k] < lv[k]) mask |= 1u << k;
    // Rebuilds the row-major cell over the kept factors alone, from the last one up. For c = 7
    // above the mask is 1 and the cell 1, the mean of the first factor's second level; c = 11 has
    // mask 0 and yields the grand mean.
    for (int k = nf - 1; k >= 0; --k)
      if (mask >> k & 1) cc += lvl[k] * mult, mult *= lv[k];
    mo[c] = static_cast<T>(marg[mask][cc]);
  }
}

// The marginal means of y (a balanced array over ns subscripts, the last
// fastest, of N values) over every subset of its first nf subscripts, the
// factors (bitmask), each row-major over the subset's factors.
template <typename V>
std::vector<std::vector<double>> marginal_means(int ns, int nf, const int *lv, const V *y, long N) {
  // Distance in y between neighbouring levels of each subscript: levels 2 and 3 give strides 3 and
  // 1, so element 5 has levels 5 / 3 % 2 = 1 and 5 / 1 % 3 = 2.
  std::vector<long> stride(ns, 1);
  for (int k = ns - 2; k >= 0; --k) stride[k] = stride[k + 1] * lv[k + 1];
  std::vector<std::vector<double>> marg(1u << nf);
  for (unsigned mask = 0; mask < marg.size(); ++mask) {
    long cells = 1;
    for (int k = 0; k < nf; ++k)
      if (mask >> k & 1) cells *= lv[k];
    marg[mask].assign(cells, 0.0);
    // Subscripts beyond nf never enter the cell number, so replicates in a trailing subscript are
    // averaged into the cell of their factors.
    for (long i = 0; i < N; ++i) {
      long c = 0;
      for (int k = 0; k < nf; ++k)
        if (mask >> k & 1) c = c * lv[k] + (i / stride[k]) % lv[k];
      marg[mask][c] += y[i];
    }
    // The design is balanced, so N / cells is exact and is the number of observations behind every
    // cell of this subset. Mask 0 has one cell, the grand mean.
    for (double &v : marg[mask]) v /= static_cast<double>(N / cells);
  }
  return marg;
}

// The sum of squares of the pure interaction of the factors in mask.
double pure_ss(int nf, const int *lv, const std::vector<std::vector<double>> &marg, unsigned mask, long N) {
  // The size of the marginal table is the number of level combinations of the factors in mask.
  const long cells = static_cast<long>(marg[mask].size());
  double s = 0;
  std::vector<long> lvl(nf, 0);
  for (long c = 0; c < cells; ++c) {
    long rest = c;
    for (int k = nf - 1; k >= 0; --k)
      if (mask >> k & 1) lvl[k] = rest % lv[k], rest /= lv[k];
    double est = 0;
    // Visits each subset of mask once, from mask itself down to the empty set: for mask 5 the
    // order is 5, 4, 1, 0. Means over subsets that lack an odd number of factors are subtracted,
    // so two factors give cell - row - column + grand.
    for (unsigned sub = mask;; sub = (sub - 1) & mask) {
      long cc = 0;
      for (int k = 0; k < nf; ++k)
        if (sub >> k & 1) cc = cc * lv[k] + lvl[k];
      est += ((__builtin_popcount(mask ^ sub) & 1) ? -1.0 : 1.0) * marg[sub][cc];
      // The test has to follow the work, since the empty set contributes the grand mean. Stepping
      // on from 0 would wrap round to mask and never end.
      if (sub == 0) break;
    }
    s += est * est;
  }
  // Each squared effect counts once for every observation in its cell. For the 2 by 2 data 1, 2,
  // 3, 6 the interaction effects are all 0.5 in size, giving 1; the factors give 9 and 4, and the
  // three add up to the total of 14.
  return s * static_cast<double>(N) / cells;
}

// Analysis of a complete balanced factorial design, y being row-major over ns subscripts. With
// pure error the last subscript numbers replicates and is not a factor; otherwise all subscripts
// are factors and the interactions above the model order form the error. The result is the p-value
// of the whole model.
template <typename T>
T anova_factorial(const char *name, int ns, const int *lv, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{an::MODEL_ORDER, "i"}, {an::ANOVA_TABLE_USER, "a"}, {an::MEANS_USER, "a"},
                                            {an::TEST_EFFECTS_USER, "a"}, {an::PURE_ERROR, ""}, {an::POOL_INTERACTIONS, ""}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return static_cast<T>(kNaN);
  if (ns < 2 || ns > 20 || !lv || !y) return domain(name, "There must be from 2 to 20 subscripts."), static_cast<T>(kNaN);
  if (o.find(an::PURE_ERROR) && o.find(an::POOL_INTERACTIONS))
    return domain(name, "Choose pure error or pooled interactions, not both."), static_cast<T>(kNaN);
  const bool pure = o.find(an::PURE_ERROR) != nullptr;
  // The product is kept as a double so that large level counts cannot overflow before the limit is
  // checked; it becomes an integer only after that.
  double total = 1;
  for (int k = 0; k < ns; ++k) {
    if (lv[k] < 2) return domain(name, "Every subscript needs at least two levels."), static_cast<T>(kNaN);
    total *= lv[k];
  }
  if (total > 1e8) return domain(name, "The design has too many cells."), static_cast<T>(kNaN);
  const long N = static_cast<long>(total);
  // Missing values are not skipped here as in anova_oneway: the sums of squares rely on equal cell
  // counts.
  for (long i = 0; i < N; ++i)
    if (!std::isfinite(static_cast<double>(y[i]))) return domain(name, "The responses must be finite."), static_cast<T>(kNaN);
  const int nf = pure ? ns - 1 : ns;  // the factors
  // By default the model takes all interactions when there are replicates, and all but the highest
  // one when pooling, so that something is left for the error.
  const long order = o.find(an::MODEL_ORDER) ? o.find(an::MODEL_ORDER)[0].i : (pure ? nf : ns - 1);
  if (order < 1 || order > nf || (!pure && order >= ns))
    return domain(name, "The model order must be from 1 to the number of factors (less than it when pooling)."),
           static_cast<T>(kNaN);
  // Marginal means over every subset of the factors, indexed by the
  // subset's bitmask and the cell of its factors (row-major over them).
  const unsigned nsub = 1u << nf;
  const std::vector<std::vector<double>> marg = marginal_means(ns, nf, lv, y, N);
  // Effects: the subsets of 1 to `order` factors, by size then lexicographic.
  std::vector<unsigned> effects;
  for (int sz = 1; sz <= order; ++sz)
    for (unsigned mask = 1; mask < nsub; ++mask)
      if (__builtin_popcount(mask) == sz) effects.push_back(mask);
  // Numeric mask order is not enough from four factors on: it would place factors 2 and 3 (mask 6)
  // before factors 1 and 4 (mask 9). The rows of the effects output follow this sorted order.
  std::sort(effects.begin(), effects.end(), [&](unsigned a, unsigned b) {
    const int pa = __builtin_popcount(a), pb = __builtin_popcount(b);
    if (pa != pb) return pa < pb;
    for (int k = 0; k < nf; ++k)  // lexicographic over the factor lists
      if ((a >> k & 1) != (b >> k & 1)) return (a >> k & 1) > (b >> k & 1);
    return false;
  });
  const double grand = marg[0][0];
  double sst = 0;
  for (long i = 0; i < N; ++i) sst += (y[i] - grand) * (y[i] - grand);
  std::vector<double> ss(effects.size()), dfs(effects.size());
  double ssm = 0, dfm = 0;
  for (std::size_t e = 0; e < effects.size(); ++e) {
    const unsigned mask = effects[e];
    double df = 1;
    for (int k = 0; k < nf; ++k)
      if (mask >> k & 1) df *= lv[k] - 1;
    // In a balanced design the pure effects are orthogonal, so their sums of squares and degrees
    // of freedom simply add up to those of the model.
    ss[e] = pure_ss(nf, lv, marg, mask, N), dfs[e] = df;
    ssm += ss[e], dfm += df;
  }
  // The error is what the model leaves over; rounding can make it slightly negative, hence the
  // bound at 0. Levels 2 and 3 with 4 replicates have N = 24 and dfm = 1 + 2 + 2 = 5, leaving 18,
  // which is 6 cells with 3 each.
  const double sse = std::max(0.0, sst - ssm), dfe = static_cast<double>(N) - 1 - dfm;
  if (!(dfe > 0)) return domain(name, "No degrees of freedom are left for the error."), static_cast<T>(kNaN);
  double t[15];
  anova_table(dfm, dfe, ssm, sse, grand, t);
  if (T *a = address<T>(o, an::ANOVA_TABLE_USER))
    for (int i = 0; i < 15; ++i) a[i] = static_cast<T>(t[i]);
  if (T *te = address<T>(o, an::TEST_EFFECTS_USER))
    for (std::size_t e = 0; e < effects.size(); ++e) {
      // All effects are tested against the same error mean square. The row holds degrees of
      // freedom, sum of squares, F and p-value.
      const double f = (ss[e] / dfs[e]) / (sse / dfe);
      const double v[4] = {dfs[e], ss[e], f, gsl_cdf_fdist_Q(f, dfs[e], dfe)};
      for (int c = 0; c < 4; ++c) te[e * 4 + c] = static_cast<T>(v[c]);
    }
  if (T *mo = address<T>(o, an::MEANS_USER)) subgroup_means(mo, nf, lv, marg);
  return static_cast<T>(t[9]);
}

}  // namespace

float imsls_f_anova_oneway(int g, const int *n, const float *y, imslx::OptionList options) {
  return anova_oneway<float>("imsls_f_anova_oneway", g, n, y, options);
}
double imsls_d_anova_oneway(int g, const int *n, const double *y, imslx::OptionList options) {
  return anova_oneway<double>("imsls_d_anova_oneway", g, n, y, options);
}
float *imsls_f_multiple_comparisons(int g, const float *means, int df, float se, imslx::OptionList options) {
  return multiple_comparisons<float>("imsls_f_multiple_comparisons", g, means, df, se, options);
}
double *imsls_d_multiple_comparisons(int g, const double *means, int df, double se, imslx::OptionList options) {
  return multiple_comparisons<double>("imsls_d_multiple_comparisons", g, means, df, se, options);
}
float imsls_f_anova_factorial(int ns, const int *lv, const float *y, imslx::OptionList options) {
  return anova_factorial<float>("imsls_f_anova_factorial", ns, lv, y, options);
}
double imsls_d_anova_factorial(int ns, const int *lv, const double *y, imslx::OptionList options) {
  return anova_factorial<double>("imsls_d_anova_factorial", ns, lv, y, options);
}

namespace {

// The tree of a nested design: for each level k (0 .. nf - 1) the number of
// children of each of its groups (groups of level k + 1, or observations
// for the last level).
struct NestedDesign {
  // Level k + 1 groups are stored in the order of their parents, so walking children[k] and
  // counting up gives the index of each child. The sums, means and ancestor lookup in anova_nested
  // depend on this.
  int nf = 0;
  std::vector<std::vector<long>> children;
};

// Reads the level counts into d and sets *used to the number of entries consumed, reading no more
// than have of them. The analysis and nested_sizes both go through it, so they agree on the
// layout. On failure d may be partly filled and *used is left alone.
bool nested_design(int nf, int equal, const int *lv, long have, NestedDesign &d, long *used) {
  if (nf < 1 || nf > 50 || !lv || (equal != 0 && equal != 1)) return false;
  d.nf = nf;
  d.children.assign(nf, {});
  long at = 0, groups = 1;  // groups at the current level
  if (equal == 1) {
    if (have < nf + 1) return false;
    for (int k = 0; k <= nf; ++k)
      if (lv[k] < 1 || (k < nf && lv[k] < 1)) return false;
    // Level 0 is the whole data set: its children are the first factor's
    // levels; we keep, for each factor k, the children of each of its groups.
    groups = lv[0];
    // Equal counts need one number per level after the first: nf = 2 with 3, 2, 4 means 3 groups
    // of 2 subgroups of 4 observations, so the group count runs 3, 6, 24 and three entries are
    // used.
    for (int k = 0; k < nf; ++k) {
      // Multiplied as doubles before the vectors grow, so the product cannot overflow and the size
      // stays bounded.
      if (static_cast<double>(groups) * lv[k + 1] > 1e8) return false;
      d.children[k].assign(groups, lv[k + 1]);
      groups *= lv[k + 1];
    }
    *used = nf + 1;
    return true;
  }
  if (have < 1 || lv[0] < 1) return false;
  groups = lv[0];
  at = 1;
  // Unequal counts list the children of every group, level by level. For nf = 2 the entries 2, 2,
  // 1, 3, 2, 4 mean two groups with 2 and 1 subgroups, which hold 3, 2 and 4 observations: 9 in
  // all, from six entries.
  for (int k = 0; k < nf; ++k) {
    if (at + groups > have || groups > 100000000) return false;
    long next = 0;
    for (long g = 0; g < groups; ++g) {
      if (lv[at + g] < 1) return false;
      d.children[k].push_back(lv[at + g]);
      next += lv[at + g];
    }
    // The children just counted are the groups of the next level, so the length of the next block
    // of entries is known only now.
    at += groups, groups = next;
  }
  *used = at;
  return true;
}

// Random-effects analysis of a nested design: group sums from the bottom up, sums of squares per
// level, expected mean squares, then variance components with approximate intervals. Observations
// in y follow the order of the last level's groups. The result is the p-value of the first factor.
template <typename T>
T anova_nested(const char *name, int nf, int equal, const int *lv, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{an::NESTED_CONFIDENCE, "r"}, {an::ANOVA_TABLE_USER, "a"},
                                            {an::VARIANCE_COMPONENTS, "a"}, {an::EMS, "a"}, {an::Y_MEANS, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return static_cast<T>(kNaN);
  NestedDesign d;
  long used = 0;
  if (!nested_design(nf, equal, lv, 1L << 40, d, &used) || !y)
    return domain(name, "The numbers of levels do not describe a nested design."), static_cast<T>(kNaN);
  const double conf = o.find(an::NESTED_CONFIDENCE) ? o.find(an::NESTED_CONFIDENCE)[0].r : 95;
  if (!(conf > 0 && conf < 100)) return domain(name, "The confidence level must lie strictly between 0 and 100."), static_cast<T>(kNaN);
  // Observation counts and sums of every group at every level, bottom up.
  // Level k groups are the groups of factor k (k = 0 .. nf - 1).
  std::vector<std::vector<double>> cnt(nf), sum(nf);
  const auto &last = d.children[nf - 1];
  long nobs = 0;
  cnt[nf - 1].resize(last.size()), sum[nf - 1].resize(last.size());
  for (std::size_t g = 0; g < last.size(); ++g) {
    double s = 0;
    for (long i = 0; i < last[g]; ++i, ++nobs) {
      if (!std::isfinite(static_cast<double>(y[nobs]))) return domain(name, "The responses must be finite."), static_cast<T>(kNaN);
      s += y[nobs];
    }
    cnt[nf - 1][g] = static_cast<double>(last[g]), sum[nf - 1][g] = s;
  }
  for (int k = nf - 2; k >= 0; --k) {
    long child = 0;
    // The child index runs on across parents and is not reset, since siblings are stored next to
    // each other.
    for (long c : d.children[k]) {
      double n = 0, s = 0;
      for (long j = 0; j < c; ++j, ++child) n += cnt[k + 1][child], s += sum[k + 1][child];
      cnt[k].push_back(n), sum[k].push_back(s);
    }
  }
  double total = 0;
  for (double s : sum[0]) total += s;
  const double N = static_cast<double>(nobs), grand = total / N;
  // Sums of squares: between the groups of level k within those of k - 1,
  // as sum n_g mean_g^2 - sum n_parent mean_parent^2; the error within the
  // last groups.
  auto between = [&](int k) {  // sum over groups of level k of sum^2 / n
    double s = 0;
    for (std::size_t g = 0; g < cnt[k].size(); ++g) s += sum[k][g] * sum[k][g] / cnt[k][g];
    return s;
  };
  double ssy = 0;
  for (long i = 0; i < nobs; ++i) ssy += static_cast<double>(y[i]) * y[i];
  const int ns = nf + 1;  // sources: the factors, then the error
  std::vector<double> ss(ns), df(ns), ms(ns);
  // A level's degrees of freedom are its groups less their parents: 3 groups split into 6
  // subgroups give 2 and 3, and 24 observations leave 18 for the error.
  for (int k = 0; k < nf; ++k) {
    const double up = k == 0 ? total * total / N : between(k - 1);
    ss[k] = between(k) - up;
    df[k] = static_cast<double>(cnt[k].size()) - (k == 0 ? 1.0 : static_cast<double>(cnt[k - 1].size()));
  }
  ss[nf] = ssy - between(nf - 1), df[nf] = N - static_cast<double>(cnt[nf - 1].size());
  for (int k = 0; k < ns; ++k) {
    // Fails for a level at which every parent has a single child, because its variation cannot be
    // told apart from the parent's.
    if (!(df[k] > 0)) return domain(name, "A source has no degrees of freedom."), static_cast<T>(kNaN);
    // The sums of squares are differences of large, nearly equal numbers, so cancellation can
    // leave a tiny negative value.
    ss[k] = std::max(0.0, ss[k]);
    ms[k] = ss[k] / df[k];
  }
  // Expected mean squares: the coefficient of component j (the groups of
  // level j, j >= k) in E(MS_k) is [sum over level-k groups of
  // (sum of n_h^2 over their level-j groups) / n_g - the same over level
  // k - 1] / df_k; the error's is 1.
  auto sq_ratio = [&](int k, int j) {  // level k = -1 is the whole data
    double s = 0;
    std::vector<double> acc(k < 0 ? 1 : cnt[k].size(), 0.0);
    // Map each level-j group to its level-k ancestor by walking the counts.
    std::vector<long> owner(cnt[j].size());
    std::vector<long> idx(cnt[j].size());
    for (std::size_t g = 0; g < idx.size(); ++g) idx[g] = static_cast<long>(g);
    // Moves every index one level up per round, replacing it by its parent, until level k is
    // reached. For k = -1 it stops at level 0 and all groups are then assigned to the single
    // total.
    for (int lvl = j; lvl > std::max(k, -1) && lvl > 0; --lvl) {
      // Parent of each level-lvl group.
      std::vector<long> parent(cnt[lvl].size());
      long child = 0;
      for (std::size_t pg = 0; pg < d.children[lvl - 1].size(); ++pg)
        for (long c = 0; c < d.children[lvl - 1][pg]; ++c) parent[child++] = static_cast<long>(pg);
      for (long &i : idx) i = parent[i];
    }
    for (std::size_t g = 0; g < idx.size(); ++g) owner[g] = k < 0 ? 0 : idx[g];
    for (std::size_t g = 0; g < cnt[j].size(); ++g) acc[owner[g]] += cnt[j][g] * cnt[j][g];
    for (std::size_t a = 0; a < acc.size(); ++a) s += acc[a] / (k < 0 ? N : cnt[k][a]);
    return s;
  };
  std::vector<std::vector<double>> ems(ns, std::vector<double>(ns, 0.0));
  for (int k = 0; k < nf; ++k) {
    // For 3 groups of 2 subgroups of 4, sq_ratio(0, 1) is 3 * 32 / 8 = 12 and sq_ratio(-1, 1) is
    // 96 / 24 = 4, so the coefficient is (12 - 4) / 2 = 4, the size of a subgroup. Unequal designs
    // give coefficients that need not be whole numbers.
    for (int j = k; j < nf; ++j) ems[k][j] = (sq_ratio(k, j) - sq_ratio(k - 1, j)) / df[k];
    ems[k][nf] = 1;
  }
  ems[nf][nf] = 1;
  // The components from the triangular system, bottom up; each as a
  // combination of the mean squares for Satterthwaite's intervals.
  std::vector<double> comp(ns);
  std::vector<std::vector<double>> lin(ns, std::vector<double>(ns, 0.0));
  // Row k of lin expresses component k through the mean squares and uses the rows of all deeper
  // levels, so the loop must run from the error upwards. In the example above the first component
  // comes out as (MS0 - MS1) / 8.
  for (int k = nf; k >= 0; --k) {
    lin[k][k] = 1 / ems[k][k];
    for (int j = k + 1; j < ns; ++j)
      for (int i = 0; i < ns; ++i) lin[k][i] -= ems[k][j] / ems[k][k] * lin[j][i];
    comp[k] = 0;
    for (int i = 0; i < ns; ++i) comp[k] += lin[k][i] * ms[i];
  }
  double csum = 0;
  // Negative estimates count as zero in the percentages, while the component itself is reported
  // with its sign.
  for (double c : comp) csum += std::max(0.0, c);
  const double alpha = 1 - conf / 100;
  std::vector<std::vector<double>> vc(ns, std::vector<double>(9, kNaN));
  for (int k = 0; k < ns; ++k) {
    auto &r = vc[k];
    r[0] = df[k], r[1] = ss[k], r[2] = ms[k];
    if (k < nf) {
      // Each factor is tested against the mean square of the next level down, the last one against
      // the error. The error row keeps NaN in these two places.
      r[3] = ms[k] / ms[k + 1];
      r[4] = gsl_cdf_fdist_Q(r[3], df[k], df[k + 1]);
    }
    r[5] = comp[k];
    r[6] = csum > 0 ? 100 * std::max(0.0, comp[k]) / csum : kNaN;
    double num = 0, den = 0;
    // Satterthwaite's approximation: the squared component over the sum of its squared terms, each
    // divided by its degrees of freedom. For the error alone it returns that source's own degrees
    // of freedom.
    for (int i = 0; i < ns; ++i) num += lin[k][i] * ms[i], den += std::pow(lin[k][i] * ms[i], 2) / df[i];
    const double nu = comp[k] > 0 && den > 0 ? num * num / den : kNaN;
    if (std::isfinite(nu)) {
      // Dividing by the larger chi-square quantile gives the lower limit, by the smaller one the
      // upper limit. A component that is not positive has no interval and keeps NaN.
      r[7] = nu * comp[k] / gsl_cdf_chisq_Qinv(alpha / 2, nu);
      r[8] = nu * comp[k] / gsl_cdf_chisq_Pinv(alpha / 2, nu);
    }
  }
  double t[15];
  double ssm = 0, dfm = 0;
  for (int k = 0; k < nf; ++k) ssm += ss[k], dfm += df[k];
  anova_table(dfm, df[nf], ssm, ss[nf], grand, t);
  if (T *a = address<T>(o, an::ANOVA_TABLE_USER))
    for (int i = 0; i < 15; ++i) a[i] = static_cast<T>(t[i]);
  if (T *v = address<T>(o, an::VARIANCE_COMPONENTS))
    for (int k = 0; k < ns; ++k)
      for (int c = 0; c < 9; ++c) v[k * 9 + c] = static_cast<T>(vc[k][c]);
  // Packed by rows from the diagonal on, since the entries to its left are zero: two factors and
  // the error need 6 values.
  if (T *e = address<T>(o, an::EMS)) {
    long at = 0;
    for (int k = 0; k < ns; ++k)
      for (int j = k; j < ns; ++j) e[at++] = static_cast<T>(ems[k][j]);
  }
  // The grand mean comes first, then the group means level by level, so the array needs one place
  // more than the group count from nested_sizes.
  if (T *m = address<T>(o, an::Y_MEANS)) {
    long at = 0;
    m[at++] = static_cast<T>(grand);
    for (int k = 0; k < nf; ++k)
      for (std::size_t g = 0; g < cnt[k].size(); ++g) m[at++] = static_cast<T>(sum[k][g] / cnt[k][g]);
  }
  return static_cast<T>(vc[0][4]);
}

}  // namespace

namespace imslx::anova {
// Works out the array lengths of a nested design without touching observations. Equal counts 3, 2,
// 4 for two factors give 3 values read, 24 observations and 3 + 6 = 9 groups. The outputs are
// meaningful only when the answer is true.
bool nested_sizes(int nf, int equal, const int *lv, long have, long *n_values, long *n_obs, long *n_groups) {
  NestedDesign d;
  if (!nested_design(nf, equal, lv, have, d, n_values)) return false;
  *n_obs = 0, *n_groups = 0;
  for (int k = 0; k < nf; ++k) *n_groups += static_cast<long>(d.children[k].size());
  for (long c : d.children[nf - 1]) *n_obs += c;
  return true;
}
}  // namespace imslx::anova

// The precisions share one template that computes in double and narrows the results at the end, so
// the float version loses accuracy only in its input and output.
float imsls_f_anova_nested(int nf, int equal, const int *lv, const float *y, imslx::OptionList options) {
  return anova_nested<float>("imsls_f_anova_nested", nf, equal, lv, y, options);
}
double imsls_d_anova_nested(int nf, int equal, const int *lv, const double *y, imslx::OptionList options) {
  return anova_nested<double>("imsls_d_anova_nested", nf, equal, lv, y, options);
}

namespace {

// Minimum-norm least-squares c with A c ~ t (A m x n, row-major); answers
// the residual norm.
double least_squares(const std::vector<double> &a, long m, long n, const std::vector<double> &t, std::vector<double> &c) {
  c.assign(n, 0.0);
  if (n == 0) {
    double r = 0;
    for (double v : t) r = std::hypot(r, v);
    return r;
  }
  // Solve via the SVD of A (m >= n padded with zero rows when needed).
  const long rows = std::max(m, n);
  gsl_matrix *u = gsl_matrix_calloc(rows, n), *v = gsl_matrix_alloc(n, n);
  gsl_vector *s = gsl_vector_alloc(n), *work = gsl_vector_alloc(n), *b = gsl_vector_calloc(rows), *x = gsl_vector_alloc(n);
  for (long i = 0; i < m; ++i) {
    for (long j = 0; j < n; ++j) gsl_matrix_set(u, i, j, a[i * n + j]);
    gsl_vector_set(b, i, t[i]);
  }
  gsl_linalg_SV_decomp(u, v, s, work);
  const double smax = gsl_vector_get(s, 0);
  // The solver leaves out directions whose singular value is exactly zero. Clearing the tiny ones
  // first keeps rounding noise from blowing up the answer and makes it the solution of minimum
  // norm for dependent columns.
  for (long j = 0; j < n; ++j)
    if (gsl_vector_get(s, j) <= 1e-10 * smax) gsl_vector_set(s, j, 0.0);
  gsl_linalg_SV_solve(u, v, s, b, x);
  for (long j = 0; j < n; ++j) c[j] = gsl_vector_get(x, j);
  // The residual is taken from the caller's matrix, because the decomposition has overwritten u.
  // hypot builds up the norm without squaring into overflow.
  double r = 0;
  for (long i = 0; i < m; ++i) {
    double e = -t[i];
    for (long j = 0; j < n; ++j) e += a[i * n + j] * c[j];
    r = std::hypot(r, e);
  }
  gsl_matrix_free(u), gsl_matrix_free(v), gsl_vector_free(s), gsl_vector_free(work), gsl_vector_free(b), gsl_vector_free(x);
  return r;
}

// Analysis of a balanced design with freely chosen effects, fixed or random. Effect e takes the
// next fpe[e] factor numbers, counted from 1, from idx, and ir lists the random factors. Factors
// in no effect, such as replicates, feed the error. The result is the p-value of the first effect.
template <typename T>
T anova_balanced(const char *name, int nf, const int *lv, const T *yin, int nr, const int *ir, int ne, const int *fpe,
                 const int *idx, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{an::NESTED_CONFIDENCE, "r"}, {an::MODEL, "i"}, {an::ANOVA_TABLE_USER, "a"},
                                            {an::VARIANCE_COMPONENTS, "a"}, {an::EMS, "a"}, {an::Y_MEANS, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  const T nan = static_cast<T>(kNaN);
  if (!o.ok()) return nan;
  if (nf < 1 || nf > 12 || !lv || !yin) return domain(name, "There must be from 1 to 12 factors."), nan;
  double total = 1;
  for (int k = 0; k < nf; ++k) {
    if (lv[k] < 2) return domain(name, "Every factor needs at least two levels."), nan;
    total *= lv[k];
  }
  if (total > 1e8) return domain(name, "The design has too many cells."), nan;
  const long N = static_cast<long>(total);
  std::vector<double> y(yin, yin + N);
  for (double v : y)
    if (!std::isfinite(v)) return domain(name, "The responses must be finite."), nan;
  unsigned rmask = 0;
  if (nr < 0 || nr > nf) return domain(name, "The number of random factors must be from 0 to the factors."), nan;
  for (int k = 0; k < nr; ++k) {
    if (ir[k] < 1 || ir[k] > nf) return domain(name, "A random factor's number lies outside 1 to the factors."), nan;
    rmask |= 1u << (ir[k] - 1);
  }
  if (ne < 1) return domain(name, "The model needs at least one effect."), nan;
  std::vector<unsigned> eff(ne, 0);
  long at = 0;
  for (int e = 0; e < ne; ++e) {
    if (fpe[e] < 1 || fpe[e] > nf) return domain(name, "An effect must have from 1 to all the factors."), nan;
    for (int q = 0; q < fpe[e]; ++q, ++at) {
      const int f = idx[at];
      if (f < 1 || f > nf || (eff[e] >> (f - 1) & 1)) return domain(name, "The factors of an effect must be distinct factor numbers."), nan;
      eff[e] |= 1u << (f - 1);
    }
    // Equal effects have to be refused here: in the search below each would stop the other from
    // being minimal, and their variation would silently go to the error.
    for (int g = 0; g < e; ++g)
      if (eff[g] == eff[e]) return domain(name, "Two effects have the same factors."), nan;
  }
  const long model = o.find(an::MODEL) ? o.find(an::MODEL)[0].i : 0;
  if (model != 0 && model != 1) return domain(name, "The model must be 0 (unrestricted) or 1 (restricted)."), nan;
  const double conf = o.find(an::NESTED_CONFIDENCE) ? o.find(an::NESTED_CONFIDENCE)[0].r : 95;
  if (!(conf > 0 && conf < 100)) return domain(name, "The confidence level must lie strictly between 0 and 100."), nan;
  const auto marg = marginal_means(nf, nf, lv, y.data(), static_cast<long>(y.size()));
  // Each pure interaction to the smallest effect holding it.
  const int ns = ne + 1;
  std::vector<double> ss(ns, 0.0), df(ns, 0.0);
  std::vector<unsigned> primary(ne, ~0u);
  // Distributes every pure interaction over the sources. This is how nesting is expressed: with
  // effects {A} and {A, B} the subset {B} has no effect of its own and joins {A, B}, which gets (b
  // - 1) + (a - 1)(b - 1) = a (b - 1) degrees of freedom, as for B within A.
  for (unsigned S = 1; S < (1u << nf); ++S) {
    int owner = -1;
    for (int e = 0; e < ne; ++e) {
      if ((S & eff[e]) != S) continue;
      bool minimal = true;
      for (int f = 0; f < ne; ++f)
        if (f != e && (S & eff[f]) == S && (eff[f] & eff[e]) == eff[f]) minimal = false;
      if (!minimal) continue;
      // Happens when two effects overlap in factors that form no effect themselves: with {A, B}
      // and {A, C} but no {A}, the subset {A} fits both equally well.
      if (owner >= 0) return domain(name, "An interaction belongs to two effects; the model is not hierarchical."), nan;
      owner = e;
    }
    double d = 1;
    for (int k = 0; k < nf; ++k)
      if (S >> k & 1) d *= lv[k] - 1;
    const int src = owner < 0 ? ne : owner;
    ss[src] += pure_ss(nf, lv, marg, S, N), df[src] += d;
    // The intersection of all subsets an effect owns leaves its live factors. For B within A it is
    // {B}; when A and B are effects too, {A, B} keeps both.
    if (owner >= 0) primary[owner] &= S;
  }
  // An effect always owns the subset of exactly its factors, so in practice the error is what can
  // be empty, for instance when one effect holds all the factors.
  for (int s = 0; s < ns; ++s)
    if (!(df[s] > 0)) return domain(name, s < ne ? "An effect has no degrees of freedom." : "No degrees of freedom are left for the error."), nan;
  std::vector<double> ms(ns);
  for (int s = 0; s < ns; ++s) ms[s] = ss[s] / df[s];
  // Expected mean squares.
  auto cells_of = [&](unsigned mask) {
    double c = 1;
    for (int k = 0; k < nf; ++k)
      if (mask >> k & 1) c *= lv[k];
    return c;
  };
  std::vector<std::vector<double>> ems(ns, std::vector<double>(ns, 0.0));
  std::vector<bool> random(ns, true);
  // One random factor makes the whole effect random. The last entry, the error, stays random from
  // the initial value.
  for (int e = 0; e < ne; ++e) random[e] = (eff[e] & rmask) != 0;
  for (int i = 0; i < ns; ++i) {
    ems[i][ne] = 1;
    if (i == ne) continue;
    // The coefficient is the number of observations per cell of the effect. With levels 2, 3 and 4
    // replicates it is 12 for A, 8 for B and 4 for their interaction.
    ems[i][i] = static_cast<double>(N) / cells_of(eff[i]);
    // Adds the components of random effects that contain all factors of effect i. With A fixed and
    // B random, the unrestricted model puts the interaction into the expectations of both A and B;
    // the restricted one drops it for B, because the live factor A is fixed and not part of B, and
    // keeps it for A.
    for (int j = 0; j < ne; ++j) {
      if (j == i || !random[j] || (eff[i] & eff[j]) != eff[i]) continue;
      if (model == 1 && ((primary[j] & ~eff[i]) & ~rmask) != 0) continue;  // a fixed live factor restricts
      ems[i][j] = static_cast<double>(N) / cells_of(eff[j]);
    }
  }
  // F tests: the combination of the other sources' expectations that is
  // this one's without its own term.
  std::vector<double> fval(ns, kNaN), pval(ns, kNaN);
  for (int i = 0; i < ne; ++i) {
    std::vector<double> target(ems[i]);
    target[i] = 0;
    std::vector<double> c(ns, 0.0);
    int single = -1;
    // Exact comparison of doubles works here because equal coefficients come from the same
    // division. With A fixed and B random, A without its own term matches the interaction, so the
    // interaction becomes the denominator.
    for (int s = 0; s < ns && single < 0; ++s)
      if (s != i && ems[s] == target) single = s;
    bool ok = true;
    if (single >= 0) {
      c[single] = 1;
    } else {
      std::vector<int> cols;
      for (int s = 0; s < ns; ++s)
        if (s != i) cols.push_back(s);
      std::vector<double> a(static_cast<std::size_t>(ns) * cols.size()), cc;
      // Each column holds the expectations of one candidate source and each row one component, so
      // the solution c combines mean squares to match the target. With three random factors and
      // their pairs as effects, A is tested against MS(AB) + MS(AC) - MS(error).
      for (int r = 0; r < ns; ++r)
        for (std::size_t q = 0; q < cols.size(); ++q) a[r * cols.size() + q] = ems[cols[q]][r];
      double scale = 0;
      for (double v : target) scale = std::hypot(scale, v);
      // A residual above the tolerance means that no combination reproduces the target; F and its
      // p-value then stay NaN.
      ok = least_squares(a, ns, static_cast<long>(cols.size()), target, cc) <= 1e-9 * std::max(scale, 1.0);
      for (std::size_t q = 0; q < cols.size(); ++q) c[cols[q]] = cc[q];
    }
    double den = 0, dd = 0;
    for (int s = 0; s < ns; ++s) den += c[s] * ms[s], dd += std::pow(c[s] * ms[s], 2) / df[s];
    // A combination with negative weights can come out at or below zero, and no test is made then.
    // For a single denominator the formula reduces to that source's own degrees of freedom.
    if (ok && den > 0) {
      const double dfd = den * den / dd;
      fval[i] = ms[i] / den;
      pval[i] = gsl_cdf_fdist_Q(fval[i], df[i], dfd);
    }
  }
  // Variance components of the random effects and the error.
  std::vector<int> rsrc;
  for (int s = 0; s < ns; ++s)
    if (random[s]) rsrc.push_back(s);
  const long nrs = static_cast<long>(rsrc.size());
  std::vector<double> sys(static_cast<std::size_t>(nrs) * nrs);
  // Fixed effects can be left out: the expectation of a random source holds no terms but its own,
  // those of other random effects and the error.
  for (long r = 0; r < nrs; ++r)
    for (long q = 0; q < nrs; ++q) sys[r * nrs + q] = ems[rsrc[r]][rsrc[q]];
  // Invert the (upper triangular after ordering, in general square) system.
  std::vector<std::vector<double>> lin(nrs, std::vector<double>(ns, 0.0));
  std::vector<double> comp(nrs, kNaN);
  {
    bool okinv = true;
    // Gauss-Jordan with partial pivoting.
    std::vector<double> m(sys), id(static_cast<std::size_t>(nrs) * nrs, 0.0);
    for (long r = 0; r < nrs; ++r) id[r * nrs + r] = 1;
    for (long col = 0; col < nrs && okinv; ++col) {
      long piv = col;
      for (long r = col + 1; r < nrs; ++r)
        if (std::fabs(m[r * nrs + col]) > std::fabs(m[piv * nrs + col])) piv = r;
      // Row swaps have already brought the largest remaining entry up, so a value this small means
      // a singular system. All components then stay NaN and the other results are still delivered.
      if (std::fabs(m[piv * nrs + col]) < 1e-12) {
        okinv = false;
        break;
      }
      for (long q = 0; q < nrs; ++q) std::swap(m[col * nrs + q], m[piv * nrs + q]), std::swap(id[col * nrs + q], id[piv * nrs + q]);
      const double pv = m[col * nrs + col];
      for (long q = 0; q < nrs; ++q) m[col * nrs + q] /= pv, id[col * nrs + q] /= pv;
      for (long r = 0; r < nrs; ++r) {
        if (r == col) continue;
        const double f = m[r * nrs + col];
        for (long q = 0; q < nrs; ++q) m[r * nrs + q] -= f * m[col * nrs + q], id[r * nrs + q] -= f * id[col * nrs + q];
      }
    }
    if (okinv)
      for (long r = 0; r < nrs; ++r) {
        comp[r] = 0;
        // Spreads the inverse over all sources, with zeros for the fixed ones, so that the
        // interval code below can index lin by source number.
        for (long q = 0; q < nrs; ++q) lin[r][rsrc[q]] = id[r * nrs + q], comp[r] += id[r * nrs + q] * ms[rsrc[q]];
      }
  }
  double csum = 0;
  for (double v : comp) csum += std::isfinite(v) ? std::max(0.0, v) : 0.0;
  const double alpha = 1 - conf / 100;
  double sst = 0, grand = marg[0][0];
  for (double v : y) sst += (v - grand) * (v - grand);
  if (T *a = address<T>(o, an::ANOVA_TABLE_USER)) {
    // Writes ns + 1 rows of five values: the effects, the error and the total. The total has no
    // mean square, and neither it nor the error has a test.
    for (int s = 0; s <= ns; ++s) {
      const bool tot = s == ns;
      const double v[5] = {tot ? static_cast<double>(N - 1) : df[s], tot ? sst : ss[s], tot ? kNaN : ms[s],
                           tot ? kNaN : fval[s], tot ? kNaN : pval[s]};
      for (int c = 0; c < 5; ++c) a[s * 5 + c] = static_cast<T>(v[c]);
    }
  }
  if (T *v = address<T>(o, an::VARIANCE_COMPONENTS))
    for (long r = 0; r < nrs; ++r) {
      const int s = rsrc[r];
      double num = 0, den = 0;
      for (int q = 0; q < ns; ++q) num += lin[r][q] * ms[q], den += std::pow(lin[r][q] * ms[q], 2) / df[q];
      const double nu = comp[r] > 0 && den > 0 ? num * num / den : kNaN;
      const double row[9] = {df[s], ss[s], ms[s], fval[s], pval[s], comp[r],
                             csum > 0 && std::isfinite(comp[r]) ? 100 * std::max(0.0, comp[r]) / csum : kNaN,
                             std::isfinite(nu) ? nu * comp[r] / gsl_cdf_chisq_Qinv(alpha / 2, nu) : kNaN,
                             std::isfinite(nu) ? nu * comp[r] / gsl_cdf_chisq_Pinv(alpha / 2, nu) : kNaN};
      for (int c = 0; c < 9; ++c) v[r * 9 + c] = static_cast<T>(row[c]);
    }
  // The full ns by ns square is written, unlike the packed triangle of the nested design, because
  // the caller may list the effects in any order.
  if (T *e = address<T>(o, an::EMS))
    for (int i = 0; i < ns; ++i)
      for (int j = 0; j < ns; ++j) e[i * ns + j] = static_cast<T>(ems[i][j]);
  if (T *mo = address<T>(o, an::Y_MEANS)) subgroup_means(mo, nf, lv, marg);
  return static_cast<T>(pval[0]);
}

}  // namespace

// fpe must hold ne counts and idx at least their sum, since the analysis reads both to the end. ir
// is read only for its first nr entries.
float imsls_f_anova_balanced(int nf, const int *lv, const float *y, int nr, const int *ir, int ne, const int *fpe,
                             const int *idx, imslx::OptionList options) {
  return anova_balanced<float>("imsls_f_anova_balanced", nf, lv, y, nr, ir, ne, fpe, idx, options);
}
double imsls_d_anova_balanced(int nf, const int *lv, const double *y, int nr, const int *ir, int ne, const int *fpe,
                              const int *idx, imslx::OptionList options) {
  return anova_balanced<double>("imsls_d_anova_balanced", nf, lv, y, nr, ir, ne, fpe, idx, options);
}
