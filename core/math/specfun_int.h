// Element callbacks of the special functions and the registration functions
// of this folder.
#ifndef KWO_MATH_SPECFUN_INT_H
#define KWO_MATH_SPECFUN_INT_H

namespace kwo_specfun {

double erf_cb(double x);
double erfc_cb(double x);
double erfcx_cb(double x);
void cerf_cb(double *res, double a, double b);
void cerfc_cb(double *res, double a, double b);
void cerfcx_cb(double *res, double a, double b);
double gaussint1_cb(double x);
double gaussint2_cb(double x, double y);
double gamma_cb(double x);
double lngamma_cb(double x);
void cgamma_cb(double *res, double a, double b);
void clngamma_cb(double *res, double a, double b);
double igamma_cb(double a, double x, double eps, int itmax, int *status);
void cigamma_cb(double *res, double ar, double ai, double xr, double xi, double eps, int itmax, int *status);

double beseli_cb(double x, double n, double eps, int itmax, int *status);
double beselj_cb(double x, double n, double eps, int itmax, int *status);
double beselk_cb(double x, double n, double eps, int itmax, int *status);
double besely_cb(double x, double n, double eps, int itmax, int *status);
double expint_cb(double n, double x, double eps, int itmax, int *status);
double voigt_cb(double a, double u);

// Runs a one-operand real callback with its kernel inlined over n advancing
// FLOAT or DOUBLE elements; false when the callback has no such loop.
bool fast_loop(void (*cb)(void), int type, const void *a, void *r, KWO_MEMINT n);

}  // namespace kwo_specfun

void kwo_register_specfun_driver_routines(void);
void kwo_register_random_routines(void);
void kwo_register_machar_routines(void);

#endif
