// Least squares with user basis functions and radial functions over GSL's
// SVD and QR solvers, and linear interpolation on a Delaunay triangulation
// (Bowyer-Watson).
#include "fit.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multifit.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace imslx {
namespace {

// The letter after an option tells which field of its Word is read later: "a" an address (p), "f"
// a function (f), "i" an integer (i), and "" no value, so that just its presence counts.
const OptionSpec lsq_table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_FIT_WEIGHTS, "a"}, {IMSL_INTERCEPT, "a"},
                                {IMSL_FIT_SSE, "a"}};
// IMSL_CENTERS and IMSL_SUPPLY_BASIS stand among the options, but the fit is refused without them.
const OptionSpec radial_table[] = {{IMSL_CENTERS, "a"},       {IMSL_CENTERS_RATIO, "a"}, {IMSL_RANDOM_SEED, "i"},
                                   {IMSL_SUPPLY_BASIS, "f"},  {IMSL_SUPPLY_DELTA, "a"},  {IMSL_FIT_WEIGHTS, "a"},
                                   {IMSL_NO_SVD, ""}};
const OptionSpec return_table[] = {{IMSL_RETURN_USER, "a"}};

// Weights read and checked (empty: all 1).
template <typename T>
bool weights_of(const char *name, const Options &o, int n, std::vector<double> &w) {
  // The default ones are what an unweighted fit uses, so the solver has no separate unweighted
  // path.
  w.assign(static_cast<size_t>(n), 1.0);
  const Word *ww = o.find(IMSL_FIT_WEIGHTS);
  if (!ww) return true;
  const T *p = static_cast<const T *>(ww->p);
  for (int i = 0; i < n; ++i) {
    w[static_cast<size_t>(i)] = static_cast<double>(p[i]);
    // Written as a negated >= so that a NaN, for which every comparison is false, is refused too.
    // Zero is allowed: the datum then adds nothing to the fit but still counts in the number of
    // data.
    if (!(w[static_cast<size_t>(i)] >= 0) || !std::isfinite(w[static_cast<size_t>(i)])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
             "The weights must be finite and not negative; weight %d is not.", i);
      return false;
    }
  }
  return true;
}

// Solves the weighted least-squares problem with the n by p design matrix a
// (row-major) for c; the weighted sum of squared residuals in sse. SVD
// (minimum-norm for a rank-deficient a) or QR (full rank needed).
bool least_squares(const char *name, int n, int p, const std::vector<double> &a, const std::vector<double> &y,
                   const std::vector<double> &w, bool svd, std::vector<double> &c, double &sse) {
  // Checked before any allocation. With fewer rows than columns neither solver applies, not even
  // the minimum-norm one.
  if (n < p) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "There must be at least as many data, %d, as coefficients, %d.", n, p);
    return false;
  }
  const size_t N = static_cast<size_t>(n), P = static_cast<size_t>(p);
  gsl_matrix *X = gsl_matrix_alloc(N, P);
  gsl_vector *Y = gsl_vector_alloc(N), *W = gsl_vector_alloc(N), *C = gsl_vector_alloc(P);
  gsl_matrix *cov = gsl_matrix_alloc(P, P);
  gsl_vector *tau = gsl_vector_alloc(P), *res = gsl_vector_alloc(N);
  gsl_multifit_linear_workspace *work = svd ? gsl_multifit_linear_alloc(N, P) : nullptr;
  // The allocations are tested together, so success and failure both reach the one cleanup at the
  // end. A null work is right when QR was chosen.
  bool ok = X && Y && W && C && cov && tau && res && (work || !svd);
  if (!ok) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d data and %d coefficients.",
           n, p);
  } else {
    for (size_t i = 0; i < N; ++i) {
      // GSL's weighted SVD solver takes the weights itself, while QR knows none, so there each row
      // and its datum are multiplied by sqrt(w). A weight of 4 doubles the row, and its squared
      // residual counts four times. Scaling in both cases would apply the weights twice under SVD.
      const double s = svd ? 1.0 : std::sqrt(w[i]);
      for (size_t j = 0; j < P; ++j) gsl_matrix_set(X, i, j, s * a[i * P + j]);
      gsl_vector_set(Y, i, s * y[i]);
      gsl_vector_set(W, i, w[i]);
    }
    if (svd) {
      // The solver stores the weighted sum of squared residuals straight into sse. It also demands
      // cov, which is not read afterwards.
      ok = gsl_multifit_wlinear(X, W, Y, C, cov, &sse, work) == GSL_SUCCESS;
    } else {
      ok = gsl_linalg_QR_decomp(X, tau) == GSL_SUCCESS;
      // After the decomposition the diagonal of X holds that of R, by which back-substitution
      // divides. A zero there means dependent columns, and the loop stops at the first one.
      for (size_t j = 0; ok && j < P; ++j) ok = gsl_matrix_get(X, j, j) != 0.0;
      ok = ok && gsl_linalg_QR_lssolve(X, tau, Y, C, res) == GSL_SUCCESS;
      // The residuals are those of the scaled system, so their squared norm is already the
      // weighted sum that the SVD path gives.
      if (ok) sse = gsl_blas_dnrm2(res) * gsl_blas_dnrm2(res);
    }
    if (!ok) report(Half::Math, FATAL, code::MATH_SINGULAR_MATRIX, name, "The least-squares problem is singular.");
    c.resize(P);
    for (size_t j = 0; ok && j < P; ++j) c[j] = gsl_vector_get(C, j);
  }
  // Runs after success and failure alike; the null tests cover whichever allocations did not
  // succeed.
  if (work) gsl_multifit_linear_free(work);
  for (gsl_vector *v : {Y, W, C, tau, res})
    if (v) gsl_vector_free(v);
  if (X) gsl_matrix_free(X);
  if (cov) gsl_matrix_free(cov);
  return ok;
}

