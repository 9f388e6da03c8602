// Exact tests of two-way tables (see exact.h).
#include "exact.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

using imslx::Half;

namespace imslx::exact {

namespace {

// Added to a log probability, so it acts as a factor of about 1 + 1e-7 on the probability itself.
constexpr double kTol = 1e-7;
constexpr double kMaxTables = 5e7;
// Counts the path values of all nodes in one stage together. The per-node and per-stage limits
// bound only their own count: at their defaults of 2^20 each, their product would still allow 2^40
// values.
constexpr size_t kMaxStored = 20000000;

struct Table {
  int nrow = 0, ncol = 0;
  std::vector<long> cells, rows, cols;
  long total = 0;
  double log_const = 0;  // log of prod(r!) prod(c!) / N!
  double log_obs = 0;    // log probability of the observed table
};

// Answers false so that a caller can report and leave in one return statement.
bool fail(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return false;
}

// The log of n!, as gamma(n + 1) = n!: lf(0) is 0 and lf(3) is log 6. Sums of these replace
// products of factorials, which overflow a double beyond 170!.
double lf(long n) { return std::lgamma(static_cast<double>(n) + 1); }

// Checks the counts and fills tb, which must be newly made: cells are appended and the total is
// added to.
bool read(const char *function, int nrow, int ncol, const double *t, Table &tb) {
  if (nrow < 2 || ncol < 2) return fail(function, "The table must have at least two rows and two columns.");
  tb.nrow = nrow;
  tb.ncol = ncol;
  tb.rows.assign(static_cast<size_t>(nrow), 0);
  tb.cols.assign(static_cast<size_t>(ncol), 0);
  for (long i = 0; i < static_cast<long>(nrow) * ncol; ++i) {
    const double v = t[i];
    // These tests come before the casts below, because converting a NaN or an out-of-range double
    // to long is undefined.
    if (!std::isfinite(v) || v < 0 || v != std::floor(v) || v > 1e9)
      return fail(function, "The counts must be whole numbers from 0 to 1e9.");
    tb.cells.push_back(static_cast<long>(v));
    tb.rows[i / ncol] += static_cast<long>(v);
    tb.cols[i % ncol] += static_cast<long>(v);
  }
  for (long r : tb.rows) tb.total += r;
  if (tb.total == 0) return fail(function, "The table is empty.");
  if (tb.total > 100000000) return fail(function, "The table holds too many observations for an exact test.");
  // For a 2 x 2 table of ones, N is 4 and each margin 2, so this gives log(16 / 24). The cells
  // take off log 1! each, and the observed probability is 2/3.
  tb.log_const = -lf(tb.total);
  for (long r : tb.rows) tb.log_const += lf(r);
  for (long c : tb.cols) tb.log_const += lf(c);
  tb.log_obs = tb.log_const;
  for (long c : tb.cells) tb.log_obs -= lf(c);
  return true;
}

}  // namespace

// Walks the table depth first, column by column and down the rows. rem holds what each row total
// has left; each call puts back what it took, so the siblings in the loop start from the same
// state.
bool enumeration(const char *function, int nrow, int ncol, const double *table, Result &r) {
  imslx::begin(Half::Stat);
  Table tb;
  if (!read(function, nrow, ncol, table, tb)) return false;
  std::vector<long> rem = tb.rows;
  double sum = 0, p = 0, visited = 0;
  const double limit = tb.log_obs + kTol;
  bool too_many = false;
  // Fills column j from row i on, with `left` of the column still to place.
  std::function<void(int, int, long, double)> fill = [&](int j, int i, long left, double lv) {
    // Past the limit every pending call returns here at once, which unwinds the recursion.
    if (too_many) return;
    if (j == ncol - 1) {
      // The last column takes what every row has left.
      double v = lv;
      for (long x : rem) v -= lf(x);
      const double pr = std::exp(tb.log_const + v);
      sum += pr;
      if (tb.log_const + v <= limit) p += pr;
      if (++visited > kMaxTables) too_many = true;
      return;
    }
    // The last row has no choice: it takes the whole rest of the column, or the path ends if it
    // cannot.
    if (i == nrow - 1) {
      if (left > rem[i]) return;
      rem[i] -= left;
      fill(j + 1, 0, tb.cols[j + 1], lv - lf(left));
      rem[i] += left;
      return;
    }
    // What the rows below can still take bounds this cell from below.
    long below = 0;
    for (int m = i + 1; m < nrow; ++m) below += rem[m];
    // With 5 left and room for 3 below, this cell needs at least 2; if its row has 4 left, x runs
    // over 2, 3 and 4.
    for (long x = std::max(0L, left - below); x <= std::min(left, rem[i]); ++x) {
      rem[i] -= x;
      fill(j, i + 1, left - x, lv - lf(x));
      rem[i] += x;
    }
  };
  fill(0, 0, tb.cols[0], 0.0);
  if (too_many) return fail(function, "The table has too many tables with its margins to enumerate; use the network algorithm.");
  r.p_value = std::min(1.0, p);
  r.p_table = std::exp(tb.log_obs);
  // The probabilities of all tables with these margins sum to 1, so what remains is rounding
  // error.
  r.check = 1 - sum;
  return true;
}

bool network(const char *function, int nrow, int ncol, const double *table, const Network &opt, Result &r) {
  imslx::begin(Half::Stat);
  Table tb;
  if (!read(function, nrow, ncol, table, tb)) return false;
  r.p_table = std::exp(tb.log_obs);
  if (!opt.exact) {
    long good = 0;
    double least = HUGE_VAL, chi = 0;
    for (int i = 0; i < nrow; ++i)
      for (int j = 0; j < ncol; ++j) {
        const double e = static_cast<double>(tb.rows[i]) * static_cast<double>(tb.cols[j]) / static_cast<double>(tb.total);
        good += e >= opt.expect;
        least = std::min(least, e);
        const double d = static_cast<double>(tb.cells[static_cast<size_t>(i) * ncol + j]) - e;
        if (e > 0) chi += d * d / e;
      }
    // Compared without a division: for 6 cells and 80 percent the right side is 480, so 5 good
    // cells pass and 4 do not.
    if (100.0 * static_cast<double>(good) >= opt.percent * nrow * ncol && least >= opt.emin) {
      // Empty rows and columns do not count towards the degrees of freedom: a 3 x 3 table with one
      // empty row has (3 - 1 - 1) * (3 - 1) = 2.
      int zr = 0, zc = 0;
      for (long x : tb.rows) zr += x == 0;
      for (long x : tb.cols) zc += x == 0;
      r.p_value = gsl_cdf_chisq_Q(chi, (nrow - zr - 1) * (ncol - zc - 1));
      r.approximated = true;
      r.check = 0;
      return true;
    }
  }
  // A node: the remaining row totals, sorted; its paths merged by value.
  using Values = std::map<long long, std::pair<double, double>>;  // key -> (log value, paths)
  std::map<std::vector<long>, Values> stage;
  {
    std::vector<long> start = tb.rows;
    // What the remaining columns contribute does not depend on the order of the rows, so sorted
    // totals let such states share one node.
    std::sort(start.begin(), start.end());
    stage[start][0] = {0.0, 1.0};
  }
  // Rounds a log value to steps of 1e-9, so that paths equal but for rounding usually get one key.
  // The step is far finer than kTol.
  auto key = [](double v) { return std::llround(v * 1e9); };
  for (int j = 0; j + 1 < ncol; ++j) {
    std::map<std::vector<long>, Values> next;
    size_t stored = 0;
    for (const auto &entry : stage) {
      // (Named references, not a structured binding: the lambda below
      // captures vals, which clang before 16 refuses for a binding.)
      const Values &vals = entry.second;
      std::vector<long> rem = entry.first, x(static_cast<size_t>(nrow), 0);
      // Every way of spreading column j over the rows.
      std::function<bool(int, long, double)> spread = [&](int i, long left, double inc) -> bool {
        if (i == nrow - 1) {
          if (left > rem[i]) return true;
          x[i] = left;
          std::vector<long> after(static_cast<size_t>(nrow));
          for (int m = 0; m < nrow; ++m) after[m] = rem[m] - x[m];
          std::sort(after.begin(), after.end());
          Values &into = next[after];
          const size_t before = into.size();
          const double add = inc - lf(left);
          for (const auto &[k, vp] : vals) {
            const double v = vp.first + add;
            auto &slot = into[key(v)];
            slot.first = v;
            // Paths with the same key add their counts, so the work in later stages follows the
            // distinct values and not the number of tables.
            slot.second += vp.second;
          }
          stored += into.size() - before;
          // The caller's limits, and one on the memory of a stage whatever they are.
          if (static_cast<long>(next.size()) > opt.max_nodes || static_cast<long>(into.size()) > opt.max_values ||
              stored > kMaxStored)
            return false;
          r.largest = std::max(r.largest, static_cast<long>(into.size()));
          return true;
        }
        long below = 0;
        for (int m = i + 1; m < nrow; ++m) below += rem[m];
        for (long v = std::max(0L, left - below); v <= std::min(left, rem[i]); ++v) {
          x[i] = v;
          if (!spread(i + 1, left - v, inc - lf(v))) return false;
        }
        return true;
      };
      if (!spread(0, tb.cols[j], 0.0))
        return fail(function, "The network outgrew its workspace; give larger limits.");
    }
    stage.swap(next);
  }
  // The last column takes what is left.
  double sum = 0, p = 0;
  const double limit = tb.log_obs + kTol;
  for (const auto &[rem, vals] : stage) {
    double last = 0;
    for (long x : rem) last -= lf(x);
    for (const auto &[k, vp] : vals) {
      // One value stands for vp.second tables. The sum takes them all, but the test below uses lv,
      // the log probability of a single table.
      const double lv = tb.log_const + vp.first + last, pr = vp.second * std::exp(lv);
      sum += pr;
      if (lv <= limit) p += pr;
    }
  }
  r.p_value = std::min(1.0, p);
  r.check = 1 - sum;
  return true;
}

}  // namespace imslx::exact
