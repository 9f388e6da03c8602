// The LSODE integrator's paths that LSODE itself never takes: root finding,
// band Jacobians (given and estimated), the one-step and critical-time tasks,
// continuation calls and optional inputs. The integrator's sources are
// compiled into this test; the three BLAS routines its LU uses are plain
// loops here under names of their own, so that they never stand in for the
// BLAS that other code in the test program links (64-bit integers here).
#include <cmath>
#include <vector>

#include "kwo_test_env.h"

#define idamax_ lsode_test_idamax
#define dscal_ lsode_test_dscal
#define daxpy_ lsode_test_daxpy
#include "../../modules/kwo_lapack/lsode_driver.cpp"
#include "../../modules/kwo_lapack/lsode_step.cpp"

extern "C" {
la_int idamax_(const la_int *n, const double *x, const la_int *incx) {
  la_int best = 1;
  for (la_int i = 1; i < *n; i++)
    if (std::fabs(x[i * *incx]) > std::fabs(x[(best - 1) * *incx])) best = i + 1;
  return *n > 0 ? best : 0;
}
void dscal_(const la_int *n, const double *a, double *x, const la_int *incx) {
  for (la_int i = 0; i < *n; i++) x[i * *incx] *= *a;
}
void daxpy_(const la_int *n, const double *a, const double *x, const la_int *incx, double *y, const la_int *incy) {
  for (la_int i = 0; i < *n; i++) y[i * *incy] += *a * x[i * *incx];
}
}

