// Cubic-spline interpolation as piecewise polynomials: end conditions
// (not-a-knot, first or second derivative given, periodic) and Akima's
// shape-preserving interpolant; values, derivatives and integrals of a
// piecewise polynomial.
#include <algorithm>
#include <cmath>
#include <vector>

#include "spline.h"
#include "spline_impl.h"

namespace imslx {
namespace {

using namespace spline_detail;

// Builds piecewise cubics through data and evaluates or integrates piecewise polynomials. Each
// interpolant is reduced to one slope per sorted datum, found from a tridiagonal system, by a
// constrained adjustment of those slopes or by Akima's local weighting, and hermite_record turns
// the slopes into coefficients. A record holds, for each breakpoint, the value and successive
// derivatives there, k numbers in all, and not power coefficients; the evaluation and integration
// loops supply the factorials. Records passed in are checked and copied to double by ppoly_data
// before piece picks an interval.
const OptionSpec e_cnd_table[] = {{IMSL_LEFT, "aa"}, {IMSL_RIGHT, "aa"}, {IMSL_PERIODIC, ""}};
const OptionSpec shape_table[] = {{IMSL_CONCAVE, ""}, {IMSL_CONCAVE_ITMAX, "i"}};
const OptionSpec value_table[] = {{IMSL_SPLINE_DERIV, "i"}, {IMSL_SPLINE_GRID, "iaa"}};

// Sorted data in double; false (reported) when fewer than two or when two
// abscissae coincide.
template <typename T>
bool sorted_pairs(const char *name, int n, const T *x, const T *f, std::vector<double> &xs, std::vector<double> &fs) {
  if (n < 2) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "At least two data are needed; there are %d.", n);
    return false;
  }
  // idx is the sorting permutation; applying it to both arrays keeps each value with its abscissa,
  // and the caller's arrays stay untouched.
  std::vector<int> idx;
  if (!sorted_data(name, n, x, idx)) return false;
  xs.resize(static_cast<size_t>(n));
  fs.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    xs[static_cast<size_t>(i)] = static_cast<double>(x[idx[static_cast<size_t>(i)]]);
    fs[static_cast<size_t>(i)] = static_cast<double>(f[idx[static_cast<size_t>(i)]]);
  }
  return true;
}

// The cubic Hermite pieces through (xs, fs) with slopes s, as a
// piecewise-polynomial record of order 4.
template <typename T>
Imsl_ppoly_record<T> *hermite_record(const char *name, const std::vector<double> &xs, const std::vector<double> &fs,
                                     const std::vector<double> &s) {
  const int n = static_cast<int>(xs.size()), k = 4, nc = 4 * n;
  auto *r = alloc_record<Imsl_ppoly_record<T>, T>(1, &k, &nc, &n, nc);
  if (!r) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the piecewise polynomial.");
    return nullptr;
  }
  T *c = r->coef[0];
  // These outlive each pass of the loop because the last breakpoint has no interval of its own and
  // reuses the derivatives of the piece before it. This needs at least two data, which
  // sorted_pairs ensures.
  double d2 = 0, d3 = 0;
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    r->breakpoints[0][i] = static_cast<T>(xs[u]);
    if (i + 1 < n) {
      // m is the mean slope of the interval. The two formulas give the second and third
      // derivatives at its left end that match both values and both slopes. For x^3 on [0, 1], m =
      // 1 and the slopes are 0 and 3, so d2 = 0 and d3 = 6; at the last breakpoint the second
      // derivative becomes 0 + 6 * 1 = 6.
      const double h = xs[u + 1] - xs[u], m = (fs[u + 1] - fs[u]) / h;
      d2 = (6 * m - 4 * s[u] - 2 * s[u + 1]) / h;
      d3 = 6 * (s[u] + s[u + 1] - 2 * m) / (h * h);
      c[4 * i + 2] = static_cast<T>(d2);
    } else {
      // The last breakpoint: the derivatives of the last piece at its end.
      const double h = xs[u] - xs[u - 1];
      c[4 * i + 2] = static_cast<T>(d2 + d3 * h);
    }
    c[4 * i] = static_cast<T>(fs[u]);
    c[4 * i + 1] = static_cast<T>(s[u]);
    c[4 * i + 3] = static_cast<T>(d3);
  }
  return r;
}

