// Nonparametric and goodness-of-fit tests (see nonparam.h).
#include "nonparam.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_sf_gamma.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using imslx::Half;

namespace imslx::nonparam {

namespace {

// Paired with refuse in a comma expression, so the functions that answer a double can report the
// error and return NaN in one statement.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text goes through "%s", so a percent sign in it is not taken as a format. The return type is
// void, which lets void tests write return refuse(...) and leave before touching their outputs.
void refuse(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
}

// The count is long because callers pass products and sums of sizes. NaN and both infinities fail,
// and an empty range passes.
bool all_finite(const double *x, long n) {
  for (long i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Average ranks (from 1) of v, values no more than fuzz above the first of
// a group counting as tied; tie group sizes go to ties when not null.
std::vector<double> ranks(const std::vector<double> &v, double fuzz, std::vector<long> *ties = nullptr) {
  // The values stay where they are and an index array is sorted, so r comes back in the order of
  // v. Groups are measured from their smallest member and do not chain: with fuzz 1, the values 1,
  // 1.8, 2.6 give the group {1, 1.8}, and 2.6 starts a new one although it is 0.8 from its
  // neighbour.
  const size_t n = v.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(n);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && v[order[j]] - v[order[i]] <= fuzz) ++j;
    // The group fills the ranks i + 1 to j, whose mean is (i + 1 + j) / 2. For 3, 1, 3 the two
    // threes have i = 1 and j = 3 and both get 2.5.
    const double avg = 0.5 * static_cast<double>(i + 1 + j);
    for (size_t m = i; m < j; ++m) r[order[m]] = avg;
    // Untied values are recorded too, as groups of size 1; the tie sums built from these sizes
    // contain a factor t - 1 and so get nothing from them.
    if (ties) ties->push_back(static_cast<long>(j - i));
    i = j;
  }
  return r;
}

// P(B >= k) and P(B <= k) of B ~ Binomial(m, p).
double binom_ge(long k, long m, double p) { return k <= 0 ? 1.0 : k > m ? 0.0 : gsl_cdf_binomial_Q(static_cast<unsigned>(k - 1), p, static_cast<unsigned>(m)); }
// Both helpers settle k outside the range before casting to unsigned, since a negative k would
// wrap. With m = 0 the guards give probability 1 for k = 0, so callers need no special case when
// no pairs are left.
double binom_le(long k, long m, double p) { return k < 0 ? 0.0 : k >= m ? 1.0 : gsl_cdf_binomial_P(static_cast<unsigned>(k), p, static_cast<unsigned>(m)); }

}  // namespace

// One pass gathers the row totals, their squares and the column totals. For two blocks (1, 0) and
// (1, 0): total = 2, row_sq = 2, den = 2 * 2 - 2 = 2, col_sq = 4, and Q = 1 * (2 * 4 - 4) / 2 = 2
// on 1 degree of freedom.
double cochran_q(const char *function, int n, int k, const double *x, double *q) {
  imslx::begin(Half::Stat);
  if (n < 2 || k < 2) return refuse(function, "Cochran's Q needs at least two blocks and two treatments."), kNaN;
  double total = 0, row_sq = 0;
  std::vector<double> col(static_cast<size_t>(k), 0.0);
  for (int i = 0; i < n; ++i) {
    double r = 0;
    for (int j = 0; j < k; ++j) {
      const double v = x[static_cast<size_t>(i) * k + j];
      // NaN compares unequal to both values, so it is refused here as well and no separate
      // finiteness check is needed.
      if (v != 0 && v != 1) return refuse(function, "Every value of Cochran's Q test must be 0 or 1."), kNaN;
      r += v;
      col[j] += v;
    }
    total += r;
    row_sq += r * r;
  }
  const double den = k * total - row_sq;
  // den is the sum of r (k - r) over the blocks, which is 0 exactly when each block is all zeros
  // or all ones. The sums hold whole numbers, so comparing with 0 is exact.
  if (den == 0) return refuse(function, "Every block is constant, so Q is undefined."), kNaN;
  double col_sq = 0;
  for (double c : col) col_sq += c * c;
  const double stat = (k - 1) * (k * col_sq - total * total) / den;
  if (q) *q = stat;
  return gsl_cdf_chisq_Q(stat, k - 1);
}

// A sign test of the later half of the series against the earlier half. For dispersion the series
// is first replaced by one spread per group of k_disp values, and the same comparison then runs on
// the spreads. p must hold eight values and stats, when given, four.
void cox_stuart(const char *function, int n, const double *x, double fuzz, bool dispersion, int k_disp, int ids,
                double *p, double *stats, int *n_ties) {
  imslx::begin(Half::Stat);
  if (!all_finite(x, n)) return refuse(function, "The observations must be finite.");
  std::vector<double> v(x, x + n);
  if (dispersion) {
    if (k_disp < 2) return refuse(function, "The dispersion groups must hold at least two values.");
    std::vector<double> d;
    // Groups do not overlap, and an incomplete group at the end is dropped: 11 values with k_disp
    // = 3 give three spreads.
    for (int g = 0; g + k_disp <= n; g += k_disp) {
      const double *s = x + g;
      // ids = 0 measures spread by the range; other values use the standard deviation with divisor
      // k_disp - 1, which is why groups of one are refused above.
      if (ids == 0) {
        d.push_back(*std::max_element(s, s + k_disp) - *std::min_element(s, s + k_disp));
      } else {
        const double m = std::accumulate(s, s + k_disp, 0.0) / k_disp;
        double ss = 0;
        for (int i = 0; i < k_disp; ++i) ss += (s[i] - m) * (s[i] - m);
        d.push_back(std::sqrt(ss / (k_disp - 1)));
      }
    }
    v.swap(d);
  }
  const long len = static_cast<long>(v.size());
  if (len < 2) return refuse(function, "The trend test needs at least two values to compare.");
  // Rounding up leaves the middle value of an odd series out. With len = 7, c = 4 and the pairs
  // are (0, 4), (1, 5) and (2, 6).
  const long c = (len + 1) / 2;
  long plus = 0, minus = 0, ties = 0;
  for (long i = 0; i + c < len; ++i) {
    const double d = v[i + c] - v[i];
    if (std::fabs(d) <= fuzz) ++ties;
    else (d > 0 ? plus : minus)++;
  }
  const long m = plus + minus;
  // The three pairs of tails differ in their use of ties: left out, counted as increases, then
  // counted as decreases. With plus = 5, minus = 1 and ties = 1 the upper tails are P(B >= 5) of 6
  // = 7/64, P(B >= 6) of 7 = 8/128 and P(B >= 5) of 7 = 29/128.
  p[0] = binom_ge(plus, m, 0.5);
  p[1] = binom_le(plus, m, 0.5);
  p[2] = binom_ge(plus + ties, m + ties, 0.5);
  p[3] = binom_le(plus + ties, m + ties, 0.5);
  p[4] = binom_ge(plus, m + ties, 0.5);
  p[5] = binom_le(plus, m + ties, 0.5);
  const double sd = std::sqrt(m / 4.0);
  // Normal approximation to p[0] and p[1] with a continuity correction of one half. When all pairs
  // tie, sd is 0, so the guard answers 1 instead of dividing by it.
  p[6] = m > 0 ? gsl_cdf_ugaussian_Q((plus - 0.5 - m / 2.0) / sd) : 1.0;
  p[7] = m > 0 ? gsl_cdf_ugaussian_P((plus + 0.5 - m / 2.0) / sd) : 1.0;
  if (stats) {
    stats[0] = static_cast<double>(plus);
    stats[1] = static_cast<double>(minus);
    stats[2] = static_cast<double>(ties);
    stats[3] = static_cast<double>(len - c);
  }
  if (n_ties) *n_ties = static_cast<int>(ties);
}

void tie_statistics(const char *function, int n, const double *x, double fuzz, double *out) {
  imslx::begin(Half::Stat);
  if (!all_finite(x, n)) return refuse(function, "The observations must be finite.");
  std::vector<long> ties;
  // Called for the group sizes alone; the ranks themselves are discarded.
  ranks(std::vector<double>(x, x + n), fuzz, &ties);
  std::fill(out, out + 4, 0.0);
  // A group of three adds 3, 66, 6 and 24 to the four sums, and an untied value adds 0 to each.
  for (long t0 : ties) {
    const double t = static_cast<double>(t0);
    out[0] += t * (t - 1) / 2;
    out[1] += t * (t - 1) * (2 * t + 5);
    out[2] += t * (t - 1) * (t - 2);
    out[3] += t * t * t - t;
  }
}

// Cuts the series into separate triples and counts the monotone ones. Of the six equally likely
// orders of three distinct values two are monotone, hence the binomial probability 1/3. One or two
// values left at the end are ignored.
void noether(const char *function, int n, const double *x, double fuzz, double *p, double *stats, int *n_ties) {
  imslx::begin(Half::Stat);
  if (!all_finite(x, n)) return refuse(function, "The observations must be finite.");
  if (n < 3) return refuse(function, "Noether's test needs at least three observations.");
  long used = 0, mono = 0, tied = 0;
  for (int i = 0; i + 3 <= n; i += 3) {
    const double a = x[i], b = x[i + 1], c = x[i + 2];
    // The outer pair is compared too, so a triple such as 1, 2, 1 counts as tied although its
    // neighbours differ.
    if (std::fabs(b - a) <= fuzz || std::fabs(c - b) <= fuzz || std::fabs(c - a) <= fuzz) {
      ++tied;
      continue;
    }
    ++used;
    if ((a < b && b < c) || (a > b && b > c)) ++mono;
  }
  // For 1, 2, 3, 5, 4, 6 one of two triples is monotone, so p[0] = 5/9 and p[1] = 8/9. p[2] is the
  // upper tail with the tied triples counted as monotone.
  p[0] = binom_ge(mono, used, 1.0 / 3);
  p[1] = binom_le(mono, used, 1.0 / 3);
  p[2] = binom_ge(mono + tied, used + tied, 1.0 / 3);
  if (stats) {
    stats[0] = static_cast<double>(used);
    stats[1] = static_cast<double>(mono);
    stats[2] = static_cast<double>(tied);
  }
  if (n_ties) *n_ties = static_cast<int>(tied);
}

namespace {
// The groups' values, checked: k >= 2 groups of positive sizes, finite.
bool groups(const char *function, int k, const int *ni, const double *x, std::vector<int> &g, std::vector<double> &v) {
  // The sizes are checked before x is read, because their sum decides how much of x is read. On
  // success g[i] is the group index of v[i]; g is appended to, so it must arrive empty.
  if (k < 2) return refuse(function, "At least two groups are needed."), false;
  long total = 0;
  for (int j = 0; j < k; ++j) {
    if (ni[j] < 1) return refuse(function, "Every group must hold at least one observation."), false;
    total += ni[j];
  }
  if (!all_finite(x, total)) return refuse(function, "The observations must be finite."), false;
  v.assign(x, x + total);
  for (int j = 0; j < k; ++j) g.insert(g.end(), static_cast<size_t>(ni[j]), j);
  return true;
}
}  // namespace

// The order of the groups matters: the statistic grows when later groups hold larger values. out
// receives J, its mean, its variance, z and the upper and lower normal tails.
void k_trends(const char *function, int k, const int *ni, const double *x, double *out) {
  imslx::begin(Half::Stat);
  std::vector<int> g;
  std::vector<double> v;
  if (!groups(function, k, ni, x, g, v)) return;
  const size_t n = v.size();
  // start[j] is the offset of group j in v, and the extra last entry closes the last group.
  std::vector<size_t> start(static_cast<size_t>(k) + 1, 0);
  for (int j = 0; j < k; ++j) start[j + 1] = start[j] + static_cast<size_t>(ni[j]);
  // J counts, for every pair of groups a < b, the pairs with the value of b
  // above that of a; one sorted copy of each group makes it n log n per pair.
  double jstat = 0;
  for (int b = 1; b < k; ++b) {
    std::vector<double> sb(v.begin() + static_cast<long>(start[b]), v.begin() + static_cast<long>(start[b + 1]));
    std::sort(sb.begin(), sb.end());
    // The values before start[b] are those of all earlier groups, so one pass covers each pair (a,
    // b) with a < b.
    for (size_t i = 0; i < start[b]; ++i) {
      const auto lo = std::lower_bound(sb.begin(), sb.end(), v[i]), hi = std::upper_bound(sb.begin(), sb.end(), v[i]);
      // Values of b above v[i] count 1 and equal ones count one half. For {1, 2} and {2, 3}, the
      // value 1 adds 2 and the value 2 adds 1.5, so J = 3.5 against a mean of (16 - 8) / 4 = 2.
      jstat += static_cast<double>(sb.end() - hi) + 0.5 * static_cast<double>(hi - lo);
    }
  }
  std::vector<long> ties;
  ranks(v, 0.0, &ties);
  const double N = static_cast<double>(n);
  double s_n = 0, a1 = 0, a2 = 0, a3 = 0, t1 = 0, t2 = 0, t3 = 0;
  for (int j = 0; j < k; ++j) {
    const double m = ni[j];
    s_n += m * m;
    a1 += m * (m - 1) * (2 * m + 5);
    a2 += m * (m - 1) * (m - 2);
    a3 += m * (m - 1);
  }
  for (long t0 : ties) {
    const double t = static_cast<double>(t0);
    t1 += t * (t - 1) * (2 * t + 5);
    t2 += t * (t - 1) * (t - 2);
    t3 += t * (t - 1);
  }
  const double mean = (N * N - s_n) / 4;
  // Variance under the hypothesis of no trend, corrected for ties; without ties t1, t2 and t3 are
  // 0 and only the first term remains. The guards on N keep the divisors below from being 0.
  double var = (N * (N - 1) * (2 * N + 5) - a1 - t1) / 72;
  if (N > 2) var += a2 * t2 / (36 * N * (N - 1) * (N - 2));
  if (N > 1) var += a3 * t3 / (8 * N * (N - 1));
  // If every value is equal the variance cancels to 0 and J equals its mean; z is then set to 0
  // and both tails are 0.5.
  const double z = var > 0 ? (jstat - mean) / std::sqrt(var) : 0;
  out[0] = jstat;
  out[1] = mean;
  out[2] = var;
  out[3] = z;
  out[4] = gsl_cdf_ugaussian_Q(z);
  out[5] = gsl_cdf_ugaussian_P(z);
}

// Ranks all groups together and compares their rank sums. out receives H corrected for ties, its
// chi-square tail, the uncorrected H and the degrees of freedom.
void kruskal_wallis(const char *function, int k, const int *ni, const double *x, double fuzz, double *out) {
  imslx::begin(Half::Stat);
  std::vector<int> g;
  std::vector<double> v;
  if (!groups(function, k, ni, x, g, v)) return;
  std::vector<long> ties;
  const std::vector<double> r = ranks(v, fuzz, &ties);
  const double N = static_cast<double>(v.size());
  if (N < 3) return refuse(function, "The Kruskal-Wallis test needs at least three observations.");
  std::vector<double> sum(static_cast<size_t>(k), 0.0);
  for (size_t i = 0; i < r.size(); ++i) sum[g[i]] += r[i];
  double h = 0;
  for (int j = 0; j < k; ++j) h += sum[j] * sum[j] / ni[j];
  // For {1, 2} and {3, 4} the rank sums are 3 and 7, the loop gives 9/2 + 49/2 = 29, and H = 12/20
  // * 29 - 15 = 2.4.
  h = 12 / (N * (N + 1)) * h - 3 * (N + 1);
  double c = 0;
  for (long t : ties) c += std::pow(static_cast<double>(t), 3) - static_cast<double>(t);
  // c is 1 without ties and falls to 0 when one tie group takes in all N values, which would make
  // the division of h impossible.
  c = 1 - c / (N * N * N - N);
  if (c <= 0) return refuse(function, "Every observation is tied, so H is undefined.");
  out[0] = h / c;
  out[1] = gsl_cdf_chisq_Q(out[0], k - 1);
  out[2] = h;
  out[3] = k - 1;
}

// Ranks the treatments within each block, so differences in level between blocks drop out.
// rank_sums, stats and lsd may each be null; alpha is used and checked only when lsd is asked for.
double friedman(const char *function, int n, int k, const double *x, double fuzz, double alpha, double *rank_sums,
                double *stats, double *lsd) {
  imslx::begin(Half::Stat);
  if (n < 2 || k < 2) return refuse(function, "Friedman's test needs at least two blocks and two treatments."), kNaN;
  if (!all_finite(x, static_cast<long>(n) * k)) return refuse(function, "The observations must be finite."), kNaN;
  if (lsd && !(alpha > 0 && alpha < 1)) return refuse(function, "The significance level must lie in (0, 1)."), kNaN;
  std::vector<double> sums(static_cast<size_t>(k), 0.0);
  double tie_sum = 0, a = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<long> ties;
    const std::vector<double> r = ranks(std::vector<double>(x + static_cast<size_t>(i) * k, x + static_cast<size_t>(i + 1) * k), fuzz, &ties);
    // a sums the squared ranks, which the least significant difference needs below; using the
    // ranks themselves keeps it right when there are ties.
    for (int j = 0; j < k; ++j) sums[j] += r[j], a += r[j] * r[j];
    for (long t : ties) tie_sum += std::pow(static_cast<double>(t), 3) - static_cast<double>(t);
  }
  double r2 = 0;
  for (double s : sums) r2 += s * s;
  const double c = 1 - tie_sum / (n * static_cast<double>(k) * (static_cast<double>(k) * k - 1));
  if (c <= 0) return refuse(function, "Every block is tied throughout, so the statistic is undefined."), kNaN;
  // Two blocks both ranked 1, 2 give sums 2 and 4, r2 = 20, and chi = 12/12 * 20 - 18 = 2.
  const double chi = (12 / (n * k * (k + 1.0)) * r2 - 3.0 * n * (k + 1)) / c;
  const double p = gsl_cdf_chisq_Q(chi, k - 1);
  if (rank_sums) std::copy(sums.begin(), sums.end(), rank_sums);
  const double df2 = static_cast<double>(n - 1) * (k - 1);
  if (stats) {
    stats[0] = chi;
    stats[1] = p;
    // The F form of the statistic. den reaches 0 when all blocks rank the treatments alike, as in
    // n = 2, k = 2, chi = 2; F is then infinite and its tail probability 0.
    const double den = n * (k - 1.0) - chi;
    stats[2] = den > 0 ? (n - 1) * chi / den : std::numeric_limits<double>::infinity();
    stats[3] = den > 0 ? gsl_cdf_fdist_Q(stats[2], k - 1, df2) : 0.0;
  }
  // The difference between two rank sums that is significant at the two-sided level alpha. n * a -
  // r2 can round to just below 0 when the blocks agree, so it is clamped before the root.
  if (lsd) *lsd = gsl_cdf_tdist_Qinv(alpha / 2, df2) * std::sqrt(std::max(0.0, 2 * (n * a - r2) / df2));
  return p;
}