// Gives the caller's own array when IMSL_RETURN_USER is present, otherwise a malloc block that the
// caller must release with free. For n = 0 it asks for one element, because malloc(0) may return
// null and would look like a lack of memory.
template <typename T>
T *result_buffer(const char *name, const Options &o, size_t n) {
  const Word *ru = o.find(IMSL_RETURN_USER);
  T *out = ru ? static_cast<T *>(ru->p) : static_cast<T *>(std::malloc(sizeof(T) * (n ? n : 1)));
  if (!out) report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %zu results.", n);
  return out;
}

// True means the error has been reported and the calling routine must give up; what names the
// user's function in the message.
bool not_finite(const char *name, const char *what, double v) {
  if (std::isfinite(v)) return false;
  report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The %s returned a value that is not finite.",
         what);
  return true;
}

// Fits f(x) by a sum of c_k fcn(k, x), with k counted from 1, plus a constant if IMSL_INTERCEPT is
// given. It fills one row of the design matrix per datum, solves in double precision and narrows
// the results to T. The caller's outputs are not written until the solution and the result buffer
// both exist.
template <typename T>
T *user_fcn_least_squares(const char *name, T (*fcn)(int, T), int nbasis, int ndata, const T *x, const T *f,
                          OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, lsq_table, sizeof lsq_table / sizeof lsq_table[0], options);
  if (!o.ok()) return nullptr;
  if (nbasis < 1 || ndata < 1) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The numbers of basis functions and of data must be positive; they are %d and %d.", nbasis, ndata);
    return nullptr;
  }
  std::vector<double> w;
  if (!weights_of<T>(name, o, ndata, w)) return nullptr;
  const bool icpt = o.find(IMSL_INTERCEPT) != nullptr;
  // The intercept is one more unknown, so it also raises the number of data needed: three basis
  // functions with an intercept need at least four data.
  const int p = nbasis + (icpt ? 1 : 0);
  std::vector<double> a, y(static_cast<size_t>(ndata)), c;
  try {
    a.resize(static_cast<size_t>(ndata) * static_cast<size_t>(p));
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the design matrix.");
    return nullptr;
  }
  for (int i = 0; i < ndata; ++i) {
    double *row = &a[static_cast<size_t>(i) * static_cast<size_t>(p)];
    // The constant's column comes first. Moving row past it lets the loop below store function k
    // at row[k - 1] with or without an intercept.
    if (icpt) *row++ = 1.0;
    for (int k = 1; k <= nbasis; ++k) {
      row[k - 1] = static_cast<double>(fcn(k, x[i]));
      // Stops at the first bad value, since a single NaN in the matrix would spread through the
      // decomposition into the coefficients.
      if (not_finite(name, "basis function", row[k - 1])) return nullptr;
    }
    y[static_cast<size_t>(i)] = static_cast<double>(f[i]);
  }
  double sse = 0;
  // SVD is fixed here, so linearly dependent basis functions still give an answer, the one of
  // smallest norm.
  if (!least_squares(name, ndata, p, a, y, w, true, c, sse)) return nullptr;
  T *out = result_buffer<T>(name, o, static_cast<size_t>(nbasis));
  if (!out) return nullptr;
  // The result array has nbasis elements even with an intercept; the constant, c[0], is skipped
  // here and goes to the address given with IMSL_INTERCEPT.
  for (int k = 0; k < nbasis; ++k) out[k] = static_cast<T>(c[static_cast<size_t>(k + (icpt ? 1 : 0))]);
  if (const Word *iw = o.find(IMSL_INTERCEPT)) *static_cast<T *>(iw->p) = static_cast<T>(c[0]);
  if (const Word *sw = o.find(IMSL_FIT_SSE)) *static_cast<T *>(sw->p) = static_cast<T>(sse);
  return out;
}