// Solves the tridiagonal system lo[i] s[i-1] + di[i] s[i] + up[i] s[i+1] =
// r[i]; with cyclic set, lo[0] couples to s[n-1] and up[n-1] to s[0]
// (Sherman-Morrison). False when singular.
bool solve_tridiagonal(std::vector<double> lo, std::vector<double> di, std::vector<double> up, std::vector<double> &r,
                       bool cyclic) {
  const size_t n = di.size();
  // Elimination without pivoting, leaving the solution in b. The diagonal is taken by value
  // because the cyclic case solves twice with the same matrix, and each solve must start from the
  // unreduced one. lo[0] and up[n-1] are not read here, which leaves those slots free for the
  // cyclic corners. A zero pivot ends the solve with false, by which time b may already be
  // changed.
  auto thomas = [&](std::vector<double> d, std::vector<double> &b) {
    std::vector<double> c(up);
    for (size_t i = 1; i < n; ++i) {
      if (d[i - 1] == 0) return false;
      const double m = lo[i] / d[i - 1];
      d[i] -= m * c[i - 1];
      b[i] -= m * b[i - 1];
    }
    if (d[n - 1] == 0) return false;
    b[n - 1] /= d[n - 1];
    // The decrement inside the test lets the unsigned index run from n - 2 down to 0 without
    // wrapping around in the body.
    for (size_t i = n - 1; i-- > 0;) b[i] = (b[i] - c[i] * b[i + 1]) / d[i];
    return true;
  };
  if (!cyclic) return thomas(di, r);
  // A = B + u v^T with u = (g, 0, .., 0, lo0), v = (1, 0, .., 0, up_last / g).
  const double a0 = lo[0], cn = up[n - 1], g = -di[0];
  std::vector<double> d(di), u(n, 0.0);
  d[0] -= g;
  d[n - 1] -= cn * a0 / g;
  u[0] = g;
  u[n - 1] = cn;
  if (!thomas(d, r) || !thomas(d, u)) return false;
  // With y solving B y = r and z solving B z = u, the answer is y - z (v.y) / (1 + v.z). r and u
  // now hold y and z, and v has only its first and last entries nonzero, so each product has two
  // terms.
  const double den = 1 + u[0] + a0 * u[n - 1] / g;
  if (den == 0) return false;
  const double f = (r[0] + a0 * r[n - 1] / g) / den;
  for (size_t i = 0; i < n; ++i) r[i] -= f * u[i];
  return true;
}

// The end condition of one side: 0 not-a-knot, 1 first derivative, 2 second
// derivative given.
struct End {
  // The default, not-a-knot, is what a side gets when its option is absent, since end_of then
  // leaves the object as it is.
  int type = 0;
  double value = 0;
};

template <typename T>
bool end_of(const char *name, const Word *w, End &e, const char *side) {
  if (!w) return true;
  // The option carries two addresses: an int with the type and a T with the value. The value must
  // be finite even for type 0, which makes no use of it.
  e.type = *static_cast<const int *>(w[0].p);
  e.value = static_cast<double>(*static_cast<const T *>(w[1].p));
  if (e.type < 0 || e.type > 2 || !std::isfinite(e.value)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The %s end condition must be 0 (not-a-knot), 1 (first derivative) or 2 (second derivative) with a "
           "finite value; it is %d.",
           side, e.type);
    return false;
  }
  return true;
}

