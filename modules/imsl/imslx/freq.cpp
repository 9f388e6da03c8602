// Simple statistics of the columns of a data matrix, computed in double
// precision from weighted, frequency-counted observations.
#include "freq.h"

#include <gsl/gsl_integration.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <new>
#include <vector>

using imslx::Half;

namespace imslx::freq {
// The scale row sits after the median row, so asking for both gives 16 rows whatever the first
// argument is. A caller that supplies its own result needs this many rows times the number of
// variables.
int simple_statistics_rows(bool median, bool median_and_scale) { return median_and_scale ? 16 : median ? 15 : 14; }
}  // namespace imslx::freq

namespace {

using namespace imslx::freq;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Boost.Math answers errors with a quiet value, never an exception (the
// arguments here are always in range: df >= 1, 0 < p < 1).
using namespace boost::math::policies;
using Pol = policy<domain_error<errno_on_error>, pole_error<errno_on_error>, overflow_error<errno_on_error>,
                   evaluation_error<errno_on_error>, rounding_error<errno_on_error>,
                   indeterminate_result_error<errno_on_error>, underflow_error<ignore_error>,
                   denorm_error<ignore_error>>;

// Both quantile helpers take the probability below the point, so a two-sided 95 percent interval
// asks for p = 0.975, not 0.95.
double t_quantile(double df, double p) { return quantile(boost::math::students_t_distribution<double, Pol>(df), p); }
double chi2_quantile(double df, double p) { return quantile(boost::math::chi_squared_distribution<double, Pol>(df), p); }

// This only reports; each caller must still return by itself. The text goes through "%s", so a
// percent sign in a message is not read as a format.
void fail(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
}

// The median of the values (sorted in place); NaN when empty.
double median_of(std::vector<double> &v) {
  if (v.empty()) return kNaN;
  const size_t h = v.size() / 2;
  // A full sort is not needed: this puts the upper middle value at h with nothing greater before
  // it. For an even count the other middle value is therefore the largest of the first h. With 4,
  // 1, 3, 2, h is 2, the two values are 3 and 2, and the median is 2.5.
  std::nth_element(v.begin(), v.begin() + h, v.end());
  const double hi = v[h];
  if (v.size() % 2) return hi;
  return 0.5 * (hi + *std::max_element(v.begin(), v.begin() + h));
}

// The data is read in two parallel passes, first for sums and extremes, then for central moments
// about the finished means. Each column is then completed serially. A null return follows a failed
// check or allocation; otherwise the result is the caller's buffer or a malloc'd block that the
// caller must free.
template <typename T>
T *simple_statistics(const char *name, int nobs, int nvar, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{RETURN_USER, "a"}, {CONFIDENCE_MEANS, "a"}, {CONFIDENCE_VARIANCES, "a"},
                                            {FREQUENCIES, "a"}, {WEIGHTS, "a"},          {MISSING_LISTWISE, ""},
                                            {MEDIAN, ""},       {MEDIAN_AND_SCALE, ""}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return nullptr;
  if (nobs < 1 || nvar < 1) {
    fail(name, "The numbers of observations and of variables must be positive.");
    return nullptr;
  }
  const imslx::Word *w;
  // The option carries the address of a real in the precision of the call, so it must be read as
  // T. Without the option the level is 95.
  auto level = [&](int code) -> double {
    const imslx::Word *v = o.find(code);
    return v ? static_cast<double>(*static_cast<const T *>(v->p)) : 95.0;
  };
  const double cm = level(CONFIDENCE_MEANS), cv = level(CONFIDENCE_VARIANCES);
  // The tests are written as negations so that a NaN level fails too. A level of 100 would ask for
  // the quantile at probability 1, which is infinite.
  if (!(cm > 0 && cm < 100) || !(cv > 0 && cv < 100)) {
    fail(name, "A confidence level must lie strictly between 0 and 100 percent.");
    return nullptr;
  }
  const T *freq = (w = o.find(FREQUENCIES)) ? static_cast<const T *>(w->p) : nullptr;
  const T *wt = (w = o.find(WEIGHTS)) ? static_cast<const T *>(w->p) : nullptr;
  for (int i = 0; i < nobs; ++i)
    if ((freq && (freq[i] < 0 || freq[i] != std::floor(freq[i]))) || (wt && wt[i] < 0)) {
      fail(name, "Frequencies must be non-negative whole numbers and weights non-negative.");
      return nullptr;
    }
  const bool listwise = o.find(MISSING_LISTWISE) != nullptr;
  // MEDIAN_AND_SCALE implies the median, because the scale is measured from it. Giving both
  // options is allowed and yields 16 rows.
  const bool mscale = o.find(MEDIAN_AND_SCALE) != nullptr, med = mscale || o.find(MEDIAN) != nullptr;
  const int rows = simple_statistics_rows(med && !mscale, mscale);
  const size_t nv = static_cast<size_t>(nvar);
  T *out = (w = o.find(RETURN_USER)) ? static_cast<T *>(w->p)
                                     : static_cast<T *>(std::malloc(sizeof(T) * rows * nv));
  if (!out) return nullptr;
  // One char per row, not vector<bool>: packed bits would let threads working on neighbouring
  // blocks write to the same byte.
  std::vector<char> use(static_cast<size_t>(nobs), 1);
  // The sums go by blocks of rows, over the threads the host gives; the
  // blocks are fixed by the number of rows and combined in order, so the
  // result does not depend on the threads.
  constexpr long kBlock = 65536;
  // Rounds up, so a last partial block is counted. 100000 rows make 2 blocks, rows 0 to 65535 and
  // 65536 to 99999.
  const long nblocks = (nobs + kBlock - 1) / kBlock;
  const double work = static_cast<double>(nobs) * static_cast<double>(nv);
  // Calls f with a block's number, its first row and the row after its last. A thread may get
  // several blocks, but f still sees them one at a time, so sums stay separate per block.
  auto blocks = [&](auto &&f) {
    imslx::parallel_for(nblocks, work, [&](long lo, long hi) {
      for (long k = lo; k < hi; ++k) f(k, k * kBlock, std::min<long>(nobs, (k + 1) * kBlock));
    });
  };
  blocks([&](long, long i0, long i1) {
    for (long i = i0; i < i1; ++i) {
      // A row of zero frequency or zero weight is dropped altogether: it cannot set the minimum or
      // maximum, and it enters neither the count nor the median.
      if ((freq && freq[i] == 0) || (wt && wt[i] == 0)) use[i] = 0;
      if (listwise)
        for (size_t j = 0; j < nv; ++j)
          if (std::isnan(static_cast<double>(x[i * nv + j]))) use[i] = 0;
    }
  });
  // Per block and column: count, weight, weighted sum, least and greatest
  // (first pass); second, third and fourth central moments (second pass).
  struct Part {
    // The infinite starting extremes make the first value replace both, and let a block with no
    // usable value merge without effect.
    double n = 0, sw = 0, s = 0, lo = HUGE_VAL, hi = -HUGE_VAL, m2 = 0, m3 = 0, m4 = 0;
  };
  // Laid out as one run of nvar entries per block. A block writes only to its own run, so the
  // passes need no locking.
  std::vector<Part> parts(static_cast<size_t>(nblocks) * nv);
  // Visits the usable values of a range of rows. A NaN is skipped for its own column only, so
  // columns may end with different counts unless the listwise option has already cleared the row.
  auto each = [&](long i0, long i1, auto f) {
    for (long i = i0; i < i1; ++i) {
      if (!use[i]) continue;
      const double fi = freq ? static_cast<double>(freq[i]) : 1.0, gi = wt ? static_cast<double>(wt[i]) : 1.0;
      for (size_t j = 0; j < nv; ++j) {
        const double v = static_cast<double>(x[i * nv + j]);
        if (!std::isnan(v)) f(j, v, fi, gi);
      }
    }
  };
  blocks([&](long k, long i0, long i1) {
    Part *p = &parts[static_cast<size_t>(k) * nv];
    each(i0, i1, [&](size_t j, double v, double f, double g) {
      Part &q = p[j];
      q.n += f;
      q.sw += f * g;
      q.s += f * g * v;
      q.lo = std::min(q.lo, v);
      q.hi = std::max(q.hi, v);
    });
  });
  std::vector<double> means(nv);
  std::vector<Part> col(nv);
  for (size_t j = 0; j < nv; ++j) {
    Part &c = col[j];
    for (long k = 0; k < nblocks; ++k) {
      const Part &q = parts[static_cast<size_t>(k) * nv + j];
      c.n += q.n, c.sw += q.sw, c.s += q.s, c.lo = std::min(c.lo, q.lo), c.hi = std::max(c.hi, q.hi);
    }
    // A column with no usable value has zero weight and gets a NaN mean. The second pass then adds
    // nothing for it.
    means[j] = c.sw > 0 ? c.s / c.sw : kNaN;
  }
  // This pass must wait until the means over all blocks are known. Summing powers of the
  // deviations avoids the cancellation that raw power sums suffer when the mean is large beside
  // the spread.
  blocks([&](long k, long i0, long i1) {
    Part *p = &parts[static_cast<size_t>(k) * nv];
    each(i0, i1, [&](size_t j, double v, double f, double g) {
      const double d = v - means[j], fg = f * g;
      p[j].m2 += fg * d * d;
      p[j].m3 += fg * d * d * d;
      p[j].m4 += fg * d * d * d * d;
    });
  });
  std::vector<double> vals;
  for (size_t j = 0; j < nv; ++j) {
    const double n = col[j].n, sw = col[j].sw, lo = col[j].lo, hi = col[j].hi, mean = means[j];
    double m2 = 0, m3 = 0, m4 = 0;
    for (long k = 0; k < nblocks; ++k) {
      const Part &q = parts[static_cast<size_t>(k) * nv + j];
      m2 += q.m2, m3 += q.m3, m4 += q.m4;
    }
    vals.clear();
    if (med)
      for (long i = 0; i < nobs; ++i) {
        // Frequencies repeat a value, so one with frequency 3 enters three times and memory grows
        // with their total. Weights do not influence the median.
        const double v = static_cast<double>(x[i * nv + j]);
        if (use[i] && !std::isnan(v)) vals.insert(vals.end(), freq ? static_cast<size_t>(freq[i]) : 1, v);
      }
    // The divisor comes from the count (the sum of frequencies), not from the total weight. With a
    // count of 1 or less the variance is NaN, and the square root passes that on.
    const double var = n > 1 ? m2 / (n - 1) : kNaN, sd = std::sqrt(var);
    // Skewness and kurtosis use this moment, divided by the total weight, instead of the variance
    // above. For 1, 2, 3 it is 2/3 and the fourth moment is also 2/3, so the excess kurtosis is
    // 1.5 - 3 = -1.5.
    const double b2 = sw > 0 ? m2 / sw : kNaN;
    double r[16];
    r[0] = mean;
    r[1] = var;
    r[2] = sd;
    // The comparison is false for a constant column and for NaN alike, so neither reaches a
    // division by zero.
    r[3] = b2 > 0 ? (m3 / sw) / std::pow(b2, 1.5) : kNaN;
    r[4] = b2 > 0 ? (m4 / sw) / (b2 * b2) - 3 : kNaN;
    // Without the test an empty column would show the infinite starting extremes.
    r[5] = n > 0 ? lo : kNaN;
    r[6] = n > 0 ? hi : kNaN;
    r[7] = r[6] - r[5];
    r[8] = mean != 0 ? sd / mean : kNaN;
    r[9] = n;
    // Weighted observations: the standard error uses the total weight.
    if (n > 1) {
      // Halving the percentage and adding it to 0.5 leaves equal tails: 95 gives 0.975. Without
      // weights sw equals n, and se is the usual sd over the square root of n.
      const double t = t_quantile(n - 1, 0.5 + cm / 200), se = std::sqrt(var / sw);
      r[10] = mean - t * se;
      r[11] = mean + t * se;
      // Dividing by the larger quantile gives the lower limit, so the 0.5 + cv / 200 side comes
      // first. At 95 percent the limits use the quantiles at 0.975 and 0.025.
      r[12] = (n - 1) * var / chi2_quantile(n - 1, 0.5 + cv / 200);
      r[13] = (n - 1) * var / chi2_quantile(n - 1, 0.5 - cv / 200);
    } else {
      r[10] = r[11] = r[12] = r[13] = kNaN;
    }
    if (med) {
      r[14] = median_of(vals);
      if (mscale) {
        // The deviations overwrite the values, which are no longer needed once the median is
        // taken. The division below makes the scale about 1.48 times the median absolute
        // deviation.
        for (double &v : vals) v = std::fabs(v - r[14]);
        r[15] = median_of(vals) / 0.6744897501960817;
      }
    }
    // Only the first rows entries are copied; r[14] and r[15] are unset when their options are
    // absent. Statistic k of column j lands at k * nv + j.
    for (int k = 0; k < rows; ++k) out[static_cast<size_t>(k) * nv + j] = static_cast<T>(r[k]);
  }
  return out;
}

}  // namespace

float *imsls_f_simple_statistics(int nobs, int nvar, const float *x, imslx::OptionList options) {
  return simple_statistics("imsls_f_simple_statistics", nobs, nvar, x, options);
}
double *imsls_d_simple_statistics(int nobs, int nvar, const double *x, imslx::OptionList options) {
  return simple_statistics("imsls_d_simple_statistics", nobs, nvar, x, options);
}

// ---- Ranks and scores ----

namespace {

double normal_quantile(double p) { return quantile(boost::math::normal_distribution<double, Pol>(), p); }

// Carries the fixed parts of one order statistic's density through GSL's void pointer, so that the
// log-gamma terms are computed once per integral and not at each point.
struct OrderStat {
  double log_c;  // log of n! / ((r-1)! (n-r)!)
  double a, b;   // r - 1 and n - r
};

// The value x times the density of the r-th smallest of n. It is built from logarithms because the
// factorials overflow and the tail powers underflow for large n when multiplied directly.
double order_stat_integrand(double x, void *p) {
  const auto *o = static_cast<const OrderStat *>(p);
  const double lphi = -0.5 * x * x - 0.9189385332046728;
  // Each tail has its own erfc. Taking 1 minus the other tail would round to 0 far out and make
  // the logarithm infinite.
  const double lo = std::log(0.5 * std::erfc(-x / std::sqrt(2.0))), hi = std::log(0.5 * std::erfc(x / std::sqrt(2.0)));
  return x * std::exp(o->log_c + lphi + o->a * lo + o->b * hi);
}

// The expected value of the r-th smallest of n standard normal values.
double expected_normal_score(int r, int n, gsl_integration_workspace *ws) {
  OrderStat o{std::lgamma(n + 1.0) - std::lgamma(static_cast<double>(r)) - std::lgamma(n - r + 1.0),
              static_cast<double>(r - 1), static_cast<double>(n - r)};
  gsl_function f{order_stat_integrand, &o};
  double v = 0, err = 0;
  // Beyond 12 on either side the normal density is below 1e-31, so the finite range stands in for
  // the whole line. The limit of 1000 subintervals must not exceed the size of the workspace.
  gsl_integration_qag(&f, -12, 12, 1e-13, 1e-11, 1000, GSL_INTEG_GAUSS41, ws, &v, &err);
  return v;
}

// One engine for both precisions, seeded once per process and never reset here. Repeated calls
// therefore continue the sequence instead of repeating the same split.
std::mt19937_64 &split_stream() {
  static std::mt19937_64 stream(1);
  return stream;
}

// A value and its position; sorted by value, then position (the order of a
// stable sort by value, so one whatever way the sort is split).
struct Keyed {
  double value;
  int index;
  bool operator<(const Keyed &o) const { return value < o.value || (value == o.value && index < o.index); }
};

// Sorts in a fixed number of pieces (over the threads the host gives),
// then merges them pairwise, each round's merges side by side.
void sort_keyed(std::vector<Keyed> &v) {
  constexpr long kPieces = 16;
  const long n = static_cast<long>(v.size());
  // Short inputs skip the pieces. The order is the same either way, since the index settles equal
  // values and no two elements compare equal.
  if (n < 65536) {
    std::sort(v.begin(), v.end());
    return;
  }
  // Integer scaling leaves no gap between pieces: bound(0) is the beginning, bound(16) the end,
  // and each piece ends where the next starts.
  auto bound = [&](long p) { return v.begin() + n * p / kPieces; };
  imslx::parallel_for(kPieces, static_cast<double>(n), [&](long lo, long hi) {
    for (long p = lo; p < hi; ++p) std::sort(bound(p), bound(p + 1));
  });
  std::vector<Keyed> w(v.size());
  std::vector<Keyed> *from = &v, *to = &w;
  // Sorted runs double in length each round: widths 1, 2, 4 and 8 need 8, 4, 2 and 1 merges. The
  // buffers change roles after each round.
  for (long width = 1; width < kPieces; width *= 2) {
    const long merges = (kPieces + 2 * width - 1) / (2 * width);
    imslx::parallel_for(merges, static_cast<double>(n), [&](long lo, long hi) {
      for (long q = lo; q < hi; ++q) {
        // a, b and c count pieces, not elements. With width 2 and q = 1 they are 4, 6 and 8, so
        // pieces 4-5 merge with 6-7. The output fills the same positions, which keeps side-by-side
        // merges apart.
        const long a = 2 * width * q, b = std::min(a + width, kPieces), c = std::min(a + 2 * width, kPieces);
        auto at = [&](std::vector<Keyed> *u, long p) { return u->begin() + n * p / kPieces; };
        std::merge(at(from, a), at(from, b), at(from, b), at(from, c), at(to, a));
      }
    });
    std::swap(from, to);
  }
  // Needed only after an odd number of rounds; sixteen pieces take four, which already end in v.
  if (from != &v) v.swap(*from);
}

// Sorts the values with their positions, builds a table of scores by rank if one is asked for,
// then walks the groups of ties and writes each result back at its original position.
template <typename T>
T *ranks(const char *name, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {RETURN_USER, "a"},  {FUZZ, "a"},        {AVERAGE_TIE, ""},   {HIGHEST, ""},       {LOWEST, ""},
      {RANDOM_SPLIT, ""},  {RANKS, ""},        {BLOM_SCORES, ""},   {TUKEY_SCORES, ""},  {VAN_DER_WAERDEN_SCORES, ""},
      {EXPECTED_NORMAL_SCORES, ""},            {SAVAGE_SCORES, ""}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return nullptr;
  if (n < 1) {
    fail(name, "The number of observations must be positive.");
    return nullptr;
  }
  int tie = AVERAGE_TIE, score = RANKS, ties = 0, scores = 0;
  for (int c : {AVERAGE_TIE, HIGHEST, LOWEST, RANDOM_SPLIT})
    if (o.find(c)) tie = c, ++ties;
  for (int c : {RANKS, BLOM_SCORES, TUKEY_SCORES, VAN_DER_WAERDEN_SCORES, EXPECTED_NORMAL_SCORES, SAVAGE_SCORES})
    if (o.find(c)) score = c, ++scores;
  if (ties > 1 || scores > 1) {
    fail(name, "At most one way of ranking ties and one kind of score may be given.");
    return nullptr;
  }
  const imslx::Word *w = o.find(FUZZ);
  const double fuzz = w ? static_cast<double>(*static_cast<const T *>(w->p)) : 0.0;
  if (!(fuzz >= 0)) {
    fail(name, "The fuzz must not be negative.");
    return nullptr;
  }
  T *out = (w = o.find(RETURN_USER)) ? static_cast<T *>(w->p) : static_cast<T *>(std::malloc(sizeof(T) * n));
  if (!out) return nullptr;
  std::vector<Keyed> keyed;
  try {
    keyed.reserve(static_cast<size_t>(n));
    // NaN values stay out of the sort, as their comparisons would break the ordering std::sort
    // relies on. They also take up no rank: the others are ranked 1 to m.
    for (int i = 0; i < n; ++i)
      if (!std::isnan(static_cast<double>(x[i]))) keyed.push_back({static_cast<double>(x[i]), i});
    sort_keyed(keyed);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  for (int i = 0; i < n; ++i)
    if (std::isnan(static_cast<double>(x[i]))) out[i] = static_cast<T>(kNaN);
  const int m = static_cast<int>(keyed.size());
  struct Index {
    const std::vector<Keyed> &k;
    int operator[](int j) const { return k[static_cast<size_t>(j)].index; }
  } idx{keyed};
  // The score of rank r (1..m) among m values.
  std::vector<double> sc;
  if (score != RANKS) {
    // Indexed by rank, so entry 0 is unused.
    sc.resize(static_cast<size_t>(m) + 1);
    gsl_integration_workspace *ws = score == EXPECTED_NORMAL_SCORES ? gsl_integration_workspace_alloc(1000) : nullptr;
    double harmonic = 0;  // Savage: sum of 1/j for j = m - r + 1 .. m
    for (int r = 1; r <= m; ++r) {
      switch (score) {
        // The offsets in these three formulas keep the probability strictly between 0 and 1, so
        // the quantile is finite even at the end ranks. For r = 1 of 10, Blom's is 0.625 / 10.25,
        // about 0.061.
        case BLOM_SCORES: sc[r] = normal_quantile((r - 0.375) / (m + 0.25)); break;
        case TUKEY_SCORES: sc[r] = normal_quantile((r - 1.0 / 3) / (m + 1.0 / 3)); break;
        case VAN_DER_WAERDEN_SCORES: sc[r] = normal_quantile(r / (m + 1.0)); break;
        // Relies on r rising, so that the mirrored entry is already filled. For m = 5, rank 3 gets
        // 0 and rank 4 takes the negative of rank 2, which halves the integrals.
        case EXPECTED_NORMAL_SCORES:
          // Symmetric: the upper half mirrors the lower.
          sc[r] = 2 * r > m + 1 ? -sc[m + 1 - r] : 2 * r == m + 1 ? 0.0 : expected_normal_score(r, m, ws);
          break;
        // For three values the scores are 1/3 - 1, 5/6 - 1 and 11/6 - 1, which sum to 0.
        default: harmonic += 1.0 / (m - r + 1); sc[r] = harmonic - 1;
      }
    }
    if (ws) gsl_integration_workspace_free(ws);
  }
  auto value = [&](double rank) { return score == RANKS ? rank : sc[static_cast<size_t>(rank)]; };
  // Each turn handles one group of ties, possibly a single value. Only neighbours are compared, so
  // with a fuzz of 0.5 the values 1.0, 1.4 and 1.8 form one group although the ends are 0.8 apart.
  for (int lo = 0; lo < m;) {
    int hi = lo + 1;
    while (hi < m && keyed[hi].value - keyed[hi - 1].value <= fuzz) ++hi;
    // Positions lo+1 .. hi are tied.
    if (tie == RANDOM_SPLIT) {
      // The group's ranks are shuffled and dealt out, so each is used exactly once.
      std::vector<int> pos(static_cast<size_t>(hi - lo));
      std::iota(pos.begin(), pos.end(), lo + 1);
      std::shuffle(pos.begin(), pos.end(), split_stream());
      for (int k = lo; k < hi; ++k) out[idx[k]] = static_cast<T>(value(pos[k - lo]));
    } else {
      double v;
      if (tie == HIGHEST) v = value(hi);
      else if (tie == LOWEST) v = value(lo + 1);
      else if (score == RANKS) v = 0.5 * (lo + 1 + hi);
      else {
        // The scores are averaged, not looked up at the average rank, which may be fractional.
        // Plain ranks need no loop: ranks 3 to 5 give 0.5 * (3 + 5) = 4.
        v = 0;
        for (int r = lo + 1; r <= hi; ++r) v += sc[r];
        v /= hi - lo;
      }
      for (int k = lo; k < hi; ++k) out[idx[k]] = static_cast<T>(v);
    }
    lo = hi;
  }
  return out;
}

}  // namespace

float *imsls_f_ranks(int n, const float *x, imslx::OptionList options) {
  return ranks("imsls_f_ranks", n, x, options);
}
double *imsls_d_ranks(int n, const double *x, imslx::OptionList options) {
  return ranks("imsls_d_ranks", n, x, options);
}

// ---- Frequency tables ----

namespace {

// The cutpoints of one variable (nint intervals) by the option chosen, or
// false after reporting why there are none.
template <typename T>
bool cutpoints_of(const char *name, int n, const T *x, int nint, const imslx::Word *marks, const imslx::Word *cuts,
                  const double *bounds, std::vector<double> &c) {
  c.clear();
  if (nint < 1) {
    fail(name, "The number of intervals must be positive.");
    return false;
  }
  if (cuts) {
    // There is one cutpoint fewer than intervals, so a single interval has none and takes every
    // value.
    for (int k = 0; k + 1 < nint; ++k) c.push_back(static_cast<double>(static_cast<const T *>(cuts->p)[k]));
  } else if (marks) {
    const T *m = static_cast<const T *>(marks->p);
    for (int k = 0; k + 1 < nint; ++k) {
      if (!(m[k] < m[k + 1])) {
        fail(name, "The class marks must increase.");
        return false;
      }
      // Marks 1, 3 and 7 give the cutpoints 2 and 5.
      c.push_back(0.5 * (static_cast<double>(m[k]) + static_cast<double>(m[k + 1])));
    }
  } else if (bounds) {
    if (nint < 3 || !(bounds[0] < bounds[1])) {
      fail(name, "Known bounds need at least three intervals and a lower bound below the upper.");
      return false;
    }
    // The two open-ended intervals are not part of the width, hence nint - 2 and the need for
    // three. Bounds 0 and 10 with 7 intervals give 0, 2, 4, 6, 8, 10; the last is set to the bound
    // itself so that rounding cannot shift it.
    const double w = (bounds[1] - bounds[0]) / (nint - 2);
    for (int k = 0; k + 1 < nint; ++k) c.push_back(k + 1 == nint - 1 ? bounds[1] : bounds[0] + k * w);
  } else {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < n; ++i)
      if (!std::isnan(static_cast<double>(x[i]))) {
        lo = std::min(lo, static_cast<double>(x[i]));
        hi = std::max(hi, static_cast<double>(x[i]));
      }
    const double w = lo <= hi ? (hi - lo) / nint : 0;
    // With no usable value the cutpoints are all 0, which still passes the order check and leads
    // to a table of zeros.
    for (int k = 1; k < nint; ++k) c.push_back(lo <= hi ? lo + k * w : 0.0);
  }
  // The binary search in interval_of needs this order. Equal cutpoints are accepted and leave the
  // interval between them empty.
  for (size_t k = 1; k < c.size(); ++k)
    if (!(c[k - 1] <= c[k])) {
      fail(name, "The cutpoints must not decrease.");
      return false;
    }
  return true;
}

// The interval of v (right-closed) among the cutpoints.
size_t interval_of(const std::vector<double> &c, double v) {
  // Finds the first cutpoint not below v. With cutpoints 2 and 5, the value 2 goes to interval 0,
  // 2.1 to 1 and 6 to 2, so the result never exceeds the number of cutpoints.
  return static_cast<size_t>(std::lower_bound(c.begin(), c.end(), v) - c.begin());
}

// Serves both tables: a null y selects the one-way form, with its own option layout and a single
// column.
template <typename T>
T *table(const char *name, int n, const T *x, const T *y, int nx, int ny, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  const bool two = y != nullptr;
  static const imslx::OptionSpec one_table[] = {
      {RETURN_USER, "a"}, {CLASS_MARKS, "a"}, {CUTPOINTS, "a"}, {KNOWN_BOUNDS, "rr"}};
  static const imslx::OptionSpec two_table[] = {
      {RETURN_USER, "a"}, {CLASS_MARKS, "aa"}, {CUTPOINTS, "aa"}, {KNOWN_BOUNDS_TWOWAY, "aaaa"}};
  imslx::Options o(Half::Stat, name, two ? two_table : one_table, 4, options);
  if (!o.ok()) return nullptr;
  if (n < 0) {
    fail(name, "The number of observations must not be negative.");
    return nullptr;
  }
  const imslx::Word *marks = o.find(CLASS_MARKS), *cuts = o.find(CUTPOINTS);
  const imslx::Word *kb = o.find(two ? KNOWN_BOUNDS_TWOWAY : KNOWN_BOUNDS);
  if ((marks != nullptr) + (cuts != nullptr) + (kb != nullptr) > 1) {
    fail(name, "At most one of class marks, cutpoints and known bounds may be given.");
    return nullptr;
  }
  // The two-way option passes four addresses of T, while the one-way option passes its two reals
  // by value.
  double xb[2], yb[2];
  if (kb && two) {
    xb[0] = static_cast<double>(*static_cast<const T *>(kb[0].p));
    xb[1] = static_cast<double>(*static_cast<const T *>(kb[1].p));
    yb[0] = static_cast<double>(*static_cast<const T *>(kb[2].p));
    yb[1] = static_cast<double>(*static_cast<const T *>(kb[3].p));
  } else if (kb) {
    xb[0] = kb[0].r;
    xb[1] = kb[1].r;
  }
  std::vector<double> cx, cy;
  if (!cutpoints_of(name, n, x, nx, marks, cuts, kb ? xb : nullptr, cx)) return nullptr;
  // The second word of the same option holds the address for y. Both sets of cutpoints are settled
  // before the result is allocated, so a failure here leaves nothing to free.
  if (two && !cutpoints_of(name, n, y, ny, marks ? marks + 1 : nullptr, cuts ? cuts + 1 : nullptr,
                           kb ? yb : nullptr, cy))
    return nullptr;
  const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(two ? ny : 1);
  const imslx::Word *w = o.find(RETURN_USER);
  T *out = w ? static_cast<T *>(w->p) : static_cast<T *>(std::malloc(sizeof(T) * cells));
  if (!out) return nullptr;
  // Counting adds to the cells, so they must start at 0, whether malloc'd or supplied by the
  // caller.
  std::fill(out, out + cells, T(0));
  for (int i = 0; i < n; ++i) {
    const double a = static_cast<double>(x[i]), b = two ? static_cast<double>(y[i]) : 0.0;
    if (std::isnan(a) || std::isnan(b)) continue;
    // Row-major: with ny = 4, row 2 and column 1 is cell 9. One-way, the factor is 1 and the
    // offset 0.
    out[interval_of(cx, a) * (two ? static_cast<size_t>(ny) : 1) + (two ? interval_of(cy, b) : 0)] += 1;
  }
  return out;
}

}  // namespace

// T is spelled out because it cannot be deduced from the nullptr passed for y.
float *imsls_f_table_oneway(int n, const float *x, int nx, imslx::OptionList options) {
  return table<float>("imsls_f_table_oneway", n, x, nullptr, nx, 1, options);
}
double *imsls_d_table_oneway(int n, const double *x, int nx, imslx::OptionList options) {
  return table<double>("imsls_d_table_oneway", n, x, nullptr, nx, 1, options);
}
float *imsls_f_table_twoway(int n, const float *x, const float *y, int nx, int ny, imslx::OptionList options) {
  return table("imsls_f_table_twoway", n, x, y, nx, ny, options);
}
double *imsls_d_table_twoway(int n, const double *x, const double *y, int nx, int ny, imslx::OptionList options) {
  return table("imsls_d_table_twoway", n, x, y, nx, ny, options);
}