namespace {
// Sorted finite values of x; the NaN count goes to *missing.
std::vector<double> sorted_present(int n, const double *x, int *missing) {
  std::vector<double> v;
  int miss = 0;
  // NaN must go before sorting, because it breaks the ordering std::sort relies on. Infinities are
  // kept and end up at the ends. The comma expression merely gives both branches type int.
  for (int i = 0; i < n; ++i) std::isnan(x[i]) ? ++miss : (v.push_back(x[i]), 0);
  std::sort(v.begin(), v.end());
  if (missing) *missing = miss;
  return v;
}

// Marsaglia, Tsang and Wang's matrix form of P(D_n < d).
void mat_mul(const std::vector<double> &a, const std::vector<double> &b, std::vector<double> &c, int m) {
  // c must already hold m * m values and must not be a or b, since it is written while they are
  // still being read.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      double s = 0;
      for (int l = 0; l < m; ++l) s += a[static_cast<size_t>(i) * m + l] * b[static_cast<size_t>(l) * m + j];
      c[static_cast<size_t>(i) * m + j] = s;
    }
}

// Raises a * 10^ea to the power n by repeated squaring and leaves the result as v * 10^ev. For n =
// 5 the recursion goes 5, 2, 1 and builds a, a^2, then a * a^4. n must be at least 1, or the
// recursion never reaches its end.
void mat_pow(const std::vector<double> &a, int ea, std::vector<double> &v, int *ev, int m, int n) {
  if (n == 1) {
    v = a;
    *ev = ea;
    return;
  }
  mat_pow(a, ea, v, ev, m, n / 2);
  std::vector<double> b(v.size());
  mat_mul(v, v, b, m);
  int eb = 2 * *ev;
  if (n % 2 == 0) {
    v = b;
    *ev = eb;
  } else {
    mat_mul(a, b, v, m);
    *ev = ea + eb;
  }
  // The middle element stands for the size of the whole matrix. Moving 140 decimal digits into the
  // exponent keeps later squarings from overflowing.
  if (v[static_cast<size_t>(m / 2) * m + m / 2] > 1e140) {
    for (double &e : v) e *= 1e-140;
    *ev += 140;
  }
}