// The slopes at the sorted data of the cubic spline with the end
// conditions (not periodic); false (reported) when its system is singular.
bool end_condition_slopes(const char *name, const std::vector<double> &xs, const std::vector<double> &h,
                          const std::vector<double> &m, const End &left, const End &right, std::vector<double> &s) {
  const size_t N = xs.size();
  s.assign(N, 0.0);
  if (N == 2) {  // the line
    // One interval has a single slope, and the end conditions are not looked at.
    s[0] = s[1] = m[0];
    return true;
  }
  // With three data both not-a-knot conditions speak of the same middle point, so the general
  // system would not determine the slopes. The parabola through the data is taken instead, c2
  // being its second divided difference. For x^2 at 0, 1 and 3, m is 1 and 4 and c2 = 3 / 3 = 1,
  // so the slopes are 0, 2 and 6.
  if (N == 3 && left.type == 0 && right.type == 0) {  // the parabola
    const double c2 = (m[1] - m[0]) / (xs[2] - xs[0]);
    for (size_t i = 0; i < 3; ++i) s[i] = m[0] + c2 * (2 * xs[i] - xs[0] - xs[1]);
    return true;
  }
  std::vector<double> lo(N, 0.0), di(N, 0.0), up(N, 0.0), r(N, 0.0);
  // Each inner row states that the second derivative is the same from both sides of datum i. With
  // unit spacing it reads s[i-1] + 4 s[i] + s[i+1] = 3 (m[i-1] + m[i]). The diagonal is twice the
  // sum of the other two entries, which keeps elimination without pivoting stable on these rows.
  for (size_t i = 1; i + 1 < N; ++i) {
    lo[i] = h[i];
    di[i] = 2 * (h[i - 1] + h[i]);
    up[i] = h[i - 1];
    r[i] = 3 * (h[i] * m[i - 1] + h[i - 1] * m[i]);
  }
  switch (left.type) {
    case 1: di[0] = 1, r[0] = left.value; break;
    // This sets (6 m - 4 s_0 - 2 s_1) / h, the second derivative at the first datum, equal to the
    // given value and halves the equation. The right side does the same with (-6 m + 2 s_e-1 + 4
    // s_e) / h, hence the opposite sign of its value term.
    case 2: di[0] = 2, up[0] = 1, r[0] = 3 * m[0] - left.value * h[0] / 2; break;
    default: {
      // Not-a-knot asks for one cubic across the first two intervals, which would bring in s_2;
      // combining it with the row of datum 1 removes s_2 and keeps the system tridiagonal. With
      // unit spacing the row is s_0 + 2 s_1 = (5 m_0 + m_1) / 2. The right end mirrors this.
      const double d = xs[2] - xs[0];
      di[0] = h[1], up[0] = d;
      r[0] = ((h[0] + 2 * d) * h[1] * m[0] + h[0] * h[0] * m[1]) / d;
    }
  }
  const size_t e = N - 1;
  switch (right.type) {
    case 1: di[e] = 1, r[e] = right.value; break;
    case 2: lo[e] = 1, di[e] = 2, r[e] = 3 * m[e - 1] + right.value * h[e - 1] / 2; break;
    default: {
      const double d = xs[e] - xs[e - 2];
      lo[e] = d, di[e] = h[e - 2];
      r[e] = (h[e - 1] * h[e - 1] * m[e - 2] + (2 * d + h[e - 1]) * h[e - 2] * m[e - 1]) / d;
    }
  }
  if (!solve_tridiagonal(lo, di, up, r, false)) {
    report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name, "The spline system is singular.");
    return false;
  }
  s = r;
  return true;
}

