// Pieces the statistics families share (see stat_common.h).
#include "stat_common.h"

#include <algorithm>
#include <cmath>

namespace imslx::stat {

bool domain(const char *function, const char *text) {
  report(Half::Stat, TERMINAL, code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return false;
}

bool out_of_memory(const char *function) {
  report(Half::Stat, FATAL, code::STAT_INADEQUATE_SPACE, function, "Out of memory.");
  return false;
}

// Works column by column and reads just the diagonal and lower triangle of a, so the upper part
// may hold anything on entry. On false, the columns before the failing one are already
// overwritten.
bool cholesky(std::vector<double> &a, long m, double tol) {
  double big = 0;
  for (long i = 0; i < m; ++i) big = std::max(big, std::fabs(a[i * m + i]));
  for (long j = 0; j < m; ++j) {
    double s = a[j * m + j];
    for (long k = 0; k < j; ++k) s -= a[j * m + k] * a[j * m + k];
    // Written as a negation so that a NaN pivot fails too; with tol 0 a zero pivot is refused as
    // well.
    if (!(s > tol * big)) return false;
    a[j * m + j] = std::sqrt(s);
    for (long i = j + 1; i < m; ++i) {
      double t = a[i * m + j];
      for (long k = 0; k < j; ++k) t -= a[i * m + k] * a[j * m + k];
      a[i * m + j] = t / a[j * m + j];
    }
    for (long k = j + 1; k < m; ++k) a[j * m + k] = 0;
  }
  return true;
}

void forward(const std::vector<double> &l, long m, double *b, long ncol) {
  for (long c = 0; c < ncol; ++c)
    for (long i = 0; i < m; ++i) {
      // Rows go top down because row i needs the entries of z already stored in b for the rows
      // above it.
      double s = b[i * ncol + c];
      for (long k = 0; k < i; ++k) s -= l[i * m + k] * b[k * ncol + c];
      b[i * ncol + c] = s / l[i * m + i];
    }
}

bool spd_solve(std::vector<double> a, long m, std::vector<double> &b) {
  if (!cholesky(a, m, 0.0)) return false;
  forward(a, m, b.data());
  // Back substitution with the transposed factor: a[k * m + i], below the diagonal, serves as
  // element (i, k) of L'.
  for (long i = m - 1; i >= 0; --i) {
    double s = b[i];
    for (long k = i + 1; k < m; ++k) s -= a[k * m + i] * b[k];
    b[i] = s / a[i * m + i];
  }
  return true;
}

bool invert_spd(std::vector<double> &a, long m, double rel) {
  std::vector<double> least(m, 0.0);
  // The thresholds are taken before the sweep, which overwrites the diagonal.
  if (rel > 0)
    for (long k = 0; k < m; ++k) least[k] = rel * std::max(1.0, a[k * m + k]);
  for (long k = 0; k < m; ++k) {
    const double p = a[k * m + k];
    if (!(p > least[k])) return false;
    for (long j = 0; j < m; ++j) a[k * m + j] /= p;
    a[k * m + k] = 1 / p;
    for (long i = 0; i < m; ++i) {
      if (i == k) continue;
      // q is saved because the loop below also changes column k; that cell then gets its entry of
      // the inverse, -q / p.
      const double q = a[i * m + k];
      for (long j = 0; j < m; ++j) a[i * m + j] -= q * a[k * m + j];
      a[i * m + k] = -q / p;
    }
  }
  return true;
}

std::vector<double> householder_r(std::vector<double> a, long m, long n) {
  std::vector<double> r(static_cast<std::size_t>(n) * n, 0.0);
  for (long j = 0; j < n && j < m; ++j) {
    double norm = 0;
    for (long i = j; i < m; ++i) norm = std::hypot(norm, a[i * n + j]);
    // The sign opposite to the leading element avoids cancellation in the subtraction below:
    // column (3, 4) has norm 5, so alpha is -5 and the reflection vector (8, 4).
    const double alpha = a[j * n + j] > 0 ? -norm : norm;
    if (norm > 0) {
      a[j * n + j] -= alpha;
      double v2 = 0;
      for (long i = j; i < m; ++i) v2 += a[i * n + j] * a[i * n + j];
      for (long k = j + 1; k < n; ++k) {
        double s = 0;
        for (long i = j; i < m; ++i) s += a[i * n + j] * a[i * n + k];
        s = 2 * s / v2;
        for (long i = j; i < m; ++i) a[i * n + k] -= s * a[i * n + j];
      }
    }
    r[j * n + j] = alpha;
    for (long k = j + 1; k < n; ++k) r[j * n + k] = a[j * n + k];
  }
  return r;
}

long rank_of_r(const std::vector<double> &r, long n, double tol) {
  double big = 0;
  for (long j = 0; j < n; ++j) big = std::max(big, std::fabs(r[j * n + j]));
  long rank = 0;
  // The strict comparison gives rank 0 for an all-zero R.
  for (long j = 0; j < n; ++j)
    if (std::fabs(r[j * n + j]) > tol * big) ++rank;
  return rank;
}

}  // namespace imslx::stat