// Euclidean distance between two points of d consecutive coordinates each.
double distance(int d, const double *a, const double *b) {
  double s = 0;
  for (int k = 0; k < d; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(s);
}

// Finds coefficients c_j so that the sum of c_j phi(|x_i - z_j|) over the m centers z_j comes
// closest to f_i. Points and centers are stored one after another, dim coordinates each. The
// result is a single malloc block, released by one free, and radial_evaluate applies it to new
// points.
template <typename T>
Imsl_radial_fit<T> *radial_scattered_fit(const char *name, int dim, int n, const T *x, const T *f, int m,
                                         OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, radial_table, sizeof radial_table / sizeof radial_table[0], options);
  if (!o.ok()) return nullptr;
  if (dim < 1 || n < 1 || m < 1) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The dimension and the numbers of data and centers must be positive; they are %d, %d and %d.", dim, n, m);
    return nullptr;
  }
  const Word *cw = o.find(IMSL_CENTERS), *bw = o.find(IMSL_SUPPLY_BASIS), *rw = o.find(IMSL_CENTERS_RATIO);
  const Word *sw = o.find(IMSL_RANDOM_SEED), *dw = o.find(IMSL_SUPPLY_DELTA);
  if (!cw || !bw) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The centers (IMSL_CENTERS) and the radial function (IMSL_SUPPLY_BASIS) must be given.");
    return nullptr;
  }
  if (rw) {
    const double ratio = static_cast<double>(*static_cast<const T *>(rw->p));
    // The negated form refuses a NaN ratio as well.
    if (!(ratio >= 0 && ratio <= 1)) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "The ratio of grid centers must lie in [0, 1]; it is %g.", ratio);
      return nullptr;
    }
  }
  if (sw && sw->i < 0) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "The seed must not be negative; it is %ld.",
           sw->i);
    return nullptr;
  }
  std::vector<double> w;
  if (!weights_of<T>(name, o, n, w)) return nullptr;
  // The option carries the function under a general pointer type. It must really be a T (*)(T) of
  // the routine's own precision, because a call through any other type is undefined.
  auto phi = reinterpret_cast<T (*)(T)>(bw->f);
  const T *centers = static_cast<const T *>(cw->p);
  const size_t D = static_cast<size_t>(dim), N = static_cast<size_t>(n), M = static_cast<size_t>(m);
  std::vector<double> xd(N * D), zd(M * D), a, y(N), c;
  for (size_t i = 0; i < N * D; ++i) xd[i] = static_cast<double>(x[i]);
  for (size_t i = 0; i < M * D; ++i) zd[i] = static_cast<double>(centers[i]);
  try {
    a.resize(N * M);
  } catch (const std::bad_alloc &) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the design matrix.");
    return nullptr;
  }
  for (size_t i = 0; i < N; ++i) {
    y[i] = static_cast<double>(f[i]);
    for (size_t j = 0; j < M; ++j) {
      // The distance is computed in double and narrowed to T for the call, just as radial_evaluate
      // does, so fitting and evaluation hand phi the same argument for the same point.
      a[i * M + j] = static_cast<double>(phi(static_cast<T>(distance(dim, &xd[i * D], &zd[j * D]))));
      if (not_finite(name, "radial function", a[i * M + j])) return nullptr;
    }
  }
  double sse = 0;
  // The choice matters when centers coincide: two equal centers give two equal columns, which SVD
  // handles by sharing the coefficient between them, while QR needs independent columns.
  if (!least_squares(name, n, m, a, y, w, !o.find(IMSL_NO_SVD), c, sse)) return nullptr;
  // One block: the record, the centers, the coefficients.
  const size_t at_vals = (sizeof(Imsl_radial_fit<T>) + alignof(T) - 1) / alignof(T) * alignof(T);
  // at_vals is the record's size rounded up to a multiple of T's alignment: 44 bytes with
  // alignment 8 would give (44 + 7) / 8 * 8 = 48. Behind it come M * D center coordinates and M
  // coefficients, so two centers in three dimensions take 6 + 2 values.
  auto *base = static_cast<unsigned char *>(std::malloc(at_vals + sizeof(T) * (M * D + M)));
  if (!base) {
    report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for the fit.");
    return nullptr;
  }
  auto *r = reinterpret_cast<Imsl_radial_fit<T> *>(base);
  r->dimension = dim;
  r->num_centers = m;
  // radial_evaluate refuses a record in which this is not zero.
  r->extra_terms = 0;
  // Both arrays lie inside this same block and must not be freed on their own. A plain copy of the
  // record would still point into the old block.
  r->centers = reinterpret_cast<T *>(base + at_vals);
  r->coefficients = r->centers + M * D;
  // The function itself is not stored, just its address, so it must stay callable for as long as
  // the fit is evaluated.
  r->radial_function = phi;
  // Kept in the record for the caller, 1 by default. phi receives nothing but the distance, so a
  // function that needs delta has to get it another way.
  r->delta = dw ? *static_cast<const T *>(dw->p) : T(1);
  std::memcpy(r->centers, centers, sizeof(T) * M * D);
  for (size_t j = 0; j < M; ++j) r->coefficients[j] = static_cast<T>(c[j]);
  return r;
}