template <typename T>
Imsl_ppoly_record<T> *cub_spline_interp_e_cnd(const char *name, int n, const T *x, const T *f, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, e_cnd_table, sizeof e_cnd_table / sizeof e_cnd_table[0], options);
  if (!o.ok()) return nullptr;
  std::vector<double> xs, fs;
  if (!sorted_pairs(name, n, x, f, xs, fs)) return nullptr;
  End left, right;
  // Both end conditions are checked even when IMSL_PERIODIC is given, though the periodic branch
  // does not use them.
  if (!end_of<T>(name, o.find(IMSL_LEFT), left, "left") || !end_of<T>(name, o.find(IMSL_RIGHT), right, "right"))
    return nullptr;
  const bool periodic = o.find(IMSL_PERIODIC) != nullptr;
  const size_t N = static_cast<size_t>(n);
  std::vector<double> h(N - 1), m(N - 1);
  for (size_t i = 0; i + 1 < N; ++i) {
    h[i] = xs[i + 1] - xs[i];
    m[i] = (fs[i + 1] - fs[i]) / h[i];
  }
  std::vector<double> s(N, 0.0);
  if (periodic) {
    if (n < 3) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "A periodic spline needs at least three data; there are %d.", n);
      return nullptr;
    }
    if (fs.front() != fs.back())
      report(Half::Math, WARNING, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "The data are not periodic: the first value, %g, differs from the last, %g; the first is used.",
             fs.front(), fs.back());
    // The last value is replaced in fs itself, so the record built at the end also takes the first
    // value there. The slope of the last interval was computed from the old value and has to be
    // renewed.
    fs.back() = fs.front();
    m[N - 2] = (fs[N - 1] - fs[N - 2]) / h[N - 2];
    // Unknowns s_0 .. s_{n-2}; s_{n-1} = s_0.
    const size_t p = N - 1;
    std::vector<double> lo(p), di(p), up(p), r(p);
    for (size_t i = 0; i < p; ++i) {
      // Datum 0 has the last interval as its left neighbour, which closes the ring; lo[0] thereby
      // multiplies s[p-1] and up[p-1] multiplies s[0], as the cyclic solver expects.
      const double hl = i == 0 ? h[p - 1] : h[i - 1], ml = i == 0 ? m[p - 1] : m[i - 1];
      const double mr = i == 0 ? (fs[1] - fs[0]) / h[0] : m[i];
      lo[i] = h[i];
      di[i] = 2 * (hl + h[i]);
      up[i] = hl;
      r[i] = 3 * (h[i] * ml + hl * mr);
    }
    // The two off-diagonal entries of a row multiply the same unknown here, so they are added and
    // the 2 by 2 system is solved by Cramer's rule. Two unit intervals give a = d = 4, b = c = 2
    // and det = 12. The cyclic solver needs three unknowns, as its corners would fall on the
    // ordinary off-diagonals.
    if (p == 2) {  // three data: each unknown is both neighbours of the other
      const double a = di[0], b = lo[0] + up[0], c = lo[1] + up[1], d = di[1], det = a * d - b * c;
      if (det == 0) {
        report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name, "The periodic spline system is singular.");
        return nullptr;
      }
      const double r0 = (d * r[0] - b * r[1]) / det, r1 = (a * r[1] - c * r[0]) / det;
      r[0] = r0;
      r[1] = r1;
    } else if (!solve_tridiagonal(lo, di, up, r, true)) {
      report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name, "The periodic spline system is singular.");
      return nullptr;
    }
    for (size_t i = 0; i < p; ++i) s[i] = r[i];
    s[p] = s[0];
  } else if (!end_condition_slopes(name, xs, h, m, left, right, s)) {
    return nullptr;
  }
  return hermite_record<T>(name, xs, fs, s);
}