double mtw_cdf(int n, double d) {
  // Writes n d as k - h with 0 < h <= 1. For n = 10 and d = 0.274, n d = 2.74, so k = 3, h = 0.26
  // and the matrix is 5 x 5.
  const int k = static_cast<int>(n * d) + 1, m = 2 * k - 1;
  const double h = k - n * d;
  std::vector<double> H(static_cast<size_t>(m) * m), Q;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) H[static_cast<size_t>(i) * m + j] = i - j + 1 < 0 ? 0 : 1;
  // Only the first column and the last row depend on h. Their shared corner is reduced by h^m
  // twice, and the line after the loop adds (2h - 1)^m back when h exceeds 1/2.
  for (int i = 0; i < m; ++i) {
    H[static_cast<size_t>(i) * m] -= std::pow(h, i + 1);
    H[static_cast<size_t>(m - 1) * m + i] -= std::pow(h, m - i);
  }
  H[static_cast<size_t>(m - 1) * m] += 2 * h - 1 > 0 ? std::pow(2 * h - 1, m) : 0;
  // Divides each entry by (i - j + 1)! one factor at a time; this must come after the corrections
  // above, which belong to the numerators.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      if (i - j + 1 > 0)
        for (int g = 1; g <= i - j + 1; ++g) H[static_cast<size_t>(i) * m + j] /= g;
  int eq = 0;
  mat_pow(H, 0, Q, &eq, m, n);
  double s = Q[static_cast<size_t>(k - 1) * m + k - 1];
  // Multiplies by n! / n^n factor by factor, again moving powers of ten into eq, because the
  // product alone would underflow for large n.
  for (int i = 1; i <= n; ++i) {
    s = s * i / n;
    if (s < 1e-140) {
      s *= 1e140;
      eq -= 140;
    }
  }
  return s * std::pow(10.0, eq);
}

