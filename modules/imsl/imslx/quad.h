// Quadrature and numerical derivatives over GSL's QUADPACK.
//
// Callbacks: the integrands the caller hands in are plain functions. One
// that cannot produce its value (its caller's own error) answers NaN; the
// layer then reports that a value was not finite, so no error ever unwinds
// through the layer or GSL.
//
// The options of the one-dimensional integrators:
//   IMSL_ERR_ABS 10010 (real), IMSL_ERR_REL 10011 (real): the accuracy
//     asked for (default: the square root of the precision's epsilon);
//   IMSL_MAX_SUBINTER 10021 (int): the most subintervals (default 500);
//   IMSL_N_SUBINTER 10022, IMSL_N_EVALS 10023 (address of an int): receive
//     the subintervals used and the evaluations made;
//   IMSL_ERR_EST 10020 (address of a real): receives the error estimate;
//   IMSL_RULE 10019 (int, imsl_*_int_fcn only): the Gauss-Kronrod pair,
//     1 to 6 for 15, 21, 31, 41, 51 and 61 points (default 2).
// imsl_*_int_fcn_smooth takes 10010, 10011 and 10020 only;
// imsl_*_int_fcn_fourier takes 10010, 10021, 10023, 10020 and
//   IMSL_ERR_LIST 10276 (address of max_cycles reals: the error estimate of
//   each cycle), IMSL_MAX_CYCLES 10275 (int, default 50), IMSL_MAX_MOMENTS
//   10271 (int, default 21).
#ifndef KWO_IMSLX_QUAD_H
#define KWO_IMSLX_QUAD_H

#include "imslx.h"

enum : int {
  IMSL_ERR_ABS = 10010,
  IMSL_ERR_REL = 10011,
  IMSL_RULE = 10019,
  IMSL_ERR_EST = 10020,
  IMSL_MAX_SUBINTER = 10021,
  IMSL_N_SUBINTER = 10022,
  IMSL_N_EVALS = 10023,
  IMSL_MAX_MOMENTS = 10271,
  IMSL_MAX_CYCLES = 10275,
  IMSL_ERR_LIST = 10276,
  IMSL_ORDER = 10036,
  IMSL_INITIAL_STEPSIZE = 11137,
  IMSL_RELATIVE_ERROR = 11138,
  IMSL_MAX_EVALS = 10277,
  IMSL_ERR_REL_ADR = 11035,
  IMSL_ERR_ABS_ADR = 11036,
  IMSL_QMC_BASE = 12100,
  IMSL_QMC_SKIP = 12101,
};

// Weights of imsl_*_int_fcn_alg_log: (x-a)^alpha (b-x)^beta times 1
// (IMSL_ALG), log(x-a) (IMSL_ALG_LEFT_LOG), log(b-x) (IMSL_ALG_RIGHT_LOG)
// or both logarithms (IMSL_ALG_LOG). Intervals of imsl_*_int_fcn_inf:
// [bound, +inf), (-inf, bound], (-inf, +inf). Weights of the trigonometric
// and Fourier integrators: cos(omega x) or sin(omega x).
enum : int {
  IMSL_ALG = 1,
  IMSL_ALG_LEFT_LOG = 2,
  IMSL_ALG_RIGHT_LOG = 3,
  IMSL_ALG_LOG = 4,
  IMSL_BOUND_INF = 5,
  IMSL_INF_BOUND = 6,
  IMSL_INF_INF = 7,
  IMSL_COS = 8,
  IMSL_SIN = 9,
};

#define IMSLX_QUAD_DECLARE(T, P)                                                                              \
  T imsl_##P##_int_fcn_sing(T (*f)(T), T a, T b, imslx::OptionList options);                                  \
  T imsl_##P##_int_fcn(T (*f)(T), T a, T b, imslx::OptionList options);                                       \
  T imsl_##P##_int_fcn_sing_pts(T (*f)(T), T a, T b, int npoints, const T *points, imslx::OptionList options); \
  T imsl_##P##_int_fcn_alg_log(T (*f)(T), T a, T b, int weight, T alpha, T beta, imslx::OptionList options);   \
  T imsl_##P##_int_fcn_inf(T (*f)(T), T bound, int interval, imslx::OptionList options);                       \
  T imsl_##P##_int_fcn_trig(T (*f)(T), T a, T b, int weight, T omega, imslx::OptionList options);              \
  T imsl_##P##_int_fcn_fourier(T (*f)(T), T a, int weight, T omega, imslx::OptionList options);                \
  T imsl_##P##_int_fcn_cauchy(T (*f)(T), T a, T b, T c, imslx::OptionList options);                            \
  T imsl_##P##_int_fcn_smooth(T (*f)(T), T a, T b, imslx::OptionList options);                                 \
  /* The integral over a <= x <= b, g(x) <= y <= h(x) of f(x, y). */                                          \
  T imsl_##P##_int_fcn_2d(T (*f)(T, T), T a, T b, T (*g)(T), T (*h)(T), imslx::OptionList options);           \
  /* The derivative of the given order (IMSL_ORDER, 1 to 3, default 1) at x,                                  \
     by Richardson extrapolation of central differences from the step                                         \
     IMSL_INITIAL_STEPSIZE (real, default 0.01 max(1,|x|)) to the relative                                    \
     error IMSL_RELATIVE_ERROR (real, default the square root of epsilon). */                                 \
  T imsl_##P##_fcn_derivative(T (*f)(T), T x, imslx::OptionList options);                                      \
  /* The integral of f(n, x) over the hyper-rectangle a <= x <= b:                                             \
     imsl_*_int_fcn_hyper_rect adaptively (cubature's h-adaptive rule),                                       \
     imsl_*_int_fcn_qmc as the mean over Faure points, in growing batches                                    \
     until two estimates agree. Options (addresses): IMSL_ERR_REL_ADR 11035,                                    \
     IMSL_ERR_ABS_ADR 11036 (reals: the accuracy asked for), IMSL_MAX_EVALS                                   \
     10277 (int: the most evaluations; 0 none for the adaptive rule; default                                  \
     1000000), IMSL_ERR_EST 10020 (real: receives the error estimate); for                                     \
     imsl_*_int_fcn_qmc IMSL_QMC_BASE 12100 (int: the Faure base, a prime not                                 \
     below n) and IMSL_QMC_SKIP 12101 (int: points skipped first). */                                         \
  T imsl_##P##_int_fcn_hyper_rect(T (*f)(int, T *), int n, const T *a, const T *b, imslx::OptionList options); \
  T imsl_##P##_int_fcn_qmc(T (*f)(int, T *), int n, const T *a, const T *b, imslx::OptionList options);

IMSLX_QUAD_DECLARE(float, f)
IMSLX_QUAD_DECLARE(double, d)
#undef IMSLX_QUAD_DECLARE

#endif