namespace {

using kwo_lapack::ode::Lsodar;
using kwo_lapack::ode::ode_int;
using kwo_lapack::ode::OdeRoutines;

// dy/dt = -y; g = y - 1/2 has its root at t = ln 2.
void decay(void *, ode_int n, double, double *y, double *dy) {
  for (ode_int i = 0; i < n; i++) dy[i] = -y[i];
}
void half(void *, ode_int, double, double *y, ode_int, double *g) {
  g[0] = y[0] - 0.5;
  g[1] = y[0] - 0.25;
}

// Stiff diffusion on a line: dy_i/dt = k (y_{i-1} - 2 y_i + y_{i+1}).
constexpr double kDiffusion = 1e4;
void diffusion(void *, ode_int n, double, double *y, double *dy) {
  for (ode_int i = 0; i < n; i++)
    dy[i] = kDiffusion * ((i > 0 ? y[i - 1] : 0) - 2 * y[i] + (i + 1 < n ? y[i + 1] : 0));
}
int jac_calls = 0;
void diffusion_full(void *, ode_int n, double, double *, ode_int, ode_int, double *jm, ode_int rows) {
  jac_calls++;
  for (ode_int i = 0; i < n; i++) {
    jm[i * rows + i] = -2 * kDiffusion;
    if (i > 0) jm[(i - 1) * rows + i] = kDiffusion;
    if (i + 1 < n) jm[(i + 1) * rows + i] = kDiffusion;
  }
}
// Band storage: df_i/dy_j at row i - j + mu (0-based) of column j.
void diffusion_band(void *, ode_int n, double, double *, ode_int, ode_int mu, double *pd, ode_int rows) {
  jac_calls++;
  for (ode_int j = 0; j < n; j++) {
    pd[j * rows + mu] = -2 * kDiffusion;
    if (j > 0) pd[j * rows + mu - 1] = kDiffusion;
    if (j + 1 < n) pd[j * rows + mu + 1] = kDiffusion;
  }
}

struct Work {
  ode_int n, ng;
  std::vector<double> rwork;
  std::vector<ode_int> iwork;
  std::vector<ode_int> roots;
  Work(ode_int neq, ode_int ngs, ode_int ml = 1, ode_int mu = 1)
      : n(neq), ng(ngs), rwork(22 + 9 * neq + neq * neq + 3 * ngs + 16 * neq), iwork(20 + neq), roots(ngs + 1) {
    iwork[0] = ml;
    iwork[1] = mu;
  }
  void call(Lsodar &l, double *y, double *t, double tout, ode_int itask, ode_int *istate, ode_int jt = 2,
            ode_int iopt = 0, double rtol = 1e-8, double atol = 1e-10) {
    l.run(n, y, t, tout, 1, &rtol, &atol, itask, istate, iopt, rwork.data(), static_cast<ode_int>(rwork.size()),
          iwork.data(), static_cast<ode_int>(iwork.size()), jt, ng, roots.data(), 1);
  }
};

class LsodeIntegrator : public kwo_test::TempSession {};

TEST_F(LsodeIntegrator, RootsThenContinuation) {
  OdeRoutines r;
  r.f = decay;
  r.g = half;
  Lsodar l(r);
  Work run(1, 2);
  double y = 1, t = 0;
  ode_int istate = 1;
  run.call(l, &y, &t, 3.0, 1, &istate);
  ASSERT_EQ(istate, 3);
  EXPECT_NEAR(t, std::log(2.0), 1e-7);
  EXPECT_NEAR(y, 0.5, 1e-7);
  EXPECT_EQ(run.roots[0], 1);
  EXPECT_EQ(run.roots[1], 0);
  EXPECT_GT(run.iwork[9], 2);  // g evaluations
  istate = 2;
  run.call(l, &y, &t, 3.0, 1, &istate);
  ASSERT_EQ(istate, 3);
  EXPECT_NEAR(t, std::log(4.0), 1e-7);
  EXPECT_EQ(run.roots[0], 0);
  EXPECT_EQ(run.roots[1], 1);
  istate = 2;
  run.call(l, &y, &t, 3.0, 1, &istate);
  ASSERT_EQ(istate, 2);
  EXPECT_EQ(t, 3.0);
  EXPECT_NEAR(y, std::exp(-3.0), 1e-7);
}

TEST_F(LsodeIntegrator, OneStepAndStopPastTout) {
  OdeRoutines r;
  r.f = decay;
  Lsodar l(r);
  Work run(1, 0);
  double y = 1, t = 0;
  ode_int istate = 1;
  run.call(l, &y, &t, 1.0, 2, &istate);
  ASSERT_EQ(istate, 2);
  EXPECT_EQ(run.iwork[10], 1);  // nst
  EXPECT_GT(t, 0);
  EXPECT_NEAR(y, std::exp(-t), 1e-8);
  int steps = 1;
  while (t < 1.0 && steps < 1000) {
    istate = 2;
    run.call(l, &y, &t, 1.0, 2, &istate);
    ASSERT_EQ(istate, 2);
    steps++;
  }
  EXPECT_EQ(run.iwork[10], steps);
  // itask 3 stops at the first internal step at or past tout.
  istate = 2;
  run.call(l, &y, &t, 2.0, 3, &istate);
  ASSERT_EQ(istate, 2);
  EXPECT_GE(t, 2.0);
  EXPECT_EQ(t, run.rwork[12]);  // tcur
  EXPECT_NEAR(y, std::exp(-t), 1e-7);
  // The k-th derivative of the interpolant: y' = -y.
  double d = 0;
  EXPECT_EQ(l.intdy(t, 1, &run.rwork[20], 1, &d), 0);
  EXPECT_NEAR(d, -y, 1e-6);
  EXPECT_EQ(l.intdy(t, 99, &run.rwork[20], 1, &d), -1);
  EXPECT_EQ(l.intdy(t + 10, 0, &run.rwork[20], 1, &d), -2);
}

TEST_F(LsodeIntegrator, CriticalTimeIsNeverPassed) {
  OdeRoutines r;
  r.f = decay;
  Lsodar l(r);
  Work run(1, 0);
  double y = 1, t = 0;
  ode_int istate = 1;
  run.rwork[0] = 1.5;  // tcrit
  run.call(l, &y, &t, 1.0, 4, &istate);
  ASSERT_EQ(istate, 2);
  EXPECT_EQ(t, 1.0);
  EXPECT_LE(run.rwork[12], 1.5);
  istate = 2;
  run.call(l, &y, &t, 1.5, 4, &istate);
  ASSERT_EQ(istate, 2);
  EXPECT_EQ(t, 1.5);
  EXPECT_LE(run.rwork[12], 1.5 * (1 + 1e-12));
  EXPECT_NEAR(y, std::exp(-1.5), 1e-7);
  // itask 5: single steps up to tcrit.
  run.rwork[0] = 2.0;
  istate = 2;
  int steps = 0;
  do {
    run.call(l, &y, &t, 2.0, 5, &istate);
    ASSERT_EQ(istate, 2);
  } while (t < 2.0 && ++steps < 1000);
  EXPECT_EQ(t, 2.0);
  EXPECT_NEAR(y, std::exp(-2.0), 1e-7);
}

// Every Jacobian kind gives the answer of a stiff problem that turns to the
// BDF methods; the given Jacobians are called, the estimated ones not. By
// t = 0.01 only the slowest mode of the discrete Laplacian is left: its
// share of the initial values times exp(-k (2 - 2 cos(pi/(n + 1))) t).
TEST_F(LsodeIntegrator, JacobianKindsAgree) {
  const ode_int n = 12;
  const double t_end = 0.01;
  std::vector<double> y0(n), mode(n), want(n);
  double dot = 0, norm2 = 0;
  for (ode_int i = 0; i < n; i++) {
    mode[i] = std::sin(M_PI * static_cast<double>(i + 1) / (n + 1));
    y0[i] = mode[i] + 0.1 * static_cast<double>(i % 3);
    dot += y0[i] * mode[i];
    norm2 += mode[i] * mode[i];
  }
  const double decay_rate = kDiffusion * (2 - 2 * std::cos(M_PI / (n + 1)));
  for (ode_int i = 0; i < n; i++) want[i] = dot / norm2 * mode[i] * std::exp(-decay_rate * t_end);
  for (ode_int jt : {2, 1, 4, 5}) {
    OdeRoutines r;
    r.f = diffusion;
    r.jac = jt == 1 ? diffusion_full : diffusion_band;
    Lsodar l(r);
    Work run(n, 0);
    std::vector<double> y = y0;
    double t = 0;
    ode_int istate = 1;
    jac_calls = 0;
    run.call(l, y.data(), &t, t_end, 1, &istate, jt, 0, 1e-4, 1e-8);
    ASSERT_EQ(istate, 2) << "jt " << jt;
    EXPECT_EQ(run.iwork[18], 2) << "the BDF method was in use, jt " << jt;
    EXPECT_GT(run.iwork[12], 0) << "iteration matrices, jt " << jt;
    EXPECT_EQ(jac_calls > 0, jt == 1 || jt == 4) << "jt " << jt;
    for (ode_int i = 0; i < n; i++)
      EXPECT_NEAR(y[i], want[i], 1e-3 * std::fabs(want[i])) << "jt " << jt << " component " << i;
  }
}

TEST_F(LsodeIntegrator, OptionalInputs) {
  OdeRoutines r;
  r.f = decay;
  Lsodar l(r);
  Work run(1, 0);
  double y = 1, t = 0;
  ode_int istate = 1;
  run.iwork[5] = 7;     // mxstep
  run.rwork[5] = 0.01;  // hmax
  run.call(l, &y, &t, 1.0, 1, &istate, 2, 1);
  ASSERT_EQ(istate, -1);
  EXPECT_EQ(run.iwork[10], 7);
  EXPECT_LE(run.rwork[10], 0.01);  // hu
  EXPECT_NEAR(y, std::exp(-t), 1e-8);
  // A negative option is illegal input; the counter is shared, so reset it.
  kwo_lapack::ode::lsodar_illegal_count = 0;
  Lsodar l2(r);
  Work run2(1, 0);
  y = 1;
  t = 0;
  istate = 1;
  run2.iwork[6] = -1;  // mxhnil
  run2.call(l2, &y, &t, 1.0, 1, &istate, 2, 1);
  EXPECT_EQ(istate, -3);
  istate = 2;
  run2.call(l2, &y, &t, 1.0, 1, &istate);
  EXPECT_EQ(istate, -3) << "continuing a problem that never started";
  kwo_lapack::ode::lsodar_illegal_count = 0;
}

}  // namespace
