/* Mathematical routines: special functions, random numbers, machine
 * constants, FFT, spherical harmonics, interpolation and matrix inversion. */
#ifndef KWO_MATHFN_H
#define KWO_MATHFN_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ---- special functions, random numbers, machine constants ---- */

/* Machine constants of one precision, laid out like the data of the named
 * structures MACHAR (float record) and DMACHAR (double record). */
typedef struct {
  KWO_LONG ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
  float eps, epsneg, xmin, xmax;
} KWO_MACHAR_F;
typedef struct {
  KWO_LONG ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
  double eps, epsneg, xmin, xmax;
} KWO_MACHAR_D;
/* Filled once at start-up by KWO_MacharInit, read-only afterwards; ibeta of
 * the float record is 0 until then. */
extern KWO_EXPORT KWO_MACHAR_F KWO_MacharFloat;
extern KWO_EXPORT KWO_MACHAR_D KWO_MacharDouble;
KWO_EXPORT void KWO_MacharInit(void);
KWO_EXPORT void machar_d(KWO_LONG *ibeta, KWO_LONG *it, KWO_LONG *irnd, KWO_LONG *ngrd, KWO_LONG *machep,
                         KWO_LONG *negep, KWO_LONG *iexp, KWO_LONG *minexp, KWO_LONG *maxexp, double *eps,
                         double *epsneg, double *xmin, double *xmax);
KWO_EXPORT void machar_f(KWO_LONG *ibeta, KWO_LONG *it, KWO_LONG *irnd, KWO_LONG *ngrd, KWO_LONG *machep,
                         KWO_LONG *negep, KWO_LONG *iexp, KWO_LONG *minexp, KWO_LONG *maxexp, float *eps,
                         float *epsneg, float *xmin, float *xmax);

/* Element callbacks of the special-function driver. Real: one or two doubles
 * in, a double out. Iterative forms add a tolerance, an iteration limit and a
 * status (iterations used, or a negative message code). Complex forms write a
 * result pair from one or two (re, im) pairs. */
typedef double (*KWO_SPECFUN_R1)(double x);
typedef double (*KWO_SPECFUN_R2)(double x, double y);
typedef double (*KWO_SPECFUN_R1_IT)(double x, double eps, int itmax, int *status);
typedef double (*KWO_SPECFUN_R2_IT)(double x, double y, double eps, int itmax, int *status);
typedef void (*KWO_SPECFUN_C1)(double *res, double xr, double xi);
typedef void (*KWO_SPECFUN_C2)(double *res, double xr, double xi, double yr, double yi);
typedef void (*KWO_SPECFUN_C1_IT)(double *res, double xr, double xi, double eps, int itmax, int *status);
typedef void (*KWO_SPECFUN_C2_IT)(double *res, double xr, double xi, double yr, double yi, double eps, int itmax,
                                  int *status);

/* The element-wise driver of the special functions: result type, operand
 * conversion, result shape, keywords (DOUBLE, EPS, ITER, ITMAX for iterative
 * routines, TPOOL_* for threaded ones), thread split and status merge. The
 * callbacks are of the forms above, chosen by nops and iterative. */
KWO_EXPORT KWO_VARIABLE *KWO_SpecialFuncApply(void (*real_cb)(void), void (*complex_cb)(void), int argc,
                                              KWO_VARIABLE *argv[], char *argk, int nops, int threaded,
                                              int iterative);
/* The element loop: type is the result type (FLOAT, DOUBLE, COMPLEX or
 * DCOMPLEX, the operands already of that type); step flags 1 advance per
 * element, 0 reuse a scalar; *status receives the largest status, or the
 * first negative one (which stops the loop). */
KWO_EXPORT void KWO_SpecialFuncLoop(void (*cb)(void), int type, int nops, const void *first, const void *second,
                                    void *result, int step1, int step2, KWO_MEMINT count, int iterative, double eps,
                                    int itmax, int *status);

/* Error-function kernel: mode 0 erf, 1 erfc, 2 erfcx. */
KWO_EXPORT double KWO_CalErf(double x, int mode);
KWO_EXPORT double KWO_MathErf(double x);
KWO_EXPORT double KWO_MathGamma(double x);
KWO_EXPORT double KWO_MathLnGamma(double x);
/* log_flag: log gamma instead of gamma. */
KWO_EXPORT KWO_DCOMPLEX KWO_ComplexGamma(KWO_DCOMPLEX z, int log_flag);
/* Regularised lower incomplete gamma P(a, x) by the series and 1 - P by the
 * continued fraction; status as for iterative callbacks. */
KWO_EXPORT double KWO_GammaIncSeries(double a, double x, double eps, int itmax, int *status);
KWO_EXPORT double KWO_GammaIncCF(double a, double x, double eps, int itmax, int *status);
/* Complex twins; status may be null. */
KWO_EXPORT KWO_DCOMPLEX KWO_ComplexGammaIncSeries(KWO_DCOMPLEX a, KWO_DCOMPLEX x, double eps, int itmax,
                                                  int *status);
KWO_EXPORT KWO_DCOMPLEX KWO_ComplexGammaIncCF(KWO_DCOMPLEX a, KWO_DCOMPLEX x, double eps, int itmax, int *status);

/* ---- FFT, spherical harmonics, INTERPOLATE, INVERT ---- */

/* INTERPOLATE as an entry for other areas. */
KWO_EXPORT KWO_VARIABLE *KWO_interpolate(int argc, KWO_VARIABLE *argv[], char *argk);
/* In-place inversion of the n x n matrix a (row r, column c at r*n + c) by
 * Gauss-Jordan elimination with the work arrays u and t (n elements each) and
 * the permutation perm (n integers); one per element type. Returns 0
 * (inverted), 1 (a zero pivot: singular, the matrix is left part-way) or 2
 * (inverted; a pivot was below 1e-6); n <= 0 returns 0 and touches nothing. */
KWO_EXPORT int KWO_MatrixInvert(float *a, float *u, float *t, KWO_LONG64 *perm, KWO_LONG64 n);
KWO_EXPORT int KWO_MatrixInvert_d(double *a, double *u, double *t, KWO_LONG64 *perm, KWO_LONG64 n);
KWO_EXPORT int KWO_MatrixInvert_c(KWO_COMPLEX *a, KWO_COMPLEX *u, KWO_COMPLEX *t, KWO_LONG64 *perm, KWO_LONG64 n);
KWO_EXPORT int KWO_MatrixInvert_dc(KWO_DCOMPLEX *a, KWO_DCOMPLEX *u, KWO_DCOMPLEX *t, KWO_LONG64 *perm,
                                   KWO_LONG64 n);

KWO_END_DECLS

#endif