// Sums coefficient times radial function over the centers for each of the n points, in the
// coordinate layout used by the fit.
template <typename T>
T *radial_evaluate(const char *name, int n, const T *x, const Imsl_radial_fit<T> *fit, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, return_table, 1, options);
  if (!o.ok()) return nullptr;
  // Tested before the arrays are read, since the record comes from the caller. n = 0 is accepted
  // and evaluates nothing.
  if (!fit || fit->dimension < 1 || fit->num_centers < 1 || fit->extra_terms != 0 || !fit->radial_function || n < 0) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The fit must have a positive dimension and number of centers, no extra terms and a radial function.");
    return nullptr;
  }
  const int d = fit->dimension;
  const size_t M = static_cast<size_t>(fit->num_centers), D = static_cast<size_t>(d);
  std::vector<double> z(M * D), p(D);
  for (size_t i = 0; i < M * D; ++i) z[i] = static_cast<double>(fit->centers[i]);
  // The sums are gathered here and copied out at the end. An error on the way leaves the caller's
  // output untouched, and that output may even be the array x, which has been read completely by
  // then.
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    for (size_t k = 0; k < D; ++k) p[k] = static_cast<double>(x[i * D + k]);
    for (size_t j = 0; j < M; ++j) {
      const double r = static_cast<double>(fit->radial_function(static_cast<T>(distance(d, p.data(), &z[j * D]))));
      if (not_finite(name, "radial function", r)) return nullptr;
      v[i] += static_cast<double>(fit->coefficients[j]) * r;
    }
  }
  T *out = result_buffer<T>(name, o, static_cast<size_t>(n));
  if (!out) return nullptr;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) out[i] = static_cast<T>(v[i]);
  return out;
}