// Kolmogorov's limiting P(sqrt(n) D_n >= t).
double kolmogorov_limit_sf(double t) {
  if (t <= 0) return 1;
  // Each series is used where it converges fast. At t = 1 the one below already falls from 2
  // exp(-2) = 0.27 to 2 exp(-8) = 0.0007 in its second term, but near 0 its terms hardly shrink.
  if (t < 1) {
    // The theta-function form converges fast for small t.
    const double w = std::sqrt(2 * M_PI) / t;
    double s = 0;
    for (int j = 1; j < 20; j += 2) s += std::exp(-j * j * M_PI * M_PI / (8 * t * t));
    return 1 - w * s;
  }
  double s = 0;
  for (int j = 1; j < 100; ++j) {
    const double term = std::exp(-2.0 * j * j * t * t);
    s += (j % 2 ? 2 : -2) * term;
    if (term < 1e-17) break;
  }
  return std::min(1.0, std::max(0.0, s));
}
}  // namespace

// Two-sided tail P(D_n >= d), with the method chosen by n and d. The tests run in order, and each
// later formula relies on the earlier ones having taken their cases.
double kolmogorov_sf(int n, double d) {
  if (d <= 0) return 1;
  if (d >= 1) return 0;
  // Closed form 1 - n! (2d - 1/n)^n. For n = 2 and d = 0.5 it gives 1 - 2 * 0.25 = 0.5. When 2d <=
  // 1/n the last factor is 0 and the answer is 1, as D_n cannot be smaller than 1/(2n).
  if (n * d <= 1) return 1 - std::exp(gsl_sf_lnfact(static_cast<unsigned>(n)) + n * std::log(std::max(0.0, 2 * d - 1.0 / n))) * (2 * d > 1.0 / n);
  // Here the tail is of the order of 2 exp(-36), about 5e-16, and subtracting a distribution
  // function from 1 would leave only rounding error.
  if (n * d * d >= 18) return smirnov_sf(n, d) * 2;  // far tail: twice the one-sided tail
  // n d < 100 keeps the matrix at 199 x 199 or smaller; its cost grows with the cube of that size.
  // Beyond it the limiting law is used, with an adjusted sqrt(n) for finite samples.
  if (static_cast<double>(n) * d < 100) return std::min(1.0, std::max(0.0, 1 - mtw_cdf(n, d)));
  return kolmogorov_limit_sf((std::sqrt(static_cast<double>(n)) + 0.12 + 0.11 / std::sqrt(static_cast<double>(n))) * d);
}