// The slopes keeping the data's convexity: the not-a-knot spline's slopes
// moved as little as possible (least squares) so that on every interval
// whose ends see the same convexity in the data (the sign of the change of
// the data's slopes there; an end datum takes its neighbour's) the cubic's
// second derivative has that sign at both ends, so throughout (an interval
// straight at both ends is left free). False (reported) on a fatal error.
bool concave_slopes(const char *name, const std::vector<double> &xs, const std::vector<double> &h,
                    const std::vector<double> &m, long itmax, std::vector<double> &s) {
  const size_t N = xs.size();
  if (!end_condition_slopes(name, xs, h, m, End{}, End{}, s)) return false;
  if (N < 3) return true;
  double big = 0;
  for (double v : m) big = std::fmax(big, std::fabs(v));
  std::vector<int> sg(N, 0);
  for (size_t i = 1; i + 1 < N; ++i) {
    const double d = m[i] - m[i - 1];
    // Slope changes within 1e-12 of the largest slope count as straight, so rounding does not
    // impose a convexity. Interval slopes 1, 2 and 1.5 give signs 1 and -1 at the inner data and,
    // once the ends are filled, 1, 1, -1, -1.
    sg[i] = d > 1e-12 * big ? 1 : (d < -1e-12 * big ? -1 : 0);
  }
  sg[0] = sg[1];
  sg[N - 1] = sg[N - 2];
  ConstrainedLsq p;
  // The design matrix is the identity and the targets are the not-a-knot slopes, so the quadratic
  // being minimised is the sum of squared moves of the slopes.
  p.n = p.m = N;
  p.a.assign(N * N, 0.0);
  for (size_t i = 0; i < N; ++i) p.a[i * N + i] = 1;
  p.f = s;
  p.w.assign(N, 1.0);
  // Appends a row that touches only slopes i and i + 1. The bound is stored on both sides, so the
  // type alone decides which one applies. The row pointer is taken after the resize, which may
  // move the storage.
  auto add = [&](size_t i, double ci, double cj, int type, double bound) {
    p.c.resize(p.c.size() + N, 0.0);
    double *row = &p.c[p.c.size() - N];
    row[i] = ci;
    row[i + 1] = cj;
    p.type.push_back(type);
    p.bl.push_back(bound);
    p.bu.push_back(bound);
  };
  // f''(x_i+) h = 6 m_i - 4 s_i - 2 s_i+1, f''(x_i+1-) h = -6 m_i + 2 s_i + 4 s_i+1.
  for (size_t i = 0; i + 1 < N; ++i) {
    const int a = sg[i], b = sg[i + 1];
    // An interval whose ends disagree must contain an inflection and gets no constraint. If just
    // one end is straight, the other end's sign governs.
    if (a * b < 0 || (a == 0 && b == 0)) continue;
    const bool convex = (a != 0 ? a : b) > 0;
    // For a convex interval both second derivatives must be at least 0, that is 4 s_i + 2 s_i+1 <=
    // 6 m_i and 2 s_i + 4 s_i+1 >= 6 m_i. With m_i = 1, slopes 0.5 and 1.5 give 5 and 7 and pass.
    // A concave interval reverses both.
    add(i, 4, 2, convex ? 2 : 3, 6 * m[i]);
    add(i, 2, 4, convex ? 3 : 2, 6 * m[i]);
  }
  // All constraints are hard, so the penalty loop of the objective has no rows to visit.
  p.nhard = p.type.size();
  // The unconstrained minimum is s itself, so if it already meets the constraints it is the answer
  // and the solver is not run.
  bool holds = true;
  for (size_t r = 0; r < p.nhard && holds; ++r) {
    const double v = p.row(r, s.data()), tol = 1e-12 * (1 + std::fabs(p.bl[r]));
    holds = p.type[r] == 1 ? std::fabs(v - p.bl[r]) <= tol : (p.type[r] == 2 ? v <= p.bu[r] + tol : v >= p.bl[r] - tol);
  }
  if (holds) return true;
  // The solver works on a copy because s must still hold the not-a-knot slopes when no feasible
  // point is found; that case warns and returns true.
  std::vector<double> x(s);
  int status = 0;
  double worst = 0;
  switch (solve_constrained(p, x, static_cast<int>(itmax), status, worst)) {
    case Solved::Memory:
      report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the solver.");
      return false;
    case Solved::No:
      report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name,
             "The data's convexity cannot be kept on every interval by cubic pieces between the data (largest "
             "violation %g); the not-a-knot spline is returned.",
             worst);
      return true;
    case Solved::Limit:
      report(Half::Math, WARNING, code::MATH_NO_CONVERGENCE, name,
             "The iteration limit was reached; the last iterate, which keeps the convexity, is returned.");
      break;
    case Solved::Yes: break;
  }
  s = x;
  return true;
}