// ---- Delaunay triangulation ----

struct Tri {
  // Vertex indices in no fixed winding: delaunay builds triangles from edges sorted by index, so
  // they may run clockwise or counterclockwise.
  std::array<int, 3> v;
  double cx, cy, r2;  // circumcircle
};

// Fills the circle from the vertices, or returns false and leaves it unset when they lie on one
// line (d is four times the signed area). The winding does not matter, as its sign cancels in the
// divisions. For (0,0), (1,0), (0,1): d = 2, center (0.5, 0.5), r2 = 0.5.
bool circumcircle(const std::vector<double> &px, const std::vector<double> &py, Tri &t) {
  const double ax = px[static_cast<size_t>(t.v[0])], ay = py[static_cast<size_t>(t.v[0])];
  const double bx = px[static_cast<size_t>(t.v[1])], by = py[static_cast<size_t>(t.v[1])];
  const double cx = px[static_cast<size_t>(t.v[2])], cy = py[static_cast<size_t>(t.v[2])];
  const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  if (d == 0) return false;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  t.cx = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
  t.cy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
  t.r2 = (ax - t.cx) * (ax - t.cx) + (ay - t.cy) * (ay - t.cy);
  return true;
}

// The triangles (indices into the n points) of the Delaunay triangulation
// of points scaled into the unit square.
std::vector<std::array<int, 3>> delaunay(std::vector<double> px, std::vector<double> py) {
  // Indices below n are the data and n to n + 2 the helper corners appended next, which is why the
  // coordinates are taken by value.
  const int n = static_cast<int>(px.size());
  // A triangle holding every point far inside it.
  px.insert(px.end(), {-100.0, 100.0, 0.5});
  py.insert(py.end(), {-100.0, -100.0, 100.0});
  std::vector<Tri> tris(1);
  tris[0].v = {n, n + 1, n + 2};
  // The first point is tested against this circle, so it must be filled before the loop.
  circumcircle(px, py, tris[0]);
  // Inserts one point at a time: triangles whose circle holds the point are removed, and the hole
  // they leave is filled with triangles joining its border to the point.
  for (int p = 0; p < n; ++p) {
    const double x = px[static_cast<size_t>(p)], y = py[static_cast<size_t>(p)];
    std::map<std::pair<int, int>, int> edges;
    std::vector<Tri> keep;
    keep.reserve(tris.size() + 2);
    for (const Tri &t : tris) {
      const double dx = x - t.cx, dy = y - t.cy;
      // The small factor makes a point on the circle count as inside. With center (0.5, 0.5) and
      // r2 = 0.5, the corner (1, 1) has squared distance exactly 0.5, which a plain < would leave
      // out.
      if (dx * dx + dy * dy < t.r2 * (1 + 1e-12)) {
        for (int e = 0; e < 3; ++e) {
          int a = t.v[static_cast<size_t>(e)], b = t.v[static_cast<size_t>((e + 1) % 3)];
          // Neighbouring triangles may run along their common edge in opposite directions; putting
          // the smaller index first makes 7-3 and 3-7 the same key.
          ++edges[{std::min(a, b), std::max(a, b)}];
        }
      } else {
        keep.push_back(t);
      }
    }
    // An edge counted twice lies inside the hole and disappears; one counted once is its border.
    // Two removed triangles with a common edge have five different edges, four of them border, so
    // up to four new triangles arise.
    for (const auto &e : edges)
      if (e.second == 1) {
        Tri t;
        t.v = {e.first.first, e.first.second, p};
        // A border edge in line with the new point would give a flat triangle without a circle, so
        // it is passed over.
        if (circumcircle(px, py, t)) keep.push_back(t);
      }
    tris.swap(keep);
  }
  std::vector<std::array<int, 3>> out;
  // Triangles that touch a helper corner are not part of the result. If none remains, the caller
  // reports that the data lie on one line.
  for (const Tri &t : tris)
    if (t.v[0] < n && t.v[1] < n && t.v[2] < n) out.push_back(t.v);
  return out;
}