double smirnov_sf(int n, double d) {
  if (d <= 0) return 1;
  if (d >= 1) return 0;
  // Birnbaum and Tingey's sum.
  double s = 0;
  // The small addition keeps a whole n (1 - d) that rounded just below itself from losing its last
  // term.
  const int jmax = static_cast<int>(std::floor(n * (1 - d) + 1e-12));
  for (int j = 0; j <= jmax; ++j) {
    const double a = 1 - d - static_cast<double>(j) / n, b = d + static_cast<double>(j) / n;
    if (a <= 0) {
      if (j == n) s += std::exp((j - 1) * std::log(b));  // the term a^0 = 1
      continue;
    }
    // Logarithms keep the binomial coefficient from overflowing while the powers underflow. For n
    // = 1 and d = 0.3 the single term is 0.7 / 0.3, and the factor d outside the sum makes it 0.7.
    s += std::exp(gsl_sf_lnchoose(static_cast<unsigned>(n), static_cast<unsigned>(j)) + (n - j) * std::log(a) +
                  (j - 1) * std::log(b));
  }
  return std::min(1.0, std::max(0.0, d * s));
}

void ks_two(const char *function, int nx, const double *x, int ny, const double *y, double *p, double *diffs,
            int *missing_x, int *missing_y) {
  imslx::begin(Half::Stat);
  const std::vector<double> a = sorted_present(nx, x, missing_x), b = sorted_present(ny, y, missing_y);
  if (a.empty() || b.empty()) return refuse(function, "Each sample must hold at least one value.");
  const double m = static_cast<double>(a.size()), n = static_cast<double>(b.size());
  double dp = 0, dm = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Both samples move past every copy of v before the difference is taken, so a value they share
    // counts as one step. The loop may stop when one sample runs out: from there the difference
    // only shrinks towards 0.
    const double v = std::min(a[i], b[j]);
    while (i < a.size() && a[i] == v) ++i;
    while (j < b.size() && b[j] == v) ++j;
    const double f = static_cast<double>(i) / m - static_cast<double>(j) / n;
    dp = std::max(dp, f);
    dm = std::max(dm, -f);
  }
  const double d = std::max(dp, dm), en = m * n / (m + n);
  // The two-sample case borrows the one-sample law with the effective size m n / (m + n): two
  // samples of 10 act as one of 5. The smallest value, 0.5, rounds up to 1, so the size is never
  // 0.
  p[0] = kolmogorov_sf(static_cast<int>(std::lround(en)), d);
  auto one = [&](double dd) {
    const double z = std::sqrt(en) * dd;
    // The leading term is the limiting one-sided tail exp(-2 z^2); the second is a finite-sample
    // correction that fades as both samples grow. A difference of 0 gives 1.
    return std::min(1.0, std::exp(-2 * z * z - 2 * z * (m + 2 * n) / std::sqrt(m * n * (m + n)) / 3.0));
  };
  p[1] = one(dp);
  p[2] = one(dm);
  if (diffs) diffs[0] = d, diffs[1] = dp, diffs[2] = dm;
}