// Akima's interpolant: the slope at a datum weighs the slopes of the
// neighbouring intervals by the changes of slope on the far side; two
// slopes are added beyond each end by linear extrapolation. With
// IMSL_CONCAVE, the convexity-keeping slopes above.
template <typename T>
Imsl_ppoly_record<T> *cub_spline_interp_shape(const char *name, int n, const T *x, const T *f, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, shape_table, sizeof shape_table / sizeof shape_table[0], options);
  if (!o.ok()) return nullptr;
  const Word *iw = o.find(IMSL_CONCAVE_ITMAX);
  // The limit is passed to the solver as a number of function evaluations. It is checked even when
  // IMSL_CONCAVE is absent.
  const long itmax = iw ? iw->i : 200;
  if (itmax < 1) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The number of iterations must be positive; it is %ld.", itmax);
    return nullptr;
  }
  std::vector<double> xs, fs;
  if (!sorted_pairs(name, n, x, f, xs, fs)) return nullptr;
  const size_t N = static_cast<size_t>(n);
  if (o.find(IMSL_CONCAVE)) {
    // The convexity problem stores dense matrices of N by N and up to 2 (N - 1) by N entries, so
    // its size is bounded.
    if (n > 300) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "The convexity-keeping interpolant takes at most 300 data; there are %d.", n);
      return nullptr;
    }
    std::vector<double> h(N - 1), m(N - 1), s;
    for (size_t i = 0; i + 1 < N; ++i) {
      h[i] = xs[i + 1] - xs[i];
      m[i] = (fs[i + 1] - fs[i]) / h[i];
    }
    if (!concave_slopes(name, xs, h, m, itmax, s)) return nullptr;
    return hermite_record<T>(name, xs, fs, s);
  }
  std::vector<double> m(N + 3);
  // Interval i has its slope at m[i + 2], leaving two places before and two after for extrapolated
  // slopes. With three data and slopes 1 and 3, m becomes -3, -1, 1, 3, 5, 7. The index tests
  // below serve two data, where the only slope is repeated and the result is a line.
  for (size_t i = 0; i + 1 < N; ++i) m[i + 2] = (fs[i + 1] - fs[i]) / (xs[i + 1] - xs[i]);
  m[1] = 2 * m[2] - m[3 < N + 1 ? 3 : 2];
  m[0] = 2 * m[1] - m[2];
  m[N + 1] = 2 * m[N] - m[N > 2 ? N - 1 : N];
  m[N + 2] = 2 * m[N + 1] - m[N];
  std::vector<double> s(N), dm(N + 2);
  for (size_t i = 0; i + 1 < N + 3; ++i) dm[i] = std::fabs(m[i + 1] - m[i]);
  double big = 0;
  for (size_t i = 0; i < N; ++i) big = std::max(big, dm[i + 2] + dm[i]);
  for (size_t i = 0; i < N; ++i) {
    // Datum i lies between slopes m[i + 1] and m[i + 2], and each is weighted by the change on the
    // other side. Slopes 1, 1, 2, 4 around it give f1 = 2 and f2 = 0, hence s = 1: the straight
    // run on the left is kept. When both changes are negligible the weights would be rounding
    // noise or 0 / 0, so the plain mean is used.
    const double f1 = dm[i + 2], f2 = dm[i], f12 = f1 + f2;
    s[i] = f12 > 1e-9 * big ? (f1 * m[i + 1] + f2 * m[i + 2]) / f12 : 0.5 * (m[i + 1] + m[i + 2]);
  }
  return hermite_record<T>(name, xs, fs, s);
}