// Interpolates data given as x, y pairs on the grid of nx by ny points, with y varying fastest in
// the result. It triangulates the data, gives each triangle the plane through its three values and
// looks up the triangle for each grid point. Outside the hull the plane of the triangle at the
// nearest hull edge is continued.
template <typename T>
T *scattered_2d_interp(const char *name, int ndata, const T *xy, const T *fd, int nx, int ny, const T *xo,
                       const T *yo, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, return_table, 1, options);
  if (!o.ok()) return nullptr;
  // The insertion scans all current triangles for each point, so the work grows with the square of
  // ndata; at 20000 data that is already some hundred millions of circle tests.
  if (ndata < 3 || nx < 0 || ny < 0 || ndata > 20000) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "At least three and at most 20000 data are needed, and grid sizes not negative; there are %d data.",
           ndata);
    return nullptr;
  }
  const size_t N = static_cast<size_t>(ndata);
  std::vector<double> px(N), py(N), fv(N);
  double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
  for (size_t i = 0; i < N; ++i) {
    px[i] = static_cast<double>(xy[2 * i]);
    py[i] = static_cast<double>(xy[2 * i + 1]);
    fv[i] = static_cast<double>(fd[i]);
    // Must come before the sort below, whose comparison gives no valid order once a NaN is among
    // the points.
    if (!std::isfinite(px[i]) || !std::isfinite(py[i]) || !std::isfinite(fv[i])) {
      report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "Datum %zu is not finite.", i);
      return nullptr;
    }
    lo_x = std::min(lo_x, px[i]), hi_x = std::max(hi_x, px[i]);
    lo_y = std::min(lo_y, py[i]), hi_y = std::max(hi_y, py[i]);
  }
  {
    std::vector<size_t> idx(N);
    for (size_t i = 0; i < N; ++i) idx[i] = i;
    // Sorting by x and then y puts equal points next to each other, so comparing neighbours is
    // enough. Indices are sorted, not points, so the message can name the caller's own numbering.
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return px[a] < px[b] || (px[a] == px[b] && py[a] < py[b]); });
    for (size_t i = 1; i < N; ++i)
      if (px[idx[i]] == px[idx[i - 1]] && py[idx[i]] == py[idx[i - 1]]) {
        report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The data points %zu and %zu coincide.",
               std::min(idx[i], idx[i - 1]), std::max(idx[i], idx[i - 1]));
        return nullptr;
      }
  }
  // Triangulated after moving the points into the unit square by one
  // shift and one scale for both axes, which keeps the Delaunay
  // triangulation the same.
  const double scale = std::max(hi_x - lo_x, hi_y - lo_y);
  // The scaled copies serve the triangulation alone; planes and searches use the original
  // coordinates. The scale is not zero, as at least three different points are left. With x from 0
  // to 10 and y from 0 to 4 it is 10, and y reaches just 0.4.
  std::vector<double> sx(N), sy(N);
  for (size_t i = 0; i < N; ++i) {
    sx[i] = (px[i] - lo_x) / scale;
    sy[i] = (py[i] - lo_y) / scale;
  }
  const std::vector<std::array<int, 3>> tris = delaunay(sx, sy);
  if (tris.empty()) {
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name, "The data points all lie on one line.");
    return nullptr;
  }
  // The plane of each triangle (f = a + b x + c y) and the hull's edges.
  std::vector<std::array<double, 3>> plane(tris.size());
  // Per edge, the number of triangles using it and the last of them. For an edge used once, which
  // is a hull edge, that is the triangle it belongs to.
  std::map<std::pair<int, int>, std::pair<int, size_t>> edge_use;
  for (size_t t = 0; t < tris.size(); ++t) {
    const auto &v = tris[t];
    const size_t i = static_cast<size_t>(v[0]), j = static_cast<size_t>(v[1]), k = static_cast<size_t>(v[2]);
    const double x1 = px[j] - px[i], y1 = py[j] - py[i], f1 = fv[j] - fv[i];
    const double x2 = px[k] - px[i], y2 = py[k] - py[i], f2 = fv[k] - fv[i];
    // Cramer's rule on the differences from the first vertex. Values 1, 3, 4 at (0,0), (1,0),
    // (0,1) give det = 1, b = 2, c = 3, hence the plane 1 + 2 x + 3 y.
    const double det = x1 * y2 - x2 * y1;
    const double b = (f1 * y2 - f2 * y1) / det, c = (x1 * f2 - x2 * f1) / det;
    plane[t] = {fv[i] - b * px[i] - c * py[i], b, c};
    for (int e = 0; e < 3; ++e) {
      const int a = v[static_cast<size_t>(e)], bb = v[static_cast<size_t>((e + 1) % 3)];
      auto &u = edge_use[{std::min(a, bb), std::max(a, bb)}];
      ++u.first;
      u.second = t;
    }
  }
  std::vector<std::pair<std::pair<int, int>, size_t>> hull;
  for (const auto &e : edge_use)
    if (e.second.first == 1) hull.push_back({e.first, e.second.second});
  // The point lies inside when the three cross products have the same sign, whichever it is, since
  // the winding varies. The tolerance carries scale squared because the products are areas; it
  // lets points on a common edge match despite rounding.
  auto inside = [&](size_t t, double x, double y) {
    const auto &v = tris[t];
    double s[3];
    for (int e = 0; e < 3; ++e) {
      const size_t a = static_cast<size_t>(v[static_cast<size_t>(e)]), b = static_cast<size_t>(v[static_cast<size_t>((e + 1) % 3)]);
      s[e] = (px[b] - px[a]) * (y - py[a]) - (py[b] - py[a]) * (x - px[a]);
    }
    const double tol = -1e-12 * scale * scale;
    return (s[0] >= tol && s[1] >= tol && s[2] >= tol) || (s[0] <= -tol && s[1] <= -tol && s[2] <= -tol);
  };
  // Triangles by cells of a grid over the data, so a point meets only the
  // triangles whose boxes cover its cell.
  const size_t nc = static_cast<size_t>(std::max(1.0, std::sqrt(static_cast<double>(tris.size()))));
  std::vector<std::vector<size_t>> cells(nc * nc);
  // The clamp is needed at the upper end: with nc = 10, lo = 0 and span = 5, v = 2.6 falls in cell
  // 5, but v = 5 gives 10 and is brought back to 9.
  auto cell_of = [&](double v, double lo, double span) {
    const double c = std::floor((v - lo) / span * static_cast<double>(nc));
    return static_cast<size_t>(std::min(static_cast<double>(nc - 1), std::max(0.0, c)));
  };
  const double span_x = std::max(hi_x - lo_x, 1e-300), span_y = std::max(hi_y - lo_y, 1e-300);
  for (size_t t = 0; t < tris.size(); ++t) {
    // A triangle is listed in all cells its bounding box touches. Listing and lookup must use the
    // same cell_of: as it never decreases with v, a point within the box lands in one of those
    // cells.
    double bx0 = HUGE_VAL, bx1 = -HUGE_VAL, by0 = HUGE_VAL, by1 = -HUGE_VAL;
    for (int e = 0; e < 3; ++e) {
      const size_t v = static_cast<size_t>(tris[t][static_cast<size_t>(e)]);
      bx0 = std::min(bx0, px[v]), bx1 = std::max(bx1, px[v]);
      by0 = std::min(by0, py[v]), by1 = std::max(by1, py[v]);
    }
    for (size_t cx = cell_of(bx0, lo_x, span_x); cx <= cell_of(bx1, lo_x, span_x); ++cx)
      for (size_t cy = cell_of(by0, lo_y, span_y); cy <= cell_of(by1, lo_y, span_y); ++cy) cells[cx * nc + cy].push_back(t);
  }
  T *out = result_buffer<T>(name, o, static_cast<size_t>(nx) * static_cast<size_t>(ny));
  if (!out) return nullptr;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const double x = static_cast<double>(xo[i]), y = static_cast<double>(yo[j]);
      // The number of triangles, not a valid index, stands for "none found yet".
      size_t found = tris.size();
      if (x >= lo_x && x <= hi_x && y >= lo_y && y <= hi_y)
        for (size_t t : cells[cell_of(x, lo_x, span_x) * nc + cell_of(y, lo_y, span_y)])
          if (inside(t, x, y)) {
            found = t;
            // The first match is enough, because two triangles that share an edge have equal plane
            // values along it up to rounding.
            break;
          }
      // Reached for points outside the hull; the nearest hull edge, by squared distance, decides
      // whose plane is used.
      if (found == tris.size()) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto &h : hull) {
          const size_t a = static_cast<size_t>(h.first.first), b = static_cast<size_t>(h.first.second);
          const double ex = px[b] - px[a], ey = py[b] - py[a];
          // The position of the foot of the perpendicular along the edge, then limited to its ends
          // so that the distance is to the segment and not to the line. For the edge (0,0)-(4,0)
          // and the point (6,3), u = 24 / 16 = 1.5 becomes 1 and d = 4 + 9 = 13.
          double u = ((x - px[a]) * ex + (y - py[a]) * ey) / (ex * ex + ey * ey);
          u = std::min(1.0, std::max(0.0, u));
          const double dx = x - px[a] - u * ex, dy = y - py[a] - u * ey, d = dx * dx + dy * dy;
          if (d < best) best = d, found = h.second;
        }
      }
      const auto &pl = plane[found];
      // The plane is taken at the point itself, not at the nearest hull point, so values go on
      // linearly outside: 1 + 2 x + 3 y gives 5 at (2, 0), although the triangle ends at x = 1
      // with 3.
      out[static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j)] =
          static_cast<T>(pl[0] + pl[1] * x + pl[2] * y);
    }
  return out;
}

}  // namespace
}  // namespace imslx