void ks_one(const char *function, double (*cdf)(double, void *), void *context, int n, const double *x, double *p,
            double *diffs, int *missing) {
  imslx::begin(Half::Stat);
  const std::vector<double> v = sorted_present(n, x, missing);
  if (v.empty()) return refuse(function, "The sample must hold at least one value.");
  const int m = static_cast<int>(v.size());
  double dp = 0, dm = 0;
  for (int i = 0; i < m; ++i) {
    const double f = cdf(v[i], context);
    // A NaN from the caller's function ends the test without a report here, and p and diffs stay
    // as they were; missing has already been written.
    if (std::isnan(f)) return;
    if (f < 0 || f > 1) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                    "The distribution function answered %g at %g; its values must lie in [0, 1].", f, v[i]);
      return;
    }
    // The empirical function jumps from i / m to (i + 1) / m at v[i], so both sides of the step
    // are compared. With m = 4, i = 1 and f = 0.3 the gaps are 0.2 above and 0.05 below.
    dp = std::max(dp, static_cast<double>(i + 1) / m - f);
    dm = std::max(dm, f - static_cast<double>(i) / m);
  }
  const double d = std::max(dp, dm);
  p[0] = kolmogorov_sf(m, d);
  p[1] = smirnov_sf(m, dp);
  p[2] = smirnov_sf(m, dm);
  if (diffs) diffs[0] = d, diffs[1] = dp, diffs[2] = dm;
}

}  // namespace imslx::nonparam

