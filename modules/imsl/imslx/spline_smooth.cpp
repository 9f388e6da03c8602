// Smoothing of one-dimensional data by error detection: the datum that
// departs most from the cubic through its four nearest neighbours is
// replaced by that cubic's value, until no datum departs by more than the
// distance asked for.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "spline.h"
#include "spline_impl.h"

namespace imslx {
namespace {

using namespace spline_detail;

const OptionSpec smooth_table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_SMOOTH_ITMAX, "i"},
                                   {IMSL_SMOOTH_DISTANCE, "r"}, {IMSL_SMOOTH_STOP, "r"}};

// The value at x[i] of the cubic through the four data nearest to i by
// index (two on each side where there are), i itself left out.
double estimate(const std::vector<double> &x, const std::vector<double> &y, size_t i) {
  const size_t n = x.size();
  size_t lo = i >= 2 ? i - 2 : 0;
  if (lo + 4 >= n) lo = n - 5;
  size_t pts[4], c = 0;
  for (size_t j = lo; c < 4; ++j)
    if (j != i) pts[c++] = j;
  double v = 0;
  for (size_t a = 0; a < 4; ++a) {
    double l = 1;
    for (size_t b = 0; b < 4; ++b)
      if (b != a) l *= (x[i] - x[pts[b]]) / (x[pts[a]] - x[pts[b]]);
    v += l * y[pts[a]];
  }
  return v;
}

template <typename T>
T *smooth_1d_data(const char *name, int n, const T *x, const T *y, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, smooth_table, sizeof smooth_table / sizeof smooth_table[0], options);
  if (!o.ok()) return nullptr;
  const Word *iw = o.find(IMSL_SMOOTH_ITMAX), *dw = o.find(IMSL_SMOOTH_DISTANCE), *sw = o.find(IMSL_SMOOTH_STOP);
  const long itmax = iw ? iw->i : 500;
  const double dis = dw ? dw->r : 1.0, stop = sw ? sw->r : 0.0;
  if (n < 5) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "At least five data are needed; there are %d.",
           n);
    return nullptr;
  }
  if (itmax < 1 || !(dis >= 0) || !(stop >= 0) || !std::isfinite(dis) || !std::isfinite(stop)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The number of passes must be positive and the distance and stopping value finite and not negative.");
    return nullptr;
  }
  std::vector<int> idx;
  if (!sorted_data(name, n, x, idx)) return nullptr;
  const size_t N = static_cast<size_t>(n);
  std::vector<double> xs(N), ys(N);
  for (size_t i = 0; i < N; ++i) {
    xs[i] = static_cast<double>(x[idx[i]]);
    ys[i] = static_cast<double>(y[idx[i]]);
    if (!std::isfinite(ys[i])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The value %d is not finite.", idx[i]);
      return nullptr;
    }
  }
  for (long pass = 0; pass < itmax; ++pass) {
    size_t worst = 0;
    double dev = -1, est = 0;
    for (size_t i = 0; i < N; ++i) {
      const double e = estimate(xs, ys, i), d = std::fabs(ys[i] - e);
      if (d > dev) dev = d, worst = i, est = e;
    }
    if (dev <= dis || dev < stop) break;
    ys[worst] = est;
  }
  const Word *ru = o.find(IMSL_RETURN_USER);
  T *out = ru ? static_cast<T *>(ru->p) : static_cast<T *>(std::malloc(sizeof(T) * N));
  if (!out) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d results.", n);
    return nullptr;
  }
  for (size_t i = 0; i < N; ++i) out[idx[i]] = static_cast<T>(ys[i]);
  return out;
}

}  // namespace

float *imsl_f_smooth_1d_data(int n, const float *x, const float *y, OptionList options) {
  return smooth_1d_data("imsl_f_smooth_1d_data", n, x, y, options);
}
double *imsl_d_smooth_1d_data(int n, const double *x, const double *y, OptionList options) {
  return smooth_1d_data("imsl_d_smooth_1d_data", n, x, y, options);
}

}  // namespace imslx
