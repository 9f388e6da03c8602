// One step of the integrator: predictor and corrector on the Nordsieck
// history, the local error test, retries, the choice of the next order and
// step size, the switch between the Adams and BDF families, the iteration
// matrix P = I - h*coef[1]*J, its LU factorisation and solves, and the method
// coefficients.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "la_glue.h"
#include "lsode.h"

extern "C" {
la_int idamax_(const la_int *n, const double *x, const la_int *incx);
void dscal_(const la_int *n, const double *a, double *x, const la_int *incx);
}

namespace kwo_lapack::ode {
namespace {

// The largest |h|*L the Adams method of each order (1..12) tolerates.
const double stab_limit[13] = {0, 0.5, 0.575, 0.55, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1, 0.075, 0.05, 0.025};

const la_int one = 1;

// Answers a 1-based position within x, so callers add the offset of the first element scanned to
// get a row number.
la_int idamax(la_int n, const double *x) { return idamax_(&n, x, &one); }
void dscal(la_int n, double a, double *x) {
  if (n > 0) dscal_(&n, &a, x, &one);
}
// Zero lengths do occur: back substitution reaches k = 1 with k - 1 = 0 entries left, and a band
// with ml = 0 has no multipliers.
void daxpy(la_int n, double a, const double *x, double *y) {
  if (n > 0) daxpy_(&n, &a, x, &one, y, &one);
}

// Gaussian elimination with partial pivoting, column oriented; a is n x n
// column-major (1-based element (i, j) at a[(j-1)*n + i-1]). Answers 0 or the
// index of a zero pivot.
ode_int dense_lu_factor(double *a, ode_int n, ode_int *pivots) {
  auto A = [&](ode_int i, ode_int j) -> double & { return a[(j - 1) * n + (i - 1)]; };
  ode_int info = 0;
  for (ode_int k = 1; k <= n - 1; k++) {
    const ode_int l = idamax(n - k + 1, &A(k, k)) + k - 1;
    pivots[k - 1] = l;
    // A zero pivot skips this elimination step but not the rest, so info ends up as the last zero
    // pivot found. The factors must then not be used, since the solve divides by every diagonal
    // element.
    if (A(l, k) == 0) {
      info = k;
      continue;
    }
    if (l != k) std::swap(A(l, k), A(k, k));
    // Multipliers are stored negated so that each update is a plain addition: a column (4, 2)
    // stores -0.5, and row 2 then gains -0.5 times row 1.
    dscal(n - k, -1.0 / A(k, k), &A(k + 1, k));
    for (ode_int j = k + 1; j <= n; j++) {
      // The row swap is done column by column along with the update. Multipliers of earlier
      // columns are not swapped, so the solve has to interleave its swaps with the eliminations in
      // the same order.
      const double t = A(l, j);
      if (l != k) {
        A(l, j) = A(k, j);
        A(k, j) = t;
      }
      daxpy(n - k, t, &A(k + 1, k), &A(k + 1, j));
    }
  }
  pivots[n - 1] = n;
  if (A(n, n) == 0) info = n;
  return info;
}

// Replaces b with the solution: first the recorded swaps and negated multipliers, in factorisation
// order, then back substitution by columns. Needs pivots and a from a factorisation that answered
// 0.
void dense_lu_solve(const double *a, ode_int n, const ode_int *pivots, double *b) {
  auto A = [&](ode_int i, ode_int j) { return &a[(j - 1) * n + (i - 1)]; };
  for (ode_int k = 1; k <= n - 1; k++) {
    const ode_int l = pivots[k - 1];
    const double t = b[l - 1];
    if (l != k) {
      b[l - 1] = b[k - 1];
      b[k - 1] = t;
    }
    daxpy(n - k, t, A(k + 1, k), &b[k]);
  }
  for (ode_int k = n; k >= 1; k--) {
    b[k - 1] /= *A(k, k);
    daxpy(k - 1, -b[k - 1], A(1, k), b);
  }
}

// The same on band storage: lda = 2*ml + mu + 1 rows, the diagonal in row
// ml + mu + 1, the first ml rows receiving the fill-in.
ode_int band_lu_factor(double *abd, ode_int lda, ode_int n, ode_int ml, ode_int mu, ode_int *pivots) {
  auto A = [&](ode_int i, ode_int j) -> double & { return abd[(j - 1) * lda + (i - 1)]; };
  const ode_int m = ml + mu + 1;
  ode_int info = 0;
  // Clears the fill-in cells of the columns the first elimination step can reach. With ml = 2, mu
  // = 1 and n >= 4, m is 4 and only storage row 2 of column 3 is cleared, which is matrix element
  // (1, 3).
  const ode_int j0 = mu + 2, j1 = std::min(n, m) - 1;
  for (ode_int jz = j0; jz <= j1; jz++)
    for (ode_int i = m + 1 - jz; i <= ml; i++) A(i, jz) = 0;
  ode_int jz = j1, ju = 0;
  for (ode_int k = 1; k <= n - 1; k++) {
    // Each step can spill into one more column, which is cleared just before that happens.
    jz++;
    if (jz <= n)
      for (ode_int i = 1; i <= ml; i++) A(i, jz) = 0;
    const ode_int lm = std::min(ml, n - k);
    ode_int l = idamax(lm + 1, &A(m, k)) + m - 1;
    // l is a row of the band storage; the pivot list holds matrix rows, which is what the solve
    // indexes b with.
    pivots[k - 1] = l + k - m;
    if (A(l, k) == 0) {
      info = k;
      continue;
    }
    if (l != m) std::swap(A(l, k), A(m, k));
    dscal(lm, -1.0 / A(m, k), &A(m + 1, k));
    // ju is the last column any pivot row so far reaches. It must not shrink, because an earlier
    // swap may have left fill-in out there that later steps still have to update.
    ju = std::min(std::max(ju, mu + pivots[k - 1]), n);
    ode_int mm = m;
    for (ode_int j = k + 1; j <= ju; j++) {
      // Moving one column right along the same matrix row moves one row up in band storage, so
      // both row indices drop together.
      l--;
      mm--;
      const double t = A(l, j);
      if (l != mm) {
        A(l, j) = A(mm, j);
        A(mm, j) = t;
      }
      daxpy(lm, t, &A(m + 1, k), &A(mm + 1, j));
    }
  }
  pivots[n - 1] = n;
  if (A(m, n) == 0) info = n;
  return info;
}

void band_lu_solve(const double *abd, ode_int lda, ode_int n, ode_int ml, ode_int mu, const ode_int *pivots,
                   double *b) {
  auto A = [&](ode_int i, ode_int j) { return &abd[(j - 1) * lda + (i - 1)]; };
  const ode_int m = mu + ml + 1;
  if (ml != 0) {
    for (ode_int k = 1; k <= n - 1; k++) {
      const ode_int lm = std::min(ml, n - k);
      const ode_int l = pivots[k - 1];
      const double t = b[l - 1];
      if (l != k) {
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
      daxpy(lm, t, A(m + 1, k), &b[k]);
    }
  }
  for (ode_int k = n; k >= 1; k--) {
    b[k - 1] /= *A(m, k);
    // Row swaps widen the upper triangle to ml + mu superdiagonals, hence m rather than mu here.
    // With m = 4 and k = 6, lm = 3, and storage rows 1 to 3 update elements 3 to 5 of b.
    const ode_int lm = std::min(k, m) - 1, la = m - lm, lb = k - lm;
    daxpy(lm, -b[k - 1], A(la, k), &b[lb - 1]);
  }
}

}  // namespace

// A NaN element makes the norm NaN: a derivative that turns NaN then fails
// the corrector's tests instead of passing them as a zero correction.
double ode_max_norm(ode_int n, const double *v, const double *w) {
  double vm = 0;
  for (ode_int i = 0; i < n; i++) {
    const double e = std::fabs(v[i]) * w[i];
    if (!(e <= vm)) vm = e;
  }
  return vm;
}

// Fills coef_table and test_table for every order of one family, overwriting whatever family was
// there. The tables must therefore match method before coefficients are taken from them.
void Lsodar::ode_coefficients(ode_int meth) {
  auto CT = [&](int i, int q) -> double & { return coef_table[q - 1][i - 1]; };
  auto TT = [&](int i, int q) -> double & { return test_table[q - 1][i - 1]; };
  double poly[13] = {};
  if (meth == 1) {
    CT(1, 1) = 1;
    CT(2, 1) = 1;
    TT(1, 1) = 0;
    TT(2, 1) = 2;
    TT(1, 2) = 1;
    TT(3, 12) = 0;
    poly[0] = 1;
    double fact_inv = 1;
    for (int nq = 2; nq <= 12; nq++) {
      const double fact_inv_prev = fact_inv;
      fact_inv /= nq;
      const double nqm1 = nq - 1;
      poly[nq - 1] = 0;
      // Multiplies the polynomial by (x + nq - 1), going downwards so that poly[i - 2] is still
      // the old value. At nq = 3, {1, 1} becomes {2, 3, 1}, that is (x + 1)(x + 2).
      for (int i = nq; i >= 2; i--) poly[i - 1] = poly[i - 2] + nqm1 * poly[i - 1];
      poly[0] = nqm1 * poly[0];
      // Integrates p(x) and, with the sign reversed, x*p(x) from -1 to 0. For nq = 2 these are 1/2
      // and 1/6, giving coefficients 0.5, 1, 0.5 and a test constant of 12.
      double int_p = poly[0], int_xp = poly[0] / 2, sign = 1;
      for (int i = 2; i <= nq; i++) {
        sign = -sign;
        int_p += sign * poly[i - 1] / i;
        int_xp += sign * poly[i - 1] / (i + 1);
      }
      CT(1, nq) = int_p * fact_inv_prev;
      CT(2, nq) = 1;
      for (int i = 2; i <= nq; i++) CT(i + 1, nq) = fact_inv_prev * poly[i - 1] / i;
      const double inv_gamma = 1 / (fact_inv * int_xp);
      TT(2, nq) = inv_gamma;
      // Each order also supplies the constants its neighbours use to judge a move to it; order 12
      // has no higher neighbour to write to.
      if (nq < 12) TT(1, nq + 1) = inv_gamma * fact_inv / (nq + 1);
      TT(3, nq - 1) = inv_gamma;
    }
    return;
  }
  poly[0] = 1;
  double fact_inv_prev = 1;
  for (int nq = 1; nq <= 5; nq++) {
    poly[nq] = 0;
    // The same downward product, now by (x + nq), then scaled so that the second coefficient is 1.
    // Order 2 gives {2, 3, 1} and so 2/3, 1, 1/3, with a test constant of 3 / (2/3) = 4.5.
    for (int i = nq + 1; i >= 2; i--) poly[i - 1] = poly[i - 2] + nq * poly[i - 1];
    poly[0] = nq * poly[0];
    for (int i = 1; i <= nq + 1; i++) CT(i, nq) = poly[i - 1] / poly[1];
    CT(2, nq) = 1;
    TT(1, nq) = fact_inv_prev;
    TT(2, nq) = (nq + 1) / CT(1, nq);
    TT(3, nq) = (nq + 2) / CT(1, nq);
    fact_inv_prev /= nq;
  }
}

// Builds P in place, records the norm of J and factors P. The difference quotients need saved_f to
// hold f(tcur, y) for the y passed in; f_work is overwritten. A zero pivot is reported through
// matrix_error, which the step treats as a convergence failure.
void Lsodar::ode_iteration_matrix(double *y, double *f_work) {
  matrix_evals++;
  matrix_error = 0;
  matrix_current = 1;
  const double h_coef = h * coef0_prev;
  double *wm = &RW(at_matrix);
  double *p = wm + 2;
  const double *w = &RW(at_weights), *saved_f = &RW(at_saved_f);
  ode_int *pivots = &IW(20 + at_pivots);
  const ode_int band_width = ml + mu + 1, band_rows = band_width + ml;
  // The increments of difference quotients.
  auto floor_increment = [&]() {
    const double f_norm = ode_max_norm(n, saved_f, w);
    double r0 = 1000 * std::fabs(h) * unit_roundoff * static_cast<double>(n) * f_norm;
    // With h or f zero the floor would vanish, and a zero y[j] would then give a zero increment
    // and a division by zero.
    return r0 == 0 ? 1.0 : r0;
  };
  const double sqrt_round = wm[0];
  if (iteration == 1 || iteration == 2) {
    if (iteration == 1) {
      std::fill(p, p + n * n, 0.0);
      fn_.jac(fn_.ctx, n, tcur, y, 0, 0, p, n);
      for (ode_int i = 0; i < n * n; i++) p[i] *= -h_coef;
    } else {
      const double r0 = floor_increment();
      for (ode_int j = 0; j < n; j++) {
        const double yj = y[j];
        const double r = std::max(sqrt_round * std::fabs(yj), r0 / w[j]);
        y[j] = yj + r;
        const double fac = -h_coef / r;
        f(tcur, y, f_work);
        for (ode_int i = 0; i < n; i++) p[j * n + i] = (f_work[i] - saved_f[i]) * fac;
        // Restored from the saved value, not by subtracting r, which could leave a rounding error
        // behind.
        y[j] = yj;
      }
      f_evals += n;
    }
    double an = 0;
    for (ode_int i = 0; i < n; i++) {
      double sum = 0;
      for (ode_int j = 0; j < n; j++) sum += std::fabs(p[j * n + i]) / w[j];
      an = std::max(an, sum * w[i]);
    }
    // Taken before 1 is added to the diagonal, so that dividing out h_coef leaves a weighted norm
    // of J itself. The switch from BDF to Adams uses it to bound the Adams step.
    matrix_norm = an / std::fabs(h_coef);
    for (ode_int i = 0; i < n; i++) p[i * n + i] += 1;
    if (dense_lu_factor(p, n, pivots) != 0) matrix_error = 1;
    return;
  }
  // Band storage: element (i, j) of P at row ml + mu + 1 + i - j of column j.
  auto B = [&](ode_int i, ode_int j) -> double & { return p[(j - 1) * band_rows + (ml + mu + i - j)]; };
  std::fill(p, p + band_rows * n, 0.0);
  if (iteration == 4) {
    // The callback writes past the first ml rows, which stay free for fill-in; its diagonal lands
    // in row ml + mu + 1 as the factorisation expects.
    fn_.jac(fn_.ctx, n, tcur, y, ml, mu, p + ml, band_rows);
    for (ode_int i = 0; i < band_rows * n; i++) p[i] *= -h_coef;
  } else {
    const double r0 = floor_increment();
    const double *y_hist = column(1);
    // Columns band_width apart share no rows, so one call of f serves them all. With n = 10 and ml
    // = mu = 1, three calls do: columns 1, 4, 7, 10, then 2, 5, 8, then 3, 6, 9.
    const ode_int groups = std::min(band_width, n);
    for (ode_int j = 1; j <= groups; j++) {
      for (ode_int i = j; i <= n; i += band_width) {
        const double yi = y[i - 1];
        y[i - 1] = yi + std::max(sqrt_round * std::fabs(yi), r0 / w[i - 1]);
      }
      f(tcur, y, f_work);
      for (ode_int jj = j; jj <= n; jj += band_width) {
        // y is restored from the predicted history, so y must equal column 1 on entry, as the
        // corrector start arranges. The increment is then recomputed from the same value that was
        // perturbed.
        y[jj - 1] = y_hist[jj - 1];
        const double yjj = y[jj - 1];
        const double r = std::max(sqrt_round * std::fabs(yjj), r0 / w[jj - 1]);
        const double fac = -h_coef / r;
        const ode_int i1 = std::max(jj - mu, ode_int(1)), i2 = std::min(jj + ml, n);
        for (ode_int i = i1; i <= i2; i++) B(i, jj) = (f_work[i - 1] - saved_f[i - 1]) * fac;
      }
    }
    f_evals += groups;
  }
  double an = 0;
  for (ode_int i = 1; i <= n; i++) {
    double sum = 0;
    for (ode_int j = std::max(i - ml, ode_int(1)); j <= std::min(i + mu, n); j++) sum += std::fabs(B(i, j)) / w[j - 1];
    an = std::max(an, sum * w[i - 1]);
  }
  matrix_norm = an / std::fabs(h_coef);
  for (ode_int i = 1; i <= n; i++) B(i, i) += 1;
  if (band_lu_factor(p, band_rows, n, ml, mu, pivots) != 0) matrix_error = 1;
}

// Overwrites x with the solution. iteration must still be what it was when the matrix was
// factored, since it selects the storage layout.
void Lsodar::ode_linear_solve(double *x) {
  solve_error = 0;
  const double *p = &RW(at_matrix) + 2;
  const ode_int *pivots = &IW(20 + at_pivots);
  if (iteration == 1 || iteration == 2)
    dense_lu_solve(p, n, pivots, x);
  else
    band_lu_solve(p, 2 * ml + mu + 1, n, ml, mu, pivots, x);
}

// The step follows the published algorithm's control flow, whose paths meet
// at several points (a new order's coefficients, a rescaled history, the
// prediction); the labels name those points.
void Lsodar::ode_step(double *y) {
  auto CT = [&](ode_int i, ode_int q) { return coef_table[q - 1][i - 1]; };
  auto TT = [&](ode_int i, ode_int q) { return test_table[q - 1][i - 1]; };
  const ode_int nyh = history_rows;
  double *yh = &RW(at_history);
  double *w = &RW(at_weights), *savf = &RW(at_saved_f), *acor = &RW(at_correction);
  auto norm = [&](const double *v) { return ode_max_norm(n, v, w); };
  // Pascal-triangle product of the history (sign +1 predicts, -1 undoes).
  auto pascal = [&](double sign) {
    // For order 2, columns (a, b, c) become (a + b + c, b + 2c, c). The same passes with sign -1
    // take them back, up to rounding, which is how a failed step is undone.
    const ode_int total = order * nyh;
    for (ode_int k = 1; k <= order; k++)
      for (ode_int i = (order - k) * nyh; i < total; i++) yh[i] += sign * yh[i + nyh];
  };
  auto gain = [](double err, double exponent, double bias) {
    // The step ratio that would bring the error to about 1, shrunk by bias. An error of 0.125 with
    // exponent 1/3 and bias 1.2 gives about 1.67; the small term keeps a zero error finite.
    return 1 / (bias * std::pow(err, exponent) + bias * 1e-6);
  };

  const double t_entry = tcur;
  ode_int conv_fails = 0, m = 0, newq = 0;
  // retry says why the history is rescaled: 0 after a success, which ends the step; 1 after a
  // corrector failure, 2 after a failed error test, 3 for a new h, all of which go on to predict.
  // follow_up says where coefficient setup continues: 1 the h check, 2 the rescaling, 3 the
  // prediction.
  int retry = 0, follow_up = 0;
  double rh = 0, dsm = 0, del = 0, delp = 0, hist_norm = 0, rate = 0, pdh = 0, rhup = 0, rhsm = 0, rhdn = 0;
  matrix_error = solve_error = 0;
  matrix_current = 0;
  conv_fail_kind = 0;
  step_result = 0;

  if (start_mode > 0) goto predict;
  if (start_mode == -1) goto parameters_changed;
  if (start_mode == -2) goto h_changed;
  max_columns = max_order + 1;
  order = 1;
  columns = 2;
  steps_to_change = 2;
  rh_max = 10000;
  matrix_h_ratio = 0;
  coef0_prev = 1;
  conv_rate = 0.7;
  h_prev = h;
  nst_at_matrix = 0;
  refresh_matrix = iteration;
  switch_countdown = 20;
  stability_limited = 0;
  lipschitz_est = lipschitz_last = 0;
  switch_ratio = 5;
  // BDF first, Adams second: both calls fill the same tables, and the setup below must find the
  // Adams ones. The BDF error constants are kept aside for the switch tests.
  ode_coefficients(2);
  for (int i = 1; i <= 5; i++) bdf_err_const[i - 1] = TT(2, i) * CT(i + 1, i);
  ode_coefficients(1);
  for (int i = 1; i <= 12; i++) adams_err_const[i - 1] = TT(2, i) * CT(i + 1, i);
  follow_up = 3;
  goto coefficient_setup;

parameters_changed:
  refresh_matrix = iteration;
  max_columns = max_order + 1;
  // The correction saved when the count reached 1 lies in column(max_columns), which may just have
  // moved. Going back to 2 makes the next success save it again.
  if (steps_to_change == 1) steps_to_change = 2;
  if (method == method_used) goto h_changed;
  ode_coefficients(method);
  steps_to_change = columns;
  follow_up = 1;

coefficient_setup:
  for (ode_int i = 1; i <= columns; i++) coef[i] = CT(i, order);
  order_rows = order * nyh;
  // Tracks h*coef[1] relative to its value when P was last built; too far from 1 and the
  // prediction asks for a new matrix.
  matrix_h_ratio = matrix_h_ratio * coef[1] / coef0_prev;
  coef0_prev = coef[1];
  conv_coef = 0.5 / static_cast<double>(order + 2);
  if (follow_up == 2) goto rescale_bounded;
  if (follow_up == 3) goto predict;

h_changed:
  if (h == h_prev) goto predict;
  rh = h / h_prev;
  // The history is still scaled for h_prev, so h goes back to it and the rescaling applies the
  // ratio to both together.
  h = h_prev;
  retry = 3;
  goto rescale;

rescale_bounded:
  rh = std::max(rh, hmin / std::fabs(h));
rescale:
  rh = std::min(rh, rh_max);
  // Caps |h| at 1/hmax_inv: with h = 1, hmax_inv = 0.5 and rh = 4, rh becomes 2. A zero hmax_inv
  // sets no cap.
  rh = rh / std::max(1.0, std::fabs(h) * hmax_inv * rh);
  if (method == 1) {
    stability_limited = 0;
    pdh = std::max(std::fabs(h) * lipschitz_last, 0.000001);
    // Order 4 tolerates 0.45, so with pdh = 0.3 a requested rh of 2 is cut to 1.5. The flag later
    // lets the switch test pick BDF when it has no usable error estimate.
    if (rh * pdh * 1.00001 >= stab_limit[order]) {
      rh = stab_limit[order] / pdh;
      stability_limited = 1;
    }
  }
  {
    double r = 1;
    for (ode_int j = 2; j <= columns; j++) {
      // Column j carries the factor h^(j-1), so halving h scales column 2 by 0.5 and column 3 by
      // 0.25.
      r *= rh;
      double *c = column(j);
      for (ode_int i = 0; i < n; i++) c[i] *= r;
    }
  }
  h *= rh;
  matrix_h_ratio *= rh;
  steps_to_change = columns;
  if (retry == 0) {
    rh_max = 10;
    goto finish_success;
  }

predict:
  // iteration is 0 for functional iteration, so these requests then build no matrix.
  if (std::fabs(matrix_h_ratio - 1) > rc_change_max) refresh_matrix = iteration;
  if (nst >= nst_at_matrix + matrix_age_max) refresh_matrix = iteration;
  tcur += h;
  pascal(1);
  hist_norm = norm(column(1));

corrector_start:
  m = 0;
  rate = 0;
  del = 0;
  std::memcpy(y, column(1), sizeof(double) * n);
  f(tcur, y, savf);
  f_evals++;
  if (refresh_matrix > 0) {
    // acor serves as scratch space here, which is why it is cleared only afterwards.
    ode_iteration_matrix(y, acor);
    refresh_matrix = 0;
    matrix_h_ratio = 1;
    nst_at_matrix = nst;
    conv_rate = 0.7;
    if (matrix_error != 0) goto conv_fail_second;
  }
  std::fill(acor, acor + n, 0.0);

corrector_iteration: {
  const double *c1 = column(1), *c2 = column(2);
  if (iteration == 0) {
    // savf becomes the whole new correction and y briefly holds its change from the previous one,
    // whose norm is the convergence measure.
    for (ode_int i = 0; i < n; i++) savf[i] = h * savf[i] - c2[i];
    for (ode_int i = 0; i < n; i++) y[i] = savf[i] - acor[i];
    del = norm(y);
    for (ode_int i = 0; i < n; i++) {
      y[i] = c1[i] + coef[1] * savf[i];
      acor[i] = savf[i];
    }
  } else {
    // y is the residual; the solve turns it into an increment to acor.
    for (ode_int i = 0; i < n; i++) y[i] = h * savf[i] - (c2[i] + acor[i]);
    ode_linear_solve(y);
    del = norm(y);
    for (ode_int i = 0; i < n; i++) {
      acor[i] += y[i];
      y[i] = c1[i] + coef[1] * acor[i];
    }
  }
}
  if (del <= 100 * hist_norm * unit_roundoff) goto error_test;
  // Adams has no convergence rate after its first pass, so it iterates again unless the change was
  // already at roundoff level. BDF may accept the first pass using the stored conv_rate.
  if (m != 0 || method != 1) {
    if (m != 0) {
      double rm = 1024;
      if (del <= 1024 * delp) rm = del / delp;
      rate = std::max(rate, rm);
      conv_rate = std::max(0.2 * conv_rate, rm);
    }
    const double dcon = del * std::min(1.0, 1.5 * conv_rate) / (TT(2, order) * conv_coef);
    if (dcon <= 1) {
      lipschitz_est = std::max(lipschitz_est, rate / std::fabs(h * coef[1]));
      if (lipschitz_est != 0) lipschitz_last = lipschitz_est;
      goto error_test;
    }
  }
  m++;
  if (m == max_corrections) goto conv_fail_first;
  if (m >= 2 && del > 2 * delp) goto conv_fail_first;
  delp = del;
  f(tcur, y, savf);
  f_evals++;
  goto corrector_iteration;

conv_fail_first:
  // A matrix left from an earlier step gets one rebuild at the same h. The history is still
  // predicted, so the corrector can restart directly; a current matrix, or none, means h must
  // shrink.
  if (iteration == 0 || matrix_current == 1) goto conv_fail_second;
  conv_fail_kind = 1;
  refresh_matrix = iteration;
  goto corrector_start;

conv_fail_second:
  conv_fail_kind = 2;
  conv_fails++;
  rh_max = 2;
  tcur = t_entry;
  pascal(-1);
  if (std::fabs(h) <= hmin * 1.00001 || conv_fails == max_conv_fails) {
    step_result = -2;
    goto finish;
  }
  rh = 0.25;
  refresh_matrix = iteration;
  retry = 1;
  goto rescale_bounded;

error_test:
  matrix_current = 0;
  // After a single pass acor equals that pass's change, so del already is its norm.
  dsm = (m == 0 ? del : norm(acor)) / TT(2, order);
  if (dsm > 1) goto error_test_failed;
  step_result = 0;
  retry = 0;
  nst++;
  hu = h;
  order_used = order;
  method_used = method;
  for (ode_int j = 1; j <= columns; j++) {
    double *c = column(j);
    for (ode_int i = 0; i < n; i++) c[i] += coef[j] * acor[i];
  }
  switch_countdown--;
  // A count of 20 lets 20 successes pass before the 21st compares the families; after that every
  // success does, until a switch resets it.
  if (switch_countdown >= 0) goto no_switch;
  if (method == 1) {
    // Adams in use: would the BDF method of this or the largest BDF order
    // allow a step enough larger?
    if (order > 5) goto no_switch;
    double rh2 = 0;
    ode_int nqm2 = 0;
    if (dsm > 100 * hist_norm * unit_roundoff && lipschitz_est != 0) {
      const double exsm = 1.0 / static_cast<double>(columns);
      double rh1 = gain(dsm, exsm, 1.2);
      double rh1_cap = 2 * rh1;
      pdh = lipschitz_last * std::fabs(h);
      if (pdh * rh1 > 0.00001) rh1_cap = stab_limit[order] / pdh;
      rh1 = std::min(rh1, rh1_cap);
      if (order <= mxords) {
        nqm2 = order;
        const double dm2 = dsm * (adams_err_const[order - 1] / bdf_err_const[order - 1]);
        rh2 = gain(dm2, exsm, 1.2);
      } else {
        const double exm2 = 1.0 / static_cast<double>(mxords + 1);
        const double dm2 = norm(column(mxords + 2)) / bdf_err_const[mxords - 1];
        rh2 = gain(dm2, exm2, 1.2);
        nqm2 = mxords;
      }
      if (rh2 < switch_ratio * rh1) goto no_switch;
    } else {
      if (stability_limited == 0) goto no_switch;
      rh2 = 2;
      nqm2 = std::min(order, mxords);
    }
    rh = rh2;
    switch_countdown = 20;
    // coef still belongs to the old family. The tables are reloaded when a call enters with
    // start_mode -1 and finds method different from method_used.
    method = 2;
    iteration = jac_kind;
    lipschitz_last = 0;
    order = nqm2;
    columns = order + 1;
    goto rescale_bounded;
  } else {
    // BDF in use: would the Adams method allow a step about as large?
    const double exsm = 1.0 / static_cast<double>(columns);
    double dm1 = 0, rh1 = 0, exm1 = 0;
    ode_int nqm1 = 0;
    if (mxordn < order) {
      nqm1 = mxordn;
      exm1 = 1.0 / static_cast<double>(mxordn + 1);
      dm1 = norm(column(mxordn + 2)) / adams_err_const[mxordn - 1];
      rh1 = gain(dm1, exm1, 1.2);
    } else {
      dm1 = dsm * (bdf_err_const[order - 1] / adams_err_const[order - 1]);
      rh1 = gain(dm1, exsm, 1.2);
      nqm1 = order;
      exm1 = exsm;
    }
    double rh1_cap = 2 * rh1;
    pdh = matrix_norm * std::fabs(h);
    if (pdh * rh1 > 0.00001) rh1_cap = stab_limit[nqm1] / pdh;
    rh1 = std::min(rh1, rh1_cap);
    const double rh2 = gain(dsm, exsm, 1.2);
    // At the initial switch_ratio of 5, Adams only has to match the BDF step, while the opposite
    // switch demands a fivefold gain. The gap discourages switching back and forth.
    if (rh1 * switch_ratio < 5 * rh2) goto no_switch;
    const double alpha = std::max(0.001, rh1);
    dm1 = std::pow(alpha, exm1) * dm1;
    if (dm1 <= 1000 * unit_roundoff * hist_norm) goto no_switch;
    rh = rh1;
    switch_countdown = 20;
    method = 1;
    iteration = 0;
    lipschitz_last = 0;
    order = nqm1;
    columns = order + 1;
    goto rescale_bounded;
  }

no_switch:
  steps_to_change--;
  if (steps_to_change == 0) goto select_after_success;
  if (steps_to_change > 1 || columns == max_columns) goto finish_success;
  // Kept so that the next success can difference two successive corrections, which estimates the
  // error one order higher. At the top order there is no spare column and no need.
  std::memcpy(column(max_columns), acor, sizeof(double) * n);
  goto finish_success;

error_test_failed:
  // Counts failures downwards, so negative values below also mean that this selection follows a
  // failed test.
  step_result--;
  tcur = t_entry;
  pascal(-1);
  rh_max = 2;
  if (std::fabs(h) <= hmin * 1.00001) {
    step_result = -1;
    goto finish;
  }
  if (step_result <= -3) goto repeated_failures;
  retry = 2;
  rhup = 0;
  goto common_selection;

select_after_success:
  rhup = 0;
  if (columns != max_columns) {
    const double *c = column(max_columns);
    for (ode_int i = 0; i < n; i++) savf[i] = acor[i] - c[i];
    const double dup = norm(savf) / TT(3, order);
    rhup = gain(dup, 1.0 / static_cast<double>(columns + 1), 1.4);
  }

common_selection:
  rhsm = gain(dsm, 1.0 / static_cast<double>(columns), 1.2);
  rhdn = 0;
  if (order != 1) {
    const double ddn = norm(column(columns)) / TT(1, order);
    rhdn = gain(ddn, 1.0 / static_cast<double>(order), 1.3);
  }
  if (method == 1) {
    pdh = std::max(std::fabs(h) * lipschitz_last, 0.000001);
    if (columns < max_columns) rhup = std::min(rhup, stab_limit[columns] / pdh);
    rhsm = std::min(rhsm, stab_limit[order] / pdh);
    if (order > 1) rhdn = std::min(rhdn, stab_limit[order - 1] / pdh);
    lipschitz_est = 0;
  }
  if (rhsm >= rhup ? rhsm >= rhdn : false) {
    newq = order;
    rh = rhsm;
  } else if (rhsm < rhup && rhup > rhdn) {
    // Raise the order.
    newq = columns;
    rh = rhup;
    if (rh < 1.1) {
      steps_to_change = 3;
      goto finish_success;
    }
    // Raising the order needs a new history column, estimated from the correction. In Adams order
    // 2, coef[3] / 3 is 0.5 / 3.
    const double r = coef[columns] / static_cast<double>(columns);
    double *c = column(newq + 1);
    for (ode_int i = 0; i < n; i++) c[i] = acor[i] * r;
    goto order_change;
  } else {
    newq = order - 1;
    rh = rhdn;
    if (step_result < 0 && rh > 1) rh = 1;
  }
  // A gain under 10 percent is not worth rescaling for, unless the step presses on the Adams
  // stability limit. pdh is set only for Adams, hence the method check first.
  if ((method == 2 || rh * pdh * 1.00001 < stab_limit[newq]) && step_result == 0 && rh < 1.1) {
    steps_to_change = 3;
    goto finish_success;
  }
  if (step_result <= -2) rh = std::min(rh, 0.2);
  if (newq == order) goto rescale_bounded;

order_change:
  order = newq;
  columns = order + 1;
  follow_up = 2;
  goto coefficient_setup;

repeated_failures:
  if (step_result == -10) {
    step_result = -1;
    goto finish;
  }
  // After three failures the higher columns are not relied on: h drops to a tenth, bounded below
  // by hmin, and column 2 is rebuilt from a fresh f. It already contains the new h, so control
  // goes to predict without rescaling.
  rh = std::max(hmin / std::fabs(h), 0.1);
  h *= rh;
  std::memcpy(y, column(1), sizeof(double) * n);
  f(tcur, y, savf);
  f_evals++;
  {
    double *c2 = column(2);
    for (ode_int i = 0; i < n; i++) c2[i] = h * savf[i];
  }
  refresh_matrix = iteration;
  steps_to_change = 5;
  if (order == 1) goto predict;
  order = 1;
  columns = 2;
  follow_up = 3;
  goto coefficient_setup;

finish_success: {
  // Turns the correction into the local error estimate. order_used is needed because order may
  // already have changed for the next step.
  const double r = 1 / TT(2, order_used);
  for (ode_int i = 0; i < n; i++) acor[i] *= r;
}
finish:
  h_prev = h;
  start_mode = 1;
}

}  // namespace kwo_lapack::ode