namespace imslx::nonparam {

namespace {
// Cholesky factor (lower, row-major) of the k x k matrix a; false when not
// positive definite.
bool cholesky(std::vector<double> &a, int k) {
  // Works in place on the lower triangle; entries above the diagonal keep their old values and
  // must not be read as part of the factor.
  for (int j = 0; j < k; ++j) {
    double d = a[static_cast<size_t>(j) * k + j];
    for (int m = 0; m < j; ++m) d -= a[static_cast<size_t>(j) * k + m] * a[static_cast<size_t>(j) * k + m];
    // The stored diagonal is still the original one here, so the pivot is judged relative to it: a
    // column that nearly depends on earlier ones loses almost all of it. The negated comparisons
    // also catch NaN.
    if (!(d > 1e-13 * std::fabs(a[static_cast<size_t>(j) * k + j])) || !(d > 0)) return false;
    d = std::sqrt(d);
    a[static_cast<size_t>(j) * k + j] = d;
    for (int i = j + 1; i < k; ++i) {
      double s = a[static_cast<size_t>(i) * k + j];
      for (int m = 0; m < j; ++m) s -= a[static_cast<size_t>(i) * k + m] * a[static_cast<size_t>(j) * k + m];
      a[static_cast<size_t>(i) * k + j] = s / d;
    }
  }
  return true;
}
// Solves L y = b in place.
void forward(const std::vector<double> &l, int k, double *b) {
  // Entries before i already hold the solution when row i is reached, so the rows must be taken in
  // increasing order.
  for (int i = 0; i < k; ++i) {
    double s = b[i];
    for (int m = 0; m < i; ++m) s -= l[static_cast<size_t>(i) * k + m] * b[m];
    b[i] = s / l[static_cast<size_t>(i) * k + i];
  }
}
}  // namespace

// Tests multivariate skewness and kurtosis from the inner products of standardised rows. The
// skewness takes every pair of rows, so time grows with the square of their number.
void mvar_normality(const char *function, int n, int k, const double *x, MvarNormality &o, double *out) {
  imslx::begin(Half::Stat);
  if (n < 1 || k < 1) return refuse(function, "The data must hold at least one row and one variable.");
  const size_t K = static_cast<size_t>(k);
  std::vector<size_t> rows;
  int missing = 0;
  double N = 0, fw = 0;
  std::vector<double> mean(K, 0.0);
  for (int i = 0; i < n; ++i) {
    const double f = o.freq ? o.freq[i] : 1, w = o.weight ? o.weight[i] : 1;
    if (!(f >= 0) || !(w >= 0) || !std::isfinite(f) || !std::isfinite(w))
      return refuse(function, "The frequencies and weights must be finite and not negative.");
    // A row with any value that is not finite is left out whole and counted as missing, even when
    // its frequency or weight is 0. Rows skipped just below for a zero are not counted.
    if (!all_finite(x + static_cast<size_t>(i) * K, k)) {
      ++missing;
      continue;
    }
    if (f == 0 || w == 0) continue;
    rows.push_back(static_cast<size_t>(i));
    N += f;
    fw += f * w;
    for (size_t j = 0; j < K; ++j) mean[j] += f * w * x[i * K + j];
  }
  // N is the sum of frequencies, not the number of rows. It passes this check and the covariance
  // can still be singular, which the factorisation finds.
  if (N <= static_cast<double>(k)) return refuse(function, "Too few rows are left to estimate the covariance.");
  for (double &m : mean) m /= fw;
  std::vector<double> z(rows.size() * K), cov(K * K, 0.0);
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t i = rows[r];
    // The root of the weight goes into z, so each product of two entries carries the weight once.
    // The covariance divides by N, not N - 1.
    const double sw = std::sqrt(o.weight ? o.weight[i] : 1), f = o.freq ? o.freq[i] : 1;
    for (size_t j = 0; j < K; ++j) z[r * K + j] = sw * (x[i * K + j] - mean[j]);
    for (size_t a = 0; a < K; ++a)
      for (size_t b = 0; b < K; ++b) cov[a * K + b] += f * z[r * K + a] * z[r * K + b] / N;
  }
  // The factorisation overwrites its argument, and cov itself is still needed for the caller.
  std::vector<double> l = cov;
  if (!cholesky(l, k)) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, function,
                  "The covariance matrix of the data is singular.");
    return;
  }
  // y = L^-1 z, so z_i' S^-1 z_j = y_i . y_j.
  for (size_t r = 0; r < rows.size(); ++r) forward(l, k, &z[r * K]);
  double b1 = 0, b2 = 0;
  // Rows that were left out keep NaN; the loop fills in the others from the pairs with r = s.
  if (o.dist) std::fill(o.dist, o.dist + n, std::numeric_limits<double>::quiet_NaN());
  for (size_t r = 0; r < rows.size(); ++r) {
    const double fr = o.freq ? o.freq[rows[r]] : 1;
    for (size_t s = 0; s < rows.size(); ++s) {
      double d = 0;
      for (size_t j = 0; j < K; ++j) d += z[r * K + j] * z[s * K + j];
      b1 += fr * (o.freq ? o.freq[rows[s]] : 1) * d * d * d;
      if (r == s) {
        b2 += fr * d * d;
        if (o.dist) o.dist[rows[r]] = d;
      }
    }
  }
  b1 /= N * N;
  b2 /= N;
  const double kk = static_cast<double>(k);
  out[0] = b1;
  // Under normality N b1 / 6 is about chi-square with k (k + 1) (k + 2) / 6 degrees of freedom,
  // and b2 is about normal with mean k (k + 2) and variance 8 k (k + 2) / N. For k = 2 that means
  // 4 degrees of freedom and a mean of 8. The kurtosis test is two-sided.
  out[1] = N * b1 / 6;
  out[2] = gsl_cdf_chisq_Q(out[1], kk * (kk + 1) * (kk + 2) / 6);
  out[3] = b2;
  out[4] = (b2 - kk * (kk + 2)) / std::sqrt(8 * kk * (kk + 2) / N);
  out[5] = 2 * gsl_cdf_ugaussian_Q(std::fabs(out[4]));
  if (o.means) std::copy(mean.begin(), mean.end(), o.means);
  if (o.cov) std::copy(cov.begin(), cov.end(), o.cov);
  if (o.n_sum) *o.n_sum = N;
  if (o.n_missing) *o.n_missing = missing;
}