// A piecewise polynomial's data in double; false (reported) when it is not
// one of one domain dimension with increasing breakpoints.
template <typename T>
bool ppoly_data(const char *name, const Imsl_ppoly_record<T> *pp, int &k, std::vector<double> &b,
                std::vector<double> &c) {
  // The null test must come first, as the later ones read the record. The product is formed in
  // long to lessen the risk of overflow with large counts.
  if (!pp || pp->domain_dim != 1 || pp->target_dim != 1 || pp->order[0] < 1 || pp->num_breakpoints[0] < 2 ||
      static_cast<long>(pp->num_coef[0]) != static_cast<long>(pp->order[0]) * pp->num_breakpoints[0]) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The piecewise polynomial must have one domain dimension, at least two breakpoints and order times "
           "their number of coefficients.");
    return false;
  }
  k = pp->order[0];
  const int nb = pp->num_breakpoints[0];
  b.assign(pp->breakpoints[0], pp->breakpoints[0] + nb);
  c.assign(pp->coef[0], pp->coef[0] + static_cast<long>(k) * nb);
  // piece relies on this order for its binary search, and strict increase also rules out intervals
  // of zero width. The negated finiteness test catches NaN, which the comparison would let
  // through.
  for (int i = 0; i < nb; ++i)
    if (!std::isfinite(b[static_cast<size_t>(i)]) || (i > 0 && b[static_cast<size_t>(i)] <= b[static_cast<size_t>(i - 1)])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The breakpoints must be finite and increasing; breakpoint %d is not.", i);
      return false;
    }
  return true;
}

// The piece index for x: the last breakpoint at or left of x among the
// first nb - 1 (the first piece left of them).
size_t piece(const std::vector<double> &b, double x) {
  // Leaving out both end breakpoints confines the result to 0 .. nb - 2, so points outside are
  // extrapolated from the first or last piece. With breakpoints 0, 1, 2, x = 1 gives piece 1, x =
  // 5 also 1 and x = -3 piece 0.
  const auto p = std::upper_bound(b.begin() + 1, b.end() - 1, x);
  return static_cast<size_t>(p - b.begin()) - 1;
}

// The m-th derivative is the sum of c_j h^(j-m) / (j-m)! over j >= m, nested so that the
// factorials build up through the divisions. For k = 4 and m = 0 it is ((c3 h / 3 + c2) h / 2 +
// c1) h + c0. When m is k or more the loop does not run and the result is 0.
double ppoly_at(int k, const std::vector<double> &b, const std::vector<double> &c, double x, int m) {
  const size_t i = piece(b, x);
  const double h = x - b[i];
  double v = 0;
  for (int j = k - 1; j >= m; --j) v = v * h / (j - m + 1) + c[i * static_cast<size_t>(k) + static_cast<size_t>(j)];
  return v;
}

// The integral of piece i from b_i + u to b_i + w.
double piece_integral(int k, const std::vector<double> &c, size_t i, double u, double w) {
  // Evaluates the antiderivative that vanishes at b_i, the sum of c_j w^(j+1) / (j+1)!, at both
  // limits and subtracts. With k = 2, c = 1, 2, u = 0 and w = 3 it is (2 * 3 / 2 + 1) * 3 = 12.
  double pu = 0, pw = 0;
  for (int j = k - 1; j >= 0; --j) {
    const double cj = c[i * static_cast<size_t>(k) + static_cast<size_t>(j)];
    pu = pu * u / (j + 2) + cj;
    pw = pw * w / (j + 2) + cj;
  }
  return pw * w - pu * u;
}

template <typename T>
T cub_spline_value(const char *name, T x, const Imsl_ppoly_record<T> *pp, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, value_table, sizeof value_table / sizeof value_table[0], options);
  if (!o.ok()) return 0;
  int k = 0;
  std::vector<double> b, c;
  if (!ppoly_data(name, pp, k, b, c)) return 0;
  // The lambda gives the shared evaluator a value or derivative at any point, and its captured
  // copies stay alive for the call. The 0 returned on the earlier failures is not distinguishable
  // from a computed 0.
  return evaluate_1d<T>(name, o, k, x, [&](double at, int m) { return ppoly_at(k, b, c, at, m); });
}