using namespace imslx;

// The float and double entry points share one template that computes in double; float affects just
// the inputs, the user's functions and the stored results. The string is the name shown in error
// messages.
float *imsl_f_user_fcn_least_squares(float (*fcn)(int, float), int nbasis, int ndata, const float *x, const float *f,
                                     OptionList options) {
  return user_fcn_least_squares("imsl_f_user_fcn_least_squares", fcn, nbasis, ndata, x, f, options);
}
double *imsl_d_user_fcn_least_squares(double (*fcn)(int, double), int nbasis, int ndata, const double *x,
                                      const double *f, OptionList options) {
  return user_fcn_least_squares("imsl_d_user_fcn_least_squares", fcn, nbasis, ndata, x, f, options);
}
// The record returned belongs to the caller and holds float values, so it goes with the float
// evaluation routine.
Imsl_f_radial *imsl_f_radial_scattered_fit(int dim, int n, const float *x, const float *f, int m, OptionList options) {
  return radial_scattered_fit("imsl_f_radial_scattered_fit", dim, n, x, f, m, options);
}
Imsl_d_radial *imsl_d_radial_scattered_fit(int dim, int n, const double *x, const double *f, int m,
                                           OptionList options) {
  return radial_scattered_fit("imsl_d_radial_scattered_fit", dim, n, x, f, m, options);
}
float *imsl_f_radial_evaluate(int n, const float *x, const Imsl_f_radial *fit, OptionList options) {
  return radial_evaluate("imsl_f_radial_evaluate", n, x, fit, options);
}
double *imsl_d_radial_evaluate(int n, const double *x, const Imsl_d_radial *fit, OptionList options) {
  return radial_evaluate("imsl_d_radial_evaluate", n, x, fit, options);
}
// Pairs in xy are x then y per datum, while the grid coordinates xo and yo are separate arrays of
// nx and ny elements.
float *imsl_f_scattered_2d_interp(int ndata, const float *xy, const float *f, int nx, int ny, const float *xo,
                                  const float *yo, OptionList options) {
  return scattered_2d_interp("imsl_f_scattered_2d_interp", ndata, xy, f, nx, ny, xo, yo, options);
}
double *imsl_d_scattered_2d_interp(int ndata, const double *xy, const double *f, int nx, int ny, const double *xo,
                                   const double *yo, OptionList options) {
  return scattered_2d_interp("imsl_d_scattered_2d_interp", ndata, xy, f, nx, ny, xo, yo, options);
}