namespace {
// The distribution function of the squared distance of two uniform points
// of the unit square.
double dsquare_cdf(double d2) {
  if (d2 <= 0) return 0;
  if (d2 >= 2) return 1;
  const double d = std::sqrt(d2);
  // Up to distance 1 one polynomial serves; beyond it the sides of the square cut in and the
  // longer form applies. The two agree at d2 = 1, both giving pi - 13/6, and the second reaches 1
  // at d2 = 2.
  if (d2 <= 1) return M_PI * d2 - 8.0 / 3 * d2 * d + d2 * d2 / 2;
  const double e = std::sqrt(d2 - 1);
  return 1.0 / 3 + (M_PI - 2) * d2 + 4 * e + 8.0 / 3 * e * e * e - d2 * d2 / 2 - 4 * d2 * std::acos(1 / d);
}
// The upper clamp puts u = 1 in the last cell: with k = 10, 0.37 goes to cell 3, and 1 would give
// 10 but goes to 9.
int cell(double u, int k) { return std::min(k - 1, std::max(0, static_cast<int>(u * k))); }
}  // namespace

// Each test fills counts, and the runs test also its cell probabilities; one chi-square comparison
// at the end serves all four. r.counts needs n_run entries for tests 1 and 3, n_run^2 for test 2
// and n_run^3 for test 4.
double randomness(const char *function, int n, const double *x, int n_run, Randomness &r) {
  imslx::begin(Half::Stat);
  if (n_run < 2) return refuse(function, "The number of cells must be at least 2."), kNaN;
  for (int i = 0; i < n; ++i)
    if (!(x[i] >= 0 && x[i] <= 1)) return refuse(function, "The values must lie in [0, 1]."), kNaN;
  const size_t K = static_cast<size_t>(n_run);
  std::vector<double> counts, probs;
  switch (r.test) {
    case 1: {
      counts.assign(K, 0.0);
      probs.assign(K, 0.0);
      for (int i = 0; i < n;) {
        int len = 1;
        while (i + len < n && x[i + len] > x[i + len - 1]) ++len;
        if (i + len >= n) break;  // the last run is cut short by the end
        // Runs of n_run or more share the last cell.
        counts[std::min(len, n_run) - 1] += 1;
        // The value that ended the run is skipped, which makes the run lengths independent, as the
        // chi-square test requires. In .1 .5 .3 .2 .6 .4 the runs are .1 .5 and .2 .6, while .3
        // and .4 are passed over.
        i += len + 1;
      }
      double f = 1;  // 1/r!
      for (int m = 1; m <= n_run; ++m) {
        const double next = f / (m + 1);
        // A run has length m with probability 1/m! - 1/(m + 1)!, and the last cell takes the whole
        // remaining tail 1/m!. For n_run = 3 the cells get 1/2, 1/3 and 1/6.
        probs[m - 1] = m < n_run ? f - next : f;
        f = next;
      }
      break;
    }
    case 2: {
      if (r.lag < 1) return refuse(function, "The lag must be positive."), kNaN;
      counts.assign(K * K, 0.0);
      for (long i = 0; i + r.lag < n; ++i) {
        // Skipping every second block of lag positions keeps a value from entering two pairs. With
        // lag 2 the pairs are (0, 2), (1, 3), (4, 6), (5, 7).
        if ((i / r.lag) % 2) continue;
        counts[static_cast<size_t>(cell(x[i], n_run)) * K + cell(x[i + r.lag], n_run)] += 1;
      }
      break;
    }
    case 3:
      counts.assign(K, 0.0);
      for (int i = 0; i + 3 < n; i += 4) {
        const double a = x[i] - x[i + 2], b = x[i + 1] - x[i + 3];
        // Four values make two points of the unit square. Passing their squared distance through
        // its own distribution function makes it uniform, so the cells are equally likely.
        counts[cell(dsquare_cdf(a * a + b * b), n_run)] += 1;
      }
      break;
    case 4:
      // Computed in double and checked before the allocation; the limit admits n_run up to 215.
      if (static_cast<double>(K) * K * K > 1e7) return refuse(function, "Too many cells for the triplets test."), kNaN;
      counts.assign(K * K * K, 0.0);
      for (int i = 0; i + 2 < n; i += 3)
        counts[(static_cast<size_t>(cell(x[i], n_run)) * K + cell(x[i + 1], n_run)) * K + cell(x[i + 2], n_run)] += 1;
      break;
    default: return refuse(function, "No randomness test was chosen."), kNaN;
  }
  // The tests that left probs empty have equally likely cells.
  if (probs.empty()) probs.assign(counts.size(), 1.0 / static_cast<double>(counts.size()));
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  if (total < 1) return refuse(function, "The sequence is too short for the test."), kNaN;
  double chi = 0;
  for (size_t c = 0; c < counts.size(); ++c) {
    const double e = total * probs[c];
    chi += (counts[c] - e) * (counts[c] - e) / e;
  }
  const double df = static_cast<double>(counts.size()) - 1;
  if (r.counts) std::copy(counts.begin(), counts.end(), r.counts);
  if (r.test == 1) {
    if (r.expected)
      for (size_t c = 0; c < K; ++c) r.expected[c] = total * probs[c];
    // Multinomial covariances of the counts: total * p_a (1 - p_a) on the diagonal and -total *
    // p_a p_b off it.
    if (r.covariances)
      for (size_t a = 0; a < K; ++a)
        for (size_t b = 0; b < K; ++b) r.covariances[a * K + b] = total * ((a == b ? probs[a] : 0) - probs[a] * probs[b]);
  } else if (r.expect) {
    *r.expect = total / static_cast<double>(counts.size());
  }
  if (r.chi_squared) *r.chi_squared = chi;
  if (r.df) *r.df = df;
  return gsl_cdf_chisq_Q(chi, df);
}

}  // namespace imslx::nonparam