template <typename T>
T cub_spline_integral(const char *name, T a, T bb, const Imsl_ppoly_record<T> *pp) {
  begin(Half::Math);
  int k = 0;
  std::vector<double> b, c;
  if (!ppoly_data(name, pp, k, b, c)) return 0;
  double lo = static_cast<double>(a), hi = static_cast<double>(bb), sign = 1;
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The limits of integration must be finite.");
    return 0;
  }
  // piece and the loop below need ascending limits; the sign restores the direction asked for.
  if (lo > hi) {
    std::swap(lo, hi);
    sign = -1;
  }
  double sum = 0;
  const size_t first = piece(b, lo), last = piece(b, hi);
  // The first and last pieces are cut at the limits and those between are taken whole. With
  // breakpoints 0, 1, 2, integrating from 0.5 to 1.5 takes 0.5 to 1 of piece 0 and 0 to 0.5 of
  // piece 1. Limits beyond the breakpoints extend the end pieces.
  for (size_t i = first; i <= last; ++i) {
    const double from = i == first ? lo : b[i], to = i == last ? hi : b[i + 1];
    sum += piece_integral(k, c, i, from - b[i], to - b[i]);
  }
  return static_cast<T>(sign * sum);
}

template <typename T>
Imsl_ppoly_record<T> *ppoly_create(const char *name, int d, int target, const int *order, const int *num_break,
                                   OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, nullptr, 0, options);
  if (!o.ok()) return nullptr;
  // The dimensions are tested before order and num_break are read.
  if (d != 1 || target != 1 || order[0] < 1 || num_break[0] < 2 || num_break[0] > (1 << 26) || order[0] > 64) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "Piecewise polynomials of one domain and one target dimension are made here, of order 1 to 64 with "
           "at least two breakpoints.");
    return nullptr;
  }
  const int nc = order[0] * num_break[0];
  // Only the storage is made here; this function writes no breakpoints or coefficients, and the
  // evaluators check the breakpoints when the record is used.
  auto *r = alloc_record<Imsl_ppoly_record<T>, T>(1, order, &nc, num_break, nc);
  if (!r) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the piecewise polynomial.");
  return r;
}

}  // namespace

Imsl_f_ppoly *imsl_f_cub_spline_interp_e_cnd(int n, const float *x, const float *f, OptionList options) {
  return cub_spline_interp_e_cnd("imsl_f_cub_spline_interp_e_cnd", n, x, f, options);
}
Imsl_d_ppoly *imsl_d_cub_spline_interp_e_cnd(int n, const double *x, const double *f, OptionList options) {
  return cub_spline_interp_e_cnd("imsl_d_cub_spline_interp_e_cnd", n, x, f, options);
}
Imsl_f_ppoly *imsl_f_cub_spline_interp_shape(int n, const float *x, const float *f, OptionList options) {
  return cub_spline_interp_shape("imsl_f_cub_spline_interp_shape", n, x, f, options);
}
Imsl_d_ppoly *imsl_d_cub_spline_interp_shape(int n, const double *x, const double *f, OptionList options) {
  return cub_spline_interp_shape("imsl_d_cub_spline_interp_shape", n, x, f, options);
}
float imsl_f_cub_spline_value(float x, const Imsl_f_ppoly *pp, OptionList options) {
  return cub_spline_value("imsl_f_cub_spline_value", x, pp, options);
}
double imsl_d_cub_spline_value(double x, const Imsl_d_ppoly *pp, OptionList options) {
  return cub_spline_value("imsl_d_cub_spline_value", x, pp, options);
}
float imsl_f_cub_spline_integral(float a, float b, const Imsl_f_ppoly *pp) {
  return cub_spline_integral("imsl_f_cub_spline_integral", a, b, pp);
}
double imsl_d_cub_spline_integral(double a, double b, const Imsl_d_ppoly *pp) {
  return cub_spline_integral("imsl_d_cub_spline_integral", a, b, pp);
}
// The type is named explicitly because no argument of ppoly_create depends on it, so it cannot be
// deduced.
Imsl_f_ppoly *imsl_f_ppoly_create(int d, int target, const int *order, const int *num_breakpoints, OptionList options) {
  return ppoly_create<float>("imsl_f_ppoly_create", d, target, order, num_breakpoints, options);
}
Imsl_d_ppoly *imsl_d_ppoly_create(int d, int target, const int *order, const int *num_breakpoints, OptionList options) {
  return ppoly_create<double>("imsl_d_ppoly_create", d, target, order, num_breakpoints, options);
}

}  // namespace imslx
