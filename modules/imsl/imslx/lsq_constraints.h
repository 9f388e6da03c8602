// Linear least squares under linear constraints (math half).
#ifndef KWO_IMSLX_LSQ_CONSTRAINTS_H
#define KWO_IMSLX_LSQ_CONSTRAINTS_H

#include "imslx.h"

// Minimises |a x - b| (a nra by nca, row-major) subject to, for each of the
// ncon rows c_i of c (row-major): con_type 0: c_i x = bl_i; 1: c_i x <= bu_i;
// 2: c_i x >= bl_i; 3: bl_i <= c_i x <= bu_i; and xlb <= x <= xub, a bound
// that is infinite or at least 1e30 in magnitude being absent. SLSQP
// (NLopt) solves it. Options: IMSL_RETURN_USER 10260 (x), IMSL_RESIDUAL_USER
// 10173 (b - a x), IMSL_REL_FCN_TOL 10110 and IMSL_ABS_FCN_TOL 10290 (reals:
// the relative step and absolute objective tolerances), IMSL_ITMAX 10305
// (int: evaluations). Inconsistent constraints are a fatal error.
float *imsl_f_lin_lsq_lin_constraints(int nra, int nca, int ncon, const float *a, const float *b, const float *c,
                                      const float *bl, const float *bu, const int *con_type, const float *xlb,
                                      const float *xub, imslx::OptionList options);
double *imsl_d_lin_lsq_lin_constraints(int nra, int nca, int ncon, const double *a, const double *b, const double *c,
                                       const double *bl, const double *bu, const int *con_type, const double *xlb,
                                       const double *xub, imslx::OptionList options);

enum : int { IMSL_REL_FCN_TOL = 10110, IMSL_ABS_FCN_TOL = 10290, IMSL_ITMAX = 10305 };

#endif
